// The page server's connections under clients that do not play along: none of them keeps a worker from
// the others, whether it never takes its answers or sends request after request without end.

#include "platform/BridgeConnection.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kRunSecret = "the-run-secret";

// A page server of the given limits on 127.0.0.1 with these answers: /big (512 KB), /mid (96 KB),
// /small, /held (once Release is called) and /page (the pages' own; the run's secret is kRunSecret).
class CLimitedPageServer {
  public:
    CLimitedPageServer(const ConnectionLimits& limits, size_t workers)
        : stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), server(stopFd, limits, workers) {
        const std::string big(512 * 1024, 'b');
        server.Get("/big", [big](const httplib::Request&, httplib::Response& response) {
            response.set_content(big, "text/plain");
        });
        const std::string mid(96 * 1024, 'm');
        server.Get("/mid", [mid](const httplib::Request&, httplib::Response& response) {
            response.set_content(mid, "text/plain");
        });
        server.Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock<std::mutex> lock(heldMutex);
            ++held;
            heldChanged.notify_all();
            heldChanged.wait(lock, [this] { return released; });
            response.set_content("held", "text/plain");
        });
        server.Get("/small", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("small", "text/plain");
        });
        // As the pages' own requests do: the connection holds the run's secret.
        server.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            CPageHttpServer::GetCurrentStream()->Prove();
            response.set_content("page", "text/plain");
        });
        server.SetSecret(kRunSecret);
        port = server.bind_to_any_port("127.0.0.1");
        server.RaiseListenQueue();
        listener = std::thread([this]() { server.listen_after_bind(); });
        // A stop before the loop runs would be lost.
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~CLimitedPageServer() {
        Release();
        uint64_t one = 1;
        EXPECT_EQ(::write(stopFd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        server.CloseWaitingRoom();
        server.stop();
        listener.join();
        ::close(stopFd);
    }
    int Port() const { return port; }
    const CPageHttpServer& Server() const { return server; }
    // Once a request for /held is being served.
    void WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(heldMutex);
        heldChanged.wait(lock, [this] { return held > 0; });
    }
    // The requests for /held are answered.
    void Release() {
        std::lock_guard<std::mutex> lock(heldMutex);
        released = true;
        heldChanged.notify_all();
    }

  private:
    std::mutex heldMutex;
    std::condition_variable heldChanged;
    int held = 0;
    bool released = false;
    int stopFd;
    CPageHttpServer server;
    std::thread listener;
    int port = 0;
};

// A connection to the port, with the given room on the client's side (0: the system's); -1 on failure.
int ConnectLocal(int port, int receiveBuffer = 0) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// A client that sends one request after another on one connection without waiting for the answers,
// reading them all or none, until it is stopped.
class CPipeliningClient {
  public:
    CPipeliningClient(int port, const std::string& path, bool reads) {
        // Little room on its side: what it does not read stays with the server.
        sock = ConnectLocal(port, 4096);
        connected = sock >= 0;
        std::string requests;
        for (int i = 0; i < 64; ++i)
            requests += "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // The first batch is on its way before the constructor returns: it stands in the server's queue
        // before any later client.
        connected = connected && ::send(sock, requests.data(), requests.size(), MSG_NOSIGNAL) > 0;
        if (reads)
            reader = std::thread([this]() {
                char chunk[65536];
                while (::recv(sock, chunk, sizeof chunk, 0) > 0) {
                }
            });
        writer = std::thread([this, requests]() {
            while (!stopped && ::send(sock, requests.data(), requests.size(), MSG_NOSIGNAL) > 0) {
            }
        });
    }
    ~CPipeliningClient() {
        stopped = true;
        ::shutdown(sock, SHUT_RDWR);
        writer.join();
        if (reader.joinable())
            reader.join();
        ::close(sock);
    }
    bool Connected() const { return connected; }

  private:
    int sock = -1;
    bool connected = false;
    std::atomic<bool> stopped{false};
    std::thread reader;
    std::thread writer;
};

// More such clients than the server has workers, each waiting as long as the client lets it (a write
// limit of ten minutes, no limit of requests a connection): a page asked for meanwhile is answered.
TEST(BridgeConnection, ClientsThatNeverTakeTheirAnswersOrNeverStopAskingKeepNoWorkerFromOthers) {
    ConnectionLimits limits;
    limits.writeMilliseconds = 600000;
    limits.requestsPerConnection = INT_MAX;
    struct Case {
        const char* path;
        bool reads;
    } const cases[] = {
        {"/big", false},   // answers larger than the system keeps for a client, never taken
        {"/small", true},  // a stream of requests, every answer taken at once
        {"/small", false},
    };
    for (const Case& c : cases) {
        CLimitedPageServer server(limits, 2);
        std::vector<std::unique_ptr<CPipeliningClient>> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<CPipeliningClient>(server.Port(), c.path, c.reads));
            ASSERT_TRUE(clients.back()->Connected());
        }
        httplib::Client page("127.0.0.1", server.Port());
        page.set_connection_timeout(60, 0);
        page.set_read_timeout(60, 0);
        auto answer = page.Get("/small");
        ASSERT_TRUE(answer) << c.path << (c.reads ? " read" : " unread");
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "small");
    }
}

// Connects with little room on the client's side and asks for the path once, reading nothing.
int AskWithoutReading(int port, const std::string& path) {
    const int sock = ConnectLocal(port, 4096);
    const std::string head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (sock >= 0 && ::send(sock, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// What the server keeps of answers for clients that do not take them stays within its bound, what the
// system holds of them in the connections' send buffers included: beyond it the connections waiting
// longest are closed, and counted for the pages.
TEST(BridgeConnection, AnswersKeptForClientsThatDoNotTakeThemStayWithinTheirBound) {
    ConnectionLimits limits;
    limits.writeMilliseconds = 600000;
    limits.idleMilliseconds = 600000;
    // Four clients: pipelining requests for 512 KB, each left with most of an answer once the system
    // holds all it takes; or asking for 96 KB once, which the system holds whole.
    for (const bool pipelined : {true, false}) {
        limits.unsentTotalBytes = pipelined ? 512 * 1024 : 150 * 1024;
        CLimitedPageServer server(limits, 2);
        std::vector<std::unique_ptr<CPipeliningClient>> clients;
        std::vector<int> askedOnce;
        for (int i = 0; i < 4; ++i) {
            if (pipelined) {
                clients.push_back(std::make_unique<CPipeliningClient>(server.Port(), "/big", false));
                ASSERT_TRUE(clients.back()->Connected());
            } else {
                askedOnce.push_back(AskWithoutReading(server.Port(), "/mid"));
                ASSERT_GE(askedOnce.back(), 0);
            }
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (server.Server().GetClosedForRoom(std::chrono::minutes(1)) < 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(server.Server().GetClosedForRoom(std::chrono::minutes(1)), 2u) << (pipelined ? "pipelined" : "once");
        for (int sock : askedOnce)
            ::close(sock);
    }
}

// A client may end its sending with its request (a half-closed connection): the request is answered,
// whether its head came at once or after a pause (then from the waiting room), and the connection ends.
TEST(BridgeConnection, ARequestSentWithTheEndOfTheClientsSendingIsAnswered) {
    CLimitedPageServer server(ConnectionLimits{}, 2);
    for (const bool paused : {false, true}) {
        const int sock = ConnectLocal(server.Port());
        ASSERT_GE(sock, 0);
        const std::string head = "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const size_t first = paused ? 10 : head.size();
        ASSERT_EQ(::send(sock, head.data(), first, MSG_NOSIGNAL), static_cast<ssize_t>(first));
        if (paused) {
            // Long past the worker's wait for the rest of a head: the rest comes to the waiting room.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(::send(sock, head.data() + first, head.size() - first, MSG_NOSIGNAL),
                      static_cast<ssize_t>(head.size() - first));
        }
        ::shutdown(sock, SHUT_WR);
        std::string answer;
        char chunk[4096];
        for (ssize_t count; (count = ::recv(sock, chunk, sizeof chunk, 0)) > 0;)
            answer.append(chunk, static_cast<size_t>(count));
        ::close(sock);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << (paused ? "paused: " : "") << answer;
        EXPECT_NE(answer.find("\r\n\r\nsmall"), std::string::npos) << answer;
    }
}

// Making room closes the connections that sent nothing before a request under way: clients part-way
// through a head, older than every idle one, are answered once they finish it.
TEST(BridgeConnection, MakingRoomClosesIdleConnectionsBeforeAHalfSentRequest) {
    ConnectionLimits limits;
    limits.maxConnections = 32;  // room is made from 29 on (the page's connection ends with its answer)
    limits.headMilliseconds = 600000;
    limits.idleMilliseconds = 600000;
    limits.lingerMilliseconds = 0;  // a connection without a whole head goes to the waiting room at once
    CLimitedPageServer server(limits, 2);
    const std::string head = "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::vector<int> halfSent;
    for (int i = 0; i < 4; ++i) {
        halfSent.push_back(ConnectLocal(server.Port()));
        ASSERT_GE(halfSent.back(), 0);
        ASSERT_EQ(::send(halfSent.back(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    }
    std::vector<int> idle;
    auto openIdle = [&](int count) {
        for (int i = 0; i < count; ++i) {
            idle.push_back(ConnectLocal(server.Port()));
            ASSERT_GE(idle.back(), 0);
        }
    };
    openIdle(20);
    // Answered behind them all in the workers' queue: by then each of them waits in the waiting room.
    httplib::Client page("127.0.0.1", server.Port());
    auto answer = page.Get("/small");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->body, "small");
    EXPECT_EQ(server.Server().GetClosedForRoom(std::chrono::minutes(1)), 0u);
    // 32 held at once: at least 4 closed.
    openIdle(8);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.Server().GetClosedForRoom(std::chrono::minutes(1)) < 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(server.Server().GetClosedForRoom(std::chrono::minutes(1)), 4u);
    for (int sock : halfSent) {
        ASSERT_EQ(::send(sock, "\r\n", 2, MSG_NOSIGNAL), 2);
        ::shutdown(sock, SHUT_WR);
        std::string answer;
        char chunk[4096];
        for (ssize_t count; (count = ::recv(sock, chunk, sizeof chunk, 0)) > 0;)
            answer.append(chunk, static_cast<size_t>(count));
        ::close(sock);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    }
    for (int sock : idle)
        ::close(sock);
}

// Sends a request for the path on the connection and reads its answer (a small one, of a known length);
// the empty text when the connection ended first.
std::string AskOnConnection(int sock, const std::string& path) {
    const std::string head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(sock, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size()))
        return std::string();
    std::string answer;
    char chunk[4096];
    for (;;) {
        const size_t end = answer.find("\r\n\r\n");
        const size_t length = answer.find("Content-Length: ");
        if (end != std::string::npos && length != std::string::npos &&
            answer.size() >= end + 4 + std::stoul(answer.substr(length + 16)))
            return answer;
        const ssize_t count = ::recv(sock, chunk, sizeof chunk, 0);
        if (count <= 0)
            return std::string();
        answer.append(chunk, static_cast<size_t>(count));
    }
}

// The pages' own connection waits for their next request however long: its browser ends it, so that it
// never takes up a connection just as the server closes it (the window's engine then refuses what it
// asked for on a new one). A stranger's idle connection is closed.
TEST(BridgeConnection, ThePagesOwnIdleConnectionIsLeftForTheirBrowserToEnd) {
    ConnectionLimits limits;
    limits.idleMilliseconds = 50;
    CLimitedPageServer server(limits, 2);
    const int page = ConnectLocal(server.Port());
    const int stranger = ConnectLocal(server.Port());
    ASSERT_GE(page, 0);
    ASSERT_GE(stranger, 0);
    timeval guard{120, 0};  // only against a server that never ends the stranger's connection
    setsockopt(stranger, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    EXPECT_NE(AskOnConnection(page, "/page").find("\r\n\r\npage"), std::string::npos);
    EXPECT_NE(AskOnConnection(stranger, "/small").find("\r\n\r\nsmall"), std::string::npos);
    char byte = 0;
    EXPECT_EQ(::recv(stranger, &byte, 1, 0), 0);  // ended by the server, once idle
    // Idle for longer than the stranger's: still open, and answering.
    EXPECT_NE(AskOnConnection(page, "/small").find("\r\n\r\nsmall"), std::string::npos);
    ::close(stranger);
    ::close(page);
}

// Strangers whose requests keep every worker they may take busy leave one for the pages: a new
// connection whose head holds the run's secret is served beside them, and the strangers are answered
// after.
TEST(BridgeConnection, StrangersKeepingWorkersBusyLeaveOneForThePages) {
    CLimitedPageServer server(ConnectionLimits{}, 2);
    std::vector<int> strangers;
    for (int i = 0; i < 3; ++i) {
        strangers.push_back(ConnectLocal(server.Port()));
        ASSERT_GE(strangers.back(), 0);
        const std::string head = "GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(::send(strangers.back(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    }
    server.WaitUntilHeld();
    httplib::Client page("127.0.0.1", server.Port());
    page.set_read_timeout(120, 0);  // only against a server that never answers it
    auto answer = page.Get("/page", {{"X-Tabron-Secret", kRunSecret}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "page");
    server.Release();
    for (int sock : strangers) {
        std::string got;
        char chunk[4096];
        for (ssize_t count; got.find("\r\n\r\nheld") == std::string::npos &&
                            (count = ::recv(sock, chunk, sizeof chunk, 0)) > 0;)
            got.append(chunk, static_cast<size_t>(count));
        EXPECT_NE(got.find("\r\n\r\nheld"), std::string::npos) << got;
        ::close(sock);
    }
}

}  // namespace
