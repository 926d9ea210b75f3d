#pragma once
// The other checks: five checks that need no formulas, over which reports exist in a form's current
// and previous period within the session level's subtree (1 reports now, 2 reports in the previous
// period, 3 sub-table reports without a main-table report, 4 reports missing since the previous
// period, 5 reports new since it). A run records one count per form, level, period and type in
// re_checks_statistic and lists the reports that types 3 to 5 find in the user's detail table
// OtherCheckDetail_<spec>_<user>; the page copies a list into the shared paging table
// Tmp_OtherCheckDetail and reads it page by page.
//
// Ids and check types from the page must be whole numbers; a reply "state" "0" carries the command's
// one failure message, and the transaction commands then change nothing.

#include <string>

// ---- the run (transaction) ----
// form_id#, check_type#: rows. "审核成功", or "其他审核失败" for any failure.
std::string OtherCheckExeCheck(const std::string& parameter);
// Creates the detail table when missing and the paging table anew, empty. False when either fails.
bool EnsureOtherCheckTables(const std::string& detailTable);
// Replaces the statistics row of (form, level, period, type). False with "记录审核报表数失败".
bool RecordOtherCheckStatistic(const std::string& formId, const std::string& mgtLevel,
                               const std::string& period, long long count, int checkType,
                               std::string& message);
// The detail table of the session's speciality and user.
std::string GetOtherCheckDetailTable();

// ---- results, paging table and clean-up (transaction) ----
// Per form: [id, 3 when every type has a row for the current period else 1, latest exec_time].
std::string OtherCheckFindCheckState(const std::string& parameter);
// Per form and type: [id, type, recorded count or "0"].
std::string OtherCheckFindCheckNum(const std::string& parameter);
std::string OtherCheckClearTempTable(const std::string& parameter);
// Copies the list of form_id# and check_type# into the paging table.
std::string OtherCheckInsertToTempTable(const std::string& parameter);
// One page of the paging table (list-query parameter with isper#, topRow#, percent#, count#).
std::string OtherCheckFindCheckResult(const std::string& parameter);
// Takes the codes rpt_code# off the paging table and off the list of form_id# and check_type#.
std::string OtherCheckDeleteOneReport(const std::string& parameter);
// Deletes the reports that type 3 listed for form_id# in the current period (reported ones stay in
// the store) and takes them off the lists.
std::string OtherCheckDeleteNoHostRpt(const std::string& parameter);

// ---- export (no transaction) ----
// form_id#, type#: the list as a GBK text file under temp/<user>/, the path in "value".
std::string OtherCheckExportReportInfo(const std::string& parameter);
// TAB_TYPE_ID of the form's table type into `tabTypeId` (the empty text when there is none); false when
// it cannot be read.
[[nodiscard]] bool GetTabTypeIdOfFormId(const std::string& formId, std::string& tabTypeId);
