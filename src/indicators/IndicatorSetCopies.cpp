#include "indicators/IndicatorSetCopies.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "users/UsersSql.h"

int CheckIndicatorSetEditor(const std::string& setCode, int selector) {
    const std::string userId = GetSysEnv().GetCurrentUserID();
    const std::string column = selector == 1 ? "ISET_CODE" : "ISET_CODE_OLD";
    std::string editor;
    if (!QueryFirstCell(
            " select EDITOR from IN_INDICATOR_SET2 where " + column + "=" + QuoteSqlText(setCode) + " ",
            editor))
        return 0;
    return editor == userId ? 2 : 1;
}

std::string GetWorkingSetCode(const std::string& liveCode) {
    std::string workingCode = liveCode;
    QueryFirstCell(
        " select ISET_CODE from IN_INDICATOR_SET2 where ISET_CODE_OLD=" + QuoteSqlText(liveCode) + " ",
        workingCode);
    return workingCode;
}
