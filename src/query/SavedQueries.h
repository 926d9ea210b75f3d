#pragma once
// The saved query store: every user's queries per speciality in QUERY_FORMULA_LOGIN (data queries
// type 1, SQL queries type 2, multi-report queries type 3), with one reserved last-run slot per type.

#include <string>

// The slot numbers of the last unsaved query of each type; never listed.
inline constexpr const char* kDataQuerySlot = "B000000";
inline constexpr const char* kSqlQuerySlot = "Q000000";
inline constexpr const char* kMultiReportQuerySlot = "M000000";

// The per-user result table of the current speciality, "QUERY_RESULT_<user>_<speciality>".
std::string BuildQueryResultTableName(const std::string& userId, const std::string& specCode);

// The condition naming one saved query of the current speciality, with a blank on either side; the
// caller has checked that user and type are whole numbers.
std::string BuildSavedQueryKey(const std::string& userId, const std::string& formulaNum,
                               const std::string& formulaType);

// Saves the parameter text as a query of the type ("1", "2", "3") of the current user and speciality:
// inserts a row for a new number, else replaces the saved text, compiled description and name.
std::string SaveQueryFormula(const std::string& parameter, const std::string& type);

std::string QuerySaveDataQuery(const std::string& parameter);
std::string QuerySaveSqlQuery(const std::string& parameter);
std::string QuerySaveMultiReportQuery(const std::string& parameter);
std::string QueryFindQuery(const std::string& parameter);
std::string QueryFindQueryFormulaDesc(const std::string& parameter);
std::string QueryFindLastTimeForOne(const std::string& parameter);
std::string QueryFindLastTimeForMany(const std::string& parameter);
std::string QueryFindLastTimeForMulti(const std::string& parameter);
std::string QueryFindState(const std::string& parameter);
std::string QueryFindErrors(const std::string& parameter);
std::string QueryDeleteQuery(const std::string& parameter);
std::string QueryClearLastQuery(const std::string& parameter);

// Marks the saved query's last run as failed (EXEC_MSG 4); true also when no row matched.
bool SetQueryExecFailed(const std::string& userId, const std::string& formulaNum,
                        const std::string& formulaType);
