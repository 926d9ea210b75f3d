#include "indicators/SummaryCompileState.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "util/Time.h"

bool SetSummaryCompileState(int state, const StringList& tableIds, const std::string& formula) {
    // No table: nothing changes, though a missing table still fails as the update would.
    if (tableIds.empty())
        return GetSysEnv().updateDB("update SUMMARY_TABLE set COMPILE_STATE=COMPILE_STATE where 0") == 0;
    std::string marks;
    for (size_t i = 0; i < tableIds.size(); ++i)
        marks += i ? ",?" : "?";
    StringList parameters;
    std::string sql;
    if (state == 1) {
        sql =
            "update SUMMARY_TABLE set COMPILE_FORMULA=?, COMPILE_STATE=1, COMPILE_TIME=? where TABLE_ID in "
            "(" +
            marks + ")";
        parameters = {formula, std::to_string(GetCurrentTimeMs())};
    } else {
        sql = "update SUMMARY_TABLE set COMPILE_FORMULA='',COMPILE_TIME=0, COMPILE_STATE=" +
              std::to_string(state) + " where TABLE_ID in (" + marks + ")";
    }
    parameters.insert(parameters.end(), tableIds.begin(), tableIds.end());
    return GetSysEnv().compileDB(sql, parameters) == 0;
}

StringList FindSummaryTablesUsingIndicatorSet(const std::string& setCode) {
    // A set is used wherever the style names it, not only in its "iset_code" rows; instr takes the
    // code literally, where LIKE would read "_" and "%" as wildcards.
    StringList ids;
    for (const StringList& row : GetSysEnv().getRows("select TABLE_ID from SUMMARY_TABLE where instr(STYLE," +
                                                     QuoteSqlText(setCode) + ")>0 order by TABLE_ID"))
        if (!row.empty())
            ids.push_back(row[0]);
    return ids;
}

std::string MarkSummaryTablesUncompiled(const std::string& setCode) {
    if (!SetSummaryCompileState(3, FindSummaryTablesUsingIndicatorSet(setCode), std::string()))
        return "将用到指标集" + setCode + "的汇总表设置为待编译失败";
    return std::string();
}
