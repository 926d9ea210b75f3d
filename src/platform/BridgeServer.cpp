#include "platform/BridgeServer.h"

#include <httplib.h>
#include <json/json.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "env/CommandFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "platform/BridgeConnection.h"
#include "platform/ProgressBoard.h"
#include "util/AsciiText.h"
#include "util/CaseBlindPath.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/Text.h"

namespace {

// Random hexadecimal digits from the system's random source.
std::string MakeRandomHex(int words) {
    std::random_device device;
    std::string text;
    char digits[9];
    for (int i = 0; i < words; ++i) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(device()));
        text += digits;
    }
    return text;
}

std::string GetExtension(const std::string& path) {
    return ToLowerAscii(std::filesystem::path(path).extension().string());
}

bool IsHtmlFile(const std::string& path) {
    std::string extension = GetExtension(path);
    return extension == ".htm" || extension == ".html";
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

// Compares in time that does not depend on where the texts differ.
bool EqualsConstantTime(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool IsLoopbackAddress(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// An address of this run's own in 127.0.0.0/8, away from 127.0.0.x: cookies keep hosts apart but not
// ports, so no other server on the machine is sent the secret or can plant a cookie beside it.
std::string MakeRunAddress() {
    std::random_device device;
    const unsigned bits = device();
    return "127." + std::to_string(1 + bits % 254) + "." + std::to_string((bits >> 8) & 0xFF) + "." +
           std::to_string(1 + (bits >> 16) % 254);
}

// A browser says where a request comes from: only our own pages (same-origin) and what the user opened
// (none) may ask; a page of another port or address is "same-site" or "cross-site".
bool ComesFromAnotherSite(const httplib::Request& request) {
    const std::string site = ToLowerAscii(request.get_header_value("Sec-Fetch-Site"));
    return site == "cross-site" || site == "same-site";
}

// Finds the first tag of that name (case ignored) and answers the position just after its '>'.
size_t FindEndOfOpeningTag(const std::string& lowerHtml, const std::string& name) {
    const std::string open = "<" + name;
    for (size_t at = lowerHtml.find(open); at != std::string::npos; at = lowerHtml.find(open, at + 1)) {
        size_t after = at + open.size();
        if (after >= lowerHtml.size())
            return std::string::npos;
        char next = lowerHtml[after];
        if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/') {
            size_t close = lowerHtml.find('>', after);
            return close == std::string::npos ? std::string::npos : close + 1;
        }
    }
    return std::string::npos;
}

std::string EncodeUrlPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string::npos;
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xF];
        }
    }
    return encoded;
}

// The largest JSON a parameter may hold, counted before it is read into values: its nesting, and its
// values and members (21 million empty objects took gigabytes and a minute to read).
constexpr int kMaxParameterDepth = 128;
constexpr size_t kMaxParameterItems = 1u << 20;

// Whether the text's arrays and objects stay within the bounds above; strings are skipped whole. Not
// a check of the syntax: the command's reader does that.
bool IsParameterWithinBounds(std::string_view text) {
    int depth = 0;
    size_t items = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '{':
            case '[':
                if (++depth > kMaxParameterDepth || ++items > kMaxParameterItems)
                    return false;
                break;
            case '}':
            case ']':
                --depth;
                break;
            case ',':
                if (++items > kMaxParameterItems)
                    return false;
                break;
            default:
                break;
        }
    }
    return true;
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

constexpr const char* kStoredPagePolicy =
    "sandbox; default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:";

// What a browser without the run's secret is shown for a file of the user's data below the pages.
constexpr const char* kRunDataPage =
    "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>不能直接打开</title></head>"
    "<body><p>这是本程序为您保存的数据文件，只能在程序的页面中查看，不能直接打开。</p></body></html>";

enum class BridgeBody { kRead, kUnreadable, kTooLarge };

// Reads the bridge body, an object of texts, by hand: each text is decoded straight from the body into
// its place (its room taken once), so a long parameter is held at most twice, the body and its text.
class CBridgeBodyReader {
  public:
    explicit CBridgeBodyReader(std::string_view body) : at(body.data()), end(body.data() + body.size()) {}

    // The members "run", "method" and "parameter" (texts) and "upload" (a text, or null for none);
    // others are skipped. False for anything else.
    bool ReadFields(BridgeFields& fields, std::string& upload) {
        bool run = false;
        bool method = false;
        bool parameter = false;
        upload.clear();
        SkipBlanks();
        if (!Take('{'))
            return false;
        SkipBlanks();
        if (Take('}'))
            return false;
        for (;;) {
            std::string name;
            SkipBlanks();
            if (!ReadText(&name))
                return false;
            SkipBlanks();
            if (!Take(':'))
                return false;
            SkipBlanks();
            std::string* into = name == "run"         ? &fields.run
                                : name == "method"    ? &fields.method
                                : name == "parameter" ? &fields.parameter
                                : name == "upload"    ? &upload
                                                      : nullptr;
            if (into == &upload && TakeWord("null")) {
                upload.clear();
            } else if (into) {
                if (!ReadText(into))
                    return false;
                if (into == &fields.run)
                    run = true;
                else if (into == &fields.method)
                    method = true;
                else if (into == &fields.parameter)
                    parameter = true;
            } else if (!SkipValue(0)) {
                return false;
            }
            SkipBlanks();
            if (Take('}'))
                break;
            if (!Take(','))
                return false;
        }
        SkipBlanks();
        return at == end && run && method && parameter;
    }

  private:
    void SkipBlanks() {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r'))
            ++at;
    }
    bool Take(char c) {
        if (at == end || *at != c)
            return false;
        ++at;
        return true;
    }
    bool TakeWord(std::string_view word) {
        if (static_cast<size_t>(end - at) < word.size() || std::string_view(at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }
    bool ReadHex4(unsigned& value) {
        if (end - at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *at++;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // A JSON text, decoded into `out` (skipped when null). A lone surrogate is refused.
    bool ReadText(std::string* out) {
        if (!Take('"'))
            return false;
        if (out) {
            // The decoded text is never longer than the token: its room at once, no copy while it grows.
            const char* close = at;
            while (close < end && *close != '"')
                close += *close == '\\' && close + 1 < end ? 2 : 1;
            out->clear();
            out->reserve(static_cast<size_t>(std::min(close, end) - at));
        }
        while (at < end) {
            const char* run = at;
            while (at < end && *at != '"' && *at != '\\')
                ++at;
            if (out)
                out->append(run, static_cast<size_t>(at - run));
            if (at == end)
                return false;
            if (*at++ == '"')
                return true;
            if (at == end)
                return false;
            const char escape = *at++;
            char plain = 0;
            switch (escape) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': {
                    unsigned code = 0;
                    if (!ReadHex4(code) || (code >= 0xDC00 && code <= 0xDFFF))
                        return false;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        unsigned low = 0;
                        if (!Take('\\') || !Take('u') || !ReadHex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (out)
                        AppendUtf8(*out, code);
                    continue;
                }
                default:
                    return false;
            }
            if (out)
                *out += plain;
        }
        return false;
    }
    // Any JSON value of a member the bridge does not read, nested at most a few levels.
    bool SkipValue(int depth) {
        if (at == end || depth > 8)
            return false;
        if (*at == '"')
            return ReadText(nullptr);
        if (*at == '{' || *at == '[') {
            const char close = *at == '{' ? '}' : ']';
            ++at;
            SkipBlanks();
            if (Take(close))
                return true;
            for (;;) {
                SkipBlanks();
                if (close == '}') {
                    if (!ReadText(nullptr))
                        return false;
                    SkipBlanks();
                    if (!Take(':'))
                        return false;
                    SkipBlanks();
                }
                if (!SkipValue(depth + 1))
                    return false;
                SkipBlanks();
                if (Take(close))
                    return true;
                if (!Take(','))
                    return false;
            }
        }
        const char* start = at;
        while (at < end && std::string_view("+-.0123456789Eaeflnrstu").find(*at) != std::string_view::npos)
            ++at;
        return at > start;
    }

    const char* at;
    const char* end;
};

// Reads the bridge request's body (emptied then) into the fields, and the token of an upload when it
// names one. kUnreadable for anything but an object of the three texts (and "upload"); kTooLarge for a
// parameter beyond its bounds.
BridgeBody ReadBridgeFields(std::string& body, BridgeFields& fields, std::string& uploadToken) {
    const bool read = CBridgeBodyReader(body).ReadFields(fields, uploadToken);
    std::string().swap(body);
    if (!read)
        return BridgeBody::kUnreadable;
    if (!IsParameterWithinBounds(fields.parameter)) {
        std::string().swap(fields.parameter);
        return BridgeBody::kTooLarge;
    }
    return BridgeBody::kRead;
}

// The body length the head announces; 0 without one.
unsigned long long GetContentLength(const httplib::Request& request) {
    const std::string text = request.get_header_value("Content-Length");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return text.size() > 18 ? ~0ull : std::stoull(text);
}

void SetRefusal(httplib::Response& response, int status) {
    response.status = status;
    response.set_header("Connection", "close");
    response.set_content(status == 403   ? "Forbidden"
                         : status == 413 ? "Payload Too Large"
                                         : "Refused",
                         "text/plain");
    if (CConnectionStream* stream = CPageHttpServer::GetCurrentStream())
        stream->Refuse();
}

// A refusal a page shows: the failure reply of a command, with the message. The rest of the body is
// not read, so the connection ends after the answer.
void SetRefusalReply(httplib::Response& response, int status, const std::string& message) {
    SetRefusal(response, status);
    response.set_content(BuildFailureReply(message), "application/json; charset=utf-8");
}

void SetJson(httplib::Response& response, const std::string& json) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(json, "application/json; charset=utf-8");
}

// The answer to the one-time address: keeps the secret in our origin's storage, where only our pages
// read it, and goes on to the page. `path` is encoded (EncodeUrlPath): nothing in it ends a JS text.
std::string BuildKeyPage(const std::string& secret, const std::string& path) {
    return std::string("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>正在打开"
                       "</title></head><body><p>正在打开……</p><script>(function () {\n"
                       "  var name = '") +
           kSecretStorageName + "', secret = '" + secret +
           "';\n"
           "  try { localStorage.setItem(name, secret); } catch (e) {\n"
           "    try { sessionStorage.setItem(name, secret); } catch (e2) {}\n"
           "  }\n"
           "  location.replace(\"" +
           path + "\");\n})();</script></body></html>";
}

// The answer to a one-time address already spent: what happened and what to do, in words. A browser
// that spent it itself (the page reloaded) holds the secret and goes on to the page `path`; with an
// empty one nobody goes on.
std::string BuildSpentKeyPage(const std::string& path) {
    const std::string words =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>打开地址已用过"
        "</title><style>body{font:16px/1.7 sans-serif;max-width:40em;margin:3em auto;padding:0 1em;"
        "color:#222}h1{font-size:22px;color:#a40000}</style></head><body>"
        "<h1>这个打开地址已经用过，不能再次使用</h1>"
        "<p>程序每次启动时给出的打开地址只能使用一次。这个地址已被使用过："
        "如果不是您刚才在这个浏览器里打开的，可能本机的其他用户或程序抢先使用了它。</p>"
        "<p>请这样做：关闭程序（在启动它的终端里按 Ctrl+C），再重新启动，然后在浏览器里打开程序新写出的"
        "打开页面（<code>scripts/run.sh</code> 会替您打开）。不要把打开地址写在命令行上或发给别人。</p>";
    if (path.empty())
        return words + "</body></html>";
    return words + std::string(
               "<script>(function () {\n"
               "  var secret = null;\n"
               "  try { secret = localStorage.getItem('") +
           kSecretStorageName + "') || sessionStorage.getItem('" + kSecretStorageName +
           "'); } catch (e) {}\n"
           "  if (!secret) return;\n"
           "  fetch('/.tabron/mode', {headers: {'" +
           kBridgeSecretHeader + "': secret}, cache: 'no-store'}).then(function (r) {\n"
           "    if (r.ok) location.replace(\"" +
           path + "\");\n  }, function () {});\n})();</script></body></html>";
}

constexpr const char* kUploadPath = "/.tabron/upload";
constexpr const char* kGrantPath = "/.tabron/grant/";
constexpr const char* kFilePath = "/.tabron/file/";
constexpr const char* kBridgePath = "/.tabron/bridge";
constexpr const char* kParameterTooLarge = "传入参数过大";
constexpr const char* kUploadsTooLarge = "等待处理的上传文件过多，请先完成已上传文件的操作";
// What the uploads waiting for their command (and those arriving) may take together.
constexpr unsigned long long kMaxWaitingUploadBytes =
    2ull * static_cast<unsigned long long>(kMaxReadFileBytes);
// And how many of them may wait (each is a folder of its own); beyond either, the oldest makes room.
constexpr size_t kMaxWaitingUploads = 64;
// How long an upload waits for the command that names it.
constexpr std::chrono::hours kUploadLifetime{1};
// How many file grants are kept; the oldest goes first.
constexpr size_t kMaxGrants = 4096;
constexpr const char* kUploadTooLarge = "上传的文件须不大于256MB";
constexpr const char* kUploadNameRefused = "上传的文件名不正确";
constexpr const char* kUploadNotSaved = "上传的文件无法保存";
constexpr const char* kUploadCut = "上传的文件不完整";
constexpr const char* kUploadGone = "上传的文件已不存在，请重新选择文件";
// A name leaves room for the writer's name beside it within the file system's limit of 255 bytes.
constexpr size_t kMaxUploadNameBytes = 200;

// The uploaded file's name as it is placed: its last part (either separator), refused (empty) when that
// is empty, "." or "..", too long, not UTF-8, or holds a control character.
std::string ReduceUploadName(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || last.size() > kMaxUploadNameBytes)
        return "";
    for (unsigned char c : last)
        if (c < 0x20 || c == 0x7F)
            return "";
    return IsWellFormedUtf8(last) ? last : "";
}

// JSON in ASCII alone, fit for a header: every other character escaped.
std::string WriteAsciiJson(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = false;
    return Json::writeString(writer, value);
}

// Removes a folder with what it holds; a failure leaves it to the next start's clean-up.
void RemoveFolder(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Serves a file of the user's data: as a download, or as data that runs nothing (no script of ours, a
// sandbox for any of its own), whatever it holds.
void ServeUserFile(const std::string& file, bool download, httplib::Response& response) {
    auto reader = std::make_shared<CFileReader>();
    if (!reader->Open(file)) {
        response.status = 404;
        response.set_content("Not Found", "text/plain");
        return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy", IsStoredFormPage(file) ? kStoredPagePolicy : "sandbox");
    if (download) {
        // The name as it stands, with a plain fallback for old readers of the header.
        const std::string name = GetPathFileName(file);
        std::string plain;
        for (unsigned char c : name)
            if (c < 0x80 || c >= 0xC0)  // one '_' a character that is not plain ASCII
                plain += c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '%' ? '_' : static_cast<char>(c);
        response.set_header("Content-Disposition",
                            "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + EncodeUrlPath(name));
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

// Enough workers that slow or idle connections of one browser (it opens several) and a few stuck
// clients never leave a page's request waiting for a free one.
constexpr size_t kWorkerCount = 32;

}  // namespace

struct CBridgeServer::Impl {
    explicit Impl(int stop) : stopFd(stop), server(stop, ConnectionLimits{}, kWorkerCount) {}
    ~Impl() { ::close(stopFd); }

    int stopFd;
    CPageHttpServer server;
    std::thread listener;
    std::atomic<bool> stopping{false};
    std::atomic<bool> listenEnded{false};
    BridgeHandler bridge;
    WobbleHandler wobble;
    MenuHandler menu;
    UiPoster post;
    bool headless = false;
    std::mutex keysMutex;
    std::set<std::string> oneTimeKeys;             // handed out and not yet spent
    std::map<std::string, std::string> spentKeys;  // spent -> the page it opened (one a start)
    // An uploaded file waiting for the command that names it.
    struct WaitingUpload {
        std::string path;
        unsigned long long bytes = 0;
        std::chrono::steady_clock::time_point placed;
    };
    std::mutex filesMutex;
    std::map<std::string, WaitingUpload> uploads;  // token -> the uploaded file, not yet taken by a command
    unsigned long long waitingUploadBytes = 0;     // of the uploads waiting and those being received
    std::vector<std::string> downloadFolders;      // offered to the page until the end
    std::mutex grantsMutex;
    std::map<std::string, std::string> grants;  // token -> a file the holder may hand to the browser
    std::deque<std::string> grantOrder;         // the tokens, oldest first

    bool SpendUpload(const std::string& token, std::string& path) {
        std::lock_guard<std::mutex> lock(filesMutex);
        DropStaleUploads(uploads.size());
        auto found = uploads.find(token);
        if (found == uploads.end())
            return false;
        path = found->second.path;
        waitingUploadBytes -= found->second.bytes;
        uploads.erase(found);
        return true;
    }

    // Removes the uploads no command took within their time, then the oldest while more than `keep`
    // wait: a page that uploads and never names its file cannot block the uploads after it. Under
    // filesMutex.
    void DropStaleUploads(size_t keep) {
        const auto now = std::chrono::steady_clock::now();
        while (!uploads.empty()) {
            auto oldest = std::min_element(uploads.begin(), uploads.end(), [](const auto& a, const auto& b) {
                return a.second.placed < b.second.placed;
            });
            if (uploads.size() <= keep && now - oldest->second.placed < kUploadLifetime)
                break;
            RemoveFolder(GetPathFolder(oldest->second.path));
            waitingUploadBytes -= oldest->second.bytes;
            uploads.erase(oldest);
        }
    }

    // Removes a waiting upload the page is done with; nothing when none waits under the token.
    void ReleaseUpload(const std::string& token) {
        std::lock_guard<std::mutex> lock(filesMutex);
        auto found = uploads.find(token);
        if (found == uploads.end())
            return;
        RemoveFolder(GetPathFolder(found->second.path));
        waitingUploadBytes -= found->second.bytes;
        uploads.erase(found);
    }
    void DropExpiredUploads() {
        std::lock_guard<std::mutex> lock(filesMutex);
        DropStaleUploads(uploads.size());
    }

    // Counts bytes of an upload arriving, making room by dropping the oldest waiting uploads; false,
    // counting nothing, when they would pass the quota even so.
    bool ReserveUploadBytes(unsigned long long bytes) {
        std::lock_guard<std::mutex> lock(filesMutex);
        while (waitingUploadBytes + bytes > kMaxWaitingUploadBytes && !uploads.empty())
            DropStaleUploads(uploads.size() - 1);
        if (waitingUploadBytes + bytes > kMaxWaitingUploadBytes)
            return false;
        waitingUploadBytes += bytes;
        return true;
    }
    void ReleaseUploadBytes(unsigned long long bytes) {
        std::lock_guard<std::mutex> lock(filesMutex);
        waitingUploadBytes -= std::min(bytes, waitingUploadBytes);
    }

    std::string AddGrant(const std::string& file) {
        std::string token = MakeRandomHex(8);
        std::lock_guard<std::mutex> lock(grantsMutex);
        grants[token] = file;
        grantOrder.push_back(token);
        if (grantOrder.size() > kMaxGrants) {
            grants.erase(grantOrder.front());
            grantOrder.pop_front();
        }
        return token;
    }
    bool FindGrant(const std::string& token, std::string& file) {
        std::lock_guard<std::mutex> lock(grantsMutex);
        auto found = grants.find(token);
        if (found == grants.end())
            return false;
        file = found->second;
        return true;
    }

    // Spends the key, keeping the page it opened; false when it is not one waiting.
    bool SpendOneTimeKey(const std::string& key, const std::string& page) {
        std::lock_guard<std::mutex> lock(keysMutex);
        if (oneTimeKeys.erase(key) != 1)
            return false;
        spentKeys[key] = page;
        return true;
    }
    // The page a spent key opened; empty for any other key.
    std::string FindSpentKeyPage(const std::string& key) {
        std::lock_guard<std::mutex> lock(keysMutex);
        const auto found = spentKeys.find(key);
        return found == spentKeys.end() ? std::string() : found->second;
    }

    // Runs the job on the UI thread and waits for it. False when the server stops first, when the job
    // was dropped, and when it ended by an exception, which must not unwind through the UI thread's
    // event loop.
    bool RunOnUiThread(const std::function<std::string()>& job, std::string& result) {
        auto promise = std::make_shared<std::promise<std::string>>();
        std::future<std::string> future = promise->get_future();
        post([promise, job]() {
            try {
                promise->set_value(job());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        // Most commands answer within a fraction of a millisecond: waiting awake a little spares the
        // wake-up, which costs more than the command.
        const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < spinEnd)
            std::this_thread::yield();
        while (future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            if (stopping)
                return false;
        try {
            result = future.get();
        } catch (...) {
            return false;
        }
        return true;
    }
};

CBridgeServer::CBridgeServer(std::string folder, BridgeHandler bridge, WobbleHandler wobble, UiPoster post)
    : programFolder(std::move(folder)),
      secret(MakeRandomHex(8)),
      impl(std::make_unique<Impl>(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {
    impl->bridge = std::move(bridge);
    impl->wobble = std::move(wobble);
    impl->post = std::move(post);
}

CBridgeServer::~CBridgeServer() {
    Stop();
}

void CBridgeServer::SetMenuHandler(MenuHandler menu) {
    impl->menu = std::move(menu);
}

void CBridgeServer::SetHeadless(bool headless) {
    impl->headless = headless;
}

std::string CBridgeServer::GetOrigin() const {
    return "http://" + host + ":" + std::to_string(port);
}

bool CBridgeServer::Start(int wantedPort, std::string& error) {
    CPageHttpServer& server = impl->server;
    Impl* state = impl.get();

    // Only the header counts: a cookie can be read or planted by any other server on the machine.
    auto holdsSecret = [this](const httplib::Request& request) {
        return EqualsConstantTime(request.get_header_value(kBridgeSecretHeader), secret);
    };

    // Decided from the head alone, before any body is read: who may ask, and for what.
    auto admit = [this, state, holdsSecret](const httplib::Request& request, httplib::Response& response) {
        using Outcome = httplib::Server::HandlerResponse;
        const std::string requestHost = ToLowerAscii(request.get_header_value("Host"));
        const std::string suffix = ":" + std::to_string(port);
        const bool oneTimeKey = request.method == "GET" && request.has_param(kOneTimeKeyName);
        // The opening page the program writes is a local file: its browser marks the one-time address as
        // opened from another site.
        if (!IsLoopbackAddress(request.remote_addr) || requestHost != this->host + suffix ||
            (ComesFromAnotherSite(request) && !oneTimeKey)) {
            SetRefusal(response, 403);
            return Outcome::Handled;
        }
        const bool holder = holdsSecret(request);
        if (oneTimeKey) {
            // The address bar keeps no key, and the answer goes only to a path of ours ("//host/…"
            // would name another server).
            const size_t first = request.path.find_first_not_of("/\\");
            const std::string path =
                "/" + EncodeUrlPath(first == std::string::npos ? "" : request.path.substr(first));
            response.set_header("Cache-Control", "no-store");
            response.set_header("Referrer-Policy", "no-referrer");
            response.set_header("X-Frame-Options", "DENY");
            if (holder) {
                response.status = 303;
                response.set_header("Location", path);
            } else if (state->SpendOneTimeKey(request.get_param_value(kOneTimeKeyName), path)) {
                response.set_content(BuildKeyPage(secret, path), "text/html; charset=utf-8");
            } else {
                // Only a key of ours goes on, and only to the page it opened: a made-up one from another
                // site's link would otherwise open any of our pages in the user's browser.
                SetRefusal(response, 403);
                response.set_content(BuildSpentKeyPage(state->FindSpentKeyPage(request.get_param_value(kOneTimeKeyName))),
                                     "text/html; charset=utf-8");
            }
            return Outcome::Handled;
        }
        // The program's own pages are for anyone here; what the run holds or does only for the holder.
        const bool openToAll = (request.method == "GET" || request.method == "HEAD") &&
                             (request.path.rfind("/.tabron/", 0) != 0 || request.path.rfind(kGrantPath, 0) == 0);
        if (!holder && !openToAll) {
            SetRefusal(response, 403);
            return Outcome::Handled;
        }
        if (request.method == "POST") {
            if (!EqualsNoCaseAscii(request.get_header_value("Origin"), "http://" + requestHost)) {
                SetRefusal(response, 403);
                return Outcome::Handled;
            }
            // An upload may be as large as a file the program reads; anything else is a command's text.
            if (request.path == kUploadPath) {
                if (GetContentLength(request) > static_cast<unsigned long long>(kMaxReadFileBytes)) {
                    SetRefusalReply(response, 413, kUploadTooLarge);
                    return Outcome::Handled;
                }
            } else if (GetContentLength(request) > kMaxBridgeBody) {
                SetRefusal(response, 413);
                return Outcome::Handled;
            } else if (request.path != kBridgePath && request.has_header("Transfer-Encoding")) {
                // Only the bridge bounds a body that announces no length; the rest take none.
                SetRefusal(response, 411);
                return Outcome::Handled;
            }
        } else if (request.method != "GET" && request.method != "HEAD") {
            SetRefusal(response, 405);
            return Outcome::Handled;
        }
        if (CConnectionStream* stream = CPageHttpServer::GetCurrentStream())
            stream->AdmitBody();
        return Outcome::Unhandled;
    };
    server.set_pre_routing_handler(admit);
    // A client that asks before sending its body is answered the same way, so it sends none.
    server.set_expect_100_continue_handler([admit](const httplib::Request& request,
                                                   httplib::Response& response) {
        return admit(request, response) == httplib::Server::HandlerResponse::Handled ? response.status : 100;
    });
    // The admission above holds every body but an upload's to kMaxBridgeBody when it announces its
    // length; the bridge and the upload bound one sent in chunks themselves.
    server.set_payload_max_length(static_cast<size_t>(kMaxReadFileBytes));

    server.Post(kBridgePath, [this, state](const httplib::Request& request, httplib::Response& response,
                                           const httplib::ContentReader& readBody) {
        const size_t announced = static_cast<size_t>(std::min<unsigned long long>(GetContentLength(request), kMaxBridgeBody));
        std::string body;
        bool tooLarge = false;
        const bool read = readBody([&](const char* data, size_t length) {
            if (body.size() + length > kMaxBridgeBody) {
                tooLarge = true;
                return false;
            }
            // A long body is given its whole room at once: no copy of it while it grows.
            if (body.size() + length > body.capacity() && body.capacity() >= (1u << 20))
                body.reserve(announced >= body.size() + length ? announced : kMaxBridgeBody);
            body.append(data, length);
            return true;
        });
        if (!read) {
            SetRefusal(response, tooLarge ? 413 : 400);
            return;
        }
        // Shared, not copied, on its way to the command thread: a long parameter is held once.
        auto shared = std::make_shared<BridgeFields>();
        BridgeFields& fields = *shared;
        std::string uploadToken;
        const BridgeBody readable = ReadBridgeFields(body, fields, uploadToken);
        if (readable == BridgeBody::kTooLarge) {
            // Read into values it could take gigabytes and hold every other command meanwhile: the
            // command's failure reply, as for any parameter it cannot take.
            response.set_content(BuildFailureReply(kParameterTooLarge), "text/plain; charset=utf-8");
            return;
        }
        if (readable != BridgeBody::kRead) {
            // Not what the page's script sends (a nesting that would exhaust the parser included): no
            // command can be named, so the answer is the failure reply of an unreadable parameter.
            response.status = 400;
            response.set_content(BuildFailureReply("传入参数不正确"), "text/plain; charset=utf-8");
            return;
        }
        // An upload no page named within its time goes, even when no other upload comes.
        state->DropExpiredUploads();
        // An upload serves one command: taken now, removed after it.
        if (!uploadToken.empty() && !state->SpendUpload(uploadToken, fields.uploadedFile)) {
            response.status = 400;
            response.set_content(BuildFailureReply(kUploadGone), "text/plain; charset=utf-8");
            return;
        }
        std::string downloadRelative;
        if (state->headless) {
            downloadRelative = GetWorkFolderName() + "/" + kDownloadFolderName + "/" + MakeRandomHex(4);
            fields.downloadFolder = programFolder + "/" + downloadRelative;
        }
        BridgeHandler bridge = state->bridge;
        std::string reply;
        const bool answered = state->RunOnUiThread([bridge, shared]() { return bridge(*shared); }, reply);
        // A command still running at the end keeps its files: the end or the next start removes them.
        if (!answered && state->stopping) {
            response.status = 503;
            return;
        }
        if (!fields.uploadedFile.empty())
            RemoveFolder(GetPathFolder(fields.uploadedFile));
        if (state->headless)
            response.set_header(kOfferedFilesHeader, OfferDownloadFolder(downloadRelative));
        if (!answered) {
            response.status = 500;
            return;
        }
        response.set_content(reply, "text/plain; charset=utf-8");
    });

    server.Post(kUploadPath, [this, state](const httplib::Request& request, httplib::Response& response,
                                           const httplib::ContentReader& readBody) {
        const std::string name = ReduceUploadName(request.get_param_value("name"));
        if (name.empty()) {
            SetRefusalReply(response, 400, kUploadNameRefused);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(state->filesMutex);
            state->DropStaleUploads(kMaxWaitingUploads - 1);
        }
        const std::string token = MakeRandomHex(4);
        const std::string folder =
            programFolder + "/" + GetWorkFolderName() + "/" + kUploadFolderName + "/" + token;
        const std::string path = folder + "/" + name;
        CFileWriter file;
        if (!MakeDirectoryPath(folder) || !file.Open(path)) {
            RemoveFolder(folder);
            SetRefusalReply(response, 500, kUploadNotSaved);
            return;
        }
        // Bounded here too: a body sent in chunks announces no length. What it takes counts towards the
        // uploads' quota as it arrives.
        unsigned long long received = 0;
        unsigned long long reserved = 0;
        bool tooLarge = false;
        bool overQuota = false;
        const bool read = readBody([&](const char* data, size_t length) {
            received += length;
            if (received > static_cast<unsigned long long>(kMaxReadFileBytes)) {
                tooLarge = true;
                return false;
            }
            if (!state->ReserveUploadBytes(length)) {
                overQuota = true;
                return false;
            }
            reserved += length;
            return file.Write(std::string_view(data, length));
        });
        if (!read || !file.Close()) {
            file.Discard();
            RemoveFolder(folder);
            state->ReleaseUploadBytes(reserved);
            if (tooLarge)
                SetRefusalReply(response, 413, kUploadTooLarge);
            else if (overQuota)
                SetRefusalReply(response, 413, kUploadsTooLarge);
            else if (read)
                SetRefusalReply(response, 500, kUploadNotSaved);
            else
                SetRefusalReply(response, 400, kUploadCut);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(state->filesMutex);
            state->uploads[token] = {path, reserved, std::chrono::steady_clock::now()};
        }
        Json::Value answer(Json::objectValue);
        answer["token"] = token;
        answer["name"] = name;
        // For the commands that read a file by its path rather than through a dialog.
        answer["path"] = path;
        SetJson(response, WriteJsonCompact(answer));
    });

    // A page done with its upload before any command took it (a flow of several commands, or cancelled).
    server.Post(std::string(kUploadPath) + "/release",
                [state](const httplib::Request& request, httplib::Response& response) {
                    state->ReleaseUpload(request.get_param_value("token"));
                    SetJson(response, "{\"ok\":true}");
                });

    // The window's own open dialog for a page ({"title", "filter"} as FileDialogRequest has them): the
    // path it answers may then be named to a command. A browser uploads instead.
    server.Post("/.tabron/choose", [state](const httplib::Request& request, httplib::Response& response) {
        Json::Value asked;
        if (state->headless || !ParseJson(request.body, asked) || !asked.isObject()) {
            response.status = state->headless ? 404 : 400;
            return;
        }
        FileDialogRequest dialog;
        if (asked["title"].isString())
            dialog.title = asked["title"].asString();
        if (asked["filter"].isString())
            dialog.filter = asked["filter"].asString();
        std::string chosen;
        if (!state->RunOnUiThread(
                [dialog]() {
                    std::string path;
                    return AskFileDialog(dialog, path) ? path : std::string();
                },
                chosen)) {
            response.status = 503;
            return;
        }
        Json::Value answer(Json::objectValue);
        answer["path"] = chosen;
        answer["name"] = GetPathFileName(chosen);
        SetJson(response, WriteJsonCompact(answer));
    });

    server.Get("/.tabron/progress", [](const httplib::Request&, httplib::Response& response) {
        const ProgressReport report = GetProgressReport();
        Json::Value answer(Json::objectValue);
        answer["running"] = report.running;
        answer["title"] = report.title;
        answer["position"] = report.position;
        answer["cancelable"] = report.cancelable;
        SetJson(response, WriteJsonCompact(answer));
    });

    server.Post("/.tabron/cancel", [](const httplib::Request&, httplib::Response& response) {
        SetJson(response, PressProgressCancel() ? "{\"ok\":true}" : "{\"ok\":false}");
    });

    server.Get("/.tabron/mode", [state](const httplib::Request&, httplib::Response& response) {
        SetJson(response, state->headless ? "{\"mode\":\"headless\"}" : "{\"mode\":\"window\"}");
    });

    // The program folder, where the paths in the commands' replies lie.
    server.Get("/.tabron/home", [this](const httplib::Request&, httplib::Response& response) {
        Json::Value answer(Json::objectValue);
        answer["home"] = programFolder;
        SetJson(response, WriteJsonCompact(answer));
    });

    server.Get(
        R"(/\.tabron/file/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            std::string file;
            if (!FindUserFile(request.matches[1].str(), file)) {
                response.status = 404;
                response.set_content("Not Found", "text/plain");
                return;
            }
            ServeUserFile(file, request.get_param_value("download") == "1", response);
        });

    // A page hands a link to a file of the user's data to the browser, which sends no header of ours
    // with it: the link becomes a grant for that one file. The body is the link's path.
    server.Post("/.tabron/grant", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string path = httplib::detail::decode_url(request.body, false);
        std::string file;
        if (!EqualsNoCaseAscii(std::string_view(path).substr(0, std::string_view(kFilePath).size()), kFilePath) ||
            !FindUserFile(path.substr(std::string_view(kFilePath).size()), file)) {
            response.status = 404;
            response.set_content(BuildFailureReply("文件已不存在"), "application/json; charset=utf-8");
            return;
        }
        Json::Value answer(Json::objectValue);
        answer["url"] = GrantFile(file);
        SetJson(response, WriteJsonCompact(answer));
    });

    server.Get(R"(/\.tabron/grant/([0-9a-f]{64})(/.*)?)",
               [state](const httplib::Request& request, httplib::Response& response) {
                   std::string file;
                   if (!state->FindGrant(request.matches[1].str(), file) ||
                       !std::filesystem::is_regular_file(file)) {
                       response.status = 404;
                       response.set_content("Not Found", "text/plain");
                       return;
                   }
                   ServeUserFile(file, request.get_param_value("download") == "1", response);
               });

    server.Post("/.tabron/wobble", [state](const httplib::Request&, httplib::Response& response) {
        WobbleHandler wobble = state->wobble;
        std::string ignored;
        if (!state->RunOnUiThread(
                [wobble]() {
                    if (wobble)
                        wobble();
                    return std::string();
                },
                ignored))
            response.status = 503;
    });

    server.Get("/.tabron/menu", [state](const httplib::Request&, httplib::Response& response) {
        MenuHandler menu = state->menu;
        std::string links;
        if (!menu) {
            response.status = 404;
        } else if (!state->RunOnUiThread(menu, links)) {
            response.status = 503;
        } else {
            response.set_header("Cache-Control", "no-store");
            response.set_content(links, "application/json; charset=utf-8");
        }
    });

    server.Get(R"(/.*)", [this, holdsSecret](const httplib::Request& request, httplib::Response& response) {
        // Only the pages: WEBAPP/ and nothing else of the program folder.
        static const std::string pagesPrefix = "/webapp/";
        const bool holder = holdsSecret(request);
        // What is not the program's own answers a stranger alike whether it is there or not: a browser
        // sent there (a link, an address typed) is told why in words, anything else refused.
        auto refuseStranger = [&response, &request]() {
            if (ToLowerAscii(request.get_header_value("Sec-Fetch-Mode")) != "navigate") {
                SetRefusal(response, 403);
                return;
            }
            response.set_header("Cache-Control", "no-store");
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_header("Content-Security-Policy", kStoredPagePolicy);
            response.set_content(kRunDataPage, "text/html; charset=utf-8");
        };
        if (!holder && EqualsNoCaseAscii(std::string_view(request.path).substr(0, pagesPrefix.size()), pagesPrefix) &&
            !IsProgramPage("/webapp", NormalizePagePath(request.path))) {
            refuseStranger();
            return;
        }
        std::string pages;
        std::string file;
        std::string bytes;
        if (!EqualsNoCaseAscii(std::string_view(request.path).substr(0, pagesPrefix.size()), pagesPrefix) ||
            !FindPathBelow(programFolder, "WEBAPP", pages) ||
            !FindPathBelow(pages, request.path.substr(pagesPrefix.size()), file) ||
            !std::filesystem::is_regular_file(file) || !ReadFileBytes(file, bytes)) {
            response.status = 404;
            response.set_content("Not Found", "text/plain");
            return;
        }
        const bool programPage = IsProgramPage(pages, file);
        if (!programPage && !holder) {
            refuseStranger();
            return;
        }
        // Whatever the program wrote there runs nothing, in a browser of the holder's too.
        if (!programPage || IsStoredFormPage(file))
            response.set_header("Content-Security-Policy", kStoredPagePolicy);
        else if (IsHtmlFile(file))
            bytes = InjectBridgeScript(bytes, GetBridgeScript());
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Frame-Options", "SAMEORIGIN");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_content(bytes, GetContentType(file));
    });

    // Without the library's port sharing: a second program must not take over requests to our port.
    server.set_socket_options([](int socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // An address of our own; 127.0.0.1 only where the system offers no other.
    for (const std::string& address : {MakeRunAddress(), std::string("127.0.0.1")}) {
        host = address;
        port = wantedPort == 0                         ? server.bind_to_any_port(host)
               : server.bind_to_port(host, wantedPort) ? wantedPort
                                                       : -1;
        if (port > 0)
            break;
    }
    if (port <= 0) {
        error = wantedPort == 0 ? "cannot listen on 127.0.0.1"
                                : "cannot listen on 127.0.0.1:" + std::to_string(wantedPort);
        port = 0;
        return false;
    }
    server.RaiseListenQueue();
    impl->stopping = false;
    impl->listenEnded = false;
    impl->listener = std::thread([state]() {
        state->server.listen_after_bind();
        state->listenEnded = true;
    });
    // A stop before the loop runs would be lost: wait until it does.
    while (!server.is_running() && !impl->listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void CBridgeServer::Stop() {
    if (!impl->listener.joinable())
        return;
    impl->stopping = true;
    // Wakes every connection, idle ones included, so that none holds the end up.
    uint64_t one = 1;
    if (::write(impl->stopFd, &one, sizeof one) < 0)
        std::perror("tabron: waking the page server's connections");
    impl->server.CloseWaitingRoom();
    impl->server.stop();
    impl->listener.join();
    std::lock_guard<std::mutex> lock(impl->filesMutex);
    for (const auto& [token, upload] : impl->uploads)
        RemoveFolder(GetPathFolder(upload.path));
    impl->uploads.clear();
    impl->waitingUploadBytes = 0;
    for (const std::string& folder : impl->downloadFolders)
        RemoveFolder(folder);
    impl->downloadFolders.clear();
}

std::string CBridgeServer::GetWorkFolderName() const {
    std::string found;
    return FindPathBelow(programFolder, "temp", found) ? GetPathFileName(found) : "temp";
}

std::string CBridgeServer::OfferDownloadFolder(const std::string& relativeFolder) {
    namespace fs = std::filesystem;
    const std::string folder = programFolder + "/" + relativeFolder;
    Json::Value offered(Json::arrayValue);
    std::error_code error;
    if (!fs::exists(folder, error))
        return WriteAsciiJson(offered);
    std::vector<std::string> names;
    for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
         entry.increment(error))
        if (entry->is_regular_file(error) && !entry->is_symlink(error))
            names.push_back(fs::relative(entry->path(), folder, error).generic_string());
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
        std::lock_guard<std::mutex> lock(impl->filesMutex);
        impl->downloadFolders.push_back(folder);
    }
    return WriteAsciiJson(offered);
}

bool CBridgeServer::FindUserFile(const std::string& relativePath, std::string& file) const {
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

std::string CBridgeServer::GrantFile(const std::string& file) {
    return kGrantPath + impl->AddGrant(file) + "/" + EncodeUrlPath(GetPathFileName(file));
}

std::string CBridgeServer::MakeOneTimePageUrl(const std::string& relativePath) {
    std::string key = MakeRandomHex(8);
    {
        std::lock_guard<std::mutex> lock(impl->keysMutex);
        impl->oneTimeKeys.insert(key);
    }
    return GetPageUrl(relativePath) + "?" + kOneTimeKeyName + "=" + key;
}

std::string GetPagePath(const std::string& relativePath) {
    std::string path = relativePath;
    size_t query = path.find('?');
    std::string rest = query == std::string::npos ? "" : path.substr(query);
    path = path.substr(0, query);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    size_t first = path.find_first_not_of('/');
    path = first == std::string::npos ? "" : path.substr(first);
    return "/" + EncodeUrlPath(path) + rest;
}

std::string CBridgeServer::GetPageUrl(const std::string& relativePath) const {
    return GetOrigin() + GetPagePath(relativePath);
}

std::string InjectBridgeScript(const std::string& html, const std::string& script) {
    std::string lower = ToLowerAscii(html);
    size_t at = FindEndOfOpeningTag(lower, "head");
    if (at == std::string::npos)
        at = FindEndOfOpeningTag(lower, "html");
    if (at == std::string::npos)
        at = FindEndOfOpeningTag(lower, "!doctype");
    if (at == std::string::npos)
        at = 0;
    return html.substr(0, at) + "<script>" + script + "</script>" + html.substr(at);
}
