#pragma once
// One report-state step over every report of a table type and period that a report-list condition
// selects. The parameter holds "Tab_type_id", "period", "form_id" and the condition list of the list
// parameter: "mgt_level" (operator and pattern, required), "form_code", "queryId" (the report-list
// filter) and a unit-name condition (a field with a comma past its first character). Each report's
// step runs in a savepoint of its own that stays only when the step answers "1"; the caller's
// transaction keeps or drops the whole run as the reply's "state" says. A selection that truly finds no
// report answers as the member does before its loop; one whose reads fail answers "失败" for every
// member, the withdrawals included.

#include <string>

std::string ReportStateReportAllVRpt(const std::string& parameter);
std::string ReportStateAcceptAllVRpt(const std::string& parameter);
std::string ReportStateUnacceptAllVRpt(const std::string& parameter);
std::string ReportStateUnreportAllVRpt(const std::string& parameter);
std::string ReportStateUnreportRecurAllVRpt(const std::string& parameter);
// Stops at the first report whose step does not answer "1" and answers "失败".
std::string ReportStateUnacceptRecurAllVRpt(const std::string& parameter);
