// Batch calculation runs over the shared fixture: row totals, a previous-period carry and deletes are
// computed from the sources and stored; reported reports keep their cells; "@create" makes new reports;
// a failing second formula leaves the first one's values; page scripts compute the same, summary values
// asked of the program.

#include "compute/CalcRun.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>

#include "checks/CheckFixture.h"
#include "checks/DataTransfer.h"
#include "compute/CalcCompile.h"
#include "compute/CalcDefinitions.h"
#include "compute/CalcImport.h"
#include "compute/CalcPageData.h"
#include "compute/CalcPageScripts.h"
#include "handlers/ComputeHandlers.h"
#include "indicators/LuaRun.h"
#include "support/OperationLog.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/TextReplace.h"

namespace {

// Runs a command; its standard output and error.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class CalcRunTest : public CheckFixture {
  protected:
    void SetUp() override {
        CheckFixture::SetUp();
        // Column 3 of C1 is a total; 201003: R1 (partition 1), R2 (partition 2, reported), R3
        // (partition 2); 201002: the same codes and R4 to R6, which 201003 does not have.
        ASSERT_EQ(Env().updateDB("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                                 "INDICATOR_NAME) values ('C1',3,3,'3',1,'合计')"),
                  0);
        // The number columns are whole numbers; the row set says nothing.
        ASSERT_EQ(Env().updateDB("update IN_INDICATOR set LOGIC_TYPE='NINT' where ISET_CODE='C1'"), 0);
        AddReport("1", 1, "R1", "201003", "11", 1000,
                  {{{1, 1, 1, 5}}, {{1, 1, 2, 3}}, {{1, 2, 1, 1}}, {{1, 2, 3, 99}}});
        AddReport("2", 2, "R2", "201003", "1101", 1001, {{{1, 1, 1, 7}}, {{1, 1, 2, 7}}});
        AddReport("2", 3, "R3", "201003", "110101", 1002, {{{1, 1, 1, 2}}, {{1, 2, 2, 4}}, {{10, 1, 1, 8}}});
        ASSERT_EQ(Env().updateDB("insert into ST_2_NINT values (2,99,0,1,1)"), 0);
        AddReport("3", 11, "R1", "201002", "11", 10, {{{1, 1, 3, 40}}});
        AddReport("3", 12, "R2", "201002", "1101", 10, {{{1, 1, 3, 50}}});
        AddReport("3", 13, "R3", "201002", "110101", 10, {{{1, 1, 3, 60}}, {{1, 2, 3, 61}}});
        AddReport("3", 14, "R4", "201002", "12", 10, {{{1, 1, 3, 70}}});
        AddReport("3", 15, "R5", "201002", "12", 10, {{{1, 1, 3, 80}}});
        AddReport("3", 16, "R6", "201002", "12", 10, {{{1, 1, 3, 90}}});
        ASSERT_EQ(Env().updateDB("update KM_VID set MAX_VALUE=100"), 0);
    }

    std::string Define(const std::string& code, const std::string& text, const std::string& execType = "2") {
        EXPECT_EQ(ComputeCreateFormula(
                      R"({"Form_id":"1","calc_formula_Code":")" + code +
                      R"(","calc_formula_Name":"x","Start_time":"201001","End_time":"201012","exec_type":")" +
                      execType + "\"}"),
                  R"({"state":"1", "value":"添加成功"})");
        const std::string id =
            Rows("select CALC_FORMULA_ID from CALC_FORMULA where CALC_FORMULA_CODE='" + code + "'");
        EXPECT_EQ(Env().compileDB("update CALC_FORMULA set CALC_TXT=? where CALC_FORMULA_ID=?", {text, id}),
                  0);
        // The compile runs inside its handler's transaction.
        std::string answer;
        EXPECT_EQ(Env().beginTransaction(), 0);
        CompileCalcFormula(answer, R"({"calc_formula_id":")" + id + "\"}");
        EXPECT_EQ(Env().commitTransaction(), 0);
        EXPECT_EQ(answer, R"({"state":"1","value":"计算公式编译完成"})");
        return id;
    }

    std::string Run(const std::string& ids) {
        EXPECT_EQ(Env().beginTransaction(), 0);
        const std::string reply =
            ExecBathCompute(R"({"calc_formula_id":)" + ids + R"(,"mgt_level":"1"})", nullptr);
        if (reply.find("\"state\":\"1\"") != std::string::npos)
            Env().commitTransaction();
        else
            Env().rollbackTransaction();
        return reply;
    }

    // A summary table waiting for its compile: row 01's first column and count() over the period.
    void AddSummary(int id, const std::string& code, const std::string& period) {
        ASSERT_EQ(Env().updateDB("update US_ROLE set ROLE_TYPE=1 where ROLE_ID=1"), 0);
        ASSERT_EQ(Env().updateDB("insert or ignore into RE_SPECIALITY_PERIODS values ('TJ','YB','201003')"),
                  0);
        ASSERT_EQ(
            Env().compileDB(
                "insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, TABLE_NAME, STYLE, "
                "COMPILE_STATE) values (?,?,?,?,3)",
                {std::to_string(id), code, code,
                 R"J({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1",")J" + period +
                     R"J(","",""]]}},"rows":[{"comb":"R01","row":"1:01"}],)J"
                     R"J("cols":[{"comb":"C1","expr":"A[1:#,1]"},{"comb":"N","expr":"count()"}]})J"}),
            0);
    }

    // A formula reading S1 and S2: S2 reads a period whose partition is missing, so its group fails
    // while S1's succeeds.
    std::string DefineWithAFailingSummary() {
        AddSummary(1, "S1", "this");
        AddSummary(2, "S2", "201001");
        EXPECT_EQ(Env().updateDB("update RE_TAB_TYPE set RPT_PERIOD='YB'"), 0);
        EXPECT_EQ(Env().updateDB(
                      "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201001',9,1)"),
                  0);
        return Define("T1", "@S = summary(S1)\r\n@Z = summary(S2)\r\n[1:01,2] := S{R01,C1} + Z{R01,C1}\r\n");
    }
    static constexpr const char* kSummaryUnfinished =
        R"({"state":"0","value":"计算公式数据源：汇总表S2执行未完成，不能执行计算"})";

    // Publishes the form's page scripts; the path of formula `code`'s.
    std::string PublishedScript(const std::string& code) {
        const std::string published = ComputeFindComputeJsUrl(R"({"form_id":"1"})");
        EXPECT_NE(published.find("\"" + code + "\":{\"URL\""), std::string::npos) << published;
        return GetCalcScriptFolder() + "Calc_" + code + "_" +
               Rows("select ifnull(MODIFY_TIME,0) from CALC_FORMULA where CALC_FORMULA_CODE='" + code + "'") +
               ".js";
    }

    // Runs page script `code` under node over the cells [[sid,xid,yid,val],...] of report A. The
    // page's callCommand answers from `replies` (parameter text -> reply, "*" for any other); every
    // call is printed "ASK <command> <parameter>", then the writes as sid:xid:yid=val or "ERROR
    // <message>".
    std::string RunPageScript(const std::string& code, const std::string& cells, const std::string& replies) {
        EXPECT_EQ(WriteUtf8Text(GetCalcRunFolder() + "cells.json", cells), 1);
        EXPECT_EQ(WriteUtf8Text(GetCalcRunFolder() + "replies.json", replies), 1);
        EXPECT_EQ(
            WriteUtf8Text(GetCalcRunFolder() + "page.js",
                          "const fs = require('fs');\n"
                          "const replies = JSON.parse(fs.readFileSync(process.argv[4], 'utf8'));\n"
                          "globalThis.callCommand = function (run, method, parameter) {\n"
                          "  console.log('ASK ' + run + '_' + method + ' ' + parameter);\n"
                          "  return parameter in replies ? replies[parameter] : (replies['*'] || ''); };\n"
                          "require(process.argv[2]);\n"
                          "const cells = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));\n"
                          "try {\n"
                          "  const r = TabronCalcs[process.argv[5]].run(function (a, s, x, y) {\n"
                          "    for (const c of cells) if (a === 'A' && c[0] === s && c[1] === x && c[2] === "
                          "y) return c[3];\n"
                          "    return null; });\n"
                          "  console.log(r.writes.map(w => w.sid + ':' + w.xid + ':' + w.yid + '=' + "
                          "w.val).join('\\n'));\n"
                          "} catch (e) { console.log('ERROR ' + e.message); }\n"),
            1);
        return RunCommand("node '" + GetCalcRunFolder() + "page.js' '" + PublishedScript(code) + "' '" +
                          GetCalcRunFolder() + "cells.json' '" + GetCalcRunFolder() + "replies.json' '" +
                          code + "'");
    }

    // The number cells of sub-table 1 and 10 of a report, as sid:xid:yid=val.
    std::string Cells(const std::string& code, int vid) {
        return Rows("select SID||':'||XID||':'||YID||'='||VAL from DA_" + code +
                    "_NINT where VID=" + std::to_string(vid) + " and SID > 0 order by SID, XID, YID");
    }
};

TEST_F(CalcRunTest, ComputesTotalsCarriesAndDeletesExceptInReportedReports) {
    const std::string id = Define("T1",
                                  "@B = F1(this-1)\r\n"
                                  "[1:#,3] := [1:#,1] + [1:#,2]\r\n"
                                  "[10:1,2] := B[1:01,3] + B[1:02,3]\r\n"
                                  "[1:02,*] := null\r\n");
    EXPECT_EQ(Run("[[\"" + id + "\"]]"), R"({"state":"1","value":"成功"})");
    // Totals of both rows, the carry of last period's totals, row 02 deleted.
    EXPECT_EQ(Cells("1", 1), "1:1:1=5\n1:1:2=3\n1:1:3=8\n10:1:2=40");
    EXPECT_EQ(Cells("2", 3), "1:1:1=2\n1:1:3=2\n10:1:1=8\n10:1:2=121");
    // The reported report keeps its cells.
    EXPECT_EQ(Cells("2", 2), "1:1:1=7\n1:1:2=7");
    EXPECT_EQ(Rows("select EXE_STATE, TASK_ID > 0 from CALC_TASK_QUEUE where CALC_FORMULA_ID=" + id), "3|1");
    // An outside reader computes the same from the sources: each unreported report's row-01 total and
    // last period's two totals of the report of the same code.
    ASSERT_EQ(
        WriteUtf8Text(GetCalcRunFolder() + "check.py",
                      "import sqlite3, sys\n"
                      "db = sqlite3.connect(sys.argv[1])\n"
                      "def cell(p, vid, s, x, y):\n"
                      "    r = db.execute('select VAL from DA_%s_NINT where VID=? and SID=? and XID=? and "
                      "YID=?' % p, (vid, s, x, y)).fetchone()\n"
                      "    return r[0] if r else 0\n"
                      "for p, vid, code in ((1, 1, 'R1'), (2, 3, 'R3')):\n"
                      "    old = db.execute('select VID from RI_3 where RPT_CODE=?', (code,)).fetchone()[0]\n"
                      "    ok = cell(p, vid, 1, 1, 3) == cell(p, vid, 1, 1, 1) + cell(p, vid, 1, 1, 2) and "
                      "cell(p, vid, 10, 1, 2) == cell(3, old, 1, 1, 3) + cell(3, old, 1, 2, 3)\n"
                      "    print(code, ok)\n"),
        1);
    EXPECT_EQ(RunCommand("python3 '" + GetCalcRunFolder() + "check.py' '" + CGSysEnv::GetAppPath() +
                         "/DB/tabron.db'"),
              "R1 True\nR3 True\n");
    EXPECT_EQ(Rows("select count(*) from RI_1 where LAST_MODIFY > 1000000"), "1");
}

// With operation logging on, the run logs each step of a formula and of the import of its result.
TEST_F(CalcRunTest, TheRunLogsItsStepsAndThoseOfTheImport) {
    const std::string id = Define("T1",
                                  "[1:#,3] := [1:#,1] + [1:#,2]\r\n"
                                  "[1:02,*] := null\r\n");
    Env().prefs.isLogging = true;
    ASSERT_EQ(Run("[\"" + id + "\"]"), R"({"state":"1","value":"成功"})");
    const std::string run = "--ExecBathCompute|", import = "----getDataFromTempFile|",
                      match = "------DeleteDbMatch|", replace = "------ReplaceDbData|";
    EXPECT_TRUE(LogHoldsInOrder({
        run + "ExecBathCompute开始",
        run + "判断公式是否已编译，没编译则调用编译函数",
        run + "基础数据准备:BatchComputeCompilePrepare",
        run + "获取公式编号、名称和修改时间",
        run + "批量执行汇总表",
        run + "查看汇总表编译状态，只要有一个编译未通过，就不执行计算公式",
        run + "生成执行描述文件",
        run + "同步数据",
        run + "非专业管理员，同步用户库",
        run + "生成计算Lua文件",
        run + "生成汇总文件",
        run + "执行计算",
        import + "开始导入计算结果",
        import + "解析各字符串",
        match + "开始删除匹配数据",
        match + "将匹配文件数据，导入到匹配临时表中",
        match + "删除deleteMatch中的的重复记录",
        match + "处理vid，将临时表中的vid(-1,-2...)更新为实际的vid。",
        match + "将上报及验收的报表删除",
        match + "遍历类型删除数据",
        match + "SID= -1整表删除",
        import + "非流水账：执行匹配删除",
        replace + "更新数据",
        replace + "建立更新数据临时表，导入数据",
        replace + "创建各种更新用的临时表",
        replace + "向[更新VID存储表]表插入记录",
        replace + "向[上报数据存储表]表插入记录：要更新的、又已经上报了的",
        replace + "处理已上报报表",
        replace + "处理重码情况",
        replace + "处理重码情况",
        replace + "更新数据表",
        replace + "更新索引表的更新时间",
        replace + "更新完毕，从[导入索引表]中删除要更新的VID报表。剩下的是要新增的报表",
        replace + "新增报表",
        replace + "数据替换更新处理结束",
        import + "非流水账：执行更新替换操作",
        run + "处理计算结果",
        run + "清理本公式的任务表；然后向计算任务列表，插入记录",
        run + "批量计算结束",
    }));
}

// A summary of row 01's first column over each unit's subtree, read back by a formula.
TEST_F(CalcRunTest, ACellFromASummaryHoldsTheSumOfTheReportsUnit) {
    AddSummary(1, "S1", "this");
    // Compiling the formula compiles the waiting summary table, whose items the formula names.
    const std::string id = Define("T1", "@S = summary(S1)\r\n[1:01,2] := S{R01,C1} + S{R01,N}\r\n");
    EXPECT_EQ(Rows("select COMPILE_STATE from SUMMARY_TABLE"), "1");
    EXPECT_EQ(Run("[\"" + id + "\"]"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select EXEC_STATE from SUMMARY_TABLE_INDEX_0"), "3");
    // R1 (unit 11) sums its subtree: 5 + 7 + 2 over three reports; R3 (110101) itself; R2 is reported.
    EXPECT_EQ(Cells("1", 1), "1:1:1=5\n1:1:2=17\n1:2:1=1\n1:2:3=99");
    EXPECT_EQ(Cells("2", 3), "1:1:1=2\n1:1:2=3\n1:2:2=4\n10:1:1=8");
    EXPECT_EQ(Cells("2", 2), "1:1:1=7\n1:1:2=7");
    ASSERT_EQ(
        WriteUtf8Text(
            GetCalcRunFolder() + "check.py",
            "import sqlite3, sys\n"
            "db = sqlite3.connect(sys.argv[1])\n"
            "def subtree(unit):\n"
            "    return [r[0] for r in db.execute('with recursive t(c) as (select ? union select "
            "MGT_LEVEL_CODE from US_MGT_LEVEL l join t on l.SMGT_LEVEL_CODE=t.c and "
            "l.MGT_LEVEL_CODE<>t.c) select c from t', (unit,))]\n"
            "def cell(p, vid, s, x, y):\n"
            "    r = db.execute('select VAL from DA_%s_NINT where VID=? and SID=? and XID=? and "
            "YID=?' % p, (vid, s, x, y)).fetchone()\n"
            "    return r[0] if r else 0\n"
            "def summed(unit):\n"
            "    units, total, count = subtree(unit), 0, 0\n"
            "    for (p,) in db.execute(\"select CODE from RE_RPT_DIV where TAB_TYPE_ID=1 and "
            "PERIOD='201003'\").fetchall():\n"
            "        for vid, level in db.execute('select VID, MGT_LEVEL from RI_%s' % p).fetchall():\n"
            "            if level in units:\n"
            "                total, count = total + cell(p, vid, 1, 1, 1), count + 1\n"
            "    return total + count\n"
            "for p, vid in ((1, 1), (2, 3)):\n"
            "    level = db.execute('select MGT_LEVEL from RI_%s where VID=?' % p, (vid,)).fetchone()[0]\n"
            "    print(vid, cell(p, vid, 1, 1, 2) == summed(level))\n"),
        1);
    EXPECT_EQ(RunCommand("python3 '" + GetCalcRunFolder() + "check.py' '" + CGSysEnv::GetAppPath() +
                         "/DB/tabron.db'"),
              "1 True\n3 True\n");

    // A summary source that cannot be executed stops the run before anything is written.
    ASSERT_EQ(Env().updateDB("update SUMMARY_TABLE set STYLE='{}', COMPILE_STATE=3"), 0);
    ASSERT_EQ(Env().updateDB("update DA_1_NINT set VAL=50 where VID=1 and XID=1 and YID=1"), 0);
    EXPECT_EQ(Run("[\"" + id + "\"]"), R"({"state":"0","value":"所选汇总表未通过编译，请先编译再执行"})");
    EXPECT_EQ(Cells("1", 1), "1:1:1=50\n1:1:2=17\n1:2:1=1\n1:2:3=99");
}

// The summary execution answers success while one table's group failed: the formula must not read it.
TEST_F(CalcRunTest, ASummarySourceWhoseExecutionFailedStopsTheRun) {
    const std::string id = DefineWithAFailingSummary();
    EXPECT_EQ(Run("[\"" + id + "\"]"), kSummaryUnfinished);
    EXPECT_EQ(Cells("1", 1), "1:1:1=5\n1:1:2=3\n1:2:1=1\n1:2:3=99");
}

// The groups' transfers committed both tables running; the command's roll-back must not leave them so.
TEST_F(CalcRunTest, AFailedRunLeavesNoSummaryTableQueuedOrRunning) {
    const std::string id = DefineWithAFailingSummary();
    EXPECT_EQ(compute_exeCompute(R"({"calc_formula_id":[")" + id + R"("],"mgt_level":"1"})"),
              kSummaryUnfinished);
    EXPECT_EQ(Rows("select TABLE_CODE, EXEC_STATE, ERROR_MSG from SUMMARY_TABLE_INDEX_0 order by TABLE_CODE"),
              "S1|-3|计算公式数据源：汇总表S2执行未完成，不能执行计算\nS2|-3|"
              "计算公式数据源：汇总表S2执行未完成，不能执行计算");
}

// The reports outside the run's level are left as they are and read by none; a report whose code the
// source period lacks reads its cells as missing.
TEST_F(CalcRunTest, EachReportReadsItsOwnCellsAndItsSourceReportOfTheSameCode) {
    AddReport("1", 20, "R0", "201003", "12", 1000, {{{1, 1, 1, 9}}, {{1, 1, 3, 1}}});
    ASSERT_EQ(Env().updateDB("delete from RI_3 where VID=13"), 0);
    ASSERT_EQ(Env().updateDB("delete from DA_3_NINT where VID=13"), 0);
    const std::string id = Define("T1", "@B = F1(this-1)\n[1:01,3] := [1:01,1] + B[1:01,3]\n");
    ASSERT_EQ(Env().beginTransaction(), 0);
    EXPECT_EQ(ExecBathCompute(R"({"calc_formula_id":[)" + id + R"(],"mgt_level":"11"})", nullptr),
              R"({"state":"1","value":"成功"})");
    ASSERT_EQ(Env().commitTransaction(), 0);
    EXPECT_EQ(Cells("1", 1), "1:1:1=5\n1:1:2=3\n1:1:3=45\n1:2:1=1\n1:2:3=99");
    EXPECT_EQ(Cells("2", 3), "1:1:1=2\n1:1:3=2\n1:2:2=4\n10:1:1=8");
    EXPECT_EQ(Cells("1", 20), "1:1:1=9\n1:1:3=1");
    EXPECT_EQ(Cells("2", 2), "1:1:1=7\n1:1:2=7");
}

// A cell written, taken back by a delete and written again is stored once, with its last value.
TEST_F(CalcRunTest, ACellWrittenAgainAfterADeleteHoldsItsLastValue) {
    for (const auto& [code, text, cells] : std::vector<std::array<std::string, 3>>{
             {"W1", "[1:01,3] := 5\n[1:01,3] := null\n[1:01,3] := 6\n",
              "1:1:1=5\n1:1:2=3\n1:1:3=6\n1:2:1=1\n1:2:3=99"},
             {"W2", "[1:01,3] := 5\n[1:01,*] := null\n[1:01,3] := 7\n", "1:1:3=7\n1:2:1=1\n1:2:3=99"}}) {
        const std::string id = Define(code, text);
        EXPECT_EQ(Run("[" + id + "]"), R"({"state":"1","value":"成功"})") << code;
        EXPECT_EQ(Cells("1", 1), cells) << code;
    }
}

// The run's result files of task `task` (name -> text), removed.
std::map<std::string, std::string> TakeResultFiles(const std::string& task) {
    std::map<std::string, std::string> files;
    const std::string prefix = "tmp_calc_" + task + "_";
    for (const auto& entry : std::filesystem::directory_iterator(GetCalcRunFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || entry.path().extension() != ".TXT")
            continue;
        EXPECT_TRUE(ReadFileBytes(entry.path().string(), files[name])) << name;
        std::filesystem::remove(entry.path());
    }
    return files;
}

// Runs the guide of task `task` again, over the cells transferred for it; the script's state, or its
// message when it fails.
std::string RunGuideAgain(const std::string& task) {
    const LuaRunOutcome run =
        RunLuaFile(GetCalcRunFolder() + "tmp_com_run_guide_" + task + ".lua", true, {},
                   {{-3, LuaResultKind::Truth}, {-2, LuaResultKind::Text}, {-1, LuaResultKind::Text}});
    return run.failed ? run.errorText : run.truths[0] ? "true" : run.texts[0];
}

// Takes the list of what it reads out of the program of formula `code` in task `task`, as a program
// compiled before the list was has none.
void TakeOutReads(const std::string& code, const std::string& task) {
    const std::string path = GetCalcRunFolder() + "tmp_calc_" + code + "_" + task + "_des.lua";
    std::string text;
    ASSERT_TRUE(ReadFileBytes(path, text));
    const size_t from = text.find(",reads=");
    ASSERT_NE(from, std::string::npos);
    text.erase(from, text.find(",statements=S}", from) - from);
    ASSERT_EQ(WriteUtf8FileRaw(path, text), 1);
}

// The compiled program lists the cells it reads, per source and sub-table (ids, ranges, runs, "any" for a
// long list), and the run reads only those: its result files are those of a run of the same program
// without the list, which reads every cell, as one compiled before the list did.
TEST_F(CalcRunTest, TheRunReadsTheCellsItsProgramListsAndComputesWhatAFullReadComputes) {
    const std::vector<std::array<std::string, 2>> formulas = {
        // one cell from two
        {"[1:01,3] := [1:01,1] + [1:01,2]\n", R"({["A"]={[1]={x={1},y={1,2}}}})"},
        // a total and a run over a range
        {"[1:02,3] := [1:01,1] + [1:01,2]\n[1:#,3] := sum([1:#,1..2])\n",
         R"({["A"]={[1]={x={1,2},y={1,2}}}})"},
        // ranges, "*" and a long range of numbered rows
        {"[10:1,3] := sum([1:01..02,*]) + count([10:1..300,1])\n",
         R"({["A"]={[1]={x={1,2},y={1,2,3}},[10]={x="any",y={1}}}})"},
        // a run read on a sub-table whose columns are numbers
        {"[1:#,3] := [2:#,5] + [1:#,1]\n", R"({["A"]={[1]={x={1,2},y={1}},[2]={x={1,2},y={5}}}})"},
        // a delete, then a cell of the deleted row
        {"[1:02,*] := null\n[1:01,3] := [1:02,1] + 1\n", R"({["A"]={[1]={x={2},y={1}}}})"},
        // a header cell
        {"[10:1,1] := len([0:0,4]) + 1\n", R"({["A"]={[0]={x={0},y={4}}}})"},
        // new reports from the previous period
        {"@B = F1(this-1)\n@create B\n[1:01,3] := B[1:01,3] * 2\n", R"({["B"]={[1]={x={1},y={3}}}})"},
        // a second source of another period, and one that is not read
        {"@B = F1(this-1)\n@D = F1(this)\n[10:1,2] := B[1:01,3] + B[1:02,3] + [1:01,1]\n",
         R"({["A"]={[1]={x={1},y={1}}},["B"]={[1]={x={1,2},y={3}}}})"},
        // a cell written, then read
        {"[1:01,3] := 5\n[1:02,3] := [1:01,3] + [1:02,1]\n", R"({["A"]={[1]={x={1,2},y={1,3}}}})"},
        // nothing read
        {"[1:01,3] := 7\n", "{}"},
    };
    int n = 0;
    for (const auto& [text, reads] : formulas) {
        const std::string code = "L" + std::to_string(++n);
        const std::string id = Define(code, text);
        const std::string program = Rows("select CALC_COMPILE from CALC_FORMULA where CALC_FORMULA_ID=" + id);
        EXPECT_NE(program.find(",reads=" + reads + ",statements=S}"), std::string::npos) << text << program;
        ASSERT_EQ(Run("[" + id + "]"), R"({"state":"1","value":"成功"})") << text;
        const std::string task = Rows("select TASK_ID from CALC_TASK_QUEUE where CALC_FORMULA_ID=" + id);
        const std::map<std::string, std::string> listed = TakeResultFiles(task);
        EXPECT_FALSE(listed.empty()) << text;
        TakeOutReads(code, task);
        EXPECT_EQ(RunGuideAgain(task), "true") << text;
        EXPECT_EQ(TakeResultFiles(task), listed) << text;
    }

    // A cell row that no program names, without a sub-table, stops a full read and no listed one.
    const std::string id = Define("L0", formulas[0][0]);
    ASSERT_EQ(Run("[" + id + "]"), R"({"state":"1","value":"成功"})");
    const std::string task = Rows("select TASK_ID from CALC_TASK_QUEUE where CALC_FORMULA_ID=" + id);
    ASSERT_EQ(RunCommand("sqlite3 '" + CGSysEnv::GetAppPath() + "/" + GetLuaDataDbName() +
                         "' 'insert into dat_1_201003 select VID,NULL,1,9,1 from rpt_1_201003'"),
              "");
    EXPECT_EQ(RunGuideAgain(task), "true");
    TakeOutReads("L0", task);
    EXPECT_NE(RunGuideAgain(task), "true");
}

TEST_F(CalcRunTest, CreateMakesTheMissingReportsWithNewVids) {
    const std::string id = Define("T2", "@B = F1(this-1)\n@create B\n[1:01,3] := B[1:01,3] * 2\n");
    EXPECT_EQ(Run("[\"" + id + "\"]"), R"({"state":"1","value":"成功"})");
    const std::string newCode = Rows("select CODE from RE_RPT_DIV where PERIOD='201003' and NEW_FLAG=1");
    EXPECT_EQ(Rows("select VID, RPT_CODE, MGT_LEVEL, LAST_MODIFY = CREAT_TIME from RI_" + newCode +
                   " where VID > 100 order by VID"),
              "102|R4|12|1\n103|R5|12|1\n104|R6|12|1");
    EXPECT_EQ(Rows("select MAX_VALUE from KM_VID"), "104");
    EXPECT_EQ(Cells(newCode, 103), "1:1:3=160");
    EXPECT_EQ(Rows("select VAL from DA_" + newCode + "_CCHAR where VID=103 and SID=0 and XID=0 order by YID"),
              "R5\n201003\n12");
    EXPECT_EQ(Cells("1", 1), "1:1:1=5\n1:1:2=3\n1:1:3=80\n1:2:1=1\n1:2:3=99");
}

TEST_F(CalcRunTest, ASecondFormulaFailingKeepsTheFirstOnesValues) {
    const std::string first = Define("T3", "[1:01,3] := 11\n");
    const std::string second = Define("T4", "[1:01,3] := 12\n");
    // The second formula's program is damaged after its compile: its import never happens.
    ASSERT_EQ(
        Env().updateDB("update CALC_FORMULA set CALC_COMPILE='return 1' where CALC_FORMULA_ID=" + second), 0);
    EXPECT_EQ(Run("[" + first + "," + second + "]"), R"({"state":"0","value":"计算公式需要重新编译"})");
    EXPECT_EQ(Rows("select VAL from DA_1_NINT where VID=1 and SID=1 and XID=1 and YID=3"), "11");
    EXPECT_EQ(Rows("select CALC_FORMULA_ID from CALC_TASK_QUEUE"), first);
}

// A run whose real result needs more than 15 significant digits at its cell's 2 places, or divides by
// zero, fails naming the cell as the form shows it, and nothing of it is stored; a result of 15 digits is
// stored whole.
TEST_F(CalcRunTest, ARealResultBeyondPrecisionOrNoNumberFailsTheRunInWords) {
    for (const char* sql : {"update RE_FORM set BEGIN_DATE='201001'",
                            "update IN_INDICATOR_SET set STRU_DESC='[{\"fields\":\"code\",\"name\":\"编码\"},"
                            "{\"fields\":\"SCALE\",\"name\":\"小数位\"}]' where ISET_CODE='C1'",
                            "update IN_INDICATOR set LOGIC_TYPE='NFLOAT', OTHERS='\"2\"' where "
                            "ISET_CODE='C1' and INDICATOR_ID=3"})
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    const std::string before =
        Rows("select count(*) from DA_1_NFLOAT") + Rows("select count(*) from DA_2_NFLOAT");
    const std::pair<const char*, const char*> refused[] = {
        {"P1", "[1:01,3] := 12345678901234567.89\n"},
        {"P3", "[1:01,3] := [1:01,1] / 0\n"},
        {"P4", "[1:01,3] := 0 / 0\n"},
    };
    const char* words[] = {"超出精度：实数最多 15 位有效数字（1.23456789012346e+16）", "不是数字（inf）",
                           "不是数字（nan）"};
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(refused[i].second);
        const std::string reply = Run("[" + Define(refused[i].first, refused[i].second) + "]");
        EXPECT_EQ(reply, std::string(R"({"state":"0","value":"计算执行失败：报表R1（一号表（F1），子表1，)") +
                             "行“甲”（01），列“合计”（3））的计算结果" + words[i] + "\"}");
        EXPECT_EQ(Rows("select count(*) from DA_1_NFLOAT") + Rows("select count(*) from DA_2_NFLOAT"), before);
    }
    const std::string fits = Define("P2", "[1:01,3] := 1234567890123.45\n");
    EXPECT_EQ(Run("[" + fits + "]"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select VAL from DA_1_NFLOAT where VID=1 and SID=1 and XID=1 and YID=3"),
              "1234567890123.45");
}

TEST_F(CalcRunTest, AFormulaThatDoesNotCompileStopsTheRun) {
    const std::string id = Define("T5", "[1:01,3] := 11\n");
    ASSERT_EQ(Env().compileDB("update CALC_FORMULA set CALC_TXT='[1:01,3] := ', COMPILE_STATE=-1 where "
                              "CALC_FORMULA_ID=?",
                              {id}),
              0);
    EXPECT_EQ(Run("[" + id + "]"), R"({"state":"0","value":"第1行：公式为空"})");
    // A level that is no code runs nothing.
    EXPECT_EQ(ExecBathCompute(R"({"calc_formula_id":[)" + id + R"(],"mgt_level":"1' or '1"})", nullptr),
              R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(Rows("select VAL from DA_1_NINT where VID=1 and SID=1 and XID=1 and YID=3"), "");
}

// A source the run cannot read names itself: each form is tested once with its first row's period; a
// later row of the same form fails as its data transfer would.
TEST_F(CalcRunTest, ASourceThatCannotBeReadStopsTheRunNamingIt) {
    const std::string id = Define("T8", "[1:01,3] := 11\n");
    const std::pair<const char*, const char*> cases[] = {
        {R"([["$","F1","this"],["A","NOFORM","this"]])", "公式中指定的表式[NOFORM]不存在"},
        {R"([["$","F1","this-2"]])", "公式中指定报告期不存在:未设置前2期"},
        {R"([["$","F1","this"],["A","F1","this-2"]])", "解析报告期错误"},
    };
    for (const auto& [sources, message] : cases) {
        SCOPED_TRACE(sources);
        ASSERT_EQ(Env().compileDB("update CALC_FORMULA set CALC_DATASOURCE=? where CALC_FORMULA_ID=?",
                                  {std::string(R"({"DataSource":)") + sources + "}", id}),
                  0);
        EXPECT_EQ(Run("[" + id + "]"), std::string(R"({"state":"0","value":")") + message + "\"}");
    }
    EXPECT_EQ(Rows("select VAL from DA_1_NINT where VID=1 and SID=1 and XID=1 and YID=3"), "");
}

TEST_F(CalcRunTest, HostileTextsCompileToAnErrorAndRunNothing) {
    const std::string id = Define("T8", "[1:01,3] := 1\n");
    const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"[1:01,3] := " + deep, "公式文本过长"},
             {"[1:01,3] := " + std::string(30000, '(') + "1", "第1行：公式过长"},
             {"[1:01,3] := " + std::string(41, '(') + "1" + std::string(41, ')'), "第1行：公式嵌套超过40层"},
             {"[1:01,3] := \"a]]b\" & os.execute(\"touch x\")", "第1行：无法识别的名称“os”"},
             {"[1:01,3] := \"]] os.exit() --[[\"", ""}}) {
        ASSERT_EQ(Env().compileDB("update CALC_FORMULA set CALC_TXT=? where CALC_FORMULA_ID=?", {text, id}),
                  0);
        std::string answer;
        CompileCalcFormula(answer, R"({"calc_formula_id":")" + id + "\"}");
        if (message.empty())
            EXPECT_EQ(answer, R"({"state":"1","value":"计算公式编译完成"})");
        else
            EXPECT_EQ(answer, R"({"state":"0","value":")" + message + "\"}") << text.substr(0, 40);
    }
    // The text that compiled is a text: the run writes it and nothing else happens.
    EXPECT_EQ(Run("[" + id + "]"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select VAL from DA_1_NINT where VID=1 and SID=1 and XID=1 and YID=3"), "0");
}

TEST_F(CalcRunTest, ThePageScriptComputesWhatTheBatchRunStores) {
    const std::string text =
        "[1:#,3] := [1:#,1] + [1:#,2] * 1.5\n[10:1,2] := if([1:01,1] > 4, [1:01,1] & \"x\", 0)\n[10:1,1] := "
        "null\n";
    const std::string batch = Define("T6", text);
    Define("T7", text, "1");
    // The batch program is a Lua chunk luac accepts.
    ASSERT_EQ(
        WriteUtf8Text(GetCalcRunFolder() + "prog.lua", Rows("select CALC_COMPILE from CALC_FORMULA where "
                                                            "CALC_FORMULA_ID=" +
                                                            batch)),
        1);
    EXPECT_EQ(RunCommand("luac5.1 -p '" + GetCalcRunFolder() + "prog.lua'"), "");
    const std::string cells = "[[1,1,1,5],[1,1,2,3],[1,2,1,1],[1,2,3,99]]";
    EXPECT_EQ(Run("[" + batch + "]"), R"({"state":"1","value":"成功"})");
    ASSERT_EQ(ComputeFindComputeJsUrl(R"({"form_id":"1"})"),
              R"({"state":"1","value":{"T7":{"URL":")" + GetCalcScriptFolder() + "Calc_T7_" +
                  Rows("select ifnull(MODIFY_TIME,0) from CALC_FORMULA where CALC_FORMULA_CODE='T7'") +
                  R"(.js"}}})");
    const std::string script =
        GetCalcScriptFolder() + "Calc_T7_" +
        Rows("select ifnull(MODIFY_TIME,0) from CALC_FORMULA where CALC_FORMULA_CODE='T7'") + ".js";
    ASSERT_EQ(WriteUtf8Text(
                  GetCalcRunFolder() + "run.js",
                  "require(process.argv[2]);\nvar cells = " + cells +
                      ";\nvar r = TabronCalcs.T7.run(function (a, s, x, y) {\n"
                      "  for (var c of cells) if (a === 'A' && c[0] === s && c[1] === x && c[2] === y) "
                      "return c[3];\n  return null; });\n"
                      "console.log(r.writes.map(function (w) { return w.sid + ':' + w.xid + ':' + w.yid + "
                      "'=' + w.val + ':' + w.type; }).join('\\n'));\n"
                      "console.log(JSON.stringify(r.deletes));\n"),
              1);
    EXPECT_EQ(RunCommand("node '" + GetCalcRunFolder() + "run.js' '" + script + "'"),
              "1:1:3=10:NINT\n1:2:3=1:NINT\n10:1:2=0:NINT\n"
              "[{\"sid\":10,\"xid\":1,\"yid\":1}]\n");
    // The batch run stored the same, the whole-number type rounding 9.5 and the text counting 0.
    EXPECT_EQ(Cells("1", 1), "1:1:1=5\n1:1:2=3\n1:1:3=10\n1:2:1=1\n1:2:3=1\n10:1:2=0");
}

// A statement reads what the statements before it wrote or deleted in the same report, in the page as
// in the batch run: a total written first and read by the next line, a cell deleted and then read as
// empty.
TEST_F(CalcRunTest, ThePageScriptReadsTheEarlierStatementsWritesAsTheBatchRunDoes) {
    const std::string text =
        "[1:01,3] := [1:01,1] + [1:01,2]\n[1:02,3] := [1:01,3] * 2\n[1:02,1] := null\n"
        "[1:02,2] := [1:02,1] + 4\n";
    const std::string batch = Define("T6", text);
    Define("T8", text, "1");
    EXPECT_EQ(Run("[" + batch + "]"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Cells("1", 1), "1:1:1=5\n1:1:2=3\n1:1:3=8\n1:2:2=4\n1:2:3=16");
    const std::string cells = "[[1,1,1,5],[1,1,2,3],[1,2,1,1],[1,2,3,99]]";
    EXPECT_EQ(RunPageScript("T8", cells, "{}"), "1:1:3=8\n1:2:3=16\n1:2:2=4\n");
}

// The page script of a formula reading a summary asks the program for the values of its report's unit
// and computes what the batch run stores for that report.
TEST_F(CalcRunTest, ThePageScriptReadsTheSummaryOfItsReportsUnitAsTheBatchRunDoes) {
    AddSummary(1, "S1", "this");
    const std::string text = "@S = summary(S1)\r\n[1:01,2] := S{R01,C1} + S{R01,N}\r\n";
    const std::string batch = Define("T1", text);
    Define("T9", text, "1");
    EXPECT_EQ(Run("[\"" + batch + "\"]"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(RunCommand("node --check '" + PublishedScript("T9") + "'"), "");
    for (const auto& [partition, vid] :
         std::vector<std::pair<std::string, std::string>>{{"1", "1"}, {"2", "3"}}) {
        // The report's stored cells, its header with the level among them.
        const std::string cells = Rows(
            "select json_group_array(json_array(SID,XID,YID,VAL)) from (select SID,XID,YID,VAL from DA_" +
            partition + "_NINT where VID=" + vid + " union all select SID,XID,YID,VAL from DA_" + partition +
            "_CCHAR where VID=" + vid + ")");
        // The script asks; the real command answers.
        const std::string asked = RunPageScript("T9", cells, "{}");
        const std::string prefix = "ASK compute_getComputedData ";
        ASSERT_EQ(asked.compare(0, prefix.size(), prefix), 0) << asked;
        const std::string parameter = asked.substr(prefix.size(), asked.find('\n') - prefix.size());
        const std::string level = Rows("select MGT_LEVEL from RI_" + partition + " where VID=" + vid);
        EXPECT_EQ(parameter, R"({"cal_desc":{"from":"2","tabcode":"S1","unitcode":{"type":"1"},)"
                             R"("select":[["R01","C1"],["R01","N"]]},"cal_data":[[")" +
                                 level + R"("]]})");
        const std::string reply = ComputeGetComputedData(parameter);
        const std::string answered =
            RunPageScript("T9", cells, "{" + QuoteJsonText(parameter) + ":" + QuoteJsonText(reply) + "}");
        EXPECT_EQ(answered, asked.substr(0, asked.find('\n') + 1) + "1:1:2=" +
                                Rows("select VAL from DA_" + partition + "_NINT where VID=" + vid +
                                     " and SID=1 and XID=1 and YID=2") +
                                "\n")
            << reply;
    }
}

// Values as the stored rows hold them, the command's failures, and a summary the compile cannot see.
TEST_F(CalcRunTest, ThePageScriptReadsSummaryRepliesAsTheBatchRunReadsTheRows) {
    AddSummary(1, "S1", "this");
    Define("T9",
           "@S = summary(S1)\n[1:01,1] := if(isnull(S{R01,C1}), -1, len(S{R01,C1}))\n"
           "[1:01,2] := len(S{R01,N})\n[1:01,3] := S{R01,N} * 2\n",
           "1");
    const std::string cells = R"([[0,0,1,"R1"],[0,0,4," 11 "]])";
    const std::string ask =
        R"(ASK compute_getComputedData {"cal_desc":{"from":"2","tabcode":"S1","unitcode":{"type":"1"},)"
        R"("select":[["R01","C1"],["R01","N"]]},"cal_data":[["11"]]})"
        "\n";
    for (const auto& [list, writes] : std::vector<std::pair<std::string, std::string>>{
             // A text, and a text that reads as a number: the number (12, not "12.0").
             {R"([[1,"R01","C1","a]b"],[1,"R01","N","12.0"]])", "1:1:1=3\n1:1:2=2\n1:1:3=24"},
             // A field the row lacks, a bare number.
             {R"([[1,"R01","C1",],[1,"R01","N",1e3]])", "1:1:1=-1\n1:1:2=4\n1:1:3=2000"},
             // A left-out item, null.
             {R"([[1,"R01","N",null]])", "1:1:1=-1\n1:1:2=0\n1:1:3=0"}}) {
        const std::string reply = R"({"state":"1","value":"ReturnDATA=)" +
                                  ReplaceAllText(ReplaceAllText(list, "\\", "\\\\"), "\"", "\\\"") +
                                  ";CalcDATA=\"}";
        EXPECT_EQ(RunPageScript("T9", cells, R"({"*":)" + QuoteJsonText(reply) + "}"), ask + writes + "\n")
            << list;
    }
    // A refusal reaches the page with its message; no reply at all is a failure too.
    EXPECT_EQ(
        RunPageScript(
            "T9", cells,
            R"({"*":"{\"state\":\"0\",\"value\":\"计算公式数据源：汇总表S1编译未通过，不能执行计算 \"}"})"),
        ask + "ERROR 计算公式数据源：汇总表S1编译未通过，不能执行计算 \n");
    EXPECT_EQ(RunPageScript("T9", cells, "{}"), ask + "ERROR 获得汇总数据失败\n");

    // A summary table without descriptions does not compile, in a page formula as in a batch one.
    for (const std::string execType : {"1", "2"}) {
        const std::string id = Rows("select CALC_FORMULA_ID from CALC_FORMULA where CALC_FORMULA_CODE='T9'");
        ASSERT_EQ(Env().compileDB("update CALC_FORMULA set EXEC_TYPE=?, CALC_TXT=? where CALC_FORMULA_ID=?",
                                  {execType, "@Z = summary(S7)\n[1:01,1] := Z{R01,C1}\n", id}),
                  0);
        std::string answer;
        CompileCalcFormula(answer, R"({"calc_formula_id":")" + id + "\"}");
        EXPECT_EQ(answer, R"({"state":"0","value":"第2行：汇总表S7没有行列描述"})") << execType;
    }
}

}  // namespace
