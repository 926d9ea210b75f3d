// What a page's command call costs on loopback: a bridge call of a cheap command ("mainPage_trackSession",
// through the bridge algorithm and the command thread) against a bare echo server of the same HTTP
// library, one client and eight at once, each client on one kept-alive connection. The medians of the
// repetitions are what to compare; the target is a bridge call within 1.5 times the echo. The client
// threads' CPU is what the library counts; the counters give the whole process's (server included) a
// call, in microseconds, and its context switches a call, as the system counts them.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/BridgeServer.h"
#include "platform/CommandThread.h"
#include "shell/PageBridge.h"

namespace {

const std::string kBody = R"({"run":"mainPage","method":"trackSession","parameter":"{}"})";

// The bridge as the headless program runs it, serving an empty program folder.
struct BridgeFixture {
    BridgeFixture()
        : server("/tmp", OnStatusTextChange, nullptr,
                 [this](std::function<void()> job) { commands.Post(std::move(job)); }) {
        std::string error;
        server.SetCommandRunner([this](const std::function<void()>& job, const std::function<bool()>& giveUp) {
            return commands.RunHere(job, giveUp);
        });
        if (!server.Start(0, error))
            throw std::runtime_error(error);
        headers = {{"Origin", server.GetOrigin()}, {kBridgeSecretHeader, server.GetSecret()}};
    }
    CCommandThread commands;
    CBridgeServer server;
    httplib::Headers headers;
};

// The library's own server answering the body it gets, with the library's best settings for this:
// no send delay, many requests per connection, a worker for every client.
struct EchoFixture {
    EchoFixture() {
        server.set_tcp_nodelay(true);
        server.set_keep_alive_max_count(100000);
        server.new_task_queue = []() { return new httplib::ThreadPool(32); };
        server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.body, "text/plain; charset=utf-8");
        });
        port = server.bind_to_any_port("127.0.0.1");
        listener = std::thread([this]() { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~EchoFixture() {
        server.stop();
        listener.join();
    }
    httplib::Server server;
    int port = 0;
    std::thread listener;
};

BridgeFixture& GetBridge() {
    static BridgeFixture bridge;
    return bridge;
}

EchoFixture& GetEcho() {
    static EchoFixture echo;
    return echo;
}

struct ProcessUse {
    double cpuMicroseconds;
    double switches;
};

ProcessUse ReadProcessUse() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    auto micro = [](const timeval& time) { return time.tv_sec * 1e6 + time.tv_usec; };
    return {micro(use.ru_utime) + micro(use.ru_stime), static_cast<double>(use.ru_nvcsw + use.ru_nivcsw)};
}

void Call(benchmark::State& state, const std::string& host, int port, const std::string& path,
          const httplib::Headers& headers) {
    httplib::Client client(host, port);
    client.set_keep_alive(true);
    // A browser sends its request without delay; the library's client would wait on its second send.
    client.set_tcp_nodelay(true);
    // The first thread counts for all: the others run as many calls between the same barriers.
    const ProcessUse before = state.thread_index() == 0 ? ReadProcessUse() : ProcessUse{};
    for (auto _ : state) {
        auto result = client.Post(path, headers, kBody, "application/json");
        if (!result || result->status != 200) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::DoNotOptimize(result->body);
    }
    if (state.thread_index() == 0 && state.iterations() > 0) {
        const ProcessUse after = ReadProcessUse();
        const double calls = static_cast<double>(state.iterations()) * state.threads();
        state.counters["process_cpu_us"] = (after.cpuMicroseconds - before.cpuMicroseconds) / calls;
        state.counters["switches"] = (after.switches - before.switches) / calls;
    }
}

void BM_EchoCall(benchmark::State& state) {
    Call(state, "127.0.0.1", GetEcho().port, "/echo", {});
}

void BM_BridgeCall(benchmark::State& state) {
    BridgeFixture& bridge = GetBridge();
    Call(state, bridge.server.GetHost(), bridge.server.GetPort(), "/.tabron/bridge", bridge.headers);
}

BENCHMARK(BM_EchoCall)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BridgeCall)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_EchoCall)->Threads(8)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BridgeCall)->Threads(8)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
