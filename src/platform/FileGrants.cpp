/*
 * Hands out addresses that each open one file without the secret, and answers the requests for
 * them. A page's posted link and the files a command left in its download folder both go through
 * GrantFile, which stores a random token for the file and builds the address; ServeGrant takes
 * such an address apart and looks the token up again. Grants live in memory under grantsMutex and
 * the offered folders under downloadsMutex, and no method holds both locks at once.
 */
#include "platform/FileGrants.h"

#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "platform/ServerParts.h"
#include "util/AsciiText.h"
#include "util/Files.h"

namespace {

constexpr const char* kGrantPath = "/.tabron/grant/";
constexpr const char* kFilePath = "/.tabron/file/";
// How many file grants are kept; the oldest goes first.
constexpr size_t kMaxGrants = 4096;
constexpr size_t kGrantTokenDigits = 64;

// JSON in ASCII alone, fit for a header: every other character escaped.
std::string WriteAsciiJson(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = false;
    return Json::writeString(writer, value);
}

// A grant's address after "/.tabron/grant/": its token (64 lower-case hexadecimal digits), '/' and the
// name it was made for. False when it is not of that shape.
bool ReadGrantAddress(const std::string& rest, std::string& token, std::string& name) {
    // The length test comes first because it makes the index valid and leaves the name at least
    // one character: 64 digits and "/" are 65 characters and refused, while "/a" after the digits
    // makes 66 and passes.
    if (rest.size() <= kGrantTokenDigits + 1 || rest[kGrantTokenDigits] != '/')
        return false;
    token = rest.substr(0, kGrantTokenDigits);
    name = rest.substr(kGrantTokenDigits + 1);
    return std::all_of(token.begin(), token.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What a browser sent to a grant that opens nothing (any longer) is shown.
constexpr const char* kGrantEndedPage =
    "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>文件地址已失效</title></head>"
    "<body><p>这个文件地址已失效：文件地址只在生成后的一小时内、程序运行期间有效。"
    "请回到程序的页面重新打开或重新生成这个文件。</p></body></html>";

}  // namespace

CFileGrants::CFileGrants(std::string folder, const CPageFiles& userFiles,
                         std::chrono::steady_clock::duration grantLifetime)
    : programFolder(std::move(folder)), files(userFiles), lifetime(grantLifetime) {}

std::string CFileGrants::GrantFile(const std::string& file) {
    // Each call adds a new grant, even for a file granted before. Only the last part of the path
    // enters the address, so "sub/a.txt" is offered under that name but its address ends in
    // "a.txt".
    return kGrantPath + AddGrant(file) + "/" + EncodeUrlPath(GetPathFileName(file));
}

std::string CFileGrants::OfferDownloadFolder(const std::string& relativeFolder) {
    namespace fs = std::filesystem;
    const std::string folder = programFolder + "/" + relativeFolder;
    Json::Value offered(Json::arrayValue);
    std::error_code error;
    if (!fs::exists(folder, error))
        return WriteAsciiJson(offered);
    std::vector<std::string> names;
    // Symbolic links are skipped, so a link in the folder does not get its target granted.
    for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
         entry.increment(error))
        if (entry->is_regular_file(error) && !entry->is_symlink(error))
            names.push_back(fs::relative(entry->path(), folder, error).generic_string());
    // Directory iteration has no fixed order; sorting gives the page a stable list.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Json::Value file(Json::objectValue);
        file["name"] = name;
        file["url"] = GrantFile(folder + "/" + name);
        offered.append(file);
    }
    if (names.empty()) {
        RemoveFolder(folder);
    } else {
        std::lock_guard<std::mutex> lock(downloadsMutex);
        downloadFolders.push_back(folder);
    }
    return WriteAsciiJson(offered);
}

void CFileGrants::AnswerGrantRequest(const httplib::Request& request, httplib::Response& response) {
    // The false keeps a '+' as it stands: in a path it is part of the name, not a space.
    const std::string path = httplib::detail::decode_url(request.body, false);
    std::string file;
    // The prefix is tested first, ignoring case; only when it matches is the path long enough for
    // the second substr, which would otherwise throw.
    if (!EqualsNoCaseAscii(std::string_view(path).substr(0, std::string_view(kFilePath).size()), kFilePath) ||
        !files.FindUserFile(path.substr(std::string_view(kFilePath).size()), file)) {
        response.status = 404;
        response.set_content(BuildFailureReply("文件已不存在"), "application/json; charset=utf-8");
        return;
    }
    Json::Value answer(Json::objectValue);
    answer["url"] = GrantFile(file);
    SetJson(response, WriteJsonCompact(answer));
}

void CFileGrants::ServeGrant(const std::string& rest, const httplib::Request& request,
                             httplib::Response& response) {
    std::string token;
    std::string name;
    std::string file;
    // A grant does not hold its file in place, so the file is looked for again at each request.
    if (!ReadGrantAddress(rest, token, name) || !FindGrant(token, file) || name != GetPathFileName(file) ||
        !std::filesystem::is_regular_file(file)) {
        SetNotFound(response);
        if (ToLowerAscii(request.get_header_value("Sec-Fetch-Mode")) == "navigate") {
            response.set_header("Cache-Control", "no-store");
            response.set_content(kGrantEndedPage, "text/html; charset=utf-8");
        }
        return;
    }
    ServeUserFile(file, request.get_param_value("download") == "1", response);
}

void CFileGrants::RemoveDownloads() {
    std::lock_guard<std::mutex> lock(downloadsMutex);
    for (const std::string& folder : downloadFolders)
        RemoveFolder(folder);
    downloadFolders.clear();
}

std::string CFileGrants::AddGrant(const std::string& file) {
    // The token must have kGrantTokenDigits characters, or ReadGrantAddress refuses the address
    // built from it.
    std::string token = MakeRandomHex(8);
    std::lock_guard<std::mutex> lock(grantsMutex);
    // Map and queue change together under the lock, so the queue's front is the oldest grant held;
    // the 4097th grant drops the first.
    grants[token] = {file, std::chrono::steady_clock::now()};
    grantOrder.push_back(token);
    if (grantOrder.size() > kMaxGrants) {
        grants.erase(grantOrder.front());
        grantOrder.pop_front();
    }
    return token;
}

// A grant whose age has reached the lifetime is refused but not erased here; it leaves the map
// when newer grants push it out.
bool CFileGrants::FindGrant(const std::string& token, std::string& file) {
    std::lock_guard<std::mutex> lock(grantsMutex);
    auto found = grants.find(token);
    if (found == grants.end() || std::chrono::steady_clock::now() - found->second.made >= lifetime)
        return false;
    file = found->second.file;
    return true;
}
