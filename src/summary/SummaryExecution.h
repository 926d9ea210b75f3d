#pragma once
// Execution of summary tables: the formulas of the chosen compiled tables are merged into groups of the
// same data sources; per group the data are transferred into the Lua data database (a user who is not
// the speciality's manager works on a copy restricted to the user's level), summed by the summary
// script over the management-level tree and loaded into the user's result tables.

#include <string>

// "table_id": the chosen TABLE_IDs. {"state":"1","value":"成功"} or a failure.
std::string ExecuteSummaryTables(const std::string& parameter);

// The run of the command: ExecuteSummaryTables on the worker thread of the progress dialog.
std::string CollectRptBrowseExeCollectRpt(const std::string& parameter);
