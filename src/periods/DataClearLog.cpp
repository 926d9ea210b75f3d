/*
 * Adds a batch of rows to the deletion log, emptying the log first when it is full and noting that
 * clearing in AD_DATA_SYNC.
 */
#include "periods/DataClearLog.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "util/Time.h"

namespace {
// The log is emptied once it reaches this many rows.
constexpr long long kDeletionLogCap = 300000;
}  // namespace

bool RecordDataClear(const std::string& logInsertSql, const std::string& tabTypeId,
                     const std::string& period) {
    CGSysEnv& env = GetSysEnv();
    long long count = 0;
    if (!env.tryGetCount("select count(*) from de_da_all", count))
        return false;
    // The size is checked before the batch is added, so a log of 299999 rows still takes the whole
    // batch and can end above the cap. Deleting the old mark first leaves one per type and period.
    if (count >= kDeletionLogCap) {
        if (env.updateDB("delete from DE_DA_ALL ") != 0 ||
            env.updateDB("delete from AD_DATA_SYNC where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) +
                         " and PERIOD=" + QuoteSqlText(period)) != 0 ||
            env.updateDB("insert into AD_DATA_SYNC(TAB_TYPE_ID,PERIOD,SERVER,LAST_CLEAR) values(" +
                         QuoteSqlText(tabTypeId) + "," + QuoteSqlText(period) + ",''," +
                         std::to_string(GetCurrentTimeMs()) + ")") != 0)
            return false;
    }
    return env.insertDB(logInsertSql) == 0;
}
