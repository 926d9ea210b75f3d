// What a page's command call costs on loopback: a bridge call of a cheap command ("mainPage_trackSession",
// through the bridge algorithm and the command thread) against a bare echo server of the same HTTP
// library, one client and eight at once, each client on one kept-alive connection. The medians of the
// repetitions are what to compare; the target is a bridge call within 1.5 times the echo. The client
// threads' CPU is what the library counts; the counters give the whole process's (server included) a
// call, in microseconds, and its context switches a call, as the system counts them.
//
// A machine whose load changes meets the two servers' repetitions at different moments; BM_BridgeOverEcho
// measures them fairly instead: short slices of the same clients calling one server then the other, the
// order flipped each pair, each pair giving the bridge's time and CPU a call over the echo's. Its
// counters are the medians of those ratios with their quartiles, each server's median call, and the
// process's peak memory.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Clients that call one server or the other in slices, on the coordinator's word.
class CClientCrew {
  public:
    explicit CClientCrew(int count) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this]() { Work(); });
    }
    ~CClientCrew() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
            ++slice;
        }
        start.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }
    CClientCrew(const CClientCrew&) = delete;
    CClientCrew& operator=(const CClientCrew&) = delete;

    struct Use {
        double wallUs;    // the wall time a call, all clients together (as the library counts it)
        double cpuUs;     // the process's CPU a call, servers included
        double switches;  // the process's context switches a call
    };

    // Every client calls the bridge (or the echo) until `length` has passed; false when a call failed.
    bool Run(bool bridge, std::chrono::microseconds length, Use& use) {
        const ProcessUse before = ReadProcessUse();
        const auto begin = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex);
            toBridge = bridge;
            stopAt = begin + length;
            running = static_cast<int>(threads.size());
            calls = 0;
            ++slice;
        }
        start.notify_all();
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [this]() { return running == 0; });
        }
        const double wall =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        const ProcessUse after = ReadProcessUse();
        if (failed || calls == 0)
            return false;
        const double count = static_cast<double>(calls);
        use = {wall / count, (after.cpuMicroseconds - before.cpuMicroseconds) / count,
               (after.switches - before.switches) / count};
        return true;
    }

  private:
    void Work() {
        httplib::Client echo("127.0.0.1", GetEcho().port);
        BridgeFixture& fixture = GetBridge();
        httplib::Client bridge(fixture.server.GetHost(), fixture.server.GetPort());
        for (httplib::Client* client : {&echo, &bridge}) {
            client->set_keep_alive(true);
            client->set_tcp_nodelay(true);
        }
        long seen = 0;
        for (;;) {
            bool useBridge = false;
            std::chrono::steady_clock::time_point until;
            {
                std::unique_lock<std::mutex> lock(mutex);
                start.wait(lock, [&]() { return slice != seen; });
                seen = slice;
                if (ending)
                    return;
                useBridge = toBridge;
                until = stopAt;
            }
            long made = 0;
            do {
                auto result = useBridge ? bridge.Post("/.tabron/bridge", fixture.headers, kBody, "application/json")
                                        : echo.Post("/echo", kBody, "application/json");
                if (!result || result->status != 200) {
                    failed = true;
                    break;
                }
                ++made;
            } while (std::chrono::steady_clock::now() < until);
            std::lock_guard<std::mutex> lock(mutex);
            calls += made;
            if (--running == 0)
                finished.notify_one();
        }
    }

    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable finished;
    long slice = 0;
    bool ending = false;
    bool toBridge = false;
    std::chrono::steady_clock::time_point stopAt;
    int running = 0;
    long calls = 0;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
};

// The value at `share` (0 to 1) of the sorted values.
double GetQuantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5)];
}

// state.range(0) clients; state.range(1) pairs of 20 ms slices.
void BM_BridgeOverEcho(benchmark::State& state) {
    CClientCrew crew(static_cast<int>(state.range(0)));
    const auto length = std::chrono::milliseconds(20);
    std::vector<double> wallRatios, cpuRatios, echoCalls, bridgeCalls, echoSwitches, bridgeSwitches;
    for (auto _ : state) {
        CClientCrew::Use echo{}, bridge{};
        // A pair to warm both servers' connections and workers, not counted.
        if (!crew.Run(false, length, echo) || !crew.Run(true, length, bridge)) {
            state.SkipWithError("the call failed");
            return;
        }
        for (int64_t pair = 0; pair < state.range(1); ++pair) {
            const bool bridgeFirst = pair % 2 == 1;
            if (!crew.Run(bridgeFirst, length, bridgeFirst ? bridge : echo) ||
                !crew.Run(!bridgeFirst, length, bridgeFirst ? echo : bridge)) {
                state.SkipWithError("the call failed");
                return;
            }
            wallRatios.push_back(bridge.wallUs / echo.wallUs);
            cpuRatios.push_back(bridge.cpuUs / echo.cpuUs);
            echoCalls.push_back(echo.wallUs);
            bridgeCalls.push_back(bridge.wallUs);
            echoSwitches.push_back(echo.switches);
            bridgeSwitches.push_back(bridge.switches);
        }
    }
    state.counters["wall_ratio"] = GetQuantile(wallRatios, 0.5);
    state.counters["wall_q1"] = GetQuantile(wallRatios, 0.25);
    state.counters["wall_q3"] = GetQuantile(wallRatios, 0.75);
    state.counters["cpu_ratio"] = GetQuantile(cpuRatios, 0.5);
    state.counters["cpu_q1"] = GetQuantile(cpuRatios, 0.25);
    state.counters["cpu_q3"] = GetQuantile(cpuRatios, 0.75);
    state.counters["echo_us"] = GetQuantile(echoCalls, 0.5);
    state.counters["bridge_us"] = GetQuantile(bridgeCalls, 0.5);
    state.counters["echo_switches"] = GetQuantile(echoSwitches, 0.5);
    state.counters["bridge_switches"] = GetQuantile(bridgeSwitches, 0.5);
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    state.counters["peak_mb"] = static_cast<double>(use.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_EchoCall)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BridgeCall)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_EchoCall)->Threads(8)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BridgeCall)->Threads(8)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

BENCHMARK(BM_BridgeOverEcho)->Args({1, 50})->Args({8, 50})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
