#include "platform/CommandThread.h"

#include <future>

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

void CCommandThread::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this]() { return ending || !jobs.empty(); });
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        job();
    }
}
