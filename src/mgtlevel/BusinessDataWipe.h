#pragma once
// The wipe of every store of business data that the level initialisation starts with: stored reports
// of every partition, check results, summary and archive results, import and export work tables and
// saved query results. Definitions stay (forms, rules, table types, periods and the partition list,
// checks, formulas, summary tables, indicator sets, users and rights).

#include <string>

// Empties the stores table by table in a fixed order and stops at the first statement that fails,
// answering {"state":"0","value":"清空数据表<table>失败"} (or "重置VID最大值失败" for the report-id
// counter); {"state":"1"} when all are empty. Opens no transaction: the caller's rollback undoes a
// refused wipe. Touches no file (see DeleteBusinessDataFiles).
std::string WipeBusinessData();

// The files of business data: the Lua data databases DB/data3_*.db and the rule-transfer work folders
// RuleTransfer/Tmp, Model and ReportData (emptied). Files that cannot be deleted stay, silently. Run
// only once the wipe's transaction has committed, so a refused wipe leaves every file in place.
void DeleteBusinessDataFiles();
