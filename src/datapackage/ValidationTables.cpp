/*
 * Deletes the validation rows of given tasks and works out the next unused KEYID, walking one
 * shared list of detail tables for both. Here tasks reach the detail rows only through the
 * master's KEYID, so the order of the deletes matters.
 */
#include "datapackage/ValidationTables.h"

#include <algorithm>

#include "env/SysEnv.h"
#include "util/Text.h"

namespace {

const char* const kDetailTables[] = {"EX_TABS_VAL_RPTCODE", "EX_TABS_VAL_MGTLEVEL", "EX_TABS_VALIDATE_IN",
                                     "EX_TABS_VAL_RPTLOCKED", "EX_TABS_VAL_RPTCODE_FILE"};

}  // namespace

bool DeleteTaskValidationRows(const StringList& ids) {
    const std::string list = JoinTexts(ids, ",");
    // Each delete evaluates this subquery anew, so the master rows must stand until the last
    // detail table is done.
    const std::string keys = "select KEYID from EX_TABS_VALIDATE where TASK_ID in (" + list + ")";
    CGSysEnv& env = GetSysEnv();
    for (const char* table : kDetailTables)
        if (env.deleteDB(std::string("delete from ") + table + " where KEYID in (" + keys + ")") != 0)
            return false;
    return env.deleteDB("delete from EX_TABS_VALIDATE where TASK_ID in (" + list + ")") == 0;
}

bool ReadNextValidationKey(long long& key, std::string* failedTable) {
    CGSysEnv& env = GetSysEnv();
    const auto failed = [&](const std::string& table) {
        if (failedTable)
            *failedTable = table;
        return false;
    };
    if (!env.tryGetCount("select ifnull(max(KEYID),0) from ex_tabs_validate", key))
        return failed("ex_tabs_validate");
    // A detail table that is missing holds no key; one that cannot be read fails the key.
    for (const char* table : kDetailTables) {
        bool exists = false;
        long long highest = 0;
        if (!env.tryHasRow(
                "select 1 from sqlite_master where type in ('table','view') and lower(name)=lower(?)",
                {table}, exists))
            return failed(table);
        if (!exists)
            continue;
        if (!env.tryGetCount(std::string("select ifnull(max(KEYID),0) from ") + table, highest))
            return failed(table);
        // With 7 in the master and 9 and 4 in two detail tables, key ends at 9 and 10 is returned.
        // After a failure key may hold a partial maximum.
        key = std::max(key, highest);
    }
    ++key;
    return true;
}
