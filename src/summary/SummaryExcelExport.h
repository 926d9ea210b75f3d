#pragma once
// Workbook export of summary results, live or archived: a sheet per page (option 1) or per unit
// (option 2) of each chosen table, the tables in the order chosen and their pages or units in order.

#include <string>

#include "summary/SummaryResultAddress.h"

// Makes sure a live table's result is divided into pages before it is exported: 1 ready, 2 not to be
// exported (no finished run), 0 the division failed (after a message box), -1 a read failed.
int EnsureSummaryPages(const SummaryResultAddress& address);

// "option": 1 or 2; "table_code" or, archived, "table_id": the tables (items or rows whose first value
// is the key). {"state":"1","value":"<file>"} or a failure.
std::string CollectRptExportExcel(const std::string& parameter, bool archived);
