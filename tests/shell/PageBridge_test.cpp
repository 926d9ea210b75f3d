// The command half of the page bridge: the command runs, and the operation log gets its rows.

#include "shell/PageBridge.h"

#include <gtest/gtest.h>

#include <string>

#include "support/EnvFixture.h"
#include "support/Shell.h"

namespace {

class PageBridgeTest : public EnvFixture {
  protected:
    // A page's commands run once a user has logged in.
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_TRUE(Env().SetLoginName("system"));
    }

    // The log's rows as the sqlite3 shell reads them: name|input|output|has end time|exetime type.
    std::string LogRows() {
        return RunShellOutput("sqlite3 '" + app.File("DB/log.db") +
                              "' \"select operName, input, ifnull(output,'<null>'), endopertime is not null, "
                              "typeof(exetime) from CL_OPERATIONLIST order by operId\"");
    }
};

TEST_F(PageBridgeTest, LogsEachCommandBeforeAndAfterItRuns) {
    Env().prefs.isLogging = true;
    struct Case {
        BridgeFields fields;
        const char* reply;
    } const cases[] = {
        {{"Test", "test", R"({"path":"C:\\a"})"}, ""},  // a bound command answering the empty text
        {{"No", "Such", "{}"}, ""},                     // no handler: "Get" gets the empty text
        {{"mainPage", "trackSession", "{}"}, R"({"state":"1","value":"成功"})"},  // not logged
        {{"mainPage", "TrackSession", "{}"},
         R"({"state":"1","value":"成功"})"},  // logged: only the exact name is left out
        {{"it's", "odd", "{}"}, ""},          // a quote in the name must not break the log
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnStatusTextChange(c.fields), c.reply) << c.fields.run;

    EXPECT_EQ(LogRows(),
              "Test_test|{\"path\":\"C:\\\\\\\\a\"}||1|integer\n"
              "No_Such|{}||1|integer\n"
              "mainPage_TrackSession|{}|{\"state\":\"1\",\"value\":\"成功\"}|1|integer\n"
              "it's_odd|{}||1|integer\n");
    std::string begin = RunShellOutput("sqlite3 '" + app.File("DB/log.db") +
                                       "' \"select beginopertime from CL_OPERATIONLIST where operId = 1\"");
    EXPECT_EQ(begin.size(), std::string("2024-01-01 00:00:00\n").size()) << begin;
}

TEST_F(PageBridgeTest, PasswordsNeverReachTheLog) {
    Env().prefs.isLogging = true;
    OnStatusTextChange({"login", "login_local", R"({"login_Name":"system","login_Pwd":"s3cret"})"});
    OnStatusTextChange({"user", "modifyLoginPwd", R"({"usr_id":"1","old_pwd":"old1","login_pwd":"new1"})"});
    // Nested, in arrays, inside a JSON text held by a string, and in a parameter that does not parse.
    OnStatusTextChange(
        {"Test", "test", R"({"a":{"b":[{"USER_PWD":"deep1"}]},"c":[[{"password":"deep2"}]]})"});
    OnStatusTextChange({"Test", "test", R"([{"login_pwd":"top3"}])"});
    OnStatusTextChange({"Test", "test", R"({"value":"{\"login_pwd\":\"inner4\"}"})"});
    OnStatusTextChange({"Test", "test", R"({"login_pwd":"broken5", )"});
    const std::string rows = LogRows();
    for (const char* secret : {"s3cret", "old1", "new1", "deep1", "deep2", "top3", "inner4", "broken5"})
        EXPECT_EQ(rows.find(secret), std::string::npos) << rows;
    EXPECT_NE(rows.find("system"), std::string::npos) << rows;  // the rest of the parameter stays
}

TEST_F(PageBridgeTest, WithLoggingOffNothingIsLogged) {
    Env().prefs.isLogging = false;
    OnStatusTextChange({"Test", "test", "{}"});
    EXPECT_EQ(LogRows(), "");
}

TEST_F(PageBridgeTest, OverlappingRequestsOfOneNameCompleteTheNewestRow) {
    Env().prefs.isLogging = true;
    // An outer request of the same name whose row is not completed yet.
    Env().AddOperationLogRow("Test_test", "outer", 0);
    OnStatusTextChange({"Test", "test", "inner"});
    EXPECT_EQ(LogRows(), "Test_test|outer|<null>|0|integer\nTest_test|inner||1|integer\n");
}

}  // namespace
