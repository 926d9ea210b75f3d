// The login group's own logic: the menus it installs, the first-login question, re-login and minimising;
// and the main page's role change with its menu.

#include "handlers/LoginHandlers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "handlers/MainPageHandlers.h"
#include "platform/MainFrameMenu.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/ResourceServer.h"
#include "support/TempDir.h"
#include "util/InfoZip.h"

namespace {

using LoginHandlersTest = EnvFixture;

// The menu bar as "text(command id)" items, pop-ups with their items in brackets.
std::string DescribeMenu(const MenuItems& menu) {
    std::string text;
    for (const MenuItem& item : menu) {
        text += text.empty() ? "" : " ";
        text += item.popup ? item.text + "[" + DescribeMenu(item.items) + "]"
                           : item.text + "(" + std::to_string(item.commandId) + ")";
    }
    return text;
}

std::string MenuOf(const std::string& description) {
    MenuItems bar;
    return ReadMenuDescription(description, bar) ? DescribeMenu(bar) : "unreadable";
}

void AddUserWithRoles() {
    ASSERT_EQ(
        GetSysEnv().insertDB(
            "insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, MGT_LEVEL) values "
            "(1, 2, 'li', '2ed9b990b2a3de9743bc65bb919622a5', ' ');"
            "insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (1, 1), (3, 1);"
            "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) values "
            "('MGT_LEVEL', 1, 1, ' ', 1, '全国')"),
        0);
}

const char* const kSystemMenuBar =
    "系统维护[系统整理(33052) 重新登录(30102) 退出(30103)] "
    "业务管理[专业设置(30137) 管理级别维护(33033) 重置管理级别(33046) 修改个人资料(33044)]";

}  // namespace

TEST_F(LoginHandlersTest, TheSystemClassGetsTheSystemMenuAtLoginOthersWithTheirRole) {
    AddUserWithRoles();
    EXPECT_EQ(login_login_local(R"({"login_Name":"system","login_Pwd":"wrong"})"),
              R"({"state":"0","value":"密码错误,请重新输入!"})");
    EXPECT_TRUE(host.menuDescriptions.empty());
    EXPECT_EQ(login_login_local(R"({"login_Name":"system","login_Pwd":"system"})"), R"({"state":"1"})");
    ASSERT_EQ(host.menuDescriptions.size(), 1u);
    EXPECT_EQ(MenuOf(host.menuDescriptions[0]), kSystemMenuBar);

    EXPECT_EQ(login_login_local(R"({"login_Name":"li","login_Pwd":"li"})"), R"({"state":"2"})");
    EXPECT_EQ(host.menuDescriptions.size(), 1u);
    // The login leaves the speciality and role to choose.
    EXPECT_EQ(GetSysEnv().GetSpecCode() + "/" + GetSysEnv().GetUserRoleId(), "/");
    EXPECT_EQ(mainPage_changeSpec(R"({"SPE_CODE":"TJ"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(mainPage_changeRole(R"({"ROLE_ID":"3"})"), R"({"state":"1","value":"成功"})");
    ASSERT_EQ(host.menuDescriptions.size(), 2u);
    const std::string roleMenu = MenuOf(host.menuDescriptions[1]);
    EXPECT_EQ(roleMenu.rfind("系统维护[制度导出(33035) 制度导入(33036) 重新登录(30102) 退出(30103)]", 0), 0u)
        << roleMenu;
    EXPECT_EQ(GetSysEnv().GetUserRoleId(), "3");

    // A role without a menu leaves an empty bar rather than the last role's menu.
    ASSERT_EQ(GetSysEnv().deleteDB("delete from RL_ROLE_RIGHT_CLS where ROLE_ID = 1"), 0);
    EXPECT_EQ(mainPage_changeRole(R"({"ROLE_ID":"1"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(MenuOf(host.menuDescriptions.back()), "");
    EXPECT_EQ(mainPage_changeRole(R"({"role_id":""})"), R"({"state":"0","value":"传入参数不正确"})");
    EXPECT_EQ(GetSysEnv().GetUserRoleId(), "1");
}

TEST_F(LoginHandlersTest, ReloginAndMinimising) {
    EXPECT_EQ(login_logout("{}"), R"({"state":"1"})");
    EXPECT_EQ(host.relogins, 1);
    EXPECT_EQ(login_exit_local("{}"), "");
    EXPECT_EQ(host.minimizations, 1);
}

TEST_F(LoginHandlersTest, TheFirstLoginQuestionFollowsTheRegistrationRow) {
    CResourceServer server;
    std::ofstream(app.File("sysconfig.ini")) << "[resource]\nserver=" << server.Root().substr(7) << "\n";
    server.package = "no archive";
    GetSysEnv().SetLoginName("wang");
    struct Case {
        const char* flag;  // IF_INITIALIZE as stored; nullptr: no registration row
        bool asks;
    };
    const Case cases[] = {{"0", true}, {"x", true},     {"2", true},     {"1", false},
                          {"", false}, {"NULL", false}, {nullptr, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(GetSysEnv().deleteDB("delete from CL_USERS_LOGIN"), 0);
        if (c.flag)
            ASSERT_EQ(
                GetSysEnv().insertDB(
                    "insert into CL_USERS_LOGIN (SERVER_ADDRESS, LOGIN_NAME, IF_INITIALIZE) "
                    "values ('127.0.0.1', 'wang', " +
                    std::string(c.flag == std::string("NULL") ? "NULL" : "'" + std::string(c.flag) + "'") +
                    ")"),
                0);
        host.messages.clear();
        host.answers = {IDCANCEL};
        EXPECT_EQ(login_login("{}"), R"({"state":"1"})");
        ASSERT_EQ(host.messages.size(), c.asks ? 1u : 0u) << (c.flag ? c.flag : "no row");
        if (c.asks)
            EXPECT_EQ(host.messages[0].text, "是否进入系统初始化？");
    }
    EXPECT_TRUE(server.Requests().empty());

    // OK runs the initialisation; its failure does not change the answer.
    ASSERT_EQ(
        GetSysEnv().insertDB("insert into CL_USERS_LOGIN (SERVER_ADDRESS, LOGIN_NAME, IF_INITIALIZE) values "
                             "('127.0.0.1', 'wang', 0)"),
        0);
    host.messages.clear();
    host.answers.clear();
    EXPECT_EQ(login_login("{}"), R"({"state":"1"})");
    EXPECT_GT(host.messages.size(), 1u);
    EXPECT_FALSE(server.PackageRequests().empty());
}

// A resource package that arrives whole but would not unpack is kept under no name a later login
// would take for a download: the next login fetches it from the start and initialises.
TEST_F(LoginHandlersTest, ADamagedResourcePackageIsFetchedAgainAtTheNextLogin) {
    CResourceServer server;
    std::ofstream(app.File("sysconfig.ini")) << "[resource]\nserver=" << server.Root().substr(7) << "\n";
    CTempDir source;
    ASSERT_EQ(ZipFiles(source.File("res.zip"), {source.Write("res.txt", std::string(400, '\n'))}), 1);
    const std::string good = ReadWholeFile(source.File("res.zip"));
    server.package = good.substr(0, good.size() / 2);
    GetSysEnv().SetLoginName("wang");
    ASSERT_EQ(
        GetSysEnv().insertDB("insert into CL_USERS_LOGIN (SERVER_ADDRESS, LOGIN_NAME, IF_INITIALIZE) values "
                             "('127.0.0.1', 'wang', 0)"),
        0);
    const std::string package = app.File("tempDir/res/res.zip");

    EXPECT_EQ(login_login("{}"), R"({"state":"1"})");
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back().text.rfind("更新失败! 错误 : Not a zip archive", 0), 0u)
        << host.messages.back().text;
    EXPECT_FALSE(std::filesystem::exists(package));
    EXPECT_FALSE(std::filesystem::exists(package + ".df!"));

    server.package = good;
    host.messages.clear();
    EXPECT_EQ(login_login("{}"), R"({"state":"1"})");
    const auto requests = server.PackageRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "");
    ASSERT_GT(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "是否进入系统初始化？");
    EXPECT_EQ(host.messages[1].text, "获取资源成功");
    EXPECT_EQ(host.messages.back().text, "系统初始化完毕");
    EXPECT_EQ(ReadWholeFile(package), good);
}
