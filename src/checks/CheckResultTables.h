#pragma once
// The two result tables of a check, named after its code: CK_VID_<code> (one row per report registered
// for the check) and CK_VID_<code>_CONTENT (the errors found). Every creator of a check uses these.

#include <string>

// Creates both tables with their fixed texts. False when either cannot be created (for instance
// because a table of that name exists); the one made before stays inside the caller's transaction.
bool CreateCheckResultTables(const std::string& checkCode);
