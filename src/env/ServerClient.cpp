#include "env/ServerClient.h"

#include <sstream>
#include <string>

#include "json/JsonPath.h"
#include "json/JsonReply.h"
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

// A request line cannot carry blanks or control characters, and "#" would end the query there: those
// bytes travel percent-encoded so that the server still reads the whole text. Every other byte stays.
std::string KeepQueryWhole(const std::string& query) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string kept;
    for (unsigned char c : query) {
        if (c <= 0x20 || c == 0x7F || c == '#') {
            kept += '%';
            kept += kHex[c >> 4];
            kept += kHex[c & 0x0F];
        } else {
            kept += static_cast<char>(c);
        }
    }
    return kept;
}

// One synchronous request: a POST of the body when there is one, a GET otherwise. The response bytes
// when it completed, otherwise the message in `error`.
std::string RunRequest(const std::string& address, const std::string* body, std::string& error) {
    CurlHandle handle = CreateXmlHttp();
    if (!handle) {
        error = kServerRequestFailed;
        return std::string();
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
    std::string response;
    // The action is the server's to interpret: no dot segments are resolved on our side.
    curl_easy_setopt(session, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(session, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(session, CURLOPT_WRITEFUNCTION, AppendCurlText);
    curl_easy_setopt(session, CURLOPT_WRITEDATA, &response);
    if (curl_easy_perform(session) != CURLE_OK) {
        error = kServerRequestFailed;
        return std::string();
    }
    return response;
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
    return RunRequest(url, &body, error);
}

std::string HttpGetBody(const std::string& url, const std::string& query, std::string& error) {
    return RunRequest(url + "?" + KeepQueryWhole(query), nullptr, error);
}

std::string PostServerAction(const std::string& server, const std::string& action, const std::string& method,
                             const std::string& params) {
    const std::string url = FormatServerUrl(server, action) + ".do";
    const std::string body = JoinMethodAnd(method, params.empty() ? std::string() : "params=" + params);
    std::string error;
    std::string response = HttpPostForm(url, body, error);
    if (!error.empty())
        return BuildFailureReply(error);
    return response;
}

std::string DownloadServerFile(const std::string& server, const std::string& action,
                               const std::string& method, const std::string& params,
                               const std::string& parameter) {
    const std::string savePath = ReadParameter("save_FPath#", parameter);
    const std::string url = FormatServerUrl(server, action);
    // Unlike the form post, the params text follows the "&" as it is, with no "params=".
    const std::string query = JoinMethodAnd(method, params);
    std::string error;
    std::istringstream body(HttpGetBody(url, query, error));
    if (!error.empty())
        return BuildFailureReply(error);
    if (!WriteHttpBodyToFile(body, savePath))
        return BuildFailureReply(kServerDownloadSaveFailed);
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
