#include "indicators/IndicatorDeletes.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"

int DeleteWorkingCopyIndicators(const std::string& setCode, int byWorkingCode,
                                const std::string& indicatorId) {
    const std::string restriction =
        indicatorId.empty() ? std::string() : " and INDICATOR_ID=" + QuoteSqlText(indicatorId) + " ";
    const std::string sql =
        byWorkingCode == 0
            ? " delete from IN_INDICATOR2 where ISET_CODE in (select ISET_CODE from IN_INDICATOR_SET2 where "
              "ISET_CODE_OLD=" +
                  QuoteSqlText(setCode) + " and ISET_CODE is NOT NULL ) " + restriction
            : " delete from IN_INDICATOR2 where ISET_CODE=" + QuoteSqlText(setCode) + " " + restriction;
    return GetSysEnv().deleteDB(sql) == 0 ? 1 : 0;
}

int DeleteSetIndicators(const std::string& setCode) {
    return GetSysEnv().deleteDB(" delete from IN_INDICATOR where ISET_CODE=" + QuoteSqlText(setCode) + " ") ==
                   0
               ? 1
               : 0;
}
