#include "forms/DesignRights.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kRightsUnread = "读不出角色的报表制度权限";

// The condition on the table whose ids `lookup` lists: the empty text for the keeper of the roles'
// rights, else the ids given (whole numbers only go into the statement) and those the user created.
bool TryBuildDesignCondition(bool (*lookup)(std::string&), const char* column, std::string& condition) {
    bool keeper = false;
    std::string given;
    if (!TryIsRightsKeeper(keeper) || (!keeper && !lookup(given)))
        return false;
    condition.clear();
    if (keeper)
        return true;
    condition = std::string("(") + column + " in (" + KeepWholeNumbers(given) +
                ") or CREATOR = " + QuoteSqlText(GetSysEnv().GetCurrentUserID()) + ")";
    return true;
}

}  // namespace

bool TryBuildRuleCondition(std::string& condition) {
    return TryBuildDesignCondition(GetPermittedRuleIds, "RULE_ID", condition);
}

bool TryBuildDesignFormCondition(std::string& condition) {
    return TryBuildDesignCondition(GetPermittedDesignFormIds, "FORM_ID", condition);
}

std::string RefuseFormDesignWithoutRight(const std::string& formId) {
    return RefuseRowOutsideRights("RE_FORM", "FORM_ID", formId, TryBuildDesignFormCondition,
                                  "您的角色没有这个表式的设计权限", kRightsUnread);
}

std::string RefuseRuleWithoutRight(const std::string& ruleId) {
    return RefuseRowOutsideRights("RE_RULE", "RULE_ID", ruleId, TryBuildRuleCondition,
                                  "您的角色没有这个报表制度的权限", kRightsUnread);
}
