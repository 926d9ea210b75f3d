#pragma once
// The duplicate report-code audit: within a table type's current period and the session level's
// subtree, every report coded "code:suffix" and every plainly coded report whose code is the part
// before the first ":" of such a code. The list of a type lives in RE_REPEAT_CODES with one row of
// RE_REPEAT_CODES_STATISTIC, each replaced by the type's next audit. All five run inside their
// handler's transaction; a "state" "0" reply means nothing of the request stays.

#include <string>

// form_id#: rows of form ids. Audits each table type of the forms once. "成功", or "传入参数不正确",
// "添加重码表失败", "添加审核统计表记录失败".
std::string RecodeSubmitAudit(const std::string& parameter);
// form_id#: rows of form ids. Per form of an audited type: id, code, name, repeat_num, check_state,
// exec_time and an empty column, as the field and value arrays.
std::string RecodeFindAuditState(const std::string& parameter);
// One page of the list of the form named by the condition "form_id" (list-query parameter).
std::string RecodeFindRecodeReport(const std::string& parameter);
// form_id#, type# ("2" a workbook, else a text file): the form's list written under Export, the path in
// "value"; "没有重码报表,不允许导出" for an empty list.
std::string RecodeExportResults(const std::string& parameter);
// form_id#, modify_reports#value#: rows [code, level, new code]; an empty new code removes the report,
// any other recodes it. The reply of the last row's operation, or the first failing one's.
std::string RecodeSubmitModify(const std::string& parameter);
