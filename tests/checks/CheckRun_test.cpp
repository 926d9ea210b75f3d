// Check runs over the shared fixture: row, column, previous-period and warning formulas find exactly
// the planted errors; a rerun examines only changed reports, a formula save all of them; a run of
// 10001 reports goes in two batches.

#include "checks/CheckRuns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "checks/BatchCheckStates.h"
#include "checks/CheckCompile.h"
#include "checks/CheckFixture.h"
#include "checks/DataTransfer.h"
#include "db/CppSQLite3.h"
#include "handlers/BatchCheckHandlers.h"
#include "reportdata/CheckOutcomeSelections.h"
#include "support/IoFaults.h"
#include "support/OperationLog.h"
#include "util/Files.h"

namespace {

constexpr const char* kSources = R"([["A","F1","this","1"],["B","F1","this-1","1"]])";

class CheckRunTest : public CheckFixture {
  protected:
    void SetUp() override {
        CheckFixture::SetUp();
        // 201003: V1 (level 11, partition 1) breaks formula 1 on row 02; V2 (level 1101, partition 2)
        // breaks formula 2 on column 2; V3 (level 110101, partition 2) falls below its previous period
        // on row 01 (formula 3) and warns on row 02 (formula 4).
        AddReport("1", 1, "R1", "201003", "11", 1000,
                  {{{1, 1, 1, 5}},
                   {{1, 1, 2, 3}},
                   {{1, 2, 1, 1}},
                   {{1, 2, 2, 4}},
                   {{10, 1, 1, 6}},
                   {{10, 1, 2, 7}}});
        AddReport("2", 2, "R2", "201003", "1101", 1001,
                  {{{1, 1, 1, 5}},
                   {{1, 1, 2, 3}},
                   {{1, 2, 1, 5}},
                   {{1, 2, 2, 4}},
                   {{10, 1, 1, 10}},
                   {{10, 1, 2, 8}}});
        AddReport("2", 3, "R3", "201003", "110101", 1002,
                  {{{1, 1, 1, 5}},
                   {{1, 1, 2, 3}},
                   {{1, 2, 1, 2000}},
                   {{1, 2, 2, 1500}},
                   {{10, 1, 1, 2005}},
                   {{10, 1, 2, 1503}}});
        // 201002: the same reports a period earlier.
        AddReport("3", 11, "R1", "201002", "11", 10, {{{1, 1, 1, 1}}});
        AddReport("3", 12, "R2", "201002", "1101", 10, {{{1, 1, 1, 1}}});
        AddReport("3", 13, "R3", "201002", "110101", 10, {{{1, 1, 1, 9}}});
        ASSERT_EQ(DefineCheck("K1", kSources,
                              {{{"1", "1", "A[1:#,1]>=A[1:#,2]", "0"}},
                               {{"2", "0", "A[1:01,#]+A[1:02,#]=A[10:1,#]", "0"}},
                               {{"3", "1", "A[1:#,1]>=B[1:#,1]", "0"}},
                               {{"4", "1", "A[1:#,2]<=1000", "1"}}}),
                  R"({"state":"1","value":"验证成功"})");
    }

    std::string Errors() {
        return Rows(
            "select VID, CHK_FLG, ERR_NUM, ROW_COL_CODE, ROW_COL_ISET, ERR_TYPE from CK_VID_K1_CONTENT "
            "order by VID, ERR_NUM, ROW_COL_CODE");
    }
};

TEST_F(CheckRunTest, FindsThePlantedErrors) {
    // Past its guards the run counts as started, whatever it answers: a failed commit owes its marks.
    bool started = false;
    EXPECT_EQ(ExeSinCheck("K1", started), R"({"state":"1","value":"成功提交审核任务"})");
    EXPECT_TRUE(started);
    EXPECT_EQ(Errors(),
              "1|1|1|2|R1|0\n"
              "2|2|2|2|C1|0\n"
              "3|1|3|1|R1|0\n"
              "3|1|4|2|R1|1");
    EXPECT_EQ(
        Rows("select ID, CHECK_FLAG, SAVE_REGION, PERIODS, D_LAST_MODIFY = P_CHK_LAST_MODIFY from CK_VID_K1 "
             "order by ID"),
        "1|3|1|201003|1\n2|3|2|201003|1\n3|3|2|201003|1");
}

// The published page script, run under node over the same reports, finds what the run found.
TEST_F(CheckRunTest, ThePageScriptFindsWhatTheRunFound) {
    bool marked = false;
    ASSERT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    const std::string time = Rows("select COMPILE_TIME from CK_CHECK where CHECK_CODE='K1'");
    // Each report's cells under "A" and its previous period's under "B", as the page hands them over.
    std::string reports;
    for (const char* vid : {"1", "2", "3"}) {
        std::string cells;
        for (const auto& [alias, sql] :
             {std::pair<std::string, std::string>{
                  "A", std::string("select SID,XID,YID,VAL from DA_1_NINT where VID=") + vid +
                           " union all select SID,XID,YID,VAL from DA_2_NINT "
                           "where VID=" +
                           vid},
              {"B", std::string("select SID,XID,YID,VAL from DA_3_NINT where VID=") + vid + "+10"}})
            for (const StringList& row : ReadRows(Env(), sql))
                cells += std::string(cells.empty() ? "" : ",") + "[\"" + alias + "\"," + row[0] + "," +
                         row[1] + "," + row[2] + "," + row[3] + "]";
        reports += std::string(reports.empty() ? "" : ",") + "{\"id\":" + vid + ",\"cells\":[" + cells + "]}";
    }
    ASSERT_EQ(WriteUtf8FileRaw(app.Path() + "/cells.json", "[" + reports + "]"), 1);
    ASSERT_EQ(WriteUtf8FileRaw(app.Path() + "/run.js", R"(
const fs = require("fs");
require(process.argv[2]);
const check = globalThis.TabronChecks["K1"];
let out = [];
for (const report of JSON.parse(fs.readFileSync(process.argv[3], "utf8"))) {
  const cells = {};
  for (const [a, s, x, y, v] of report.cells) cells[[a, s, x, y].join(":")] = v;
  for (const e of check.run((a, s, x, y) => cells[[a, s, x, y].join(":")]))
    out.push([report.id, e.flg, e.num, e.code, e.iset, e.type].join("|"));
}
fs.writeFileSync(process.argv[4], out.sort().join("\n"));
)"),
              1);
    const std::string command = "node '" + app.Path() + "/run.js' '" + GetCheckScriptFolder() + "CHK_K1_" +
                                time + ".js' '" + app.Path() + "/cells.json' '" + app.Path() + "/node.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string fromNode;
    ASSERT_TRUE(ReadFileBytes(app.Path() + "/node.txt", fromNode));
    EXPECT_EQ(fromNode, Errors());
}

TEST_F(CheckRunTest, EveryGeneratedLuaFileParses) {
    bool marked = false;
    ASSERT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    StringList files;
    for (const std::string& folder : {GetCheckFolder(), GetTransferFolder(), GetCheckCompileFolder()})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            // The check text and the result object bear the name but are no Lua.
            if (entry.path().extension() == ".lua" && entry.path().filename() != "dsfile.lua" &&
                entry.path().filename() != "Result.lua")
                files.push_back(entry.path().string());
    EXPECT_GE(files.size(), 10u);
    for (const std::string& file : files)
        EXPECT_EQ(std::system(("luac5.1 -p -- '" + file + "' 2>&1").c_str()), 0) << file;
}

TEST_F(CheckRunTest, RerunsExamineOnlyChangedReportsAndAllAfterAFormulaSave) {
    bool marked = false;
    ASSERT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    const std::string firstRefer = Rows("select CHK_REFER_TIME from CK_VID_K1 where ID=1");
    // Report 2 mended and changed; the others untouched.
    ASSERT_EQ(Env().updateDB("update DA_2_NINT set VAL=7 where VID=2 and SID=10 and XID=1 and YID=2"), 0);
    ASSERT_EQ(Env().updateDB("update RI_2 set LAST_MODIFY=2000 where VID=2"), 0);
    ASSERT_EQ(Env().updateDB("update CK_VID_K1_CONTENT set ERR_DATA='kept' where VID in (1,3)"), 0);
    ASSERT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    EXPECT_EQ(Rows("select CHK_REFER_TIME from CK_VID_K1 where ID=1"), firstRefer);
    EXPECT_EQ(Rows("select VID, ERR_NUM, ERR_DATA='kept' from CK_VID_K1_CONTENT order by VID, ERR_NUM"),
              "1|1|1\n3|3|1\n3|4|1");
    // The mended report passed; once a run over it failed it no longer counts as passed.
    std::string passed;
    ASSERT_TRUE(BuildCheckPassedVidSql(R"({"form_code":"F1","period":"201003"})", passed));
    EXPECT_EQ(Rows(passed), "2");
    ASSERT_EQ(Env().updateDB("update CK_VID_K1 set CHECK_FLAG=-3 where ID=2"), 0);
    EXPECT_EQ(Rows(passed), "");
    ASSERT_EQ(Env().updateDB("update CK_VID_K1 set CHECK_FLAG=3 where ID=2"), 0);
    // A formula save makes every report count as changed.
    ASSERT_EQ(SaveFormulas("K1", kSources, {{{"1", "1", "A[1:#,1]>=A[1:#,2]", "0"}}}),
              R"({"state":"1","value":"验证成功"})");
    ASSERT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    EXPECT_EQ(Errors(), "1|1|1|2|R1|0");
    EXPECT_EQ(Rows("select count(*) from CK_VID_K1 where CHECK_FLAG=3"), "3");
}

TEST_F(CheckRunTest, AFailedStepMarksTheReportsAndTheCheck) {
    std::filesystem::remove(GetCheckFolder() + "test_main.lua");
    bool started = false;
    EXPECT_EQ(ExeSinCheck("K1", started), R"({"state":"0","value":"审核：生成main.lua文件失败"})");
    EXPECT_TRUE(started);
    EXPECT_EQ(Rows("select count(*) from CK_VID_K1 where CHECK_FLAG=-3"), "3");
    EXPECT_EQ(Rows("select CHECK_STATE, ERROR_MSG from CK_CHECK where CHECK_CODE='K1'"),
              "-3|审核：生成main.lua文件失败");
}

TEST_F(CheckRunTest, GuardsRefuseWithoutWriting) {
    bool marked = false;
    ASSERT_EQ(Env().updateDB("update CK_CHECK set SUSPEND_FLAG=2 where CHECK_CODE='K1'"), 0);
    EXPECT_EQ(ExeSinCheck("K1", marked),
              R"({"state":"0","value":"审核公式处于未激活状态！请确定审核公式已启用且已验证"})");
    ASSERT_EQ(Env().updateDB("update CK_CHECK set SUSPEND_FLAG=1 where CHECK_CODE='K1'"), 0);
    Env().SetUserRoleId("3");
    EXPECT_EQ(ExeSinCheck("K1", marked), R"({"state":"0","value":"您没有审核权"})");
    EXPECT_EQ(ExeSinCheck("nosuch", marked), R"({"state":"0","value":"没有报告期，审核公式不能执行"})");
    EXPECT_FALSE(marked);
    EXPECT_EQ(Rows("select count(*) from CK_VID_K1"), "0");
}

// A read that fails at any statement of a run fails the run: it never answers as if the check, its
// sources, its period or the user's right were missing.
TEST_F(CheckRunTest, AFailedReadIsNoMessageAboutTheCheck) {
    bool marked = false;
    const std::string database = Env().connection.GetFilePath();
    ArmStatementFault(database, 0, StatementFault::IoError);
    ASSERT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    const long long statements = DisarmStatementFault();
    const char* refusals[] = {"数据源不能为空", "未设置", "没有报告期", "您没有审核权", "未激活", "不存在"};
    for (long long k = 1; k <= statements; ++k) {
        ArmStatementFault(database, k, StatementFault::IoError);
        const std::string reply = ExeSinCheck("K1", marked);
        DisarmStatementFault();
        for (const char* refusal : refusals)
            EXPECT_EQ(reply.find(refusal), std::string::npos) << "statement " << k << ": " << reply;
    }
}

// The list of check states fails with a read that fails; it never shows a checked check as unchecked.
TEST_F(CheckRunTest, AFailedReadFailsTheListOfStates) {
    bool marked = false;
    ASSERT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    const std::string parameter = R"({"CHECK_CODE":["K1"]})";
    const std::string database = Env().connection.GetFilePath();
    ArmStatementFault(database, 0, StatementFault::IoError);
    const std::string clean = BatchcheckFindCheckStates(parameter);
    const long long statements = DisarmStatementFault();
    // Checked, with errors, at the run's finish time.
    ASSERT_EQ(clean.rfind(R"({"state":"1","value":[["K1","3",")", 0), 0u) << clean;
    ASSERT_EQ(clean.find(R"("K1","3",""])"), std::string::npos) << clean;
    for (long long k = 1; k <= statements; ++k) {
        ArmStatementFault(database, k, StatementFault::IoError);
        const std::string reply = BatchcheckFindCheckStates(parameter);
        DisarmStatementFault();
        if (reply != clean)
            EXPECT_EQ(reply.rfind(R"({"state":"0")", 0), 0u) << "statement " << k << ": " << reply;
    }
}

TEST_F(CheckRunTest, TheFormRoadChecksOneReport) {
    StringList marked;
    ASSERT_EQ(ExeRptCheck("F1", "1", "select 3", "201003", "", marked), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Errors(), "3|1|3|1|R1|0\n3|1|4|2|R1|1");
    EXPECT_EQ(Rows("select ID, CHECK_FLAG from CK_VID_K1"), "3|3");
}

// With operation logging on, both roads log each step of the run, of the report selection, of the
// transfer's preparation and of the check step, in order.
TEST_F(CheckRunTest, BothRoadsLogTheirSteps) {
    Env().prefs.isLogging = true;
    bool marked = false;
    ASSERT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    const std::string ok = R"({"state":"1"})";
    EXPECT_TRUE(LogHoldsInOrder({
        "ExeSinCheck开始|--ExeSinCheck",
        "ExeSinTranAndCheck开始|-- --ExeSinTranAndCheck",
        "GeneChkList开始|-- -- --GeneChkList",
        "获取报告期和存储区号完毕|-- -- --GeneChkList",
        "执行sql：创建临时表开始|-- -- --GeneChkList",
        "执行sql：创建临时表结束|-- -- --GeneChkList",
        "GeneLastModifyByDataSource开始|-- -- -- --GeneLastModifyByDataSource",
        "获取主、副数据源表种报告期开始|-- -- -- --GeneLastModifyByDataSource",
        "获取主、副数据源表种报告期结束|-- -- -- --GeneLastModifyByDataSource",
        "执行GetMaxTimeForTabTypePeriod开始|-- -- -- --GeneLastModifyByDataSource",
        "执行GetMaxTimeForTabTypePeriod结束|-- -- -- --GeneLastModifyByDataSource",
        "执行sql:获取主数据源的需要审核的报表的last_modify最大值、最小值开始|-- -- -- "
        "--GeneLastModifyByDataSource",
        "执行sql:获取主数据源的需要审核的报表的last_modify最大值、最小值结束|-- -- -- "
        "--GeneLastModifyByDataSource",
        "GeneLastModifyByDataSource结束|-- -- --GeneChkList",
        "执行sql：从各个报表索引表（RI_存储区号）中取存储数据存入临时表结束|-- -- --GeneChkList",
        "执行sql：将临时表数据与待审核表比较，部分更新，部分插入，更新部分作标记：将FLAG置1结束|-- -- "
        "--GeneChkList",
        "执行sql：插入临时表2结束|-- -- --GeneChkList",
        "执行sql：从待审列表删除需要覆盖的数据结束|-- -- --GeneChkList",
        "执行sql：覆盖记录插入待审列表开始|-- -- --GeneChkList",
        "执行sql：覆盖记录插入待审列表开始|-- -- --GeneChkList",
        "执行sql：设置审核标志和提交审核时间完毕|-- -- --GeneChkList",
        "执行sql：新增记录插入待审列表结束|-- -- --GeneChkList",
        "执行sql：删除临时表结束|-- -- --GeneChkList",
        "执行GeneChkList完毕 结果：" + ok + "|-- --ExeSinTranAndCheck",
        "执行sql：先删除审核错误内容表中此次审核的VID 开始|-- -- ExeSinTranAndCheck",
        "执行sql：先删除审核错误内容表中此次审核的VID 开始|-- -- ExeSinTranAndCheck",
        "ExeTransfer开始|-- -- -- ExeTransfer",
        "GetTabTypePeriodFormForTran(分析审核公式的数据源，获得需要同步的表种、报告期)开始|-- -- -- "
        "ExeTransfer",
        "GetTabTypePeriodFormForTran结束|-- -- -- ExeTransfer",
        "TransferPrepare开始|-- -- -- ExeTransfer",
        "ComTranDataAndUpdata开始|-- -- -- -- TransferPrepare",
        "GetMaxTimeForTabTypePeriod开始|-- -- -- -- --ComTranDataAndUpdata",
        "GetMaxDelTime结束|-- -- -- -- --ComTranDataAndUpdata",
        "ComTranDataAndUpdata结束|-- -- -- -- TransferPrepare",
        "GeneTranDataTxtNotDiv开始|-- -- -- -- TransferPrepare",
        "执行exportFileEx：生成数据文件1开始|-- -- -- -- -- GeneTranDataTxtNotDiv",
        "执行exportFileEx：生成数据文件1结束|-- -- -- -- -- GeneTranDataTxtNotDiv",
        "GeneTranDataTxtNotDiv结束|-- -- -- -- TransferPrepare",
        "GeneDelFile开始|-- -- -- -- TransferPrepare",
        "GeneDelFile结束|-- -- -- -- TransferPrepare",
        "TransferPrepare结束|-- -- -- ExeTransfer",
        "InvokeLuaTransfer开始|-- -- -- ExeTransfer",
        "数据同步调用lua开始|-- -- -- -- InvokeLuaTransfer",
        "InvokeLuaTransfer结束|-- -- -- ExeTransfer",
        "执行ExeTransfer完毕 结果：" + ok + "|-- --ExeSinTranAndCheck",
        "ExeCheck开始|-- -- --ExeCheck",
        "审核执行调用lua 开始|-- -- -- -- InvokeLuaCheck",
        "审核执行调用lua 结束|-- -- -- -- InvokeLuaCheck",
        "执行sql：将所有错误内容导入开始|-- -- -- -- DealCheckResult",
        "执行sql：将所有错误内容导入结束|-- -- -- -- DealCheckResult",
        "执行ExeCheck完毕 结果：" + ok + "|-- --ExeSinTranAndCheck",
        "执行ExeSinTranAndCheck 完毕， 结果：" + ok + "|--ExeSinCheck",
    }));

    // The form road over the same reports, as new to the check.
    Env().logDb.updateDB("delete from CL_OPERATIONLIST");
    ASSERT_EQ(Env().updateDB("delete from CK_VID_K1"), 0);
    StringList checks;
    ASSERT_EQ(ExeRptCheck("F1", "1", "", "201003", "", checks), R"({"state":"1","value":"成功"})");
    EXPECT_TRUE(LogHoldsInOrder({
        "ExeRptTranAndCheck开始|-- -- ExeRptTranAndCheck",
        "GeneChkList开始|-- -- ExeRptTranAndCheck",
        "GeneChkList开始|-- -- -- GeneChkList",
        "创建临时表开始|-- -- -- GeneChkList",
        "GeneLastModifyByDataSource开始|-- -- -- GeneChkList",
        "执行sql：插入临时表结束|-- -- -- GeneChkList",
        "执行sql：将临时表数据与待审核表数据比较，部分更新，部分插入，更新部分作标记：将FLAG置1结束|-- -- -- "
        "GeneChkList",
        "执行sql：从待审核列表删除需要覆盖的记录结束|-- -- -- GeneChkList",
        "执行sql：将覆盖记录插入待审核列表结束|-- -- -- GeneChkList",
        "执行sql：对待审核列表设置审核标志和提交审核时间结束|-- -- -- GeneChkList",
        "执行sql：将新增记录插入待审核列表结束|-- -- -- GeneChkList",
        "执行sql：删除临时表开始|-- -- -- GeneChkList",
        "执行sql：删除临时表结束|-- -- -- GeneChkList",
        "GeneChkList完毕 结果:" + ok + "|-- -- ExeRptTranAndCheck",
        "执行sql：先删除审核错误内容表中此次审核的VID 开始|-- -- ExeRptTranAndCheck",
        "执行sql：先删除审核错误内容表中此次审核的VID 开始|-- -- ExeRptTranAndCheck",
        "ExeTransfer开始|-- -- ExeRptTranAndCheck",
        "ExeTransfer完毕 结果:" + ok + "|-- -- ExeRptTranAndCheck",
        "ExeCheck开始|-- -- ExeRptTranAndCheck",
        "ExeCheck完毕 结果:" + ok + "|-- -- ExeRptTranAndCheck",
        "执行ExeRptTranAndCheck 完毕， 结果：" + ok + "|--ExeRptCheck",
        "更新审核状态 完毕|--ExeRptCheck",
    }));
}

// A batch whose check fails on its first run, for want of its transfer folder, for a full disk under
// its check list or for want of its error table (its old errors cannot be cleared): the batch goes on,
// and the reports the run selected stand failed, as the check does. With the fault gone the next batch
// checks them all.
TEST_F(CheckRunTest, ABatchMarksTheReportsOfAFirstRunThatFailedAsFailed) {
    const std::string parameter = R"({"CHECK_CODE":["K1"]})";
    const std::string folder = GetTransferFolder().substr(0, GetTransferFolder().size() - 1);
    auto renameTable = [this](const char* from, const char* to) {
        ASSERT_EQ(Env().updateDB(std::string("alter table ") + from + " rename to " + to), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> fault, mend;
        const char* message;
    };
    const Case cases[] = {
        {"the transfer folder missing", [&] { std::filesystem::rename(folder, folder + "-aside"); },
         [&] { std::filesystem::rename(folder + "-aside", folder); }, "数据同步：生成待审核列表文件失败"},
        {"a full disk", [] { ArmIoFault(IoFaultKind::FullDisk, 1); }, [] { DisarmIoFault(); },
         "数据同步：生成待审核列表文件失败"},
        {"the error table missing", [&] { renameTable("CK_VID_K1_CONTENT", "K1_CONTENT_ASIDE"); },
         [&] { renameTable("K1_CONTENT_ASIDE", "CK_VID_K1_CONTENT"); }, "删除审核错误内容表中此次审核的VID失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Env().updateDB("delete from CK_VID_K1"), 0);
        ASSERT_EQ(Env().updateDB("update CK_CHECK set CHECK_STATE=0, ERROR_MSG=NULL where CHECK_CODE='K1'"),
                  0);
        c.fault();
        const std::string reply = batchcheck_exeFormula(parameter);
        c.mend();
        EXPECT_EQ(reply, R"({"state":"1","value":"成功"})");
        EXPECT_EQ(Rows("select ID, CHECK_FLAG from CK_VID_K1 order by ID"), "1|-3\n2|-3\n3|-3");
        EXPECT_EQ(Rows("select CHECK_STATE, ERROR_MSG from CK_CHECK where CHECK_CODE='K1'"),
                  std::string("-3|") + c.message);
        EXPECT_EQ(BatchcheckFindCheckStates(parameter), R"({"state":"1","value":[["K1","-3",""]]})");
        EXPECT_EQ(batchcheck_exeFormula(parameter), R"({"state":"1","value":"成功"})");
        EXPECT_EQ(Rows("select ID, CHECK_FLAG from CK_VID_K1 order by ID"), "1|3\n2|3\n3|3");
    }
}

// A check of a batch that fails after selecting its reports keeps what its run did before its batches:
// the reports it selected stand failed and their old errors stay cleared (the page shows no error the
// failed run does not stand behind); the other reports keep theirs. Only the work of its batches goes.
TEST_F(CheckRunTest, ABatchWhoseCheckFailsLeavesTheOldErrorsOfItsReportsCleared) {
    bool started = false;
    ASSERT_EQ(ExeSinCheck("K1", started), R"({"state":"1","value":"成功提交审核任务"})");
    ASSERT_EQ(Rows("select distinct VID from CK_VID_K1_CONTENT order by VID"), "1\n2\n3");
    // Reports 1 and 3 changed since: the next run selects them alone.
    ASSERT_EQ(Env().updateDB("update RI_1 set LAST_MODIFY=2000 where VID=1"), 0);
    ASSERT_EQ(Env().updateDB("update RI_2 set LAST_MODIFY=2000 where VID=3"), 0);
    const std::string folder = GetTransferFolder().substr(0, GetTransferFolder().size() - 1);
    std::filesystem::rename(folder, folder + "-aside");
    const std::string reply = batchcheck_exeFormula(R"({"CHECK_CODE":["K1"]})");
    std::filesystem::rename(folder + "-aside", folder);
    EXPECT_EQ(reply, R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select ID, CHECK_FLAG from CK_VID_K1 order by ID"), "1|-3\n2|3\n3|-3");
    EXPECT_EQ(Errors(), "2|2|2|2|C1|0");
    EXPECT_EQ(Rows("select CHECK_STATE, ERROR_MSG from CK_CHECK where CHECK_CODE='K1'"),
              "-3|数据同步：生成待审核列表文件失败");
}

// Failure marks that cannot be written fail the batch at once: it never answers as if the check ran.
TEST_F(CheckRunTest, ABatchWhoseFailureMarksCannotBeWrittenFails) {
    const std::string folder = GetTransferFolder().substr(0, GetTransferFolder().size() - 1);
    ASSERT_EQ(Env().updateDB("create trigger NO_MARK before update of CHECK_FLAG on CK_VID_K1 when "
                             "new.CHECK_FLAG=-3 begin select raise(abort, 'disk full'); end"),
              0);
    std::filesystem::rename(folder, folder + "-aside");
    EXPECT_EQ(batchcheck_exeFormula(R"({"CHECK_CODE":["K1"]})"),
              R"({"state":"0","value":"更新审核标志失败"})");
    std::filesystem::rename(folder + "-aside", folder);
    EXPECT_EQ(Rows("select count(*) from CK_VID_K1 where CHECK_FLAG in (2,3)"), "0");
}

TEST_F(CheckRunTest, TenThousandAndOneReportsMakeTwoBatches) {
    std::string rows, cells;
    for (int vid = 100; vid < 100 + kCheckBatchSize - 2; ++vid) {
        rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(vid) + ",1,'X" +
                std::to_string(vid) + "','201003','12',1003,1)";
        cells += std::string(cells.empty() ? "" : ",") + "(" + std::to_string(vid) + ",1,1,1,0),(" +
                 std::to_string(vid) + ",1,1,2,1)";
    }
    ASSERT_EQ(Env().updateDB("insert into RI_1 values " + rows), 0);
    ASSERT_EQ(Env().updateDB("insert into DA_1_NINT values " + cells), 0);
    bool marked = false;
    ASSERT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    EXPECT_EQ(Rows("select count(*) from CK_VID_K1 where CHECK_FLAG=3"), std::to_string(kCheckBatchSize + 1));
    // Every report of both batches was examined: each new one breaks formula 1 on row 01.
    EXPECT_EQ(Rows("select count(distinct VID) from CK_VID_K1_CONTENT where ERR_NUM='1'"),
              std::to_string(kCheckBatchSize - 2 + 1));
    EXPECT_EQ(Rows("select count(*) from DE_FILELIST where NAME like '%chk_list.txt'"), "2");
}

}  // namespace
