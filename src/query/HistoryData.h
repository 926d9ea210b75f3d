#pragma once
// History data: the reports of the report-data store that match a page's conditions, over every
// storage partition at once, and the values of their cells.

#include <string>

// The cell values of chosen reports, nested by report code, VID, SID, XID and YID. The integer keys
// stay unquoted: the page reads the reply as a script object. A partition without its tables holds no
// cells; a read that fails answers "state" "0".
std::string FindHistoryDatas(const std::string& parameter, int dimension);
std::string HistoryDataFindOneDemDatas(const std::string& parameter);
std::string HistoryDataFindTwoDemDatas(const std::string& parameter);
// Writes the nested reply of a cell selection (RPT_CODE, VID, SID, XID, YID, VAL); "state" "0" when it
// cannot be run.
std::string FormatHistoryDatasJson(const std::string& selection);

// The union selection, over the storage partitions, of the reports that the parameter's conditions
// select (VID, RPT_CODE, CODE, and XID with a sub-table condition); the empty text when no partition
// matches. False with `errorText` when a condition is refused, the saved-query filter or a read fails.
bool BuildHistoryRptQuery(const std::string& parameter, std::string& selection, std::string& errorText);
// The matching reports, a page at a time, and the page that holds a given report.
std::string FindHistoryRpts(const std::string& parameter);
std::string FindHistoryRptsByCode(const std::string& parameter);
