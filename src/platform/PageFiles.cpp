#include "platform/PageFiles.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "env/SysEnv.h"
#include "platform/BridgeScript.h"
#include "platform/ServerParts.h"
#include "util/AsciiText.h"
#include "util/CaseBlindPath.h"
#include "util/FileIo.h"
#include "util/Files.h"

namespace {

std::string GetExtension(const std::string& path) {
    return ToLowerAscii(std::filesystem::path(path).extension().string());
}

bool IsHtmlFile(const std::string& path) {
    std::string extension = GetExtension(path);
    return extension == ".htm" || extension == ".html";
}

// A version of a file that changes whenever its bytes may have: its size and its last write, to the
// nanosecond. Empty when the file cannot be looked at.
std::string GetFileVersionTag(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return {};
    const auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return {};
    return "\"" + std::to_string(size) + "-" + std::to_string(written.time_since_epoch().count()) + "\"";
}

const char* GetContentType(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".htm", "text/html"},
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".xml", "text/xml"},
        {".txt", "text/plain"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".bmp", "image/bmp"},
        {".ico", "image/x-icon"},
        {".svg", "image/svg+xml"},
        {".zip", "application/zip"},
        {".csv", "text/csv"},
        {".pdf", "application/pdf"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    std::string extension = GetExtension(path);
    for (const auto& [known, type] : types)
        if (extension == known)
            return type;
    return "application/octet-stream";
}

// A written form page, the stored text of a form as it was designed or imported: served as data that
// can run nothing, without our script. `path` is the file's path as found below the program folder.
bool IsStoredFormPage(const std::string& path) {
    const std::string lower = ToLowerAscii(path);
    if (!IsHtmlFile(lower))
        return false;
    const std::string folder = GetPathFolder(lower);
    auto endsWith = [&folder](const std::string& tail) {
        return folder.size() >= tail.size() &&
               folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith("/collectionprocess/dataedit/content/") || endsWith("/temp/tableform/");
}

// Whether a file found below the pages' folder is one of the program's own pages (WEBAPP/velmo/), which
// anyone here may read. What the program writes below WEBAPP from the user's data is the run's data,
// for the holder alone: the forms' written pages and scripts (content/), the scripts' work files
// (lua/), the data kept for editing (initdata/) and the designer's files (temp/).
bool IsProgramPage(const std::string& pages, const std::string& file) {
    const std::string lower = ToLowerAscii(file);
    const std::string own = ToLowerAscii(pages) + "/velmo/";
    return lower.compare(0, own.size(), own) == 0 &&
           lower.find("/collectionprocess/dataedit/content/", own.size() - 1) == std::string::npos;
}

// The path as the pages' folder is searched: its names between '/' or '\\', empty ones and "." left out.
std::string NormalizePagePath(const std::string& path) {
    std::string normalized;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".")
            normalized += "/" + name;
        start = end + 1;
    }
    return normalized;
}

// The policy of whatever holds the user's data: it runs no script, and loads nothing from elsewhere
// (an image of another server would tell that server it was opened), only its own styles and our
// origin's or inline pictures.
constexpr const char* kUserDataPolicy =
    "sandbox; default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:";

// What a browser without the run's secret is shown for a file of the user's data below the pages.
constexpr const char* kRunDataPage =
    "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>不能直接打开</title></head>"
    "<body><p>这是本程序为您保存的数据文件，只能在程序的页面中查看，不能直接打开。</p></body></html>";

// A name for this run of the server that no earlier run had: the program's own modules are addressed
// under it (/WEBAPP/~<run>/velmo/...), so that a browser keeps them for the run and never brings a kit
// kept from before an upgrade into the next run.
std::string MakeRunName() {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    auto count = static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count());
    std::string name;
    do {
        name.insert(name.begin(), digits[count % 36]);
        count /= 36;
    } while (count != 0);
    return "~" + name;
}

// The address without a run's name; `run` gets the name it had ("" when none).
std::string StripRunName(const std::string& path, std::string& run) {
    static const std::string prefix = "/webapp/~";
    run.clear();
    if (!EqualsNoCaseAscii(std::string_view(path).substr(0, prefix.size()), prefix))
        return path;
    const size_t end = path.find('/', prefix.size());
    if (end == std::string::npos)
        return path;
    run = path.substr(prefix.size() - 1, end - prefix.size() + 1);
    return path.substr(0, prefix.size() - 1) + path.substr(end + 1);
}

// The kit's modules (WEBAPP/velmo/common/kit/*.js), which every page with a script loads.
std::vector<std::string> ListKitModules(const std::string& pages) {
    std::vector<std::string> names;
    std::string folder;
    if (!FindPathBelow(pages, "velmo/common/kit", folder))
        return names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Plain names alone go into the page.
        const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                   c == '.';
        });
        if (plain && GetExtension(name) == ".js" && entry.is_regular_file(error))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The page with an import map before its first script: the program's modules, however a page names
// them (the menu's addresses are lower case), are fetched under the run's name; the kit's are named
// up front, so that they load side by side rather than one import after another.
std::string AddRunImportMap(const std::string& html, const std::string& pagePath, const std::string& run,
                            const std::vector<std::string>& kitModules) {
    const size_t at = ToLowerAscii(html).find("<script");
    if (at == std::string::npos)
        return html;
    const std::string target = "/WEBAPP/" + run + "/velmo/";
    std::string map = "<script type=\"importmap\">{\"imports\":{\"/WEBAPP/velmo/\":\"" + target +
                      "\",\"/webapp/velmo/\":\"" + target + "\"";
    // The page's own spelling, for its relative imports: letters alone, as it named the pages' folder.
    const std::string own = pagePath.substr(0, std::min(pagePath.size(), std::string("/webapp/velmo/").size()));
    if (EqualsNoCaseAscii(own, "/webapp/velmo/") && own != "/WEBAPP/velmo/" && own != "/webapp/velmo/")
        map += ",\"" + own + "\":\"" + target + "\"";
    map += "}}</script>";
    for (const std::string& name : kitModules)
        map += "<link rel=\"modulepreload\" href=\"" + target + "common/kit/" + name + "\">";
    return html.substr(0, at) + map + html.substr(at);
}

}  // namespace

CPageFiles::CPageFiles(std::string folder) : programFolder(std::move(folder)), runName(MakeRunName()) {}

bool CPageFiles::FindUserFile(const std::string& relativePath, std::string& file) const {
    // Only what the program writes for the user: below "temp", "Export" and the pages' "WEBAPP/temp"
    // (the designer's files), no way out of them.
    auto split = [](const std::string& path, std::string& rest) {
        const size_t slash = path.find('/');
        rest = slash == std::string::npos ? "" : path.substr(slash + 1);
        return path.substr(0, slash);
    };
    std::string rest;
    std::string area = split(relativePath, rest);
    std::string root = programFolder;
    if (EqualsNoCaseAscii(area, "WEBAPP")) {
        if (!FindPathBelow(programFolder, "WEBAPP", root))
            return false;
        area = split(std::string(rest), rest);
        if (!EqualsNoCaseAscii(area, "temp"))
            return false;
    }
    std::string areaFolder;
    return (EqualsNoCaseAscii(area, "temp") || EqualsNoCaseAscii(area, "Export")) &&
           FindPathBelow(root, area, areaFolder) && FindPathBelow(areaFolder, rest, file) &&
           std::filesystem::is_regular_file(file);
}

void CPageFiles::ServeFileAddress(const std::string& relativePath, bool download,
                                  httplib::Response& response) const {
    std::string file;
    if (!FindUserFile(relativePath, file)) {
        SetNotFound(response);
        return;
    }
    ServeUserFile(file, download, response);
}

void CPageFiles::ServePage(const httplib::Request& request, bool holder, httplib::Response& response) const {
    // Only the pages: WEBAPP/ and nothing else of the program folder.
    static const std::string pagesPrefix = "/webapp/";
    std::string run;
    const std::string path = StripRunName(request.path, run);
    // What is not the program's own answers a stranger alike whether it is there or not: a browser
    // sent there (a link, an address typed) is told why in words, anything else refused.
    auto refuseStranger = [&response, &request]() {
        if (ToLowerAscii(request.get_header_value("Sec-Fetch-Mode")) != "navigate") {
            SetRefusal(response, 403);
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Content-Security-Policy", kUserDataPolicy);
        response.set_content(kRunDataPage, "text/html; charset=utf-8");
    };
    if (!holder && EqualsNoCaseAscii(std::string_view(path).substr(0, pagesPrefix.size()), pagesPrefix) &&
        !IsProgramPage("/webapp", NormalizePagePath(path))) {
        refuseStranger();
        return;
    }
    std::string pages;
    std::string file;
    std::string bytes;
    if (!EqualsNoCaseAscii(std::string_view(path).substr(0, pagesPrefix.size()), pagesPrefix) ||
        !FindPathBelow(programFolder, "WEBAPP", pages) ||
        !FindPathBelow(pages, path.substr(pagesPrefix.size()), file) ||
        !std::filesystem::is_regular_file(file)) {
        SetNotFound(response);
        return;
    }
    const bool programPage = IsProgramPage(pages, file);
    if (!programPage && !holder) {
        refuseStranger();
        return;
    }
    // The program's own scripts, styles and pictures: under this run's name (the modules, through the
    // pages' import map) kept by the browser for the run, as every page loads the same kit, which need
    // not be asked for, sent and compiled again at each page; under their plain address asked for again
    // at each use by their version, a cheap answer when unchanged, so that nothing kept from before an
    // upgrade is used. The pages themselves carry the session's script, and what the program wrote is
    // the user's: those are never kept.
    const bool keptByBrowser = programPage && !IsStoredFormPage(file) && !IsHtmlFile(file);
    const std::string version = keptByBrowser ? GetFileVersionTag(file) : std::string();
    if (!version.empty()) {
        response.set_header("Cache-Control", run == runName ? "private, max-age=86400" : "no-cache");
        response.set_header("ETag", version);
        response.set_header("X-Content-Type-Options", "nosniff");
        if (request.get_header_value("If-None-Match") == version) {
            response.status = 304;
            return;
        }
    }
    if (!ReadFileBytes(file, bytes)) {
        SetNotFound(response);
        return;
    }
    // Whatever the program wrote there runs nothing, in a browser of the holder's too.
    if (!programPage || IsStoredFormPage(file))
        response.set_header("Content-Security-Policy", kUserDataPolicy);
    else if (IsHtmlFile(file))
        bytes = InjectBridgeScript(AddRunImportMap(bytes, path, runName, ListKitModules(pages)), GetBridgeScript());
    if (version.empty()) {
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
    }
    response.set_header("X-Frame-Options", "SAMEORIGIN");
    response.set_content(bytes, GetContentType(file));
}

void ServeUserFile(const std::string& file, bool download, httplib::Response& response) {
    auto reader = std::make_shared<CFileReader>();
    if (!reader->Open(file)) {
        SetNotFound(response);
        return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy", kUserDataPolicy);
    if (download) {
        // The name as it stands, with a plain fallback for old readers of the header.
        const std::string name = GetPathFileName(file);
        std::string plain;
        for (unsigned char c : name)
            if (c < 0x80 || c >= 0xC0)  // one '_' a character that is not plain ASCII
                plain += c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '%' ? '_' : static_cast<char>(c);
        response.set_header("Content-Disposition",
                            "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + EncodeUrlPath(name));
        // Downloaded, the user has the file a page offered (it is read from the descriptor opened).
        CGSysEnv::ReleaseOfferedFile(file);
    }
    response.set_content_provider(static_cast<size_t>(reader->Size()), GetContentType(file),
                                  [reader](size_t, size_t length, httplib::DataSink& sink) {
                                      char buffer[64 * 1024];
                                      size_t got = 0;
                                      if (reader->Read(buffer, std::min(length, sizeof buffer), got) !=
                                              FileRead::kOk ||
                                          got == 0)
                                          return false;
                                      return sink.write(buffer, got);
                                  });
}
