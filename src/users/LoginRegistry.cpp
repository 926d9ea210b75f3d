#include "users/LoginRegistry.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// One registry: its table, the two members an addition must hold, and the messages for taken values.
struct Registry {
    const char* table;
    const char* firstKey;
    const char* firstTaken;
    const char* secondKey;
    const char* secondTaken;
    const char* fixedColumn;  // a column the statement sets itself (nullptr for none), and its value
    const char* fixedValue;
};

const Registry kServers = {
    "CL_SERVER_LOGIN", "server_address", "服务器地址已经存在", "server_name", "服务器名已经存在",
    nullptr,           nullptr};
const Registry kLocalUsers = {
    "CL_USERS_LOGIN", "login_name", "用户名已经存在", "user_name", "用户姓名已经存在",
    "SERVER_ADDRESS", "本机"};

// Taken when exactly one row holds exactly the value; false when that cannot be read.
bool ReadHeldByOneRow(const Registry& registry, const std::string& column, const std::string& value,
                      bool& held) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select " + column + " from " + registry.table + " where " + column + " =" + QuoteSqlText(value),
            rows))
        return false;
    held = rows.size() == 1 && rows[0][0] == value;
    return true;
}

std::string InsertRegistryRow(const Registry& registry, const std::string& parameter) {
    std::string first;
    std::string second;
    if (!ReadKey(parameter, std::string(registry.firstKey) + "#", first) ||
        !ReadKey(parameter, std::string(registry.secondKey) + "#", second))
        return BuildFailureReply();
    bool held = false;
    if (!ReadHeldByOneRow(registry, registry.firstKey, first, held))
        return BuildFailureReply();
    if (held)
        return BuildFailureReply(registry.firstTaken);
    if (!ReadHeldByOneRow(registry, registry.secondKey, second, held))
        return BuildFailureReply();
    if (held)
        return BuildFailureReply(registry.secondTaken);
    StringList columns;
    RowList rows;
    // Every member becomes a column, and a member that names none fails. The column the statement sets
    // itself is dropped from the page's members: a form that sends it back still stores the fixed value.
    if (registry.fixedColumn)
        ParseJsonTableWithoutColumns(columns, rows, parameter, {registry.fixedColumn});
    else
        ParseJsonTable(columns, rows, parameter);
    bool named = false;
    if (columns.empty() || !CheckTableColumns(registry.table, columns, named) || !named)
        return BuildFailureReply(kReplyFailed);
    std::string values = JoinPlaceholders(columns.size());
    if (registry.fixedColumn) {
        columns.insert(columns.begin(), registry.fixedColumn);
        values = QuoteSqlText(registry.fixedValue) + "," + values;
    }
    if (GetSysEnv().compileMulDB(std::string("insert into ") + registry.table + "(" +
                                     JoinTexts(columns, ",") + ")values (" + values + ")",
                                 rows) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string DeleteRegistryRows(const std::string& parameter, const std::string& statement) {
    StringList columns;
    RowList rows;
    ParseJsonTable(columns, rows, parameter);
    if (GetSysEnv().compileMulDB(statement, rows) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string UpdateRegistryRow(const std::string& statement, const StringList& values) {
    return compileSinDB(statement, values) == 0 ? BuildSuccessReply("成功") : BuildFailureReply(kReplyFailed);
}

}  // namespace

std::string SvrRegGetSvrList(const std::string& parameter) {
    return GetSysEnv().queryToJson(
        "select SERVER_ADDRESS as server_address,SERVER_NAME as server_name,'状态' as serverstate from "
        "cl_server_login",
        0, 0);
}

std::string SvrRegInsertSvrItems(const std::string& parameter) {
    return InsertRegistryRow(kServers, parameter);
}

std::string SvrRegUpdateSvrItems(const std::string& parameter) {
    std::string oldAddress;
    if (!ReadKey(parameter, "old_server_address#", oldAddress) || oldAddress.empty())
        return BuildFailureReply("传入参数不正确");
    std::string address;
    std::string name;
    ReadKey(parameter, "server_address#", address);
    ReadKey(parameter, "server_name#", name);
    return UpdateRegistryRow(
        "update CL_SERVER_LOGIN set server_address = ?,server_name = ? where server_address = ?",
        {address, name, oldAddress});
}

std::string SvrRegDeleteSvrItems(const std::string& parameter) {
    return DeleteRegistryRows(parameter,
                              "delete from CL_SERVER_LOGIN where server_address = ? and server_name = ?");
}

std::string LocalUsrRegGetClientUserList(const std::string& parameter) {
    return GetSysEnv().queryToJson(
        "select SERVER_ADDRESS,LOGIN_NAME,USER_NAME,USER_TYPE,USER_DESC,'本机' as server_name from "
        "CL_USERS_LOGIN",
        0, 0);
}

std::string LocalUsrRegInsertClientUser(const std::string& parameter) {
    return InsertRegistryRow(kLocalUsers, parameter);
}

std::string LocalUsrRegUpdateClientUser(const std::string& parameter) {
    std::string oldLogin;
    if (!ReadKey(parameter, "old_login#", oldLogin) || oldLogin.empty())
        return BuildFailureReply("传入参数不正确");
    StringList values(6);
    const char* keys[] = {"SERVER_ADDRESS#", "login_name#", "user_name#",
                          "user_type#",      "user_desc#",  "user_pwd#"};
    for (int i = 0; i < 6; ++i)
        ReadKey(parameter, keys[i], values[i]);
    std::string statement =
        "update CL_USERS_LOGIN set SERVER_ADDRESS = ?,LOGIN_NAME = ?,USER_NAME = ?,USER_TYPE = "
        "?,USER_DESC =?";
    // An empty password keeps the stored one.
    if (values[5].empty())
        values.pop_back();
    else
        statement += ",USER_PWD = ?";
    values.push_back(oldLogin);
    return UpdateRegistryRow(statement + " where LOGIN_NAME = ?", values);
}

std::string LocalUsrRegDeleteClientUser(const std::string& parameter) {
    return DeleteRegistryRows(parameter,
                              "delete from CL_USERS_LOGIN where SERVER_ADDRESS = ? and LOGIN_NAME = ? ");
}
