/*
 * Checks how codes offered by a package are paired with objects already in the system, and which
 * of those the session's user may change. The fixture exports a package from the seeded system and
 * uploads it again, so the staging tables of speciality 01 describe objects the system holds. Each
 * test then sends a page request to ruleImport_importSet and looks for fragments of the JSON
 * reply. The session's user and role decide the rights in that reply, so a test that needs another
 * user sets it before the call.
 */
#include "rulepackage/RuleImportMatching.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "handlers/RulePackageHandlers.h"
#include "rulepackage/RulePackageFixture.h"
#include "support/EachStatementFault.h"
#include "support/EnvFixture.h"
#include "support/StrictJson.h"

namespace fs = std::filesystem;

namespace {
// What a page sends after reading the guide of the fixture package, plus a new form F9, a code holding
// quotes and a check formula paired by its message.
const char* kImportSetRequest =
    R"({"indicator":{"isys":{"field":["isys_code","isys_name"],"value":[["S1","体系一"],["S'9\"","新"]]},)"
    R"("iset_codes":{"field":["iset_code","iset_name"],"value":[["A1","指标集一"]]}},)"
    R"("rule":{"rule":{"field":["rule_code","rule_name"],"value":[["R1","制度一"]]},)"
    R"("re_forms":{"field":["form_code","form_name"],"value":[["F1","一号表"],["F2","二号表"]]}},)"
    R"("summary":{"class":{"field":["c","n"],"value":[["SC1","分类一"]]},"table":{"field":["c","n"],"value":[["ST1","汇总表一"],["ST9","新"]]}},)"
    R"("check":{"F1":{"form_name":"一号表","checks":{"K1":{"check_formula":{"field":["n","e","m"],"value":[["1","A>0","x"],["7","C>0","乙应大于零"],["8","D>0",""]]}}}}},)"
    R"("calc":{"F2":{"form_name":"二号表","calc_formulas":{"field":["c","n"],"value":[["C1","计算一"],["C9","新"]]}}},)"
    R"("model":{"s_import":{"model_code":["M2","M1"]},"s_export":{"model_code":["M1"]}},)"
    R"("query":{"dataquery":{"query_num":["Q1"]},"sqlquery":{"query_num":[]}}})";
}  // namespace

class RuleImportMatchingTest : public EnvFixture {
  protected:
    // The steps depend on each other: the export writes the folder that the loop walks, and the
    // loop stages those files again. All of it runs in role 1, and a test changes the role only
    // afterwards. A missing export folder makes directory_iterator throw, and a refused upload
    // ends the setup.
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetUserRoleId("1");
        StartRulePackageSession(Env());
        ruleExport_beginExp(kRulePackageExportRequest);
        for (const auto& entry : fs::directory_iterator(app.Path() + "/Export/RuleExpTemp/01"))
            ASSERT_EQ(ruleImport_uploadFile(R"({"file":")" + entry.path().string() + "\"}"),
                      R"({"state":"1","value":"成功"})");
    }
    // The reply as the strict outside reader gives it back (members sorted).
    std::string Canonical(const std::string& reply) {
        // Sorted members make a fragment independent of the order in which the reply was written,
        // but a fragment spanning two members must name them in sorted order, as "has_right"
        // before "sys_check_code". A reply that cannot be read comes back as "<invalid>".
        return ReadWithStrictJson(std::vector<std::string>{reply})[0];
    }
};

// Role 1 gets has_right "1" even for a code without a partner, whose system fields stay empty.
// Rows need not keep the order of the request: S'9" is expected before S1 although it was sent
// after it, while M2 stays before M1.
TEST_F(RuleImportMatchingTest, ManagerGetsEveryObjectOfTheSpecialityWithTheRightToChangeIt) {
    const std::string reply = ruleImport_importSet(kImportSetRequest);
    const std::string json = Canonical(reply);
    ASSERT_NE(json, "<invalid>") << reply;
    for (
        const char* part : {
            R"("isys":{"field":["isys_code","sys_isys_code","sys_isys_name","has_right"],"value":[["S'9\"","","","1"],["S1","S1","体系一","1"]]})",
            R"("iset_codes":{"field":["iset_code","sys_iset_code","sys_iset_name","has_right"],"value":[["A1","A1","指标集一","1"]]})",
            R"("re_forms":{"field":["form_code","sys_form_code","sys_form_name","sys_form_num","has_right"],"value":[["F1","F1","一号表","表1","1"],["F2","F2","二号表","表2","1"]]})",
            R"("table":{"field":["table_code","sys_table_code","sys_table_name","has_right"],"value":[["ST1","ST1","汇总表一","1"],["ST9","","","1"]]})",
            // Formula 1 by its expression, 7 by its message, 8 alone.
            R"("check_formula":{"field":["formula_num","sys_formula_num","sys_formula_expressions","sys_formula_errmsg"],"value":[["1","1","A>0","甲应大于零"],["7","2","B>0","乙应大于零"],["8","","",""]]})",
            R"("calc_formulas":{"field":["calc_formula_code","sys_calc_formula_code","syscalc_formula_name"],"value":[["C1","C1","计算一","1"],["C9","","","1"]]})",
            R"("s_import":{"field":["model_code","sys_model_code","sys_model_name"],"value":[["M2","M2","导入模板"],["M1","",""]]})",
            R"("dataquery":{"field":["query_num","sys_query_num","sys_query_desc"],"value":[["Q1","Q1","查询一"]]})",
        })
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    // Looks at the raw reply, because Canonical would hide the blank after the brace and the order
    // of the members. rfind with position 0 matches at the very start only.
    EXPECT_EQ(reply.rfind(R"({"state":"1","value":{ "indicator":{"isys":{"field":[)", 0), 0u) << reply;
    // The offered forms are marked for the import; no working table outlives the call.
    EXPECT_EQ(Env().getRows("select FORM_CODE,impFlag from Temp_RuleImp_Rule_01 order by FORM_CODE"),
              (RowList{{"F1", "-1"}, {"F2", "-1"}}));
    // sqlite_temp_master lists the temporary tables of the asking connection only, so the query
    // has to go through the session's own connection.
    EXPECT_TRUE(Env().getRows("select name from sqlite_temp_master where name like 'RuleImp%'").empty());
}

// The row added to IN_INDICATOR_SET2 refers to A1 and names user 5 as EDITOR while the session is
// user 2; A1 is then expected with has_right "2" instead of "0" or "1". Check K1 gets "0", and its
// formula 1 comes back without a partner, although the manager has it paired with system formula
// 1.
TEST_F(RuleImportMatchingTest, OrdinaryRoleMayChangeOnlyWhatItCreatedOrIsGranted) {
    Env().SetCurrentUserID("2");
    Env().SetUserRoleId("3");
    ASSERT_EQ(
        Env().insertDB("insert into IN_INDICATOR_SET2(ISET_CODE,ISET_CODE_OLD,EDITOR) values('A1x','A1',5)"),
        0);
    const std::string json = Canonical(ruleImport_importSet(kImportSetRequest));
    for (const char* part : {
             R"(["S1","S1","体系一","0"])",
             R"(["A1","A1","指标集一","2"])",
             R"(["F1","F1","一号表","表1","0"])",
             R"(["C1","C1","计算一","0"])",
             R"("has_right":"0","sys_check_code":"K1")",
             R"(["1","","",""])",
         })
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    // Created by the user: may change.
    ASSERT_EQ(Env().updateDB("update IN_ISYS set CREATOR=2"), 0);
    // Same request and same staged package as before: only the new CREATOR turns the last field of
    // S1 from "0" into "1".
    EXPECT_NE(Canonical(ruleImport_importSet(kImportSetRequest)).find(R"(["S1","S1","体系一","1"])"),
              std::string::npos);
}

TEST_F(RuleImportMatchingTest, ListsAboveFiveHundredCodesAndBadListsAnswerClearly) {
    std::string rows;
    // The comma goes before every row but the first, so the joined list has none at either end.
    for (int i = 0; i < 1200; ++i)
        rows += std::string(i ? "," : "") + "[\"N" + std::to_string(i) + "\",\"n\"]";
    // Leaves out rule, summary, check and calc, which the matching accepts. The model and query
    // lists must be present, even when empty.
    const std::string request =
        R"({"indicator":{"isys":{"field":["c","n"],"value":[)" + rows +
        R"(]},"iset_codes":{}},"model":{"s_import":{"model_code":[]},"s_export":{"model_code":[]}},)"
        R"("query":{"dataquery":{"query_num":[]},"sqlquery":{"query_num":[]}}})";
    const std::string json = Canonical(ruleImport_importSet(request));
    // N999 is the 1000th code sent and the last one in text order, so it lies beyond the first
    // five hundred either way.
    EXPECT_NE(json.find(R"(["N999","","","1"])"), std::string::npos);
    EXPECT_EQ(json.find("<invalid>"), std::string::npos);
    // A request without the template lists is refused, and the marks stay as they were.
    EXPECT_EQ(ruleImport_importSet(R"({"rule":{"re_forms":{"field":["c"],"value":[["F1","x"]]}}})"),
              R"({"state":"0","value":"传入参数不符要求"})");
    // The refused request names F1, so marking it before the refusal would give 1 here. The long
    // request before it offered no forms and left no mark either.
    EXPECT_EQ(Env().getRows("select count(*) from Temp_RuleImp_Rule_01 where impFlag=-1"), (RowList{{"0"}}));
}

// Every statement of the matching failing in turn as an I/O error: the matching fails, or answers what
// it answers without the fault. A failed read never offers a system code as new nor takes a right away.
TEST_F(RuleImportMatchingTest, AFailedStatementFailsTheMatching) {
    // The fault-free answer is the yardstick for every later call. This works because the matching
    // can be repeated on the same staging tables with the same reply.
    const std::string whole = ruleImport_importSet(kImportSetRequest);
    ASSERT_EQ(whole.rfind(R"({"state":"1")", 0), 0u) << whole;
    const long long statements = ForEachFailingStatement(
        Env().connection.GetFilePath(), [] { return ruleImport_importSet(kImportSetRequest); },
        [&](long long failAt, const std::string& reply) {
            // A reply that is not a refusal must equal the fault-free one in full, so a partly
            // filled answer counts as a failure.
            if (reply.rfind(R"({"state":"0")", 0) != 0)
                EXPECT_EQ(reply, whole) << "statement " << failAt;
        });
    // Guards the loop itself: with hardly any statement reached, the comparison above would pass
    // without having tested much.
    EXPECT_GT(statements, 20);
}
