#pragma once
// Read-only views over the cells of many reports of one table type and period: sums over the
// session's level subtree or one of its layers, distinct cells and reports found by a text cell, and a
// table of chosen cells and index columns per report.

#include <string>

// "reportEdit_sumValue" ("form_id", "period", "layer": "-1" the whole subtree, else one LAYER):
// {"state":"1","value":{"NINT":..,"NFLOAT":..,"CCHAR":..}}.
std::string ReportEditSumValue(const std::string& parameter);
// "dataEdit_getTableData" ("tab_type_id", "period", "sid", "xid", "yid", "val"): "sid" "-1"/"-2" list
// the distinct cells of the type and period; any other value lists every cell of the reports under the
// session's level whose text cell (sid, xid, yid) equals "val", led by the report code.
std::string DataEditGetTableData(const std::string& parameter);
// "dataEdit_findDataByIndicator" ("form_code", "vids", "val" rows of SID, XID, YID, data type; 0,0,4/5/6
// stand for MGT_LEVEL, LAST_MODIFY, CREAT_TIME): one row per VID in the temporary table TMP_VID.
std::string DataEditFindDataByIndicator(const std::string& parameter);
