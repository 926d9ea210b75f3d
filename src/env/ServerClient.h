#pragma once
// The server request client: carries the requests that the pages compose for the collection server
// and hands back what the server answers, without understanding the server's actions.
//
// A form post is a POST of "method=<m>&params=<p>" to "http://<address>/TABRON/<action>.do", the texts
// as they are, JSON included: nothing is URL-encoded, as the collection server reads the body so. Its
// reply is the server's response text unchanged. A download is a GET of
// "http://<address>/TABRON/<action>?method=<m>&<p>" (the params text being the query's own fields;
// only the bytes a request line cannot carry, and "#", travel percent-encoded) whose body is saved to
// the file the parameter names, only when the server answered 2xx with at most 256 MB. An action with a
// "." or ".." step (or "\", "?", "#", "%", a blank) is refused before anything is sent. A form post's
// answer is handed back whatever its HTTP status.
// Failures are answered as {"state":"0","value":"<message>"}. Every call is synchronous on the calling
// thread and keeps nothing between requests.

#include <functional>
#include <string>

#include "util/CurlSession.h"

inline constexpr const char* kServerRequestFailed = "向服务器发送请求失败";
inline constexpr const char* kServerDownloadSaveFailed = "保存下载的制度包失败";
inline constexpr const char* kServerActionRefused = "服务器操作名称不正确";
inline constexpr const char* kXmlHttpMissing = "无法创建XMLHTTP对象，请检查是否安装了Msxml2.dll!";

// Reads "url#", "do#", "method#" and "params#" (any case; a missing key is the empty text; an array or
// object its JSON text) from the command's parameter, then posts (post true) or downloads.
std::string SendServerRequest(const std::string& parameter, bool post);

// The form post to the server's action; the response text, or the failure reply.
std::string PostServerAction(const std::string& server, const std::string& action, const std::string& method,
                             const std::string& params);

// What a downloaded body must pass before it takes the file's name, called with the path of the whole
// body: the empty text when it may, else the message of the failure reply.
using DownloadCheck = std::function<std::string(const std::string& bodyPath)>;

// The download from the server's action into the file "save_FPath#" of the parameter: {"state":"1"},
// or the failure reply with the file as it was (a status other than 2xx: kServerRequestFailed; a body
// the check refuses: the check's message).
std::string DownloadServerFile(const std::string& server, const std::string& action,
                               const std::string& method, const std::string& params,
                               const std::string& parameter, const DownloadCheck& check = DownloadCheck());

// One synchronous POST of the form body; the response text. On failure the error text gets the message
// and the empty text is returned; the error text is untouched on success.
std::string HttpPostForm(const std::string& url, const std::string& body, std::string& error);

// One synchronous GET of the URL, "?" and the query; the response bytes. On failure the error text gets
// the message and the empty text is returned; the error text is untouched on success.
std::string HttpGetBody(const std::string& url, const std::string& query, std::string& error);

// One synchronous GET whose body is written to a temporary file beside `path` and renamed onto it when
// the server answered 2xx, the body is at most kMaxReadFileBytes and the check, when given, passes it.
// False, `path` untouched, no temporary file left, and the message in `error` otherwise.
bool HttpDownloadToFile(const std::string& url, const std::string& query, const std::string& path,
                        std::string& error, const DownloadCheck& check = DownloadCheck());

// A fresh request session, or null after the message box kXmlHttpMissing.
CurlHandle CreateXmlHttp();

// What CreateXmlHttp makes its session with; null restores libcurl's own. Lets a missing HTTP component
// be tried.
using HttpSessionFactory = CURL* (*)();
void SetHttpSessionFactory(HttpSessionFactory factory);
