#pragma once
// The upload list: the data packages a user has recorded as uploaded for the current speciality, kept in
// one JSON file per speciality and user, and the finished data-package exports not recorded yet.

#include <string>

// {"state":"1","value":[records..., candidates...],"ExpDataZipFPath":"<export folder>"}.
std::string ReportDataGetReportZipList(const std::string& parameter);
// Records "file_name" under "task_id" (a whole number, or empty for a package of no export task).
std::string ReportDataRecordReportDataZip(const std::string& parameter);
// Removes the record "taskId".
std::string ReportDataDeleteReportRecord(const std::string& parameter);
// Deletes the record file.
std::string ReportDataClearAllRecord(const std::string& parameter);
