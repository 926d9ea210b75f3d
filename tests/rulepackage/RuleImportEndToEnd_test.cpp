// A speciality exported, uploaded into a fresh program folder, matched, refused once for a clash and then
// imported with every object new: each object equals its source by code, read with the sqlite3 shell from
// both databases. Then a second version of the rules imported over the first with each choice.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "handlers/CommandTable.h"
#include "handlers/RulePackageHandlers.h"
#include "rulepackage/RulePackageFixture.h"
#include "support/EnvFixture.h"
#include "support/ReportStore.h"
#include "support/Shell.h"
#include "support/StrictJson.h"
#include "support/TempDir.h"
#include "util/TextReplace.h"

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

// The matching the import page asks for, every object of the speciality's package listed.
const char* kMatchAll =
    R"({"indicator":{"isys":{"field":["c"],"value":[["S1"]]},"iset_codes":{"field":["c"],"value":[["A1"]]}},)"
    R"("rule":{"rule":{"field":["c"],"value":[["R1"]]},"re_forms":{"field":["form_code"],"value":[["F1"],["F2"]]}},)"
    R"("summary":{"class":{"field":["c"],"value":[["SC1"]]},"table":{"field":["c"],"value":[["ST1"]]}},)"
    R"("check":{"F1":{"form_name":"一号表","checks":{"K1":{"check_formula":{"field":["n","e","m"],"value":[["1","A>0","x"],["2","B>0","y"]]}}}}},)"
    R"("calc":{"F1":{"form_name":"一号表","calc_formulas":{"field":["c"],"value":[["C1"]]}}},)"
    R"("model":{"s_import":{"model_code":["M2"]},"s_export":{"model_code":["M1"]}},)"
    R"("query":{"dataquery":{"query_num":["Q1"]},"sqlquery":{"query_num":[]}}})";

std::string Sqlite(const std::string& folder, const std::string& sql) {
    return RunShellOutput("sqlite3 '" + folder + "/DB/tabron.db' \"" + sql + "\"");
}

std::string Command(const std::string& name, const std::string& parameter) {
    std::string reply;
    DispatchCommand(name, parameter, reply);
    return reply;
}

// The speciality's manager with its rules, and the values an import places bare (flags and dates).
void StartExportingSpeciality() {
    CGSysEnv& env = GetSysEnv();
    StartRulePackageSession(env);
    for (const char* sql : kRulePackageBareValues)
        ASSERT_EQ(env.updateDB(sql), 0) << sql;
}

// The system user of a fresh program folder, in the same speciality "01" as the exporter.
void StartUnitSession() {
    CGSysEnv& env = GetSysEnv();
    env.SetCurrentUserID("0");
    env.SetSpecCode("01");
    env.SetUserRoleId("1");
    ASSERT_EQ(env.updateDB("insert into US_SPECIALITY(SPE_CODE,SPE_NAME) values('01','专业一')"), 0);
}

// Exports every object of the speciality and copies the package to `to`.
void ExportPackage(const std::string& app, const std::string& to,
                   const std::string& request = kRulePackageExportRequest) {
    ASSERT_EQ(Command("ruleExport_removeExport", "{}").find(R"("state":"1")") != std::string::npos, true);
    const fs::path folder = app + "/Export/RuleExpTemp/01";
    fs::remove_all(folder);
    ASSERT_NE(ruleExport_beginExp(request).find(R"("state":"1")"), std::string::npos);
    int packages = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".zip") {
            fs::copy_file(entry.path(), to);
            ++packages;
        }
    ASSERT_EQ(packages, 1);
}

// Which objects of the package the unit keeps as it has them.
struct Kept {
    bool system = false, set = false, rule = false, formF1 = false, check = false, others = false;
};

// The choices as the import page sends them after matching against a unit that holds every object of
// the first package; form F3 is new until imported once, and the page always imports what is new.
std::string Choices(const Kept& kept, bool holdsF3) {
    auto rows = [](bool keep, const std::string& row) { return keep ? std::string() : row; };
    auto leading = [](bool keep, const std::string& row) { return keep ? std::string() : row + ","; };
    const std::string forms = leading(kept.formF1 || kept.others, R"(["F1","F1","R1","0"])") +
                              leading(kept.others, R"(["F2","F2","R1","0"])") +
                              (holdsF3 ? R"(["F3","F3","R1","0"])" : R"(["F3","","R1","0"])");
    return std::string(R"({"indicator":{"isys":{"field":["isys_code","sys_isys_code","parent","renewed"],"value":[)") +
           rows(kept.system, R"(["S1","S1","","0"])") +
           R"(]},"iset_codes":{"field":["iset_code","sys_iset_code","isys_code","renewed"],"value":[)" +
           rows(kept.set, R"(["A1","A1","S1","0"])") +
           R"(]}},"rule":{"rule":{"field":["rule_code","sys_rule_code","p_rule_code","renewed"],"value":[)" +
           rows(kept.rule, R"(["R1","R1","","0"])") +
           R"(]},"re_forms":{"field":["form_code","sys_form_code","sys_rule_code","renewed"],"value":[)" + forms +
           R"(]},"option":"2"},"summary":{"class":{"field":["class_code","sys_class_code","parent","renewed"],"value":[)" +
           rows(kept.others, R"(["SC1","SC1","","0"])") +
           R"(]},"table":{"field":["table_code","sys_table_code","sys_class_code","impflag"],"value":[)" +
           rows(kept.others, R"(["ST1","ST1","SC1","0"])") + R"(]}},"check":{)" +
           rows(kept.check,
                R"("K1":{"sys_check_code":"K1","sys_form_code":"F1","option":"1","renewed":"0",)"
                R"("check_formula":{"field":["formula_num","sys_formula_num"],"value":[["1","1"],["2","2"]]}})") +
           R"(},"calc":{"field":["calc_formula_code","sys_calc_formula_code","sys_form_code","impflag"],"value":[)" +
           rows(kept.others, R"(["C1","C1","F1","0"])") + R"(]},"model":{"s_export":{"value":[)" +
           rows(kept.others, R"(["M1"])") + R"(]},"s_import":{"value":[)" + rows(kept.others, R"(["M2"])") +
           R"(]}},"query":{"dataquery":{"value":[)" + rows(kept.others, R"(["Q1"])") +
           R"(]},"sqlquery":{"value":[]}}})";
}

// What the unit holds of the objects the province changes.
struct Held {
    std::string system, indicators, rule, formF1, check;
};

Held ReadHeld(const std::string& folder) {
    return {Sqlite(folder, "select ISYS_NAME from IN_ISYS where ISYS_CODE='S1'"),
            Sqlite(folder, "select CODE||':'||INDICATOR_NAME from IN_INDICATOR where ISET_CODE='A1' order by CODE"),
            Sqlite(folder, "select RULE_NAME from RE_RULE where RULE_CODE='R1'"),
            Sqlite(folder, "select FORM_NAME||'|'||STRU_DESC from RE_FORM where FORM_CODE='F1'"),
            Sqlite(folder, "select FORMULA_NUM||':'||FORMULA_EXPRESSIONS from CK_FORMULA where CHECK_CODE='K1' "
                           "order by FORMULA_NUM")};
}

}  // namespace

TEST_F(EnvFixture, ExportedSpecialityImportsIntoAFreshProgramFolder) {
    ASSERT_NO_FATAL_FAILURE(StartExportingSpeciality());
    // Names and texts as their pages let them be typed: commas, quotes, backslashes, blanks at the ends
    // and a line break inside a template's settings. (A character the system code page lacks is refused
    // by the export in words, naming what holds it: the package is read by peers in that code page.)
    for (const char* sql : {
             R"(update EX_MODEL set MODEL_NAME=' 导出,"模板" ',
                MODEL_CONTENT='{"note":" a,\"b\" \\ 换\n行 "}' where MODEL_CODE='M1')",
             R"(update EX_MODEL set MODEL_NAME='导入\模板', MODEL_CONTENT='{"separator":","}'
                where MODEL_CODE='M2')",
             R"(update CK_FORMULA set FORMULA_ERRMSG=' 甲,"应"大于零\ ' where FORMULA_NUM='1')",
             R"(update CALC_FORMULA set CALC_FORMULA_NAME=' 计算,"一" ')",
             R"(update SUMMARY_TABLE set TABLE_NAME=' 汇总,"表"\一 ')",
             R"(update QUERY_FORMULA_LOGIN set FORMULA_DESC=' 查询,"一" ',
                ORIGIN_FORMULA='{"formula_desc":" 查询,\"一\" "}')",
             R"(update IN_INDICATOR set INDICATOR_NAME=' 指标,"名"\ '||CODE where ISET_CODE='A1')",
         })
        ASSERT_EQ(GetSysEnv().updateDB(sql), 0) << sql;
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
    ASSERT_NO_FATAL_FAILURE(StartUnitSession());
    CGSysEnv& env = GetSysEnv();
    ASSERT_EQ(Command("ruleImport_uploadFile", R"({"file":")" + package + "\"}"), R"({"state":"1","value":"成功"})");
    // The matching finds no system object for any package code: the page imports all of them new.
    const std::string matched = Command("ruleImport_importSet", kMatchAll);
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
             "select MODEL_CODE,MODEL_NAME,MODEL_TYPE,BUSI_TYPE,json(MODEL_CONTENT) from EX_MODEL order by 1",
             "select FORMULA_NUM,FORMULA_TYPE,FORMULA_DESC,COMPILE_FORMULA from QUERY_FORMULA_LOGIN order by 1",
         })
        EXPECT_EQ(Sqlite(to, sql), Sqlite(source, sql)) << sql;
    EXPECT_NE(Sqlite(to, "select count(*) from RE_FORM"), "0\n");

    EXPECT_EQ(Command("ruleImport_findImportStatus", "{}"), R"({"state":"1","value":{"state":"10","exe_state":"3"}})");
    // Neither form has a period here yet, so data entry lists neither: the result says so, until a
    // period of the form's type is opened.
    const std::string report =
        R"("value":"导入：\n1个指标体系,\n1个指标集,\n1个报表制度,\n2个报表,\n1个审核公式,\n1个计算公式,)"
        R"(\n1个汇总表分类,\n1个汇总表,1个导出模板,1个导入模板1个查询模板")";
    const std::string info = Command("ruleImport_viewImportInfo", "{}");
    EXPECT_EQ(info, R"({"state":"1",)" + report + R"(,"no_period":[["F1","一号表"],["F2","二号表"]]})");
    EXPECT_NE(ReadWithStrictJson(info), "<invalid>");
    // A period made for F1's type is still closed; opened, F1 is listed in data entry and no longer here.
    const std::string typeId = Sqlite(to, "select TAB_TYPE_ID from RE_TAB_TYPE where TAB_TYPE_CODE='T1'");
    const std::string type = R"({"TAB_TYPE_ID":")" + typeId.substr(0, typeId.size() - 1) + R"(","periods":{"code":"202401")";
    EXPECT_EQ(Command("reportPeriod_create", type + R"(,"name":"一月","shortening":"1","start_time":"2024-01-01",)"
                                                    R"("end_time":"2024-01-31"}})"),
              R"({"state":"1","value":"报告期设置成功"})");
    EXPECT_EQ(Command("ruleImport_viewImportInfo", "{}"), info);
    EXPECT_EQ(Command("reportPeriod_active", type + "}}"), R"({"state":"1","value":"激活报告期成功"})");
    EXPECT_EQ(Command("ruleImport_viewImportInfo", "{}"),
              R"({"state":"1",)" + report + R"(,"no_period":[["F2","二号表"]]})");
    // What the import wrote carries a compile state.
    EXPECT_EQ(Sqlite(to, "select count(*) from CALC_FORMULA where COMPILE_STATE=-2 or COMPILE_STATE is null"), "0\n");
    EXPECT_EQ(Sqlite(to, "select count(*) from CK_CHECK where CHECK_CODE='K1' and COMPILE_STATE is null"), "0\n");
}

// A province exports its rules, a unit imports them, the province changes them (a set gains an
// indicator, a form its structure, a check its formula) and exports again; the unit then imports the
// second package over the first with each choice of the comparison page, built as the page builds
// them: an object updated goes with its system code and flag 0, one kept is left out.
TEST_F(EnvFixture, AnUpdatedRulePackageUpdatesWhatTheUnitChoseAndKeepsTheRest) {
    ASSERT_NO_FATAL_FAILURE(StartExportingSpeciality());
    // Form F1 has the set's indicators as its rows and columns; the second version adds one of each.
    const std::string rows = R"({"sub":{"1":["2","A1","A1"]},"Norm":{"A1":{"001":[0,1,0,0,"NFLOAT"],)"
                             R"("002":[0,2,0,0,"NFLOAT"]}}})";
    const std::string moreRows = R"({"sub":{"1":["2","A1","A1"]},"Norm":{"A1":{"001":[0,1,0,0,"NFLOAT"],)"
                                 R"("002":[0,2,0,0,"NFLOAT"],"003":[0,3,0,0,"NFLOAT"]}}})";
    ASSERT_EQ(Env().compileDB("update RE_FORM set STRU_DESC=? where FORM_CODE='F1'", {rows}), 0);
    CTempDir outside;
    const std::string first = outside.Path() + "/first.zip", second = outside.Path() + "/second.zip";
    const std::string province = app.Path();
    ExportPackage(province, first);
    const Held before = ReadHeld(province);
    for (const char* sql : {"update IN_ISYS set ISYS_NAME='体系一（二版）' where ISYS_CODE='S1'",
                            "insert into IN_INDICATOR(ISET_CODE,INDICATOR_ID,SEQ_NUM,CODE,LAYER,INDICATOR_NAME) "
                            "values('A1',3,3,'003',1,'其中：建筑')",
                            "update RE_RULE set RULE_NAME='制度一（二版）' where RULE_CODE='R1'",
                            "update RE_FORM set FORM_NAME='一号表（二版）' where FORM_CODE='F1'",
                            "update CK_FORMULA set FORMULA_EXPRESSIONS='A>=1' where CHECK_CODE='K1' and "
                            "FORMULA_NUM='1'"})
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    ASSERT_EQ(Env().compileDB("update RE_FORM set STRU_DESC=? where FORM_CODE='F1'", {moreRows}), 0);
    // A new form of the rule, too.
    ASSERT_EQ(Env().updateDB("insert into RE_FORM(FORM_ID,FORM_CODE,TAB_TYPE_CODE,FORM_NAME,FORM_NUM,BEGIN_DATE,"
                             "END_DATE,CREATOR) values(3,'F3','T1','三号表','表3','201001','209912',1)"),
              0);
    ASSERT_EQ(Env().updateDB("insert into RL_FORM_RULE(FORM_ID,RULE_ID,ORDER_NUM) values(3,1,3)"), 0);
    ExportPackage(province, second,
                  ReplaceAllText(kRulePackageExportRequest, R"("form":[1,2],"rl":[[1,1],[1,2]])",
                                 R"("form":[1,2,3],"rl":[[1,1],[1,2],[1,3]])"));
    const Held after = ReadHeld(province);
    ASSERT_NE(before.indicators, after.indicators);
    ASSERT_NE(before.check, after.check);

    struct Case {
        const char* name;
        Kept kept;
        int imports;          // of the second package
        const char* refusal;  // the answer of an import that cannot be done, which changes nothing
    };
    // A form updated to rows its set does not have, the set kept, cannot be published.
    const char* needsTheNewRow = R"({"state":"0","value":"表式结构描述Norm项中指标集A1指标id：3 在系统中不存在"})";
    const std::vector<Case> cases = {
        {"update all", {}, 1, nullptr},
        {"the same package twice", {}, 2, nullptr},
        {"keep the system", {.system = true}, 1, nullptr},
        {"keep every set and the form that uses the new row", {.set = true, .formF1 = true}, 1, nullptr},
        {"keep every set but update the form", {.set = true}, 1, needsTheNewRow},
        {"keep the rule", {.rule = true}, 1, nullptr},
        {"keep one form", {.formF1 = true}, 1, nullptr},
        {"keep one check", {.check = true}, 1, nullptr},
        {"keep everything", {true, true, true, true, true, true}, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFreshEnv unit;
        ASSERT_EQ(unit.startupFailure, "");
        ASSERT_NO_FATAL_FAILURE(StartUnitSession());
        CGSysEnv& env = GetSysEnv();
        ASSERT_EQ(Command("ruleImport_uploadFile", R"({"file":")" + first + "\"}"), R"({"state":"1","value":"成功"})");
        ASSERT_EQ(Command("ruleImport_beginImport", kAllNew), R"({"state":"1"})");
        const std::string folder = unit.app.Path();
        ASSERT_EQ(Sqlite(folder, "select TAB_TYPE_NAME from RE_TAB_TYPE order by TAB_TYPE_CODE"), "月报\n附表\n");

        // Report data the unit entered for the form before the update.
        const std::string tabTypeId = Sqlite(folder, "select TAB_TYPE_ID from RE_TAB_TYPE where TAB_TYPE_CODE='T1'");
        ASSERT_TRUE(CreatePartitionTables("9"));
        ASSERT_EQ(env.insertDB("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (" + tabTypeId +
                               ", '202401', 9, 0)"),
                  0);
        ASSERT_TRUE(AddStoredReport("9", std::stoi(tabTypeId), 1, "1101", "202401", "1101"));
        ASSERT_EQ(env.insertDB("insert into DA_9_NFLOAT values (1,1,1,1,12.5),(1,1,2,1,7)"), 0);
        const std::string data = "select VID,SID,XID,YID,VAL from DA_9_NFLOAT union all select "
                                 "VID,SID,XID,YID,VAL from DA_9_CCHAR order by 1,2,3,4";
        const std::string stored = Sqlite(folder, data);

        for (int i = 0; i < c.imports; ++i) {
            ASSERT_EQ(Command("ruleImport_uploadFile", R"({"file":")" + second + "\"}"),
                      R"({"state":"1","value":"成功"})");
            // The matching finds each object of the package under its own code.
            const std::string matched = Command("ruleImport_importSet", kMatchAll);
            ASSERT_EQ(matched.rfind(R"({"state":"1")", 0), 0u) << matched;
            for (const char* found : {R"(["S1","S1",)", R"(["A1","A1",)", R"(["R1","R1",)", R"(["F1","F1",)"})
                EXPECT_NE(matched.find(found), std::string::npos) << found << " in " << matched;
            EXPECT_EQ(Command("ruleImport_beginImport", Choices(c.kept, i > 0)), c.refusal ? c.refusal : R"({"state":"1"})");
        }

        const Held held = ReadHeld(folder);
        const auto expected = [&](bool kept) -> const Held& { return kept || c.refusal ? before : after; };
        EXPECT_EQ(held.system, expected(c.kept.system).system);
        EXPECT_EQ(held.indicators, expected(c.kept.set).indicators);
        EXPECT_EQ(held.rule, expected(c.kept.rule).rule);
        const bool formKept = c.kept.formF1 || c.kept.others || c.refusal;
        EXPECT_EQ(held.formF1, expected(formKept).formF1);
        EXPECT_EQ(held.check, expected(c.kept.check).check);
        // The form's rows and columns as published: the added row with the updated form.
        EXPECT_EQ(Sqlite(folder, "select L.XY_FLAG||':'||L.INDICATOR_CODE from RL_FORM_INDICATOR L, RE_FORM F where "
                                 "L.FORM_ID=F.FORM_ID and F.FORM_CODE='F1' order by 1"),
                  formKept ? "1:001\n1:002\n2:001\n2:002\n" : "1:001\n1:002\n1:003\n2:001\n2:002\n2:003\n");
        // Nothing doubled: one object per code, the forms still linked to their rule once.
        EXPECT_EQ(Sqlite(folder, "select count(*) from IN_ISYS"), "1\n");
        EXPECT_EQ(Sqlite(folder, "select count(*) from RE_RULE"), "1\n");
        // The new form is added and linked to its rule, the rule kept or not.
        EXPECT_EQ(Sqlite(folder, "select F.FORM_CODE||':'||R.RULE_CODE from RE_FORM F left join RL_FORM_RULE L on "
                                 "L.FORM_ID=F.FORM_ID left join RE_RULE R on R.RULE_ID=L.RULE_ID order by 1"),
                  c.refusal ? "F1:R1\nF2:R1\n" : "F1:R1\nF2:R1\nF3:R1\n");
        EXPECT_EQ(Sqlite(folder, "select count(*) from CK_CHECK where CHECK_CODE='K1'"), "1\n");
        EXPECT_EQ(Sqlite(folder, "select count(*) from CALC_FORMULA"), "1\n");
        EXPECT_EQ(Sqlite(folder, "select count(*) from SUMMARY_TABLE"), "1\n");
        EXPECT_EQ(Sqlite(folder, "select count(*) from RE_TAB_TYPE"), "2\n");
        EXPECT_EQ(Sqlite(folder, data), stored);
        EXPECT_EQ(Command("ruleImport_findImportStatus", "{}"),
                  c.refusal ? R"({"state":"1","value":{"state":"1","exe_state":"1"}})"
                            : R"({"state":"1","value":{"state":"10","exe_state":"3"}})");
    }
}

namespace {

// The speciality's objects under ids a second installation would never give them: rule 5, forms 7 and
// 8, each with a check (K2 on form 8 with two formulas), calculation 6 of form 7, summary class 3 with
// table 4, templates 9 and 10, and a query saved by user 2.
const char* const kOtherIds[] = {
    "update RE_RULE set RULE_ID=5",
    "update RL_RULE_SPE set RULE_ID=5",
    "update RL_FORM_RULE set RULE_ID=5, FORM_ID=FORM_ID+6",
    "update RE_FORM set FORM_ID=FORM_ID+6",
    "update CK_FORMULA set FORMULA_ID=FORMULA_ID+10",
    "update CK_CHECK set END_DATE='209912', TAB_TYPE_CODE='T1'",
    "insert into CK_CHECK(CHECK_CODE,CHECK_NAME,CHECK_OBJECT,BEGIN_DATE,END_DATE,SUSPEND_FLAG,PERIOD_NUM,PERIODS,"
    "TAB_TYPE_CODE,CHECK_TXT,DATASOURCE,CREATOR) values('K2','审核二','F2','201001','209912',1,2,'202401,202402','T2',"
    "'C>0','{\"ds\":2}',1)",
    "insert into CK_FORMULA(FORMULA_ID,CHECK_CODE,FORMULA_NUM,IF_ROW_CHECK,FORMULA_EXPRESSIONS,FORMULA_ERRMSG,"
    "FORMULA_ERRDATA,FORMULA_EXCEPTION,IF_USED,FORMULA_TYPE,SHAREDCODE) values"
    "(21,'K2','1',1,'C>0','丙应大于零','C','',1,0,''),(22,'K2','3',0,'D>=\"0\"','丁不能为负','D','R9',0,1,'S')",
    "update CALC_FORMULA set CALC_FORMULA_ID=6, FORM_ID=7, END_TIME='209912'",
    "update SUMMARY_TABLE_CLASS set CLASS_ID=3",
    "update SUMMARY_TABLE set TABLE_ID=4",
    "update RL_SUMMARY_TABLE_CLASS set CLASS_ID=3, TABLE_ID=4",
    "update EX_MODEL set MODEL_ID=MODEL_ID+8",
    "update EX_MODEL set MODEL_CONTENT='{\"cols\":[\"B\",\"丙\"]}' where MODEL_CODE='M2'",
    "update QUERY_FORMULA_LOGIN set USER_ID=2",
};

// Every object ticked, as the export page sends them: each check whole (option 1), whatever its form.
const char* const kOtherIdsRequest =
    R"({"readme":"其他编号","indicator":{"in_sys":["S1"],"iset_code":["A1"],"rl":[["S1","A1"]]},)"
    R"("rule":{"rule":[5],"form":[7,8],"rl":[[5,7],[5,8]],"option":"1"},)"
    R"("check":{"check_code":[["K1",1],["K2",1]],"formula":[]},"calc":{"calc":[6]},)"
    R"("summary":{"class":[3],"table":[4],"rl":[[3,4]]},)"
    R"("model":{"s_export":{"model_id":[9]},"s_import":{"model_id":[10]}},"query":{"query":[[2,"Q1",3]]}})";

// Everything of the package imported new, check K2 too.
std::string OtherIdsChoices() {
    const std::string k1 = R"("K1":{"sys_check_code":"","sys_form_code":"F1","option":"1","renewed":"0"})";
    return ReplaceAllText(kAllNew, k1,
                          k1 + R"(,"K2":{"sys_check_code":"","sys_form_code":"F2","option":"1","renewed":"0"})");
}

}  // namespace

// Every object ticked in a rule export arrives whole at a second installation, whatever ids the first
// gave it and its form: each section's objects read by code, every column that travels, from both.
TEST_F(EnvFixture, EveryTickedObjectArrivesWholeWhateverItsIds) {
    ASSERT_NO_FATAL_FAILURE(StartExportingSpeciality());
    for (const char* sql : kOtherIds)
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    CTempDir outside;
    const std::string package = outside.Path() + "/package.zip";
    ASSERT_NO_FATAL_FAILURE(ExportPackage(app.Path(), package, kOtherIdsRequest));
    const std::string source = app.Path();

    CFreshEnv target;
    ASSERT_EQ(target.startupFailure, "");
    ASSERT_NO_FATAL_FAILURE(StartUnitSession());
    ASSERT_EQ(Command("ruleImport_uploadFile", R"({"file":")" + package + "\"}"), R"({"state":"1","value":"成功"})");
    const std::string choices = OtherIdsChoices();
    ASSERT_NE(choices, kAllNew);
    ASSERT_EQ(Command("ruleImport_beginImport", choices), R"({"state":"1"})");

    struct Section {
        const char* name;
        const char* sql;  // the section's objects, by code, without the ids each installation gives
    } sections[] = {
        {"checks",
         "select CHECK_CODE,CHECK_NAME,CHECK_OBJECT,BEGIN_DATE,END_DATE,SUSPEND_FLAG,PERIOD_NUM,PERIODS,TAB_TYPE_CODE,"
         "CHECK_TXT,DATASOURCE from CK_CHECK where CHECK_CODE in ('K1','K2') order by 1"},
        {"check formulas",
         "select CHECK_CODE,FORMULA_NUM,IF_ROW_CHECK,FORMULA_EXPRESSIONS,FORMULA_ERRMSG,FORMULA_ERRDATA,"
         "FORMULA_EXCEPTION,IF_USED,FORMULA_TYPE,SHAREDCODE from CK_FORMULA order by 1,2"},
        {"calculations",
         "select C.CALC_FORMULA_CODE,F.FORM_CODE,C.CALC_FORMULA_NAME,C.CALC_TXT,C.START_TIME,C.END_TIME,C.FOOTNOTE,"
         "C.EXEC_TYPE,C.STOP_FLAG,C.PARA_DESC from CALC_FORMULA C join RE_FORM F on F.FORM_ID=C.FORM_ID order by 1"},
        {"summaries",
         "select C.CLASS_CODE,C.CLASS_NAME,C.START_TIME,C.END_TIME,T.TABLE_CODE,T.TABLE_NAME,T.STYLE,T.START_TIME,"
         "T.END_TIME from SUMMARY_TABLE_CLASS C join RL_SUMMARY_TABLE_CLASS L on L.CLASS_ID=C.CLASS_ID join "
         "SUMMARY_TABLE T on T.TABLE_ID=L.TABLE_ID order by 1,5"},
        {"queries",
         "select FORMULA_NUM,FORMULA_TYPE,FORMULA_DESC,ORIGIN_FORMULA from QUERY_FORMULA_LOGIN order by 1"},
        // A template's content travels as its JSON, laid out anew.
        {"templates",
         "select MODEL_CODE,MODEL_NAME,json(MODEL_CONTENT),MODEL_TYPE,BUSI_TYPE from EX_MODEL order by 1"},
        {"forms and their rule",
         "select F.FORM_CODE,F.TAB_TYPE_CODE,F.FORM_NAME,F.FORM_NUM,F.FORM_LOOK,F.STRU_DESC,R.RULE_CODE from RE_FORM F "
         "join RL_FORM_RULE L on L.FORM_ID=F.FORM_ID join RE_RULE R on R.RULE_ID=L.RULE_ID order by 1"},
    };
    for (const Section& section : sections) {
        SCOPED_TRACE(section.name);
        const std::string sent = Sqlite(source, section.sql);
        ASSERT_NE(sent, "") << section.sql;
        EXPECT_EQ(Sqlite(target.app.Path(), section.sql), sent);
    }
    EXPECT_EQ(Sqlite(target.app.Path(), "select count(*) from CK_FORMULA where CHECK_CODE='K2'"), "2\n");
}
