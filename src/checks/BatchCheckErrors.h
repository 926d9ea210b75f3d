#pragma once
// What a batch run found: the error rows of one check filtered and paged, the reports with errors,
// the check's last finish time, report names, and the export of the errors. The errors live in the
// check's tables CK_VID_<code> (one row per report) and CK_VID_<code>_CONTENT (one row per error).
//
// The filters come as list conditions [field, operator, value]: check_code, mgt_level, query_id
// (a report-list filter number), err_type, err_num and a cell test whose field is "sid,xid,yid,type".
// Operators come from the list builders' fixed set, values go in as numbers or quoted literals, a cell
// address holds three whole numbers and a known cell type, and the check code must be one that can
// name a check: anything else is refused with "state" "0" before a statement runs.

#include <string>

// The error rows (VID, err_num, row_col_code, row_col_iset, err_type, err_data, chk_flg), one page.
std::string BatchcheckFindErrors(const std::string& parameter);
// The reports with errors (VID), one page.
std::string BatchcheckFindErrorUnits(const std::string& parameter);
// {"check_time": the latest CHK_FINISH_TIME of the check's reports in the current period}.
std::string BatchcheckFindCheckDateAndErrSum(const std::string& parameter);
// An object of check codes with arrays of VIDs: per report of the session's own [RPT_CODE, unit name,
// MGT_LEVEL] by VID (a VID of another unit's report names none).
std::string BatchcheckFindVRptName(const std::string& parameter);
// The filtered errors of one check as Export/ChkErr_<ms>.xlsx, or .txt with type# "1".
std::string BatchcheckExportErrors(const std::string& parameter);
