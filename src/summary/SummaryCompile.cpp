#include "summary/SummaryCompile.h"

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"

void CompileSummaryStyle(std::string& answer, const std::string& parameter) {
    std::string tableId;
    GetJsonPathValue(tableId, "table_id#", parameter, 1);
    answer = BuildFailureReply("汇总表编译功能尚未提供");
    GetSysEnv().compileDB("update SUMMARY_TABLE set COMPILE_STATE=? where TABLE_ID=?", {"2", tableId});
}
