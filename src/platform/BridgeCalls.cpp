#include "platform/BridgeCalls.h"

#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "env/CommandFiles.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "platform/FileGrants.h"
#include "platform/PageUploads.h"
#include "platform/ProgressBoard.h"
#include "platform/ServerParts.h"
#include "util/Files.h"

namespace {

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


constexpr const char* kParameterTooLarge = "传入参数过大";
constexpr const char* kUploadGone = "上传的文件已不存在，请重新选择文件";

}  // namespace

CBridgeCalls::CBridgeCalls(std::string folder, BridgeHandler bridgeHandler, WobbleHandler wobbleHandler,
                           UiPoster poster, CPageUploads& pageUploads, CFileGrants& fileGrants)
    : programFolder(std::move(folder)),
      bridge(std::move(bridgeHandler)),
      wobble(std::move(wobbleHandler)),
      post(std::move(poster)),
      uploads(pageUploads),
      grants(fileGrants) {}

void CBridgeCalls::Call(const httplib::Request& request, httplib::Response& response,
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
    uploads.DropExpired();
    // An upload serves one command: taken now, removed after it.
    if (!uploadToken.empty() && !uploads.Spend(uploadToken, fields.uploadedFile)) {
        response.status = 400;
        response.set_content(BuildFailureReply(kUploadGone), "text/plain; charset=utf-8");
        return;
    }
    std::string downloadRelative;
    if (headless) {
        downloadRelative = GetWorkFolderName(programFolder) + "/" + kDownloadFolderName + "/" + MakeRandomHex(4);
        fields.downloadFolder = programFolder + "/" + downloadRelative;
    }
    BridgeHandler handler = bridge;
    std::string reply;
    const bool answered = RunOnUiThread([handler, shared]() { return handler(*shared); }, reply);
    // A command still running at the end keeps its files: the end or the next start removes them.
    if (!answered && stopping) {
        response.status = 503;
        return;
    }
    if (!fields.uploadedFile.empty())
        RemoveFolder(GetPathFolder(fields.uploadedFile));
    if (headless)
        response.set_header(kOfferedFilesHeader, grants.OfferDownloadFolder(downloadRelative));
    if (!answered) {
        response.status = 500;
        return;
    }
    response.set_content(reply, "text/plain; charset=utf-8");
}

void CBridgeCalls::Wobble(httplib::Response& response) {
    WobbleHandler handler = wobble;
    std::string ignored;
    if (!RunOnUiThread(
            [handler]() {
                if (handler)
                    handler();
                return std::string();
            },
            ignored))
        response.status = 503;
}

void CBridgeCalls::Menu(httplib::Response& response) {
    MenuHandler handler = menu;
    std::string links;
    if (!handler) {
        response.status = 404;
    } else if (!RunOnUiThread(handler, links)) {
        response.status = 503;
    } else {
        response.set_header("Cache-Control", "no-store");
        response.set_content(links, "application/json; charset=utf-8");
    }
}

void CBridgeCalls::Progress(httplib::Response& response) {
    const ProgressReport report = GetProgressReport();
    Json::Value answer(Json::objectValue);
    answer["running"] = report.running;
    answer["title"] = report.title;
    answer["position"] = report.position;
    answer["cancelable"] = report.cancelable;
    SetJson(response, WriteJsonCompact(answer));
}

void CBridgeCalls::Cancel(httplib::Response& response) {
    SetJson(response, PressProgressCancel() ? "{\"ok\":true}" : "{\"ok\":false}");
}

void CBridgeCalls::Choose(const httplib::Request& request, httplib::Response& response) {
    Json::Value asked;
    if (headless || !ParseJson(request.body, asked) || !asked.isObject()) {
        response.status = headless ? 404 : 400;
        return;
    }
    FileDialogRequest dialog;
    if (asked["title"].isString())
        dialog.title = asked["title"].asString();
    if (asked["filter"].isString())
        dialog.filter = asked["filter"].asString();
    std::string chosen;
    if (!RunOnUiThread(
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
}

void CBridgeCalls::Home(httplib::Response& response) {
    Json::Value answer(Json::objectValue);
    answer["home"] = programFolder;
    SetJson(response, WriteJsonCompact(answer));
}

void CBridgeCalls::Offer(const httplib::Request& request, bool hold, httplib::Response& response) {
    const std::string file = FindProducedFile(request.get_param_value("file"));
    if (file.empty() || !RefuseUnproducedFile(file).empty()) {
        response.status = 404;
        return;
    }
    if (hold)
        CGSysEnv::HoldOfferedFile(file);
    else
        CGSysEnv::ReleaseOfferedFile(file);
    SetJson(response, "{\"ok\":true}");
}

void CBridgeCalls::Mode(httplib::Response& response) {
    SetJson(response, headless ? "{\"mode\":\"headless\"}" : "{\"mode\":\"window\"}");
}

bool CBridgeCalls::RunOnUiThread(const std::function<std::string()>& job, std::string& result) {
    if (runHere) {
        // The command runs on this connection's thread, one at a time with the others.
        std::string value;
        bool failed = false;
        const bool ran = runHere(
            [&]() {
                try {
                    value = job();
                } catch (...) {
                    failed = true;
                }
                // A worker keeps no page's parameter after its command.
                ForgetParsedJson();
            },
            [this]() { return stopping.load(); });
        if (!ran || failed)
            return false;
        result = std::move(value);
        return true;
    }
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
