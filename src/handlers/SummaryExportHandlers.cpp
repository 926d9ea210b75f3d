/*
 * Routes the printing and export commands to the functions of summary/, with a flag of false for
 * live results and true for archived ones. The live page, the live DBF export and the grid's rows
 * are answered without a transaction, while the other handlers open one around their call.
 */
#include "handlers/SummaryExportHandlers.h"

#include "handlers/HandlerFamily.h"
#include "summary/SummaryBrowsing.h"
#include "summary/SummaryExcelExport.h"
#include "summary/SummaryPrintPage.h"
#include "summary/SummaryTextExport.h"

std::string collectRptBrowse_createHtml(std::string parameter) {
    return CollectRptCreateHtml(parameter, false);
}

std::string collectRptBrowse_exportExcel(std::string parameter) {
    return RunTransaction([&] { return CollectRptExportExcel(parameter, false); });
}

std::string collectRptBrowse_exportCollectData(std::string parameter) {
    return RunTransaction([&] { return CollectRptExportCollectData(parameter, false); });
}

// The DBF export takes no live or archive flag: both commands call it with the parameter alone, so
// the function beneath is not told which command asked.
std::string collectRptBrowse_exportDBF(std::string parameter) {
    return CollectRptExportDBF(parameter);
}

std::string collectRptBrowse_findXidAndResult(std::string parameter) {
    return CollectRptBrowseFindXidAndResult(parameter);
}

std::string collectRptManage_createHtml(std::string parameter) {
    return RunTransaction([&] { return CollectRptCreateHtml(parameter, true); });
}

std::string collectRptManage_exportExcel(std::string parameter) {
    return RunTransaction([&] { return CollectRptExportExcel(parameter, true); });
}

std::string collectRptManage_exportCollectData(std::string parameter) {
    return RunTransaction([&] { return CollectRptExportCollectData(parameter, true); });
}

std::string collectRptManage_exportDBF(std::string parameter) {
    return RunTransaction([&] { return CollectRptExportDBF(parameter); });
}
