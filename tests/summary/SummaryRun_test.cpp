// Summary runs over the check fixture's form and level tree: every unit's numbers equal the sums that
// python's sqlite3 computes over the main database's cells of that unit's subtree, with a
// previous-period source, filtered row items and count(); the generated scripts pass luac5.1 -p and the
// merge result parses; a failing group marks its tables -3 while the others reach 3.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "forms/FormDependants.h"
#include "handlers/SummaryHandlers.h"
#include "indicators/SummaryCompileState.h"
#include "json/JsonPath.h"
#include "summary/SummaryCompile.h"
#include "summary/SummaryExecution.h"
#include "summary/SummaryPages.h"
#include "summary/SummaryResultTables.h"
#include "summary/SummaryRunFixture.h"
#include "support/FaultSweep.h"
#include "support/IoFaults.h"
#include "support/OperationLog.h"

namespace fs = std::filesystem;

namespace {

// The judge: per unit and row item the values, computed by python's sqlite3 from DA_/RI_ of the main
// database, compared with ROW_DATA; prints "OK" or the differences.
const char* const kJudge = R"PY(
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
def parts(period):
    return [r[0] for r in db.execute("select CODE from RE_RPT_DIV where TAB_TYPE_ID=1 and PERIOD=?", (period,))]
def levels(unit):
    return [r[0] for r in db.execute("with recursive t(c) as (select ? union select MGT_LEVEL_CODE from US_MGT_LEVEL l join t on l.SMGT_LEVEL_CODE=t.c and l.MGT_LEVEL_CODE<>t.c) select c from t", (unit,))]
def reports(period, unit):
    out = []
    for p in parts(period):
        for vid, code, level in db.execute("select VID, RPT_CODE, MGT_LEVEL from RI_%s" % p):
            if level in levels(unit):
                out.append((p, vid, code))
    return out
def cell(p, vid, s, x, y):
    r = db.execute("select VAL from DA_%s_NINT where VID=? and SID=? and XID=? and YID=?" % p, (vid, s, x, y)).fetchone()
    return r[0] if r else 0
def anycell(period, code, s, x, y):
    for p in parts(period):
        for (vid,) in db.execute("select VID from RI_%s where RPT_CODE=?" % p, (code,)):
            return cell(p, vid, s, x, y)
    return 0
filters = {"R01": None, "R02": None, "R01F": lambda p, v: cell(p, v, 1, 1, 1) > 5,
           "R02F": lambda p, v: cell(p, v, 1, 2, 2) >= 4 and not cell(p, v, 1, 1, 1) == 7}
xids = {"R01": 1, "R02": 2, "R01F": 1, "R02F": 2}
bad = []
got = {(u, c): json.loads(d) for u, c, d in db.execute("select UNIT_CODE, COMB_CODE, ROW_DATA from SUMMARY_TABLE_DATA_0 where TABLE_CODE='S1'")}
units = set(u for u, c in got)
want_units = set([" "] + [l for (l,) in db.execute("select MGT_LEVEL_CODE from US_MGT_LEVEL") if reports("201003", l)])
if units != want_units:
    bad.append("units %s want %s" % (sorted(units), sorted(want_units)))
for unit in want_units:
    for comb, x in xids.items():
        passing = [(p, v, c) for p, v, c in reports("201003", unit) if not filters[comb] or filters[comb](p, v)]
        codes = set(c for p, v, c in passing)
        a1 = sum(cell(p, v, 1, x, 1) for p, v, c in passing)
        a2 = sum(cell(p, v, 1, x, 2) for p, v, c in passing)
        b1 = sum(cell(p, v, 1, x, 1) for p, v, c in reports("201002", unit) if not filters[comb] or c in codes)
        want = [a1, a1 + a2 * 2, b1, len(passing)]
        if got.get((unit, comb)) != want:
            bad.append("%r %s: %s want %s" % (unit, comb, got.get((unit, comb)), want))
print("OK" if not bad else "\n".join(bad))
)PY";

std::string RunShellCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "popen failed";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

class SummaryRunTest : public SummaryRunFixture {
  protected:
    std::string Judge() {
        const std::string script = CGSysEnv::GetAppPath() + "/judge.py";
        FILE* file = fopen(script.c_str(), "w");
        fputs(kJudge, file);
        fclose(file);
        return RunShellCommand("python3 " + script + " " + CGSysEnv::GetAppPath() + "/DB/tabron.db 2>&1");
    }
};

TEST_F(SummaryRunTest, EveryUnitHoldsTheSumsOfItsSubtree) {
    EXPECT_EQ(Execute("[\"1\"]"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select TABLE_CODE, EXEC_STATE, ERROR_MSG from SUMMARY_TABLE_INDEX_0"), "S1|3|");
    EXPECT_EQ(Judge(), "OK");
    EXPECT_EQ(Rows("select UNIT_CODE, UNIT_NAME from SUMMARY_UNIT_INDEX_0 order by UNIT_CODE"),
              " |全国\n11|北京\n1101|东城\n110101|东华门\n12|天津\n1201|和平");
    EXPECT_EQ(Rows("select COMB_CODE, ORDER_NUM from SUMMARY_RESULT_X_0 order by ORDER_NUM"),
              "C1|1\nC2|2\nC3|3\nN|4");
    // The unit's numbers, spelled out once for the top level.
    EXPECT_EQ(Rows("select ROW_DATA from SUMMARY_TABLE_DATA_0 where UNIT_CODE=' ' and COMB_CODE='R01'"),
              "[33,47,16,5]");
}

// With operation logging on, a group's steps log around the script run and the result import.
TEST_F(SummaryRunTest, AGroupLogsItsSteps) {
    Env().prefs.isLogging = true;
    ASSERT_EQ(Execute("[\"1\"]"), R"({"state":"1","value":"成功"})");
    EXPECT_TRUE(LogHoldsInOrder({
        "--UniteSummaryFormula|ExeSummary开始",
        "-- --ExeSummary|生成汇总公式文本文件、运行向导文件开始",
        "-- --ExeSummary|生成汇总公式文本文件、运行向导文件结束",
        "-- --ExeSummary|汇总调用lua开始",
        "-- --ExeSummary|汇总调用lua结束",
        "-- --ExeSummary|SaveSummaryResult开始",
        "-- -- --SaveSummaryResult|处理汇总结果数据、导入DB开始",
        "-- -- --SaveSummaryResult|处理汇总结果数据、导入DB结束",
        "-- --ExeSummary|SaveSummaryResult结束",
        R"(--UniteSummaryFormula|ExeSummary结束 结果：{"state":"1"})",
    }));
}

TEST_F(SummaryRunTest, GeneratedScriptsAreValidLuaAndTheMergeResultParses) {
    EXPECT_EQ(Execute("[\"1\"]"), R"({"state":"1","value":"成功"})");
    // Keep the files: the run's clean-up is the handler's.
    int checked = 0;
    for (const std::string folder :
         {CGSysEnv::GetAppPath() + "/WEBAPP/lua/summaryunite", CGSysEnv::GetAppPath() + "/summary"})
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("tmp_summaryunite_", 0) == 0 || name == "main.lua" ||
                name.rfind("tmp_sumguid_", 0) == 0 || name.rfind("tmp_sv_guid_", 0) == 0) {
                EXPECT_EQ(RunShellCommand("luac5.1 -p '" + entry.path().string() + "' 2>&1 && echo ok"), "ok")
                    << name;
                ++checked;
            }
            if (name.size() > 7 && name.substr(name.size() - 7) == "_ind.js") {
                EXPECT_EQ(RunShellCommand("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" +
                                          entry.path().string() + "' 2>&1 && echo ok"),
                          "ok");
                ++checked;
            }
        }
    EXPECT_GE(checked, 4);
}

TEST_F(SummaryRunTest, AFailingGroupMarksItsTablesWhileTheOthersReachThree) {
    // S2 reads a period whose partition is missing from the transfer: a group of its own that fails.
    AddTable(2, "S2",
             R"({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1","201001","",""]]}},)"
             R"("rows":[{"comb":"R01","row":"1:01"}],"cols":[{"comb":"C1","expr":"A[1:#,1]"}]})");
    AddTable(3, "S3", "{}");
    // S4 reads a period long before any: its formula cannot be made, so the run leaves it out.
    AddTable(4, "S4",
             R"({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1","this-99","",""]]}},)"
             R"("rows":[{"comb":"R01","row":"1:01"}],"cols":[{"comb":"C1","expr":"A[1:#,1]"}]})");
    ASSERT_EQ(Env().updateDB("update RE_TAB_TYPE set RPT_PERIOD='YB'"), 0);
    ASSERT_EQ(Env().updateDB("drop table if exists RI_9"), 0);
    ASSERT_EQ(Env().updateDB(
                  "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201001',9,1)"),
              0);
    EXPECT_EQ(Execute("[\"1\",\"2\",\"3\",\"4\"]"), R"({"state":"1","value":"成功"})");
    const std::string states = Rows(
        "select TABLE_CODE, EXEC_STATE, ERROR_MSG <> '' from SUMMARY_TABLE_INDEX_0 "
        "order by TABLE_CODE");
    // S3, never compiled, and S4, left out, are marked failed with their reasons too.
    EXPECT_EQ(states, "S1|3|0\nS2|-3|1\nS3|-3|1\nS4|-3|1");
    EXPECT_EQ(Judge(), "OK");
}

// The mark of a group that fails on its own is a write like any other: under every statement fault the
// run fails as it was, or marks S2 failed and S1 done as a run without the fault does.
TEST_F(SummaryRunTest, AFailingGroupIsMarkedUnderEveryStatementFault) {
    AddTable(2, "S2",
             R"({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1","201001","",""]]}},)"
             R"("rows":[{"comb":"R01","row":"1:01"}],"cols":[{"comb":"C1","expr":"A[1:#,1]"}]})");
    ASSERT_EQ(Env().updateDB("update RE_TAB_TYPE set RPT_PERIOD='YB'"), 0);
    ASSERT_EQ(Env().updateDB("drop table if exists RI_9"), 0);
    ASSERT_EQ(Env().updateDB(
                  "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201001',9,1)"),
              0);
    // A first run leaves the scripts and work files every later run writes again after its part-way commit.
    const auto run = [] { return collectRptBrowse_exeCollectRpt(R"({"table_id":[["1"],["2"]]})"); };
    ASSERT_EQ(run(), R"({"state":"1","value":"成功"})");
    std::string reply;
    // The run may stop where it commits: its queue marks, and the data transfer of S1's group.
    for (const CSweepFinding& finding : SweepStatementFaults(run, reply, {{1, 2}}))
        ADD_FAILURE() << finding.what;
    EXPECT_EQ(reply, R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select TABLE_CODE, EXEC_STATE from SUMMARY_TABLE_INDEX_0 order by TABLE_CODE"),
              "S1|3\nS2|-3");
}

// A group that meets a fault of its own files fails alone: the run answers success, the group's tables
// are marked failed with the step's message and the other group's tables are done as without the fault.
// S2 reads the last period alone, a group of its own.
TEST_F(SummaryRunTest, AGroupWhoseFilesFailFailsAlone) {
    AddTable(2, "S2",
             R"({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1","201002","",""]]}},)"
             R"("rows":[{"comb":"R01","row":"1:01"}],"cols":[{"comb":"C1","expr":"A[1:#,1]"}]})");
    ASSERT_EQ(Env().updateDB("update RE_TAB_TYPE set RPT_PERIOD='YB'"), 0);
    const std::string success = R"({"state":"1","value":"成功"})";
    const auto states = [this] {
        return Rows(
            "select TABLE_CODE, EXEC_STATE, ERROR_MSG <> '' from SUMMARY_TABLE_INDEX_0 order by TABLE_CODE");
    };
    const auto results = [this](const std::string& code) {
        return Rows("select UNIT_CODE, COMB_CODE, ROW_DATA from SUMMARY_TABLE_DATA_0 where TABLE_CODE='" +
                    code + "' order by UNIT_CODE, COMB_CODE");
    };
    CFixtureSnapshot fixture("data3_");
    CIoCallCounts counts;
    {
        const CIoFault counting(IoFaultKind::ReadError, 0);
        ASSERT_EQ(Execute("[\"1\",\"2\"]"), success);
        counts = CountIoCalls();
    }
    ASSERT_EQ(states(), "S1|3|0\nS2|3|0");
    const std::string faultFree[] = {results("S1"), results("S2")};
    ASSERT_NE(faultFree[1], "");

    // The run's last read is a result file of its last group.
    std::string error;
    ASSERT_TRUE(fixture.Restore(error)) << error;
    std::string reply;
    {
        const CIoFault last(IoFaultKind::ReadError, counts.reads);
        reply = Execute("[\"1\",\"2\"]");
        EXPECT_TRUE(HasIoFaultFired());
    }
    EXPECT_EQ(reply, success);
    const std::string after = states();
    ASSERT_TRUE(after == "S1|3|0\nS2|-3|1" || after == "S1|-3|1\nS2|3|0") << after;
    const int done = after == "S1|3|0\nS2|-3|1" ? 0 : 1;
    EXPECT_EQ(results(done == 0 ? "S1" : "S2"), faultFree[done]);

    // Without the transfer folder every group fails alone, each marked with its message.
    ASSERT_TRUE(fixture.Restore(error)) << error;
    const std::string transfer = CGSysEnv::GetAppPath() + "/transfer";
    fs::rename(transfer, transfer + "-aside");
    reply = Execute("[\"1\",\"2\"]");
    fs::remove_all(transfer);
    fs::rename(transfer + "-aside", transfer);
    EXPECT_EQ(reply, success);
    EXPECT_EQ(states(), "S1|-3|1\nS2|-3|1");
    EXPECT_EQ(Rows("select count(*) from SUMMARY_TABLE_DATA_0"), "0");
}

TEST_F(SummaryRunTest, AUserWhoIsNotTheManagerReadsTheirOwnCopy) {
    ASSERT_EQ(Env().updateDB("update US_ROLE set ROLE_TYPE=0 where ROLE_ID=1"), 0);
    EXPECT_EQ(Execute("[\"1\"]"), R"({"state":"1","value":"成功"})");
    EXPECT_TRUE(fs::exists(CGSysEnv::GetAppPath() + "/DB/data3_TJ_0.db"));
    EXPECT_EQ(Rows("select TABLE_CODE, EXEC_STATE, ERROR_MSG from SUMMARY_TABLE_INDEX_0"), "S1|3|");
    EXPECT_EQ(Judge(), "OK");
}

TEST_F(SummaryRunTest, PublishingAFormRecompilesTheTablesThatReadIt) {
    // Publishing recompiles inside its handler's transaction.
    ASSERT_EQ(Env().beginTransaction(), 0);
    RecompileSummaryTablesUsingForm("F1");
    ASSERT_EQ(Env().commitTransaction(), 0);
    EXPECT_EQ(Rows("select COMPILE_STATE, COMPILE_FORMULA <> '' from SUMMARY_TABLE"), "1|1");
    // The corner, four columns, four rows.
    EXPECT_EQ(Rows("select count(*) from SUMMARY_TABLE_XY_DESC where TABLE_CODE='S1'"), "9");
}

TEST_F(SummaryRunTest, TheCommandQueuesThenRunsAndKeepsTheOutcomeOfAFailedRun) {
    EXPECT_EQ(collectRptBrowse_exeCollectRpt(R"({"table_id":[["1"]]})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(
        Rows("select TABLE_CODE, EXEC_STATE, ERROR_MSG, SUM_TIME >= CREATE_TIME from SUMMARY_TABLE_INDEX_0"),
        "S1|3||1");
    EXPECT_EQ(Judge(), "OK");
    // A merge that fails: the run is rolled back, its outcome written after.
    const std::string merge = CGSysEnv::GetAppPath() + "/WEBAPP/lua/summaryunite/tal_createFunc.lua";
    FILE* file = fopen(merge.c_str(), "w");
    fputs("function MainGetFunction() error(\"合并\\\"坏了\") end", file);
    fclose(file);
    const std::string reply = collectRptBrowse_exeCollectRpt(R"({"table_id":["1"]})");
    EXPECT_EQ(reply.rfind(R"({"state":"0","value":"公式合并失败：)", 0), 0u) << reply;
    EXPECT_NE(reply.find(R"(tal_createFunc.lua:1: 合并'坏了"})"), std::string::npos) << reply;
    EXPECT_EQ(
        Rows("select EXEC_STATE, ERROR_MSG like '公式合并失败：%合并''坏了' from SUMMARY_TABLE_INDEX_0"),
        "-3|1");
}

TEST_F(SummaryRunTest, UncompiledTablesAreRefused) {
    ASSERT_EQ(Env().updateDB("update SUMMARY_TABLE set STYLE='{}' where TABLE_ID=1"), 0);
    EXPECT_EQ(Execute("[\"1\"]"), R"({"state":"0","value":"所选汇总表未通过编译，请先编译再执行"})");
    EXPECT_EQ(ExecuteSummaryTables(R"({"table_id":[]})"), R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(ExecuteSummaryTables(R"({"table_id":["1 or 1=1"]})"),
              R"({"state":"0","value":"传入参数不符要求"})");
}

TEST_F(SummaryRunTest, SetsMarkOnlyTheTablesWhoseIsetCodeRowsNameThemExactly) {
    struct Case {
        const char* style;
        bool markedForAB;
    };
    const Case cases[] = {
        {R"({"iset_code":[["AB"],["R1"]],"setting":{}})", true},  // the exact name
        {R"({"iset_code":["AB"],"setting":{}})", true},           // a row of one text
        {R"({"iset_code":[["ABC"]],"setting":{}})", false},       // a longer code
        {R"({"iset_code":[["R1","AB"]],"setting":{}})", false},   // not the first cell
        {R"({"iset_code":[["R1"]],"setting":{"1":{"filter":"AB.code=='01'"}}})", false},  // another member
        {R"({"iset_code":[["ab"]],"setting":{}})", false},                                // another case
        {R"({"iset_code":[["AB"]],"setting":)", false},  // a style that does not parse
        {R"({"ISET_CODE":[["AB"]]})", true},             // the key in any case
        {R"({"iset_code":[["AxB"],["A%B"]]})", false},   // "_" and "%" are no wildcards
    };
    std::string expected = "1|1|f|5";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int id = 10 + static_cast<int>(i);
        AddTable(id, "T" + std::to_string(id), cases[i].style);
        expected += "\n" + std::to_string(id) + (cases[i].markedForAB ? "|3||0" : "|1|f|5");
    }
    ASSERT_EQ(Env().updateDB("update SUMMARY_TABLE set COMPILE_STATE=1, COMPILE_FORMULA='f', COMPILE_TIME=5"),
              0);
    EXPECT_EQ(MarkSummaryTablesUncompiled("AB"), "");
    EXPECT_EQ(
        Rows("select TABLE_ID, COMPILE_STATE, COMPILE_FORMULA, COMPILE_TIME from SUMMARY_TABLE order by "
             "TABLE_ID"),
        expected);
    EXPECT_EQ(MarkSummaryTablesUncompiled("A_B"), "");
    EXPECT_EQ(MarkSummaryTablesUncompiled("A%B"), "");
    EXPECT_EQ(Rows("select TABLE_ID from SUMMARY_TABLE where COMPILE_STATE=3 and TABLE_ID=18"), "18");
    EXPECT_EQ(Rows("select count(*) from SUMMARY_TABLE where COMPILE_STATE=3"), "4");
}

TEST_F(SummaryRunTest, AManagementLevelChangeMarksOnlyTheStylesOfItsSet) {
    AddTable(10, "T10", R"({"iset_code":[["MGT_LEVEL"]]})");
    AddTable(11, "T11", R"({"iset_code":[["MGT_LEVEL2"]]})");
    AddTable(12, "T12", R"({"iset_code":[["R1"]],"note":"MGT_LEVEL"})");
    ASSERT_EQ(Env().updateDB("update SUMMARY_TABLE set COMPILE_STATE=1"), 0);
    EXPECT_EQ(MarkSummaryTablesUncompiled("MGT_LEVEL"), "");
    EXPECT_EQ(Rows("select TABLE_ID from SUMMARY_TABLE where COMPILE_STATE=3"), "10");
}

TEST(SummaryPages, SpreadsItemsEvenly) {
    EXPECT_EQ(SplitCountIntoPages(25, 10), (std::vector<int>{9, 8, 8}));
    EXPECT_EQ(SplitCountIntoPages(20, 10), (std::vector<int>{10, 10}));
    EXPECT_EQ(SplitCountIntoPages(12, 10), (std::vector<int>{6, 6}));
    EXPECT_TRUE(SplitCountIntoPages(0, 10).empty());
}

}  // namespace
