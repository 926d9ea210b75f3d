#pragma once
// "ruleImport_importSet": pairs every code the page offers from a loaded rule package with the system
// object of that code and the current user's right to change it (has_right: 0 may not, 1 may or the
// code is new, 2 an indicator set whose editable copy another user holds). The reply's "value" holds
// the members indicator, rule, summary, check, calc, model and query. The forms offered are marked
// impFlag -1 in the rule staging table (every other row -2) for the import.
//
// Codes travel in working tables of the connection (temporary, dropped at the end of the call), so a
// list of any length and any code text is compared exactly.

#include <string>

std::string RuleImportImportSet(const std::string& parameter);
