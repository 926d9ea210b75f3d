#include "platform/ProgressWorker.h"

#include <system_error>

CProgressWorker::CProgressWorker(CProgressJob& job) {
    try {
        thread = std::thread([this, &job] {
            job.Run();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            finished.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread: Started() tells the host, which answers that the job did not run.
    }
}

CProgressWorker::~CProgressWorker() {
    if (thread.joinable())
        thread.join();
}

bool CProgressWorker::WaitDone(std::chrono::milliseconds timeout) {
    if (!Started())
        return true;
    std::unique_lock<std::mutex> lock(mutex);
    return finished.wait_for(lock, timeout, [this] { return done; });
}
