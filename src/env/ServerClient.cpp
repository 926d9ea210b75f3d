#include "env/ServerClient.h"

#include <algorithm>
#include <string>

#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/HostUi.h"

namespace {

constexpr const char* kServerUrlFormat = "http://%s/TABRON/%s";

HttpSessionFactory gSessionFactory = nullptr;

std::string ReadParameter(const std::string& path, const std::string& parameter) {
    std::string value;
    GetJsonPathValue(value, path, parameter, 1);
    return value;
}

std::string FormatServerUrl(const std::string& server, const std::string& action) {
    // The address and action go in as they are, whatever they hold.
    std::string url = kServerUrlFormat;
    url.replace(url.find("%s"), 2, server);
    url.replace(url.find("%s", url.find("/TABRON/")), 2, action);
    return url;
}

// "method=<m>" and then <tail>, joined by "&" when both are present.
std::string JoinMethodAnd(const std::string& method, const std::string& tail) {
    std::string text = method.empty() ? std::string() : "method=" + method;
    if (!tail.empty()) {
        if (!text.empty())
            text += "&";
        text += tail;
    }
    return text;
}

// A byte written "%XX".
void AppendPercentByte(std::string& text, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    text += '%';
    text += kHex[c >> 4];
    text += kHex[c & 0x0F];
}

// Whether the action may stand in the server's path: with no "." or ".." step
// that would climb out of the server's TABRON folder, nothing that would end the path ("?", "#"), no
// escape that the server might decode into either, and no blank or control character.
bool IsServerAction(const std::string& action) {
    if (action.find_first_of("\\?#%") != std::string::npos)
        return false;
    for (unsigned char c : action)
        if (c <= 0x20 || c == 0x7F)
            return false;
    size_t start = 0;
    while (start <= action.size()) {
        const size_t end = std::min(action.find('/', start), action.size());
        const std::string step = action.substr(start, end - start);
        if (step == "." || step == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// A request line cannot carry blanks or control characters, and "#" would end the query there: those
// bytes travel percent-encoded so that the server still reads the whole text. Every other byte stays.
std::string KeepQueryWhole(const std::string& query) {
    std::string kept;
    for (unsigned char c : query) {
        if (c <= 0x20 || c == 0x7F || c == '#') {
            AppendPercentByte(kept, c);
        } else {
            kept += static_cast<char>(c);
        }
    }
    return kept;
}

// Where a download's body goes: a file, never more than kMaxReadFileBytes of it.
struct DownloadSink {
    CFileWriter file;
    long long written = 0;
    bool failed = false;  // a write failed or the body grew past the limit
};

size_t WriteDownloadChunk(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<DownloadSink*>(target);
    const size_t bytes = size * count;
    sink->written += static_cast<long long>(bytes);
    if (sink->written > kMaxReadFileBytes || !sink->file.Write(std::string_view(data, bytes))) {
        sink->failed = true;
        return 0;  // ends the transfer
    }
    return bytes;
}

// One synchronous request: a POST of the body when there is one, a GET otherwise. The response bytes
// go to `response`, or to the sink when one is given. False, the message in `error`, when the request
// could not be made or completed; `status` then stays 0.
bool RunRequest(const std::string& address, const std::string* body, std::string& response,
                DownloadSink* sink, long& status, std::string& error) {
    status = 0;
    CurlHandle handle = CreateXmlHttp();
    if (!handle) {
        error = kServerRequestFailed;
        return false;
    }
    CURL* session = handle.get();
    SetCurlSessionOptions(session, address);
    if (body) {
        curl_easy_setopt(session, CURLOPT_POST, 1L);
        curl_easy_setopt(session, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(session, CURLOPT_POSTFIELDS, body->c_str());
    } else {
        curl_easy_setopt(session, CURLOPT_HTTPGET, 1L);
    }
    HeaderList headers(curl_slist_append(nullptr, "content-type: application/x-www-form-urlencoded"));
    // A large body goes at once, without waiting for the server's leave to send it.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    // The action is the server's to interpret: no dot segments are resolved on our side.
    curl_easy_setopt(session, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(session, CURLOPT_HTTPHEADER, headers.get());
    if (sink) {
        curl_easy_setopt(session, CURLOPT_WRITEFUNCTION, WriteDownloadChunk);
        curl_easy_setopt(session, CURLOPT_WRITEDATA, sink);
    } else {
        curl_easy_setopt(session, CURLOPT_WRITEFUNCTION, AppendCurlText);
        curl_easy_setopt(session, CURLOPT_WRITEDATA, &response);
    }
    if (curl_easy_perform(session) != CURLE_OK) {
        error = kServerRequestFailed;
        return false;
    }
    curl_easy_getinfo(session, CURLINFO_RESPONSE_CODE, &status);
    return true;
}

}  // namespace

void SetHttpSessionFactory(HttpSessionFactory factory) {
    gSessionFactory = factory;
}

CurlHandle CreateXmlHttp() {
    EnsureCurlReady();
    CurlHandle handle(gSessionFactory ? gSessionFactory() : curl_easy_init());
    if (!handle)
        ShowMessage(kXmlHttpMissing);
    return handle;
}

std::string HttpPostForm(const std::string& url, const std::string& body, std::string& error) {
    std::string response;
    long status = 0;
    if (!RunRequest(url, &body, response, nullptr, status, error))
        return std::string();
    return response;
}

std::string HttpGetBody(const std::string& url, const std::string& query, std::string& error) {
    std::string response;
    long status = 0;
    if (!RunRequest(url + "?" + KeepQueryWhole(query), nullptr, response, nullptr, status, error))
        return std::string();
    return response;
}

bool HttpDownloadToFile(const std::string& url, const std::string& query, const std::string& path,
                        std::string& error, const DownloadCheck& check) {
    // The body lands beside the target and replaces it only when whole: an error page or a broken
    // transfer must never pass for the package. A writer not finished leaves nothing.
    DownloadSink sink;
    if (!sink.file.Open(path, FileWriteMode::kBeside)) {
        error = kServerDownloadSaveFailed;
        return false;
    }
    std::string unused;
    long status = 0;
    const bool completed =
        RunRequest(url + "?" + KeepQueryWhole(query), nullptr, unused, &sink, status, error);
    if (!completed && !sink.failed)
        return false;
    if (sink.failed || !sink.file.Finish()) {
        error = kServerDownloadSaveFailed;
        return false;
    }
    const std::string written = sink.file.WritingPath();
    if (status < 200 || status > 299) {
        RemoveSideFile(written);
        error = kServerRequestFailed;
        return false;
    }
    // A whole reply may still carry a body its caller cannot use (a damaged package).
    const std::string refusal = check ? check(written) : std::string();
    if (!refusal.empty()) {
        RemoveSideFile(written);
        error = refusal;
        return false;
    }
    if (!RenameFileOver(written, path)) {
        RemoveSideFile(written);
        error = kServerDownloadSaveFailed;
        return false;
    }
    return true;
}

std::string PostServerAction(const std::string& server, const std::string& action, const std::string& method,
                             const std::string& params) {
    if (!IsServerAction(action))
        return BuildFailureReply(kServerActionRefused);
    const std::string url = FormatServerUrl(server, action) + ".do";
    // The collection server reads the body as written: the texts go in unchanged, JSON included, with
    // nothing URL-encoded whatever the content type says.
    const std::string body = JoinMethodAnd(method, params.empty() ? std::string() : "params=" + params);
    std::string error;
    std::string response = HttpPostForm(url, body, error);
    if (!error.empty())
        return BuildFailureReply(error);
    return response;
}

std::string DownloadServerFile(const std::string& server, const std::string& action,
                               const std::string& method, const std::string& params,
                               const std::string& parameter, const DownloadCheck& check) {
    if (!IsServerAction(action))
        return BuildFailureReply(kServerActionRefused);
    const std::string savePath = ReadParameter("save_FPath#", parameter);
    const std::string url = FormatServerUrl(server, action);
    // Unlike the form post, the params text follows the "&" as it is, with no "params=": it is the
    // query's own fields, which the page writes. Neither is URL-encoded.
    const std::string query = JoinMethodAnd(method, params);
    if (savePath.empty())
        return BuildFailureReply(kServerDownloadSaveFailed);
    std::string error;
    if (!HttpDownloadToFile(url, query, savePath, error, check))
        return BuildFailureReply(error);
    return BuildSuccessReply();
}

std::string SendServerRequest(const std::string& parameter, bool post) {
    const std::string server = ReadParameter("url#", parameter);
    const std::string action = ReadParameter("do#", parameter);
    const std::string method = ReadParameter("method#", parameter);
    const std::string params = ReadParameter("params#", parameter);
    if (post)
        return PostServerAction(server, action, method, params);
    return DownloadServerFile(server, action, method, params, parameter);
}
