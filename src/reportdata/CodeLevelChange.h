#pragma once
// Renumbering reports: the code and management-level headers (YID 1 and 4) and the index row of a
// report change from an old code and level to new ones, for one table type and period or for every
// table type of the session's speciality at its current period. Reported or confirmed reports and
// levels outside the session's subtree are refused. Writing runs in the handler's transaction: a reply
// with "state" "2" (some row refused) rolls every row back.

#include <string>

// "dataEdit_findCodeAndMgtList" ("tab_type_id", "period", "mgt_level" prefix, "dataCount"): the newest
// reports' (rpt_code, mgt_level), newest VID first.
std::string DataEditFindCodeAndMgtList(const std::string& parameter);
// "dataEdit_modifyRptcodeAndMgtLevel" ("if_mcsallrpt", "tab_type_id", "period", "field", "value" rows
// of old code, old level, new code, new level): {"state":"1"|"2","value":"成功","fail":[...]}.
std::string DataEditModifyRptcodeAndMgtLevel(const std::string& parameter);
// The change rows of the parameter applied to its "tab_type_id" and "period".
std::string ApplyCodeLevelChanges(const std::string& parameter);
