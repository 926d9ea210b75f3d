#include "reportdata/FormDataRights.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/Text.h"

std::string RefuseTabTypeWithoutFormRight(const std::string& tabTypeId) {
    CGSysEnv& env = GetSysEnv();
    if (env.GetCurrentUserID().empty())
        return std::string();
    bool keeper = false;
    std::string given;
    if (!TryIsRightsKeeper(keeper) || (!keeper && !TryGetCurrentRoleFormIds(given)))
        return BuildFailureReply("读不出角色的报表权限");
    if (keeper)
        return std::string();
    // Only whole numbers go into the statement, whatever the stored rights hold.
    StringList ids, forms;
    SplitByComma(given, ids);
    for (const std::string& id : ids)
        if (IsIntegerText(id))
            forms.push_back(id);
    bool held = false;
    if (!forms.empty() &&
        !env.tryHasRow("select 1 from RE_FORM f, RE_TAB_TYPE t where f.TAB_TYPE_CODE = t.TAB_TYPE_CODE and "
                       "t.TAB_TYPE_ID = " +
                           QuoteSqlText(tabTypeId) + " and f.FORM_ID in (" + JoinTexts(forms, ",") + ")",
                       held))
        return BuildFailureReply("读不出角色的报表权限");
    return held ? std::string() : BuildFailureReply("您的角色没有这类报表的权限");
}
