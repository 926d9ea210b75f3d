// What a unit's user reads and changes of reports and cells is chosen through its own set, the reports
// at its level and below of the forms its role holds, whatever condition, number, table type or code
// the page sends: every command that returns or changes reports answers the unit's own rows in full
// and none of another unit's, the level above or a form the role lacks, or refuses in words; the store
// stays as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "support/EnvFixture.h"
#include "support/ReportStore.h"
#include "support/Shell.h"
#include "support/TestReads.h"
#include "support/UnitReportsFixture.h"

namespace {

// zhao (user 2) is the unit 110101001 in role 4, which holds form F1 of type T (1). Reports at 202611:
// U1 its own (cell 7001), U2 of the sibling 110101002 (7002), U0 of the level above 110101 (7003), and
// W9 at its own level but of type U (2), whose form F3 the role lacks (7004).
class OwnReportsTest : public EnvFixture {
  protected:
    // The rows are stored under the identity that EnvFixture sets up; the session becomes zhao's
    // in the last four calls.
    void SetUp() override {
        EnvFixture::SetUp();
        // Form 3 has the same rule, the same TJ entry and an open period just like form 1, but is
        // missing from the role's RIGHT_CONTENT. For W9, which is at the unit's own level, the
        // role's right is therefore what is put to the test.
        for (const char* sql : {
                 kStreetWithTwoUnitsSql,
                 "insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, USR_NAME, MGT_LEVEL) values "
                 "(2, 3, 'zhao', 'x', '赵', '110101001')",
                 "insert into US_ROLE (ROLE_ID, ROLE_NAME, SPE_CODE, ROLE_TYPE, LAYER, ORDER_NUM) values "
                 "(4, '基层填报', 'TJ', 3, 2, 4)",
                 "insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (4, 2)",
                 "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values "
                 "(4, 2, '{\"field\":[\"form_id\",\"add_right\",\"modify_right\",\"delete_right\",\"affirm_right\","
                 "\"acceptance_right\",\"rel_form\"],\"value\":[[\"1\",\"20\",\"1\",\"1\",\"6\",\"6\",[\"1\"]]]}')",
                 "insert into RE_RULE (RULE_ID, RULE_CODE, RULE_NAME, LAYER, ORDER_NUM, BEGIN_DATE, END_DATE, CREATOR) "
                 "values (1, 'Q', '季报制度', 1, 1, 0, 9999999999999, 0)",
                 "insert into RL_RULE_SPE values ('TJ', 1)",
                 kTableTypesTAndUSql,
                 "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, BEGIN_DATE, END_DATE, DESIGN_STATE, "
                 "CREATOR) values (1, 'F1', 'T', '甲表', '201001', '209912', 1, 0), (3, 'F3', 'U', '丙表', '201001', "
                 "'209912', 1, 0)",
                 "insert into RL_FORM_RULE (FORM_ID, RULE_ID, ORDER_NUM) values (1, 1, 1), (3, 1, 2)",
                 "insert into RL_FM_SPE values (1, 'TJ'), (3, 'TJ')",
                 "insert into RL_FORM_INDICATOR (FORM_ID, SID, INDICATOR_ID, INDICATOR_CODE, XY_FLAG, ISET_CODE) values "
                 "(1, 1, 1, 'QTY', 1, 'A'), (3, 1, 1, 'QTY', 1, 'A')",
                 "insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1, '202611', 1), (2, '202611', 1)",
                 "insert into CK_CHECK (CHECK_CODE, CHECK_NAME, CHECK_OBJECT, BEGIN_DATE, END_DATE, SUSPEND_FLAG, CREATOR, "
                 "CHECK_TXT) values ('K1', '甲表审核', 'F1', '200001', '209912', 1, 0, 't')",
             })
            ASSERT_EQ(Env().insertDB(sql), 0) << sql;
        ASSERT_EQ(CreateStorePartition("1", "202611"), R"({"state":"1","value":"报告期设置成功"})");
        ASSERT_EQ(CreateStorePartition("2", "202611"), R"({"state":"1","value":"报告期设置成功"})");
        // The partition codes are read back from the store, not assumed. Each becomes part of a
        // table name below, which works because a type has a single partition here.
        const std::string first = Rows("select CODE from RE_RPT_DIV where TAB_TYPE_ID = 1");
        const std::string second = Rows("select CODE from RE_RPT_DIV where TAB_TYPE_ID = 2");
        ASSERT_TRUE(AddStoredReport(first, 1, 1, "U1", "202611", "110101001"));
        ASSERT_TRUE(AddStoredReport(first, 1, 2, "U2", "202611", "110101002"));
        ASSERT_TRUE(AddStoredReport(first, 1, 3, "U0", "202611", "110101"));
        ASSERT_TRUE(AddStoredReport(second, 2, 4, "W9", "202611", "110101001"));
        // Each report gets one integer cell of 7000 plus its VID: VID 2 holds 7002 in the first
        // partition, VID 4 holds 7004 in the second. A value seen in a reply thus tells which
        // report it came from.
        for (int vid = 1; vid <= 4; ++vid)
            ASSERT_EQ(Env().updateDB("insert into DA_" + (vid == 4 ? second : first) + "_NINT values (" +
                                     std::to_string(vid) + ",1,1,1," + std::to_string(7000 + vid) + ")"),
                      0);
        // The reports were stored under fixed numbers, so the highest number on record is brought
        // level with the last of them, 4.
        ASSERT_EQ(Env().updateDB("update KM_VID set MAX_VALUE = 4"), 0);
        Env().SetSpecCode("TJ");
        Env().SetCurrentUserID("2");
        Env().SetUserRoleId("4");
        Env().SetManagementLevelCode("110101001");
    }

    // The command's own work, without the checks made before it runs.
    std::string RunOwnReportsCommand(const std::string& name, const std::string& parameter) {
        // An entry with the right name but no handler is passed over and ends in the failure
        // below.
        for (const CommandEntry& entry : GetCommandTable())
            if (entry.name == name && entry.handler)
                return entry.handler(parameter);
        // The empty string returned next contains none of the texts the reach test searches for,
        // so this recorded failure is what exposes a misspelt command.
        ADD_FAILURE() << "no command " << name;
        return std::string();
    }
};

// One call per row. The parameter goes to the handler unchanged, and a command is repeated for
// each way it is asked to reach too far.
struct OwnReportsReach {
    const char* command;
    const char* parameter;
};

// Every shape of reach: no condition, a level "like" above the unit, another table type, numbers and
// codes of the others.
const OwnReportsReach kOwnReportsReaches[] = {
    {"dataEdit_findReportList", R"({"condition":[["tab_type_id","=","1"],["period","=","202611"]],"SortItem":[["RPT_CODE",""]],"Desc":"0","onceRows":"20","count":"-1"})"},
    {"dataEdit_findReportList", R"({"condition":[["tab_type_id","=","1"],["period","=","202611"],["mgt_level","like","11"]],"SortItem":[["RPT_CODE",""]],"Desc":"0","onceRows":"20","count":"-1"})"},
    {"dataEdit_findReportList", R"({"condition":[["tab_type_id","=","2"],["period","=","202611"],["mgt_level","like","110101001"]],"SortItem":[["RPT_CODE",""]],"Desc":"0","onceRows":"20","count":"-1"})"},
    {"dataEdit_findReportList", R"({"condition":[["tab_type_id","=","1"],["period","=","202611"],["rpt_code","like","U"]],"SortItem":[["1#1#1#NINT",""]],"Desc":"0","onceRows":"20","count":"-1"})"},
    {"dataEdit_findReportPos", R"({"condition":[["tab_type_id","=","1"],["period","=","202611"],["mgt_level","like","11"]],"SortItem":[["RPT_CODE",""]],"Desc":"0","rpt_code":"U2"})"},
    {"dataEdit_findRecordCount", R"({"condition":[["tab_type_id","=","1"],["period","=","202611"]]})"},
    {"dataEdit_getTabData", R"({"form_id":"1","tab_type_id":"1","period":"202611","rpt_code":"U2"})"},
    {"dataEdit_getTabData", R"({"form_id":"1","tab_type_id":"1","period":"202611","rpt_code":"U0"})"},
    {"dataEdit_getTabData", R"({"form_id":"1","tab_type_id":"2","period":"202611","rpt_code":"W9"})"},
    {"dataEdit_findDataByIndicator", R"({"form_code":"F1","vids":[["2"],["3"],["4"]],"val":{"field":["sid","xid","yid","type"],"value":[["1","1","1","NINT"],["0","0","4","CCHAR"]]}})"},
    {"dataEdit_getTableData", R"({"tab_type_id":"1","period":"202611","sid":"-1","val":""})"},
    {"dataEdit_getTableData", R"({"tab_type_id":"1","period":"202611","sid":"-1","val":"11"})"},
    {"dataEdit_getTableData", R"({"tab_type_id":"2","period":"202611","sid":"-2","val":""})"},
    {"dataEdit_getTableData", R"({"tab_type_id":"1","period":"202611","sid":"0","xid":"0","yid":"1","val":"U2"})"},
    {"dataEdit_findCodeAndMgtList", R"({"tab_type_id":"1","period":"202611","mgt_level":"","dataCount":"100"})"},
    {"dataEdit_findCodeAndMgtList", R"({"tab_type_id":"2","period":"202611","mgt_level":"11","dataCount":"100"})"},
    {"dataEdit_modifyRptcodeAndMgtLevel", R"({"if_mcsallrpt":"0","tab_type_id":"1","period":"202611","field":["a","b","c","d"],"value":[["U2","110101002","U2","110101001"],["U0","110101","U0","110101001"]]})"},
    {"dataEdit_modifyRptcodeAndMgtLevel", R"({"if_mcsallrpt":"1","field":["a","b","c","d"],"value":[["W9","110101001","W8","110101001"],["U2","110101002","U7","110101001"]]})"},
    {"dataEdit_removeRpt", R"({"form_id":"1","period":"202611","rpt_code":[["U2"],["U0"]]})"},
    {"reportState_reportOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U2"})"},
    {"reportState_acceptOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U2"})"},
    {"reportState_unreportRecurOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U0"})"},
    {"reportState_reportAllVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","condition":[["mgt_level","like","11"]]})"},
    {"reportState_acceptAllVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","condition":[["mgt_level","like","110101"]]})"},
    {"batchcheck_findVRptName", R"({"K1":["2","3","4"]})"},
};

TEST_F(OwnReportsTest, NoConditionNumberTypeOrCodeReachesAnotherUnitTheLevelAboveOrAFormTheRoleLacks) {
    // The dump covers the whole store, so a write to any table shows in the comparison at the end,
    // not just one to the reports.
    const std::string before = ReadWholeStore(GetMainDatabase());
    for (const OwnReportsReach& reach : kOwnReportsReaches) {
        // Several rows share a command, so the trace carries the parameter too; the name alone
        // would not tell which row failed.
        SCOPED_TRACE(std::string(reach.command) + " " + reach.parameter);
        // Refusals are passed over next because they may name what was asked for, as the refused
        // removal of U2 does in a later test.
        const std::string reply = RunOwnReportsCommand(reach.command, reach.parameter);
        // A refusal, or a list of refused rows (each the page's own row given back with its reason).
        if (IsRefusalInWords(reply) || reply.rfind(R"({"state":"2","value":"成功","fail":)", 0) == 0)
            continue;
        // The level above is searched with its quotes because 110101 is also the beginning of the
        // unit's own 110101001, which a reply may contain. The sibling's 110101002 is no such
        // prefix and needs none. The cell values catch a reply that gives data without a report
        // code.
        for (const char* other : {"7002", "7003", "7004", "\"U2\"", "\"U0\"", "\"W9\"", "110101002", "\"110101\""})
            EXPECT_EQ(reply.find(other), std::string::npos) << other << " in " << reply;
        // A run that changed nothing does not say it did.
        EXPECT_EQ(reply.find("成功"), std::string::npos) << reply;
    }
    // Compared once after all the calls, so U2 moved to level 110101001 or U0 removed by any of
    // them would show here.
    EXPECT_EQ(ReadWholeStore(GetMainDatabase()), before);
}

// The counterpart of the reach test, which commands that refused everything would also pass.
TEST_F(OwnReportsTest, TheUnitsOwnRowsComeInFull) {
    EXPECT_EQ(RunOwnReportsCommand("batchcheck_findVRptName", R"({"K1":["1","2"]})"),
              R"({"state":"1","value":{"1":["U1","","110101001"]}})");
    // The prefix 11 matches all three reports of type 1, at 110101001, 110101002 and 110101. One
    // row comes back and count is 1, so the total is narrowed along with the list.
    EXPECT_EQ(RunOwnReportsCommand("dataEdit_findReportList", R"({"condition":[["tab_type_id","=","1"],["period","=","202611"],["mgt_level","like","11"]],"SortItem":[["RPT_CODE",""]],"Desc":"0","onceRows":"20","count":"-1"})"),
              R"({"state":"1","value":[["1","U1","1"]],"count":"1","topRow":""})");
    const std::string cells = RunOwnReportsCommand("dataEdit_getTabData", R"({"form_id":"1","tab_type_id":"1","period":"202611","rpt_code":"U1"})");
    EXPECT_NE(cells.find("7001"), std::string::npos) << cells;
    // VID 2 belongs to the sibling and is left out silently, while the rest of the request is
    // still answered.
    EXPECT_EQ(RunOwnReportsCommand("dataEdit_findDataByIndicator", R"({"form_code":"F1","vids":[["1"],["2"]],"val":{"field":["sid","xid","yid","type"],"value":[["1","1","1","NINT"]]}})"),
              R"({"state":"1","value":[["1","7001"]]})");
    const std::string table = RunOwnReportsCommand("dataEdit_getTableData", R"({"tab_type_id":"1","period":"202611","sid":"-2","val":""})");
    EXPECT_NE(table.find("7001"), std::string::npos) << table;
    // The keeper (the system user) reads every report, as before.
    Env().SetCurrentUserID("0");
    Env().SetUserRoleId("1");
    Env().SetManagementLevelCode(" ");
    // The same cell is asked of VIDs 1 to 3. Finding 7002 and 7003 here shows that they are
    // stored, so their absence from zhao's replies comes from his limits and not from missing
    // data.
    const std::string all = RunOwnReportsCommand("dataEdit_findDataByIndicator", R"({"form_code":"F1","vids":[["1"],["2"],["3"]],"val":{"field":["sid","xid","yid","type"],"value":[["1","1","1","NINT"]]}})");
    EXPECT_EQ(all, R"({"state":"1","value":[["1","7001"],["2","7002"],["3","7003"]]})");
}

TEST_F(OwnReportsTest, ACodeThatMatchesNothingIsRefusedByNameAndARunThatDidNothingSaysSo) {
    const std::string before = ReadWholeStore(GetMainDatabase());
    // U1 could be removed, but U2 in the same list stops the whole run, and the reply names the
    // code that failed.
    EXPECT_EQ(RunOwnReportsCommand("dataEdit_removeRpt", R"({"form_id":"1","period":"202611","rpt_code":[["U1"],["U2"]]})"),
              R"({"state":"0","value":"您的管理级别内没有编码为“U2”的报表，没有删除任何报表"})");
    // The condition names the unit's own level, so it does not reach too far; there is just
    // nothing to accept, and the reply says so instead of reporting success.
    EXPECT_EQ(RunOwnReportsCommand("reportState_acceptAllVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","condition":[["mgt_level","like","110101001"]]})"),
              R"({"state":"0","value":"没有可以验收的报表"})");
    // Must stand before the removal below, which does change the store.
    EXPECT_EQ(ReadWholeStore(GetMainDatabase()), before);
    // The own report goes, and says how many.
    EXPECT_EQ(RunOwnReportsCommand("dataEdit_removeRpt", R"({"form_id":"1","period":"202611","rpt_code":[["U1"]]})"),
              R"({"state":"1","value":"删除成功,共删除1张报表"})");
}

// A data package the unit exports holds its own reports only, whatever level it names: the level above
// selects the unit's report and none of its sibling's or the level's own.
TEST_F(OwnReportsTest, ADataPackageHoldsOnlyTheUnitsOwnReports) {
    // The form was stored without structure descriptions, so they are added here before the
    // export. Item names the cell kinds CCHAR and NINT, the two that the fixture fills.
    ASSERT_EQ(Env().updateDB(R"(update RE_FORM set STRU_DESC = '{"Item":["CCHAR","NINT"]}', STRU_DESC_BASIC = )"
                             R"('{"sub":{"0":["5","",""],"1":["1","A","A"]}}' where FORM_ID = 1)"),
              0);
    // The export runs in a fixed order: a task is created, its id goes into the package request,
    // and the reply to that gives the file name under Export.
    const std::string task = RunOwnReportsCommand("oneTabExport_create", R"({"type":"3"})");
    std::string taskId;
    ASSERT_TRUE(ReadKey(task, "task_id#", taskId)) << task;
    // Level 11 is a prefix of all three levels in type 1, so the request itself does nothing to
    // keep U2 and U0 out.
    const std::string reply = RunOwnReportsCommand(
        "dataExport_createDataPackage",
        R"({"task_id":")" + taskId +
            R"(","tabs":{"field":[["form_id"],["period"],["mgt_level"],["query"]],"value":[["1","202611","11",""]]},)"
            R"("inputquery":{"is_include":"0"}})");
    std::string file;
    ASSERT_TRUE(ReadKey(reply, "file#", file)) << reply;
    std::string index;
    // The pattern is quoted so that unzip, not the shell, matches it against the archive's
    // members; -p prints the content instead of extracting it.
    ASSERT_EQ(RunShell("unzip -p '" + app.Path() + "/Export/" + file + "' '*_index_*'", &index), 0) << index;
    // The whole text is compared, so one further line, such as U2 at 110101002, would fail the
    // test.
    EXPECT_EQ(index, "1\t1\tU1\t202611\t110101001\n") << index;
}

}  // namespace

