// The period commands through the command table: every refusal and failure leaves the main database
// exactly as it was (the sqlite3 shell's dump before and after), and activation rewrites the role's
// form rights into a content that an outside JSON reader accepts.

#include <gtest/gtest.h>

#include <string>

#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "support/EnvFixture.h"
#include "support/Shell.h"
#include "support/StrictJson.h"

namespace {

class ReportPeriodCommandsTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        for (const char* sql : {
                 "insert into RE_TAB_TYPE values "
                 "(1,'T1','甲','YB',0,NULL,3,0,'{\"field_type\":[\"CCHAR\",\"NINT\"]}'),"
                 "(2,'T2','乙','YB',0,NULL,3,0,'{\"other\":1}')",
                 "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, BEGIN_DATE, END_DATE, "
                 "DESIGN_STATE) values "
                 "(11,'F1','T1','201001','209912',1), (21,'F2','T2','201001','209912',1)",
                 "insert into RL_FM_SPE values (11,'TJ'), (21,'TJ')",
                 "insert into RL_ROLE_RIGHT_CLS values "
                 "(3,2,'{\"field\":[\"form_id\"],\"value\":[[\"5\",\"x\"]]}',1,0)",
             })
            ASSERT_EQ(Env().updateDB(sql), 0) << sql;
        Env().SetCurrentUserID("0");
        Env().SetSpecCode("TJ");
        Env().SetUserRoleId("3");
        ASSERT_EQ(Run("reportPeriod_create", R"({"TAB_TYPE_ID":"1","periods":{"code":"201003","name":"a",)"
                                             R"("shortening":"a","start_time":"","end_time":""}})"),
                  R"({"state":"1","value":"报告期设置成功"})");
        ASSERT_EQ(Run("reportPeriod_active", R"({"TAB_TYPE_ID":"1","periods":{"code":"201003"}})"),
                  R"({"state":"1","value":"激活报告期成功"})");
    }

    std::string Run(const std::string& command, const std::string& parameter) {
        std::string reply;
        EXPECT_NE(DispatchCommand(command, parameter, reply), 0) << command;
        return reply;
    }
    std::string Dump() { return RunShellOutput("sqlite3 '" + app.File("DB/tabron.db") + "' .dump"); }
};

TEST_F(ReportPeriodCommandsTest, ActivationRightsAreJson) {
    std::string content =
        RunShellOutput("sqlite3 '" + app.File("DB/tabron.db") +
                       "' \"select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID=3 and "
                       "RIGHT_CLS_ID=2\"");
    EXPECT_EQ(
        ReadWithStrictJson(content),
        R"({"field":["form_id","add_right","modify_right","delete_right","affirm_right","acceptance_right",)"
        R"("rel_form"],"value":[["5","x"],["11","20","1","1","12","12",["11"]]]})");
}

TEST_F(ReportPeriodCommandsTest, FailuresLeaveTheDatabaseAsItWas) {
    struct Case {
        const char* command;
        const char* parameter;
    } const cases[] = {
        {"reportPeriod_create",
         R"({"TAB_TYPE_ID":"1","periods":{"code":"201003","name":"a","shortening":"a","start_time":"","end_time":""}})"},
        {"reportPeriod_create",
         R"({"TAB_TYPE_ID":"1 or 1=1","periods":{"code":"201004","name":"a","shortening":"a","start_time":"","end_time":""}})"},
        {"reportPeriod_create",
         R"({"TAB_TYPE_ID":"1","periods":{"code":"201004'--","name":"a","shortening":"a","start_time":"","end_time":""}})"},
        // the code indicator and the period row are written before the partition fails
        {"reportPeriod_create",
         R"({"TAB_TYPE_ID":"2","periods":{"code":"201005","name":"a","shortening":"a","start_time":"","end_time":""}})"},
        {"reportPeriod_active", R"({"TAB_TYPE_ID":"1","periods":{"code":"201099"}})"},
        {"reportPeriod_active", R"({"TAB_TYPE_ID":"1;drop table RE_FORM","periods":{"code":"201003"}})"},
        {"reportPeriod_pause", R"({"TAB_TYPE_ID":"1","periods":{"code":"201099"}})"},
        {"reportPeriod_close", R"({"TAB_TYPE_ID":"1","PERIODS":{"code":"201003' or '1'='1"}})"},
        // the first period and its partition are made before the second fails
        {"reportPeriod_savePeriods", R"({"1":{"201101":["a","b"],"201102":["only"]}})"},
        {"reportPeriod_savePeriods", R"({"1":{"201101":["a","b"]},"2":{"201101":["a","b"]}})"},
        {"reportPeriod_savePeriods", "[1,2]"},
        {"reportPeriod_savePeriodSetting", "{}"},
        {"reportPeriod_savePeriodSetting", R"(["yb","201003"])"},
        {"reportPeriod_saveAndActivePeriod", R"({"tab_type_id":"1","period":"this-1;drop table RE_FORM"})"},
        {"reportPeriod_saveAndActivePeriod", R"({"tab_type_id":"1 or 1=1","period":"201104"})"},
        {"reportPeriod_findRelativePeriod",
         R"({"tab_type_id":"1","relative_value":"-1;drop table RE_FORM"})"},
        {"reportPeriod_findRelativePeriod", R"({"tab_type_id":"1' or '1'='1","relative_value":"-1"})"},
        {"reportPeriod_findPreviousPeriod", R"({"period":"201003"})"},
    };
    for (const Case& c : cases) {
        std::string before = Dump();
        std::string reply = Run(c.command, c.parameter);
        std::string state;
        GetJsonPathValue(state, "state#", reply, 1);
        EXPECT_EQ(state, "0") << c.command << " " << c.parameter << " -> " << reply;
        EXPECT_EQ(Dump(), before) << c.command << " " << c.parameter;
        EXPECT_EQ(RunShellOutput("sqlite3 '" + app.File("DB/tabron.db") + "' 'pragma integrity_check'"),
                  "ok\n");
    }
}

}  // namespace
