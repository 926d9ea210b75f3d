// Deleting and inserting stored reports: the modes, the protection of reported reports, shared
// partitions, the check results, the deletion log and its cap.

#include "periods/StoreDeletion.h"

#include <gtest/gtest.h>

#include "periods/StoreFixture.h"
#include "support/OperationLog.h"

namespace {

using Set = std::set<std::string>;

// These tests call the deletions and insertions and then read the store's tables directly, so they
// judge what is left and not only the returned result. The index tables RI_ and the cell tables
// DA_ are examined separately, because DeleteRIs and DeleteDatas are separate calls that each find
// the partitions from type and period. StoreFixture's five reports are the starting point, with
// report 3 reported and partition 2 shared by types 2 and 3.
class StoreDeletionTest : public StoreFixture {
  protected:
    Set IndexVids(int code) { return Column("select VID from RI_" + std::to_string(code)); }
    Set CellVids(const std::string& table) { return Column("select distinct VID from " + table); }
};

// The mode decides how the selection text is read: as a list or select of VIDs in mode 1, and as
// an extra condition in mode 2, where blank means no condition. The level applies as a prefix or
// exactly: "11" as a prefix removes reports 1 and 2, while "1101" exactly removes only report 2.
// Modes 0 to 2 keep report 3 because it is reported.
TEST_F(StoreDeletionTest, IndexDeletionModes) {
    struct Case {
        const char* name;
        const char* type;
        int mode;
        const char* selection;
        const char* level;
        int like;
        const char* count;
        Set left1;  // what stays in RI_1
        Set left2;  // what stays in RI_2
    } const cases[] = {
        {"mode 0, level prefix", "1", 0, "", "11", 1, "2", {}, {"3", "4"}},
        {"mode 0, exact level", "1", 0, "", "1101", 0, "1", {"1"}, {"3", "4"}},
        {"mode 0 spares the reported report", "2", 0, "", "", 1, "0", {"1", "2"}, {"3", "4"}},
        {"mode 1, listed VIDs", "1", 1, "1,2", "", 0, "2", {}, {"3", "4"}},
        {"mode 1 spares the reported report", "2", 1, "select 3", "", 0, "0", {"1", "2"}, {"3", "4"}},
        {"mode 2, extra condition", "1", 2, "RPT_CODE='A02'", "", 1, "1", {"1"}, {"3", "4"}},
        {"mode 2, blank condition", "1", 2, "  ", "1", 1, "2", {}, {"3", "4"}},
        {"mode 2 spares the reported report", "2", 2, "", "", 1, "0", {"1", "2"}, {"3", "4"}},
        // mode 6 removes reported reports too, but only the type's own in a shared partition
        {"mode 6", "2", 6, "", "", 1, "1", {"1", "2"}, {"4"}},
        {"mode 6, other type of the shared partition", "3", 6, "", "", 1, "1", {"1", "2"}, {"3"}},
    };
    for (const Case& c : cases) {
        // The savepoint gives each case the same untouched store and an empty deletion log.
        // Without the rollback at the end of the loop, the expected counts would depend on the
        // order of the cases.
        ASSERT_EQ(Env().updateDB("savepoint one_case"), 0);
        std::string count, error;
        // The result 1 means that the deletion ran, not that it found something: the cases that
        // spare the reported report also return 1, with the count "0".
        EXPECT_EQ(DeleteRIs(c.type, "201003", c.selection, c.mode, c.level, c.like, count, error, true), 1)
            << c.name << ": " << error;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(IndexVids(1), c.left1) << c.name;
        EXPECT_EQ(IndexVids(2), c.left2) << c.name;
        EXPECT_EQ(Column("select count(*) from DE_DA_ALL"), Set{c.count})
            << c.name << ": one log row per report";
        EXPECT_EQ(IndexVids(3), Set{"5"}) << c.name << ": the other period is untouched";
        ASSERT_EQ(Env().updateDB("rollback to one_case; release one_case"), 0);
    }
}

TEST_F(StoreDeletionTest, FailuresAndTheirMessages) {
    std::string count, error;
    EXPECT_EQ(DeleteRIs("1", "209901", "", 0, "", 1, count, error, true), 0);
    EXPECT_EQ(error, "通过表种ID和报告期得到存储区号失败");
    // A mode that is not known fails only after the partition has been found, hence another
    // message than for the missing partition above.
    EXPECT_EQ(DeleteRIs("1", "201003", "", 7, "", 1, count, error, true), 0);
    EXPECT_EQ(error, "删除索引表中记录失败");
    // a period value that would end its literal finds no partition
    EXPECT_EQ(DeleteRIs("1", "201003') or ('1'='1", "", 6, "", 1, count, error, true), 0);
    EXPECT_EQ(error, "通过表种ID和报告期得到存储区号失败");
    EXPECT_EQ(IndexVids(1), (Set{"1", "2"}));
}

TEST_F(StoreDeletionTest, CountsOverTwoPartitionsOfOnePeriod) {
    // an older partition of type 1 and 201003 (after a table division) with four more reports
    ASSERT_EQ(CreateStoreTables("7", "CCHAR", 1), R"({"state":"1"})");
    ASSERT_EQ(CreateStoreTables("7", "NINT", 1), R"({"state":"1"})");
    // The condition 1=0 copies the columns of RI_1 without any rows. Together with the RE_RPT_DIV
    // row below, this makes partition 7 a second place for the reports of type 1 and 201003.
    Exec("create table RI_7 as select * from RI_1 where 1=0");
    Exec("insert into RE_RPT_DIV values (1,'201003',7,0,NULL)");
    for (int vid = 11; vid <= 14; ++vid)
        AddReport(7, vid, 1, "X" + std::to_string(vid), "201003", "11");
    // The partitions now hold different numbers of reports, three in partition 1 and four in
    // partition 7. The count must be their sum, 7; a count taken from just one partition would be
    // 3 or 4 and be noticed.
    AddReport(1, 6, 1, "A06", "201003", "11");
    std::string count, error;
    EXPECT_EQ(DeleteRIs("1", "201003", "", 0, "", 1, count, error, true), 1) << error;
    EXPECT_EQ(count, "7");
    EXPECT_EQ(Column("select VID from DE_DA_ALL"), (Set{"1", "2", "6", "11", "12", "13", "14"}));
    EXPECT_EQ(Column("select distinct TAB_TYPE_ID||'/'||PERIOD from DE_DA_ALL"), Set{"1/201003"});
}

TEST_F(StoreDeletionTest, CheckResultsGoWithTheReports) {
    Exec("insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT) values ('F1','F1'), ('F1X','F1')");
    Exec("create table CK_VID_F1 (ID INTEGER, CHECK_FLAG INTEGER)");
    Exec("create table CK_VID_F1_CONTENT (VID INTEGER, ERR_NUM INTEGER)");
    Exec("insert into CK_VID_F1 values (1,3), (2,3), (5,3)");
    Exec("insert into CK_VID_F1_CONTENT values (1,1), (5,1)");
    // F1X has no tables: nothing to clean there
    std::string count, error;
    // The exact level 1101 removes report 2, and its check row goes with it. Rows 1 and 5 stay,
    // since report 1 has another level and report 5 another period.
    EXPECT_EQ(DeleteRIs("1", "201003", "", 0, "1101", 0, count, error, false), 1) << error;
    EXPECT_EQ(Column("select ID from CK_VID_F1"), (Set{"1", "5"}));
    // Mode 6 now removes the remaining report 1 from both check tables. Row 5 survives in both,
    // because its report belongs to 201004 although it uses the same check.
    EXPECT_EQ(DeleteRIs("1", "201003", "", 6, "", 1, count, error, false), 1) << error;
    EXPECT_EQ(Column("select ID from CK_VID_F1"), Set{"5"});
    EXPECT_EQ(Column("select VID from CK_VID_F1_CONTENT"), Set{"5"});
    EXPECT_EQ(Column("select count(*) from DE_DA_ALL"), Set{"0"}) << "no log asked for";
    // a type without any check has nothing to clean
    EXPECT_TRUE(DeleteCheckResultsOfReports("3", "select 4", error));
}

TEST_F(StoreDeletionTest, FullDeletionLogIsEmptiedAndMarked) {
    // This fills the log with 300000 rows for a type unrelated to the test, so the next logged
    // deletion finds it full. The old rows go first and the new ones are written afterwards, which
    // is why exactly reports 1 and 2 are left.
    Exec(
        "with recursive n(i) as (select 1 union all select i+1 from n where i < 300000) "
        "insert into DE_DA_ALL select i, 0, 9, 'Z', '200001', '11' from n");
    std::string count, error;
    EXPECT_EQ(DeleteRIs("1", "201003", "", 6, "", 1, count, error, true), 1) << error;
    EXPECT_EQ(Column("select VID from DE_DA_ALL"), (Set{"1", "2"}));
    // LAST_CLEAR changes with each run, so it is only compared with a lower bound, which yields
    // the final 1. SERVER has to be an empty text and not NULL, since NULL would make the whole
    // joined value NULL.
    EXPECT_EQ(Column("select TAB_TYPE_ID||'/'||PERIOD||'/'||SERVER||'/'||(LAST_CLEAR > 1500000000000) from "
                     "AD_DATA_SYNC"),
              Set{"1/201003//1"});
    // below the cap the log grows
    EXPECT_EQ(DeleteRIs("2", "201003", "", 6, "", 1, count, error, true), 1) << error;
    // Two rows remained from the first deletion and report 3 adds one, making 3. No second mark is
    // written, because the log was not emptied this time.
    EXPECT_EQ(Column("select count(*) from DE_DA_ALL"), Set{"3"});
    EXPECT_EQ(Column("select count(*) from AD_DATA_SYNC"), Set{"1"});
}

// The mode also fixes which key columns the select must supply: vid in mode 1, vid, sid and xid in
// mode 2, all four in mode 3, vid and sid in mode 4, and vid, sid and yid in mode 5. Each fixture
// cell has SID, XID and YID 1, so in mode 4 the pair 1,1 removes the cell of report 1 while 2,9
// matches nothing.
TEST_F(StoreDeletionTest, CellAndStagingDeletions) {
    Exec("insert into CA_DA_2_NINT values (3,1,1,1,30,0,0,0), (4,1,1,1,40,0,0,0)");
    // VID 77 has no row in RI_1. Staging mode 6 still removes it, because a partition with a
    // single type is cleared whole, whereas in shared partition 2 only the rows of the type's own
    // reports go.
    Exec("insert into CA_DA_1_NINT values (1,1,1,1,10,0,0,0), (77,1,1,1,70,0,0,0)");
    struct Case {
        const char* name;
        bool staging;
        const char* type;
        const char* keySelect;
        int mode;
        const char* level;
        int like;
        const char* table;
        Set left;
    } const cases[] = {
        {"mode 0 spares the reported report", false, "2", "", 0, "", 1, "DA_2_NINT", {"3", "4"}},
        {"mode 0 of the other type", false, "3", "", 0, "", 1, "DA_2_NINT", {"3"}},
        {"mode 6 of a shared partition", false, "2", "", 6, "", 1, "DA_2_NINT", {"4"}},
        {"mode 6 by level", false, "1", "", 6, "1101", 0, "DA_1_NINT", {"1"}},
        {"mode 1", false, "1", "select 2 vid", 1, "", 0, "DA_1_NINT", {"1"}},
        {"mode 3", false, "1", "select 1 vid,1 sid,1 xid,1 yid", 3, "", 0, "DA_1_NINT", {"2"}},
        {"mode 3, a key given as a text",
         false,
         "1",
         "select '1' vid,'1' sid,'1' xid,'1' yid",
         3,
         "",
         0,
         "DA_1_NINT",
         {"2"}},
        {"mode 3 compares the keys' texts",
         false,
         "1",
         "select 1 vid,1 sid,1.0 xid,1 yid",
         3,
         "",
         0,
         "DA_1_NINT",
         {"1", "2"}},
        {"mode 2", false, "1", "select 2 vid,1 sid,1 xid", 2, "", 0, "DA_1_NINT", {"1"}},
        {"mode 4", false, "1", "select 1 vid,1 sid union all select 2,9", 4, "", 0, "DA_1_NINT", {"2"}},
        {"mode 5", false, "1", "select 2 vid,1 sid,2 yid", 5, "", 0, "DA_1_NINT", {"1", "2"}},
        {"staging mode 6, shared partition", true, "2", "", 6, "", 1, "CA_DA_2_NINT", {"4"}},
        {"staging mode 6, own partition", true, "1", "", 6, "", 1, "CA_DA_1_NINT", {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Env().updateDB("savepoint one_case"), 0);
        int result = c.staging
                         ? DeleteCacheDatas(c.type, "'201003'", c.keySelect, "NINT", c.mode, c.level, c.like)
                         : DeleteDatas(c.type, "'201003'", c.keySelect, "NINT", c.mode, c.level, c.like);
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(CellVids(c.table), c.left) << c.name;
        ASSERT_EQ(Env().updateDB("rollback to one_case; release one_case"), 0);
    }
    // The failure result is 0 when no partition is found, and also when the data type is not a
    // plain type name; in that case the statement must not be run.
    EXPECT_EQ(DeleteDatas("9", "'201003'", "", "NINT", 0, "", 1), 0) << "no partition";
    EXPECT_EQ(DeleteDatas("1", "'201003'", "", "NINT; drop table RE_FORM", 0, "", 1), 0);
}

// The inserted rows come from a select whose columns follow the order of the target table. The
// caller never names the partition: type 1 and 201004 lead to partition 3, for index rows and for
// cells alike.
TEST_F(StoreDeletionTest, InsertionsGoToTheReceivingPartition) {
    EXPECT_EQ(InsertRIs("1", "201004", "select 50,1,'A50','201004','11',0,0"), 1);
    EXPECT_EQ(InsertDatas("1", "'201004'", "NINT", "select 50,1,1,1,500"), 1);
    EXPECT_EQ(IndexVids(3), (Set{"5", "50"}));
    EXPECT_EQ(CellVids("DA_3_NINT"), (Set{"5", "50"}));
    // two receiving partitions (types 2 and 3 share one, and type 2 gains another): refused
    Exec("insert into RE_RPT_DIV values (2,'201003',3,1,NULL)");
    EXPECT_EQ(InsertRIs("2", "201003", "select 60,2,'B60','201003','11',0,0"), 0);
    // Type 9 has no receiving partition at all, so this is refused as well: an insertion needs
    // exactly one.
    EXPECT_EQ(InsertRIs("9", "201003", "select 60,9,'B60','201003','11',0,0"), 0);
    EXPECT_EQ(InsertRIs("1", "201004", "select 50,1,'A50','201004','11',0,0"), 0) << "VID taken";
    // Report 5 and the first inserted report 50 are all that RI_3 holds, so the refused second
    // insertion of VID 50 left nothing behind.
    EXPECT_EQ(Column("select count(*) from RI_3"), Set{"2"});
}

// With operation logging on, each step is logged under its operation's name, the step as the input.
TEST_F(StoreDeletionTest, StepsAreLoggedUnderTheOperationsName) {
    Env().prefs.isLogging = true;
    std::string count, error;
    ASSERT_EQ(DeleteRIs("1", "201003", "", 6, "", 1, count, error, false), 1) << error;
    ASSERT_EQ(DeleteDatas("1", "'201003'", "", "NINT", 6, "", 1), 1);
    ASSERT_EQ(InsertDatas("1", "'201004'", "NINT", "select 50,1,1,1,500"), 1);
    // This insertion has to fail, as report 5 already exists in RI_3, and it comes last so that
    // its error is the final entry in the log.
    ASSERT_EQ(InsertRIs("1", "201004", "select 5,1,'A05','201004','11',0,0"), 0) << "VID taken";
    EXPECT_TRUE(LogHoldsInOrder({
        "--------DeleteRIs|开始DeleteRIs",
        "--------DeleteRIs|deleteDB：2",
        "--------DeleteDatas|开始DeleteDatas",
        "--------DeleteDatas|结束deleteDB",
        "------COperationCore|InsertDatas:ok",
    }));
    const std::vector<std::string> log = ReadOperationLog();
    ASSERT_FALSE(log.empty());
    // Searching with rfind from position 0 tests only the start of the entry. The failed statement
    // follows the error mark directly, and the rest of its text is left open.
    EXPECT_EQ(log.back().rfind("------COperationCore|InsertDatas:errinsert into RI_3 ", 0), 0u) << log.back();
}

}  // namespace
