#pragma once
// Export jobs of the export pages: a row of EX_TASK_QUEUE made before the run, which the run fills in.

#include <string>

// The shared failure of the exchange commands.
inline constexpr const char* kExchangeRequestFailed = "获取同类表式失败！";
// FILE_TYPE of a data-package export row.
inline constexpr int kFileTypeDataPackage = 5;

// "type": the BUSI_TYPE, 1 (single-table data) or 3 (data package); anything else is refused. Inserts
// the row (next TASK_ID, the current user and speciality, SUSSPEND_FLAG 2, EXE_STATE 1, STATE 1,
// MODEL_TYPE 2, FILE_TYPE 5 for a data package, else 1) and answers
// {"state":"1","value":"任务创建成功","task_id":"<id>"}; {"state":"0","value":"获取同类表式失败！"}
// otherwise.
std::string OneTabExportCreate(const std::string& parameter);
