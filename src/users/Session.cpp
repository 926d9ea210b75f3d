#include "users/Session.h"

#include <optional>

#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RoleMenus.h"
#include "users/SessionRights.h"
#include "util/HostUi.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kChangeRefused = "传入参数不正确";

// The first cell of the first row of a field/value reply; false when the reply is not "state" "1" or
// has no row.
bool ReadFirstCell(const std::string& reply, std::string& cell) {
    std::string rows;
    RowList table;
    if (!GetJsonPathValue(rows, "value#", reply, 1) || !ParseJsonRows(table, rows) || table.empty() ||
        table[0].empty())
        return false;
    cell = table[0][0];
    return true;
}

bool IsSuccess(const std::string& reply) {
    std::string state;
    return GetJsonPathValue(state, "state#", reply, 1) && state == "1";
}

// Reads a non-empty value of the key; false when it is missing or empty.
bool ReadChangedValue(const std::string& parameter, const char* key, std::string& value) {
    return IsJsonObjectText(parameter) && GetJsonPathValue(value, key, parameter, 1) && !value.empty();
}

}  // namespace

std::string MainPageFindUserName(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    // Whether the user keeps the roles' rights in the session (the system user, or the speciality's
    // administrator in its administrator role), so that a page offers what the commands allow.
    const std::string keeper =
        "case when usr_cls_code=1 or exists (select 1 from US_ROLE r where r.ROLE_ID=" +
        QuoteSqlText(env.GetUserRoleId()) + " and r.ROLE_TYPE=1) then '1' else '0' end as rights_keeper";
    const std::string reply = env.queryToJson(
        "select "
        "usr_id,usr_cls_code,login_name,usr_name,unit_code,unit_name,mgt_level,fix_tel,mob_tel,usr_email,"
        "post_code," +
            keeper + "," + QuoteSqlText(env.GetUserRoleId()) + " as role_id from US_USER where login_name = " +
            QuoteSqlText(env.GetLoginName()),
        0, 1);
    std::string userId;
    std::string level;
    GetJsonPathValue(userId, "value#usr_id#", reply, 1);
    GetJsonPathValue(level, "value#mgt_level#", reply, 1);
    env.SetManagementLevelCode(level);
    if (userId.empty() || !IsSuccess(reply))
        return BuildFailureReply("得到用户信息失败");
    return reply;
}

std::string MainPageFindSpecs(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    const std::string reply = env.queryToJson(
        "select distinct us.SPE_CODE as SPE_CODE,us.SPE_NAME as SPE_NAME from US_USER u,RL_USR_ROLE "
        "rur,US_ROLE "
        "ur,US_SPECIALITY us where u.USR_ID = rur.USR_ID and rur.ROLE_ID = ur.ROLE_ID and ur.SPE_CODE = "
        "us.SPE_CODE and u.LOGIN_NAME = " +
            QuoteSqlText(env.GetLoginName()),
        0, 0);
    if (!IsSuccess(reply))
        return BuildFailureReply("得到专业列表失败");
    std::string specCode;
    if (!ReadFirstCell(reply, specCode))
        return "{ state:\"1\",field:[\"spe_code\",\"spe_name\"],value:[]}";
    env.SetSpecCode(specCode);
    return reply;
}

std::string MainPageFindRoles(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    const std::string specCode = env.GetSpecCode();
    if (specCode.empty())
        return BuildFailureReply("得到角色列表失败");
    const std::string reply = env.queryToJson(
        "select distinct ur.ROLE_ID as ROLE_ID,ur.SPE_CODE as SPE_CODE,ur.ROLE_NAME as "
        "ROLE_NAME,ur.ROLE_INFO as "
        "ROLE_INFO,ur.ORDER_NUM as ORDER_NUM,ur.LAYER as LAYER,ur.ROLE_TYPE as ROLE_TYPE from US_USER "
        "u,RL_USR_ROLE rur,US_ROLE ur where u.USR_ID = rur.USR_ID and rur.ROLE_ID = ur.ROLE_ID and "
        "u.LOGIN_NAME "
        "= " +
            QuoteSqlText(env.GetLoginName()) + " and ur.SPE_CODE = " + QuoteSqlText(specCode),
        0, 0);
    if (!IsSuccess(reply))
        return BuildFailureReply("得到角色列表失败");
    std::string roleId;
    if (ReadFirstCell(reply, roleId))
        env.SetUserRoleId(roleId);
    return reply;
}

std::string DataEditFindMgtLevel(const std::string& parameter) {
    // The user's own level and those below it; the command line reaches every level.
    std::string table = "US_MGT_LEVEL", top;
    if (!GetSysEnv().GetCurrentUserID().empty()) {
        if (!TryGetUserLevel(top))
            return std::string();  // as a statement that fails
        table = "(select * from US_MGT_LEVEL where " + BuildLevelWithinSql("MGT_LEVEL_CODE", top) + ")";
    }
    StringList columns;
    if (!ReadListColumns(table, columns))
        return std::string();  // as a statement that fails
    std::optional<std::string> sql = BuildSelectSql(parameter, table, {"mgt_level_code"}, columns);
    if (!sql)
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(*sql, 0, 0);
}

std::string MainPageFindServerIP(const std::string& parameter) {
    const std::string name = GetSysEnv().GetServerName();
    const std::string address = GetSysEnv().GetServerIP();
    if (name.empty() || address.empty())
        return BuildFailureReply("得到服务器和IP地址失败");
    return BuildSuccessReplyJson("{\"server\":" + QuoteJsonText(name) + ",\"IP\":" + QuoteJsonText(address) +
                                 "}");
}

std::string MainPageChangeSpec(const std::string& parameter) {
    std::string specCode;
    if (!ReadChangedValue(parameter, "SPE_CODE#", specCode))
        return BuildFailureReply(kChangeRefused);
    if (std::string refusal = RefuseSpecialityNotHeld(specCode); !refusal.empty())
        return refusal;
    CGSysEnv& env = GetSysEnv();
    // A role of the speciality left behind keeps none of its rights here: the user chooses again.
    bool inSpeciality = true;
    if (!env.GetUserRoleId().empty() &&
        !env.tryHasRow("select 1 from US_ROLE where ROLE_ID=" + QuoteSqlText(env.GetUserRoleId()) +
                           " and SPE_CODE=" + QuoteSqlText(specCode),
                       inSpeciality))
        return BuildFailureReply(kReplyFailed);
    env.SetSpecCode(specCode);
    if (!inSpeciality)
        env.SetUserRoleId(std::string());
    return BuildSuccessReply("成功");
}

std::string MainPageChangeMgtLevel(const std::string& parameter) {
    std::string level;
    if (!ReadChangedValue(parameter, "MGT_LEVEL_CODE#", level))
        return BuildFailureReply(kChangeRefused);
    if (std::string refusal = RefuseLevelOutsideUser(level); !refusal.empty())
        return refusal;
    GetSysEnv().SetManagementLevelCode(level);
    return BuildSuccessReply("成功");
}

std::string MainPageChangeRole(const std::string& parameter) {
    std::string roleId;
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId))
        return BuildFailureReply(kChangeRefused);
    if (std::string refusal = RefuseRoleNotHeld(roleId); !refusal.empty())
        return refusal;
    GetSysEnv().SetUserRoleId(roleId);
    std::string menu;
    const bool read = BuildRoleMenuJson(roleId, menu);
    // The previous role's menu goes even when the new one cannot be read.
    GetHostUi().BuildMenuFromJson(menu);
    if (!read)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}
