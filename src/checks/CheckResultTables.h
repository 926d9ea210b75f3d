#pragma once
// The two result tables of a check, named after its code: CK_VID_<code> (one row per report registered
// for the check) and CK_VID_<code>_CONTENT (the errors found). Every creator of a check uses these.

#include <string>

// Creates both tables with their fixed texts. False when either cannot be created (for instance
// because a table of that name exists); the one made before stays inside the caller's transaction.
bool CreateCheckResultTables(const std::string& checkCode);

// Whether a check code may name a check: letters, digits and "_" only (it is the suffix of the two table
// names), at most 60 characters.
bool IsCheckCodeText(const std::string& checkCode);
// The two table names of a check as quoted identifiers, for statements on them.
std::string CheckListTableName(const std::string& checkCode);
std::string CheckContentTableName(const std::string& checkCode);

// Makes every stored verdict of the check stale: each report it holds is checked again by the next run,
// since the verdicts were reached by the check as it stood before. A check without a list table has no
// verdicts. False when the list cannot be read or written.
bool MarkCheckResultsStale(const std::string& checkCode);
