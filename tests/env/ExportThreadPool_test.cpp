// The thread pool: growth under load and retirement when idle, a bounded stop with jobs queued, the
// running work items by name (cancel, replace, removal at the end), and the descriptions' lifetime.

#include "env/ExportThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "support/EnvFixture.h"

namespace {

using namespace std::chrono_literals;

// Polls the condition until it holds or five seconds have passed.
bool WaitUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A gate the test opens; the jobs wait at it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
};

// A job that waits at the gate; when it honours cancels it also ends once keepRunning is 0.
class CGateWork : public CWork {
  public:
    CGateWork(std::shared_ptr<Gate> gate, bool honoursCancel)
        : gate(std::move(gate)), honoursCancel(honoursCancel) {}
    void Run(CWorkDesc* desc) override {
        started = true;
        std::unique_lock<std::mutex> lock(gate->mutex);
        while (!gate->open && !(honoursCancel && keepRunning == 0))
            gate->opened.wait_for(lock, 2ms);
        stoppedEarly = !gate->open;
        ended = true;
    }
    std::shared_ptr<Gate> gate;
    bool honoursCancel;
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> stoppedEarly{false};
};

// Counts the descriptions deleted.
std::atomic<int> g_descsDeleted{0};
class CCountedDesc : public CWorkDesc {
  public:
    ~CCountedDesc() override { ++g_descsDeleted; }
};

class ExportThreadPoolTest : public testing::Test {
  protected:
    void SetUp() override { g_descsDeleted = 0; }

    std::shared_ptr<CGateWork> PostGateWork(const std::string& name, bool honoursCancel = true) {
        auto work = std::make_shared<CGateWork>(gate, honoursCancel);
        EXPECT_TRUE(pool.Post(name, work, std::make_unique<CCountedDesc>()));
        return work;
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    CExportThreadPool pool;
};

TEST_F(ExportThreadPoolTest, GrowsUnderLoadUpToFiveAndShrinksToOneWhenIdle) {
    pool.timeoutMs = 20;
    ASSERT_TRUE(pool.Start());
    EXPECT_EQ(pool.CountLiveWorkers(), 1);

    std::vector<std::shared_ptr<CGateWork>> works;
    for (int i = 0; i < 3; ++i)
        works.push_back(PostGateWork("job" + std::to_string(i)));
    // Each busy worker brings another one until every job has its own.
    EXPECT_TRUE(WaitUntil([&] { return pool.CountBusyWorkers() == 3; }));
    for (int i = 3; i < 8; ++i)
        works.push_back(PostGateWork("job" + std::to_string(i)));
    EXPECT_TRUE(WaitUntil([&] { return pool.CountBusyWorkers() == 5; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pool.CountLiveWorkers(), 5);
    EXPECT_EQ(pool.CountQueuedJobs(), 3);

    gate->Open();
    EXPECT_TRUE(WaitUntil([&] { return pool.CountLiveWorkers() == 1; }));
    for (const auto& work : works)
        EXPECT_TRUE(work->ended && !work->stoppedEarly);
    EXPECT_EQ(g_descsDeleted, 8);
    EXPECT_EQ(pool.CountQueuedJobs(), 0);
}

TEST_F(ExportThreadPoolTest, StopWithJobsQueuedAsksTheRunningJobToEndAndDropsTheQueue) {
    pool.timeoutMs = 60000;  // no re-balancing during the test: one worker
    ASSERT_TRUE(pool.Start());
    auto running = PostGateWork("running");
    ASSERT_TRUE(WaitUntil([&] { return running->started.load(); }));
    auto queued1 = PostGateWork("queued1");
    auto queued2 = PostGateWork("queued2");
    EXPECT_EQ(pool.CountQueuedJobs(), 2);

    auto begin = std::chrono::steady_clock::now();
    pool.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_TRUE(running->ended && running->stoppedEarly);
    EXPECT_FALSE(queued1->started || queued2->started);
    EXPECT_EQ(g_descsDeleted, 3);
    EXPECT_EQ(pool.CountLiveWorkers(), 0);
    EXPECT_EQ(pool.FindWork("queued1"), nullptr);
    EXPECT_FALSE(pool.Post("late", queued1, nullptr));  // a stopped pool takes nothing
}

TEST_F(ExportThreadPoolTest, StopIsBoundedWhenAJobWillNotEnd) {
    pool.timeoutMs = 60000;
    pool.workerStopWaitMs = 200;
    ASSERT_TRUE(pool.Start());
    auto stubborn = PostGateWork("stubborn", false);
    ASSERT_TRUE(WaitUntil([&] { return stubborn->started.load(); }));

    auto begin = std::chrono::steady_clock::now();
    pool.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_FALSE(stubborn->ended);
    // The job was left to end on its own, and still can.
    gate->Open();
    EXPECT_TRUE(WaitUntil([&] { return g_descsDeleted == 1; }));
    EXPECT_TRUE(stubborn->ended);
}

TEST_F(ExportThreadPoolTest, ACancelStopsTheRunningItemAndAFinishedItemLeavesNoEntry) {
    ASSERT_TRUE(pool.Start());
    auto work = PostGateWork("baseMetadata_exportIndicator");
    ASSERT_TRUE(WaitUntil([&] { return work->started.load(); }));
    EXPECT_EQ(pool.FindWork("baseMetadata_exportIndicator"), work);
    EXPECT_TRUE(pool.CancelWork("baseMetadata_exportIndicator"));
    EXPECT_TRUE(WaitUntil([&] { return work->ended.load(); }));
    EXPECT_TRUE(work->stoppedEarly);
    EXPECT_FALSE(pool.CancelWork("baseMetadata_exportIndicator"));

    gate->Open();
    auto finished = PostGateWork("baseMetadata_importIndicator");
    EXPECT_TRUE(WaitUntil([&] { return pool.FindWork("baseMetadata_importIndicator") == nullptr; }));
    EXPECT_TRUE(finished->ended);
    // A later cancel finds nothing and leaves the finished item alone.
    EXPECT_FALSE(pool.CancelWork("baseMetadata_importIndicator"));
    EXPECT_EQ(finished->keepRunning, 1);
}

TEST_F(ExportThreadPoolTest, PostingUnderANameInUseReplacesTheEntry) {
    pool.timeoutMs = 60000;  // one worker: the second item waits in the queue
    ASSERT_TRUE(pool.Start());
    auto first = PostGateWork("RuleExp");
    ASSERT_TRUE(WaitUntil([&] { return first->started.load(); }));
    auto second = PostGateWork("RuleExp");
    EXPECT_EQ(pool.FindWork("RuleExp"), second);

    EXPECT_TRUE(pool.CancelWork("RuleExp"));  // reaches the newer item only
    EXPECT_EQ(second->keepRunning, 0);
    EXPECT_EQ(first->keepRunning, 1);

    auto third = PostGateWork("RuleExp");
    gate->Open();
    EXPECT_TRUE(WaitUntil([&] { return third->ended.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return pool.FindWork("RuleExp") == nullptr; }));
}

TEST(ExportThreadPoolEnv, TheEnvironmentRunsAPoolWithOneWorker) {
    CFreshEnv fresh;
    ASSERT_NE(GetSysEnv().pool, nullptr);
    EXPECT_EQ(GetSysEnv().pool->CountLiveWorkers(), 1);
    CExportThreadPool idle;
    EXPECT_FALSE(idle.Post("x", std::make_shared<CGateWork>(nullptr, true), nullptr));
}

}  // namespace
