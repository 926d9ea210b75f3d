#pragma once
// Handlers of the printing and exports of summary results, live and archived, and of the grid's rows.

#include <string>

std::string collectRptBrowse_createHtml(std::string parameter);
std::string collectRptBrowse_exportExcel(std::string parameter);
std::string collectRptBrowse_exportCollectData(std::string parameter);
std::string collectRptBrowse_exportDBF(std::string parameter);
std::string collectRptBrowse_findXidAndResult(std::string parameter);
std::string collectRptManage_createHtml(std::string parameter);
std::string collectRptManage_exportExcel(std::string parameter);
std::string collectRptManage_exportCollectData(std::string parameter);
std::string collectRptManage_exportDBF(std::string parameter);
