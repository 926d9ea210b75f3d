#pragma once
// The one thread that runs commands when there is no window: jobs run in the order they were posted,
// one at a time, so commands never run concurrently.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CCommandThread {
  public:
    CCommandThread();
    // Runs the jobs already posted, then ends the thread; jobs posted afterwards are dropped.
    ~CCommandThread();
    CCommandThread(const CCommandThread&) = delete;
    CCommandThread& operator=(const CCommandThread&) = delete;

    // Queues the job; answers at once: true, or false when the thread is ending and the job was
    // dropped.
    bool Post(std::function<void()> job);
    // Queues the job and waits until it has run; false when it was dropped. Never call it from a job.
    bool Run(const std::function<void()>& job);

  private:
    void Loop();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool ending = false;
    std::atomic<int> pending{0};  // jobs queued, read without the lock
    std::thread thread;
};
