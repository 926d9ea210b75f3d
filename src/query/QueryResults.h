#pragma once
// What a query run left in the user's result table: a page of its rows, and its export as a text
// file (system code page) or a workbook in the program's temp folder.

#include <string>

std::string QueryFindResult(const std::string& parameter);
std::string QueryExportResult(const std::string& parameter);
