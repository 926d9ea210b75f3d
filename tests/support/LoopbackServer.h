#pragma once
// A test's own HTTP server on 127.0.0.1 and a free port, listening on its own thread from Start() until
// Stop() or its end. Routes are registered on `server` before Start().

#include <httplib.h>

#include <string>
#include <thread>

class CLoopbackServer {
  public:
    CLoopbackServer() = default;
    ~CLoopbackServer() { Stop(); }
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    void Start() {
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }
    // Stops listening; handlers have returned when it does.
    void Stop() {
        server.stop();
        if (thread.joinable())
            thread.join();
    }

    // "127.0.0.1:<port>"
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }

    httplib::Server server;

  private:
    std::thread thread;
    int port = 0;
};
