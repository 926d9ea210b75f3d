// The login page's registries of servers and local login records.

#include "users/LoginRegistry.h"

#include <gtest/gtest.h>

#include "users/UsersFixture.h"

namespace {

using LoginRegistryTest = UsersFixture;

TEST_F(LoginRegistryTest, Servers) {
    EXPECT_EQ(SvrRegGetSvrList(""), R"({"state":"1","field":[],"value":[]})");
    EXPECT_EQ(SvrRegInsertSvrItems(R"({"server_address":"10.0.0.1","server_name":"省'局"})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(SvrRegInsertSvrItems(R"({"server_address":"10.0.0.1","server_name":"新"})"),
              R"({"state":"0","value":"服务器地址已经存在"})");
    EXPECT_EQ(SvrRegInsertSvrItems(R"({"server_address":"10.0.0.2","server_name":"省'局"})"),
              R"({"state":"0","value":"服务器名已经存在"})");
    EXPECT_EQ(SvrRegInsertSvrItems(R"({"server_address":"10.0.0.2"})"), R"({"state":"0"})");
    EXPECT_EQ(
        SvrRegInsertSvrItems(R"({"server_address":"10.0.0.2","server_name":"b","x) values(1,1);--":"1"})"),
        R"({"state":"0","value":"失败"})");
    EXPECT_EQ(
        SvrRegGetSvrList("{}"),
        R"({"state":"1","field":["server_address","server_name","serverstate"],"value":[["10.0.0.1","省'局","状态"]]})");

    EXPECT_EQ(SvrRegUpdateSvrItems(R"({"old_server_address":"10.0.0.1","server_address":"10.0.0.9"})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select * from CL_SERVER_LOGIN"), "10.0.0.9|");
    EXPECT_EQ(SvrRegUpdateSvrItems(R"({"server_address":"1"})"), R"({"state":"0","value":"传入参数不正确"})");

    SvrRegInsertSvrItems(R"({"server_address":"10.0.0.3","server_name":"c"})");
    EXPECT_EQ(SvrRegDeleteSvrItems(R"({"field":["a","n"],"value":[["10.0.0.9",""],["nowhere","x"]]})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select * from CL_SERVER_LOGIN"), "10.0.0.3|c");
    EXPECT_EQ(SvrRegDeleteSvrItems(R"({"field":[],"value":[]})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(SvrRegDeleteSvrItems(R"({"field":["a"],"value":[["10.0.0.3","c","extra"]]})"),
              R"({"state":"0","value":"失败"})");
    EXPECT_EQ(Rows("select count(*) from CL_SERVER_LOGIN"), "1");
}

TEST_F(LoginRegistryTest, LocalUsers) {
    EXPECT_EQ(
        LocalUsrRegInsertClientUser(
            R"({"login_name":"ann","user_name":"安","user_type":"2","user_desc":"d","user_pwd":"p'w"})"),
        R"({"state":"1","value":"成功"})");
    EXPECT_EQ(LocalUsrRegInsertClientUser(R"({"login_name":"ann","user_name":"新"})"),
              R"({"state":"0","value":"用户名已经存在"})");
    EXPECT_EQ(LocalUsrRegInsertClientUser(R"({"login_name":"bob","user_name":"安"})"),
              R"({"state":"0","value":"用户姓名已经存在"})");
    // A form that sends the server address back still stores "本机".
    EXPECT_EQ(LocalUsrRegInsertClientUser(R"({"login_name":"bob","user_name":"鲍","server_address":"x"})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select SERVER_ADDRESS from CL_USERS_LOGIN where LOGIN_NAME='bob'"), "本机");
    EXPECT_EQ(LocalUsrRegInsertClientUser(R"({"login_name":"cy","user_name":"c","no_such_column":"x"})"),
              R"({"state":"0","value":"失败"})");
    Env().updateDB("delete from CL_USERS_LOGIN where LOGIN_NAME='bob'");
    EXPECT_EQ(Rows("select * from CL_USERS_LOGIN"), "本机|ann|安|2|d|p'w|");
    EXPECT_EQ(LocalUsrRegGetClientUserList(""),
              R"({"state":"1","field":["server_address","login_name","user_name","user_type","user_desc",)"
              R"("server_name"],"value":[["本机","ann","安","2","d","本机"]]})");

    EXPECT_EQ(
        LocalUsrRegUpdateClientUser(
            R"({"old_login":"ann","SERVER_ADDRESS":"本机","login_name":"ann2","user_name":"安","user_type":"3","user_pwd":""})"),
        R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select * from CL_USERS_LOGIN"), "本机|ann2|安|3||p'w|");
    EXPECT_EQ(LocalUsrRegUpdateClientUser(R"({"old_login":"ann2","login_name":"ann2","user_pwd":"new"})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select * from CL_USERS_LOGIN"), "|ann2||||new|");
    EXPECT_EQ(LocalUsrRegUpdateClientUser(R"({"login_name":"x"})"),
              R"({"state":"0","value":"传入参数不正确"})");

    // A flat object binds its values in name order: login name first, so it matches nothing.
    Env().updateDB("update CL_USERS_LOGIN set SERVER_ADDRESS='本机'");
    EXPECT_EQ(LocalUsrRegDeleteClientUser(R"({"server_address":"本机","login_name":"ann2"})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select count(*) from CL_USERS_LOGIN"), "1");
    EXPECT_EQ(LocalUsrRegDeleteClientUser(R"({"field":["s","l"],"value":[["本机","ann2"]]})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select count(*) from CL_USERS_LOGIN"), "0");
}

}  // namespace
