/*
 * The search takes two queries: the first finds the table type and its period, by code or through
 * a form of that type, and the second picks the latest form begun by that period.
 */
#include "forms/CurrentForm.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "util/AsciiText.h"
#include "util/Text.h"

bool TryFindCurrentFormOfTabType(const std::string& key, bool byCode, const std::string& extraCondition,
                                 std::string& formId) {
    // Cleared first, so the early returns with true mean "no current form".
    formId.clear();
    std::string condition;
    // A FORM_ID enters the SQL unquoted, which is why it must be an integer.
    if (byCode)
        condition = "TAB_TYPE_CODE=" + QuoteSqlText(key);
    else if (IsIntegerText(key))
        condition = "TAB_TYPE_CODE=(select TAB_TYPE_CODE from RE_FORM where FORM_ID=" + key + ")";
    else
        return true;
    CGSysEnv& env = GetSysEnv();
    RowList types;
    if (!env.tryGetRows(
            "select TAB_TYPE_ID,CUR_PERIOD,TAB_TYPE_CODE,RPT_PERIOD from RE_TAB_TYPE where " + condition,
            types))
        return false;
    if (types.empty())
        return true;
    std::string current = TrimAsciiSpace(types[0][1]);
    if (current.empty())
        return true;
    // BEGIN_DATE is a text column, so the quoted period compares as the unquoted digits would.
    bool found = false;
    // For the period 20230601, forms beginning 20230101 and 20240101 give the first.
    return env.tryGetFirstCell(
        "select FORM_ID from RE_FORM where TAB_TYPE_CODE=" + QuoteSqlText(types[0][2]) + " " +
            extraCondition + " and BEGIN_DATE<=" + QuoteSqlText(current) +
            " order by BEGIN_DATE DESC limit 1",
        formId, found);
}
