/*
 * Runs the steps of indicator import and export as separate commands, each taking a request text
 * and returning a reply text. Steps that change data have a transaction each, so a later step that
 * fails does not undo an earlier one already committed. The order of the steps is not enforced
 * here. Status, setting and information look-ups forward without a transaction.
 */
#include "handlers/IndicatorFileHandlers.h"

#include "handlers/HandlerFamily.h"
#include "indicators/IndicatorExport.h"
#include "indicators/IndicatorImport.h"
#include "indicators/IndicatorImportLoad.h"

std::string indicatorImport_loadFile(std::string parameter) {
    // The plain wrapper leaves registered temporary files in place after loading, so they are
    // still there for the following steps.
    return RunTransaction([&] { return IndicatorImportLoadFile(parameter); });
}

std::string indicatorImport_findData(std::string parameter) {
    return IndicatorImportFindData(parameter);
}

std::string indicatorImport_setSeparator(std::string parameter) {
    return RunTransaction([&] { return IndicatorImportSetSeparator(parameter); });
}

std::string indicatorImport_loadData(std::string parameter) {
    return RunTransaction([&] { return IndicatorImportLoadData(parameter); });
}

std::string indicatorImport_validateData(std::string parameter) {
    // Validation is the one import step here that ends by deleting the registered temporary files,
    // whether it succeeds or not. A step that needs those files has to come before it, unless the
    // configuration keeps them.
    return RunTransactionWithCleanup([&] { return IndicatorImportValidateData(parameter); });
}

std::string indicatorImport_findDataCount(std::string /*parameter*/) {
    // An empty text replaces the request, so nothing the page sends can narrow the count.
    return IndicatorImportFindDataCount("");
}

std::string indicatorImport_findImportStatus(std::string parameter) {
    return IndicatorImportFindImportStatus(parameter);
}

std::string indicatorImport_cancelImport(std::string parameter) {
    return RunTransaction([&] { return IndicatorImportCancelImport(parameter); });
}

std::string indicatorImport_completeImport(std::string parameter) {
    return RunTransaction([&] { return IndicatorImportCompleteImport(parameter); });
}

std::string indicatorImport_findImportSetting(std::string parameter) {
    return IndicatorImportFindImportSetting(parameter);
}

std::string indicatorImport_getImportInfo(std::string parameter) {
    return IndicatorImportGetImportInfo(parameter);
}

std::string indicatorExport_exportIndicator(std::string parameter) {
    return RunTransaction([&] { return IndicatorExportExportIndicator(parameter); });
}

std::string indicatorExport_findExportState(std::string parameter) {
    return IndicatorExportFindExportState(parameter);
}

std::string indicatorExport_cancelExport(std::string parameter) {
    // Cancelling needs a transaction of its own and is refused while another one is open on the
    // main database.
    return RunTransaction([&] { return IndicatorExportCancelExport(parameter); });
}

std::string indicatorExport_completeExport(std::string parameter) {
    return RunTransaction([&] { return IndicatorExportCompleteExport(parameter); });
}

std::string indicatorExport_findExportSetting(std::string parameter) {
    return IndicatorExportFindExportSetting(parameter);
}

std::string indicatorExport_getExportInfo(std::string parameter) {
    return IndicatorExportGetExportInfo(parameter);
}
