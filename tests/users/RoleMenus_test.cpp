// Role menus: the menu answers for the main window and the menu commands of the role pages.

#include "users/RoleMenus.h"
#include "users/Session.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include "json/JsonPath.h"
#include "users/UsersFixture.h"

namespace {

// Checks how stored menu texts become the answer for the main window, and how the role pages read
// and save them. A stored menu names its items by id, and the answer joins it with a map from
// those ids to command numbers. The tests follow that path from the fixed menus, through the
// choice by user class and role, to the rows of right class 1. Current user and current role are
// session state, set on the environment before a call that depends on them.
class RoleMenusTest : public UsersFixture {
  protected:
    // The captions of a menu answer's bar, each pop-up with its items in brackets and the command ids
    // of the items: "系统维护[系统整理=30086 ...]".
    static std::string Captions(const std::string& answer) {
        Json::Value root;
        if (!ParseJson(answer, root) || !root.isObject())
            return "unreadable";
        // Follows each item's id into the answer's ID map, so the text proves that menu and map
        // fit together. An id the map lacks would leave nothing after the equals sign.
        std::string text;
        for (const Json::Value& entry : root["MENU"]) {
            text += (text.empty() ? "" : " ") + entry["text"].asString() + "[";
            std::string items;
            for (const Json::Value& item : entry["submenu"]["itemdata"])
                items += (items.empty() ? "" : " ") + item["text"].asString() + "=" +
                         root["ID"][item["id"].asString()].asString();
            text += items + "]";
        }
        return text;
    }
};

TEST_F(RoleMenusTest, TheFixedMenusReadAsMenusWithTheirCommands) {
    EXPECT_EQ(Captions(BuildMenuAnswer(kSystemMenu)),
              "系统维护[系统整理=33052 重新登录=30102 退出=30103] "
              "业务管理[专业设置=30137 管理级别维护=33033 重置管理级别=33046 修改个人资料=33044]");
    std::string manager = Captions(BuildMenuAnswer(kManagerMenu));
    // The manager and role menus are checked by fragments, so other pop-ups may change without
    // touching this test.
    EXPECT_NE(manager.find("查询分析[数据查询=30161 SQL查询=30162 多表查询=33042 查询表目录=33054]"),
              std::string::npos)
        << manager;
    EXPECT_NE(manager.find("业务管理[当前报告期=30143 修改个人资料=33044]"), std::string::npos) << manager;
    EXPECT_NE(manager.find("数据交换[数据导入=30175 数据导出=30176 数据上报=33053 版本转换=33061]"),
              std::string::npos)
        << manager;
    std::string role = Captions(BuildMenuAnswer(kRoleMenu));
    EXPECT_EQ(role.find("业务管理"), std::string::npos);
    EXPECT_EQ(role.find("多表查询"), std::string::npos);
    EXPECT_EQ(role.find("数据上报"), std::string::npos);
    Json::Value map;
    // The map constant is a fragment to be joined to other JSON. Replacing its first character
    // with a brace makes it an object that parses alone.
    ASSERT_TRUE(ParseJson(std::string("{") + (kMenuCommandMap + 1), map));
    EXPECT_EQ(map["ID"].size(), 44u);
    // The shipped speciality's roles carry the same default menus.
    EXPECT_EQ(Rows("select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID=1 and RIGHT_CLS_ID=1"),
              kManagerMenu);
    // The menu is placed in the SQL as a quoted literal, which holds only while kRoleMenu contains
    // no single quote.
    EXPECT_EQ(Rows("select count(*) from RL_ROLE_RIGHT_CLS where ROLE_ID in (2,3) and RIGHT_CLS_ID=1 and "
                   "RIGHT_CONTENT=" +
                   std::string("'") + kRoleMenu + "'"),
              "2");
}

TEST_F(RoleMenusTest, TheMenuAnswerFollowsTheUserClassAndTheRole) {
    AddUser("5", 2, "clerk");
    AddUser("6", 4, "online");
    // Two kinds of unusable menu: role 7 has a row with empty content, role 8 has JSON that breaks
    // off. Role 9 stays without a row.
    Env().insertDB(
        "insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT) values(7,1,'');"
        "insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT) values(8,1,'[{\"text\":');");
    const std::string empty = BuildMenuAnswer("[]");
    // Users 0 and 6 (class 4) get the system menu although role 3 has its own. For user 5 (class
    // 2) the role decides, and so it does for 99, who was never added. The last role carries SQL
    // text and must match no row, not role 1's.
    struct Case {
        const char* user;
        const char* role;
        std::string answer;
    } cases[] = {
        {"0", "3", BuildMenuAnswer(kSystemMenu)},
        {"6", "3", BuildMenuAnswer(kSystemMenu)},
        {"5", "1", BuildMenuAnswer(kManagerMenu)},
        {"5", "3", BuildMenuAnswer(kRoleMenu)},
        {"99", "2", BuildMenuAnswer(kRoleMenu)},
        {"5", "9", empty},
        {"5", "7", empty},
        {"5", "8", empty},
        {"5", "1 or 1=1", empty},
    };
    for (const Case& c : cases) {
        Env().SetCurrentUserID(c.user);
        std::string answer;
        // The return value tells whether the reads worked, not whether a menu was found, so it is
        // true for the empty menus too.
        EXPECT_TRUE(BuildRoleMenuJson(c.role, answer));
        EXPECT_EQ(answer, c.answer) << c.user << " " << c.role;
    }
    // A class or a menu that cannot be read is no role without a menu: the answer is the empty menu bar
    // all the same, and the role change that installs it fails. The change first reads that the user
    // holds the role (two statements).
    Env().SetCurrentUserID("5");
    Env().insertDB("insert into RL_USR_ROLE(ROLE_ID,USR_ID) values(3,5)");
    // Building the menu takes two statements, the user's class and then the role's menu, and k
    // picks the one that fails.
    for (long long k = 1; k <= 2; ++k) {
        SCOPED_TRACE("statement " + std::to_string(k));
        std::string answer;
        ArmStatementFault(Env().connection.GetFilePath(), k, StatementFault::IoError);
        const bool read = BuildRoleMenuJson("3", answer);
        // Disarmed straight after the call, before any check, so that no later statement meets the
        // fault.
        DisarmStatementFault();
        EXPECT_FALSE(read);
        EXPECT_EQ(answer, empty);
        // The offset of 2 skips the check that the user holds the role: k=1 fails the third
        // statement of the change, k=2 the fourth.
        ArmStatementFault(Env().connection.GetFilePath(), k + 2, StatementFault::IoError);
        const std::string reply = MainPageChangeRole(R"({"ROLE_ID":"3"})");
        DisarmStatementFault();
        EXPECT_EQ(reply, R"({"state":"0","value":"失败"})");
    }
}

TEST_F(RoleMenusTest, RolePagesReadAndSaveMenus) {
    Env().SetUserRoleId("2");
    // The session's role 2 decides, not the "ROLE_ID" in the parameter: role 1 would have answered
    // with the manager menu.
    EXPECT_EQ(RoleRightFindMenusByRole(R"({"ROLE_ID":"1"})"),
              std::string("{\"state\":\"1\",\"murole_content\":") + kRoleMenu + "}");
    Env().SetUserRoleId("9");
    EXPECT_EQ(RoleRightFindMenusByRole("{}"), R"({"state":"0","value":"当前用户当前角色不具有菜单权限！"})");

    // A first save inserts the row with its time; a second keeps that time.
    EXPECT_EQ(
        RoleRightModifyRoleCurMenu(R"({"role_id":"9","MUROLE_CONTENT":[{"text":"它's","id":"sys17"}]})"),
        R"({"state":"1","value":"保存成功"})");
    std::string stamp = Rows("select LAST_MODIFY from RL_ROLE_RIGHT_CLS where ROLE_ID=9");
    EXPECT_GT(stamp.size(), 12u);
    EXPECT_EQ(RoleRightModifyRoleCurMenu(R"({"ROLE_ID":"9","MUROLE_CONTENT":"[]"})"),
              R"({"state":"1","value":"保存成功"})");
    EXPECT_EQ(Rows("select RIGHT_CONTENT, LAST_MODIFY from RL_ROLE_RIGHT_CLS where ROLE_ID=9"),
              "[]|" + stamp);
    // A saved empty menu is still a menu: role 9 now reads successfully, where the missing row was
    // refused above.
    EXPECT_EQ(RoleRightFindMenusByRole("{}"), R"({"state":"1","murole_content":[]})");
    for (const char* bad :
         {R"({"ROLE_ID":"9"})", R"({"ROLE_ID":"","MUROLE_CONTENT":"[]"})", R"({"MUROLE_CONTENT":"[]"})"})
        EXPECT_EQ(RoleRightModifyRoleCurMenu(bad), R"({"state":"0","value":"传入参数不正确"})") << bad;

    // The current menu of a role, only while the role exists.
    Env().updateDB("insert into US_ROLE(ROLE_ID, ORDER_NUM, LAYER) values(9, 4, 2)");
    RoleRightModifyRoleCurMenu(R"({"ROLE_ID":"9","MUROLE_CONTENT":[{"text":"它's","id":"sys17"}]})");
    std::string reply = RoleRightFindRoleCurMenu(R"({"ROLE_ID":"9"})");
    Json::Value root;
    ASSERT_TRUE(ParseJson(reply, root)) << reply;
    EXPECT_EQ(root["state"].asString(), "1");
    EXPECT_EQ(root["murole_content"][0]["text"].asString(), "它's");
    // Only the role goes; its right row is not deleted here. The answer must be empty content all
    // the same.
    Env().deleteDB("delete from US_ROLE where ROLE_ID=9");
    reply = RoleRightFindRoleCurMenu(R"({"ROLE_ID":"9"})");
    ASSERT_TRUE(ParseJson(reply, root)) << reply;
    EXPECT_EQ(root["murole_content"].asString(), "");
    EXPECT_EQ(RoleRightFindRoleCurMenu("{}"), R"({"state":"0","value":"传入参数不正确"})");
}

}  // namespace
