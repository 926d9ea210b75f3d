#pragma once
// Report selections over the storage partitions: SQL texts that union the matching partitions of a
// table type and period, for callers to embed as sub-selects. The builders run one catalogue query on
// RE_RPT_DIV (or a form lookup) and only compose text; the empty text means no partition matches. A
// catalogue (or form, or check) read that fails gives kUnreadSelection instead: a selection that fails
// when it runs, so that a reader fails rather than reads no report. The Try forms tell the failure.
// Shapes (a contract for every reader of report data):
//   index:  "select <fields>,<code> as CODE from RI_<code> <where> " joined by " UNION ALL ";
//           fields exactly VID (any case, blanks around): "select VID from RI_<code> <where> "
//   cells:  "select <inner> from DA_<code>_<T> <where>" joined by " UNION ALL ", wrapped as
//           "select <outer> from (<union>)" or "select <outer> from (<union>)  where VID in (<vids>)"
//   states: "select * from ST_<code>_NINT " joined by " UNION ALL "
// A partition without the state table or the cell table of the type gives a selection of no rows in
// its place (StateRowsSource, CellRowsSource), so that a reader never fails on a table not made.
//
// List arguments are SQL fragments that the caller builds from trusted values: a comma list (text
// values single-quoted) or a sub-select. A single value may come with or without quotes; the builder
// strips them and quotes it itself. A text counts as a list when its first "," stands past the first
// character (periods: past the second), or when its upper-cased form holds "SELECT " (periods: past the
// first character).
//
// Index rows of a partition are limited to the given table types and period as well, so a partition
// shared after a table division never hands out another type's or period's reports.

#include <string>

#include "util/Text.h"

// A selection that fails when it runs: what a builder gives when its catalogue read failed.
inline constexpr const char* kUnreadSelection = "select * from \"unread partition catalogue\"";

std::string BuildReportIndexQuery(std::string tabTypeIds, std::string period, std::string rptCodes,
                                  std::string mgtLevel, int mgtLike, std::string extraCondition,
                                  std::string fields, int withCodeLevel);
// vidFilter: "#" no report filter; another text a list or sub-select of VIDs; "" the VIDs of the index
// selection of (tabTypeIds, periods, rptCodes, mgtLevel, mgtLike).
std::string BuildReportDataQuery(std::string tabTypeIds, std::string periods, std::string rptCodes,
                                 std::string mgtLevel, std::string dataType, int mgtLike,
                                 std::string vidFilter, std::string cellCondition, std::string innerFields,
                                 std::string outerFields);
// BuildReportDataQuery of every cell of the type in the stored reports of the types and periods, for a
// step that the cells decide: false when a catalogue read failed (`query` may then miss partitions).
bool TryBuildReportDataQuery(const std::string& tabTypeIds, const std::string& periods,
                             const std::string& dataType, std::string& query);
// "select VID as vid from (<index>) where RPT_CODE in (<rptCodes>)".
std::string BuildVidsByRptCodesQuery(std::string tabTypeIds, std::string period, std::string rptCodes);
// The CODE of the partition that holds the report with code rptCode (a plain value), or ""; false when it
// cannot be read.
[[nodiscard]] bool GetStoreCodeByRptCode(std::string tabTypeIds, std::string period, std::string rptCode,
                                         std::string& code);
// "select RPT_CODE from (<index>) where MGT_LEVEL like '<pattern>'"; with vids the index is narrowed to
// those VIDs first. The pattern is a plain value (the caller supplies any "%").
std::string BuildRptCodesByMgtLevelQuery(std::string tabTypeIds, std::string period,
                                         std::string mgtLevelPattern, std::string vids);
// "select VID,SID,XID,YID,VAL from (<states>)  where VID in (select VID from (<index>))", the level taken
// as a prefix.
std::string BuildReportStateQuery(std::string tabTypeIds, std::string periods, std::string rptCodes,
                                  std::string mgtLevel);
// BuildReportIndexQuery with the table types of the forms (a list, sub-select or one code).
std::string BuildReportIndexQueryForForms(std::string formCodes, std::string period, std::string rptCodes,
                                          std::string mgtLevel, int mgtLike, std::string extraCondition,
                                          std::string fields, int withCodeLevel);
std::string BuildReportStateQueryForForms(std::string formCodes, std::string periods, std::string rptCodes,
                                          std::string mgtLevel);
// The union over CK_VID_<check> (list) or CK_VID_<check>_content (errors) of the checks of the forms
// "form_id#", with "fields#" and "conditions#"; "" when there is no check.
std::string BuildCheckListQueryForForms(const std::string& parameter);
std::string BuildCheckErrorQueryForForms(const std::string& parameter);

// Table type id and current period of the form that formCondition (a condition on RE_FORM, built by the
// caller) selects. {"state":"1"} when both are set, {"state":"0","value":"失败"} when they cannot be
// read, else {"state":"0","value":"当前表式未设置当前报告期"}.
std::string GetTabTypeAndCurPeriodOfForm(const std::string& formCondition, std::string& tabTypeId,
                                         std::string& curPeriod);
// `same` false, with the forms of another period kind appended to otherForms (comma-separated), when any
// of formCodes has a period kind other than formCode's; false also when formCode is unknown. False when
// a read fails.
[[nodiscard]] bool CheckFormsSamePeriodKind(const std::string& formCode, std::string& otherForms,
                                            const StringList& formCodes, bool& same);
