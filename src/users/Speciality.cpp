#include "users/Speciality.h"

#include <optional>

#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RoleMenus.h"
#include "users/RoleRights.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

// The first roles of a new speciality, in the order they are made.
struct FirstRole {
    const char* name;
    int type;
    const char* menu;
};
const FirstRole kFirstRoles[] = {
    {"专业管理员", 1, kManagerMenu},
    {"二级专业管理员", 2, kRoleMenu},
    {"综合用户", 3, kRoleMenu},
};

// Whether exactly this value is held in the column; false when that cannot be read.
bool TryIsValueTaken(const std::string& column, const std::string& value, bool& taken) {
    return GetSysEnv().tryHasRow("select 1 from us_speciality where " + column + " =" + QuoteSqlText(value),
                                 taken);
}

// The statement that selects the role ids of a speciality.
std::string SpecialityRoles(const std::string& specCode) {
    return "( select role_id from us_role where spe_code =" + QuoteSqlText(specCode) + ")";
}

}  // namespace

bool IsSpecialityCodeText(const std::string& code) {
    if (code.empty())
        return false;
    for (char c : code) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

std::string SpecialityList(const std::string& parameter) {
    std::string list =
        GetSysEnv().queryToJson("select spe_code,spe_name from US_SPECIALITY order by create_time", 3, 0);
    return list.empty() ? BuildFailureReply() : JoinStateOne(list);
}

std::string SpecialityCreate(const std::string& parameter) {
    std::string code;
    std::string name;
    if (!ReadKey(parameter, "SPE_CODE#", code) || !ReadKey(parameter, "SPE_NAME#", name))
        return BuildFailureReply();
    if (!IsSpecialityCodeText(code))
        return BuildFailureReply("专业编码不正确");
    bool codeTaken = false;
    bool nameTaken = false;
    if (!TryIsValueTaken("spe_code", code, codeTaken) || !TryIsValueTaken("spe_name", name, nameTaken))
        return BuildFailureReply();
    if (codeTaken)
        return BuildFailureReply("专业编码已经存在");
    if (nameTaken)
        return BuildFailureReply("专业名称已经存在");
    CGSysEnv& env = GetSysEnv();
    if (compileSinDB("insert into US_SPECIALITY (create_time,spe_code,spe_name) values (" +
                         std::to_string(GetCurrentTimeMs()) + ",?,?)",
                     {code, name}) != 0)
        return BuildFailureReply();
    std::string first;
    bool found = false;
    if (!env.tryGetFirstCell("select ifnull(max(role_id),0)+1 from US_ROLE", first, found) ||
        !IsIntegerText(first))
        return BuildFailureReply();
    const int firstId = std::stoi(first);
    const std::string userId = env.GetCurrentUserID();
    int roleId = firstId;
    for (const FirstRole& role : kFirstRoles) {
        if (compileSinDB(
                "insert into US_ROLE(ROLE_ID,USR_ID,SPE_CODE,ROLE_NAME,ORDER_NUM,LAYER,ROLE_TYPE) values(" +
                    std::to_string(roleId++) + ",?,?,?,(select ifnull(max(ORDER_NUM)+1,1) from US_ROLE),1," +
                    std::to_string(role.type) + ")",
                {userId, code, role.name}) != 0)
            return BuildFailureReply();
    }
    roleId = firstId;
    for (const FirstRole& role : kFirstRoles) {
        if (compileSinDB(
                "insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,IF_DESIGNER,LAST_MODIFY,RIGHT_CONTENT)"
                "values(" +
                    std::to_string(roleId++) + "," + std::to_string(kRightMenu) + ",1," +
                    std::to_string(GetCurrentTimeMs()) + ",?)",
                {role.menu}) != 0)
            return BuildFailureReply();
    }
    return JoinStateOne(parameter);
}

std::string SpecialityModify(const std::string& parameter) {
    std::string oldName;
    std::string oldCode;
    std::string newName;
    std::string newCode;
    if (!ReadKey(parameter, "oldJson#spe_name#", oldName) ||
        !ReadKey(parameter, "oldJson#spe_code#", oldCode) ||
        !ReadKey(parameter, "newJson#spe_name#", newName) ||
        !ReadKey(parameter, "newJson#spe_code#", newCode))
        return BuildFailureReply();
    if (!IsSpecialityCodeText(newCode))
        return BuildFailureReply("专业编码不正确");
    // Two specialities with one code would share their roles.
    bool codeTaken = false;
    if (newCode != oldCode && !TryIsValueTaken("spe_code", newCode, codeTaken))
        return BuildFailureReply();
    if (codeTaken)
        return BuildFailureReply("专业编码已经存在");
    CGSysEnv& env = GetSysEnv();
    const std::string pair =
        " where spe_code=" + QuoteSqlText(oldCode) + " and spe_name=" + QuoteSqlText(oldName);
    bool held = false;
    if (!env.tryHasRow("select 1 from US_SPECIALITY" + pair, held) ||
        env.updateDB("update US_SPECIALITY set spe_code=" + QuoteSqlText(newCode) +
                     ",spe_name=" + QuoteSqlText(newName) + pair) != 0)
        return BuildFailureReply();
    // The roles follow their speciality's code.
    if (held && newCode != oldCode &&
        env.updateDB("update US_ROLE set SPE_CODE=" + QuoteSqlText(newCode) +
                     " where SPE_CODE=" + QuoteSqlText(oldCode)) != 0)
        return BuildFailureReply();
    std::string newObject;
    if (!ReadKey(parameter, "newJson#", newObject))
        return BuildFailureReply();
    return JoinStateOne(newObject);
}

std::string SpecialityRemove(const std::string& parameter) {
    std::string code;
    if (!ReadKey(parameter, "spe_code#", code))
        return BuildFailureReply();
    CGSysEnv& env = GetSysEnv();
    if (env.deleteDB("delete from RL_USR_ROLE where role_id in " + SpecialityRoles(code)) != 0 ||
        env.deleteDB("delete from rl_role_right_cls where role_id in " + SpecialityRoles(code)) != 0 ||
        env.deleteDB("delete from US_ROLE where spe_code=" + QuoteSqlText(code)) != 0 ||
        env.deleteDB("delete from US_SPECIALITY where spe_code=" + QuoteSqlText(code)) != 0)
        return BuildFailureReply();
    return JoinStateOne(parameter);
}

std::string SpecialityClearAdmins(const std::string& parameter) {
    std::string code;
    if (!ReadKey(parameter, "spe_code#", code) ||
        GetSysEnv().deleteDB(
            "delete from RL_USR_ROLE where role_id in (select role_id from US_ROLE  where spe_code=" +
            QuoteSqlText(code) + " and role_type=1)") != 0)
        return BuildFailureReply();
    return BuildSuccessReply();
}

std::string SpecialityAddAdmins(const std::string& parameter) {
    std::string code;
    std::string value;
    RowList rows;
    if (!ReadKey(parameter, "spe_code#", code) || !ReadKey(parameter, "value#", value) ||
        !ParseJsonRows(rows, value))
        return BuildFailureReply();
    if (rows.empty())
        return BuildSuccessReply();
    const std::string managerRole =
        "(select Role_id from US_ROLE where spe_code=" + QuoteSqlText(code) + " and Role_type=1)";
    std::string manager;
    bool found = false;
    // Without a manager role the links would name no role.
    if (!GetSysEnv().tryGetFirstCell("select " + managerRole, manager, found) || manager.empty())
        return BuildFailureReply();
    // Each row binds its one value, a user id; a row with more values than the statement binds fails
    // the save rather than storing its first value.
    RowList users;
    for (const StringList& row : rows) {
        long long userId = 0;
        if (row.size() != 1 || !ReadIdText(row[0], userId))
            return BuildFailureReply();
        users.push_back({std::to_string(userId)});
    }
    if (GetSysEnv().compileMulDB("insert into RL_USR_ROLE (Role_Id,usr_id) values (" + managerRole + ",?)",
                                 users) != 0)
        return BuildFailureReply();
    return BuildSuccessReply();
}

std::string SpecialitySaveAdmins(const std::string& parameter) {
    if (SpecialityClearAdmins(parameter) != BuildSuccessReply() ||
        SpecialityAddAdmins(parameter) != BuildSuccessReply())
        return BuildFailureReply();
    return BuildSuccessReply();
}

std::string SpecialityFindAdmins(const std::string& parameter) {
    std::string code;
    if (!ReadKey(parameter, "spe_code#", code))
        return BuildFailureReply();
    std::string list = GetSysEnv().queryToJson(
        "select usr_id,login_name,usr_name,mgt_level_name,unit_name From US_USER,US_MGT_LEVEL where "
        "US_MGT_LEVEL.MGT_LEVEL_CODE=US_USER.MGT_LEVEL and usr_id in (select A.usr_id from RL_USR_ROLE "
        "A,US_ROLE B "
        "where B.spe_code=" +
            QuoteSqlText(code) + " and B.role_type=1 and A.role_id=B.role_id ) order by usr_id",
        0, 0);
    return list.empty() ? BuildFailureReply() : list;
}

std::string SpecialityFindNoAssignUsers(const std::string& parameter) {
    const std::string users =
        "(select usr_id,login_name,usr_name,mgt_level_name,unit_name from US_USER,US_MGT_LEVEL where "
        "US_MGT_LEVEL.MGT_LEVEL_CODE=US_USER.MGT_LEVEL and USR_CLS_CODE=2 and MGT_LEVEL in (select "
        "MGT_LEVEL_CODE from "
        "US_MGT_LEVEL  order by MGT_LEVEL_CODE limit 1 ) order by usr_id) as tab";
    StringList columns;
    std::optional<std::string> sql;
    if (ReadListColumns(users, columns))
        sql = BuildSelectSql(parameter, users, {"login_name", "usr_name", "mgt_level_name", "unit_name"},
                             columns);
    std::string list = sql ? GetSysEnv().queryToJson(*sql, 0, 0) : "";
    return list.empty() ? BuildFailureReply() : list;
}

std::string GetSpecialityName(const std::string& specCode, std::string& error) {
    std::string name;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select SPE_NAME from US_SPECIALITY where SPE_CODE=" + QuoteSqlText(specCode), name, found) ||
        !found) {
        error = "获取专业名称失败";
        return "";
    }
    return name;
}
