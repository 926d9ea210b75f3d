#include "onetable/ExportTasks.h"

#include "env/SysEnv.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/JsonText.h"

std::string OneTabExportCreate(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kExchangeRequestFailed);
    std::string type;
    if (!ReadJsonId(parameter, "type#", type) ||
        (type != std::to_string(kTaskSingleTable) && type != std::to_string(kTaskDataPackage)))
        return failed;
    CGSysEnv& env = GetSysEnv();
    const int fileType = type == std::to_string(kTaskDataPackage) ? kFileTypeDataPackage : 1;
    if (env.compileDB("insert into EX_TASK_QUEUE(TASK_ID,USR_ID,BUSI_TYPE,SUSSPEND_FLAG,EXE_STATE,STATE,"
                      "MODEL_TYPE,FILE_TYPE,SPE_CODE) values((select ifnull(max(TASK_ID),0)+1 from "
                      "EX_TASK_QUEUE),?," +
                          type + ",2," + std::to_string(kTaskRunning) + ",1," + std::to_string(kTaskExport) +
                          "," + std::to_string(fileType) + ",?)",
                      {env.GetCurrentUserID(), env.GetSpecCode()}) != 0)
        return failed;
    RowList rows;
    if (!env.tryGetRows("select max(TASK_ID) from EX_TASK_QUEUE", rows) || rows.empty() || rows[0].empty())
        return failed;
    return "{\"state\":\"1\",\"value\":\"任务创建成功\",\"task_id\":" + QuoteJsonText(rows[0][0]) + "}";
}
