#include "forms/DesignRights.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "users/RightLookups.h"
#include "users/SpecialityScope.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kRightsUnread = "读不出角色的报表制度权限";

// The condition on the table whose ids `lookup` lists: the empty text for the system user, the items
// of the speciality (`ofSpeciality`) for its administrator, else the ids given (whole numbers only go
// into the statement) and those the user created.
bool TryBuildDesignCondition(bool (*lookup)(std::string&), const char* column,
                             const std::string& ofSpeciality, std::string& condition) {
    KeeperReach reach = KeeperReach::kNone;
    std::string given;
    if (!TryGetKeeperReach(reach) || (reach == KeeperReach::kNone && !lookup(given)))
        return false;
    condition.clear();
    if (reach == KeeperReach::kSpeciality)
        condition = std::string(column) + " in (" + ofSpeciality + ")";
    if (reach != KeeperReach::kNone)
        return true;
    condition = std::string("(") + column + " in (" + KeepWholeNumbers(given) +
                ") or CREATOR = " + QuoteSqlText(GetSysEnv().GetCurrentUserID()) + ")";
    return true;
}

}  // namespace

bool TryBuildRuleCondition(std::string& condition) {
    return TryBuildDesignCondition(GetPermittedRuleIds, "RULE_ID", SelectSpecialityRuleIds(), condition);
}

bool TryBuildDesignFormCondition(std::string& condition) {
    return TryBuildDesignCondition(GetPermittedDesignFormIds, "FORM_ID", SelectSpecialityFormIds(), condition);
}

std::string RefuseFormDesignWithoutRight(const std::string& formId) {
    return RefuseRowOutsideRights("RE_FORM", "FORM_ID", formId, TryBuildDesignFormCondition,
                                  ChooseRefusalByReach("这个表式", "您的角色没有这个表式的设计权限").c_str(),
                                  kRightsUnread);
}

std::string RefuseRuleWithoutRight(const std::string& ruleId) {
    return RefuseRowOutsideRights("RE_RULE", "RULE_ID", ruleId, TryBuildRuleCondition,
                                  ChooseRefusalByReach("这个报表制度", "您的角色没有这个报表制度的权限").c_str(),
                                  kRightsUnread);
}
