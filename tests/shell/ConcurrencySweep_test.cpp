// Several processes on one program folder (support/ConcurrencySweep.h): rounds at random, the scenarios
// where one process finishes what another left, and each rule of the placement broken on purpose found.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "forms/FormPublishFixture.h"
#include "periods/StorePartitions.h"
#include "support/ConcurrencySweep.h"
#include "support/FileBytes.h"
#include "util/FileIo.h"
#include "util/Files.h"

// The child the sweep starts: this test program run again, this test alone.
TEST(ConcurrencySweepChild, RunsWhatItIsAsked) {
    if (!IsSweepChild())
        GTEST_SKIP() << "only in a child of the concurrency sweep";
    const int code = RunSweepChild();
    std::fflush(nullptr);
    _exit(code);
}

namespace {

std::string JoinFindings(const std::vector<std::string>& findings) {
    std::string joined;
    for (const std::string& finding : findings)
        joined += finding + "\n";
    return joined;
}

// Form F1 published with its page files, a design to publish, and a user beside the shipped levels to
// export;
// the exports' files kept past the headless one's end.
class ConcurrencySweepTest : public FormPublishFixture {
  protected:
    void SetUp() override {
        FormPublishFixture::SetUp();
        const std::string pages = app.Path() + "/WEBAPP/velmo/collectionProcess/dataEdit/content/";
        ASSERT_TRUE(MakeDirectoryPath(pages));
        ASSERT_TRUE(WriteWholeFile(pages + "F1_form.htm", "old page"));
        ASSERT_TRUE(WriteWholeFile(pages + "F1_des.js", "old structure"));
        Run("insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, USR_NAME, UNIT_NAME, FIX_TEL, "
            "MGT_LEVEL) values (1, '2', 'li', 'x', '李四', '单位一', '010-1234', '11')");
        std::string config = ReadWholeFile(app.Path() + "/sysconfig.ini");
        const std::string keep = "ReservationsTempFile=";
        config.replace(config.find(keep) + keep.size(), 1, "1");
        ASSERT_TRUE(WriteWholeFile(app.Path() + "/sysconfig.ini", config));
        // As the first start leaves the main database: later starts write nothing to it.
        ASSERT_TRUE(EnsurePartitionOrderIndexes());
        sweep = std::make_unique<CConcurrencySweep>();
        const std::string problem = sweep->Prepare();
        ASSERT_EQ(problem, "");
    }

    // The rounds of one part of the sweep: TABRON_SWEEP_ROUNDS of them (12 by default), from the seed
    // TABRON_SWEEP_SEED (a fresh one by default, printed with the findings).
    void SweepPart(unsigned part) {
        const char* rounds = std::getenv("TABRON_SWEEP_ROUNDS");
        const char* seed = std::getenv("TABRON_SWEEP_SEED");
        const unsigned first =
            seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : static_cast<unsigned>(std::random_device{}());
        const unsigned partSeed = first + part * 100000u;
        EXPECT_EQ(JoinFindings(sweep->SweepRounds(partSeed, rounds ? std::atoi(rounds) : 12)), "")
            << "TABRON_SWEEP_SEED=" << first;
    }

    std::unique_ptr<CConcurrencySweep> sweep;
};

}  // namespace

// Split in parts, so that a parallel run of the tests runs them side by side.
TEST_F(ConcurrencySweepTest, RandomRoundsPart1) {
    SweepPart(0);
}
TEST_F(ConcurrencySweepTest, RandomRoundsPart2) {
    SweepPart(1);
}
TEST_F(ConcurrencySweepTest, RandomRoundsPart3) {
    SweepPart(2);
}

TEST_F(ConcurrencySweepTest, LocksStayWhileAnAbandonedJournalIsFinished) {
    EXPECT_EQ(JoinFindings(sweep->TryLocksWhileFinishing(EPlacementBreak::kNone)), "");
}

TEST_F(ConcurrencySweepTest, APublicationBesideADeadPlacementSucceeds) {
    EXPECT_EQ(JoinFindings(sweep->TryPublishBesideDeadPlacement(EPlacementBreak::kNone, true)), "") << "headless";
    EXPECT_EQ(JoinFindings(sweep->TryPublishBesideDeadPlacement(EPlacementBreak::kNone, false)), "") << "--run";
}

TEST_F(ConcurrencySweepTest, ADeciderThatCannotTellLeavesTheJournal) {
    EXPECT_EQ(JoinFindings(sweep->TryCannotTell(EPlacementBreak::kNone)), "");
}

TEST_F(ConcurrencySweepTest, ALiveProcesssSideFilesStay) {
    EXPECT_EQ(JoinFindings(sweep->TryLiveSideFiles(EPlacementBreak::kNone)), "");
}

TEST_F(ConcurrencySweepTest, AnUndoLeavesAnotherProcesssFile) {
    EXPECT_EQ(JoinFindings(sweep->TryUndoOfAnotherProcesssFile(EPlacementBreak::kNone)), "");
}

TEST_F(ConcurrencySweepTest, RecoveryKeepsThePowerCutOrderAndSurvivesAKill) {
    EXPECT_EQ(JoinFindings(sweep->TryRecoveryOrder(EPlacementBreak::kNone)), "");
}

TEST_F(ConcurrencySweepTest, AFailedCommitAnswersTrulyAndHoldsNothing) {
    EXPECT_EQ(JoinFindings(sweep->TryFailedCommit(EDatabaseBreak::kNone)), "");
}

// Each rule broken alone in the processes that finish another's work is found by its scenario; the same
// scenarios pass above.
TEST_F(ConcurrencySweepTest, EachBrokenRuleIsFound) {
    CConcurrencySweep& s = *sweep;
    const struct {
        const char* what;
        EPlacementBreak rule;
        std::function<std::vector<std::string>(EPlacementBreak)> scenario;
        const char* finding;  // a part of the findings
        const char* alsoFinding = nullptr;
    } cases[] = {
        {"the main database's locks lost", EPlacementBreak::kLockLoss,
         [&](EPlacementBreak rule) { return s.TryLocksWhileFinishing(rule); }, "holds no RESERVED lock"},
        {"an undo of another process's file", EPlacementBreak::kUndoIgnoresIdentity,
         [&](EPlacementBreak rule) { return s.TryUndoOfAnotherProcesssFile(rule); }, "does not stand"},
        {"the journals' folder lock taken for held without taking it", EPlacementBreak::kTargetsLockSkipped,
         [&](EPlacementBreak rule) { return s.TryUndoOfAnotherProcesssFile(rule); },
         "did not wait for the lock", "the journals' folder is not locked"},
        {"a target looked at before the abandoned journals are finished", EPlacementBreak::kLookBeforeSettle,
         [&](EPlacementBreak rule) { return s.TryPublishBesideDeadPlacement(rule, false); },
         "a publication beside a dead placement answered"},
        {"\"cannot tell\" taken for \"not committed\"", EPlacementBreak::kCannotTellIsNotCommitted,
         [&](EPlacementBreak rule) { return s.TryCannotTell(rule); }, "the journal did not stay"},
        {"an undo whose folders are not synced", EPlacementBreak::kNoFolderSyncInRecovery,
         [&](EPlacementBreak rule) { return s.TryRecoveryOrder(rule); }, "removes the journal while"},
        {"a live process's list of side files swept", EPlacementBreak::kSweepLiveSideLists,
         [&](EPlacementBreak rule) { return s.TryLiveSideFiles(rule); }, "removed the side files"},
        {"a failed commit left open", EPlacementBreak::kNone,
         [&](EPlacementBreak) { return s.TryFailedCommit(EDatabaseBreak::kFailedCommitLeftOpen); },
         "after its failed commit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string found = JoinFindings(c.scenario(c.rule));
        EXPECT_NE(found.find(c.finding), std::string::npos) << found;
        if (c.alsoFinding)
            EXPECT_NE(found.find(c.alsoFinding), std::string::npos) << found;
    }
}
