#include "checks/BatchDealTasks.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"

std::string BatchDealTaskGetAllTasks(const std::string&) {
    return GetSysEnv().queryToJson(
        "select BATCHCODE, BATCHNAME, SEQ_NUM from BATCH_DEAL_TASK where IFVALID=1 order by SEQ_NUM", 4, 0);
}

std::string BatchDealTaskGetTaskInfo(const std::string& parameter) {
    // The code is a literal, so a quote in it finds no task instead of breaking the statement.
    const std::string code = ReadJsonPathText(parameter, "batchcode#");
    return GetSysEnv().queryToJson(
        "select STEP_DESC, COMPILE_JS from BATCH_DEAL_TASK where BATCHCODE=" + QuoteSqlText(code), 4, 0);
}
