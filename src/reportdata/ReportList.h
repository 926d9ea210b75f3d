#pragma once
// The report list of the data-entry pages and its companions: one page of the reports that match a list
// condition (type, period, level, code, a predefined or saved filter, a cell test), sorted by index
// columns, header cells or one cell, paged by key or by offset; the page that holds one report; the
// number of matching reports; the VID selection of the multi-table check.
//
// Requests are JSON objects (keys without regard to case): "condition" triples (ReportListCondition.h),
// "SortItem" rows [item, last value] (an item is a column or a cell "sid#xid#yid#type"), "Desc" ("0"
// ascending, one direction for all), "Key", "getAll", "onceRows", "isper" (empty or "2" key paging, "0"
// offset from "topRow", other offset from "percent"), "topRow", "percent", "count" (empty or "-1":
// counted here). Every refused request answers "state" "0" and writes nothing.

#include <string>

// "dataEdit_findReportList": {"state":"1","value":[[VID,RPT_CODE,CODE],...],"count":"n","topRow":"t"}.
// A request that sorts by a cell works through the work tables TMP_DataFilteredVid and TMP_Data_Limited,
// dropped at the end.
std::string GetRptList(const std::string& parameter);
// "dataEdit_getQueryCondition": the empty text, whatever it is given.
std::string DataEditGetQueryCondition(const std::string& parameter);
// "dataEdit_findReportPos": the list's reply for the page on which the report named by "key" stands,
// about in its middle.
std::string DataEditFindReportPos(const std::string& parameter);
// "dataEdit_findRecordCount": {"state":"1","value":"<count>"}.
std::string DataEditFindRecordCount(const std::string& parameter);
// The SELECT of the VIDs that match a condition, for the multi-table check, into `selection`: the empty
// text when the report type and period have no partition or the request is refused. False when the
// partitions or the filter cannot be read.
[[nodiscard]] bool BuildRptVidSelection(const std::string& parameter, std::string& selection);
