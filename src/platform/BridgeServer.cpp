#include "platform/BridgeServer.h"

#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "platform/CaseBlindPath.h"
#include "util/AsciiText.h"
#include "util/Files.h"

namespace {

constexpr const char* kTokenHeader = "X-Tabron-Token";

std::string MakeToken() {
    std::random_device device;
    std::string token;
    char digits[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(device()));
        token += digits;
    }
    return token;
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
        {".htm", "text/html"},    {".html", "text/html"},        {".js", "text/javascript"},
        {".css", "text/css"},     {".json", "application/json"}, {".xml", "text/xml"},
        {".txt", "text/plain"},   {".png", "image/png"},         {".gif", "image/gif"},
        {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},       {".bmp", "image/bmp"},
        {".ico", "image/x-icon"}, {".svg", "image/svg+xml"},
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
    return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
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

}  // namespace

struct CBridgeServer::Impl {
    httplib::Server server;
    std::thread listener;
    std::atomic<bool> stopping{false};
    std::atomic<bool> listenEnded{false};
    BridgeHandler bridge;
    WobbleHandler wobble;
    UiPoster post;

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
        while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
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
    : programFolder(std::move(folder)), token(MakeToken()), impl(std::make_unique<Impl>()) {
    impl->bridge = std::move(bridge);
    impl->wobble = std::move(wobble);
    impl->post = std::move(post);
}

CBridgeServer::~CBridgeServer() {
    Stop();
}

bool CBridgeServer::Start(int wantedPort, std::string& error) {
    httplib::Server& server = impl->server;
    Impl* state = impl.get();

    // Every request, files included, must come from this machine and name this server.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        std::string host = ToLowerAscii(request.get_header_value("Host"));
        std::string suffix = ":" + std::to_string(port);
        bool ourHost = host == "127.0.0.1" + suffix || host == "localhost" + suffix;
        if (IsLoopbackAddress(request.remote_addr) && ourHost)
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 403;
        response.set_content("Forbidden", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });

    auto hasToken = [this](const httplib::Request& request) {
        return EqualsConstantTime(request.get_header_value(kTokenHeader), token);
    };

    server.Post("/.tabron/bridge", [state, hasToken](const httplib::Request& request,
                                                     httplib::Response& response) {
        if (!hasToken(request)) {
            response.status = 403;
            return;
        }
        Json::Value body;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(request.body);
        if (!Json::parseFromStream(builder, in, &body, &errors) || !body.isObject() ||
            !body["run"].isString() || !body["method"].isString() || !body["parameter"].isString()) {
            response.status = 400;
            return;
        }
        BridgeFields fields{body["run"].asString(), body["method"].asString(), body["parameter"].asString()};
        BridgeHandler bridge = state->bridge;
        std::string reply;
        if (!state->RunOnUiThread([bridge, fields]() { return bridge(fields); }, reply)) {
            response.status = state->stopping ? 503 : 500;
            return;
        }
        response.set_content(reply, "text/plain; charset=utf-8");
    });

    server.Post("/.tabron/wobble",
                [state, hasToken](const httplib::Request& request, httplib::Response& response) {
                    if (!hasToken(request)) {
                        response.status = 403;
                        return;
                    }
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

    server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        std::string file;
        std::string bytes;
        if (!FindPathBelow(programFolder, request.path, file) || !std::filesystem::is_regular_file(file) ||
            !ReadFileBytes(file, bytes)) {
            response.status = 404;
            response.set_content("Not Found", "text/plain");
            return;
        }
        if (IsHtmlFile(file))
            bytes = InjectBridgeScript(bytes, GetBridgeScript());
        // The token changes with every run: a cached page would hold a stale one.
        response.set_header("Cache-Control", "no-store");
        response.set_content(bytes, GetContentType(file));
    });

    // An idle connection holds a worker until it times out, and Stop waits for the workers: keep the
    // wait short, as reconnecting on loopback costs nothing.
    server.set_keep_alive_timeout(1);
    // Without the library's port sharing: a second program must not take over requests to our port.
    server.set_socket_options([](int socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (wantedPort == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            error = "cannot listen on 127.0.0.1";
            port = 0;
            return false;
        }
    } else if (server.bind_to_port("127.0.0.1", wantedPort)) {
        port = wantedPort;
    } else {
        error = "cannot listen on 127.0.0.1:" + std::to_string(wantedPort);
        return false;
    }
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
    impl->server.stop();
    impl->listener.join();
}

std::string CBridgeServer::GetPageUrl(const std::string& relativePath) const {
    std::string path = relativePath;
    size_t query = path.find('?');
    std::string rest = query == std::string::npos ? "" : path.substr(query);
    path = path.substr(0, query);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    size_t first = path.find_first_not_of('/');
    path = first == std::string::npos ? "" : path.substr(first);
    return "http://127.0.0.1:" + std::to_string(port) + "/" + EncodeUrlPath(path) + rest;
}

std::string CBridgeServer::GetBridgeScript() const {
    return BuildBridgeScript(token);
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
