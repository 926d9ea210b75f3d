#pragma once
// The worker thread of a modal progress dialog, for the hosts: it runs the job once and tells the
// waiting UI thread when the job has returned.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "util/HostUi.h"

class CProgressWorker {
  public:
    // Starts job.Run() on a new thread. The job must outlive the worker.
    explicit CProgressWorker(CProgressJob& job);
    // Waits for the thread to end.
    ~CProgressWorker();
    CProgressWorker(const CProgressWorker&) = delete;
    CProgressWorker& operator=(const CProgressWorker&) = delete;

    // False when no thread could be started; the job has then not run.
    bool Started() const { return thread.joinable(); }
    // Waits until Run has returned or the timeout has passed; true when Run has returned (also when
    // the thread was never started).
    bool WaitDone(std::chrono::milliseconds timeout);

  private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;
};
