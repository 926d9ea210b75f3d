#pragma once
// The one thread that runs commands when there is no window: jobs run in the order they were posted,
// one at a time, so commands never run concurrently. A caller that would only wait for its job may run
// it on its own thread instead (RunHere), still one at a time with every other job: no hand-over to
// this thread and back.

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
    // Runs the job on the calling thread once no other job runs (posted or run here); false, without
    // running it, when giveUp answers true while it waits its turn (asked every few milliseconds).
    // Never call it from a job.
    bool RunHere(const std::function<void()>& job, const std::function<bool()>& giveUp);

  private:
    void Loop();

    std::mutex mutex;
    std::timed_mutex turn;  // held by the job that runs
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool ending = false;
    std::atomic<int> pending{0};  // jobs queued, read without the lock
    std::thread thread;
};
