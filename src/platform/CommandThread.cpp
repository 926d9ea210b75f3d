#include "platform/CommandThread.h"

#include <chrono>
#include <future>

#include <pthread.h>

CCommandThread::CCommandThread() : thread([this]() { Loop(); }) {}

CCommandThread::~CCommandThread() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    wake.notify_one();
    thread.join();
}

bool CCommandThread::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ending)
            return false;
        jobs.push_back(std::move(job));
        pending.fetch_add(1, std::memory_order_release);
    }
    wake.notify_one();
    return true;
}

bool CCommandThread::Run(const std::function<void()>& job) {
    std::promise<void> done;
    if (!Post([&]() {
            job();
            done.set_value();
        }))
        return false;
    done.get_future().wait();
    return true;
}

bool CCommandThread::RunHere(const std::function<void()>& job, const std::function<bool()>& giveUp) {
    // A caller behind another command sleeps on the turn at once. Staying awake for it would, on a busy
    // machine, give the caller's core away at each try to whatever else runs there, and the turn could
    // reach the caller only once it had a core again.
    bool taken = turn.try_lock();
    while (!taken && !(taken = turn.try_lock_for(std::chrono::milliseconds(10))))
        if (giveUp())
            return false;
    std::lock_guard<std::timed_mutex> held(turn, std::adopt_lock);
    job();
    return true;
}

void CCommandThread::Loop() {
    // Named for the system's tools (top -H, perf): the thread every command runs on.
    pthread_setname_np(pthread_self(), "tabron-commands");
    for (;;) {
        // Pages call commands in runs (a page that loads asks several things); the next one arrives
        // within a round trip, and falling asleep and being woken for it would cost more than most
        // commands. So look for it a little while before sleeping.
        const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (pending.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < spinEnd)
            std::this_thread::yield();
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this]() { return ending || !jobs.empty(); });
            if (jobs.empty())
                return;
            pending.fetch_sub(1, std::memory_order_relaxed);
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        std::lock_guard<std::timed_mutex> held(turn);
        job();
    }
}
