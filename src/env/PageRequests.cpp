#include "env/PageRequests.h"

#include <deque>
#include <utility>

namespace {

// UI thread only, so no lock.
int g_busyDepth = 0;
std::deque<std::function<void()>> g_held;

bool g_running = false;  // RunHeldRequests is in its loop

// Keeps the UI thread busy while one held request runs.
struct RequestDepth {
    RequestDepth() { ++g_busyDepth; }
    ~RequestDepth() { --g_busyDepth; }
};

void RunHeldRequests() {
    if (g_running)
        return;
    struct Running {
        Running() { g_running = true; }
        ~Running() { g_running = false; }
    } running;
    while (g_busyDepth == 0 && !g_held.empty()) {
        std::function<void()> request = std::move(g_held.front());
        g_held.pop_front();
        RequestDepth depth;
        request();
    }
}

}  // namespace

CUiBusyScope::CUiBusyScope() {
    ++g_busyDepth;
}

CUiBusyScope::~CUiBusyScope() {
    if (--g_busyDepth == 0 && !g_held.empty())
        RunHeldRequests();
}

void RunPageRequest(std::function<void()> request) {
    g_held.push_back(std::move(request));
    RunHeldRequests();
}

int CountHeldPageRequests() {
    return static_cast<int>(g_held.size());
}
