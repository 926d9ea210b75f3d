#include "forms/CurrentForm.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "users/UsersSql.h"
#include "util/AsciiText.h"

std::string FindCurrentFormOfTabType(const std::string& key, bool byCode, const std::string& extraCondition) {
    std::string condition;
    if (byCode)
        condition = "TAB_TYPE_CODE=" + QuoteSqlText(key);
    else if (IsIntegerText(key))
        condition = "TAB_TYPE_CODE=(select TAB_TYPE_CODE from RE_FORM where FORM_ID=" + key + ")";
    else
        return std::string();
    RowList types = CDatabaseHolder::getTableRows(
        "select TAB_TYPE_ID,CUR_PERIOD,TAB_TYPE_CODE,RPT_PERIOD from RE_TAB_TYPE where " + condition);
    if (types.empty())
        return std::string();
    std::string current = TrimAsciiSpace(types[0][1]);
    if (current.empty())
        return std::string();
    // BEGIN_DATE is a text column, so the quoted period compares as the unquoted digits would.
    std::string formId;
    QueryFirstCell("select FORM_ID from RE_FORM where TAB_TYPE_CODE=" + QuoteSqlText(types[0][2]) + " " +
                       extraCondition + " and BEGIN_DATE<=" + QuoteSqlText(current) +
                       " order by BEGIN_DATE DESC limit 1",
                   formId);
    return formId;
}
