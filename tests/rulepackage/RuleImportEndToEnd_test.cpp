// A speciality exported, uploaded into a fresh program folder, matched, refused once for a clash and then
// imported with every object new: each object equals its source by code, read with the sqlite3 shell from
// both databases.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "handlers/CommandTable.h"
#include "handlers/RulePackageHandlers.h"
#include "rulepackage/RulePackageFixture.h"
#include "support/EnvFixture.h"
#include "support/Shell.h"
#include "support/StrictJson.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char* kAllNew = R"({
  "indicator":{"isys":{"field":["isys_code","sys_isys_code","parent","renewed"],"value":[["S1","","",""]]},
               "iset_codes":{"field":["iset_code","sys_iset_code","isys_code","renewed"],"value":[["A1","","S1",""]]}},
  "rule":{"rule":{"field":["rule_code","sys_rule_code","p_rule_code","renewed"],"value":[["R1","","","0"]]},
          "re_forms":{"field":["form_code","sys_form_code","sys_rule_code","renewed"],"value":[["F1","","R1","0"],["F2","","R1","0"]]},
          "option":"2"},
  "summary":{"class":{"field":["class_code","sys_class_code","parent","renewed"],"value":[["SC1","","",""]]},
             "table":{"field":["table_code","sys_table_code","sys_class_code","impflag"],"value":[["ST1","","SC1","0"]]}},
  "check":{"K1":{"sys_check_code":"","sys_form_code":"F1","option":"1","renewed":"0"}},
  "calc":{"field":["calc_formula_code","sys_calc_formula_code","sys_form_code","impflag"],"value":[["C1","","F1","0"]]},
  "model":{"s_export":{"value":[["M1","",""]]},"s_import":{"value":[["M2","",""]]}},
  "query":{"dataquery":{"value":[["Q1","",""]]},"sqlquery":{"value":[]}}
})";

std::string Sqlite(const std::string& folder, const std::string& sql) {
    return RunShellOutput("sqlite3 '" + folder + "/DB/tabron.db' \"" + sql + "\"");
}

std::string Command(const std::string& name, const std::string& parameter) {
    std::string reply;
    DispatchCommand(name, parameter, reply);
    return reply;
}

}  // namespace

TEST_F(EnvFixture, ExportedSpecialityImportsIntoAFreshProgramFolder) {
    StartRulePackageSession(Env());
    // Values an import places bare (flags and dates) must be there.
    for (const char* sql : {"update IN_ISYS set IF_PUBLIC=1, BEGIN_DATE=20100101, END_DATE=20991231, LAYER=1",
                            "update RE_RULE set BEGIN_DATE=201001, END_DATE=209912, LAYER=1",
                            "update SUMMARY_TABLE_CLASS set START_TIME=20100101, END_TIME=20991231, LAYER=1",
                            "update SUMMARY_TABLE set START_TIME=20100101, END_TIME=20991231",
                            "update CALC_FORMULA set EXEC_TYPE=1, STOP_FLAG=0",
                            "update CK_FORMULA set FORMULA_TYPE=1, IF_ROW_CHECK=0",
                            "update QUERY_FORMULA_LOGIN set ORIGIN_FORMULA='{\"formula_desc\":\"查询一\"}'"})
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    ASSERT_EQ(ReadWithStrictJson(ruleExport_beginExp(kRulePackageExportRequest)).find(R"("state":"1")") !=
                  std::string::npos,
              true);
    CTempDir outside;
    const std::string package = outside.Path() + "/package.zip";
    for (const auto& entry : fs::directory_iterator(app.Path() + "/Export/RuleExpTemp/01"))
        fs::copy_file(entry.path(), package);
    const std::string source = app.Path();

    CFreshEnv target;
    ASSERT_EQ(target.startupFailure, "");
    CGSysEnv& env = GetSysEnv();
    env.SetCurrentUserID("0");
    env.SetSpecCode("01");
    env.SetUserRoleId("1");
    ASSERT_EQ(env.updateDB("insert into US_SPECIALITY(SPE_CODE,SPE_NAME) values('01','专业一')"), 0);
    ASSERT_EQ(Command("ruleImport_uploadFile", R"({"file":")" + package + "\"}"), R"({"state":"1","value":"成功"})");
    // The matching finds no system object for any package code: the page imports all of them new.
    const std::string matched = Command(
        "ruleImport_importSet",
        R"({"indicator":{"isys":{"field":["c"],"value":[["S1"]]},"iset_codes":{"field":["c"],"value":[["A1"]]}},)"
        R"("rule":{"rule":{"field":["c"],"value":[["R1"]]},"re_forms":{"field":["form_code"],"value":[["F1"],["F2"]]}},)"
        R"("summary":{"class":{"field":["c"],"value":[["SC1"]]},"table":{"field":["c"],"value":[["ST1"]]}},)"
        R"("check":{"F1":{"form_name":"一号表","checks":{"K1":{"check_formula":{"field":["n","e","m"],"value":[["1","A>0","x"],["2","B>0","y"]]}}}}},)"
        R"("calc":{"F1":{"form_name":"一号表","calc_formulas":{"field":["c"],"value":[["C1"]]}}},)"
        R"("model":{"s_import":{"model_code":["M2"]},"s_export":{"model_code":["M1"]}},)"
        R"("query":{"dataquery":{"query_num":["Q1"]},"sqlquery":{"query_num":[]}}})");
    ASSERT_EQ(matched.rfind(R"({"state":"1")", 0), 0u) << matched;
    EXPECT_NE(matched.find(R"(["R1","","","1"])"), std::string::npos) << matched;
    // A clash first (a form F1 of another kind): refused. Once it is gone, and after another cleaning
    // command ran, the same upload imports.
    ASSERT_EQ(env.updateDB("insert into RE_FORM(FORM_ID,FORM_CODE,TAB_TYPE_CODE,FORM_NAME) values (50,'F1','T9','旧表')"),
              0);
    EXPECT_EQ(Command("ruleImport_beginImport", kAllNew),
              R"({"state":"0","value":"制度表式校验失败：表式F1在系统中存在于其他专业下"})");
    ASSERT_EQ(env.updateDB("delete from RE_FORM where FORM_ID=50"), 0);
    EXPECT_EQ(Command("ruleExport_removeExport", "{}"), R"({"state":"1","value":"取消成功"})");
    ASSERT_EQ(Command("ruleImport_beginImport", kAllNew), R"({"state":"1"})");

    const std::string to = target.app.Path();
    for (const char* sql : {
             "select ISYS_CODE,ISYS_NAME,ISYS_TYPE from IN_ISYS order by 1",
             "select ISET_CODE,ISET_NAME,STRU_DESC from IN_INDICATOR_SET where ISET_CODE='A1'",
             "select ISET_CODE,CODE,LAYER,INDICATOR_NAME from IN_INDICATOR where ISET_CODE='A1' order by 2",
             "select RULE_CODE,RULE_NAME from RE_RULE order by 1",
             "select FORM_CODE,TAB_TYPE_CODE,FORM_NAME,FORM_NUM,FORM_LOOK,STRU_DESC,SCRIPT_CHK from RE_FORM order by 1",
             "select FORM_CODE,MAIN_FORM_CODE,RELATION_IND from RE_PRI_UNI_DEF order by 1",
             "select F.FORM_CODE,R.RULE_CODE from RL_FORM_RULE L, RE_FORM F, RE_RULE R where L.FORM_ID=F.FORM_ID and "
             "L.RULE_ID=R.RULE_ID order by 1",
             "select CHECK_CODE,CHECK_NAME,CHECK_OBJECT,CHECK_TXT,DATASOURCE from CK_CHECK where CHECK_CODE='K1'",
             "select CHECK_CODE,FORMULA_NUM,FORMULA_EXPRESSIONS,FORMULA_ERRMSG from CK_FORMULA order by 2",
             "select CALC_FORMULA_CODE,CALC_FORMULA_NAME,CALC_TXT from CALC_FORMULA order by 1",
             "select CLASS_CODE,CLASS_NAME from SUMMARY_TABLE_CLASS order by 1",
             "select TABLE_CODE,TABLE_NAME,STYLE from SUMMARY_TABLE order by 1",
             "select MODEL_CODE,MODEL_NAME,MODEL_TYPE,BUSI_TYPE from EX_MODEL order by 1",
             "select FORMULA_NUM,FORMULA_TYPE,FORMULA_DESC,COMPILE_FORMULA from QUERY_FORMULA_LOGIN order by 1",
         })
        EXPECT_EQ(Sqlite(to, sql), Sqlite(source, sql)) << sql;
    EXPECT_NE(Sqlite(to, "select count(*) from RE_FORM"), "0\n");

    EXPECT_EQ(Command("ruleImport_findImportStatus", "{}"), R"({"state":"1","value":{"state":"10","exe_state":"3"}})");
    EXPECT_EQ(ReadWithStrictJson(Command("ruleImport_viewImportInfo", "{}")),
              R"({"state":"1","value":"导入：\n1个指标体系,\n1个指标集,\n1个报表制度,\n2个报表,\n1个审核公式,\n1个计算公式,)"
              R"(\n1个汇总表分类,\n1个汇总表,1个导出模板,1个导入模板1个查询模板"})");
    // What the import wrote carries a compile state.
    EXPECT_EQ(Sqlite(to, "select count(*) from CALC_FORMULA where COMPILE_STATE=-2 or COMPILE_STATE is null"), "0\n");
    EXPECT_EQ(Sqlite(to, "select count(*) from CK_CHECK where CHECK_CODE='K1' and COMPILE_STATE is null"), "0\n");
}
