#pragma once
// Emptying one period of a table type: its reports go, the period row, the
// partition catalogue and the partition tables stay. A partition of this type
// and period alone loses every report, reported ones too, unless a sub form of
// the type still holds reports in its own current period. A partition shared
// with other types or periods loses, through the removal by condition, only the
// type's and period's unreported reports under the session's level.

#include <string>

class CReportPeriod;

// "reportPeriod_remove": "tab_type_id", "periods":{"code"}.
// {"state":"1","value":"清除成功"} or a failure reply. The record receives the
// period's partition codes and the type's data types.
std::string ReportPeriodRemove(CReportPeriod& record, const std::string& parameter);
// Deletes every report of the partitions in record.storeCodes (cells, staged
// cells, index rows with their check results, logged in DE_DA_ALL).
// {"state":"1"} or a failure reply.
std::string ClearPartitionReports(CReportPeriod& record, const std::string& tabTypeId,
                                  const std::string& period);
// True when no sub form of the form holds reports in its current period; false
// with the message "请先清除从表...的数据或解除主从关系" (or
// "获取当前表式的主从失败" when the sub forms cannot be collected).
// mainReportCodes is a SELECT of the main reports' codes.
bool CheckSubFormsHaveNoData(const std::string& formCode, const std::string& mainReportCodes,
                             std::string& message);
