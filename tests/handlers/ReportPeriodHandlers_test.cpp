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
        {"reportPeriod_savePeriods", R"({"1":{"201101":["2011-01-01","2011-01-31"],"201102":["only"]}})"},
        {"reportPeriod_savePeriods",
         R"({"1":{"201101":["2011-01-01","2011-01-31"]},"2":{"201101":["2011-01-01","2011-01-31"]}})"},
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

// A period its kind cannot have, or a span no calendar has, is refused by every command that stores a
// period, with the reason the period page gives; nothing is written.
TEST_F(ReportPeriodCommandsTest, ImpossiblePeriodsAreRefusedWithTheirReason) {
    ASSERT_EQ(Env().updateDB("insert into RE_TAB_TYPE values "
                             "(3,'T3','年','NB',0,NULL,3,0,'{\"field_type\":[\"NINT\"]}'),"
                             "(4,'T4','半年','BNB',0,NULL,3,0,'{\"field_type\":[\"NINT\"]}'),"
                             "(5,'T5','季','JB',0,NULL,3,0,'{\"field_type\":[\"NINT\"]}'),"
                             "(6,'T6','日','RB',0,NULL,3,0,'{\"field_type\":[\"NINT\"]}')"),
              0);
    struct Case {
        const char *type, *code, *start, *end, *refusal;  // refusal null: created
    } const cases[] = {
        {"1", "202613", "", "", "月份须在 01 至 12 之间"},
        {"1", "202600", "", "", "月份须在 01 至 12 之间"},
        {"1", "20261", "", "", "月报的报告期须为 6 位数字：年份加月份，如 202409"},
        {"1", "2026011", "", "", "月报的报告期须为 6 位数字：年份加月份，如 202409"},
        {"1", "180001", "", "", "年份不正确"},
        {"1", "202601", "notadate", "", "开始日期不是有效的日期"},
        {"1", "202601", "2026-02-30", "", "开始日期不是有效的日期"},
        {"1", "202601", "2026-01-01", "2026-13-01", "结束日期不是有效的日期"},
        {"1", "202601", "2026-01-31", "2026-01-01", "结束日期不能早于开始日期"},
        {"1", "202612", "2026-12-01", "2026-12-31", nullptr},
        {"3", "202601", "", "", "年报的报告期须为 4 位数字：年份，如 2024"},
        {"3", "2026", "", "", nullptr},
        {"4", "202603", "", "", "半年须在 01 至 02 之间"},
        {"4", "202602", "", "", nullptr},
        {"5", "202605", "", "", "季度须在 01 至 04 之间"},
        {"5", "202604", "", "", nullptr},
        {"6", "20260230", "", "", "不是有效的日期"},
        {"6", "2026023", "", "", "日报的报告期须为 8 位数字：年月日，如 20240930"},
        {"6", "20240229", "", "", nullptr},
    };
    for (const Case& c : cases) {
        const std::string before = Dump();
        const std::string reply = Run(
            "reportPeriod_create", std::string(R"({"TAB_TYPE_ID":")") + c.type + R"(","periods":{"code":")" +
                                       c.code + R"(","name":"x","shortening":"x","start_time":")" + c.start +
                                       R"(","end_time":")" + c.end + R"("}})");
        if (!c.refusal) {
            EXPECT_EQ(reply, R"({"state":"1","value":"报告期设置成功"})") << c.type << " " << c.code;
            continue;
        }
        EXPECT_EQ(reply, std::string(R"({"state":"0","value":")") + c.code + "：" + c.refusal + R"("})")
            << c.type << " " << c.code;
        EXPECT_EQ(Dump(), before) << c.code;
    }
    // The other roads that store a period: a span saved, a switch of the speciality, a current period.
    const std::string before = Dump();
    EXPECT_EQ(Run("reportPeriod_savePeriods", R"({"1":{"201003":["2010-03-31","2010-03-01"]}})"),
              R"({"state":"0","value":"201003：结束日期不能早于开始日期"})");
    EXPECT_EQ(Run("reportPeriod_savePeriods", R"({"1":{"201013":["",""]}})"),
              R"({"state":"0","value":"201013：月份须在 01 至 12 之间"})");
    EXPECT_EQ(Run("reportPeriod_saveAndActivePeriod", R"({"tab_type_id":"1","period":"201000"})"),
              R"({"state":"0","value":"201000：月份须在 01 至 12 之间"})");
    EXPECT_EQ(Run("reportPeriod_savePeriodSetting", R"({"jb":"201005"})"),
              R"({"state":"0","value":"201005：季度须在 01 至 04 之间"})");
    EXPECT_EQ(Dump(), before);
}

}  // namespace
