// Import of hand-made calculation results: match deletes of each kind, cell deletes, duplicates,
// reported reports, serial rows with their indicators, and the rounding of whole-number values.

#include "compute/CalcImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "checks/CheckFixture.h"
#include "reportdata/DecimalRounding.h"
#include "support/OperationLog.h"
#include "util/Files.h"
#include "util/Time.h"

namespace {

class CalcImportTest : public CheckFixture {
  protected:
    void SetUp() override {
        CheckFixture::SetUp();
        AddReport("1", 1, "R1", "201003", "11", 1000, {{{1, 1, 1, 5}}, {{10, 1, 1, 6}}});
        AddReport("2", 2, "R2", "201003", "1101", 1001, {{{1, 1, 1, 7}}});
        AddReport("2", 3, "R3", "201003", "110101", 1002,
                  {{{1, 1, 1, 1}},
                   {{1, 1, 2, 2}},
                   {{1, 2, 1, 3}},
                   {{1, 2, 2, 4}},
                   {{10, 1, 1, 5}},
                   {{10, 1, 2, 6}}});
        ASSERT_EQ(Env().updateDB("insert into ST_2_NINT values (2,99,0,1,1)"), 0);
    }

    void WriteRunFile(const std::string& name, const std::string& text) {
        ASSERT_EQ(WriteUtf8Text(GetCalcRunFolder() + name + ".TXT", text), 1);
    }

    bool Import(const std::string& members, const std::string& level = "1", const std::string& method = "1") {
        return getDataFromTempFile(R"({"TabID":"1","targetReport":"201003","level":")" + level +
                                   R"(","method":")" + method + R"(",)" + members + "}");
    }

    // The index level and the level header of a report.
    std::string Levels(int vid) {
        const std::string code = vid == 1 ? "1" : "2", v = std::to_string(vid);
        return Rows("select (select MGT_LEVEL from RI_" + code + " where VID=" + v +
                    ")||'/'||(select VAL from DA_" + code + "_CCHAR where VID=" + v +
                    " and SID=0 and XID=0 and YID=4)");
    }

    std::string Cells(int vid) {
        const std::string code = vid == 1 ? "1" : "2";
        return Rows("select SID||':'||XID||':'||YID||'='||VAL from DA_" + code +
                    "_NINT where VID=" + std::to_string(vid) + " and SID > 0 order by SID, XID, YID");
    }
};

TEST_F(CalcImportTest, MatchDeletesEachKindOnceAndSpareReportedReports) {
    WriteRunFile("m",
                 "-1\tR1\t11\t-1\t0\t0\n"      // the whole report
                 "-2\tR2\t1101\t-1\t0\t0\n"    // reported: spared
                 "-3\tR3\t110101\t1\t-1\t1\n"  // column 1 of sub-table 1
                 "-3\tR3\t110101\t1\t-1\t1\n"  // the same again
                 "-3\tR3\t110101\t1\t2\t-1\n"  // row 2 of sub-table 1
                 "-3\tR3\t110101\t10\t1\t2\n"  // one cell: not a match delete
                 "-4\tR9\t11\t-1\t0\t0\n");    // not stored
    ASSERT_TRUE(Import(R"("deleteMatch":"m","delete":"","replace":"","serialTab":"")"));
    EXPECT_EQ(Rows("select count(*) from RI_1 where VID=1"), "0");
    EXPECT_EQ(Rows("select count(*) from DA_1_CCHAR where VID=1"), "0");
    EXPECT_EQ(Cells(2), "1:1:1=7");
    EXPECT_EQ(Cells(3), "1:1:2=2\n10:1:1=5\n10:1:2=6");
    WriteRunFile("s", "-3\tR3\t110101\t10\t-1\t-1\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"s","delete":"","replace":"","serialTab":"")"));
    EXPECT_EQ(Cells(3), "1:1:2=2");
}

TEST_F(CalcImportTest, CellDeletesReachStoredUnreportedReportsOnly) {
    WriteRunFile("d", "-1\tR3\t110101\t1\t1\t1\n-2\tR2\t1101\t1\t1\t1\n-3\tR9\t1\t1\t1\t2\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"","delete":[["NINT","d"]],"replace":"","serialTab":"")"));
    EXPECT_EQ(Cells(3), "1:1:2=2\n1:2:1=3\n1:2:2=4\n10:1:1=5\n10:1:2=6");
    EXPECT_EQ(Cells(2), "1:1:1=7");
    // Nothing at all to do is no failure; a missing file is.
    EXPECT_TRUE(Import(R"("deleteMatch":"","delete":"","replace":"","serialTab":"")"));
    EXPECT_FALSE(Import(R"("deleteMatch":"","delete":[["NINT","missing"]],"replace":"","serialTab":"")"));
    EXPECT_FALSE(Import(R"("deleteMatch":"../x","delete":"","replace":"","serialTab":"")"));
}

TEST_F(CalcImportTest, ReplacementsRoundWholeNumbersAndKeepEmptyValues) {
    WriteRunFile("r", "-1\tR3\t110101\t1\t1\t1\t12.6\n-1\tR3\t110101\t1\t1\t2\t\n-2\tR2\t1101\t1\t1\t1\t1\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")"));
    EXPECT_EQ(Cells(3), "1:1:1=13\n1:1:2=2\n1:2:1=3\n1:2:2=4\n10:1:1=5\n10:1:2=6");
    EXPECT_EQ(Cells(2), "1:1:1=7");
    EXPECT_EQ(Rows("select VAL from DA_2_CCHAR where VID=3 and SID=0 and XID=0 order by YID"),
              "R3\n201003\n110101");
}

// Real results are stored at the places their column's indicator declares (2 for column 1 here); a
// column that declares none keeps every place.
TEST_F(CalcImportTest, RealResultsAreStoredAtTheirDeclaredPlaces) {
    for (const char* sql :
         {"update RE_FORM set BEGIN_DATE='201001'",
          "update IN_INDICATOR_SET set STRU_DESC='[{\"fields\":\"code\",\"name\":\"编码\"},"
          "{\"fields\":\"SCALE\",\"name\":\"小数位\"}]' where ISET_CODE='C1'",
          "update IN_INDICATOR set LOGIC_TYPE='NFLOAT', OTHERS='\"2\"' where ISET_CODE='C1' and INDICATOR_ID=1",
          "update IN_INDICATOR set LOGIC_TYPE='NFLOAT', OTHERS='\"\"' where ISET_CODE='C1' and INDICATOR_ID=2"})
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    WriteRunFile("f", "-1\tR3\t110101\t1\t1\t1\t8.2304466666667\n-1\tR3\t110101\t1\t1\t2\t1.23456\n"
                      "-1\tR3\t110101\t1\t2\t1\t-0.125\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"","delete":"","replace":[["NFLOAT","f"]],"serialTab":"")"));
    EXPECT_EQ(Rows("select SID||':'||XID||':'||YID||'='||VAL from DA_2_NFLOAT where VID=3 order by XID, YID"),
              "1:1:1=8.23\n1:1:2=1.23456\n1:2:1=-0.13");
}

// A result that needs more than 15 significant digits at its 2 places, or is no number at all (a division
// by zero), fails the import in words naming the cell as the form shows it, nothing written; a real of 15
// digits is stored.
TEST_F(CalcImportTest, AResultBeyondPrecisionOrNoNumberFailsTheImportInWords) {
    for (const char* sql : {"update RE_FORM set BEGIN_DATE='201001'",
                            "update IN_INDICATOR_SET set STRU_DESC='[{\"fields\":\"code\",\"name\":\"编码\"},"
                            "{\"fields\":\"SCALE\",\"name\":\"小数位\"}]' where ISET_CODE='C1'",
                            "update IN_INDICATOR set LOGIC_TYPE='NFLOAT', OTHERS='\"2\"' where "
                            "ISET_CODE='C1' and INDICATOR_ID=1"})
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    const std::string cell = "报表R3（一号表（F1），子表1，行“甲”（01），列“本期”（1））的计算结果";
    const std::string beyond = cell + "超出精度：实数最多 15 位有效数字";
    const struct {
        const char* type;
        const char* value;
        std::string refusal;
    } cases[] = {
        {"NFLOAT", "12345678901234567.89", beyond + "（1.23456789012346e+16）"},
        {"NFLOAT", "1e+21", beyond + "（1.0e+21）"},
        // 15 digits of its own, 17 at the cell's places.
        {"NFLOAT", "123456789012345.6", beyond + "（123456789012346.0）"},
        {"NFLOAT", "inf", cell + "不是数字（inf）"},
        {"NFLOAT", "-inf", cell + "不是数字（-inf）"},
        {"NFLOAT", "nan", cell + "不是数字（nan）"},
        {"NINT", "inf", cell + "不是数字（inf）"},
        {"NFLOAT", "1234567890123.45", ""},
    };
    const auto stored = [this] {
        return Rows("select VID||':'||XID||':'||YID||'='||VAL from DA_2_NFLOAT union all select "
                    "VID||':'||XID||':'||YID||'='||VAL from DA_2_NINT order by 1");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string before = stored();
        WriteRunFile("f",
                     std::string("-1\tR2\t1101\t1\t1\t1\t3.5\n-2\tR3\t110101\t1\t1\t1\t") + c.value + "\n");
        std::string refusal = "-";
        const bool applied = getDataFromTempFile(
            std::string(R"({"TabID":"1","targetReport":"201003","level":"1","method":"1","deleteMatch":"",)"
                        R"("delete":"","replace":[[")") +
                c.type + R"(","f"]],"serialTab":""})",
            &refusal);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(applied, c.refusal.empty());
        if (!c.refusal.empty())
            EXPECT_EQ(stored(), before);
        else
            EXPECT_EQ(Rows("select VAL from DA_2_NFLOAT where VID=3 and XID=1 and YID=1"), c.value);
    }
}

// A form whose row set is wider than the form (R1 holds rows 1 and 2, the form row 1): a result for row
// 2, as a calculation over "#" writes it, is no cell of the form and is not stored; row 1's is.
TEST_F(CalcImportTest, ResultsOnlyFillTheCellsTheFormHolds) {
    ASSERT_EQ(Env().updateDB(
                  "update RE_FORM set BEGIN_DATE='201001', STRU_DESC='{\"sub\":{\"1\":[1,\"C1\",\"R1\"]},"
                  "\"Norm\":{\"C1\":{\"1\":[0,1,0,0,\"NINT\"],\"2\":[0,2,0,0,\"NINT\"]},"
                  "\"R1\":{\"01\":[0,1,0,0,\"\"]}}}'"),
              0);
    WriteRunFile("w",
                 "-1\tR3\t110101\t1\t1\t1\t40\n-1\tR3\t110101\t1\t2\t1\t0\n-1\tR3\t110101\t1\t3\t2\t0\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"","delete":"","replace":[["NINT","w"]],"serialTab":"")"));
    EXPECT_EQ(Cells(3), "1:1:1=40\n1:1:2=2\n1:2:1=3\n1:2:2=4\n10:1:1=5\n10:1:2=6");
}

// Results equal to the stored cells leave them as they are, and their reports still count as changed;
// a stray copy of a result's cell in another partition goes, as the rewriting of the cell takes it.
TEST_F(CalcImportTest, ResultsEqualToTheStoreStayAndTheirReportsCountAsChanged) {
    ASSERT_EQ(Env().updateDB("insert into DA_1_NINT values (3,1,1,1,1)"), 0);
    WriteRunFile("r", "-1\tR1\t11\t1\t1\t1\t5\n-2\tR3\t110101\t1\t1\t1\t1\n-2\tR3\t110101\t1\t1\t2\t2\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")"));
    EXPECT_EQ(Cells(1), "1:1:1=5\n10:1:1=6");
    EXPECT_EQ(Cells(3), "1:1:1=1\n1:1:2=2\n1:2:1=3\n1:2:2=4\n10:1:1=5\n10:1:2=6");
    EXPECT_EQ(Rows("select count(*) from DA_1_NINT where VID=3"), "0");
    EXPECT_EQ(Rows("select VAL from DA_2_CCHAR where VID=3 and SID=0 and XID=0 order by YID"),
              "R3\n201003\n110101");
    EXPECT_EQ(Rows("select count(*) from RI_1 where VID=1 and LAST_MODIFY>1000 union all select count(*) "
                   "from RI_2 where VID=3 and LAST_MODIFY>1002"),
              "1\n1");
}

// The header cells of an existing report are written where the store differs from them, in value or in
// type, or holds a copy in another partition; the ones stored exactly so stay. Of two stored reports of
// one code, the one not taking the cells keeps its header cells as they are.
TEST_F(CalcImportTest, HeaderCellsOfExistingReportsAreWrittenWhereTheStoreDiffers) {
    AddReport("2", 7, "R1", "201003", "11", 1003, {{{1, 1, 1, 4}}});
    ASSERT_EQ(Env().updateDB("insert into DA_2_CCHAR values (1,0,0,4,'11'), (3,0,0,3,'201003')"), 0);
    ASSERT_EQ(Env().updateDB("insert into DA_2_NINT values (3,0,0,2,x'31')"), 0);
    WriteRunFile("r", "-1\tR1\t11\t1\t1\t1\t8\n-2\tR3\t110101\t1\t1\t1\t9\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")"));
    EXPECT_EQ(
        Rows("select YID||'='||VAL from DA_1_CCHAR where VID=1 union all select 'stray '||count(*) from "
             "DA_2_CCHAR where VID=1 union all select YID||'='||VAL from DA_2_CCHAR where VID=3 union "
             "all select YID||'='||typeof(VAL)||' '||VAL from DA_2_NINT where VID=3 and SID=0"),
        "1=R1\n3=201003\n4=11\nstray 0\n1=R3\n3=201003\n4=110101\n2=integer 1");
    EXPECT_EQ(Cells(1), "1:1:1=8\n10:1:1=6");
    EXPECT_EQ(
        Rows("select YID||'='||VAL from DA_2_CCHAR where VID=7 union all select count(*) from DA_2_NINT "
             "where VID=7 and SID=0") +
            "|" + Cells(7),
        "1=R1\n4=11\n0|1:1:1=4");
    EXPECT_EQ(Rows("select VID||':'||MGT_LEVEL from RI_1 union all select VID||':'||MGT_LEVEL from RI_2"),
              "1:11\n2:1101\n3:110101\n7:11");
}

// A result holding one cell twice is refused whatever the store holds for it: stored equal to one copy
// or to both, stored otherwise, a reported report, a report not stored; nothing is written.
TEST_F(CalcImportTest, AResultHoldingACellTwiceIsRefusedWhateverTheStoreHolds) {
    const struct {
        const char* rows;
        const char* method;
        bool serial = false;
    } cases[] = {
        {"-1\tR3\t110101\t1\t1\t1\t1\n-1\tR3\t110101\t1\t1\t1\t9\n", "1"},        // one copy as stored
        {"-1\tR3\t110101\t1\t1\t1\t9\n-1\tR3\t110101\t1\t1\t1\t1\n", "1"},        // the other way round
        {"-1\tR3\t110101\t1\t1\t1\t1\n-1\tR3\t110101\t1\t1\t1\t1\n", "1"},        // both as stored
        {"-1\tR3\t110101\t1\t1\t1\t8\n-1\tR3\t110101\t1\t1\t1\t9\n", "1"},        // neither
        {"-1\tR2\t1101\t1\t1\t1\t7\n-1\tR2\t1101\t1\t1\t1\t8\n", "1"},            // reported
        {"-1\tR9\t11\t1\t1\t1\t7\n-1\tR9\t11\t1\t1\t1\t8\n", "1"},                // not stored, not created
        {"-1\tR9\t11\t1\t1\t1\t7\n-1\tR9\t11\t1\t1\t1\t8\n", "2"},                // not stored, created
        {"-1\tR3\t110101\t2\tk\t1\t7\n-1\tR3\t110101\t2\tk\t1\t8\n", "1", true},  // a serial row
        // A positive VID that is the VID of another result report, once the real VIDs are in: a cell of
        // both, in either order, created or not, a serial row, or only the header cells of both.
        {"-1\tR3\t110101\t1\t1\t2\t11\n3\tR9\t110101\t1\t1\t2\t22\n", "1"},
        {"3\tR9\t110101\t1\t1\t2\t22\n-1\tR3\t110101\t1\t1\t2\t11\n", "2"},
        {"-1\tR3\t110101\t2\tk\t1\t7\n3\tR9\t110101\t2\tk\t1\t8\n", "1", true},
        {"-1\tR3\t110101\t1\t1\t1\t9\n3\tR9\t110101\t1\t5\t5\t8\n", "1"},
    };
    // What an import could touch: the index rows' change times, the new-VID counter, the cells and the
    // header cells.
    const auto store = [this] {
        return Rows(
                   "select VID||':'||LAST_MODIFY from RI_1 union all select VID||':'||LAST_MODIFY from RI_2 "
                   "union all select MAX_VALUE from KM_VID union all select count(*) from RI_2 union all "
                   "select group_concat(VID||':'||YID||'='||VAL) from (select * from DA_2_CCHAR union all "
                   "select * from DA_2_NINT where SID = 0 order by 1,2,3,4)") +
               "|" + Cells(1) + "|" + Cells(2) + "|" + Cells(3);
    };
    const std::string before = store();
    for (const auto& c : cases) {
        // Another report's cell comes first, so that a partial write would show.
        WriteRunFile("r", std::string(c.serial ? "" : "-2\tR1\t11\t1\t1\t1\t4\n") + c.rows);
        EXPECT_FALSE(Import(c.serial
                                ? R"("deleteMatch":"","delete":"","replace":"","sub":[["2"]],)"
                                  R"("serialTab":{"deleteMatch":"","delete":"","replace":[["NINT","r"]]})"
                                : R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")",
                            "1", c.method))
            << c.rows;
        EXPECT_EQ(store(), before) << c.rows;
    }
}

TEST_F(CalcImportTest, SerialRowsKeepTheirIndicatorsAndNewOnesFollowTheLargest) {
    // R1 holds serial rows a to e at indicators 1 to 5; R3 rows at 1 to 10.
    std::string rows;
    for (int x = 1; x <= 5; ++x)
        rows += std::string(rows.empty() ? "" : ",") + "(1,2," + std::to_string(x) + ",0,'" +
                std::string(1, static_cast<char>('a' + x - 1)) + "')";
    for (int x = 1; x <= 10; ++x)
        rows += ",(3,2," + std::to_string(x) + ",0,'k" + std::to_string(x + 10) + "')";
    ASSERT_EQ(Env().updateDB("insert into DA_1_CCHAR values " + rows.substr(0, rows.find(",(3"))), 0);
    ASSERT_EQ(Env().updateDB("insert into DA_2_CCHAR values " + rows.substr(rows.find(",(3") + 1)), 0);
    WriteRunFile("sr",
                 "-1\tR1\t11\t2\tg\t1\t70\n"
                 "-1\tR1\t11\t2\ta\t1\t10\n"
                 "-1\tR1\t11\t2\tf\t1\t60\n"
                 "-2\tR3\t110101\t2\tnew\t1\t99\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"","delete":"","replace":"","sub":[["2"]],)"
                       R"("serialTab":{"deleteMatch":"","delete":"","replace":[["NINT","sr"]]})"));
    EXPECT_EQ(Rows("select XID||'='||VAL from DA_1_NINT where VID=1 and SID=2 order by XID"),
              "1=10\n6=60\n7=70");
    EXPECT_EQ(Rows("select XID||'='||VAL from DA_2_NINT where VID=3 and SID=2 order by XID"), "11=99");
}

// The level of an existing report: with level headers in the result, the stored level when it lies
// under the result's level, else the result's level, which the index follows; without them, the stored
// level under the run's level. Stored under the result's own level, a report is updated whatever the
// run's level; under another level outside the run's, it is left alone.
TEST_F(CalcImportTest, ExistingReportsTakeTheirLevelFromTheResultOrTheStore) {
    WriteRunFile("hc", "-1\tR1\t12\t0\t0\t4\t12\n-2\tR3\t1101\t0\t0\t4\t1101\n");
    WriteRunFile("hn", "-1\tR1\t12\t1\t1\t1\t8\n-2\tR3\t1101\t1\t1\t1\t9\n");
    ASSERT_TRUE(
        Import(R"("deleteMatch":"","delete":"","replace":[["CCHAR","hc"],["NINT","hn"]],"serialTab":"")"));
    EXPECT_EQ(Levels(1), "12/12");
    EXPECT_EQ(Levels(3), "110101/110101");
    EXPECT_EQ(Cells(1), "1:1:1=8\n10:1:1=6");
    EXPECT_EQ(Rows("select count(*) from RI_1 where VID=1"), "1");

    // Without level headers, run at 1101: R3 (under it) keeps its level; R1, stored at 12 outside it, is
    // left alone for a result at 1102 and updated for a result at its own 12.
    WriteRunFile("n", "-1\tR1\t1102\t1\t1\t1\t20\n-2\tR3\t1101\t1\t1\t1\t21\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"","delete":"","replace":[["NINT","n"]],"serialTab":"")", "1101"));
    EXPECT_EQ(Cells(1), "1:1:1=8\n10:1:1=6");
    EXPECT_EQ(Cells(3), "1:1:1=21\n1:1:2=2\n1:2:1=3\n1:2:2=4\n10:1:1=5\n10:1:2=6");
    EXPECT_EQ(Levels(3), "110101/110101");
    WriteRunFile("o", "-1\tR1\t12\t1\t1\t1\t22\n");
    ASSERT_TRUE(Import(R"("deleteMatch":"","delete":"","replace":[["NINT","o"]],"serialTab":"")", "1101"));
    EXPECT_EQ(Cells(1), "1:1:1=22\n10:1:1=6");
    EXPECT_EQ(Levels(1), "12/12");
}

// A table type without integer cells has no integer cell table and no state table: results of its
// decimal cells replace stored ones and create new reports all the same.
TEST_F(CalcImportTest, ATypeWithoutIntegerCellsTakesItsResults) {
    ASSERT_EQ(
        Env().updateDB("update RE_TAB_TYPE set TAB_TYPE_PROPERTY='{\"field_type\":[\"CCHAR\",\"NFLOAT\"]}'"),
        0);
    for (const char* code : {"1", "2", "3"})
        for (const char* prefix : {"DA_", "CA_DA_", "DE_DA_", "ST_"})
            ASSERT_EQ(Env().updateDB(std::string("drop table if exists ") + prefix + code + "_NINT"), 0);
    ASSERT_EQ(Env().updateDB("update KM_VID set MAX_VALUE=1000"), 0);
    WriteRunFile("f", "-1\tR3\t110101\t1\t1\t1\t2.5\n-2\tR9\t1101\t1\t1\t1\t7.25\n");
    ASSERT_TRUE(
        Import(R"("deleteMatch":"","delete":"","replace":[["NFLOAT","f"]],"serialTab":"")", "1", "2"));
    EXPECT_EQ(Rows("select VID||':'||VAL from DA_2_NFLOAT order by VID"), "3:2.5\n1003:7.25");
    EXPECT_EQ(Rows("select VID||':'||RPT_CODE||':'||MGT_LEVEL from RI_2 where RPT_CODE='R9'"),
              "1003:R9:1101");
    // A run that empties a cell names it in a delete file of every type, as the scripts write them: the
    // integer one, which this type cannot hold, is passed over and the cell goes.
    WriteRunFile("dn", "-1\tR3\t110101\t1\t1\t1\n");
    WriteRunFile("df", "-1\tR3\t110101\t1\t1\t1\n");
    ASSERT_TRUE(Import(
        R"("deleteMatch":"","delete":[["NINT","dn"],["NFLOAT","df"]],"replace":"","serialTab":"")", "1"));
    EXPECT_EQ(Rows("select VID||':'||VAL from DA_2_NFLOAT order by VID"), "1003:7.25");
}

TEST_F(CalcImportTest, RoundingMakesDecimalValuesWhole) {
    ASSERT_EQ(Env().updateDB(
                  "create table T_ROUND (VAL FLOAT); insert into T_ROUND values (7), (7.4), (7.5), (-2.5)"),
              0);
    EXPECT_TRUE(RoundDecimalColumn("T_ROUND", "VAL"));
    EXPECT_EQ(Rows("select VAL from T_ROUND order by rowid"), "7.0\n7.0\n8.0\n-3.0");
    EXPECT_FALSE(RoundDecimalColumn("NO_SUCH_TABLE", "VAL"));
}

// The whole outcome of an import on every road, against the outcome recorded from the rewriting of
// every result cell (deleted by key, then inserted again) under tests/compute/writeback: every table
// the import changed (all rows, each value with its type; the clock's values masked), that no other
// table changed, and the import's log rows. TABRON_BLESS=1 records the outcome instead.
struct WriteBackCase {
    const char* name;
    std::vector<const char*> store;                          // statements run on the fixture first
    std::vector<std::pair<const char*, const char*>> files;  // run files: name, lines
    const char* members;
    const char* level = "1";
    const char* method = "1";
};

void PrintTo(const WriteBackCase& c, std::ostream* out) {
    *out << c.name;
}

class CalcWriteBackTest : public CalcImportTest, public testing::WithParamInterface<WriteBackCase> {
  protected:
    // Every table but the registered temporary files (their paths are the test folder's): by name, its
    // rows sorted, each value quoted as SQL quotes it; a number from the clock reads "clock".
    std::map<std::string, std::string> Tables(long long since) {
        std::map<std::string, std::string> tables;
        for (const StringList& table : ReadMainRows(
                 "select name from sqlite_master where type='table' and name<>'DE_FILELIST' order by name")) {
            std::string columns;
            for (const StringList& column :
                 ReadMainRows("select name from pragma_table_info('" + table[0] + "')"))
                columns += (columns.empty() ? "" : "||'|'||") + std::string("case when typeof(\"") +
                           column[0] + "\") in ('integer','real') and \"" + column[0] +
                           "\">=" + std::to_string(since) + " then 'clock' else quote(\"" + column[0] +
                           "\") end";
            std::vector<std::string> rows;
            for (const StringList& row : ReadMainRows("select " + columns + " from \"" + table[0] + "\""))
                rows.push_back(row[0]);
            std::sort(rows.begin(), rows.end());
            std::string text;
            for (const std::string& row : rows)
                text += row + "\n";
            tables[table[0]] = text;
        }
        return tables;
    }
};

TEST_P(CalcWriteBackTest, EndsAsTheRewritingOfEveryCell) {
    const WriteBackCase& c = GetParam();
    for (const char* sql : c.store)
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    for (const auto& [name, text] : c.files)
        WriteRunFile(name, text);
    Env().prefs.isLogging = true;
    const long long since = GetCurrentTimeMs();
    const std::map<std::string, std::string> before = Tables(since);
    const size_t logged = ReadOperationLog().size();
    const bool done = Import(c.members, c.level, c.method);
    std::string outcome = std::string("answer ") + (done ? "true" : "false") + "\n";
    const std::map<std::string, std::string> after = Tables(since);
    for (const auto& [name, rows] : after) {
        const auto was = before.find(name);
        if (was == before.end() || was->second != rows)
            outcome += "== " + name + "\n" + rows;
    }
    for (const auto& [name, rows] : before)
        if (!after.count(name))
            outcome += "== " + name + " dropped\n";
    // The import's own log rows; the cell deletions log their own steps.
    outcome += "== log\n";
    const std::vector<std::string> log = ReadOperationLog();
    for (size_t i = logged; i < log.size(); ++i)
        if (log[i].rfind("--------DeleteDatas|", 0) != 0)
            outcome += log[i] + "\n";
    const std::string path = std::string(TABRON_SOURCE_DIR) + "/tests/compute/writeback/" + c.name + ".txt";
    if (std::getenv("TABRON_BLESS")) {
        std::ofstream(path, std::ios::binary) << outcome;
        return;
    }
    std::string recorded;
    ASSERT_TRUE(ReadFileBytes(path, recorded)) << path;
    EXPECT_EQ(outcome, recorded);
}

const WriteBackCase kWriteBackCases[] = {
    // Values changed, equal, stored with another type, missing, empty, rounded to the stored one; a
    // reported report; a report of the other partition; a stray copy of a cell in that partition.
    {"values",
     {"insert into DA_1_NINT values (3,1,1,1,1)",
      "update DA_2_NINT set VAL=x'33' where VID=3 and SID=1 and XID=2 and YID=1"},
     {{"r",
       "-1\tR3\t110101\t1\t1\t1\t9\n-1\tR3\t110101\t1\t1\t2\t2\n-1\tR3\t110101\t1\t2\t1\t3\n"
       "-1\tR3\t110101\t1\t3\t1\t7\n-1\tR3\t110101\t1\t2\t2\t\n-1\tR3\t110101\t10\t1\t1\t5.4\n"
       "-2\tR2\t1101\t1\t1\t1\t1\n-3\tR1\t11\t1\t1\t1\t5\n-3\tR1\t11\t10\t1\t1\t60\n"}},
     R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")"},
    // Texts and decimals beside the numbers; level headers in the result; header cells stored exactly
    // so, with another type, or missing.
    {"headers",
     {"insert into DA_2_CCHAR values (3,0,0,3,'201003'), (3,1,1,1,'a')",
      "insert into DA_2_NINT values (3,0,0,2,x'31')",
      "insert into DA_2_NFLOAT values (3,1,1,1,2.5), (3,1,1,2,1)"},
     {{"c",
       "-1\tR1\t12\t0\t0\t4\t12\n-1\tR1\t12\t1\t1\t1\tx\n-2\tR3\t110101\t1\t1\t1\ta\n"
       "-2\tR3\t110101\t1\t1\t2\tb\n"},
      {"f", "-2\tR3\t110101\t1\t1\t1\t2.5\n-2\tR3\t110101\t1\t1\t2\t1.5\n-1\tR1\t12\t1\t2\t1\t0.25\n"},
      {"n", "-2\tR3\t110101\t1\t1\t1\t1\n"}},
     R"("deleteMatch":"","delete":"","replace":[["CCHAR","c"],["NFLOAT","f"],["NINT","n"]],"serialTab":"")"},
    // New reports beside an existing one, and a code stored under a level outside the run's.
    {"new_reports",
     {"update KM_VID set MAX_VALUE=100", "update RI_1 set MGT_LEVEL='12' where VID=1"},
     {{"r",
       "-1\tR9\t1101\t1\t1\t1\t4\n-1\tR9\t1101\t1\t2\t1\t5\n-2\tR8\t1102\t1\t1\t1\t6\n"
       "-3\tR3\t110101\t1\t1\t1\t1\n-3\tR3\t110101\t1\t1\t2\t8\n-4\tR1\t11\t1\t1\t1\t7\n"}},
     R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")",
     "11",
     "2"},
    // Serial rows of stored and new row codes, then the plain part.
    {"serial",
     {"insert into DA_1_CCHAR values (1,2,1,0,'a'), (1,2,2,0,'b'), (1,2,3,0,'c')",
      "insert into DA_1_NINT values (1,2,1,1,10), (1,2,2,1,20), (1,2,3,1,30)"},
     {{"s",
       "-1\tR1\t11\t2\ta\t1\t10\n-1\tR1\t11\t2\tb\t1\t21\n-1\tR1\t11\t2\te\t1\t50\n"
       "-1\tR1\t11\t2\td\t1\t40\n-2\tR3\t110101\t2\tk\t1\t9\n"},
      {"p", "-1\tR1\t11\t1\t1\t1\t5\n-1\tR1\t11\t10\t1\t1\t7\n"}},
     R"("deleteMatch":"","delete":"","replace":[["NINT","p"]],"sub":[["2"]],)"
     R"("serialTab":{"deleteMatch":"","delete":"","replace":[["NINT","s"]]})"},
    // Match and cell deletes before the replacement, some of its cells among those deleted.
    {"deletes",
     {},
     {{"m", "-1\tR3\t110101\t1\t2\t-1\n-2\tR1\t11\t10\t-1\t-1\n"},
      {"d", "-1\tR3\t110101\t10\t1\t2\n"},
      {"r", "-1\tR3\t110101\t1\t2\t1\t3\n-1\tR3\t110101\t10\t1\t2\t6\n-2\tR1\t11\t1\t1\t1\t6\n"}},
     R"("deleteMatch":"m","delete":[["NINT","d"]],"replace":[["NINT","r"]],"serialTab":"")"},
    // One code under two Lua VIDs, a stored one and a new one: only the rows of the least VID are taken.
    {"code_twice",
     {"update KM_VID set MAX_VALUE=100"},
     {{"r",
       "-1\tR3\t110101\t1\t1\t1\t4\n-3\tR3\t110101\t1\t1\t2\t5\n-1\tR3\t110101\t1\t2\t1\t6\n"
       "-2\tR9\t1101\t1\t1\t1\t7\n-4\tR9\t1101\t1\t1\t2\t8\n"}},
     R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")",
     "1",
     "2"},
    // One code stored in both partitions (as after a division of the store): the cells, the header cells
    // and the change time go to one of its reports, the same one every step takes.
    {"code_in_two_parts",
     {"insert into RI_1 values (4,1,'R3','201003','110101',1003,1.0)",
      "insert into DA_1_NINT values (4,1,1,1,40), (4,1,1,2,41), (4,0,0,2,1)",
      "insert into DA_1_CCHAR values (4,0,0,1,'R3'), (4,0,0,3,'201003')"},
     {{"r", "-1\tR3\t110101\t1\t1\t1\t9\n-1\tR3\t110101\t1\t1\t2\t2\n-2\tR1\t11\t1\t1\t1\t6\n"},
      {"c", "-1\tR3\t110101\t1\t1\t3\tz\n"}},
     R"("deleteMatch":"","delete":"","replace":[["NINT","r"],["CCHAR","c"]],"serialTab":"")"},
    // A positive VID, which the scripts never write, for a code not stored: the cell of that VID goes.
    {"positive_vid",
     {},
     {{"r", "1\tR9\t11\t1\t1\t1\t4\n-2\tR3\t110101\t1\t1\t1\t8\n"}},
     R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")"},
    // A positive VID that is the VID of another result report, both naming one cell: refused.
    {"same_cell_twice",
     {},
     {{"r", "-1\tR3\t110101\t1\t1\t2\t11\n3\tR9\t110101\t1\t1\t2\t22\n"}},
     R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")"},
    // A result holding a cell twice is refused: nothing is written.
    {"refused",
     {},
     {{"r", "-1\tR1\t11\t1\t1\t1\t4\n-2\tR3\t110101\t1\t1\t1\t8\n-2\tR3\t110101\t1\t1\t1\t9\n"}},
     R"("deleteMatch":"","delete":"","replace":[["NINT","r"]],"serialTab":"")"},
};

INSTANTIATE_TEST_SUITE_P(Roads, CalcWriteBackTest, testing::ValuesIn(kWriteBackCases),
                         [](const testing::TestParamInfo<WriteBackCase>& info) { return info.param.name; });

}  // namespace
