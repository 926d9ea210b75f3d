#include "reportdata/SavedQueryFilter.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "util/AsciiText.h"

std::string RunSavedQueryAsFilter(const std::string& formulaNum, const std::string& userId,
                                  const std::string& formulaType, std::string& errorText) {
    // USER_ID and FORMULA_TYPE are integers; a text that is none names no saved query.
    if (!IsIntegerText(userId) || !IsIntegerText(formulaType))
        return std::string();
    const RowList saved = CDatabaseHolder::getTableRows(
        "select ORIGIN_FORMULA from QUERY_FORMULA_LOGIN where USER_ID = " + userId +
        " and FORMULA_NUM = " + QuoteSqlText(formulaNum) + " and FORMULA_TYPE = " + formulaType +
        " and SPE_CODE=" + QuoteSqlText(GetSysEnv().GetSpecCode()) + " ");
    if (saved.empty())
        return std::string();
    errorText = kSavedQueryRunMissing;
    return std::string();
}
