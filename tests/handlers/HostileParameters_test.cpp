// Every bound command, given parameters no page should send, answers without crashing and leaves the
// main database sound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/CommandTable.h"
#include "support/EnvFixture.h"

namespace {

const std::vector<std::string>& HostileParameters() {
    static const std::vector<std::string> parameters = {
        "",
        "not json",
        "{",
        "[]",
        "{}",
        "null",
        R"({"login_Name":"a'b\"c","login_Pwd":"' or '1'='1","value":["1' or '1'='1"]})",
        R"({"condition":[["x; drop table US_USER; --","=","1"]],"fields":["*"],"onceRows":"-1"})",
        "{\"login_Name\":\"\xFF\xFE\xC0\x80\",\"spe_code\":\"\xE4\xB8\"}",
        "{\"value\":\"" + std::string(100000, 'x') + "\",\"number\":1e400}",
        R"({"usr_id":99999999999999999999999,"role_id":-1,"ORDER_NUM":"x","LAYER":[[[]]]})",
    };
    return parameters;
}

class HostileParametersTest : public EnvFixture {};

TEST_F(HostileParametersTest, EveryBoundCommandAnswersAndKeepsTheDatabaseSound) {
    for (const CommandEntry& entry : GetCommandTable()) {
        if (!entry.handler)
            continue;
        for (const std::string& parameter : HostileParameters()) {
            std::string reply = "untouched";
            DispatchCommand(entry.name, parameter, reply);
            EXPECT_NE(reply, "untouched") << entry.name;
            // Whatever the command did, no transaction is left open for the next one.
            EXPECT_EQ(Env().beginTransaction(), 0) << entry.name << " " << parameter.substr(0, 40);
            Env().rollbackTransaction();
        }
    }
    EXPECT_EQ(Env().getTable("pragma integrity_check").GetCellText(0), "ok");
    EXPECT_FALSE(Env().getTable("select count(*) from US_USER where USR_ID = 0").GetCellText(0) == "0");
}

}  // namespace
