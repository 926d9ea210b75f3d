#pragma once
// The report removal commands of the data-entry pages: reports named by code, or selected by a
// report-list condition, are deleted with their sub reports along main/sub links. Run inside the
// handler's transaction: any reply but "state" "1" rolls back the main reports' deletion too.

#include <string>

// "dataEdit_removeRpt" ("form_id", "period", "rpt_code": an array of codes or of rows led by a code).
// {"state":"1","value":"删除成功,共删除N张报表"} or a refusal; at least one non-empty code is required.
std::string RemoveRpt(const std::string& parameter);
// "dataEdit_removeReports": the condition list of a list-query parameter (tab_type_id, period,
// form_code, mgt_level, queryId, rpt_code and a unit-name condition). The selected codes are kept in
// the work table Tmp_RptCode and deleted in the session's level, reported reports spared.
std::string DelRptByCondition(const std::string& parameter);
