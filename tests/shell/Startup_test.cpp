// What the start of the program ends of the work an earlier process left: the job rows that were
// running and the summary and check runs, while the jobs that wait for the user's next command and the
// summary tables left queued stay as they are; and that a start beside a running Tabron ends nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/Startup.h"
#include "support/EnvFixture.h"
#include "support/TempDir.h"
#include "support/TestReads.h"
#include "util/FolderHold.h"

namespace {

constexpr const char* kIndexColumns =
    " (TABLE_CODE VARCHAR(20) not null, TABLE_NAME VARCHAR(100) not null, SUM_TIME BIGINT, INDIV_DESC "
    "VARCHAR(4000), EXEC_STATE INTEGER check (EXEC_STATE is null or (EXEC_STATE in (0,1,2,3,-3,4))), "
    "CREATE_TIME BIGINT, ERROR_MSG LONG VARBINARY)";

class StartupTest : public EnvFixture {
  protected:
    std::string Rows(const std::string& sql) {
        std::string text;
        for (const StringList& row : ReadRows(Env(), sql)) {
            std::string line;
            for (const std::string& cell : row)
                line += (line.empty() ? "" : "|") + cell;
            text += line + "\n";
        }
        return text;
    }
};

TEST_F(StartupTest, EndsTheJobsThatWereRunningAndLeavesTheWaitingOnes) {
    struct Case {
        const char* what;
        int model, busi, state, exeState;
        const char* after;  // STATE|EXE_STATE|IMPORT_REPORT
    };
    const std::vector<Case> cases{
        // Waiting at set-up: the user goes on with them after the restart.
        {"indicator import uploaded and validated", 1, 2, 1, 1, "1|1|"},
        {"data-package import uploaded or reset", 1, 3, 1, 1, "1|1|"},
        {"single-table import uploaded", 1, 1, 1, 1, "1|1|"},
        {"single-table export created or paused", 2, 1, 1, 1, "1|1|"},
        {"data-package export created", 2, 3, 1, 1, "1|1|"},
        {"rule package loaded", 1, 4, 1, 1, "1|1|"},
        // Running when the earlier process ended.
        {"indicator export", 2, 2, 2, 1, "2|4|程序中断"},
        {"rule package export", 2, 4, 2, 1, "2|4|程序中断"},
        {"rule package import validating", 1, 4, 3, 1, "3|4|程序中断"},
        // Ended rows and cleared ones keep what they have.
        {"finished export", 2, 2, 10, 3, "10|3|"},
        {"rejected indicator import", 1, 2, 3, 4, "3|4|"},
        {"cleared export", 2, 1, -1, 1, "-1|1|"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(Env().updateDB("insert into EX_TASK_QUEUE (TASK_ID, USR_ID, STATE, EXE_STATE, MODEL_TYPE, "
                                 "BUSI_TYPE, SPE_CODE) values (" +
                                 std::to_string(i + 1) + ", 0, " + std::to_string(c.state) + ", " +
                                 std::to_string(c.exeState) + ", " + std::to_string(c.model) + ", " +
                                 std::to_string(c.busi) + ", 'A')"),
                  0);
    }
    EndInterruptedWork();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Rows("select STATE, EXE_STATE, IMPORT_REPORT from EX_TASK_QUEUE where TASK_ID=" +
                       std::to_string(i + 1)),
                  std::string(cases[i].after) + "\n")
            << cases[i].what;
    EXPECT_FALSE(Env().isInTransaction());
}

TEST_F(StartupTest, EndsTheSummaryTablesStillRunningInEveryUsersIndexAndLeavesTheQueuedOnes) {
    ASSERT_EQ(
        Env().compileDB(StringList{
            "create table SUMMARY_TABLE_INDEX_0" + std::string(kIndexColumns),
            "create table SUMMARY_TABLE_INDEX_12" + std::string(kIndexColumns),
            "insert into SUMMARY_TABLE_INDEX_0 values ('T1','甲',5,NULL,2,1,''),('T2','乙',5,NULL,0,1,NULL),"
            "('T3','丙',5,NULL,3,1,''),('T4','丁',5,NULL,-3,1,'旧错'),('T5','戊',5,NULL,4,1,'')",
            "insert into SUMMARY_TABLE_INDEX_12 values ('T1','甲',5,NULL,2,1,'')"}),
        0);
    EndInterruptedWork();
    // T2 was left out of its run (not compiled, or left out by the formula preparation): nothing ran.
    EXPECT_EQ(
        Rows("select TABLE_CODE, EXEC_STATE, ERROR_MSG, SUM_TIME>5 from SUMMARY_TABLE_INDEX_0 order by 1"),
        "T1|-3|程序中断|1\nT2|0||0\nT3|3||0\nT4|-3|旧错|0\nT5|4||0\n");
    EXPECT_EQ(Rows("select EXEC_STATE, ERROR_MSG from SUMMARY_TABLE_INDEX_12"), "-3|程序中断\n");
}

// A start ends the work left running only when no other Tabron holds its program folder: beside a
// running one (here the test's own hold, as a running Tabron keeps it), a start leaves that one's
// running rows alone; once the folder is free, a start ends them. A start that only runs a command
// (--run) never ends anything.
TEST_F(StartupTest, EndsTheWorkLeftRunningOnlyWhenNoOtherTabronHoldsTheFolder) {
    ASSERT_EQ(
        Env().compileDB(StringList{
            "create table SUMMARY_TABLE_INDEX_0" + std::string(kIndexColumns),
            "insert into SUMMARY_TABLE_INDEX_0 values ('T1','甲',5,NULL,2,1,'')",
            "insert into CK_CHECK (CHECK_CODE) values ('K1')",
            "create table CK_VID_K1 (ID INTEGER not null, CHECK_FLAG INTEGER not null, primary key (ID))",
            "insert into CK_VID_K1 values (1,2)",
            "insert into EX_TASK_QUEUE (TASK_ID, USR_ID, STATE, EXE_STATE, MODEL_TYPE, BUSI_TYPE, "
            "SPE_CODE) values (1, 0, 2, 1, 2, 2, 'A')"}),
        0);
    const std::string running = "2|2|1\n";
    const std::string ended = "-3|-3|4\n";
    const std::string states =
        "select (select EXEC_STATE from SUMMARY_TABLE_INDEX_0), (select CHECK_FLAG from CK_VID_K1), "
        "(select EXE_STATE from EX_TASK_QUEUE)";
    {
        const int other = open(app.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
        HoldProgramFolder(true);
        EXPECT_EQ(Rows(states), running);
        HoldProgramFolder(false);
        EXPECT_EQ(Rows(states), running);
        close(other);
    }
    HoldProgramFolder(false);
    EXPECT_EQ(Rows(states), running);
    HoldProgramFolder(true);
    EXPECT_EQ(Rows(states), ended);
    // Once started, this process holds the folder (shared), so another start ends nothing of it.
    const int other = open(app.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
    close(other);
    ReleaseFolderHold();
    EXPECT_FALSE(Env().isInTransaction());
}

TEST_F(StartupTest, EndsTheCheckEntriesStillSelectedAndMarksOnlyTheirChecks) {
    ASSERT_EQ(
        Env().compileDB(StringList{
            "insert into CK_CHECK (CHECK_CODE, CHECK_STATE, ERROR_MSG) values ('K1',NULL,NULL),"
            "('K2',-3,'旧错'),('K3',NULL,NULL)",
            "create table CK_VID_K1 (ID INTEGER not null, CHECK_FLAG INTEGER not null, primary key (ID))",
            "create table CK_VID_K2 (ID INTEGER not null, CHECK_FLAG INTEGER not null, primary key (ID))",
            "insert into CK_VID_K1 values (1,2),(2,3),(3,-3)", "insert into CK_VID_K2 values (1,3),(2,-3)"}),
        0);
    EndInterruptedWork();
    EXPECT_EQ(Rows("select ID, CHECK_FLAG from CK_VID_K1 order by ID"), "1|-3\n2|3\n3|-3\n");
    EXPECT_EQ(Rows("select ID, CHECK_FLAG from CK_VID_K2 order by ID"), "1|3\n2|-3\n");
    // K3 has no list: nothing to end.
    EXPECT_EQ(Rows("select CHECK_CODE, CHECK_STATE, ERROR_MSG from CK_CHECK order by CHECK_CODE"),
              "K1|-3|程序中断\nK2|-3|旧错\nK3||\n");
    EXPECT_FALSE(Env().isInTransaction());
}

// A start alone removes the side files the list of an ended process names, wherever they lie, and the
// names the program gives in its own work folders; a file a user named stays, whatever its name looks
// like, and so does a listed path that is no side file's name.
TEST_F(StartupTest, RemovesWhatTheListsOfEndedProcessesNameAndTheWorkFilesButNoUsersFile) {
    CTempDir outside;
    struct Case {
        std::string path;
        bool listed;
        bool stays;
    };
    const std::string folder = app.Path();
    const std::vector<Case> cases = {
        // Written by a killed process beside its targets, here and where the user chose.
        {folder + "/Export/a.txt.1234567890.writing", true, false},
        {outside.File("report.xlsx.98765432101.writing.xlsx"), true, false},
        {folder + "/temp/0/m.txt.5555555555.tabron-new", true, false},
        // Listed, but no name a side file is given.
        {folder + "/Export/listed.txt", true, true},
        // A user's files, named as the program once named its own.
        {folder + "/Export/tmp.backup", false, true},
        {folder + "/Export/x.kept", false, true},
        {folder + "/Export/y.3.writing", false, true},
        {folder + "/Export/z.tabron-old", false, true},
        {folder + "/Export/q.txt.1234567891.writing", false, true},
        {folder + "/WEBAPP/page.htm.kept.linking", false, true},
        {outside.File("tmp.ABCDEFGHIJ"), false, true},
        {outside.File("out.txt.writing"), false, true},
        // The work files of the program's work folders.
        {folder + "/check/tmp_7_check_error.txt", false, false},
        {folder + "/temp/tmp.Ab3dE6gH9j", false, false},
        {folder + "/temp/1700000000000/member.txt", false, false},
        {folder + "/temp/exp_3_1700000000000/data.txt", false, false},
        {folder + "/WEBAPP/lua/compute/errorfile.txt", false, false},
        {folder + "/temp/user.txt", false, true},
        // What pages uploaded and were offered, by token; nothing else there.
        {folder + "/temp/upload/0123456789abcdef0123456789abcdef/单位.txt", false, false},
        {folder + "/temp/download/fedcba9876543210fedcba9876543210/分表/a.zip", false, false},
        {folder + "/temp/upload/mine/a.txt", false, true},
        {folder + "/temp/download/0123456789ABCDEF0123456789ABCDEF/a.zip", false, true},
    };
    std::string list;
    for (const Case& c : cases) {
        std::filesystem::create_directories(std::filesystem::path(c.path).parent_path());
        { std::ofstream(c.path) << "x"; }
        if (c.listed)
            list += c.path + "\n";
    }
    // The list of a process that ended: no one holds its lock.
    const std::string listPath = folder + "/DB/side-files-00000000000000ab.list";
    { std::ofstream(listPath) << list; }
    EndInterruptedWork();
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(c.path), c.stays) << c.path;
    EXPECT_FALSE(std::filesystem::exists(listPath));
}

}  // namespace
