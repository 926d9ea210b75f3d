#include "platform/BridgeServer.h"

#include <httplib.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "platform/BridgeConnection.h"
#include "platform/PageFiles.h"
#include "platform/ServerParts.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"

namespace {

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

// What a request must hold for an address, decided from its head before any body is read.
enum class ENeeds {
    kNothing,  // anyone here: the program's own pages (the user's data below them is the holder's,
               // and a browser without the secret is told so in words: PageFiles.h)
    kSecret,   // the run's secret, in its header
    kGrant,    // a grant's token in the address, for one file (FileGrants.h)
};

using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;
using BodyAnswer = std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader&)>;

// One address the server answers.
struct Route {
    const char* method;    // "GET" (HEAD alike) or "POST"
    const char* address;   // the path; when it ends with '/', every path it begins
    ENeeds needs;          // what a request must hold
    Answer answer;         // answers from the head (a POST's body read whole first, within its bound) ...
    BodyAnswer read = {};  // ... or reads the body itself as it arrives
};

bool IsPrefix(const char* address) {
    const size_t length = std::strlen(address);
    return length > 0 && address[length - 1] == '/';
}

// What follows the route's address in the path (the empty text for an address that is no prefix).
std::string GetRest(const httplib::Request& request, const char* address) {
    return request.path.substr(std::min(request.path.size(), std::strlen(address)));
}

bool Matches(const Route& route, const std::string& method, const std::string& path) {
    if (method != route.method && !(method == "HEAD" && std::strcmp(route.method, "GET") == 0))
        return false;
    return IsPrefix(route.address) ? path.rfind(route.address, 0) == 0 : path == route.address;
}

// The route's address as the library's pattern: its characters as they are, and anything after a prefix.
std::string MakePattern(const char* address) {
    std::string pattern;
    for (const char* c = address; *c; ++c) {
        if (std::strchr(".^$|()[]{}*+?\\", *c))
            pattern += '\\';
        pattern += *c;
    }
    return IsPrefix(address) ? pattern + ".*" : pattern;
}

constexpr const char* kUploadPath = "/.tabron/upload";
constexpr const char* kBridgePath = "/.tabron/bridge";

// Enough workers that slow or idle connections of one browser (it opens several) and a few stuck
// clients never leave a page's request waiting for a free one.
constexpr size_t kWorkerCount = 32;

}  // namespace

struct CBridgeServer::Impl {
    Impl(const std::string& programFolder, BridgeHandler bridge, WobbleHandler wobble, UiPoster post)
        : stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          server(stopFd, ConnectionLimits{}, kWorkerCount),
          pages(programFolder),
          uploads(programFolder),
          grants(programFolder, pages),
          calls(programFolder, std::move(bridge), std::move(wobble), std::move(post), uploads, grants) {}
    ~Impl() { ::close(stopFd); }

    // Every address the server answers, in the order they are tried, with what each needs.
    std::vector<Route> MakeRoutes() {
        return {
            {"POST", kBridgePath, ENeeds::kSecret, nullptr,
             [this](const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& readBody) {
                 calls.Call(request, response, readBody);
                 // The page tells the user when the server had to close connections lately.
                 if (const unsigned long long closed = server.GetClosedForRoom(std::chrono::minutes(1)))
                     response.set_header(kCrowdedHeader, std::to_string(closed));
             }},
            {"POST", kUploadPath, ENeeds::kSecret, nullptr,
             [this](const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& readBody) { uploads.Receive(request, response, readBody); }},
            // A page done with its upload before any command took it (a flow of several commands, or
            // given up).
            {"POST", "/.tabron/upload/release", ENeeds::kSecret,
             [this](const httplib::Request& request, httplib::Response& response) {
                 uploads.Release(request.get_param_value("token"));
                 SetJson(response, "{\"ok\":true}");
             }},
            {"POST", "/.tabron/choose", ENeeds::kSecret,
             [this](const httplib::Request& request, httplib::Response& response) { calls.Choose(request, response); }},
            // A file a command made for the user, offered by its page: kept until taken or left.
            {"POST", "/.tabron/offer", ENeeds::kSecret,
             [this](const httplib::Request& request, httplib::Response& response) {
                 calls.Offer(request, true, response);
             }},
            {"POST", "/.tabron/offer/release", ENeeds::kSecret,
             [this](const httplib::Request& request, httplib::Response& response) {
                 calls.Offer(request, false, response);
             }},
            {"GET", "/.tabron/home", ENeeds::kSecret,
             [this](const httplib::Request&, httplib::Response& response) { calls.Home(response); }},
            {"GET", "/.tabron/progress", ENeeds::kSecret,
             [this](const httplib::Request&, httplib::Response& response) { calls.Progress(response); }},
            {"POST", "/.tabron/cancel", ENeeds::kSecret,
             [this](const httplib::Request&, httplib::Response& response) { calls.Cancel(response); }},
            {"GET", "/.tabron/mode", ENeeds::kSecret,
             [this](const httplib::Request&, httplib::Response& response) { calls.Mode(response); }},
            {"GET", "/.tabron/file/", ENeeds::kSecret,
             [this](const httplib::Request& request, httplib::Response& response) {
                 pages.ServeFileAddress(GetRest(request, "/.tabron/file/"),
                                        request.get_param_value("download") == "1", response);
             }},
            // A page hands a link to a file of the user's data to the browser, which sends no header of
            // ours with it: the link becomes a grant for that one file. The body is the link's path.
            {"POST", "/.tabron/grant", ENeeds::kSecret,
             [this](const httplib::Request& request, httplib::Response& response) {
                 grants.AnswerGrantRequest(request, response);
             }},
            {"GET", "/.tabron/grant/", ENeeds::kGrant,
             [this](const httplib::Request& request, httplib::Response& response) {
                 grants.ServeGrant(GetRest(request, "/.tabron/grant/"), request, response);
             }},
            {"POST", "/.tabron/wobble", ENeeds::kSecret,
             [this](const httplib::Request&, httplib::Response& response) { calls.Wobble(response); }},
            {"GET", "/.tabron/menu", ENeeds::kSecret,
             [this](const httplib::Request&, httplib::Response& response) { calls.Menu(response); }},
            // Any other address of ours: nothing there, and not even that for a stranger.
            {"GET", "/.tabron/", ENeeds::kSecret,
             [](const httplib::Request&, httplib::Response& response) { SetNotFound(response); }},
            {"GET", "/", ENeeds::kNothing,
             [this](const httplib::Request& request, httplib::Response& response) {
                 pages.ServePage(request, keys.HoldsSecret(request), response);
             }},
        };
    }

    // The first route that answers the request; nullptr for none.
    const Route* FindRoute(const httplib::Request& request) const {
        for (const Route& route : routes)
            if (Matches(route, request.method, request.path))
                return &route;
        return nullptr;
    }

    int stopFd;
    CPageHttpServer server;
    std::thread listener;
    std::atomic<bool> listenEnded{false};
    CBridgeKeys keys;
    CPageFiles pages;
    CPageUploads uploads;
    CFileGrants grants;
    CBridgeCalls calls;
    std::vector<Route> routes;
};

CBridgeServer::CBridgeServer(std::string folder, BridgeHandler bridge, WobbleHandler wobble, UiPoster post)
    : programFolder(std::move(folder)),
      impl(std::make_unique<Impl>(programFolder, std::move(bridge), std::move(wobble), std::move(post))) {}

CBridgeServer::~CBridgeServer() {
    Stop();
}

void CBridgeServer::SetMenuHandler(MenuHandler menu) {
    impl->calls.SetMenuHandler(std::move(menu));
}

void CBridgeServer::SetCommandRunner(CommandRunner runner) {
    impl->calls.SetCommandRunner(std::move(runner));
}

void CBridgeServer::SetHeadless(bool headless) {
    impl->calls.SetHeadless(headless);
}

const std::string& CBridgeServer::GetSecret() const {
    return impl->keys.GetSecret();
}

std::string CBridgeServer::GetOrigin() const {
    return "http://" + host + ":" + std::to_string(port);
}

bool CBridgeServer::Start(int wantedPort, std::string& error) {
    CPageHttpServer& server = impl->server;
    Impl* state = impl.get();
    state->routes = state->MakeRoutes();
    server.SetSecret(state->keys.GetSecret());

    // Decided from the head alone, before any body is read: who may ask, and for what.
    auto admit = [this, state](const httplib::Request& request, httplib::Response& response) {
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
        if (oneTimeKey) {
            state->keys.AnswerOneTimeAddress(request, response);
            return Outcome::Handled;
        }
        // An address no route answers needs the secret even to be told so.
        const Route* route = state->FindRoute(request);
        const bool holder = state->keys.HoldsSecret(request);
        if ((route ? route->needs : ENeeds::kSecret) == ENeeds::kSecret && !holder) {
            SetRefusal(response, 403);
            return Outcome::Handled;
        }
        CConnectionStream* stream = CPageHttpServer::GetCurrentStream();
        // The pages' own connection: never closed to make room for others.
        if (holder && stream)
            stream->Prove();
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
        if (stream)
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
    for (const Route& route : state->routes) {
        const std::string pattern = MakePattern(route.address);
        if (std::strcmp(route.method, "GET") == 0)
            server.Get(pattern, route.answer);
        else if (route.read)
            server.Post(pattern, route.read);
        else
            server.Post(pattern, route.answer);
    }

    // Without the library's port sharing: a second program must not take over requests to our port.
    server.set_socket_options([](int socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // An address of our own; 127.0.0.1 only where the system offers no other. A failure names each
    // address tried, and why where the system said.
    std::string tried;
    for (const std::string& address : {MakeRunAddress(), std::string("127.0.0.1")}) {
        host = address;
        errno = 0;
        port = wantedPort == 0                         ? server.bind_to_any_port(host)
               : server.bind_to_port(host, wantedPort) ? wantedPort
                                                       : -1;
        if (port > 0)
            break;
        const int failure = errno;
        tried += (tried.empty() ? "" : " nor on ") + address + (wantedPort == 0 ? "" : ":" + std::to_string(wantedPort)) +
                 (failure == 0 ? "" : std::string(" (") + std::strerror(failure) + ")");
    }
    if (port <= 0) {
        error = "cannot listen on " + tried;
        port = 0;
        return false;
    }
    server.RaiseListenQueue();
    impl->calls.Open();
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
    impl->calls.Close();
    // Wakes every connection, idle ones included, so that none holds the end up.
    uint64_t one = 1;
    if (::write(impl->stopFd, &one, sizeof one) < 0)
        std::perror("tabron: waking the page server's connections");
    impl->server.CloseWaitingRoom();
    impl->server.stop();
    impl->listener.join();
    impl->uploads.RemoveAll();
    impl->grants.RemoveDownloads();
}

std::string CBridgeServer::MakeOneTimePageUrl(const std::string& relativePath) {
    return GetPageUrl(relativePath) + "?" + kOneTimeKeyName + "=" + impl->keys.MakeOneTimeKey();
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
