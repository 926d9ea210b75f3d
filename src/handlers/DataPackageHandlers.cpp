/*
 * Serves the export and import pages of data packages, with the request and reply both as text.
 * Look-ups mostly forward directly, while short changes run in a single transaction. Creating a
 * package and importing its data go through RunPackageTask, which may use two transactions: one
 * for the work and, if that fails, one to record the failure.
 */
#include "handlers/DataPackageHandlers.h"

#include "datapackage/ExportSettings.h"
#include "datapackage/ImportResults.h"
#include "datapackage/PackageExport.h"
#include "datapackage/PackageImport.h"
#include "handlers/HandlerFamily.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"

namespace {

// A run in its transaction; when it fails, everything it wrote is rolled back and a second transaction
// ends its task as failed with the reply's reason.
std::string RunPackageTask(const std::string& parameter, int modelType,
                           const std::function<std::string()>& run) {
    // Stays false when the transaction could not begin. The run then wrote nothing, so its reply
    // goes back without a failure record.
    bool ran = false;
    const std::string reply = RunTransactionWithCleanup([&] {
        ran = true;
        return run();
    });
    std::string state;
    // A failed commit also counts as a failed run: the wrapper replaces the reply, so an
    // implementation that answered "1" still reaches the recording below.
    if (!ran || (GetJsonPathValue(state, "state#", reply, 1) && state == "1"))
        return reply;
    // This must follow the first transaction, because a record written inside it would be rolled
    // back with the rest. The result is dropped, so the page receives the run's own reason even if
    // the recording fails.
    RunTransaction([&] { return RecordDataPackageTaskFailure(parameter, reply, modelType); });
    return reply;
}

}  // namespace

std::string dataExport_getExportSet(std::string) {
    return DataExportGetExportSet();
}

std::string dataExport_cancel(std::string) {
    // The request is ignored, and the reset receives nothing that could name a particular export.
    return RunTransaction([] { return ResetDataExportStatus(); });
}

std::string dataExport_findStatus(std::string) {
    return DataExportFindStatus();
}

std::string dataExport_saveTemplate(std::string parameter) {
    return RunTransaction([&] { return DataExportSaveTemplate(parameter); });
}

std::string dataExport_createDataPackage(std::string parameter) {
    return RunPackageTask(parameter, kTaskExport, [&] { return DataExportCreateDataPackage(parameter); });
}

std::string dataExport_findExportTable(std::string) {
    return DataExportFindExportTable();
}

std::string dataExport_findTemplates(std::string parameter) {
    return DataExportFindTemplates(parameter);
}

std::string dataImport_loadFile(std::string parameter) {
    // A failure here is only rolled back; unlike the import run below, it leaves no failure
    // record.
    return RunTransactionWithCleanup([&] { return CreateDataPackageImportTask(parameter); });
}

std::string dataImport_findValidateInfo(std::string parameter) {
    return DataImportFindValidateInfo(parameter);
}

std::string dataImport_ResetTask(std::string parameter) {
    return RunTransaction([&] { return DataImportResetTask(parameter); });
}

std::string dataImport_findDescribe(std::string parameter) {
    // Despite being a look-up by name, this deletes the registered temporary files afterwards,
    // even on failure, unless the configuration keeps them.
    return RunTransactionWithCleanup([&] { return DataImportFindDescribe(parameter); });
}

std::string dataImport_findAKindForm(std::string parameter) {
    return DataImportFindAKindForm(parameter);
}

std::string dataImport_importData(std::string parameter) {
    return RunPackageTask(parameter, kTaskImport, [&] { return DataImportImportData(parameter); });
}

std::string dataImport_findSucImpRptSum(std::string parameter) {
    return DataImportFindSucImpRptSum(parameter);
}

std::string dataImport_findValRes(std::string parameter) {
    return DataImportFindValRes(parameter);
}

std::string dataImport_findValInfo(std::string parameter) {
    return DataImportFindValInfo(parameter);
}

std::string dataImport_expValidInfo(std::string parameter) {
    return DataImportExpValidInfo(parameter);
}

std::string dataImport_viewExpInfo(std::string parameter) {
    return DataImportViewExpInfo(parameter);
}

std::string dataImport_viewImportInfo(std::string parameter) {
    return DataImportViewImportInfo(parameter);
}
