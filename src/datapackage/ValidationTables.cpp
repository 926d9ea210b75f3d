#include "datapackage/ValidationTables.h"

#include "env/SysEnv.h"
#include "util/Text.h"

namespace {

const char* const kDetailTables[] = {"EX_TABS_VAL_RPTCODE", "EX_TABS_VAL_MGTLEVEL", "EX_TABS_VALIDATE_IN",
                                     "EX_TABS_VAL_RPTLOCKED", "EX_TABS_VAL_RPTCODE_FILE"};

}  // namespace

bool DeleteTaskValidationRows(const StringList& ids) {
    const std::string list = JoinTexts(ids, ",");
    const std::string keys = "select KEYID from EX_TABS_VALIDATE where TASK_ID in (" + list + ")";
    CGSysEnv& env = GetSysEnv();
    for (const char* table : kDetailTables)
        if (env.deleteDB(std::string("delete from ") + table + " where KEYID in (" + keys + ")") != 0)
            return false;
    return env.deleteDB("delete from EX_TABS_VALIDATE where TASK_ID in (" + list + ")") == 0;
}

bool ReadNextValidationKey(long long& key) {
    std::string highest = "select ifnull(max(KEYID),0) as K from EX_TABS_VALIDATE";
    for (const char* table : kDetailTables)
        highest += std::string(" union all select ifnull(max(KEYID),0) from ") + table;
    if (!GetSysEnv().tryGetCount("select max(K) from (" + highest + ")", key))
        return false;
    ++key;
    return true;
}
