#pragma once
// Saving what the check editing page holds for one check: its data source, its formula list and, for a
// form's default check, the form's on-entry check.

#include <string>

// Saves the check of the parameter {"CHECK_CODE":...,"check_object":{"datasource":{...},"list":{...}},
// "check_on_enter":...} in the caller's transaction and answers {"state":"1","value":"成功"} or a
// failure. A saved check stays not compiled (COMPILE_STATE 0) until a compile of it succeeds. inUse
// receives the number of formulas in use (IF_USED "1") once the list has been read; it stays 0 when the
// parameter is refused before.
std::string CheckModifyCheckObject(const std::string& parameter, int& inUse);

// Sets COMPILE_STATE of the parameter's "CHECK_CODE" (no row for a missing key); the outcome is not read.
void SetCheckCompileState(const std::string& parameter, int state);
