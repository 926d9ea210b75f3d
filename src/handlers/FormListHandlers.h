#pragma once
// Handlers of the form lists of the rights page, the summary designer and the single-table importer.
// All forward without a transaction; "collectRptDesign_findReportForm" first sets the list's columns.
#include <string>

std::string roleRight_findFormInfos(std::string parameter);
std::string collectRptDesign_findDatasources(std::string parameter);
std::string collectRptDesign_findReportForm(std::string parameter);
std::string oneTabImport_findFormStruDesc(std::string parameter);
std::string oneTabImport_findFormsByRole(std::string parameter);
