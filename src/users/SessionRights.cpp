#include "users/SessionRights.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"

namespace {

constexpr const char* kUnread = "读不出当前用户的权限";

bool HasNoUser() {
    return GetSysEnv().GetCurrentUserID().empty();
}

std::string QuotedUser() {
    return QuoteSqlText(GetSysEnv().GetCurrentUserID());
}

// A speciality administrator's care: users at or below its level, of no system class, working in no
// other speciality.
bool TryIsInAdministratorCare(const std::string& userId, bool& inCare) {
    std::string top;
    if (!TryGetUserLevel(top))
        return false;
    std::string level;
    bool found = false;
    CGSysEnv& env = GetSysEnv();
    if (!env.tryGetFirstCell("select MGT_LEVEL from US_USER where USR_ID=" + QuoteSqlText(userId) +
                                 " and ifnull(USR_CLS_CODE,'')<>1",
                             level, found))
        return false;
    bool elsewhere = false;
    if (found && !env.tryHasRow("select 1 from RL_USR_ROLE u, US_ROLE r where u.ROLE_ID=r.ROLE_ID and u.USR_ID=" +
                                    QuoteSqlText(userId) + " and ifnull(r.SPE_CODE,'')<>" +
                                    QuoteSqlText(env.GetSpecCode()),
                                elsewhere))
        return false;
    inCare = found && !elsewhere && IsLevelWithin(level, top);
    return true;
}

// Whether a menu (or a part of it) holds the item of that id.
bool MenuHolds(const Json::Value& node, const std::string& itemId) {
    if (node.isArray()) {
        for (const Json::Value& entry : node)
            if (MenuHolds(entry, itemId))
                return true;
        return false;
    }
    if (!node.isObject())
        return false;
    for (const std::string& name : node.getMemberNames()) {
        const Json::Value& member = node[name];
        if (EqualsNoCaseAscii(name, "id") && member.isString() && EqualsNoCaseAscii(member.asString(), itemId))
            return true;
        if ((member.isArray() || member.isObject()) && MenuHolds(member, itemId))
            return true;
    }
    return false;
}

// A user a user manager below the keepers looks after: in the administrator's care, and holding no
// role of a type above the session's own role (an administrator's password stays the keepers').
bool TryIsInUserManagerCare(const std::string& userId, bool& inCare) {
    if (!TryIsInAdministratorCare(userId, inCare))
        return false;
    if (!inCare)
        return true;
    bool above = false;
    CGSysEnv& env = GetSysEnv();
    if (!env.tryHasRow("select 1 from RL_USR_ROLE u, US_ROLE r where u.ROLE_ID=r.ROLE_ID and u.USR_ID=" +
                           QuoteSqlText(userId) +
                           " and ifnull(r.ROLE_TYPE,99) < ifnull((select ROLE_TYPE from US_ROLE where ROLE_ID=" +
                           QuoteSqlText(env.GetUserRoleId()) + "),99)",
                       above))
        return false;
    inCare = !above;
    return true;
}

}  // namespace

bool TryRoleMenuHolds(const std::string& itemId, bool& holds) {
    holds = false;
    CGSysEnv& env = GetSysEnv();
    std::string content;
    bool found = false;
    if (!env.tryGetFirstCell("select ifnull(RIGHT_CONTENT,'') from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=1 and ROLE_ID=" +
                                 QuoteSqlText(env.GetUserRoleId()),
                             content, found))
        return false;
    Json::Value menu;
    holds = found && ParseJson(content, menu) && MenuHolds(menu, itemId);
    return true;
}

std::string RefuseUnlessPageWork(const char* itemId, const char* menuName) {
    if (HasNoUser())
        return std::string();
    bool keeper = false, holds = false;
    if (!TryIsRightsKeeper(keeper) || (!keeper && !TryRoleMenuHolds(itemId, holds)))
        return BuildFailureReply(kUnread);
    return keeper || holds ? std::string()
                           : BuildFailureReply(std::string("只有系统用户、专业管理员和菜单里有“") + menuName +
                                               "”的角色可以做这项工作");
}

bool TryIsSystemUser(bool& system) {
    system = false;
    return GetSysEnv().tryHasRow("select 1 from US_USER where USR_CLS_CODE=1 and USR_ID=" + QuotedUser(), system);
}

bool TryGetUserLevel(std::string& level) {
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select ifnull(MGT_LEVEL,'') from US_USER where USR_ID=" + QuotedUser(), level,
                                     found) ||
        !found)
        return false;
    level = TrimAsciiSpace(level);
    return true;
}

bool IsLevelWithin(const std::string& level, const std::string& top) {
    return TrimAsciiSpace(level).starts_with(TrimAsciiSpace(top));
}

std::string BuildLevelWithinSql(const std::string& column, const std::string& top) {
    const std::string prefix = TrimAsciiSpace(top);
    if (prefix.empty())
        return "1=1";
    return "substr(trim(" + column + "),1," + std::to_string(prefix.size()) + ")=" + QuoteSqlText(prefix);
}

std::string RefuseUnlessSystemUser() {
    if (HasNoUser())
        return std::string();
    bool system = false;
    if (!TryIsSystemUser(system))
        return BuildFailureReply(kUnread);
    return system ? std::string() : BuildFailureReply("只有系统用户可以做这项工作");
}

std::string RefuseUnlessRightsKeeper() {
    if (HasNoUser())
        return std::string();
    bool keeper = false;
    if (!TryIsRightsKeeper(keeper))
        return BuildFailureReply(kUnread);
    return keeper ? std::string() : BuildFailureReply("只有系统用户和专业管理员可以做这项工作");
}

std::string RefuseLevelOutsideUser(const std::string& level) {
    if (HasNoUser())
        return std::string();
    std::string top;
    if (!TryGetUserLevel(top))
        return BuildFailureReply(kUnread);
    if (IsLevelWithin(level, top))
        return std::string();
    const std::string code = TrimAsciiSpace(level);
    return BuildFailureReply((code.empty() ? std::string("最上层的管理级别") : "管理级别“" + code + "”") +
                             "不在您的管理级别之内");
}

std::string RefuseSpecialityNotHeld(const std::string& specCode) {
    if (HasNoUser())
        return std::string();
    bool system = false, held = false;
    if (!TryIsSystemUser(system) ||
        (!system && !GetSysEnv().tryHasRow("select 1 from RL_USR_ROLE u, US_ROLE r where u.ROLE_ID=r.ROLE_ID and "
                                           "u.USR_ID=" +
                                               QuotedUser() + " and r.SPE_CODE=" + QuoteSqlText(specCode),
                                           held)))
        return BuildFailureReply(kUnread);
    return system || held ? std::string() : BuildFailureReply("您在这个专业没有角色");
}

std::string RefuseRoleNotHeld(const std::string& roleId) {
    if (HasNoUser())
        return std::string();
    bool system = false, held = false;
    const std::string role = "select 1 from US_ROLE r where r.ROLE_ID=" + QuoteSqlText(roleId) +
                             " and r.SPE_CODE=" + QuoteSqlText(GetSysEnv().GetSpecCode());
    if (!TryIsSystemUser(system) ||
        !GetSysEnv().tryHasRow(system ? role
                                      : role + " and exists (select 1 from RL_USR_ROLE u where u.ROLE_ID=r.ROLE_ID "
                                               "and u.USR_ID=" +
                                            QuotedUser() + ")",
                               held))
        return BuildFailureReply(kUnread);
    return held ? std::string() : BuildFailureReply("您在当前专业不具有这个角色");
}

std::string RefuseUserOutsideCare(const std::string& userId) {
    CGSysEnv& env = GetSysEnv();
    if (HasNoUser() || userId == env.GetCurrentUserID())
        return std::string();
    bool system = false, manager = false, userManager = false, inCare = false;
    if (!TryIsSystemUser(system) || (!system && !env.TryIsUserSpeManager(manager)) ||
        (!system && !manager && !TryRoleMenuHolds(kUserManagementItem, userManager)) ||
        (manager && !TryIsInAdministratorCare(userId, inCare)) ||
        (userManager && !TryIsInUserManagerCare(userId, inCare)))
        return BuildFailureReply(kUnread);
    if (system || inCare)
        return std::string();
    if (userManager)
        return BuildFailureReply("这个用户不归您管理：只能管理本级和下级、只在本专业工作、角色类型不高于您的用户");
    return BuildFailureReply(manager ? "这个用户不归您管理：只能管理本级和下级、只在本专业工作的用户"
                                     : "只有系统用户、专业管理员和菜单里有“用户管理”的角色可以管理其他用户");
}

std::string RefuseUserUnseen(const std::string& userId) {
    CGSysEnv& env = GetSysEnv();
    if (HasNoUser() || userId == env.GetCurrentUserID())
        return std::string();
    std::string top, level;
    bool found = false;
    if (!TryGetUserLevel(top) ||
        !env.tryGetFirstCell("select ifnull(MGT_LEVEL,'') from US_USER where USR_ID=" + QuoteSqlText(userId), level,
                             found))
        return BuildFailureReply(kUnread);
    // A user that is not there is left to the command.
    return !found || IsLevelWithin(level, top) ? std::string() : BuildFailureReply("这个用户不在您的管理级别之内");
}

std::string RefuseUserClassAndLevel(const std::string& userId, const std::string* userClass,
                                    const std::string* level) {
    CGSysEnv& env = GetSysEnv();
    if (HasNoUser())
        return std::string();
    bool system = false;
    if (!TryIsSystemUser(system))
        return BuildFailureReply(kUnread);
    if (system)
        return std::string();
    if (userId == env.GetCurrentUserID() && (userClass || level)) {
        // Unchanged values may come along with the personal columns.
        std::string ownClass, ownLevel;
        bool found = false;
        if (!env.tryGetFirstCell("select ifnull(USR_CLS_CODE,'') from US_USER where USR_ID=" + QuotedUser(), ownClass,
                                 found) ||
            !TryGetUserLevel(ownLevel))
            return BuildFailureReply(kUnread);
        if ((userClass && TrimAsciiSpace(*userClass) != ownClass) || (level && TrimAsciiSpace(*level) != ownLevel))
            return BuildFailureReply("自己的用户类型和管理级别只能由系统用户修改");
        return std::string();
    }
    if (userClass && TrimAsciiSpace(*userClass) == "1")
        return BuildFailureReply("只有系统用户可以设立系统用户");
    return level ? RefuseLevelOutsideUser(*level) : std::string();
}
