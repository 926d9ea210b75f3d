#include "indicators/SetRights.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "users/SpecialityScope.h"

namespace {

constexpr const char* kNoSetRight = "您的角色没有这个指标集的权限";
constexpr const char* kNoSystemRight = "您的角色没有这个指标体系的权限";
constexpr const char* kRightsUnread = "读不出角色的指标权限";

// `condition` is a ready condition on the code (the empty text: no restriction).
std::string RefuseOutside(const std::string& condition, const char* item, const char* refusal) {
    // The command line has no user: it arranges an installation and changes any.
    if (condition.empty() || GetSysEnv().GetCurrentUserID().empty())
        return std::string();
    bool inside = false;
    if (!GetSysEnv().tryHasRow("select 1 where " + condition, inside))
        return BuildFailureReply(kRightsUnread);
    return inside ? std::string() : BuildFailureReply(ChooseRefusalByReach(item, refusal));
}

}  // namespace

std::string RefuseSetWithoutRight(const std::string& setCode) {
    std::string list;
    if (!GetIndicatorSetRightList(list))
        return BuildFailureReply(kRightsUnread);
    return RefuseOutside(list.empty() ? "" : QuoteSqlText(setCode) + " in " + list, "这个指标集", kNoSetRight);
}

std::string RefuseSystemWithoutRight(const std::string& systemCode) {
    std::string condition;
    if (!GetIndicatorSystemRightCondition(condition))
        return BuildFailureReply(kRightsUnread);
    // The condition names ISYS_CODE: it is asked of the one code given.
    return RefuseOutside(condition.empty() ? ""
                                           : "exists (select 1 from (select " + QuoteSqlText(systemCode) +
                                                 " as ISYS_CODE) where " + condition + ")",
                         "这个指标体系", kNoSystemRight);
}
