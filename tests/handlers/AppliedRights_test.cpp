// Rights applied by the commands that change report rules, form designs, reports, checks, calculation
// formulas and summary tables: a user changes or runs only what its role was given or it made, as the lists
// show them; a speciality manager and the command line change any. A refused command writes nothing, its
// marks included.

#include <gtest/gtest.h>

#include <string>

#include "checks/CheckDefinitions.h"
#include "compute/CalcDefinitions.h"
#include "forms/DesignRights.h"
#include "handlers/CheckHandlers.h"
#include "handlers/ComputeHandlers.h"
#include "handlers/ReportDesignHandlers.h"
#include "handlers/ReportEditHandlers.h"
#include "handlers/ReportRuleHandlers.h"
#include "handlers/RoleRightHandlers.h"
#include "handlers/SummaryCatalogueHandlers.h"
#include "handlers/SummaryHandlers.h"
#include "reportdata/FormDataRights.h"
#include "summary/SummaryClasses.h"
#include "users/UsersFixture.h"

namespace {

// The refusals are written out as whole replies because the checks compare the complete text. The
// guard functions return exactly these texts, and the commands pass them on unchanged, so both
// tests share the constants.
constexpr const char* kAppliedFormulaRefused = R"({"state":"0","value":"您的角色没有这个计算公式的权限"})";
constexpr const char* kAppliedCheckRefused = R"({"state":"0","value":"您的角色没有这个审核关系的权限"})";
constexpr const char* kAppliedTableRefused = R"({"state":"0","value":"您的角色没有这个汇总表的权限"})";
constexpr const char* kAppliedRuleRefused = R"({"state":"0","value":"您的角色没有这个报表制度的权限"})";
constexpr const char* kAppliedRoleRefused = R"({"state":"0","value":"您的角色没有管理这个角色的权限"})";
constexpr const char* kAppliedReportsRefused = R"({"state":"0","value":"您的角色没有这类报表的权限"})";
constexpr const char* kAppliedDesignRefused = R"({"state":"0","value":"您的角色没有这个表式的设计权限"})";
constexpr const char* kAppliedManagerRoleRefused = R"({"state":"0","value":"专业管理员角色只能由系统用户管理"})";
constexpr const char* kAppliedOwnRoleRefused = R"({"state":"0","value":"不能管理自己所在的角色"})";

// Role 3 (no manager) was given role 2 to manage, rule 1 and form 1 to design, formula 1, check K1 and
// summary table 1; user 7 made rule 2, form 2, check K2 and summary table 2, and role 3 formula 2. Rule 3,
// form 3, formula 3, check K3 and table 3 are nobody's; F is the default check of form F.
class AppliedRightsTest : public UsersFixture {
  protected:
    // Items numbered 1 are reachable through a right, items numbered 2 through their creator, and
    // items numbered 3 through neither. Keep that pattern when adding a kind of item, as both
    // tests rely on it.
    void SetUp() override {
        UsersFixture::SetUp();
        AddUser("7", 3, "unit");
        // A right is a JSON table of field names and value rows, and RIGHT_CLS_ID decides which
        // items it names: 2 forms, 4 rules and form designs, 6 checks, 7 summary tables, 8
        // formulas, 9 roles. CREATOR is a role in CALC_FORMULA, where formula 2 carries 3, but a
        // user in the other tables, where the items numbered 2 carry 7. Form 4 is the only form of
        // type U, and role 4 is in nobody's list of managed roles.
        for (const char* sql :
             {"insert into CALC_FORMULA (CALC_FORMULA_ID, FORM_ID, CALC_FORMULA_CODE, CALC_FORMULA_NAME, "
              "CREATOR, START_TIME, END_TIME, EXEC_TYPE, STOP_FLAG) values (1, 1, 'C1', '甲', '1', '200001', "
              "'209912', 1, 0), (2, 1, 'C2', '乙', '3', '200001', '209912', 1, 0), (3, 1, 'C3', '丙', '1', "
              "'200001', '209912', 1, 0)",
              "insert into CK_CHECK (CHECK_CODE, CHECK_NAME, CHECK_OBJECT, BEGIN_DATE, END_DATE, "
              "SUSPEND_FLAG, CREATOR, CHECK_TXT) values ('K1', '甲', 'F', '200001', '209912', 1, 9, 't'), "
              "('K2', '乙', 'F', '200001', '209912', 1, 7, 't'), ('K3', '丙', 'F', '200001', '209912', 1, 9, "
              "'t'), ('F', '表', 'F', '200001', '209912', 1, 9, 't')",
              "insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, TABLE_NAME, STYLE, START_TIME, END_TIME, "
              "CREATOR, COMPILE_STATE) values (1, 'T1', '甲', 's', 0, 9, 9, 1), (2, 'T2', '乙', 's', 0, 9, "
              "7, "
              "1), (3, 'T3', '丙', 's', 0, 9, 9, 1)",
              "insert into RE_RULE (RULE_ID, RULE_CODE, RULE_NAME, LAYER, ORDER_NUM, BEGIN_DATE, END_DATE, "
              "CREATOR) values (1, 'R1', '甲', 1, 1, 0, 9, 9), (2, 'R2', '乙', 1, 2, 0, 9, 7), (3, 'R3', "
              "'丙', 1, "
              "3, 0, 9, 9)",
              "insert into RL_RULE_SPE values ('TJ', 1), ('TJ', 2), ('TJ', 3)",
              "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, CREATOR) "
              "values (1, 'F', 'T', '甲', 1, 9), (2, 'G', 'T', '乙', 1, 7), (3, 'H', 'T', '丙', 1, 9)",
              "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, CREATOR) "
              "values (4, 'J', 'U', '丁', 1, 9)",
              "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD) values (1, "
              "'T', "
              "'甲类', 'YB'), (2, 'U', '乙类', 'YB')",
              "insert into RL_FORM_RULE (FORM_ID, RULE_ID, ORDER_NUM) values (1, 1, 1), (2, 1, 2), (3, 1, 3)",
              "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (3, 2, "
              "'{\"field\":[\"form_id\"],\"value\":[[\"1\"]]}')",
              "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values "
              "(3, 4, '{\"field\":[\"id\",\"kind\"],\"value\":[[\"1\",\"1\"],[\"1\",\"2\"]]}'), "
              "(3, 9, '{\"field\":[\"role_id\"],\"value\":[[\"2\"]]}'), "
              "(3, 6, '{\"field\":[\"check_code\",\"exec_right\"],\"value\":[[\"K1\",\"1\"]]}'), "
              "(3, 7, '{\"field\":[\"table_id\"],\"value\":[[\"1\"]]}'), "
              "(3, 8, '{\"field\":[\"calc_formula_id\"],\"value\":[[\"1\"]]}'), (2, 2, '')",
              "insert into US_ROLE (ROLE_ID, ROLE_NAME, SPE_CODE, ROLE_TYPE, LAYER, ORDER_NUM) values (4, '其他', "
              "'TJ', 3, 2, 4)"})
            ASSERT_EQ(Env().insertDB(sql), 0) << sql;
    }

    // The guards take the acting user and role from the environment, so setting these two values
    // is enough to change who is asking. Two empty texts stand for the command line.
    void ActAs(const std::string& user, const std::string& role) {
        Env().SetCurrentUserID(user);
        Env().SetUserRoleId(role);
    }

    // Puts the tables a command could touch into one text, so that equal texts mean equal rows.
    // Selecting all columns also catches a changed mark such as DESIGN_STATE or STOP_FLAG. The
    // rows are ordered to keep two dumps comparable, and RL_FORM_RULE is ordered by two columns
    // because a form may stand under several rules.
    static std::string Stored() {
        return Rows("select * from CALC_FORMULA order by 1") + " / " +
               Rows("select * from CK_CHECK order by 1") + " / " +
               Rows("select * from SUMMARY_TABLE order by 1") + " / " +
               Rows("select * from RE_RULE order by 1") + " / " + Rows("select * from RE_FORM order by 1") +
               " / " + Rows("select * from RE_FORM2 order by 1") + " / " +
               Rows("select * from RL_FORM_RULE order by 1, 2") + " / " + Snapshot();
    }
};

// Asks the guards directly, without running a command. An empty text means the change is allowed;
// otherwise the guard returns the refusal reply.
TEST_F(AppliedRightsTest, AUserChangesWhatItsRoleWasGivenOrItMade) {
    // The first row passes through the rights of role 3 and the second through the creators. In
    // the third, check F is neither in the class 6 right nor made by user 7, but its code is that
    // of form 1, which the class 2 right names. The last three rows use the items numbered 3,
    // which only the manager's role, the command line and user 0 may change.
    struct Case {
        const char* user;
        const char* role;
        const char* formula;
        const char* check;
        const char* table;
        const char* rule;
        const char* form;
        std::string refusal;  // of all five, or "" for none
    } cases[] = {
        {"7", "3", "1", "K1", "1", "1", "1", ""},
        {"7", "3", "2", "K2", "2", "2", "2", ""},
        {"7", "3", "1", "F", "1", "1", "1", ""},
        {"7", "1", "3", "K3", "3", "3", "3", ""},
        {"", "", "3", "K3", "3", "3", "3", ""},
        // The system user, who grants them, in a role that holds none.
        {"0", "3", "3", "K3", "3", "3", "3", ""},
    };
    for (const Case& c : cases) {
        ActAs(c.user, c.role);
        const std::string label = std::string(c.user) + "/" + c.role;
        EXPECT_EQ(RefuseFormulaWithoutRight(c.formula), c.refusal) << label << " " << c.formula;
        EXPECT_EQ(RefuseCheckWithoutRight(c.check), c.refusal) << label << " " << c.check;
        EXPECT_EQ(RefuseSummaryTableWithoutRight(c.table), c.refusal) << label << " " << c.table;
        EXPECT_EQ(RefuseRuleWithoutRight(c.rule), c.refusal) << label << " " << c.rule;
        EXPECT_EQ(RefuseFormDesignWithoutRight(c.form), c.refusal) << label << " " << c.form;
    }
    // Nobody's items: refused to the unit's user.
    ActAs("7", "3");
    // The same items as in the last rows above, now asked by user 7 in role 3. Formula 3 was made
    // by role 1 and the others by user 9, and no right of role 3 names them.
    EXPECT_EQ(RefuseFormulaWithoutRight("3"), kAppliedFormulaRefused);
    EXPECT_EQ(RefuseCheckWithoutRight("K3"), kAppliedCheckRefused);
    EXPECT_EQ(RefuseSummaryTableWithoutRight("3"), kAppliedTableRefused);
    EXPECT_EQ(RefuseRuleWithoutRight("3"), kAppliedRuleRefused);
    EXPECT_EQ(RefuseFormDesignWithoutRight("3"), kAppliedDesignRefused);
    // One permitted form opens its whole table type: role 3 holds form 1 of type T, although forms
    // 2 and 3 belong to T as well. Type U has only form 4, which the role does not hold, so the
    // next check is refused.
    EXPECT_EQ(RefuseTabTypeWithoutFormRight("1"), "");
    EXPECT_EQ(RefuseTabTypeWithoutFormRight("2"), kAppliedReportsRefused);
    for (const char* keeper : {"0", ""}) {
        // User 0 is tried in role 3, the very role just refused, so it is the user that makes the
        // difference. The empty keeper gets an empty role too and stands for the command line.
        ActAs(keeper, keeper[0] ? "3" : "");
        EXPECT_EQ(RefuseTabTypeWithoutFormRight("2"), "") << keeper;
    }
}

TEST_F(AppliedRightsTest, TheCommandsRefuseWhatIsNotTheRolesAndWriteNothing) {
    ActAs("7", "3");
    // Must be taken before the array below, because its initialisers already run the commands.
    const std::string before = Stored();
    // Some rows turn on a detail of their request. The summary run lists tables 1 and 3, and the
    // one table without a right refuses both. Removing form 3 from rule 1 passes for the rule but
    // fails for the form, hence the design refusal. A new subrule is judged by its parent, rule 3.
    // Both dataEdit commands aim at type U, one by type id and one through form 4.
    const struct {
        const char* command;
        // Filled by calling the handler while the array is built, in the order of the rows and all
        // as user 7 in role 3.
        std::string reply;
        // For roles the text depends on the target: role 1 gives the manager refusal, also when it
        // is only the parent of a new role, role 3 the refusal for one's own role, and role 4 the
        // one for a role not given to manage.
        const char* refusal;
    } cases[] = {
        {"compute_modifyFormula",
         compute_modifyFormula(
             R"({"Form_id":"1","calc_formula_ID":"3","calc_formula_Code":"C3","calc_formula_Name":"改","Start_time":"200001","End_time":"209912","exec_type":"1"})"),
         kAppliedFormulaRefused},
        {"compute_removeFormula", compute_removeFormula(R"({"Calc_formula_id":"3"})"),
         kAppliedFormulaRefused},
        {"compute_finishFormula", compute_finishFormula(R"({"calc_formula_id":"3"})"),
         kAppliedFormulaRefused},
        {"compute_saveFormulaText", compute_saveFormulaText(R"({"calc_formula_id":"3","calc_txt":"x"})"),
         kAppliedFormulaRefused},
        {"compute_saveFormulaDesc", compute_saveFormulaDesc(R"({"calc_formula_id":"3","note":"x"})"),
         kAppliedFormulaRefused},
        {"check_modifyBase",
         check_modifyBase(
             R"({"CHECK_CODE":"K3","CHECK_NAME":"改","BEGIN_DATE":"200001","END_DATE":"209912"})"),
         kAppliedCheckRefused},
        {"check_finish", check_finish(R"({"CHECK_CODE":"K3"})"), kAppliedCheckRefused},
        {"check_saveCheckTxt", check_saveCheckTxt(R"({"CHECK_CODE":"K3","CHECK_TXT":"x"})"),
         kAppliedCheckRefused},
        {"check_modifyCheckObject",
         check_modifyCheckObject(
             R"({"CHECK_CODE":"K3","check_object":{"datasource":{},"list":{"field":["FORMULA_ID"],"value":[]}}})"),
         kAppliedCheckRefused},
        {"check_remove", check_remove(R"({"CHECK_CODE":"K3"})"), kAppliedCheckRefused},
        {"collectRptBrowse_modifyCollectRpt",
         collectRptBrowse_modifyCollectRpt(
             R"({"table_id":"3","table_code":"T3","table_name":"改","start_time":"0","end_time":"9"})"),
         kAppliedTableRefused},
        {"collectRptBrowse_removeCollectRpt", collectRptBrowse_removeCollectRpt(R"({"table_id":"3"})"),
         kAppliedTableRefused},
        {"collectRptDesign_saveCollectRptStyle",
         collectRptDesign_saveCollectRptStyle(R"({"table_id":"3","style":"x"})"), kAppliedTableRefused},
        {"collectRptBrowse_exeCollectRpt", collectRptBrowse_exeCollectRpt(R"({"table_id":[["1"],["3"]]})"),
         kAppliedTableRefused},
        {"reportRule_modifyRule", reportRule_modifyRule(R"({"RULE_ID":"3","RULE_NAME":"改"})"),
         kAppliedRuleRefused},
        {"reportRule_removeRule", reportRule_removeRule(R"({"RULE_ID":"3"})"), kAppliedRuleRefused},
        {"reportRule_createSubrule",
         reportRule_createSubrule(
             R"({"spe_code":"TJ","PARENT_ID":"3","RULE_CODE":"N","RULE_NAME":"新","BEGIN_DATE":"0","END_DATE":"9"})"),
         kAppliedRuleRefused},
        {"reportRule_createFormToRule", reportRule_createFormToRule(R"({"RULE_ID":"3","FORM_ID":[["1"]]})"),
         kAppliedRuleRefused},
        {"reportRule_removeFormToRule", reportRule_removeFormToRule(R"({"RULE_ID":"1","FORM_ID":"3"})"),
         kAppliedDesignRefused},
        {"reportRule_modifyForm",
         reportRule_modifyForm(
             R"({"FORM_ID":"3","RPT_PERIOD":"YB","TAB_TYPE_CODE":"T","begin_date":"201001","end_date":"209912"})"),
         kAppliedDesignRefused},
        {"reportRule_setFormDesign", reportRule_setFormDesign(R"({"form_id":"3"})"), kAppliedDesignRefused},
        {"reportRule_undoFormDesign", reportRule_undoFormDesign(R"({"form_id":"3"})"), kAppliedDesignRefused},
        {"reportdesign_modifyReportTableByID",
         reportdesign_modifyReportTableByID(
             R"({"form_id":"3","form_code":"H","TAB_TYPE_CODE":"T","FORM_NAME":"改","ORGAN_INFO":"局"})"),
         kAppliedDesignRefused},
        {"reportDesign_replaceReportTableByID", reportDesign_replaceReportTableByID(R"({"FORM_ID":"3"})"),
         kAppliedDesignRefused},
        {"dataEdit_saveData",
         dataEdit_saveData(
             R"({"tab_type_id":"2","period":"201001","rpt_code":"A","vid":"","mgt_level_code":"11","replace":{}})"),
         kAppliedReportsRefused},
        {"dataEdit_removeRpt", dataEdit_removeRpt(R"({"form_id":"4","period":"201001","rpt_code":[["A"]]})"),
         kAppliedReportsRefused},
        // The escalation a page could try: itself into the manager's role, or rights for the manager's role.
        {"roleRight_createUsers", roleRight_createUsers(R"({"ROLE_ID":"1","USR_ID":["7"]})"),
         kAppliedManagerRoleRefused},
        {"roleRight_saveFormRight",
         roleRight_saveFormRight(R"({"ROLE_ID":"1","RIGHT":{"field":["form_id"],"value":[["3"]]}})"),
         kAppliedManagerRoleRefused},
        {"roleRight_saveRoleRightCls",
         roleRight_saveRoleRightCls(R"({"ROLE_ID":"3","field":["right_cls_id"],"value":[["9","9"]]})"),
         kAppliedOwnRoleRefused},
        {"roleRight_modifyRoleCurMenu",
         roleRight_modifyRoleCurMenu(R"({"ROLE_ID":"1","MUROLE_CONTENT":"[]"})"), kAppliedManagerRoleRefused},
        {"roleRight_createRole",
         roleRight_createRole(R"({"parent_id":"1","role_name":"新","ROLE_TYPE":"3"})"), kAppliedManagerRoleRefused},
        {"roleRight_removeRole", roleRight_removeRole(R"({"ROLE_ID":"3"})"), kAppliedOwnRoleRefused},
        {"roleRight_createUsers", roleRight_createUsers(R"({"ROLE_ID":"4","USR_ID":["7"]})"),
         kAppliedRoleRefused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reply, c.refusal) << c.command;
    // One comparison covers all the commands above. If it fails, the dump shows what was written
    // but not by which command, so narrow the rows to find it.
    EXPECT_EQ(Stored(), before);

    // What the role was given or the user made takes the change.
    EXPECT_EQ(compute_finishFormula(R"({"calc_formula_id":"1"})"), R"({"state":"1", "value":"停用成功"})");
    // K2 is not in the class 6 right, so only its creator, user 7, opens it; rule 2 below passes
    // the same way.
    EXPECT_EQ(check_finish(R"({"CHECK_CODE":"K2"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(reportRule_modifyRule(R"({"RULE_ID":"2","RULE_NAME":"改"})"),
              R"({"state":"1","value":"成功"})");
    // Role 2 may be managed because the class 9 right names it. The right being handed on, form 1,
    // is one that role 3 holds itself.
    EXPECT_EQ(roleRight_saveFormRight(R"({"ROLE_ID":"2","RIGHT":{"field":["form_id"],"value":[["1"]]}})"),
              R"({"state":"1","value":"成功"})");
    // Reads the effects back from the tables: STOP_FLAG went from 0 to 1, SUSPEND_FLAG from 1 to
    // 2, and the rule has its new name. The count stays at 1 because the fixture already gave role
    // 2 an empty class 2 right, so saving must replace that row and not add a second.
    EXPECT_EQ(Rows("select STOP_FLAG from CALC_FORMULA where CALC_FORMULA_ID = 1") + "/" +
                  Rows("select SUSPEND_FLAG from CK_CHECK where CHECK_CODE = 'K2'") + "/" +
                  Rows("select RULE_NAME from RE_RULE where RULE_ID = 2") + "/" +
                  Rows("select count(*) from RL_ROLE_RIGHT_CLS where ROLE_ID = 2 and RIGHT_CLS_ID = 2"),
              "1/2/改/1");
}

}  // namespace
