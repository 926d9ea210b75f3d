#include "indicators/SummaryCompileState.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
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

namespace {

// FindSummaryTablesUsingIndicatorSet; false when the tables cannot be read.
bool TryFindSummaryTablesUsingIndicatorSet(const std::string& setCode, StringList& ids) {
    // The text search only narrows the tables down: a set is used by a table whose "iset_code" rows
    // name it in their first cell, so "MGT_LEVEL" does not reach a style of "MGT_LEVEL2", nor "01" every
    // style that holds those digits. instr takes "_" and "%" of a code literally.
    RowList tables;
    if (!GetSysEnv().tryGetRows("select TABLE_ID, STYLE from SUMMARY_TABLE where instr(STYLE," +
                                    QuoteSqlText(setCode) + ")>0 order by TABLE_ID",
                                tables))
        return false;
    for (const StringList& table : tables) {
        std::string value;
        RowList rows;
        if (table.size() < 2 || !GetJsonPathValue(value, "iset_code#", table[1], 1) ||
            !ParseJsonRows(rows, value))
            continue;
        for (const StringList& row : rows)
            if (!row.empty() && row[0] == setCode) {
                ids.push_back(table[0]);
                break;
            }
    }
    return true;
}

}  // namespace

StringList FindSummaryTablesUsingIndicatorSet(const std::string& setCode) {
    StringList ids;
    TryFindSummaryTablesUsingIndicatorSet(setCode, ids);
    return ids;
}

std::string MarkSummaryTablesUncompiled(const std::string& setCode) {
    // A failed read must not pass for "no table uses the set": those tables would stay compiled.
    StringList ids;
    if (!TryFindSummaryTablesUsingIndicatorSet(setCode, ids) ||
        !SetSummaryCompileState(3, ids, std::string()))
        return "将用到指标集" + setCode + "的汇总表设置为待编译失败";
    return std::string();
}
