#include "forms/DesignRights.h"

#include <algorithm>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/Text.h"

namespace {

constexpr const char* kRightsUnread = "读不出角色的报表制度权限";

// `table` and `column` name the object; `lookup` lists the ids the role was given.
std::string RefuseWithoutDesignRight(const std::string& id, const char* table, const char* column,
                                     bool (*lookup)(std::string&), const char* refusal) {
    CGSysEnv& env = GetSysEnv();
    // The command line has no user: it arranges an installation and changes any.
    if (env.GetCurrentUserID().empty())
        return std::string();
    bool keeper = false;
    std::string given;
    if (!TryIsRightsKeeper(keeper) || (!keeper && !lookup(given)))
        return BuildFailureReply(kRightsUnread);
    if (keeper)
        return std::string();
    StringList ids;
    SplitByComma(given, ids);
    if (std::find(ids.begin(), ids.end(), id) != ids.end())
        return std::string();
    const std::string where = std::string(" from ") + table + " where " + column + "=" + QuoteSqlText(id);
    bool exists = false, own = false;
    if (!env.tryHasRow("select 1" + where, exists) ||
        !env.tryHasRow("select 1" + where + " and CREATOR=" + QuoteSqlText(env.GetCurrentUserID()), own))
        return BuildFailureReply(kRightsUnread);
    return own || !exists ? std::string() : BuildFailureReply(refusal);
}

}  // namespace

std::string RefuseFormDesignWithoutRight(const std::string& formId) {
    return RefuseWithoutDesignRight(formId, "RE_FORM", "FORM_ID", GetPermittedDesignFormIds,
                                    "您的角色没有这个表式的设计权限");
}

std::string RefuseRuleWithoutRight(const std::string& ruleId) {
    return RefuseWithoutDesignRight(ruleId, "RE_RULE", "RULE_ID", GetPermittedRuleIds,
                                    "您的角色没有这个报表制度的权限");
}
