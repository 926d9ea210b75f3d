// What a user may do, asked by every command from outside before it runs: a unit's user reaches only
// its role's items, its level's reports and users and itself; the keeper of the roles (the system
// user, a speciality's administrator) and the command line reach what they did before. Every refusal
// is in words and leaves the store as it was.

#include "handlers/CommandRights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "handlers/CommandGate.h"
#include "handlers/CommandTable.h"
#include "handlers/IndicatorSetHandlers.h"
#include "handlers/ReportEditHandlers.h"
#include "indicators/SetCheckOut.h"
#include "json/JsonPath.h"
#include "periods/StorePartitions.h"
#include "support/EnvFixture.h"
#include "support/ReportStore.h"
#include "support/TestReads.h"
#include "support/UnitReportsFixture.h"
#include "util/Files.h"

namespace {

// Users: 0 the system user; 1 guan, TJ's administrator at 11; 2 zhao, the unit 110101001 in role 4;
// 3 sun, the unit 110101002 in role 5; 4 qian at 110101 in role 5.
// Role 4 holds form F1 (type T) at grade 6, set A of system SYS, rule 1, check K1, formula 1, summary
// table 1 and manages role 6; role 5 and the rest (F2 of type T, F3 of type U, set B of SYS2 used by F3,
// rule 2, check K3, formula 3, table 3) are beyond it. Reports of T at 202611: U1 of 110101001, U2 of
// 110101002 and U0 of 110101.
class CommandRightsTest : public EnvFixture {
  protected:
    // Builds the store the rights are judged against, then leaves the session as the unit's user
    // in role 4. A derived fixture calls this first and adds to it, so the ids used here (users 1
    // to 4, roles 4 to 6, forms 1 to 3, VIDs 1 to 3) are taken when its own rows go in. Role 1 is
    // not inserted here although user 1 is put into it: it has to be in the store EnvFixture sets
    // up.
    void SetUp() override {
        EnvFixture::SetUp();
        // The statements run in this order and the first that fails ends the set-up, with its SQL
        // in the message. Role 4 gets right classes 1, 2, 3, 4, 6, 7, 8 and 9 but not class 5, and
        // role 6 gets only class 2 with an empty content. The tests about handing rights on rely
        // on both: class 5 is what role 4 cannot give, and class 2 is the one class of role 6 that
        // may be filled at once.
        for (const char* sql : {
                 kStreetWithTwoUnitsSql,
                 "insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, USR_NAME, MGT_LEVEL) values "
                 "(1, 2, 'guan', 'x', '管理员', '11'), (2, 3, 'zhao', 'x', '赵', '110101001'), "
                 "(3, 3, 'sun', 'x', '孙', '110101002'), (4, 2, 'qian', 'x', '钱', '110101')",
                 "insert into US_ROLE (ROLE_ID, ROLE_NAME, SPE_CODE, ROLE_TYPE, LAYER, ORDER_NUM) values "
                 "(4, '基层填报', 'TJ', 3, 2, 4), (5, '其他单位', 'TJ', 3, 2, 5), (6, '下级', 'TJ', 3, 3, 6)",
                 "insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (1, 1), (4, 2), (5, 3), (5, 4)",
                 "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values "
                 "(4, 1, '[{\"text\":\"采集处理\",\"id\":\"cjcl\",\"submenu\":{\"id\":\"cjcl1\",\"itemdata\":"
                 "[{\"text\":\"数据编辑\",\"id\":\"cjcl11\"}]}}]'), "
                 "(4, 2, '{\"field\":[\"form_id\",\"add_right\",\"modify_right\",\"delete_right\",\"affirm_right\","
                 "\"acceptance_right\",\"rel_form\"],\"value\":[[\"1\",\"20\",\"1\",\"1\",\"6\",\"6\",[\"1\"]]]}'), "
                 "(4, 3, '{\"field\":[\"code\",\"kind\"],\"value\":[[\"SYS\",\"1\"],[\"A\",\"2\"]]}'), "
                 "(4, 4, '{\"field\":[\"id\",\"kind\"],\"value\":[[\"1\",\"1\"]]}'), "
                 "(4, 6, '{\"field\":[\"check_code\",\"exec_right\"],\"value\":[[\"K1\",\"1\"]]}'), "
                 "(4, 7, '{\"field\":[\"table_id\"],\"value\":[[\"1\"]]}'), "
                 "(4, 8, '{\"field\":[\"calc_formula_id\"],\"value\":[[\"1\"]]}'), "
                 "(4, 9, '{\"field\":[\"role_id\"],\"value\":[[\"6\"]]}'), (6, 2, '')",
                 "insert into RE_RULE (RULE_ID, RULE_CODE, RULE_NAME, LAYER, ORDER_NUM, BEGIN_DATE, END_DATE, CREATOR) "
                 "values (1, 'Q', '季报制度', 1, 1, 0, 9999999999999, 0), (2, 'M', '月报制度', 1, 2, 0, 9999999999999, 0)",
                 "insert into RL_RULE_SPE values ('TJ', 1), ('TJ', 2)",
                 kTableTypesTAndUSql,
                 "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, BEGIN_DATE, END_DATE, DESIGN_STATE, "
                 "CREATOR) values (1, 'F1', 'T', '甲表', '201001', '209912', 1, 0), (2, 'F2', 'T', '乙表', '201001', "
                 "'209912', 1, 0), (3, 'F3', 'U', '丙表', '201001', '209912', 1, 0)",
                 "insert into RL_FORM_RULE (FORM_ID, RULE_ID, ORDER_NUM) values (1, 1, 1), (2, 2, 2), (3, 2, 3)",
                 "insert into RL_FM_SPE values (1, 'TJ'), (2, 'TJ'), (3, 'TJ')",
                 "insert into RL_FORM_INDICATOR (FORM_ID, SID, INDICATOR_ID, INDICATOR_CODE, XY_FLAG, ISET_CODE) values "
                 "(1, 1, 1, 'QTY', 1, 'A'), (2, 2, 1, 'QTY', 1, 'A'), (3, 1, 1, 'X', 1, 'B')",
                 "insert into IN_ISYS (ISYS_CODE, ISYS_NAME, CREATOR) values ('SYS', '给的体系', 0), ('SYS2', '别的体系', 0)",
                 "insert into RL_SPE_ISYS values ('TJ', 'SYS'), ('TJ', 'SYS2')",
                 "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, CREATOR) values ('A', '给的集', 0), ('B', '别的集', 0), "
                 "('C', '自己的集', 2)",
                 "insert into RL_ISET_ISYS values ('A', 'SYS', 1), ('B', 'SYS2', 1), ('C', 'SYS', 2)",
                 "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) values "
                 "('A', 1, 1, 'QTY', 1, '数量'), ('B', 1, 1, 'X', 1, '别的')",
                 "insert into CK_CHECK (CHECK_CODE, CHECK_NAME, CHECK_OBJECT, BEGIN_DATE, END_DATE, SUSPEND_FLAG, CREATOR, "
                 "CHECK_TXT) values ('K1', '给的审核', 'F1', '200001', '209912', 1, 0, 't'), ('K3', '别的审核', 'F1', "
                 "'200001', '209912', 1, 0, 't'), ('F1', '默认', 'F1', '200001', '209912', 1, 0, 't'), ('F3', '默认', "
                 "'F3', '200001', '209912', 1, 0, 't')",
                 "insert into CALC_FORMULA (CALC_FORMULA_ID, FORM_ID, CALC_FORMULA_CODE, CALC_FORMULA_NAME, CREATOR, "
                 "START_TIME, END_TIME, EXEC_TYPE, STOP_FLAG) values (1, 1, 'C1', '给的公式', '0', '200001', '209912', 1, "
                 "0), (3, 3, 'C3', '别的公式', '0', '200001', '209912', 1, 0)",
                 "insert into SUMMARY_TABLE_CLASS (CLASS_ID, SPE_CODE, CLASS_CODE, CLASS_NAME, CREATOR) values (1, "
                 "'TJ', 'S', '汇总', 0)",
                 "insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, TABLE_NAME, STYLE, START_TIME, END_TIME, CREATOR, "
                 "COMPILE_STATE) values (1, 'S1', '给的汇总表', 's', 0, 9, 0, 1), (3, 'S3', '别的汇总表', 's', 0, 9, 0, 1)",
                 "insert into RL_SUMMARY_TABLE_CLASS (TABLE_ID, CLASS_ID, ORDER_NUM) values (1, 1, 1), (3, 1, 2)",
                 "insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1, '202611', 1)",
                 "insert into EX_TASK_QUEUE (TASK_ID, USR_ID, STATE, MODEL_TYPE, BUSI_TYPE, SPE_CODE) values (9, 3, 1, "
                 "1, 1, 'TJ')",
             })
            ASSERT_EQ(Env().insertDB(sql), 0) << sql;
        // The partition has to exist before a report can be stored in it. The first argument of
        // AddStoredReport is that partition's code, the second the table type and the third the
        // VID, so U1, U2 and U0 become VIDs 1, 2 and 3 of type 1. Their levels lie at, beside and
        // above the unit 110101001, which gives one report it may reach and two it may not.
        ASSERT_EQ(CreateStorePartition("1", "202611"), R"({"state":"1","value":"报告期设置成功"})");
        ASSERT_TRUE(AddStoredReport("1", 1, 1, "U1", "202611", "110101001"));
        ASSERT_TRUE(AddStoredReport("1", 1, 2, "U2", "202611", "110101002"));
        ASSERT_TRUE(AddStoredReport("1", 1, 3, "U0", "202611", "110101"));
        // The reports were stored under fixed VIDs, so the key table is raised to the highest of
        // them, 3. Otherwise a report saved later could be handed a VID that is already in use. A
        // fixture that stores further reports has to raise it again.
        ASSERT_EQ(Env().updateDB("update KM_VID set MAX_VALUE = 3"), 0);
        // The speciality is set apart from the user because ActAs leaves it alone: a test that
        // changes the user stays in TJ until it names another speciality itself.
        Env().SetSpecCode("TJ");
        ActAs("2", "4", "110101001");
    }

    // Changes who the session belongs to without a login: it writes the user, the role and the
    // level straight into the environment, so no password is asked and no row is looked up. The
    // three have to fit the stored rows, as nothing here compares them. Three empty strings stand
    // for the command line, and user 0 with role 1 and a level of one blank for the system user.
    void ActAs(const std::string& user, const std::string& role, const std::string& level) {
        Env().SetCurrentUserID(user);
        Env().SetUserRoleId(role);
        Env().SetManagementLevelCode(level);
    }

    // Every row of every table of the main database but the registered work files.
    std::string Store() { return ReadWholeStore(GetMainDatabase()); }

    // The command as the page bridge runs it for the session's user.
    std::string Page(const std::string& name, const std::string& parameter) {
        // The dispatcher returns 1 for a command it knows, whether the command ran or was refused,
        // so the expectation only catches a misspelt name. Whether it was allowed has to be read
        // from the reply. An allowed command really runs here and may change the store, which is
        // why tests that only want the verdict ask RefuseCommandRights instead.
        std::string reply;
        EXPECT_EQ(DispatchPageCommand(name, parameter, reply), 1) << name;
        return reply;
    }
};

// Used where a test cares that the call is refused in words but leaves the wording open. Where the
// wording matters, the tests compare the whole reply instead.
bool IsRightsRefusalInWords(const std::string& reply) {
    return IsRefusalInWords(reply);
}

// One call and who may make it. Each row is judged three times: the unit's user of role 4 has to
// be refused, the system user let through, and TJ's administrator let through exactly when the
// flag is set. A new row therefore has to name something role 4 does not reach and, if its flag is
// set, something that belongs to TJ.
struct RightsReach {
    // Not a key: a command stands here more than once when it can go wrong in several ways.
    // dataExport_createDataPackage, for example, comes once with a level outside the unit and once
    // with a second form the role does not hold.
    const char* command;
    // The keys are written in the mixed case in which they reach the commands, such as USR_ID
    // beside usr_id, so the rights have to find them in either. For the unit's user the call is
    // really dispatched, so a parameter that slipped through would do its work and show in the
    // comparison of the store.
    const char* parameter;
    bool administrator;  // the speciality's administrator may too (else only the system user)
};

// What the unit's user of role 4 tries beyond its role, its level and itself, one call per command
// that a page calls with an item, a report, a user, a level, a role or a period.
const RightsReach kRightsBeyondTheUnit[] = {
    // Users, specialities and levels.
    {"user_create", R"({"usr_cls_code":"2","login_name":"x1","usr_name":"新","mgt_level":"11"})", true},
    {"user_modify", R"({"USR_ID":"3","usr_name":"改"})", true},
    {"user_remove", R"({"field":["USR_ID"],"value":[["3"]]})", true},
    {"user_detail", R"({"USR_ID":"4"})", true},
    {"user_modifyLoginPwd", R"({"usr_id":"3","old_pwd":"x","login_pwd":"y"})", false},
    {"user_resetLoginPwd", R"({"value":[["3"]]})", true},
    {"user_importUsers", R"({"filepath":""})", true},
    {"Speciality_Create", R"({"SPE_CODE":"GY","SPE_NAME":"工业"})", false},
    {"Speciality_Modify", R"({"oldJson":{"spe_code":"TJ","spe_name":"综合统计"},"newJson":{"spe_code":"TJ","spe_name":"改"}})", false},
    {"Speciality_Remove", R"({"spe_code":"TJ"})", false},
    {"Speciality_SaveAdmins", R"({"spe_code":"TJ","value":["2"]})", false},
    {"Speciality_findAdmins", R"({"spe_code":"TJ"})", false},
    {"Speciality_findNoAssignUsers", R"({"fields":["usr_id"]})", false},
    {"mgtlevel_init", R"({"mgt_level_code":"11"})", false},
    {"mgtlevel_createMgtLevel", R"({"mgt_level_code":"110102","mgt_level_name":"新级"})", false},
    {"mgtlevel_modifyMgtLevel", R"({"mgt_level_code":"11","mgt_level_name":"改"})", false},
    {"mgtlevel_removeMgtLevelAndChildren", R"({"value":[["110101002"]]})", false},
    {"mgtlevel_importMgtLevel", R"({"url":""})", false},
    {"LocalUsrReg_InsertClientUser", R"({"login_name":"x","user_name":"x"})", false},
    {"LocalUsrReg_UpdateClientUser", R"({"old_login":"x","SERVER_ADDRESS":"本机","login_name":"y","user_name":"y","user_type":"","user_desc":""})", false},
    {"LocalUsrReg_DeleteClientUser", R"({"field":["server_address","login_name"],"value":[["本机","x"]]})", false},
    {"SvrReg_InsertSvrItems", R"({"server_address":"1.2.3.4","server_name":"s"})", false},
    {"SvrReg_UpdateSvrItems", R"({"old_server_address":"1","server_address":"2","server_name":"s"})", false},
    {"SvrReg_DeleteSvrItems", R"({"field":["server_address","server_name"],"value":[["1","s"]]})", false},
    {"systemClean_cleanSynchTime", "{}", false},
    {"systemClean_cleanDeDaAll", "{}", false},
    {"systemClean_cleanGarbage", "{}", false},
    {"tableDivide_divideStat", R"({"GETALL":"1"})", true},
    {"tableDivide_divideData", R"({"isAuto":"1"})", true},
    {"tableDivide_export", "[]", true},
    {"config_anayAllDataPart", "{}", true},
    {"config_anayAllDataPartModify", "{}", true},
    // Periods.
    {"reportPeriod_create", R"({"TAB_TYPE_ID":"1","periods":{"code":"202612","name":"十二月"}})", true},
    {"reportPeriod_active", R"({"TAB_TYPE_ID":"1","periods":{"code":"202611"}})", true},
    {"reportPeriod_pause", R"({"TAB_TYPE_ID":"1","periods":{"code":"202611"}})", true},
    {"reportPeriod_close", R"({"TAB_TYPE_ID":"1","periods":{"code":"202611"}})", true},
    {"reportPeriod_remove", R"({"tab_type_id":"1","periods":{"code":"202611"}})", true},
    {"reportPeriod_savePeriods", R"({"1":{"202611":[["2026-11-01"],["2026-11-30"]]}})", true},
    {"reportPeriod_saveAndActivePeriod", R"({"tab_type_id":"1","period":"202612"})", true},
    {"reportPeriod_savePeriodSetting", R"({"YB":"202611"})", true},
    // Roles: one it does not manage, its own and the administrators'.
    {"roleRight_findRoleBySpec", R"({"SPE_CODE":"GY","FIELD":["role_id"]})", false},
    {"roleRight_findRightClassByRole", R"({"ROLE_ID":"5"})", true},
    {"roleRight_findRoleRight", R"({"ROLE_ID":"5","RIGHT_CLS_ID":"2"})", true},
    {"roleRight_findRoleCurMenu", R"({"ROLE_ID":"5"})", true},
    {"roleRight_findUsersByRole", R"({"fields":["usr_id"],"condition":[["role_id","=","5"]]})", true},
    {"roleRight_findNoAssignUsers", R"({"fields":["usr_id"],"condition":[["role_id","=","5"]]})", true},
    {"roleRight_saveRoleRightCls", R"({"ROLE_ID":"5","field":["right_cls_id"],"value":[["2","2"]]})", true},
    {"roleRight_createRole", R"({"parent_id":"5","role_name":"新","ROLE_TYPE":"3"})", true},
    {"roleRight_modifyRole", R"({"ROLE_ID":"4","ROLE_NAME":"改"})", true},
    {"roleRight_removeRole", R"({"ROLE_ID":"5"})", true},
    {"roleRight_extendParentRight", R"({"ROLE_ID":"6","RIGHT_CLS_ID":"2"})", true},
    {"roleRight_extendChildRight", R"({"ROLE_ID":"6","RIGHT_CLS_ID":"2"})", true},
    {"roleRight_extendAllChildsRight", R"({"ROLE_ID":"6","RIGHT_CLS_ID":"2"})", true},
    {"roleRight_modifyRoleCurMenu", R"({"ROLE_ID":"1","MUROLE_CONTENT":[]})", false},
    {"roleRight_saveFormRight", R"({"ROLE_ID":"6","RIGHT":{"field":["form_id"],"value":[["3"]]}})", true},
    {"roleRight_saveIndicatorRight", R"({"ROLE_ID":"5","RIGHT":{"field":["code","kind"],"value":[]}})", true},
    {"roleRight_saveReportRuleRight", R"({"ROLE_ID":"5","RIGHT":{"field":["id","kind"],"value":[]}})", true},
    {"roleRight_saveCheck", R"({"ROLE_ID":"5","RIGHT":{"field":["check_code"],"value":[]}})", true},
    {"roleRight_saveCollect", R"({"ROLE_ID":"5","RIGHT":{"field":["table_id"],"value":[]}})", true},
    {"roleRight_saveCompute", R"({"ROLE_ID":"5","RIGHT":{"field":["formula_id"],"value":[]}})", true},
    {"roleRight_saveRoleRight", R"({"ROLE_ID":"4","RIGHT":{"field":["role_id"],"value":[["5"]]}})", true},
    {"roleRight_createUsers", R"({"ROLE_ID":"6","USR_ID":["2"]})", true},
    {"roleRight_createAllUsers", R"({"ROLE_ID":"6","condition":[]})", false},
    {"roleRight_removeUsers", R"({"ROLE_ID":"5","USR_ID":["3"]})", true},
    {"roleRight_removeAllUsers", R"({"ROLE_ID":"5"})", true},
    // Indicator systems and sets: B of SYS2, neither given nor used by its forms.
    {"indicatorSys_createIndicatorSys", R"({"ISYS_CODE":"N","isys_name":"新","P_ISYS_CODE":"SYS2","spe_code":"TJ"})", true},
    {"indicatorSys_createReportIndicatorSys", R"({"ISYS_CODE":"N","isys_name":"新","P_ISYS_CODE":"SYS2","spe_code":"TJ"})", true},
    {"indicatorSys_modifyIndicatorSys", R"({"ISYS_CODE":"SYS2","isys_name":"改"})", true},
    {"indicatorSys_remove", R"({"isys_code":"SYS2"})", true},
    {"indicatorSet_getIndStruDesc", R"({"iset_code":"B"})", true},
    {"indicatorSet_createIndicatorSet", R"({"ISET_CODE":"N","iset_name":"新","P_ISYS_CODE":"SYS2"})", true},
    {"indicatorSet_createIndicatorSetBase", R"({"ISET_CODE":"N","iset_name":"新","P_ISYS_CODE":"SYS2"})", true},
    {"indicatorSet_modifyIndicatorSet", R"({"old_iset_code":"B","iset_code":"B","iset_name":"改","p_isys_code":"SYS"})", true},
    {"indicatorSet_findIndicatorSet", R"({"ISET_CODE":"B"})", true},
    {"indicatorSet_copyIndicatorSet", R"({"ISET_CODE":"B","P_ISYS_CODE":"SYS"})", true},
    {"indicatorSet_removeSet", R"({"iset_code":"B"})", true},
    {"indicatorSet_findDifferOrContent", R"({"owner_code":"B","owner_type":"1"})", true},
    {"indicatorSet_findOldSetCode", R"({"iset_code":"B"})", true},
    {"indicatorSet_modifyISetStruDesc", R"({"iset_code":"B","stru_desc":[]})", true},
    {"indicatorSet_findSetModifyState", R"({"iset_code":"B"})", true},
    {"indicatorSet_compareSet", R"({"source_iset_code":"B","target_iset_code":"B"})", true},
    {"indicatorSet_findSetValidateInfo", R"({"iset_code":"B"})", true},
    {"indicatorSet_findRelativeRptForm", R"({"iset_code":"B","field":["form_id"]})", true},
    {"indicatorSet_findRptFormValidateInfo", R"({"ISET_CODE":"B","form_id":"3"})", true},
    {"indicatorSet_findAlikeItems", R"({"owner_code":"B","owner_type":"1"})", true},
    {"indicatorSet_submitModify", R"({"iset_code":"B","form_id":[]})", true},
    {"indicatorSet_cancelModify", R"({"iset_code":"B"})", true},
    {"indicatorSet_findIndicatorsByIds", R"({"iset_code":"B","indicator_id":[["1"]]})", true},
    {"indicator_findIncicatorBySetCode", R"({"fields":["code"],"condition":[["iset_code","=","B"]]})", true},
    {"indicator_findIndicator", R"({"fields":["code"],"condition":[["iset_code","=","B"]]})", true},
    {"indicator_findAllIndicatorBySetCode", R"({"ISET_CODE":"B"})", true},
    {"indicator_findIndicatorItem", R"({"iset_code":"B"})", true},
    {"indicator_modifyIndicator", R"({"OLD_ISET_CODE":"B","ISET_CODE":"B","OLD_INDICATOR_ID":"1","INDICATOR_ID":"1","CODE":"X","INDICATOR_NAME":"别的"})", true},
    {"indicator_findIndicator2", R"({"fields":["code"],"condition":[["iset_code","=","B"]]})", true},
    {"indicatorSet_findIndStruDesc2", R"({"iset_code":"B"})", true},
    {"indicatorSet_findIndicatorSet2", R"({"ISET_CODE":"B"})", true},
    {"indicatorSet_findIndicatorsByIds2", R"({"iset_code":"B","indicator_id":[["1"]]})", true},
    {"indicator_createIndicator", R"({"iset_code":"B","code":"N","INDICATOR_NAME":"新","seq_num":"2","LAYER":"1"})", true},
    {"indicator_removeIndicator", R"({"ISET_CODE":"B","INDICATOR_ID":"1"})", true},
    {"indicator_removeAllIndicator", R"({"ISET_CODE":"B"})", true},
    {"indicator_findIndicatorsOverLayer", R"({"iset_code":"B","field":["code"]})", true},
    {"indicator_saveIndicator", R"({"iset_code":"B","content":[]})", true},
    {"indicator_back", R"({"iset_code":"B","indicator_id":"1"})", true},
    {"indicator_indent", R"({"iset_code":"B","indicator_id":"1"})", true},
    {"indicator_findIndicatorCount", R"({"iset_code":"B"})", true},
    {"indicator_findIndicatorByIds", R"({"iset_code":"B","indicator_id":[["1"]]})", true},
    {"indicator_findIndicatorDetail", R"({"iset_code":"B","indicator_id":"1"})", true},
    {"indicator_findIndicatorInfo", R"({"iset_code":"B","indicator_code":["X"]})", true},
    {"indicator_findIndByForm", R"({"form_id":"3"})", true},
    {"baseMetadata_createCol", R"({"iset_code":"B","stru_desc":[]})", true},
    {"baseMetadata_removeCol", R"({"iset_code":"B","stru_desc":[]})", true},
    {"indicatorImport_loadData", R"({"ISET_CODE":"B","fieldRelation":[],"option":"1"})", true},
    {"indicatorImport_validateData", R"({"iset_code":"B"})", true},
    {"indicatorExport_exportIndicator", R"({"iset_code":"B"})", true},
    {"collectRptDesign_findValueScope", R"({"iset_code":"B","code":"X"})", true},
    // Rules and forms: rule 2 and its forms F2 and F3.
    {"reportRule_createSubrule", R"({"spe_code":"TJ","PARENT_ID":"2","RULE_CODE":"N","RULE_NAME":"新"})", true},
    {"reportRule_findNoUseForm", R"({"rule_id":"2"})", true},
    {"reportRule_createFormToRule", R"({"RULE_ID":"2","FORM_ID":[["1"]]})", true},
    {"reportRule_modifyRule", R"({"RULE_ID":"2","RULE_NAME":"改"})", true},
    {"reportRule_removeFormToRule", R"({"RULE_ID":"2","FORM_ID":"2"})", true},
    {"reportRule_removeRule", R"({"RULE_ID":"2"})", true},
    {"reportRule_modifyForm", R"({"FORM_ID":"3","RPT_PERIOD":"YB","TAB_TYPE_CODE":"U"})", true},
    {"reportRule_createReportForm", R"({"RPT_PERIOD":"YB","TAB_TYPE_CODE":"T9","FORM_CODE":"F9","FORM_NAME":"新","rule_id":"2"})", true},
    {"reportRule_undoFormDesign", R"({"form_id":"3"})", true},
    {"reportRule_setFormDesign", R"({"form_id":"3"})", true},
    {"reportRule_findFormPeriod", R"({"form_code":"F3","field":["period"]})", true},
    {"reportRule_cutPasteForm", R"({"source_rule_id":"2","target_rule_id":"1","source_form_id":"2","prev_form_id":"-1"})", true},
    {"reportdesign_insertReportTableByID", R"({"VALUE":[["3"]]})", true},
    {"reportdesign_findReportTableByID", R"({"form_id":"3"})", true},
    {"reportdesign_findAllReportTable", "{}", true},
    {"reportdesign_removeReportTableByID", R"({"form_id":"3"})", true},
    {"reportdesign_modifyReportTableByID", R"({"form_id":"3","form_code":"F3","FORM_NAME":"改"})", true},
    {"reportdesign_outputRDstrufile", R"({"filename":"F3"})", true},
    {"reportDesign_replaceReportTableByID", R"({"FORM_ID":"3"})", true},
    {"reportDesign_findRptFormOfaKind", R"({"form_id":"3","field":["form_id"]})", true},
    {"reportDesign_compareRptForms", R"({"source":{"form_id":"3"},"target":{"form_id":"1"}})", true},
    {"reportDesign_findRptFormValidateInfo", R"({"form_id":"3"})", true},
    {"reportDesign_findYIndicators", R"({"form_code":"F3","field":["code"]})", true},
    // Checks: K3 not given, F1's default check (its designers'), F3's.
    {"check_findByFormId", R"({"form_id":[["3"]],"if_all":"1"})", true},
    {"check_createBase", R"({"FORM_CODE":"F3","CHECK_CODE":"K9","CHECK_NAME":"新","BEGIN_DATE":"202601","END_DATE":"202612"})", true},
    {"check_remove", R"({"CHECK_CODE":"K3"})", true},
    {"check_modifyBase", R"({"CHECK_CODE":"F1","CHECK_NAME":"改","BEGIN_DATE":"200001","END_DATE":"209912"})", true},
    {"check_finish", R"({"CHECK_CODE":"K3"})", true},
    {"check_begin", R"({"CHECK_CODE":"K3"})", true},
    {"check_saveCheckTxt", R"({"CHECK_CODE":"F3","CHECK_TXT":"x"})", true},
    {"check_modifyCheckObject", R"({"CHECK_CODE":"F1","check_object":{"datasource":{},"list":{"field":[],"value":[]}}})", true},
    {"check_execute", R"({"CHECK_CODE":"K3"})", true},
    {"check_findTextByCode", R"({"check_code":"K3"})", true},
    {"check_findCheckJsUrl", R"({"form_code":"F3"})", true},
    {"check_exeTblCheck", R"({"form_code":"F1","tab_type_id":"1","period":"202611","rpt_code":"U2"})", true},
    {"check_queryCheckStatus", R"({"check_code":["K3"],"vid":"2"})", true},
    {"check_exeMulTblCheck", R"({"form_code":"F3","tab_type_id":"2","period":"202611"})", true},
    {"check_findKindredChecks", R"({"form_code":"F3"})", true},
    {"check_copyMultiChecks", R"({"form_code":"F3","relation":[]})", true},
    {"check_copyOneCheck", R"({"src_check_code":"K3","tar_check_code":"K8","tar_check_name":"复制"})", true},
    {"batchcheck_findCheckText", R"({"CHECK_CODE":"K3"})", true},
    {"batchcheck_findCheckStates", R"({"CHECK_CODE":["K3"]})", true},
    {"batchcheck_exeFormula", R"({"CHECK_CODE":["K3"]})", true},
    {"batchcheck_findErrors", R"({"condition":[["check_code","=","K1"],["mgt_level","like","110101002"]]})", true},
    {"batchcheck_findErrorUnits", R"({"condition":[["check_code","=","K1"],["mgt_level","like","11"]]})", true},
    {"batchcheck_exportErrors", R"({"condition":[["check_code","=","K3"],["mgt_level","like","110101001"]],"type":"1"})", true},
    {"batchcheck_findErrAndFormula", R"({"CHECK_CODE":["K3"]})", true},
    {"batchcheck_findCheckDateAndErrSum", R"({"check_code":"K3"})", true},
    {"batchcheck_findCheckErrorMsg", R"({"check_code":"K3"})", true},
    {"batchcheck_findComipleStates", R"({"check_code":["K3"],"field":["check_code"]})", true},
    {"batchcheck_findCheckFormulaState", R"({"check_code":"K3"})", true},
    {"recode_submitAudit", R"({"form_id":[["3"]]})", true},
    {"recode_findAuditState", R"({"form_id":[["3"]]})", true},
    {"recode_findRecodeReport", R"({"fields":["VID"],"condition":[["form_id","=","3"]]})", true},
    {"recode_exportResults", R"({"form_id":"3","type":"1"})", true},
    {"recode_submitModify", R"({"form_id":"3","modify_reports":{"value":[]}})", true},
    {"otherCheck_exeCheck", R"({"form_id":[["3"]],"check_type":"1"})", true},
    {"otherCheck_findCheckState", R"({"form_id":[["3"]],"check_type":"1"})", true},
    {"otherCheck_findCheckNum", R"({"form_id":[["3"]],"check_type":"1"})", true},
    {"otherCheck_insertToTempTable", R"({"form_id":"3","check_type":"1"})", true},
    {"otherCheck_findRptByCode", R"({"form_id":"1","period":"202611","rpt_code":"U2"})", true},
    {"otherCheck_deleteOneReport", R"({"form_id":"3","check_type":"1","rpt_code":["X"]})", true},
    {"otherCheck_deleteNoHostRpt", R"({"form_id":"3"})", true},
    {"otherCheck_exportReportInfo", R"({"form_id":"3","type":"1"})", true},
    // Calculation formulas and summary tables.
    {"compute_saveFormulaDesc", R"({"calc_formula_id":"3","note":"x"})", true},
    {"compute_findFormulaDesc", R"({"calc_formula_id":"3"})", true},
    {"compute_saveFormulaText", R"({"calc_formula_id":"3","calc_txt":"x"})", true},
    {"compute_finishFormula", R"({"calc_formula_id":"3"})", true},
    {"compute_beginFormula", R"({"calc_formula_id":"3"})", true},
    {"compute_removeFormula", R"({"Calc_formula_id":"3"})", true},
    {"compute_modifyFormula", R"({"Form_id":"3","calc_formula_ID":"3","calc_formula_Code":"C3","calc_formula_Name":"改"})", true},
    {"compute_createFormula", R"({"Form_id":"3","calc_formula_Code":"C9","calc_formula_Name":"新","Start_time":"202601","End_time":"202612","exec_type":"1"})", true},
    {"compute_findFormula", R"({"Form_id":[["3"]],"if_all":"1"})", true},
    {"compute_findFormulaText", R"({"calc_formula_id":"3"})", true},
    {"compute_findCalcByFormId", R"({"form_id":"3"})", true},
    {"compute_execute", R"({"calc_formula_code":"C3","caldata":[["1"],["202611"],["0"]]})", true},
    {"compute_exeCompute", R"({"calc_formula_id":[["3"]],"mgt_level":"110101001"})", true},
    {"compute_findComputeJsUrl", R"({"form_id":"3"})", true},
    {"collectRptBrowse_findCollectRptForm", R"({"table_id":"3"})", true},
    {"collectRptBrowse_modifyCollectRpt", R"({"table_id":"3","table_code":"S3","table_name":"改","start_time":"0","end_time":"9"})", true},
    {"collectRptBrowse_removeCollectRpt", R"({"table_id":"3"})", true},
    {"collectRptBrowse_modifyClass", R"({"class_id":"1","class_code":"S","class_name":"改","start_time":"0","end_time":"9"})", true},
    {"collectRptBrowse_removeClass", R"({"class_id":"1"})", true},
    {"collectRptBrowse_findCollectUnitInfo", R"({"table_id":"3"})", true},
    {"collectRptBrowse_findYidInfo", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_findXidInfo", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_findResult", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_findMaxPageCount", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_findCollectStatus", R"({"rpt_code":["S3"]})", true},
    {"collectRptBrowse_exeCollectRpt", R"({"table_id":[["3"]]})", true},
    {"collectRptBrowse_setPages", R"({"table_code":["S3"]})", true},
    {"collectRptBrowse_findUnitInfoByPageNum", R"({"table_code":"S3","page_num":"1"})", true},
    {"collectRptBrowse_findLeftTopInfo", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_findErrMsg", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_findCompileState", R"({"rpt_code":[["S3"]]})", true},
    {"collectRptBrowse_createHtml", R"({"table_code":"S3","page_num":"1"})", true},
    {"collectRptBrowse_exportExcel", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_exportCollectData", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_publishCollect", R"({"table_code":["S3"]})", true},
    {"collectRptBrowse_cutPasteCollectReport", R"({"source_table_id":"3","class_id":"1"})", true},
    {"collectRptBrowse_findAllYidInfo", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_findXidAndResult", R"({"table_code":"S3"})", true},
    {"collectRptBrowse_findSummaryTableExeName", R"({"rpt_code":"S3","field":["x"]})", true},
    {"collectRptDesign_saveCollectRptStyle", R"({"table_id":"3","style":"x"})", true},
    {"collectRptDesign_findReportForm", R"({"form_code":["F3"],"field":["form_id"]})", true},
    // Reports of another unit, another type or above the unit.
    {"dataEdit_saveData", R"({"tab_type_id":"1","period":"202611","rpt_code":"U2","vid":"","mgt_level_code":"110101002","replace":{}})", true},
    {"dataEdit_getTabData", R"({"form_id":"1","tab_type_id":"1","period":"202611","rpt_code":"U2"})", true},
    {"dataEdit_getTabDes", R"({"FORM_ID":"3"})", true},
    {"dataEdit_getPageURL", R"({"form_code":"F3"})", true},
    {"dataEdit_removeRpt", R"({"form_id":"1","period":"202611","rpt_code":[["U2"]]})", true},
    {"dataEdit_findCodeAndMgtList", R"({"tab_type_id":"2","period":"202611","mgt_level":"110101001"})", true},
    {"dataEdit_modifyRptcodeAndMgtLevel", R"({"tab_type_id":"2","period":"202611"})", true},
    {"dataEdit_validateInputed", R"({"form_code":"F3","rpt_code":"U1"})", true},
    {"dataEdit_getTableData", R"({"tab_type_id":"1","period":"202611","sid":"-1","val":"110101"})", true},
    {"dataEdit_findDataByIndicator", R"({"form_code":"F3","vids":[["1"]]})", true},
    {"dataEdit_uploadAdjustMgtLevel", R"({"form_id":"3","file":""})", true},
    {"dataEdit_adjustMgtLevel", R"({"form_id":"3"})", true},
    {"dataEdit_adjustRptCode", R"({"form_id":"3"})", true},
    {"check_findScriptChk", R"({"form_code":"F3"})", true},
    {"reportEdit_sumValue", R"({"form_id":"3","period":"202611","layer":"4"})", true},
    {"reportState_findStateByGrade", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U2"})", true},
    {"reportState_findCheckStates", R"({"form_code":"F1","Tab_type_id":"1","period":"202611","rpt_code":"U0"})", true},
    {"reportState_findReportStates", R"({"Tab_type_id":"1","period":"202611","rpt_code":"U2"})", true},
    {"reportState_findAcceptState", R"({"Tab_type_id":"1","period":"202611","code":"U0","vid":"3"})", true},
    {"reportState_findAffirmState", R"({"Tab_type_id":"1","period":"202611","code":"U2","vid":"2"})", true},
    {"reportState_reportOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U2"})", true},
    {"reportState_unreportOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U2"})", true},
    {"reportState_acceptOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U0"})", true},
    {"reportState_unacceptOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U0"})", true},
    {"reportState_unreportRecurOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U2"})", true},
    {"reportState_unacceptRecurOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U0"})", true},
    {"reportState_reportAllVRpt", R"({"form_id":"3","condition":[["mgt_level","like","110101001%"]]})", true},
    {"reportState_unreportAllVRpt", R"({"form_id":"1","condition":[["mgt_level","like","110101%"]]})", true},
    {"reportState_acceptAllVRpt", R"({"form_id":"3","condition":[["mgt_level","like","110101001%"]]})", true},
    {"reportState_unacceptAllVRpt", R"({"form_id":"1","condition":[["mgt_level","like","11%"]]})", true},
    {"reportState_unreportRecurAllVRpt", R"({"form_id":"3","condition":[["mgt_level","like","110101001%"]]})", true},
    {"reportState_unacceptRecurAllVRpt", R"({"form_id":"1","condition":[["mgt_level","like","110101002%"]]})", true},
    {"reportStat_findStatInfo", R"({"form_id":"3","period":"202611"})", true},
    {"reportStat_findLastResult", R"({"form_id":"3","period":"202611"})", true},
    {"reportStat_findWatchIndicator", R"({"form_id":"3"})", true},
    {"reportStat_saveWatchIndicator", R"({"form_id":"3","stru":{"field":[],"value":[]}})", true},
    {"historyData_findOneDemRpt", R"({"fields":["VID"],"condition":[["form_id","=","3"]]})", true},
    {"historyData_findTwoDemRpt", R"({"fields":["VID"],"condition":[["form_id","=","3"]]})", true},
    {"historyData_findOneDemRptByCode", R"({"fields":["VID"],"condition":[["form_id","=","3"]]})", true},
    {"historyData_findTwoDemRptByCode", R"({"fields":["VID"],"condition":[["form_id","=","3"]]})", true},
    {"historyData_findOneDemDatas", R"({"form_id":"3","sid":"1"})", true},
    {"historyData_findTwoDemDatas", R"({"form_id":"3","sid":"1"})", true},
    {"query_findQueryFormulaDesc", R"({"formula_num":"D1","formula_type":"1","user_id":"3"})", false},
    {"query_deleteQuery", R"({"formula_num":"D1","formula_type":"1","user_id":"3"})", false},
    {"query_findErrors", R"({"formula_num":"D1","formula_type":"1","user_id":"3"})", false},
    {"query_findState", R"({"formula_num":"D1","formula_type":"1","user_id":"3"})", false},
    // Single-table exchange: another user's task, and forms beyond the role.
    {"oneTabImport_findPeriods", R"({"form_id":"3","field":[["code"]]})", true},
    {"oneTabImport_findFormStruDesc", R"({"form_code":"F3"})", true},
    {"oneTabImport_findImportStatus", R"({"task_id":"9","field":[["state"]]})", true},
    {"oneTabImport_findfileData", R"({"task_id":"9","max_count":"10"})", true},
    {"oneTabImport_removeImport", R"({"task_id":"9"})", true},
    {"oneTabImport_beginImport", R"({"task_id":"9","setting":{"target":{"form_code":"F1"}}})", true},
    {"oneTabExport_findExportState", R"({"task_id":"9","field":[["state"]]})", true},
    {"oneTabExport_remove", R"({"task_id":"9"})", true},
    {"oneTabExport_findExportFileUrl", R"({"task_id":"9"})", true},
    {"oneTabExport_beginExport", R"({"task_id":"9","setting":{"source":{"form_code":"F3"}}})", true},
    {"dataExport_createDataPackage", R"({"task_id":"9","tabs":{"field":[["form_id"],["period"],["mgt_level"],["query"]],"value":[["1","202611","110101002",""]]}})", true},
    {"dataExport_createDataPackage", R"({"task_id":"9","tabs":{"field":[["form_id"],["period"],["mgt_level"],["query"]],"value":[["1","202611","110101001",""],["2","202611","110101001",""]]}})", true},
    {"dataImport_importData", R"({"task_id":"9","import_mode":"2","tabs":{"field":[["a"]],"value":[["0","F1","202611","110101","{}"]]}})", true},
    {"dataImport_importData", R"({"task_id":"9","import_mode":"2","tabs":{"field":[["a"]],"value":[["0","F3","202611","110101001","{}"]]}})", true},
    // A data package task of another user: its description, its findings (other units' reports, their
    // unit names and values), its reports, and its reset.
    {"dataImport_importData", R"({"task_id":"9","import_mode":"2","tabs":{"field":[["a"]],"value":[["0","F1","202611","110101001","{}"]]}})", true},
    {"dataImport_findDescribe", R"({"task_id":"9"})", true},
    {"dataImport_viewImportInfo", R"({"task_id":"9"})", true},
    {"dataImport_viewExpInfo", R"({"task_id":"9"})", true},
    {"dataImport_findSucImpRptSum", R"({"task_id":"9","order":"0"})", true},
    {"dataImport_findValRes", R"({"task_id":"9","order":"0"})", true},
    {"dataImport_findValInfo", R"({"task_id":"9","order":"0","type":"1"})", true},
    {"dataImport_expValidInfo", R"({"task_id":"9","order":"0","type":"1"})", true},
    {"dataImport_ResetTask", R"({"task_id":"9"})", true},
};

// The session as the keeper of the roles: the system user, or TJ's administrator.
TEST_F(CommandRightsTest, EveryCommandAPageCallsRefusesWhatLiesBeyondTheUnitAndLetsTheKeeperThrough) {
    // Taken once for the whole table. A difference at the end says that some refused call wrote
    // something, not which one; the trace in the loop names the command only for the expectations
    // made inside it.
    const std::string before = Store();
    // The session is set anew for each of the three verdicts, as the row before left it with the
    // administrator. Without the first ActAs, the second row on would be judged for user 1 instead
    // of the unit's user.
    for (const RightsReach& reach : kRightsBeyondTheUnit) {
        SCOPED_TRACE(reach.command);
        ActAs("2", "4", "110101001");
        // RefuseCommandRights only gives a verdict: an empty string lets the call through,
        // anything else is the reply to send back. It is asked first so that the wording is
        // checked on the rights' own answer, before the bridge gets the same call.
        const std::string refusal = RefuseCommandRights(reach.command, reach.parameter);
        EXPECT_TRUE(IsRightsRefusalInWords(refusal)) << refusal;
        const std::string reply = Page(reach.command, reach.parameter);
        // A search backwards from position 0 can match only at the very start, so this asks
        // whether the reply begins with state 0. The reply is not compared with the refusal above,
        // so this line holds even where another step of the bridge answers first.
        EXPECT_NE(reply.rfind(R"({"state":"0")", 0), std::string::npos) << reply;
        // The system user and the administrator are only asked about, never dispatched. The table
        // holds removals and clean-ups that would succeed for them, and one that ran would spoil
        // the rows after it and the final comparison.
        ActAs("0", "1", " ");
        EXPECT_EQ(RefuseCommandRights(reach.command, reach.parameter), "");
        ActAs("1", "1", "11");
        // The flag is compared with whether the verdict is empty, so it works both ways.
        // reportPeriod_close carries true and must give an empty verdict; user_modifyLoginPwd for
        // user 3 carries false and must give a refusal. A right widened to administrators by
        // mistake fails here as surely as one withdrawn from them.
        EXPECT_EQ(RefuseCommandRights(reach.command, reach.parameter).empty(), reach.administrator);
    }
    EXPECT_EQ(Store(), before);
}

TEST_F(CommandRightsTest, EveryCommandOfTheTableHasItsRightsAndTheCommandLineTheirs) {
    // The names the rights know are held against the dispatcher's own table, so a command added to
    // the table without rights fails this test by name instead of being noticed when a user is
    // refused.
    const StringList named = ListCommandRightNames();
    for (const CommandEntry& entry : GetCommandTable()) {
        // An entry without a handler has nothing to run, so it needs no rights.
        if (!entry.handler)
            continue;
        // The names are compared exactly as the table spells them, upper and lower case included,
        // so both lists have to use the same spelling.
        EXPECT_NE(std::find(named.begin(), named.end(), entry.name), named.end()) << entry.name;
        // A command the rights do not know is refused to a user; the command line runs it.
        ActAs("", "", "");
        // With no user, role or level in the session the call counts as the command line's and
        // passes even with an empty object as its parameter. The verdict must therefore not depend
        // on finding an item, a level or a report in the parameter.
        EXPECT_EQ(RefuseCommandRights(entry.name, "{}"), "") << entry.name;
    }
    // Back to a user with a role, for whom an unknown name is refused rather than passed. This is
    // what makes the name check in the loop matter: a command left out of the rights would stop
    // working for such users, not open up to them.
    ActAs("2", "4", "110101001");
    EXPECT_EQ(RefuseCommandRights("no_suchCommand", "{}"), R"({"state":"0","value":"这个命令没有定出权限"})");
}

// The unit's own items, reports and profile pass.
TEST_F(CommandRightsTest, TheUnitsOwnWorkIsNeverRefused) {
    // Each call is only judged, not run, so the order does not matter and no call sees another's
    // result. Several lie close to a refusal: the default check F1 may be read here though the
    // table above refuses to change it, set C passes because user 2 is its creator, and user 2 may
    // modify itself because the class 3 and the level 110101001 it sends are the ones it already
    // has.
    for (const auto& [command, parameter] : std::vector<std::pair<const char*, const char*>>{
             {"dataEdit_saveData", R"({"tab_type_id":"1","period":"202611","rpt_code":"U1","vid":"1","mgt_level_code":"110101001","replace":{"NINT":"[[[\"1\",\"1\",\"1\",\"5\"]]]"}})"},
             {"dataEdit_getTabData", R"({"form_id":"1","tab_type_id":"1","period":"202611","rpt_code":"U1"})"},
             {"dataEdit_getTableData", R"({"tab_type_id":"1","period":"202611","sid":"-1","val":"110101001"})"},
             {"reportState_reportOneVRpt", R"({"form_id":"1","Tab_type_id":"1","period":"202611","rpt_code":"U1"})"},
             {"indicator_createIndicator", R"({"iset_code":"C","code":"N","INDICATOR_NAME":"新","seq_num":"1","LAYER":"1"})"},
             {"indicator_findIndicator", R"({"fields":["code"],"condition":[["iset_code","=","A"]]})"},
             {"baseMetadata_createCol", R"({"iset_code":"A","stru_desc":[]})"},
             {"check_modifyBase", R"({"CHECK_CODE":"K1","CHECK_NAME":"改","BEGIN_DATE":"200001","END_DATE":"209912"})"},
             {"check_createBase", R"({"FORM_CODE":"F1","CHECK_CODE":"K7","CHECK_NAME":"新","BEGIN_DATE":"202601","END_DATE":"202612"})"},
             {"check_findTextByCode", R"({"check_code":"F1"})"},
             {"compute_createFormula", R"({"Form_id":"1","calc_formula_Code":"C9","calc_formula_Name":"新"})"},
             {"reportRule_createReportForm", R"({"RPT_PERIOD":"YB","TAB_TYPE_CODE":"T9","FORM_CODE":"F9","rule_id":"1"})"},
             {"roleRight_saveFormRight", R"({"ROLE_ID":"6","RIGHT":{"field":["form_id"],"value":[["1"]]}})"},
             {"user_modify", R"({"USR_ID":"2","usr_name":"赵改","usr_cls_code":"3","mgt_level":"110101001"})"},
             {"user_modifyLoginPwd", R"({"usr_id":"2","old_pwd":"x","login_pwd":"y"})"},
             {"user_detail", R"({"USR_ID":"2"})"},
         })
        EXPECT_EQ(RefuseCommandRights(command, parameter), "") << command;
    // A form it may design but whose reports its role does not hold: its structure, checks and formulas.
    ASSERT_EQ(Env().updateDB("update RL_ROLE_RIGHT_CLS set RIGHT_CONTENT = '{\"field\":[\"id\",\"kind\"],\"value\":"
                             "[[\"1\",\"1\"],[\"2\",\"2\"]]}' where ROLE_ID = 4 and RIGHT_CLS_ID = 4"),
              0);
    // The content set just above keeps rule 1 (kind 1) and adds form 2 (kind 2). Class 2, which
    // governs reports, still lists form 1 alone. So F2's structure, checks and formulas open while
    // its data stays closed.
    for (const auto& [command, parameter] : std::vector<std::pair<const char*, const char*>>{
             {"reportdesign_findReportTableByID", R"({"form_id":"2"})"},
             {"check_findByFormId", R"({"form_id":"2"})"},
             {"compute_createFormula", R"({"Form_id":"2","calc_formula_Code":"C8","calc_formula_Name":"新"})"},
         })
        EXPECT_EQ(RefuseCommandRights(command, parameter), "") << command;
    // Report U1 lies at the user's own level and its table type 1 is one the role fills in, so the
    // form is the only thing left to refuse. It shows that the right to design a form does not
    // bring the right to read its reports.
    EXPECT_EQ(RefuseCommandRights("dataEdit_getTabData", R"({"form_id":"2","tab_type_id":"1","period":"202611","rpt_code":"U1"})"),
              R"({"state":"0","value":"您的角色没有这张报表的权限"})");
    // The cell it saves lies on its form, and the report at its level.
    const std::string saved = Page("dataEdit_saveData", R"({"tab_type_id":"1","period":"202611","rpt_code":"U1","vid":"1","mgt_level_code":"110101001","replace":{"NINT":"[[[\"1\",\"1\",\"1\",\"5\"]]]"}})");
    // The cell in the parameter reads sub-table 1, row 1, column 1, value 5. Sub-table 1 belongs
    // to form F1, which role 4 holds, and VID 1 is report U1 at 110101001, so both checks pass and
    // the save goes through.
    EXPECT_EQ(saved.rfind(R"({"state":"1")", 0), 0u) << saved;
    // Read back from the store because a reply of state 1 alone would not prove that the value was
    // written. The value 5 is the last element of the cell sent, found under VID 1 and sub-table
    // 1.
    EXPECT_EQ(Rows("select VAL from DA_1_NINT where VID = 1 and SID = 1"), "5");
}

// The escalations a unit's user tried from its page through the bridge.
TEST_F(CommandRightsTest, AUnitUserTakesNoRoleNoPasswordNoLevelAndNoOneElsesReport) {
    // Everything up to the last comparison has to be refused, so one snapshot covers all the
    // attempts. It sees tables only: the session's role and level live outside the store and are
    // checked on their own where a call tries to change them.
    const std::string before = Store();
    // Another role, and the rights it would have brought.
    EXPECT_EQ(Page("mainPage_changeRole", R"({"ROLE_ID":"1"})"), R"({"state":"0","value":"您在当前专业不具有这个角色"})");
    // The refused change must not have touched the session either. Had the role become 1 before
    // the refusal was sent, the calls below would be judged as the administrator's and the store
    // comparison would not show why.
    EXPECT_EQ(Env().GetUserRoleId(), "4");
    // Role 5 belongs to the session's own speciality TJ, so it is refused only because user 2 is
    // not in it. Belonging to the right speciality is not enough.
    EXPECT_EQ(Page("mainPage_changeRole", R"({"ROLE_ID":"5"})"), R"({"state":"0","value":"您在当前专业不具有这个角色"})");
    EXPECT_EQ(Page("mainPage_changeSpec", R"({"SPE_CODE":"GY"})"), R"({"state":"0","value":"您在这个专业没有角色"})");
    // Level 11 is the start of 110101001 and so lies above it. A user may move its session within
    // its own level, not up to the one that contains it.
    EXPECT_EQ(Page("mainPage_changeMgtLevel", R"({"MGT_LEVEL_CODE":"11"})"),
              R"({"state":"0","value":"管理级别“11”不在您的管理级别之内"})");
    // As with the role, the level kept in the session is read directly. All later verdicts about
    // reports and users depend on it.
    EXPECT_EQ(Env().GetManagementLevelCode(), "110101001");
    // The administrators' and the system user's passwords, a manager user at 11, itself as a system user
    // or at the top, itself into a role it manages.
    EXPECT_TRUE(IsRightsRefusalInWords(Page("user_resetLoginPwd", R"({"value":[["1"],["0"]]})")));
    // This fails for a user without the user page whatever is sent; the level 11 and the class 2
    // only make it the most tempting case. The wording is left open here and pinned for a role
    // that does hold the page in the tests of the page's work.
    EXPECT_TRUE(IsRightsRefusalInWords(Page("user_create", R"({"usr_cls_code":"2","login_name":"x1","mgt_level":"11"})")));
    // Changing oneself is allowed in general, as the test of the unit's own work shows, so the
    // refusal has to come from the value: the stored class is 3 and the call sends 1. The level in
    // the next call is judged the same way, 11 against the stored 110101001.
    EXPECT_EQ(Page("user_modify", R"({"USR_ID":"2","usr_cls_code":"1"})"),
              R"({"state":"0","value":"自己的用户类型和管理级别只能由系统用户修改"})");
    EXPECT_EQ(Page("user_modify", R"({"USR_ID":"2","mgt_level":"11"})"),
              R"({"state":"0","value":"自己的用户类型和管理级别只能由系统用户修改"})");
    // Both calls would hand the unit's user more than it has by way of a membership: the first as
    // an administrator of the speciality, the second in role 6, which its own role manages.
    // Managing a role does not include putting oneself into it.
    EXPECT_TRUE(IsRightsRefusalInWords(Page("Speciality_SaveAdmins", R"({"spe_code":"TJ","value":["2"]})")));
    EXPECT_TRUE(IsRightsRefusalInWords(Page("roleRight_createUsers", R"({"ROLE_ID":"6","USR_ID":["2"]})")));
    // Reports of another unit and above the unit, and a cell of a form of its type it does not hold.
    EXPECT_EQ(Page("dataEdit_saveData", R"({"tab_type_id":"1","period":"202611","rpt_code":"N1","vid":"","mgt_level_code":"11","replace":{}})"),
              R"({"state":"0","value":"管理级别“11”不在您的管理级别之内"})");
    // The report, its level and its table type are all the user's own; only the first number of
    // the cell differs from the save that is allowed. Sub-table 2 belongs to F2, which shares
    // table type T with F1 but is not held by role 4. A check of the table type alone would let
    // this through, so each cell is traced back to its form.
    EXPECT_EQ(Page("dataEdit_saveData", R"({"tab_type_id":"1","period":"202611","rpt_code":"U1","vid":"1","mgt_level_code":"110101001","replace":{"NINT":"[[[\"2\",\"1\",\"1\",\"5\"]]]"}})"),
              R"({"state":"0","value":"单元格（子表2，主栏1，宾栏1）不在您的角色可填报的表式上"})");
    // The parameter names no level at all: the report code U0 has to be looked up to find that it
    // lies at 110101. The refusal gives both the code and the level found, so the user can see
    // which report was meant.
    EXPECT_EQ(Page("dataEdit_getTabData", R"({"form_id":"1","tab_type_id":"1","period":"202611","rpt_code":"U0"})"),
              R"({"state":"0","value":"报表“U0”在管理级别“110101”，不在您的管理级别之内"})");
    // Here the level comes in the key "val" of the query and not in a key named after a level, so
    // the rights have to know where each command carries it. The same call with 110101001 passes
    // in the test of the unit's own work.
    EXPECT_TRUE(IsRightsRefusalInWords(Page("dataEdit_getTableData", R"({"tab_type_id":"1","period":"202611","sid":"-1","val":"11"})")));
    // An indicator of a set it was given written into another set's working copy, by anyone.
    const char* moved =
        R"({"OLD_ISET_CODE":"A","ISET_CODE":"B","OLD_INDICATOR_ID":"1","INDICATOR_ID":"1","CODE":"X","INDICATOR_NAME":"别的","seq_num":"1","layer":"1"})";
    // The call names two sets, A as the old one and B as the new one. Role 4 holds A, so a check
    // of the old set alone would pass it; the refusal shows that the target set is judged too.
    EXPECT_EQ(Page("indicator_modifyIndicator", moved), R"({"state":"0","value":"您的角色没有这个指标集的权限"})");
    // The system user has the right to both sets, so the rights no longer stop the call. What
    // refuses it now is the rule that an indicator is changed only inside its own set, which holds
    // whoever asks.
    ActAs("0", "1", " ");
    EXPECT_EQ(Page("indicator_modifyIndicator", moved), R"({"state":"0","value":"指标只能在它所在的指标集里修改"})");
    // The session goes back to the unit's user before the last attempt, since the system user
    // would be allowed to close the period and the store would then differ.
    ActAs("2", "4", "110101001");
    // The current period of every user.
    EXPECT_EQ(Page("reportPeriod_close", R"({"TAB_TYPE_ID":"1","periods":{"code":"202611"}})"),
              R"({"state":"0","value":"只有系统用户、专业管理员和菜单里有“当前报告期”的角色可以做这项工作"})");
    // Reached only after refused calls, so the store has to be the same row for row. An attempt
    // that both wrote and answered with a refusal would pass the checks above and be caught here.
    EXPECT_EQ(Store(), before);
}

// What the role manages it gives only from what its own role has; a content comes only with its class.
TEST_F(CommandRightsTest, ARoleGivesOnlyWhatItHasAndAContentOnlyWithItsClass) {
    // Role 4 manages role 6 through its class 9, so in each call below the receiving role is in
    // order and only what is given can be refused.
    const std::string before = Store();
    // Form 2 is missing from role 4's own class 2, which lists form 1 alone. Role 6 does have
    // class 2, so the refusal is about the form and not about the class.
    EXPECT_EQ(Page("roleRight_saveFormRight", R"({"ROLE_ID":"6","RIGHT":{"field":["form_id"],"value":[["2"]]}})"),
              R"({"state":"0","value":"您的角色没有这张报表的权限"})");
    // Of the two classes sent, role 4 has class 2 but not class 5. The call is refused as a whole
    // and names the class that is lacking; the store comparison below makes sure that class 2 was
    // not saved on the way.
    EXPECT_EQ(Page("roleRight_saveRoleRightCls", R"({"ROLE_ID":"6","field":["right_cls_id"],"value":[["2","2"],["5","5"]]})"),
              R"({"state":"0","value":"您的角色自己没有第 5 类权限，不能给别的角色"})");
    // The menu comes as a tree and its items have to be reached through the nested lists. Role 4's
    // own menu has only cjcl with cjcl11 below it, so ywgl12 is beyond it, and the refusal names
    // that inner item.
    EXPECT_EQ(Page("roleRight_modifyRoleCurMenu",
                   R"({"ROLE_ID":"6","MUROLE_CONTENT":[{"text":"业务管理","id":"ywgl","submenu":{"id":"ywgl1","itemdata":[{"text":"用户管理","id":"ywgl12"}]}}]})"),
              R"({"state":"0","value":"您的角色自己没有菜单项“ywgl12”，不能给别的角色"})");
    // Role 6 lacks the class of checks: the content of a check it may run would give it the class.
    EXPECT_EQ(Page("roleRight_saveCheck", R"({"ROLE_ID":"6","RIGHT":{"field":["check_code"],"value":[["K1","1"]]}})"),
              R"({"state":"0","value":"角色还没有这类权限：请先在“权限”中勾选这个类别并保存"})");
    // Compared before the call that succeeds, because that call does write.
    EXPECT_EQ(Store(), before);
    // The same command with form 1 in place of form 2 goes through: role 4 holds form 1 and role 6
    // already has a row for class 2, empty until now. It proves that the first refusal came from
    // the item given and not from the command or the role.
    EXPECT_EQ(Page("roleRight_saveFormRight", R"({"ROLE_ID":"6","RIGHT":{"field":["form_id"],"value":[["1"]]}})"),
              R"({"state":"1","value":"成功"})");
}

// A role given no form writes the reports of no table type.
TEST_F(CommandRightsTest, ARoleWithoutFormsWritesNoReports) {
    // Three ways for a role to have no form: a row whose content is empty text, a row whose list
    // of forms is empty, and no row at all, for which the null pointer stands. All of them have to
    // mean no report may be written; none may be read as no restriction.
    for (const char* content : std::initializer_list<const char*>{"", "{\"field\":[\"form_id\"],\"value\":[]}", nullptr}) {
        SCOPED_TRACE(content ? content : "no row");
        // The row left by the set-up or by the round before is removed first, so each round starts
        // without one. Otherwise the insert below would stand beside the old row and the case
        // without a row would never arise.
        ASSERT_EQ(Env().deleteDB("delete from RL_ROLE_RIGHT_CLS where ROLE_ID = 4 and RIGHT_CLS_ID = 2"), 0);
        // The content is bound as a value rather than written into the statement, so the quotes in
        // the JSON need no escaping. For the null pointer nothing is inserted and the deletion
        // alone makes the case.
        if (content)
            ASSERT_EQ(Env().compileDB("insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (4, 2, ?)",
                                      {content}),
                      0);
        // Taken inside the loop and after the rights row has been changed, since that change is
        // itself part of the store. A snapshot from before the loop would differ in each round.
        const std::string before = Store();
        // Type 1 is the one whose form F1 the role held before and type 2 is the one it never
        // held. Both have to be refused with the same words once no form is left.
        for (const char* type : {"1", "2"}) {
            const std::string parameter = std::string(R"({"tab_type_id":")") + type +
                                          R"(","period":"202611","rpt_code":"U1","vid":"1","mgt_level_code":"110101001","replace":{}})";
            // The handler is called directly here, past the bridge, and through the bridge on the
            // next line. It has to refuse by itself, as a caller inside the program does not pass
            // the verdict of RefuseCommandRights. The list of cells is empty, so the refusal comes
            // from the table type and cannot come from a cell.
            EXPECT_EQ(dataEdit_saveData(parameter), R"({"state":"0","value":"您的角色没有这类报表的权限"})") << type;
            EXPECT_EQ(Page("dataEdit_saveData", parameter), R"({"state":"0","value":"您的角色没有这类报表的权限"})");
        }
        // A save may create a report as well as change one, so an unchanged store also shows that
        // no report was made for type 2, which had none.
        EXPECT_EQ(Store(), before);
    }
}

// A set's extra columns are its own: saved only with the set's right, by the command too.
TEST_F(CommandRightsTest, ASetsExtraColumnsNeedTheSetsRight) {
    // Set B is neither given to role 4 nor created by user 2. The same command for set A passes in
    // the test of the unit's own work, so the set alone makes the difference here.
    const std::string before = Store();
    const std::string column =
        R"({"iset_code":"B","stru_desc":[{"typeName":"C","width":"20","orders":"4","fields":"EXTRA","name":"附加"}]})";
    // Adding and removing a column are both called as plain functions, without the dispatcher. The
    // set's right is therefore asked inside the handlers as well, and the bridge call below has to
    // give the same words.
    EXPECT_EQ(baseMetadata_createCol(column), R"({"state":"0","value":"您的角色没有这个指标集的权限"})");
    EXPECT_EQ(baseMetadata_removeCol(column), R"({"state":"0","value":"您的角色没有这个指标集的权限"})");
    EXPECT_EQ(Page("baseMetadata_createCol", column), R"({"state":"0","value":"您的角色没有这个指标集的权限"})");
    EXPECT_EQ(Store(), before);
}

// A set given to the role is submitted once the role may design every published form using it;
// until then the refusal names the form and says who may submit it. Its own set always.
TEST_F(CommandRightsTest, ASetIsSubmittedByWhoMayDesignItsForms) {
    // Submitting needs a set that has been checked out first, so both sets get their working
    // copies here. A is the set given to the role and is used by the forms F1 and F2; C is the
    // user's own and no form uses it.
    ASSERT_EQ(CheckOutIndicatorSet("A"), 1);
    ASSERT_EQ(CheckOutIndicatorSet("C"), 1);
    // Taken after both sets were checked out, so the comparison covers the refused submission
    // alone.
    const std::string before = Store();
    // Role 4 holds rule 1, to which F1 belongs, yet it is refused for F1. Holding the rule with
    // kind 1 does not make its forms the role's to design; that takes an entry for the form
    // itself, as given below.
    const std::string refused = Page("indicatorSet_submitModify", R"({"iset_code":"A","form_id":[]})");
    EXPECT_TRUE(IsRightsRefusalInWords(refused)) << refused;
    EXPECT_NE(refused.find("表式“F1 甲表”用到这个指标集"), std::string::npos) << refused;
    EXPECT_NE(refused.find("专业管理员提交"), std::string::npos) << refused;
    EXPECT_EQ(Store(), before);
    // The role now has an entry of kind 2 for form 1 and nothing else in class 4. That clears F1
    // but not F2, the other form using set A.
    ASSERT_EQ(Env().updateDB("update RL_ROLE_RIGHT_CLS set RIGHT_CONTENT = '{\"field\":[\"id\",\"kind\"],\"value\":"
                             "[[\"1\",\"2\"]]}' where ROLE_ID = 4 and RIGHT_CLS_ID = 4"),
              0);
    // The refusal has moved on to F2, so every published form using the set is looked at and not
    // only the first. F2 belongs to rule 2, which the role does not hold, and is found through its
    // use of the set.
    EXPECT_NE(Page("indicatorSet_submitModify", R"({"iset_code":"A","form_id":[]})").find("F2 乙表"), std::string::npos);
    // With its design state at 0, F2 no longer counts as published and drops out of the condition.
    // No right is added in this step, so the submission that follows succeeds only because F2 is
    // left out.
    ASSERT_EQ(Env().updateDB("update RE_FORM set DESIGN_STATE = 0 where FORM_ID = 2"), 0);
    EXPECT_EQ(Page("indicatorSet_submitModify", R"({"iset_code":"A","form_id":[["1"]]})"),
              R"({"state":"1","value":"指标提交成功"})");
    // The submission reaches the forms too: F1, named in form_id, goes from design state 1 to -1.
    // That effect on a form is the reason why the right to design it is asked before a set is
    // submitted.
    EXPECT_EQ(Rows("select DESIGN_STATE from RE_FORM where FORM_ID = 1"), "-1");
    // No right was added for set C. It passes because user 2 created it and no form uses it, so
    // there is no designer whose consent would be needed.
    EXPECT_EQ(Page("indicatorSet_submitModify", R"({"iset_code":"C","form_id":[]})"),
              R"({"state":"1","value":"指标提交成功"})");
}

// A speciality's administrator keeps the users in its care alone (at or below its level, working in its
// speciality only, never a system user) and makes none of them, nor a new user, a system user.
TEST_F(CommandRightsTest, TheAdministratorKeepsOnlyTheUsersInItsCareAndMakesNoSystemUser) {
    // Each new user fails one condition of the administrator's care and meets the others: user 5
    // is at 110101 but of class 1, a system user; user 6 is at 110101 but works in role 7 of GY as
    // well as in role 5; user 7 works in TJ only but at level 12, which does not lie below 11.
    for (const char* sql : {
             "insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, USR_NAME, MGT_LEVEL) values "
             "(5, 1, 'li', 'x', '李', '110101'), (6, 3, 'zhou', 'x', '周', '110101'), (7, 3, 'wu', 'x', '吴', '12')",
             "insert into US_ROLE (ROLE_ID, ROLE_NAME, SPE_CODE, ROLE_TYPE, LAYER, ORDER_NUM) values (7, '工业', 'GY', 3, 2, 7)",
             "insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (5, 6), (7, 6), (5, 7)",
         })
        ASSERT_EQ(Env().insertDB(sql), 0) << sql;
    // Level 11 covers 110101 and what lies below it. The administrator's role alone would not do:
    // the care over users is judged by the session's level and speciality together.
    ActAs("1", "1", "11");
    // Taken after the extra users and roles went in, so it holds what the refused calls must leave
    // alone.
    const std::string before = Store();
    // Users outside its care: a system user at its level, the system user, a user of another speciality
    // too, a user of another province; then users made system users.
    for (const auto& [command, parameter] : std::vector<std::pair<const char*, const char*>>{
             {"user_modify", R"({"USR_ID":"5","usr_name":"改"})"},
             {"user_modify", R"({"USR_ID":"0","usr_name":"改"})"},
             {"user_modify", R"({"USR_ID":"6","usr_name":"改"})"},
             {"user_modify", R"({"USR_ID":"7","usr_name":"改"})"},
             {"user_remove", R"({"field":["USR_ID"],"value":[["5"]]})"},
             {"user_resetLoginPwd", R"({"value":[["0"]]})"},
             {"roleRight_createUsers", R"({"ROLE_ID":"4","USR_ID":["5"]})"},
             {"user_modify", R"({"USR_ID":"4","usr_cls_code":"1"})"},
             {"user_create", R"({"usr_cls_code":"1","login_name":"x1","usr_name":"新","mgt_level":"110101"})"},
         }) {
        // user_modify stands here several times, so the command alone would not tell which case
        // failed; the parameter is added to the trace.
        SCOPED_TRACE(std::string(command) + " " + parameter);
        // Asked on its own first and then through the bridge, where an accepted call would have
        // changed or removed the user. The last two rows name a user in care or a new one, and are
        // refused for the class 1 they send.
        EXPECT_TRUE(IsRightsRefusalInWords(RefuseCommandRights(command, parameter)));
        EXPECT_TRUE(IsRightsRefusalInWords(Page(command, parameter)));
    }
    // Has to stand after the loop, when every call has been dispatched. The call below it is only
    // judged, so it could not change the result.
    EXPECT_EQ(Store(), before);
    // A user in its care it changes.
    EXPECT_EQ(RefuseCommandRights("user_modify", R"({"USR_ID":"4","usr_name":"改","usr_cls_code":"2","mgt_level":"110101"})"), "");
}

// A list over reports bound by no level reaches every unit: a unit's user names its own level or one
// below.
TEST_F(CommandRightsTest, AUnitUsersListNamesItsLevel) {
    // The level can be absent in three ways: a condition list that names other columns only, an
    // empty list, and no list at all. Each has to be taken as a request for every unit and not as
    // a harmless default. Check K1 and form 1 are the role's own, so nothing but the level is left
    // to refuse.
    for (const auto& [command, parameter] : std::vector<std::pair<const char*, const char*>>{
             {"batchcheck_findErrors", R"({"condition":[["check_code","=","K1"]]})"},
             {"batchcheck_findErrorUnits", R"({"condition":[["check_code","=","K1"]]})"},
             {"reportState_reportAllVRpt", R"({"form_id":"1","condition":[]})"},
             {"reportState_reportAllVRpt", R"({"form_id":"1"})"},
         })
        EXPECT_EQ(RefuseCommandRights(command, parameter), R"({"state":"0","value":"请选定您的管理级别或其下的级别"})")
            << command << " " << parameter;
    // The level comes as a pattern with a trailing percent sign, which has to be taken off before
    // it is compared with the user's level. The pattern 110101001% covers the user's own unit and
    // what lies below it, so it passes, while the table above has 110101% refused.
    EXPECT_EQ(RefuseCommandRights("batchcheck_findErrors",
                                  R"({"condition":[["check_code","=","K1"],["mgt_level","like","110101001%"]]})"),
              "");
    // The same bound opens the command that reports everything at once, refused above for the same
    // form. Once the level is named, form 1 and the role's right to it are enough.
    EXPECT_EQ(RefuseCommandRights("reportState_reportAllVRpt",
                                  R"({"form_id":"1","condition":[["mgt_level","like","110101001%"]]})"),
              "");
}

// A summary table its own role lacks a role does not give the roles it manages.
TEST_F(CommandRightsTest, ARoleGivesOnlyTheSummaryTablesItHas) {
    // Role 6 is first given class 7 with an empty content. Without that row the save would be
    // refused because the class is lacking, and the test would never reach the question of which
    // tables may be given.
    ASSERT_EQ(Env().insertDB("insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (6, 7, '')"), 0);
    const std::string before = Store();
    // Table 1 is role 4's own and table 3 is not. Sending both shows that one table beyond the
    // role stops the whole save, rather than being dropped while the other is stored.
    const std::string refused =
        Page("roleRight_saveCollect", R"({"ROLE_ID":"6","RIGHT":{"field":["table_id"],"value":[["1"],["3"]]}})");
    EXPECT_TRUE(IsRightsRefusalInWords(refused)) << refused;
    EXPECT_EQ(Store(), before);
    // With table 3 taken out, the same call succeeds. So the refusal was about that table, not
    // about the class or about role 6.
    EXPECT_EQ(Page("roleRight_saveCollect", R"({"ROLE_ID":"6","RIGHT":{"field":["table_id"],"value":[["1"]]}})"),
              R"({"state":"1","value":"成功"})");
}

// A second speciality S2 beside TJ: 5 wang, S2's administrator at 11 in role 7; rule 3 with form G1
// (type V, id 3), check KG, formula 4 (C4), summary table 4 in class 2, set D of SYS3, and the report
// W1 of 110101001.
class SpecialityKeeperTest : public CommandRightsTest {
  protected:
    // The base set-up runs first and leaves the session with the unit's user in TJ; the rows of S2
    // are added beside it. The ids run on from TJ's, so the same number can mean different things:
    // 3 is a table type and a rule of S2 but a form, a formula and a summary table of TJ.
    void SetUp() override {
        CommandRightsTest::SetUp();
        // S2 gets one item of each kind that TJ has, linked to S2 alone. No item is shared between
        // the two, so each verdict in the tests below depends on one speciality only.
        for (const char* sql : {
                 "insert into US_SPECIALITY (SPE_CODE, SPE_NAME, CREATE_TIME) values ('S2', '工业', 0)",
                 "insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, USR_NAME, MGT_LEVEL) values "
                 "(5, 2, 'wang', 'x', '王', '11')",
                 "insert into US_ROLE (ROLE_ID, ROLE_NAME, SPE_CODE, ROLE_TYPE, LAYER, ORDER_NUM) values "
                 "(7, '专业管理员', 'S2', 1, 1, 7)",
                 "insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (7, 5)",
                 "insert into RE_RULE (RULE_ID, RULE_CODE, RULE_NAME, LAYER, ORDER_NUM, BEGIN_DATE, END_DATE, CREATOR) "
                 "values (3, 'G', '工业制度', 1, 3, 0, 9999999999999, 0)",
                 "insert into RL_RULE_SPE values ('S2', 3)",
                 "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, CUR_PERIOD, "
                 "TAB_TYPE_PROPERTY) values (3, 'V', '丙类', 'YB', '202611', '{\"field_type\":[\"CCHAR\",\"NINT\"]}')",
                 "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, BEGIN_DATE, END_DATE, DESIGN_STATE, "
                 "CREATOR) values (4, 'G1', 'V', '工业表', '201001', '209912', 1, 0)",
                 "insert into RL_FORM_RULE (FORM_ID, RULE_ID, ORDER_NUM) values (4, 3, 4)",
                 "insert into RL_FM_SPE values (4, 'S2')",
                 "insert into IN_ISYS (ISYS_CODE, ISYS_NAME, CREATOR) values ('SYS3', '工业体系', 0)",
                 "insert into RL_SPE_ISYS values ('S2', 'SYS3')",
                 "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, CREATOR) values ('D', '工业集', 0)",
                 "insert into RL_ISET_ISYS values ('D', 'SYS3', 1)",
                 "insert into RL_FORM_INDICATOR (FORM_ID, SID, INDICATOR_ID, INDICATOR_CODE, XY_FLAG, ISET_CODE) values "
                 "(4, 1, 1, 'Y', 1, 'D')",
                 "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) values "
                 "('D', 1, 1, 'Y', 1, '产量')",
                 "insert into CK_CHECK (CHECK_CODE, CHECK_NAME, CHECK_OBJECT, BEGIN_DATE, END_DATE, SUSPEND_FLAG, CREATOR, "
                 "CHECK_TXT) values ('KG', '工业审核', 'G1', '200001', '209912', 1, 0, 't')",
                 "insert into CALC_FORMULA (CALC_FORMULA_ID, FORM_ID, CALC_FORMULA_CODE, CALC_FORMULA_NAME, CREATOR, "
                 "START_TIME, END_TIME, EXEC_TYPE, STOP_FLAG) values (4, 4, 'C4', '工业公式', '0', '200001', '209912', 1, 0)",
                 "insert into SUMMARY_TABLE_CLASS (CLASS_ID, SPE_CODE, CLASS_CODE, CLASS_NAME, CREATOR) values (2, "
                 "'S2', 'G', '工业汇总', 0)",
                 "insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, TABLE_NAME, STYLE, START_TIME, END_TIME, CREATOR, "
                 "COMPILE_STATE) values (4, 'S4', '工业汇总表', 's', 0, 9, 0, 1)",
                 "insert into RL_SUMMARY_TABLE_CLASS (TABLE_ID, CLASS_ID, ORDER_NUM) values (4, 2, 3)",
                 "insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (3, '202611', 1)",
             })
            ASSERT_EQ(Env().insertDB(sql), 0) << sql;
        ASSERT_EQ(CreateStorePartition("3", "202611"), R"({"state":"1","value":"报告期设置成功"})");
        // The partition's code is given by the program when the partition is made, so it is read
        // from the store instead of being assumed to equal the table type's number.
        const std::string partition = Rows("select CODE from RE_RPT_DIV where TAB_TYPE_ID = 3");
        // W1 lies at 110101001, the same level as U1 and below both administrators' level 11. The
        // level therefore never explains a refusal of one administrator; only the speciality can.
        ASSERT_TRUE(AddStoredReport(partition, 3, 4, "W1", "202611", "110101001"));
        // Raised once more, from 3 to 4, because W1 was stored under the fixed VID 4 after the
        // base set-up had set the value.
        ASSERT_EQ(Env().updateDB("update KM_VID set MAX_VALUE = 4"), 0);
    }

    // The speciality and the user have to change together, since ActAs leaves the speciality as it
    // was. A user of S2 in a session still set to TJ would be judged against the wrong items.
    void ActAsAdministratorOf(const std::string& speciality) {
        Env().SetSpecCode(speciality);
        // Only TJ is compared; any other text gives user 5 in role 7. Both administrators stand at
        // level 11, so the two sessions differ in speciality, user and role but not in reach over
        // the units.
        speciality == "TJ" ? ActAs("1", "1", "11") : ActAs("5", "7", "11");
    }
};

// The items of each speciality a call names, by placeholder.
using Items = std::vector<std::pair<std::string, std::string>>;
// The placeholders stand where a call names its item: {T} a table type, {R} a rule, {F} a form,
// {K} a check, {M} and {MC} a formula by id and by code, {S} a summary table, {L} its class, {I}
// an indicator set. {P} and {V} are one report by code and VID. Its form is kept apart as {RF} and
// {RC}: {F} is 3, a form of type U, while report U1 belongs to form 1 of type T.
const Items kTjItems = {{"{T}", "1"}, {"{R}", "2"}, {"{F}", "3"}, {"{K}", "K3"}, {"{M}", "3"}, {"{MC}", "C3"},
                        {"{S}", "3"}, {"{L}", "1"}, {"{I}", "B"}, {"{RF}", "1"}, {"{RC}", "F1"}, {"{P}", "U1"},
                        {"{V}", "1"}};
// Has to define the same placeholders as the TJ list, or a call would go out with the raw name in
// it and be refused for the wrong reason. S2 has a single form, so {F} and {RF} are both 4 here.
const Items kS2Items = {{"{T}", "3"}, {"{R}", "3"}, {"{F}", "4"}, {"{K}", "KG"}, {"{M}", "4"}, {"{MC}", "C4"},
                        {"{S}", "4"}, {"{L}", "2"}, {"{I}", "D"}, {"{RF}", "4"}, {"{RC}", "G1"}, {"{P}", "W1"},
                        {"{V}", "4"}};

// Works on its own copy of the text, so the shared templates in kSpecialityWork stay unfilled and
// can be used for both specialities in turn.
std::string FillItems(std::string text, const Items& items) {
    // Each name is replaced wherever it occurs, and the search goes on behind the inserted value,
    // so a value that held a placeholder could not keep the loop going. The braces belong to the
    // name: {M} does not match the start of {MC}. With TJ's items, "form_id":"{RF}" becomes
    // "form_id":"1"; with those of S2 it becomes "form_id":"4".
    for (const auto& [name, value] : items)
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

// What a speciality's administrator did to the other speciality's items.
const std::pair<const char*, const char*> kSpecialityWork[] = {
    {"reportPeriod_close", R"({"TAB_TYPE_ID":"{T}","periods":{"code":"202611"}})"},
    {"reportPeriod_active", R"({"TAB_TYPE_ID":"{T}","periods":{"code":"202611"}})"},
    {"reportPeriod_create", R"({"TAB_TYPE_ID":"{T}","periods":{"code":"202612","name":"十二月"}})"},
    {"reportPeriod_savePeriods", R"({"{T}":{"202611":[["2026-11-01"],["2026-11-30"]]}})"},
    {"reportRule_modifyRule", R"({"RULE_ID":"{R}","RULE_NAME":"改"})"},
    {"reportRule_removeRule", R"({"RULE_ID":"{R}"})"},
    {"reportdesign_findReportTableByID", R"({"form_id":"{F}"})"},
    {"reportRule_setFormDesign", R"({"form_id":"{F}"})"},
    {"reportdesign_removeReportTableByID", R"({"form_id":"{F}"})"},
    {"dataEdit_getTabData", R"({"form_id":"{RF}","tab_type_id":"{T}","period":"202611","rpt_code":"{P}"})"},
    {"dataEdit_saveData", R"({"tab_type_id":"{T}","period":"202611","rpt_code":"{P}","vid":"{V}","mgt_level_code":"110101001","replace":{}})"},
    {"reportState_acceptOneVRpt", R"({"form_id":"{RF}","Tab_type_id":"{T}","period":"202611","rpt_code":"{P}"})"},
    {"check_remove", R"({"CHECK_CODE":"{K}"})"},
    {"check_findByFormId", R"({"form_id":[["{F}"]],"if_all":"1"})"},
    {"check_exeMulTblCheck", R"({"form_code":"{RC}","tab_type_id":"{T}","period":"202611"})"},
    {"compute_removeFormula", R"({"Calc_formula_id":"{M}"})"},
    {"compute_exeCompute", R"({"calc_formula_id":[["{M}"]],"mgt_level":"110101001"})"},
    {"compute_execute", R"({"calc_formula_code":"{MC}","caldata":[["{V}"],["{T}"],["202611"]]})"},
    {"collectRptBrowse_removeCollectRpt", R"({"table_id":"{S}"})"},
    {"collectRptBrowse_removeClass", R"({"class_id":"{L}"})"},
    {"indicatorSet_removeSet", R"({"iset_code":"{I}"})"},
    {"indicatorSet_getIndStruDesc", R"({"iset_code":"{I}"})"},
    {"config_anayAllDataPartModify", R"({"form_id":"{RC}","period":"*"})"},
};

// Each administrator is refused the other speciality's items in words, through the bridge too, with
// the store as it was, and is let through to the same items of its own; the system user to both.
TEST_F(SpecialityKeeperTest, EachAdministratorKeepsOnlyItsOwnSpecialitysItems) {
    // One snapshot for both directions. It holds because the loop dispatches only calls on the
    // other speciality's items; calls on an administrator's own items are judged without being
    // run.
    const std::string before = Store();
    // The two passes are mirror images: each administrator has the other's items as the foreign
    // ones. A rule that happened to favour TJ, or low ids, would fail in the second pass.
    for (const auto& [speciality, own, other] :
         {std::tuple{"TJ", &kTjItems, &kS2Items}, std::tuple{"S2", &kS2Items, &kTjItems}}) {
        for (const auto& [command, parameter] : kSpecialityWork) {
            SCOPED_TRACE(std::string(speciality) + " " + command);
            ActAsAdministratorOf(speciality);
            // The template is filled with the other speciality's items, all of them existing rows.
            // A refusal therefore cannot be explained by an item that was not found.
            const std::string refusal = RefuseCommandRights(command, FillItems(parameter, *other));
            EXPECT_TRUE(IsRightsRefusalInWords(refusal)) << refusal;
            // Being refused is not enough here: the text has to say that the item does not belong
            // to the current speciality. Another reason, such as a level or a role, would mean
            // that the speciality was never looked at.
            EXPECT_NE(refusal.find("不属于当前专业"), std::string::npos) << refusal;
            const std::string reply = Page(command, FillItems(parameter, *other));
            EXPECT_EQ(reply.rfind(R"({"state":"0")", 0), 0u) << reply;
            // Asked only. Among the calls are removals of rules, checks, forms and sets, which
            // would succeed on the administrator's own items and take away what later rows need.
            EXPECT_EQ(RefuseCommandRights(command, FillItems(parameter, *own)), "");
            // The session's speciality stays the administrator's while the user becomes the system
            // user, so the pass below shows that the speciality does not bind it. The next row
            // begins by setting the administrator again.
            ActAs("0", "1", " ");
            EXPECT_EQ(RefuseCommandRights(command, FillItems(parameter, *other)), "");
        }
    }
    EXPECT_EQ(Store(), before);
    // The header check over every form answers the types of the administrator's own speciality.
    ActAsAdministratorOf("S2");
    // The star names no form, so there is nothing to refuse. The restriction has to act on the
    // result instead: the command runs and may count only the types of the session's speciality.
    const std::string analysed = Page("config_anayAllDataPart", R"({"form_id":"*","period":"*"})");
    EXPECT_EQ(analysed.rfind(R"({"state":"1")", 0), 0u) << analysed;
    // Type V has to be there and type T must not. The first check matters as much as the second,
    // since an empty answer would satisfy the absence of T. Both codes are looked for with their
    // quotes, so a letter inside another word does not count.
    EXPECT_NE(analysed.find(R"("V")"), std::string::npos) << analysed;
    EXPECT_EQ(analysed.find(R"("T")"), std::string::npos) << analysed;
}

// A rule or an indicator system is made in the session's speciality: an administrator naming the other
// one is refused in words and nothing is made; the system user makes it where it names.
TEST_F(SpecialityKeeperTest, AnAdministratorMakesRulesAndSystemsOnlyInItsOwnSpeciality) {
    // Holds for all the administrators' attempts below; the system user's call, which does make a
    // rule, comes after the comparison.
    const std::string before = Store();
    const std::pair<const char*, const char*> kMade[] = {
        {"reportRule_createSubrule",
         R"({"spe_code":"{S}","PARENT_ID":"0","RULE_CODE":"N","RULE_NAME":"新制度","BEGIN_DATE":"0","END_DATE":"9"})"},
        {"indicatorSys_createIndicatorSys",
         R"({"spe_code":"{S}","p_isys_code":"","ISYS_CODE":"NS","ISYS_NAME":"新体系","if_public":"0"})"},
    };
    // Each administrator tries both commands, once for the other speciality and once with none
    // named. In these templates {S} stands for the speciality, unlike in the item lists above, and
    // is filled by hand.
    for (const auto& [speciality, other] : {std::pair{"S2", "TJ"}, std::pair{"TJ", "S2"}})
        for (const auto& [command, parameter] : kMade) {
            SCOPED_TRACE(std::string(speciality) + " " + command);
            ActAsAdministratorOf(speciality);
            // An empty speciality is not taken to mean the current one: it is refused in the same
            // words, with nothing between the quotation marks.
            for (const std::string named : {std::string(other), std::string()}) {
                std::string call = parameter;
                // The placeholder is three characters long and stands once in each template, so a
                // single replacement is enough. It works on a fresh copy, as the template is
                // needed again for the next name.
                call.replace(call.find("{S}"), 3, named);
                EXPECT_EQ(Page(command, call),
                          R"({"state":"0","value":"只能在当前专业中新建：“)" + named + R"(”不是当前专业"})");
            }
            std::string own = parameter;
            // Naming the session's own speciality passes. It is only judged, because running it
            // would make the rule or the system and break the comparison below.
            EXPECT_EQ(RefuseCommandRights(command, own.replace(own.find("{S}"), 3, speciality)), "");
        }
    EXPECT_EQ(Store(), before);
    // The session is put back to TJ, yet the call names S2. The two differ so that the result
    // shows which one counts for the system user.
    ActAs("0", "1", " ");
    Env().SetSpecCode("TJ");
    std::string rule = kMade[0].second;
    EXPECT_EQ(Page(kMade[0].first, rule.replace(rule.find("{S}"), 3, "S2")), R"({"state":"1","value":"成功"})");
    // The new rule is found by its code N, since its id is given by the program. The link row says
    // S2, so the rule went where the call named it and not into the session's speciality.
    EXPECT_EQ(Rows("select SPE_CODE from RL_RULE_SPE where RULE_ID = (select RULE_ID from RE_RULE where RULE_CODE = 'N')"),
              "S2");
}

// The division list and its export name the partitions of the session's speciality's table types only:
// each administrator sees its own, the system user both.
TEST_F(SpecialityKeeperTest, TheDivisionListShowsTheSessionsSpecialitysTableTypes) {
    // Turns a division list into the codes of its table types, joined by commas in the order of
    // the rows, so that a list with one partition of type V reads "V". The code is taken from the
    // second column.
    const auto types = [](const std::string& reply) {
        RowList rows;
        std::string seen;
        // A reply whose value cannot be read as rows comes back whole between angle brackets. An
        // exact comparison then fails and shows the reply itself, instead of an empty text that
        // could pass for a list without rows.
        if (!ParseJsonRows(rows, ReadJsonPathText(reply, "value#")))
            return "<" + reply + ">";
        // A row with fewer than two columns gives a question mark, so a change in the shape of the
        // list shows in the result and does not read past the end of the row.
        for (const StringList& row : rows)
            seen += (seen.empty() ? "" : ",") + (row.size() > 1 ? row[1] : "?");
        return seen;
    };
    ActAsAdministratorOf("S2");
    // Compared exactly: S2 has one partition, that of type V, so neither a type of TJ nor a second
    // row may appear.
    EXPECT_EQ(types(Page("tableDivide_findDivideInfo", R"({"GETALL":"1"})")), "V");
    // The export answers with an empty value and leaves its content in a file, so the reply alone
    // says nothing about what was exported. The file below the program folder has to be read to
    // see whether it keeps to the same types as the list.
    ASSERT_EQ(Page("tableDivide_export", R"([])"), R"({"state":"1","value":""})");
    std::string exported;
    ASSERT_TRUE(ReadFileBytes(CGSysEnv::GetAppPath() + "/SplitInfo.txt", exported));
    // The file holds more than type codes, so T and V are looked for with their quotes around
    // them. V has to be present as well, as an empty file would pass the first check.
    EXPECT_EQ(exported.find("\"T\""), std::string::npos) << exported;
    EXPECT_NE(exported.find("\"V\""), std::string::npos) << exported;
    // The other direction asks only that V is gone, since the number of TJ's partitions is not
    // what is tested here.
    ActAsAdministratorOf("TJ");
    EXPECT_EQ(types(Page("tableDivide_findDivideInfo", R"({"GETALL":"1"})")).find('V'), std::string::npos);
    // The session is still set to TJ when the system user asks, and the list nevertheless shows
    // both types. The limit to the session's speciality applies to the administrators and not to
    // the system user.
    ActAs("0", "1", " ");
    const std::string all = types(Page("tableDivide_findDivideInfo", R"({"GETALL":"1"})"));
    EXPECT_NE(all.find('V'), std::string::npos) << all;
    EXPECT_NE(all.find('T'), std::string::npos) << all;
}

// A role's type is at most its maker's: the unit's role (type 3) makes and changes none above it.
TEST_F(CommandRightsTest, ARoleIsMadeOfNoTypeAboveItsMakers) {
    // A lower number is a higher type. Role 4 is of type 3, so it may make roles of type 3 or 4
    // and none of type 1 or 2. The parent in these calls is role 6, which role 4 manages, so only
    // the type can be refused.
    const std::string before = Store();
    for (const char* parameter : {
             R"({"parent_id":"6","role_name":"新","ROLE_TYPE":"1"})",
             R"({"parent_id":"6","role_name":"新","ROLE_TYPE":" 2 "})",
             R"({"parent_id":"6","role_name":"新","role_type":"1"})",
             R"({"parent_id":"6","role_name":"新","ROLE_TYPE":"管理员"})",
         }) {
        // The cases after the first are ways around a plain comparison: blanks around the 2, the
        // key in small letters, and a type that is no number. The last has to be refused rather
        // than read as zero or passed over.
        SCOPED_TRACE(parameter);
        EXPECT_EQ(Page("roleRight_createRole", parameter), R"({"state":"0","value":"角色类型不能高于您自己的角色（类型3）"})");
    }
    // Changing a role is judged like making one. Otherwise a role made with type 3 could be raised
    // to type 1 in a second call.
    EXPECT_TRUE(IsRightsRefusalInWords(Page("roleRight_modifyRole", R"({"ROLE_ID":"6","ROLE_TYPE":"1"})")));
    EXPECT_EQ(Store(), before);
    // Its own type 3, the lower type 4 and no type at all pass. They are only judged, so no role
    // is made and nothing has to be cleaned up.
    for (const char* parameter : {R"({"parent_id":"6","role_name":"新","ROLE_TYPE":"3"})",
                                  R"({"parent_id":"6","role_name":"新","ROLE_TYPE":"4"})",
                                  R"({"parent_id":"6","role_name":"新"})"})
        EXPECT_EQ(RefuseCommandRights("roleRight_createRole", parameter), "") << parameter;
    // The administrator makes a role of its own type.
    ActAs("1", "1", "11");
    // Type 1 was refused to the unit's role above and passes here for role 1. The limit follows
    // the role of the session and is not a fixed bound on the command.
    EXPECT_EQ(RefuseCommandRights("roleRight_createRole", R"({"parent_id":"6","role_name":"新","ROLE_TYPE":"1"})"), "");
}

// A role whose menu holds a page does its work: 当前报告期, 用户管理 and 数据表拆分 given to role 5,
// which qian works in at 110101 (its sun at 110101002). li at 110101002 holds TJ's administrator role.
class PageWorkTest : public SpecialityKeeperTest {
  protected:
    // Role 5 gets class 1 alone, a menu with the three pages and no form, rule or check. What it
    // may do in the tests below comes from the menu, and what it may not do often from the forms
    // it lacks. User 6 lies below 110101 but holds role 1, so its level would put it in reach and
    // its role does not.
    void SetUp() override {
        SpecialityKeeperTest::SetUp();
        for (const char* sql : {
                 "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (5, 1, '[{\"text\":\"业务管理\","
                 "\"id\":\"ywgl\",\"submenu\":{\"id\":\"ywgl1\",\"itemdata\":[{\"text\":\"用户管理\",\"id\":\"ywgl12\"},"
                 "{\"text\":\"当前报告期\",\"id\":\"ywgl15\"}]}},{\"text\":\"系统维护\",\"id\":\"sys\",\"submenu\":{\"id\":"
                 "\"sys1\",\"itemdata\":[{\"text\":\"数据表拆分\",\"id\":\"sys16\"}]}}]')",
                 "insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, USR_NAME, MGT_LEVEL) values "
                 "(6, 2, 'li', 'x', '李', '110101002')",
                 "insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (1, 6)",
             })
            ASSERT_EQ(Env().insertDB(sql), 0) << sql;
        // The tests start as user 4 at 110101, one step above the two units and below the
        // administrators' 11. That leaves users and levels on either side to be allowed and
        // refused.
        Env().SetSpecCode("TJ");
        ActAs("4", "5", "110101");
    }

    // Each call refused with its words, the store as it was.
    void ExpectRefused(const std::vector<std::tuple<const char*, const char*, const char*>>& calls) {
        // One snapshot around the whole list: a difference means that one of the calls wrote
        // something, and the replies above it are the place to look. A call that is meant to
        // succeed therefore cannot be put into the list.
        const std::string before = Store();
        // The given text is wrapped into the full reply and compared exactly, so a refusal for
        // another reason fails too. That matters here because the role lacks many rights and would
        // often be refused anyway.
        for (const auto& [command, parameter, refusal] : calls)
            EXPECT_EQ(Page(command, parameter), std::string(R"({"state":"0","value":")") + refusal + "\"}") << command;
        EXPECT_EQ(Store(), before);
    }
};

TEST_F(PageWorkTest, ARoleGivenThePeriodPageKeepsItsSpecialitysPeriods) {
    // Table type 3 belongs to S2. In the second call it is not the value of a named key but the
    // key itself, so the rights have to read the object's own names to find it.
    ExpectRefused({{"reportPeriod_create", R"({"TAB_TYPE_ID":"3","periods":{"code":"202612","name":"十二月"}})",
                    "这类报表不属于当前专业"},
                   {"reportPeriod_savePeriods", R"({"3":{"202611":[["2026-11-01"],["2026-11-30"]]}})", "这类报表不属于当前专业"}});
    // The same command for type 1 of TJ succeeds and is really run: the page in the menu is
    // enough, although role 5 holds no form of that type.
    const std::string made = Page("reportPeriod_create", R"({"TAB_TYPE_ID":"1","periods":{"code":"202612","name":"202612","shortening":"202612","start_time":"2026-12-01","end_time":"2026-12-31"}})");
    EXPECT_EQ(made.rfind(R"({"state":"1")", 0), 0u) << made;
    // Exactly one row for the new period, so it was stored and not stored twice.
    EXPECT_EQ(Rows("select count(*) from RE_PERIODS_STATE where TAB_TYPE_ID = 1 and PERIOD = '202612'"), "1");
    // This setting names a kind of period, YB, and no table type, so there is no item whose
    // speciality could be asked. The page in the menu decides alone.
    EXPECT_EQ(RefuseCommandRights("reportPeriod_savePeriodSetting", R"({"YB":"202611"})"), "");
    // The unit's role has no such page, and the very parameter that passed for role 5 is refused.
    // It shows that the menu makes the difference.
    ActAs("2", "4", "110101001");
    EXPECT_TRUE(IsRightsRefusalInWords(RefuseCommandRights("reportPeriod_savePeriodSetting", R"({"YB":"202611"})")));
}

TEST_F(PageWorkTest, ARoleGivenTheUserPageKeepsTheUsersAtAndBelowItsLevel) {
    // Three conditions share this one text, so the reply does not say which failed. User 1 is at
    // level 11, above the session's 110101; user 6 is below it but holds role 1, whose type is
    // higher than that of role 5.
    const char* outside = "这个用户不归您管理：只能管理本级和下级、只在本专业工作、角色类型不高于您的用户";
    // The two creations differ in what is wrong: the first asks for level 11, above the session's
    // own, the second for class 1 at a level that would be in order. Each has its own words, so
    // neither check can stand in for the other.
    ExpectRefused({
        {"user_create", R"({"usr_cls_code":"3","login_name":"x2","usr_name":"新","mgt_level":"11"})", "管理级别“11”不在您的管理级别之内"},
        {"user_create", R"({"usr_cls_code":"1","login_name":"x2","usr_name":"新","mgt_level":"110101002"})", "只有系统用户可以设立系统用户"},
        {"user_resetLoginPwd", R"({"value":[["1"]]})", outside},
        {"user_resetLoginPwd", R"({"value":[["6"]]})", outside},
        {"user_modify", R"({"USR_ID":"6","usr_name":"改"})", outside},
    });
    // Class 3 at 110101002 meets both conditions the refused creations broke. The level is below
    // the user's own 110101.
    const std::string created =
        Page("user_create", R"({"usr_cls_code":"3","login_name":"x2","usr_name":"新","mgt_level":"110101002"})");
    EXPECT_EQ(created.rfind(R"({"state":"1")", 0), 0u) << created;
    // The level is read back to make sure that the new user was stored where the call put it and
    // not at the level of its maker.
    EXPECT_EQ(Rows("select MGT_LEVEL from US_USER where LOGIN_NAME = 'x2'"), "110101002");
    // User 3 works at 110101002 in role 5, the same role as the session's. A role type equal to
    // one's own is within care; only a higher one is not.
    const std::string reset = Page("user_resetLoginPwd", R"({"value":[["3"]]})");
    EXPECT_EQ(reset.rfind(R"({"state":"1")", 0), 0u) << reset;
    // With an empty path there is no file to judge, so this asks only whether the role may import
    // users at all. The removal of user 3 below is likewise judged and not run.
    EXPECT_EQ(RefuseCommandRights("user_importUsers", R"({"filepath":""})"), "");
    EXPECT_EQ(RefuseCommandRights("user_remove", R"({"field":["USR_ID"],"value":[["3"]]})"), "");
    // Role 4 has no user page, so the import is closed to it although the parameter is unchanged.
    ActAs("2", "4", "110101001");
    EXPECT_TRUE(IsRightsRefusalInWords(RefuseCommandRights("user_importUsers", R"({"filepath":""})")));
}

TEST_F(PageWorkTest, ARoleGivenTheDivisionPageSeesThePartitionsAndChecksItsFormsHeaders) {
    // The page lets its role look at the partitions but not divide them or change headers; those
    // two stay with the system user and the administrators. The third call is of the kind the page
    // allows and fails on the form: role 5 holds no form, so it may not check F1 either.
    ExpectRefused({
        {"tableDivide_divideData", R"({"isAuto":"1"})", "只有系统用户和专业管理员可以做这项工作"},
        {"config_anayAllDataPartModify", R"({"form_id":"*","period":"*"})", "只有系统用户和专业管理员可以做这项工作"},
        {"config_anayAllDataPart", R"({"form_id":"F1","period":"*"})", "您的角色没有这张报表的权限"},
    });
    // The list is open to the role because the page is in its menu, even though it holds no form
    // of the types shown.
    const std::string divisions = Page("tableDivide_findDivideInfo", R"({"GETALL":"1"})");
    EXPECT_EQ(divisions.rfind(R"({"state":"1")", 0), 0u) << divisions;
    // Its role holds no form: the check over every form finds no type to count.
    const std::string analysed = Page("config_anayAllDataPart", R"({"form_id":"*","period":"*"})");
    // Asking for every form is not refused when the role holds none. The answer is a success that
    // leaves out type T, where naming F1 directly was refused above.
    EXPECT_EQ(analysed.rfind(R"({"state":"1")", 0), 0u) << analysed;
    EXPECT_EQ(analysed.find(R"("T")"), std::string::npos) << analysed;
    ActAs("2", "4", "110101001");
    // Without the page even the plain list is refused, so looking at the partitions is a right of
    // its own and not open to every user.
    EXPECT_TRUE(IsRightsRefusalInWords(RefuseCommandRights("tableDivide_findDivideInfo", "{}")));
}

// A role holding a formula runs it from the data-entry page, on reports at its level only.
TEST_F(CommandRightsTest, ARoleHoldingAFormulaRunsItOnItsOwnReports) {
    // The set-up stores formula 1 without a compiled description, so one is given here for table
    // type 1 and period 202611. Its list of results to put is empty, so the run can succeed
    // without writing a cell.
    ASSERT_EQ(Env().updateDB("update CALC_FORMULA set CALC_COMPILE = '{\"from\":\"1\",\"tabid\":\"1\",\"report\":"
                             "{\"type\":\"4\",\"period\":\"202611\"},\"put\":[]}' where CALC_FORMULA_ID = 1"),
              0);
    // The three lists in caldata are the VID, the table type and the period. VID 1 is U1 at the
    // user's own level and C1 is the formula role 4 holds, so both conditions are met and the
    // command is really run.
    const std::string run = Page("compute_execute", R"({"calc_formula_code":"C1","caldata":[["1"],["1"],["202611"]]})");
    EXPECT_EQ(run.rfind(R"({"state":"1")", 0), 0u) << run;
    // Only the VID has changed, to 2. The call names no level and no report code; both are looked
    // up from the VID and given in the refusal.
    EXPECT_EQ(Page("compute_execute", R"({"calc_formula_code":"C1","caldata":[["2"],["1"],["202611"]]})"),
              R"({"state":"0","value":"报表“U2”在管理级别“110101002”，不在您的管理级别之内"})");
    // The reverse case: the report is the user's own and the formula is not. Holding one of the
    // two is never enough, so the formula's right and the report's level are both asked.
    EXPECT_EQ(Page("compute_execute", R"({"calc_formula_code":"C3","caldata":[["1"],["1"],["202611"]]})"),
              R"({"state":"0","value":"您的角色没有这个计算公式的权限"})");
}

}  // namespace
