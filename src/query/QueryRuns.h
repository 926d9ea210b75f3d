#pragma once
// The runs of saved queries: each brings the report data of its forms up to date in the Lua data
// database, writes and runs the query guide and loads the result files the query script leaves into
// the user's result table QUERY_RESULT_<user>_<speciality>, recording the outcome in the saved row
// (EXEC_MSG 5 and QUERY_STRU when loaded, 4 and ERR_INFO when the script reported an error).
// An empty user id means the current user; any other must be a whole number. A query reads only the
// forms the session's role holds (a form beyond it is refused in words) and only the reports at the
// session's level or below it.

#include <string>

// Makes sure the user's result table of the current speciality exists. False when it cannot.
bool EnsureQueryResultTable(const std::string& userId);

// The data query (type 1) of the parameter's "FORMULA_NUM".
std::string QueryExecuteForOne(const std::string& parameter, const std::string& userId);
// The SQL query (type 2).
std::string QueryExecuteForMany(const std::string& parameter, const std::string& userId);
// The multi-report query (type 3), on the caller's thread.
std::string ExecuteMultiReportQuery(const std::string& parameter, const std::string& userId);
// ExecuteMultiReportQuery for the current user as the job of a progress dialog (cancel ignored).
std::string QueryExeMultiReportQuery(const std::string& parameter);
