#include "indicators/SummaryCompileState.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"

std::string MarkSummaryTablesUncompiled(const std::string& setCode) {
    // instr rather than LIKE: "_" and "%" in a set code are no wildcards.
    const std::string sql =
        "update SUMMARY_TABLE set COMPILE_STATE=3,COMPILE_FORMULA=null,COMPILE_TIME=0 where instr(STYLE," +
        QuoteSqlText(setCode) + ")>0";
    if (GetSysEnv().updateDB(sql) != 0)
        return "将用到指标集" + setCode + "的汇总表设置为待编译失败";
    return std::string();
}
