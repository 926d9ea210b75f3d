#include "users/UserAdmin.h"

#include <optional>

#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/LoginCheck.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/TextRecords.h"

namespace {

// Every user with each of its roles (one row with an empty role_id for a user without roles), the
// names of its level and class; the system user left out.
constexpr const char* kUserListTable =
    "(select distinct u.USR_ID as usr_id,u.LOGIN_NAME as login_name,u.USR_NAME as usr_name,u.UNIT_CODE as "
    "unit_code,u.UNIT_NAME as unit_name,u.MGT_LEVEL as mgt_level,m.MGT_LEVEL_NAME as mgt_level_name,"
    "m.MGT_LEVEL_CODE as mgt_level_code,c.USR_CLS_NAME as usr_cls_name,r.ROLE_ID as role_id,c.USR_CLS_CODE "
    "as "
    "usr_cls_code from US_USER u left join US_MGT_LEVEL m on u.MGT_LEVEL=m.MGT_LEVEL_CODE left join "
    "US_USR_CLS "
    "c on u.USR_CLS_CODE=c.USR_CLS_CODE left join RL_USR_ROLE r on u.USR_ID=r.USR_ID left join US_ROLE ur on "
    "r.ROLE_ID=ur.ROLE_ID where upper(ifnull(u.LOGIN_NAME,''))<>'SYSTEM')";

// Sets the default password, the digest of the login name, of every user of that login name.
bool SetDefaultPassword(const std::string& loginName) {
    return GetSysEnv().compileDB("update us_user set login_pwd = ? where login_name = ?",
                                 {ComputeMd5Hex(loginName), loginName}) == 0;
}

// Whether another user has the login name; false when that cannot be read.
bool TryIsLoginNameTaken(const std::string& loginName, const std::string& exceptUserId, bool& taken) {
    std::string sql = "select 1 from us_user where LOGIN_NAME=" + QuoteSqlText(loginName);
    if (!exceptUserId.empty())
        sql += " and USR_ID!=" + QuoteSqlText(exceptUserId);
    return GetSysEnv().tryHasRow(sql, taken);
}

// The index of the column named like `name` (ASCII letters without regard to case); -1 when none is.
int FindColumn(const StringList& columns, const char* name) {
    for (size_t c = 0; c < columns.size(); ++c)
        if (EqualsNoCaseAscii(columns[c], name))
            return static_cast<int>(c);
    return -1;
}

// The user file separates its fields by commas, unquoted, as peers read it, and its reader drops the
// blanks around a field: the fields it carries lose theirs here too, and one that holds a comma is
// refused, named. The empty text when none does.
std::string PrepareFileColumns(const StringList& columns, RowList& rows) {
    static const std::pair<const char*, const char*> kFileColumns[] = {
        {"LOGIN_NAME", "登录名"}, {"USR_NAME", "姓名"},   {"UNIT_CODE", "单位代码"}, {"UNIT_NAME", "单位名称"},
        {"MOB_TEL", "手机"},      {"FIX_TEL", "固定电话"}, {"USR_EMAIL", "电子邮件"}, {"MGT_LEVEL", "管理级别"},
    };
    for (const auto& [column, label] : kFileColumns) {
        const int at = FindColumn(columns, column);
        for (StringList& row : rows) {
            if (at < 0 || static_cast<size_t>(at) >= row.size())
                continue;
            // The top level's code is a blank: a level is a code, never trimmed.
            if (std::string_view(column) != "MGT_LEVEL")
                row[at] = TrimFieldBlanks(row[at]);
            if (row[at].find(',') != std::string::npos)
                return std::string(label) + "不能含逗号（,）";
        }
    }
    return std::string();
}

}  // namespace

std::string UserCheckLoginName(const std::string& parameter) {
    std::string userId;
    std::string loginName;
    // A new user has no id yet: an empty one is allowed, any other must be a whole number.
    if (!ReadKey(parameter, "USR_ID#", userId) ||
        (!userId.empty() && !ReadJsonId(parameter, "USR_ID#", userId)))
        return BuildFailureReply("该用户ID解析错误!");
    if (!GetJsonPathValue(loginName, "LOGIN_NAME#", parameter, 1))
        return BuildFailureReply("该用户名解析错误!");
    bool taken = false;
    if (!TryIsLoginNameTaken(loginName, userId, taken))
        return BuildFailureReply();
    if (taken)
        return BuildFailureReply("该用户名已经存在! 请重输入!");
    return BuildSuccessReply("该登录名可用!");
}

std::string UserCreate(const std::string& parameter) {
    const std::string failed = BuildFailureReply("增加用户失败!");
    StringList columns;
    RowList rows;
    std::string loginName;
    bool named = false;
    if (!ParseJsonTable(columns, rows, parameter) || columns.empty() ||
        !CheckTableColumns("US_USER", columns, named) || !named ||
        !GetJsonPathValue(loginName, "login_name#", parameter, 1))
        return failed;
    loginName = TrimFieldBlanks(loginName);
    if (const std::string comma = PrepareFileColumns(columns, rows); !comma.empty())
        return BuildFailureReply(comma);
    CGSysEnv& env = GetSysEnv();
    bool taken = false;
    if (!env.tryHasRow("select 1 from US_USER where LOGIN_NAME=?", {loginName}, taken))
        return failed;
    if (taken)
        return BuildFailureReply("该用户已经存在,请重新输入");
    if (env.compileMulDB("insert into US_USER(USR_ID," + JoinTexts(columns, ",") +
                             ")values ((select ifnull(max(USR_ID),0)+1 from US_USER)," +
                             JoinPlaceholders(columns.size()) + ")",
                         rows) != 0)
        return failed;
    // The default password replaces any password of the parameter.
    if (!SetDefaultPassword(loginName))
        return failed;
    return BuildSuccessReply("增加用户成功!");
}

std::string UserModify(const std::string& page) {
    const std::string failed = BuildFailureReply("修改用户失败!");
    std::string parameter = page;
    SetJsonPathValue("spe_code#", JsonRemove, "", parameter);
    StringList columns;
    RowList rows;
    bool named = false;
    if (!ParseJsonTableWithoutColumns(columns, rows, parameter, {}, {"USR_ID"}) || columns.empty() ||
        !CheckTableColumns("US_USER", columns, named) || !named)
        return failed;
    if (const std::string comma = PrepareFileColumns(columns, rows); !comma.empty())
        return BuildFailureReply(comma);
    // A login name must stay one user's: the login check would otherwise take whichever row comes first.
    const int loginColumn = FindColumn(columns, "LOGIN_NAME");
    for (const StringList& row : rows) {
        // The id repeated at the end of the row names the user.
        long long userId = 0;
        if (row.size() != columns.size() + 1 || !ReadIdText(row.back(), userId))
            return failed;
        bool taken = false;
        if (loginColumn >= 0 && static_cast<size_t>(loginColumn) < row.size() && !row.back().empty() &&
            (!TryIsLoginNameTaken(row[loginColumn], row.back(), taken) || taken))
            return failed;
    }
    if (GetSysEnv().compileMulDB("update US_USER set " + JoinAssignments(columns) + " where USR_ID = ?",
                                 rows) != 0)
        return failed;
    return BuildSuccessReply("修改用户成功!");
}

std::string UserModifyLoginPwd(const std::string& parameter) {
    std::string userId;
    std::string oldPassword;
    std::string newPassword;
    if (!ReadJsonId(parameter, "usr_id#", userId))
        return BuildFailureReply("修改密码失败!");
    GetJsonPathValue(oldPassword, "old_pwd#", parameter, 1);
    GetJsonPathValue(newPassword, "login_pwd#", parameter, 1);
    const std::string oldDigest = QuoteSqlText(ComputeMd5Hex(oldPassword));
    const std::string user = QuoteSqlText(userId);
    CGSysEnv& env = GetSysEnv();
    bool matches = false;
    if (!env.tryHasRow("select 1 from US_USER where usr_id = " + user + " and login_pwd= " + oldDigest,
                       matches))
        return BuildFailureReply("修改密码失败!");
    if (!matches)
        return BuildFailureReply("该用户的原密码错误! 请重输入!");
    if (env.updateDB("update US_USER set login_pwd = " + QuoteSqlText(ComputeMd5Hex(newPassword)) +
                     " where usr_id = " + user + " and login_pwd=" + oldDigest) != 0)
        return BuildFailureReply("修改密码失败!");
    return BuildSuccessReply("修改密码成功!");
}

std::string UserResetLoginPwd(const std::string& parameter) {
    StringList idList;
    if (!ReadJsonIdList(parameter, "value#", idList))
        return BuildFailureReply("重置密码失败!");
    const std::string ids = JoinTexts(idList, ",");
    RowList names;
    if (!GetSysEnv().tryGetRows("select login_name from us_user where usr_id in (" + ids + ")", names))
        return BuildFailureReply("重置密码失败!");
    for (const StringList& name : names)
        if (!SetDefaultPassword(name.empty() ? std::string() : name[0]))
            return BuildFailureReply("重置密码失败!");
    return BuildSuccessReply("重置密码成功!");
}

std::string UserRemove(const std::string& parameter) {
    StringList columns;
    RowList rows;
    CGSysEnv& env = GetSysEnv();
    if (!IsJsonObjectText(parameter) || !ParseJsonTable(columns, rows, parameter))
        return BuildFailureReply("删除用户失败!");
    for (StringList& row : rows) {
        long long userId = 0;
        if (row.size() != 1 || !ReadIdText(row[0], userId))
            return BuildFailureReply("删除用户失败!");
        // The system user is the one account that can initialise levels and keep users.
        if (userId == 0)
            return BuildFailureReply("系统用户不能删除!");
        row[0] = std::to_string(userId);
    }
    if (env.compileMulDB("delete from US_USER where USR_ID = ?", rows) != 0 ||
        env.compileMulDB("delete from RL_USR_ROLE where USR_ID = ?", rows) != 0)
        return BuildFailureReply("删除用户失败!");
    return BuildSuccessReply("删除用户成功!");
}

std::string UserDetail(const std::string& parameter) {
    std::string userId;
    if (!ReadJsonId(parameter, "USR_ID#", userId))
        return BuildFailureReply();
    return GetSysEnv().queryToJson(
        "SELECT a.usr_id as usr_id,a.usr_cls_code as usr_cls_code,c.usr_cls_name as "
        "usr_cls_name,a.login_name as "
        "login_name,a.usr_name as usr_name,a.unit_code as unit_code,a.unit_name as "
        "unit_name,a.mgt_level as mgt_level,b.mgt_level_name as mgt_level_name,a.fix_tel as "
        "fix_tel,a.mob_tel as "
        "mob_tel,a.usr_email as usr_email,a.post_code as post_code from US_USER a,US_MGT_LEVEL b, US_USR_CLS "
        "c "
        "where a.mgt_level=b.mgt_level_code AND a.usr_cls_code=c.usr_cls_code AND a.USR_ID = " +
            QuoteSqlText(userId),
        0, 1);
}

std::string UserList(const std::string& page) {
    std::string parameter = page;
    const std::string level = TrimAsciiSpace(GetSysEnv().GetManagementLevelCode());
    if (!level.empty()) {
        const std::string condition = "[\"mgt_level\", \"like\", " + QuoteJsonText(level + "%") + "]";
        // A parameter without conditions gets the level condition all the same.
        if (!SetJsonPathValue("condition#!0#", JsonInsert, condition, parameter) &&
            !SetJsonPathValue("condition#", JsonInsert, "\"condition\":[" + condition + "]", parameter))
            return BuildBadParameterReply();
    }
    StringList columns;
    if (!ReadListColumns(kUserListTable, columns))
        return std::string();  // as a statement that fails
    std::optional<std::string> sql = BuildSelectSql(
        parameter, kUserListTable,
        {"mgt_level", "login_name", "usr_name", "unit_code", "unit_name", "mgt_level_name", "mgt_level_code"},
        columns);
    if (!sql)
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(*sql, 0, 0);
}
