// The merge of an import table into a working copy, judged against the set-based statements that did
// the merge before it read both sides in one pass: for sets and files of every shape (changed,
// unchanged, removed, renamed and added codes, other names, duplicates, rows without a code, values of
// every class, rowids of any size) the working copies end exactly alike. And a merge that fails at any
// statement or row leaves the copy as it was.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db/CppSQLite3.h"
#include "env/Work.h"
#include "indicators/IndicatorImportLoad.h"
#include "indicators/TaskRecord.h"
#include "users/UsersFixture.h"

namespace {

constexpr const char* kImportTable = "IN_INDICATOR_IMP_0";

class IndicatorMergeTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        // W is user 0's working copy; X another copy holding some of the same codes.
        ASSERT_EQ(
            Env().insertDB("insert into IN_INDICATOR_SET2 (ISET_CODE, ISET_CODE_OLD, EDITOR) values "
                           "('W', 'S1', '0'), ('X', 'S2', '0'); "
                           "insert into IN_INDICATOR2 (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                           "INDICATOR_NAME, OTHERS, INDICATOR_GUID, LOGIC_TYPE) values "
                           "('X', 1, 1, 'A', 1, 'x', '', '', ''), ('X', 2, 2, 'B', 1, 'y', '', '', '')"),
            0);
    }

    // Every row of the working copies and their sets, each value with its class.
    std::string Store() {
        std::string columns = "rowid";
        for (const char* column : {"ISET_CODE", "INDICATOR_ID", "SEQ_NUM", "CODE", "LAYER", "INDICATOR_NAME",
                                   "OTHERS", "INDICATOR_GUID", "LOGIC_TYPE"})
            columns += std::string(",typeof(") + column + ")||':'||quote(" + column + ")";
        return Rows("select " + columns + " from IN_INDICATOR2 order by rowid") + "\n--\n" +
               Rows("select * from IN_INDICATOR_SET2 order by rowid");
    }

    // The merge as the set-based statements made it.
    static bool MergeAsBefore(CDatabaseHolder& db) {
        const std::string t = kImportTable;
        const std::string columns = "CODE,INDICATOR_NAME,SEQ_NUM,LAYER,INDICATOR_GUID,OTHERS,LOGIC_TYPE";
        bool anyMatched = false;
        if (db.updateDB("create index if not exists INDEX_IN_INDICATOR_IMP_CODE_0 on " + t + " (CODE)") !=
                0 ||
            !db.tryHasRow(
                "select 1 from " + t + " t, IN_INDICATOR2 i where i.ISET_CODE='W' and i.CODE=t.CODE limit 1",
                anyMatched))
            return false;
        std::string assignments, differs;
        for (const char* column :
             {"INDICATOR_NAME", "SEQ_NUM", "LAYER", "INDICATOR_GUID", "OTHERS", "LOGIC_TYPE"}) {
            const std::string value = std::string("ifnull(t.") + column + ",'')";
            assignments += std::string(assignments.empty() ? "" : ", ") + column + "=" + value;
            differs +=
                std::string(differs.empty() ? "" : " or ") + "IN_INDICATOR2." + column + " is not " + value;
        }
        if (anyMatched &&
            db.updateDB("update IN_INDICATOR2 set " + assignments + " from " + t +
                        " t where IN_INDICATOR2.ISET_CODE='W' and IN_INDICATOR2.CODE=t.CODE and (" + differs +
                        ")") != 0)
            return false;
        if (db.deleteDB("delete from IN_INDICATOR2 where ISET_CODE='W' and CODE is not null and not exists "
                        "(select 1 from " +
                        t + " t where t.CODE=IN_INDICATOR2.CODE)") != 0)
            return false;
        if (anyMatched)
            return db.insertDB(
                       "insert into IN_INDICATOR2(" + columns + ",INDICATOR_ID,ISET_CODE) select " + columns +
                       ",rowid+(select ifnull(max(INDICATOR_ID),0) from IN_INDICATOR2 where "
                       "ISET_CODE='W'),'W' from " +
                       t +
                       " t where CODE is not null and not exists (select 1 from IN_INDICATOR2 i where "
                       "i.ISET_CODE='W' and i.CODE=t.CODE)") == 0;
        return db.insertDB("insert into IN_INDICATOR2(" + columns + ",INDICATOR_ID,ISET_CODE) select " +
                           columns + ",INDICATOR_ID,'W' from " + t) == 0;
    }

    // The store after each merge, both rolled back.
    void ExpectMergedAsBefore(const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(Env().beginTransaction(), 0);
        ASSERT_TRUE(MergeAsBefore(Env())) << Env().lastError();
        const std::string before = Store();
        Env().rollbackTransaction();
        ASSERT_EQ(Env().beginTransaction(), 0);
        EXPECT_TRUE(MergeIndicatorImport("W", "1", Env(), "0"));
        const std::string now = Store();
        Env().rollbackTransaction();
        EXPECT_EQ(now, before);
    }

    // The first `count` codes C1, C2, … in W (made anew), named 名1, 名2, …, with the others given.
    void FillWorkingCopy(int count, const std::string& others) {
        ASSERT_EQ(Env().deleteDB("delete from IN_INDICATOR2 where ISET_CODE='W'"), 0);
        ASSERT_EQ(
            Env().compileDB(Numbers(count) +
                                "insert into IN_INDICATOR2 (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                                "INDICATOR_NAME, OTHERS, INDICATOR_GUID, LOGIC_TYPE) select 'W', i, i, "
                                "'C'||i, 1, '名'||i, ?, '', '' from n",
                            {others}),
            0);
    }

    static std::string Numbers(int count) {
        return "with recursive n(i) as (select 1 union all select i+1 from n where i<" +
               std::to_string(count) + ") ";
    }

    void MakeImportTable() {
        ASSERT_EQ(
            Env().insertDB("drop table if exists IN_INDICATOR_IMP_0; create table IN_INDICATOR_IMP_0 "
                           "(ISET_CODE VARCHAR2(20),INDICATOR_ID INTEGER,SEQ_NUM INTEGER,CODE VARCHAR2(25),"
                           "LAYER INTEGER,INDICATOR_NAME VARCHAR2(100),INDICATOR_GUID VARCHAR2(40),"
                           "LOGIC_TYPE VARCHAR2(10),OTHERS VARCHAR2(1000))"),
            0);
    }
};

TEST_F(IndicatorMergeTest, SetsAndFilesOfEveryShapeMergeAsTheSetBasedStatementsDid) {
    // Values of every class, the empty text and NULL among them; codes that differ by case or a blank.
    const std::vector<std::string> values = {"NULL", "''",  "'甲'",  "'乙'",  "5",
                                             "'5'",  "2.5", "x'00'", "'a''b'"};
    const std::vector<std::string> codes = {"'A'",  "'B'",  "'C'",   "'D'", "'a'",
                                            "'A '", "'甲'", "x'41'", "NULL"};
    std::mt19937 random(20261217);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    auto valueList = [&] {
        std::string list;
        for (int i = 0; i < 6; ++i)
            list += "," + pick(values);
        return list;
    };
    for (int round = 0; round < 400; ++round) {
        ASSERT_EQ(Env().deleteDB("delete from IN_INDICATOR2 where ISET_CODE='W'"), 0);
        MakeImportTable();
        const int storedRows = static_cast<int>(random() % 7);
        const int lines = static_cast<int>(random() % 7);
        std::string sql;
        for (int i = 0; i < storedRows; ++i) {
            // Now and then a rowid far beyond the others, or below zero.
            const int kind = static_cast<int>(random() % 10);
            const std::string rowid = kind == 0   ? std::to_string(4611686018427387904LL + i)
                                      : kind == 1 ? std::to_string(-7 - i)
                                                  : std::string("NULL");
            sql +=
                "insert into IN_INDICATOR2 (rowid, ISET_CODE, INDICATOR_ID, CODE, INDICATOR_NAME, SEQ_NUM, "
                "LAYER, INDICATOR_GUID, OTHERS, LOGIC_TYPE) values (" +
                rowid + ",'W'," + std::to_string(random() % 50) + "," + pick(codes) + valueList() + ");";
        }
        // A file's codes are unique after validation (where two lines share a code, the statements took
        // either); lines without a code come only from tables made otherwise.
        std::vector<std::string> fileCodes(codes.begin(), codes.end() - 1);
        std::shuffle(fileCodes.begin(), fileCodes.end(), random);
        const bool withoutCodes = random() % 3 == 0;
        for (int i = 0; i < lines; ++i)
            sql += std::string(
                       "insert into IN_INDICATOR_IMP_0 (ISET_CODE, INDICATOR_ID, CODE, INDICATOR_NAME, "
                       "SEQ_NUM, LAYER, INDICATOR_GUID, OTHERS, LOGIC_TYPE) values ('W',") +
                   std::to_string(random() % 50) + "," +
                   (withoutCodes && random() % 3 == 0 ? std::string("NULL") : fileCodes[i]) + valueList() +
                   ");";
        if (!sql.empty())
            ASSERT_EQ(Env().insertDB(sql), 0) << sql;
        ExpectMergedAsBefore("round " + std::to_string(round) + ": " + sql);
        if (HasFailure())
            break;
    }
}

// The shapes a daily user meets, at a size where the pass and the statements work on many pages.
TEST_F(IndicatorMergeTest, LargeReimportsMergeAsTheSetBasedStatementsDid) {
    const std::string rows = Numbers(3000);
    FillWorkingCopy(3000, "\"C\",\"10\",\"\"");
    struct Case {
        const char* what;
        const char* lines;  // a select over n(i) giving the file's columns
    };
    const Case cases[] = {
        {"the same file", "select i, i, 'C'||i, 1, '名'||i, '', '', '\"C\",\"10\",\"\"' from n"},
        {"other names", "select i, i, 'C'||i, 1, '新'||i, 'G'||i, 'CCHAR', '\"C\",\"10\",\"\"' from n"},
        {"every tenth changed, every seventh renamed, and more added",
         "select i, i, case when i%7=0 then 'R'||i else 'C'||i end, 1, case when i%10=0 then '改'||i else "
         "'名'||i end, 'G'||i, 'CCHAR', '\"C\",\"10\",\"\"' from n union all select 5000+i, i, 'N'||i, 2, "
         "'加', "
         "NULL, NULL, NULL from n where i<=200"},
        {"half removed",
         "select i, i, 'C'||i, 1, '名'||i, 'G'||i, 'CCHAR', '\"C\",\"10\",\"\"' from n where i%2=0"},
        {"no code kept", "select i, i, 'K'||i, 1, '名'||i, 'G'||i, 'CCHAR', '' from n"},
    };
    for (const Case& c : cases) {
        MakeImportTable();
        ASSERT_EQ(Env().insertDB(rows +
                                 "insert into IN_INDICATOR_IMP_0 (INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                                 "INDICATOR_NAME, INDICATOR_GUID, LOGIC_TYPE, OTHERS) " +
                                 c.lines),
                  0);
        ExpectMergedAsBefore(c.what);
    }
    // Into a set that holds nothing yet.
    ASSERT_EQ(Env().deleteDB("delete from IN_INDICATOR2 where ISET_CODE='W'"), 0);
    ExpectMergedAsBefore("a new set");
}

// Every statement of a re-import with changed, removed and added codes failing in turn (as an I/O
// error, a full disk, and part-way through a statement's rows): the job fails and the copy is as it was.
TEST_F(IndicatorMergeTest, AReimportFailingAnywhereLeavesTheCopyWhole) {
    const std::string rows = Numbers(40);
    FillWorkingCopy(40, "");
    const CTaskKey key{"0", kTaskImport, kTaskIndicators, "TJ"};
    const std::string db = app.Path() + "/DB/tabron.db";
    const std::string before = Store();
    std::string merged;
    auto runWork = [&](long long failAt, StatementFault kind) {
        FillWorkingCopy(40, "");
        EXPECT_EQ(DeleteTaskRecord(Env(), key), 0);
        EXPECT_EQ(InsertTaskRecord(Env(), key, 1, 1, "f"), 0);
        MakeImportTable();
        EXPECT_EQ(
            Env().insertDB(rows + "insert into IN_INDICATOR_IMP_0 (INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                                  "INDICATOR_NAME) select i, i, case when i%5=0 then 'N'||i else 'C'||i "
                                  "end, 1, case when i%3=0 then '改' else '名'||i end from n"),
            0);
        ArmStatementFault(db, failAt, kind);
        CWorkDesc desc;
        desc.SetParameter(R"({"ISET_CODE":"W","fieldRelation":{"value":[]},"option":"1"})");
        desc.SetDbPath(db);
        desc.SetUserId("0");
        desc.SetSpecCode("TJ");
        CImportIndWork work;
        work.keepRunning = 1;
        work.Run(&desc);
        return DisarmStatementFault();
    };
    const std::string done = "10|3|指标导入报告:导入目标集编码:W 导入成功";
    const std::string failed = "5|4|指标导入报告: 从临时表导至目标表失败";
    auto job = [&] {
        return Rows("select STATE, EXE_STATE, IMPORT_REPORT from EX_TASK_QUEUE where MODEL_TYPE=1");
    };
    const long long statements = runWork(0, StatementFault::IoError);
    ASSERT_EQ(job(), done);
    merged = Store();
    ASSERT_NE(merged, before);
    const long long steps = runWork(0, StatementFault::Step);
    for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk, StatementFault::Step})
        for (long long k = 1; k <= (kind == StatementFault::Step ? steps : statements); ++k) {
            runWork(k, kind);
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at " + std::to_string(k));
            if (job() == done) {
                EXPECT_EQ(Store(), merged);
            } else {
                EXPECT_EQ(job(), failed);
                EXPECT_EQ(Store(), before);
            }
        }
}

}  // namespace
