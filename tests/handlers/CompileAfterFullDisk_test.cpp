// A disk that fills while a changed check, summary style or calculation formula compiles: the compile
// fails and so does every write after it. The saved text then waits for a compile of its own; no run
// uses the program compiled from the text before it.

#include <gtest/gtest.h>

#include <functional>

#include "checks/CheckCompile.h"
#include "checks/CheckRuns.h"
#include "compute/CalcCompile.h"
#include "compute/CalcDefinitions.h"
#include "compute/CalcRun.h"
#include "handlers/CheckHandlers.h"
#include "handlers/ComputeHandlers.h"
#include "handlers/SummaryHandlers.h"
#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "summary/SummaryCompile.h"
#include "summary/SummaryRunFixture.h"
#include "support/FullDiskVfs.h"
#include "support/TestReads.h"
#include "util/Files.h"
#include "util/TextReplace.h"

namespace {

class CompileAfterFullDiskTest : public SummaryRunFixture {
  protected:
    // Runs `save` with a megabyte of room, while the compile script at `script` first fills the rest of
    // the disk through a database of its own (in 512-byte pages, without a journal, down to the last
    // page); the script is as before afterwards.
    std::string SaveWhileTheDiskFills(const std::string& script, const std::function<std::string()>& save) {
        const std::string filler =
            "do\n"
            "  local luasql = require('luasql.sqlite3')\n"
            "  local env = luasql.sqlite3()\n"
            "  local con = assert(env:connect(" +
            QuoteLuaString(CGSysEnv::GetAppPath() + "/filler.db") +
            "))\n"
            "  for _, sql in ipairs({'pragma page_size=512', 'pragma journal_mode=off',\n"
            "                        'create table f(b)'}) do\n"
            "    local c = con:execute(sql)\n"
            "    if type(c) == 'userdata' then c:close() end\n"
            "  end\n"
            "  for _, size in ipairs({65536, 4096, 256, 1}) do\n"
            "    while con:execute('insert into f values (zeroblob(' .. size .. '))') do end\n"
            "  end\n"
            "  con:close()\n"
            "  env:close()\n"
            "end\n";
        std::string original;
        EXPECT_TRUE(ReadFileBytes(script, original)) << script;
        EXPECT_TRUE(ReplaceFileBytes(script, filler + original));
        std::string reply;
        {
            CFullDisk disk(1 << 20);
            reply = save();
        }
        EXPECT_TRUE(ReplaceFileBytes(script, original));
        return reply;
    }
};

// The check's compile writes its text first and fails only at its commit, so a disk filled by a
// script leaves room for the mark after it; the disk is made short from the start instead, by a little
// more each time, up to the room where the save and its compile both succeed.
TEST_F(CompileAfterFullDiskTest, AChangedCheckRunsOnlyOnceItsFormulasCompile) {
    const auto save = [](const std::string& limit) {
        return check_modifyCheckObject(
            R"({"CHECK_CODE":"K1","check_object":{"datasource":{"field":["no","source","period","type"],)"
            R"("value":[["A","F1","this","1"]]},"list":{"field":["FORMULA_NUM","IF_ROW_CHECK",)"
            R"("FORMULA_EXPRESSIONS","FORMULA_ERRMSG","FORMULA_ERRDATA","FORMULA_EXCEPTION","IF_USED",)"
            R"("FORMULA_TYPE","SHAREDCODE"],"value":[["1","1","A[1:#,1]<=)" +
            limit + R"(","m","","","1","0",""]]}}})");
    };
    const std::string compiled = R"({"state":"1","value":"验证成功"})";
    ASSERT_EQ(CheckCreateBase(R"({"FORM_CODE":"F1","CHECK_CODE":"K1","CHECK_NAME":"K1",)"
                              R"("BEGIN_DATE":"201001","END_DATE":"201012"})"),
              R"({"state":"1","value":"成功"})");
    int savedNotCompiled = 0;
    for (long long room = 0;; room += 512) {
        ASSERT_LT(room, 1 << 20);
        ASSERT_EQ(save("5"), compiled);
        std::string reply;
        {
            CFullDisk disk(room);
            reply = save("10");
        }
        // A compiled check runs the program of the formula it holds; any other is refused.
        const RowList rows = ReadRows(
            Env(),
            "select F.FORMULA_EXPRESSIONS='A[1:#,1]<=10', C.COMPILE_STATE, instr(C.CHECK_LUA_FN,'10)')>0 "
            "from CK_FORMULA F, CK_CHECK C where F.CHECK_CODE=C.CHECK_CODE and C.CHECK_CODE='K1'");
        ASSERT_EQ(rows.size(), 1u);
        const bool saved = rows[0][0] == "1", runnable = rows[0][1] == "1";
        if (runnable)
            EXPECT_EQ(rows[0][2], rows[0][0]) << room << " " << reply;
        EXPECT_EQ(reply == compiled, saved && runnable) << room << " " << reply;
        if (saved && !runnable && savedNotCompiled++ == 0) {
            bool marked = false;
            const std::string run = ExeSinCheck("K1", marked);
            EXPECT_EQ(ReadJsonPathText(run, "state#"), "0") << run;
            EXPECT_EQ(Rows("select count(*) from CK_VID_K1_CONTENT"), "0");
        }
        if (reply == compiled)
            break;
    }
    EXPECT_GT(savedNotCompiled, 0);
    // With room, the check finds only what "<=10" finds.
    bool marked = false;
    EXPECT_EQ(ExeSinCheck("K1", marked), R"({"state":"1","value":"成功提交审核任务"})");
    EXPECT_EQ(Rows("select distinct VID from CK_VID_K1_CONTENT order by VID"), "3\n4");
}

TEST_F(CompileAfterFullDiskTest, AChangedSummaryStyleRunsOnlyOnceItCompiles) {
    const auto save = [](const std::string& style) {
        return collectRptDesign_saveCollectRptStyle("{\"table_id\":\"1\",\"style\":" + style + "}");
    };
    ASSERT_EQ(save(kSummaryRunStyle), R"({"state":"1"})");
    const std::string changed = ReplaceAllText(kSummaryRunStyle, "A[1:#,2]*2", "A[1:#,2]*7");
    const std::string reply = SaveWhileTheDiskFills(GetSummaryCompileFolder() + "totalJsonToLua.lua",
                                                    [&] { return save(changed); });
    EXPECT_EQ(ReadJsonPathText(reply, "state#"), "0") << reply;
    EXPECT_EQ(Rows("select COMPILE_STATE, COMPILE_FORMULA='', instr(STYLE,'*7')>0 from SUMMARY_TABLE "
                   "where TABLE_ID=1"),
              "3|1|1");
    // The run compiles the saved style first: the second column adds seven times the second cell.
    EXPECT_EQ(Execute("[\"1\"]"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select ROW_DATA from SUMMARY_TABLE_DATA_0 where UNIT_CODE=' ' and COMB_CODE='R01'"),
              "[33,82,16,5]");
}

TEST_F(CompileAfterFullDiskTest, AChangedCalculationRunsOnlyItsNewText) {
    ASSERT_EQ(Env().updateDB("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                             "INDICATOR_NAME, LOGIC_TYPE) values ('C1',3,3,'3',1,'合计','NINT')"),
              0);
    ASSERT_EQ(ComputeCreateFormula(R"({"Form_id":"1","calc_formula_Code":"T1","calc_formula_Name":"x",)"
                                   R"("Start_time":"201001","End_time":"201012","exec_type":"2"})"),
              R"({"state":"1", "value":"添加成功"})");
    const auto save = [](const std::string& value) {
        return compute_saveFormulaText(R"({"calc_formula_id":"1","calc_txt":"[1:01,3] := )" + value + "\"}");
    };
    ASSERT_EQ(save("11"), R"({"state":"1","value":"计算公式编译完成"})");
    const std::string reply =
        SaveWhileTheDiskFills(GetCalcCompileFolder() + "CalcMainProc.lua", [&] { return save("12"); });
    EXPECT_EQ(ReadJsonPathText(reply, "state#"), "0") << reply;
    EXPECT_EQ(Rows("select COMPILE_STATE, CALC_TXT from CALC_FORMULA"), "-1|[1:01,3] := 12");
    // The run compiles the saved text before it runs.
    ASSERT_EQ(Env().beginTransaction(), 0);
    EXPECT_EQ(ExecBathCompute(R"({"calc_formula_id":[["1"]],"mgt_level":"1"})", nullptr),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Env().commitTransaction(), 0);
    EXPECT_EQ(Rows("select VAL from DA_1_NINT where VID=1 and SID=1 and XID=1 and YID=3"), "12");
}

}  // namespace
