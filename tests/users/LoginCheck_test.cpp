// The password digest and the local login check.

#include <gtest/gtest.h>

#include <string>

#include "db/SqlText.h"
#include "support/EnvFixture.h"
#include "support/TestReads.h"
#include "users/LoginCheck.h"

namespace {

class LoginCheckTest : public EnvFixture {
  protected:
    // A user whose password is its login name.
    void AddUser(int id, int userClass, const std::string& login, const std::string& level = " ") {
        ASSERT_EQ(
            Env().insertDB("insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, MGT_LEVEL) "
                           "values (" +
                           std::to_string(id) + "," + std::to_string(userClass) + "," + QuoteSqlText(login) +
                           "," + QuoteSqlText(ComputeMd5Hex(login)) + "," + QuoteSqlText(level) + ")"),
            0);
    }
    void InitialiseLevels() {
        ASSERT_EQ(Env().insertDB("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                                 "INDICATOR_NAME) values ('MGT_LEVEL', 1, 1, ' ', 1, '全国')"),
                  0);
    }
    static std::string Login(const std::string& name, const std::string& password) {
        return "{\"login_Name\":\"" + name + "\",\"login_Pwd\":\"" + password + "\"}";
    }
};

}  // namespace

// Checked against Python's hashlib over the same code-page bytes and the zero byte.
TEST(PasswordDigest, IsMd5OfTheCodePageBytesWithTheTerminatingZero) {
    struct Case {
        const char* password;
        const char* digest;
    };
    const Case cases[] = {
        {"system", "b1e4146d3b77cad81b5d78ab6e5432e0"},
        {"", "93b885adfe0da089cdf634904fd59f71"},  // the one byte 0x00
        {"张三", "2caac853b397d4eb44ca865a8d4a6e3a"},
        {"a€b", "69c4c16c04bcce36c0762d218d2ba2bc"},  // the euro sign is 0x80 in the code page
        {"a\xf0\x9f\x98\x80"
         "b",
         "32a98a0e8d646225f873935db43557de"},  // not in the code page: "?"
        {"o'neil", "ed937f05fc75f5429cc5f01a7434ed1c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeMd5Hex(c.password), c.digest) << c.password;
}

TEST_F(LoginCheckTest, LevelsCountAsInitialisedOnceTheMirrorHasARow) {
    bool initialized = true;
    ASSERT_TRUE(TryIsMgtLevelInitialized(initialized));
    EXPECT_FALSE(initialized);
    InitialiseLevels();
    ASSERT_TRUE(TryIsMgtLevelInitialized(initialized));
    EXPECT_TRUE(initialized);
}

TEST_F(LoginCheckTest, TheShippedSystemUserLogsInWithItsNameBeforeTheLevelsExist) {
    EXPECT_EQ(VerifyUser(Login("system", "system")), "{\"state\":\"1\"}");
    EXPECT_EQ(Env().GetLoginName(), "system");
    EXPECT_EQ(Env().GetCurrentUserID(), "0");
}

TEST_F(LoginCheckTest, RefusalsInTheirOrder) {
    AddUser(5, 2, "wang");
    AddUser(6, 4, "net");
    struct Case {
        std::string parameter;
        std::string reply;
    };
    const Case cases[] = {
        {"not json", "{\"state\":\"0\",\"value\":\"获取登录名失败!\"}"},
        {"{\"login_Pwd\":\"x\"}", "{\"state\":\"0\",\"value\":\"获取登录名失败!\"}"},
        {"{\"LOGIN_NAME\":\"wang\"}", "{\"state\":\"0\",\"value\":\"获取用户密码失败!\"}"},
        {Login("", ""), "{\"state\":\"0\",\"value\":\"登录名不存在,请重新输入!\"}"},
        {Login("nobody", "nobody"), "{\"state\":\"0\",\"value\":\"登录名不存在,请重新输入!\"}"},
        // The password is tested before the levels.
        {Login("wang", "WANG"), "{\"state\":\"0\",\"value\":\"密码错误,请重新输入!\"}"},
        {Login("wang", "wang"),
         "{\"state\":\"0\",\"value\":\"管理级别还没有初始化。请先以system用户进入初始化管理级别！\"}"},
        {Login("net", "net"),
         "{\"state\":\"0\",\"value\":\"管理级别还没有初始化。请先以system用户进入初始化管理级别！\"}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyUser(c.parameter), c.reply) << c.parameter;
    EXPECT_EQ(Env().GetLoginName(), "");
    EXPECT_EQ(Env().GetCurrentUserID(), "");

    InitialiseLevels();
    EXPECT_EQ(VerifyUser(Login("wang", "wang")),
              "{\"state\":\"0\",\"value\":\"您不具有本系统的角色，无法登陆!\"}");
    ASSERT_EQ(Env().insertDB("insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (3, 5)"), 0);
    EXPECT_EQ(VerifyUser(Login("wang", "wang")), "{\"state\":\"2\"}");
    EXPECT_EQ(Env().GetLoginName(), "wang");
    EXPECT_EQ(Env().GetCurrentUserID(), "5");
}

TEST_F(LoginCheckTest, AnEmptyPasswordIsTheDigestOfTheZeroByte) {
    ASSERT_EQ(
        Env().updateDB("update US_USER set LOGIN_PWD='93b885adfe0da089cdf634904fd59f71' where USR_ID=0"), 0);
    EXPECT_EQ(VerifyUser(Login("system", "")), "{\"state\":\"1\"}");
    // A digest stored in upper case, or a NULL one, matches nothing.
    ASSERT_EQ(Env().updateDB("update US_USER set LOGIN_PWD=upper(LOGIN_PWD) where USR_ID=0"), 0);
    EXPECT_EQ(VerifyUser(Login("system", "")), "{\"state\":\"0\",\"value\":\"密码错误,请重新输入!\"}");
    ASSERT_EQ(Env().updateDB("update US_USER set LOGIN_PWD=NULL where USR_ID=0"), 0);
    EXPECT_EQ(VerifyUser(Login("system", "")), "{\"state\":\"0\",\"value\":\"密码错误,请重新输入!\"}");
}

// Quotes, long texts and bytes that are no UTF-8 are answered and change nothing.
TEST_F(LoginCheckTest, HostileNamesAndPasswordsAreRefusedWithoutHarm) {
    AddUser(7, 1, "o'neil");
    EXPECT_EQ(VerifyUser(Login("o'neil", "o'neil")), "{\"state\":\"1\"}");
    EXPECT_EQ(Env().GetCurrentUserID(), "7");

    const std::string longText(200000, 'x');
    const std::string names[] = {"system' --", "x' or '1'='1", "' or 1=1 or LOGIN_NAME='", longText,
                                 "\xff\xfe\x80'"};
    for (const std::string& name : names) {
        std::string parameter = Login(name, "system");
        EXPECT_EQ(VerifyUser(parameter), "{\"state\":\"0\",\"value\":\"登录名不存在,请重新输入!\"}")
            << name.substr(0, 40);
        EXPECT_EQ(VerifyUser(Login("system", name)), "{\"state\":\"0\",\"value\":\"密码错误,请重新输入!\"}")
            << name.substr(0, 40);
    }
    EXPECT_EQ(Env().GetLoginName(), "o'neil");
    EXPECT_EQ(ReadTable(Env(), "select count(*) from US_USER").GetCellText(0), "2");
}
