#pragma once
// Reads of the current user's summary execution index (SUMMARY_TABLE_INDEX_<user>) and of the tables'
// compile states, for the page that starts runs and polls their progress. No transaction.

#include <string>

// Code, state, time and error text of the listed tables ("table_code": an array of codes).
std::string CollectRptBrowseFindCollectStatus(const std::string& parameter);
// The error text of one table ("table_code": one code).
std::string CollectRptBrowseFindErrMsg(const std::string& parameter);
// Code and compile state of the listed table definitions.
std::string CollectRptBrowseFindCompileState(const std::string& parameter);
// How many of the user's tables are running.
std::string CollectRptBrowseFindTaskCount(const std::string& parameter);
// The index columns named by "field" of the listed tables, with their names.
std::string CollectRptBrowseFindSummaryTableExeName(const std::string& parameter);
