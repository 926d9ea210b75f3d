#pragma once
// CExportThreadPool: the thread pool of background work. A manager thread keeps one to five worker
// threads: every timeoutMs it adds a worker when more than 80% of the live workers are busy and
// retires the highest one when fewer than 20% are (the first worker stays). Workers take posted jobs
// from one queue, one job at a time, and look at their stop request only between jobs.
//
// The pool also keeps the running work items by task name, so that a cancel command reaches the item
// of its task: posting under a name replaces the entry of that name, and an item's entry is removed
// when it ends, so a cancel never reaches an item that has finished.
//
// Threads: Start, Stop, Post, FindWork and CancelWork are called on the UI thread; the counts may be
// read anywhere. A worker that has not ended within its stop wait is left to end on its own: it keeps
// what it uses alive, so the pool may be destroyed meanwhile.

#include <memory>
#include <mutex>
#include <string>

#include "env/Work.h"

class CExportThreadPool {
  public:
    CExportThreadPool();
    // Stops the pool when it runs.
    virtual ~CExportThreadPool();
    CExportThreadPool(const CExportThreadPool&) = delete;
    CExportThreadPool& operator=(const CExportThreadPool&) = delete;

    // Starts the manager and the first worker (a running pool is stopped first). False when a thread
    // cannot be started; the pool then runs nothing and Post refuses jobs.
    bool Start();
    // Ends the manager and the workers: each running item is asked to stop (keepRunning 0) and its
    // worker is waited for up to workerStopWaitMs; the jobs still queued are dropped with their
    // descriptions and their entries. Harmless when not running.
    void Stop();

    // Queues the job and enters the item under the name (replacing an entry of that name). The worker
    // deletes the description after the run. False, with nothing queued or entered, when the pool is
    // not running.
    bool Post(const std::string& name, std::shared_ptr<CWork> work, std::unique_ptr<CWorkDesc> desc);
    // The item entered under the name, queued or running; nullptr when there is none.
    std::shared_ptr<CWork> FindWork(const std::string& name) const;
    // Asks the item of that name to stop (keepRunning 0) and removes its entry. False when there is
    // none.
    bool CancelWork(const std::string& name);

    int CountLiveWorkers() const { return CountWorkers(false); }
    int CountBusyWorkers() const { return CountWorkers(true); }
    int CountQueuedJobs() const;

    int timeoutMs = 200;          // the manager's re-balance period and the workers' wait
    int workerStopWaitMs = 4500;  // how long Stop waits for a worker

  private:
    struct State;
    struct Slot;

    int CountWorkers(bool busyOnly) const;

    static void ManagerThreadProc(std::shared_ptr<State> state);
    static void WorkerThreadProc(std::shared_ptr<State> state, int slotIndex);
    // 0: add a worker; 1: keep; 2: retire one.
    static int GetBusyRatio(const State& state);
    static bool AddWorker(const std::shared_ptr<State>& state, int slotIndex);
    static void AddWorker(const std::shared_ptr<State>& state);
    static void RetireWorker(State& state);

    std::shared_ptr<State> state;
    mutable std::mutex lock;  // held while the pool starts and stops, and while state is read
};
