#include "env/ExportThreadPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr int kSlotCount = 5;

}  // namespace

// One worker place. The flags are set by one thread and read by others.
struct CExportThreadPool::Slot {
    std::thread thread;              // touched by the manager, and by Stop once the manager has ended
    std::atomic<bool> live{false};   // a worker occupies the slot; set before it starts, cleared as it ends
    std::atomic<bool> busy{false};   // the worker runs a job
    std::atomic<bool> stop{false};   // the worker is asked to end after its job
    std::shared_ptr<CWork> current;  // the item the worker runs (under State::mutex)
};

// Everything the threads share. Each thread holds it, so a worker left running after Stop keeps it.
struct CExportThreadPool::State {
    struct Job {
        std::string name;
        std::shared_ptr<CWork> work;
        std::unique_ptr<CWorkDesc> desc;
    };

    int minWorkers = 1;
    int maxWorkers = kSlotCount;
    int timeoutMs = 200;
    std::atomic<bool> stopAll{false};

    std::mutex mutex;                     // guards queue, works and each slot's current item
    std::condition_variable jobOrStop;    // workers wait on it
    std::condition_variable managerWake;  // the manager waits on it
    std::condition_variable workerEnded;  // Stop waits on it
    std::deque<Job> queue;
    std::map<std::string, std::shared_ptr<CWork>> works;
    Slot slots[kSlotCount];
    std::thread managerThread;

    // Waits up to timeoutMs or until the pool stops; true when it stops.
    bool ManagerWait() {
        std::unique_lock<std::mutex> guard(mutex);
        return managerWake.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                    [this] { return stopAll.load(); });
    }
};

CExportThreadPool::CExportThreadPool() = default;

CExportThreadPool::~CExportThreadPool() {
    Stop();
}

bool CExportThreadPool::Start() {
    Stop();
    std::lock_guard<std::mutex> guard(lock);
    auto fresh = std::make_shared<State>();
    fresh->timeoutMs = timeoutMs;
    try {
        fresh->managerThread = std::thread(ManagerThreadProc, fresh);
    } catch (const std::system_error&) {
        return false;
    }
    if (!AddWorker(fresh, 0)) {
        fresh->stopAll = true;
        fresh->managerWake.notify_all();
        fresh->managerThread.join();
        return false;
    }
    state = fresh;
    return true;
}

void CExportThreadPool::Stop() {
    std::lock_guard<std::mutex> guard(lock);
    if (!state)
        return;
    std::shared_ptr<State> s = std::move(state);

    {
        std::lock_guard<std::mutex> shared(s->mutex);
        s->stopAll = true;
    }
    s->managerWake.notify_all();
    // The manager never runs a job: it ends as soon as it wakes.
    if (s->managerThread.joinable())
        s->managerThread.join();

    {
        std::lock_guard<std::mutex> shared(s->mutex);
        for (Slot& slot : s->slots) {
            if (!slot.live)
                continue;
            slot.stop = true;
            if (slot.current)
                slot.current->keepRunning = 0;
        }
    }
    s->jobOrStop.notify_all();

    for (Slot& slot : s->slots) {
        if (!slot.thread.joinable())
            continue;
        bool ended;
        {
            std::unique_lock<std::mutex> shared(s->mutex);
            ended = s->workerEnded.wait_for(shared, std::chrono::milliseconds(workerStopWaitMs),
                                            [&slot] { return !slot.live; });
        }
        if (ended)
            slot.thread.join();
        else
            slot.thread.detach();  // it ends after its job, holding the state it uses
    }

    std::deque<State::Job> dropped;
    {
        std::lock_guard<std::mutex> shared(s->mutex);
        dropped.swap(s->queue);
        s->works.clear();
    }
}

bool CExportThreadPool::Post(const std::string& name, std::shared_ptr<CWork> work,
                             std::unique_ptr<CWorkDesc> desc) {
    std::lock_guard<std::mutex> guard(lock);
    if (!state || !work)
        return false;
    {
        std::lock_guard<std::mutex> shared(state->mutex);
        state->works[name] = work;
        state->queue.push_back({name, std::move(work), std::move(desc)});
    }
    state->jobOrStop.notify_one();
    return true;
}

std::shared_ptr<CWork> CExportThreadPool::FindWork(const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock);
    if (!state)
        return nullptr;
    std::lock_guard<std::mutex> shared(state->mutex);
    auto found = state->works.find(name);
    return found == state->works.end() ? nullptr : found->second;
}

bool CExportThreadPool::CancelWork(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock);
    if (!state)
        return false;
    std::lock_guard<std::mutex> shared(state->mutex);
    auto found = state->works.find(name);
    if (found == state->works.end())
        return false;
    found->second->keepRunning = 0;
    state->works.erase(found);
    return true;
}

int CExportThreadPool::CountWorkers(bool busyOnly) const {
    std::lock_guard<std::mutex> guard(lock);
    int count = 0;
    if (state) {
        for (const Slot& slot : state->slots)
            count += slot.live && (!busyOnly || slot.busy) ? 1 : 0;
    }
    return count;
}

int CExportThreadPool::CountQueuedJobs() const {
    std::lock_guard<std::mutex> guard(lock);
    if (!state)
        return 0;
    std::lock_guard<std::mutex> shared(state->mutex);
    return static_cast<int>(state->queue.size());
}

void CExportThreadPool::ManagerThreadProc(std::shared_ptr<State> state) {
    while (!state->ManagerWait()) {
        switch (GetBusyRatio(*state)) {
            case 0:
                AddWorker(state);
                break;
            case 2:
                RetireWorker(*state);
                // Give the retired worker time to end before the next count.
                if (state->ManagerWait())
                    return;
                break;
            default:
                break;
        }
    }
}

void CExportThreadPool::WorkerThreadProc(std::shared_ptr<State> state, int slotIndex) {
    Slot& slot = state->slots[slotIndex];
    std::unique_lock<std::mutex> shared(state->mutex);
    while (!slot.stop) {
        state->jobOrStop.wait_for(shared, std::chrono::milliseconds(state->timeoutMs),
                                  [&] { return slot.stop.load() || !state->queue.empty(); });
        // A worker asked to stop leaves the queued jobs to the others.
        if (slot.stop || state->queue.empty())
            continue;
        State::Job job = std::move(state->queue.front());
        state->queue.pop_front();
        slot.current = job.work;
        slot.busy = true;
        shared.unlock();
        try {
            job.work->Run(job.desc.get());
        } catch (...) {
            // A job's failures are its own to record; the worker goes on.
        }
        job.desc.reset();
        shared.lock();
        slot.busy = false;
        slot.current.reset();
        auto entry = state->works.find(job.name);
        if (entry != state->works.end() && entry->second == job.work)
            state->works.erase(entry);
    }
    slot.live = false;
    state->workerEnded.notify_all();
}

int CExportThreadPool::GetBusyRatio(const State& state) {
    double live = 0;
    double busy = 0;
    for (int i = 0; i < state.maxWorkers; ++i) {
        if (!state.slots[i].live)
            continue;
        live += 1;
        busy += state.slots[i].busy ? 1 : 0;
    }
    if (state.maxWorkers == 0 || live == 0)
        return 2;
    double ratio = busy / live;
    if (ratio > 0.8)
        return 0;
    if (ratio < 0.2)
        return 2;
    return 1;
}

bool CExportThreadPool::AddWorker(const std::shared_ptr<State>& state, int slotIndex) {
    Slot& slot = state->slots[slotIndex];
    if (slot.thread.joinable())
        slot.thread.join();  // a worker that has ended (live is clear)
    slot.busy = false;
    slot.stop = false;
    slot.live = true;
    try {
        slot.thread = std::thread(WorkerThreadProc, state, slotIndex);
    } catch (const std::system_error&) {
        slot.live = false;
        return false;
    }
    return true;
}

void CExportThreadPool::AddWorker(const std::shared_ptr<State>& state) {
    for (int i = state->minWorkers; i < state->maxWorkers; ++i) {
        if (!state->slots[i].live) {
            AddWorker(state, i);
            return;
        }
    }
}

void CExportThreadPool::RetireWorker(State& state) {
    // The first worker is never retired; a worker already asked to end is passed over.
    for (int i = state.maxWorkers - 1; i >= state.minWorkers; --i) {
        Slot& slot = state.slots[i];
        if (slot.live && !slot.stop) {
            {
                std::lock_guard<std::mutex> shared(state.mutex);
                slot.stop = true;
            }
            state.jobOrStop.notify_all();
            return;
        }
    }
}
