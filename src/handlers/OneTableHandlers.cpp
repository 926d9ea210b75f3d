/*
 * Serves the single-table exchange pages, mostly by handing the parameter down and returning the
 * reply unchanged. What the handlers add is the transaction: template, lookup and task-list
 * commands run without one, most table division commands run in a plain one, and the heavier
 * import and export steps use the variant with cleanup. Starting an import is the one command with
 * a flow of its own: a failed run is rolled back, and a second transaction then records the
 * failure.
 */
#include "handlers/OneTableHandlers.h"

#include "env/SysEnv.h"
#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "onetable/ExchangeTasks.h"
#include "onetable/ExchangeTemplates.h"
#include "onetable/FormIndicatorLookups.h"
#include "onetable/SingleTableExport.h"
#include "onetable/SingleTableImport.h"
#include "onetable/TableDivision.h"

std::string oneTabExport_saveTemplate(std::string parameter) {
    return OneTabExportSaveTemplate(parameter);
}

std::string oneTabExport_findTemplateByCode(std::string parameter) {
    return OneTabExportFindTemplateByCode(parameter);
}

std::string oneTabExport_findTemplateList(std::string parameter) {
    return OneTabExportFindTemplateList(parameter);
}

// Uses the general FindTemplateContent, which is why two command names can share this handler.
std::string dataExport_findTemplate(std::string parameter) {
    return FindTemplateContent(parameter);
}

std::string oneTabExport_removeTemplate(std::string parameter) {
    return OneTabExportRemoveTemplate(parameter);
}

std::string oneTabExport_delModelFile(std::string parameter) {
    return OneTabExportDelModelFile(parameter);
}

std::string oneTabImport_modifyTemplate(std::string parameter) {
    return OneTabImportModifyTemplate(parameter);
}

std::string oneTabImport_findTemplateList(std::string parameter) {
    return OneTabImportFindTemplateList(parameter);
}

std::string oneTabImport_findTemplate(std::string parameter) {
    return OneTabImportFindTemplate(parameter);
}

std::string oneTabExport_expModel(std::string parameter) {
    return OneTabExportExpModel(parameter);
}

std::string oneTabExport_impModel(std::string parameter) {
    return OneTabExportImpModel(parameter);
}

std::string tableDivide_findDivideInfo(std::string parameter) {
    return TableDivideFindDivideInfo(parameter);
}

// The division's export, data split, status, finish and cancel commands each get their own
// transaction, so the work of one command stands or falls without touching that of the command
// before it.
std::string tableDivide_export(std::string parameter) {
    return RunTransaction([&] { return TableDivideExport(parameter); });
}

// Runs without a transaction, unlike tableDivide_divideData.
std::string tableDivide_divideStat(std::string parameter) {
    return TableDivideDivideStat(parameter);
}

std::string tableDivide_divideData(std::string parameter) {
    return RunTransaction([&] { return TableDivideDivideData(parameter); });
}

// A status query by name, yet it runs in a transaction like the steps it reports on; keep that
// when changing it.
std::string tableDivide_findStatus(std::string parameter) {
    return RunTransaction([&] { return TableDivideFindStatus(parameter); });
}

std::string tableDivide_finishExport(std::string parameter) {
    return RunTransaction([&] { return TableDivideFinishExport(parameter); });
}

std::string tableDivide_cancel(std::string parameter) {
    return RunTransaction([&] { return ClearTableDivideExport(parameter); });
}

std::string reportDesign_findYIndicators(std::string parameter) {
    return ReportDesignFindYIndicators(parameter);
}

std::string indicator_findIndByForm(std::string parameter) {
    return IndicatorFindIndByForm(parameter);
}

std::string oneTabImport_findTaskList(std::string parameter) {
    return OneTabImportFindTaskList(parameter);
}

std::string oneTabImport_findImportStatus(std::string parameter) {
    return OneTabImportFindImportStatus(parameter);
}

std::string oneTabImport_uploadFile(std::string parameter) {
    return OneTabImportUploadFile(parameter);
}

std::string oneTabImport_removeImport(std::string parameter) {
    return OneTabImportRemoveImport(parameter);
}

std::string oneTabImport_clearAll(std::string parameter) {
    return OneTabImportClearAll(parameter);
}

std::string oneTabExport_findTaskList(std::string parameter) {
    return OneTabExportFindTaskList(parameter);
}

std::string oneTabExport_findExportState(std::string parameter) {
    return OneTabExportFindExportState(parameter);
}

std::string oneTabExport_pauseTask(std::string parameter) {
    return OneTabExportPauseTask(parameter);
}

std::string oneTabExport_resumeTask(std::string parameter) {
    return OneTabExportResumeTask(parameter);
}

std::string oneTabExport_remove(std::string parameter) {
    return OneTabExportRemove(parameter);
}

std::string oneTabExport_findExportFileUrl(std::string parameter) {
    return OneTabExportFindExportFileUrl(parameter);
}

std::string oneTabExport_clearAll(std::string parameter) {
    return OneTabExportClearAll(parameter);
}

std::string mainPage_download(std::string parameter) {
    return MainPageDownload(parameter);
}

// Uses the cleanup variant, as the start of an import or export does, and not the plain
// transaction of the division commands.
std::string oneTabImport_findfileData(std::string parameter) {
    return RunTransactionWithCleanup([&] { return OneTabImportFindfileData(parameter); });
}

std::string oneTabExport_beginExport(std::string parameter) {
    return RunTransactionWithCleanup([&] { return OneTabExportBeginExport(parameter); });
}

std::string oneTabImport_beginImport(std::string parameter) {
    // The import in a first transaction; when it does not succeed, everything it wrote is rolled back
    // and a second transaction records the outcome from its reply alone.
    // The files of a run that rolls back (its result files, which the second transaction reads) stand
    // or go with the second transaction's commit.
    CGSysEnv& env = GetSysEnv();
    // Tells a run that failed from a transaction that never called the lambda, which the reply
    // alone does not show. It is set before the import starts, so a run that fails at once still
    // counts.
    bool ran = false;
    // Must be on before the transaction starts, because the rollback happens inside
    // RunTransactionWithCleanup. It is switched off right after, ahead of every return below, so
    // that it covers this one transaction only.
    env.CarryFilesPastRollback(true);
    const std::string reply = RunTransactionWithCleanup([&] {
        ran = true;
        return OneTabImportBeginImport(parameter);
    });
    env.CarryFilesPastRollback(false);
    // Without a run there is no outcome to record, so the transaction's own reply is the answer.
    if (!ran)
        return reply;
    std::string state, message;
    GetJsonPathValue(state, "state#", reply, 1);
    // Only "1" is success. A reply without a readable state leaves the text empty and is handled
    // as a failure.
    if (state == "1")
        return reply;
    // Read from the first reply, since the page is to see why the import failed and not how the
    // recording went.
    GetJsonPathValue(message, "value#", reply, 1);
    bool recorded = false;
    // The lambda gets the first reply as its only account of the failure, as the import's own
    // writes are gone from the database by now.
    const std::string second = RunTransactionWithCleanup([&] {
        recorded = true;
        return AbortOneTabImportTask(reply, parameter);
    });
    env.EndFilesForCommit(false);  // the second transaction never began: the run's files go back
    // The second transaction's reply is used only when its lambda was never called.
    if (!recorded)
        return second;
    // A first reply with the state "0" and the value "X" is answered with the text "操作中止!X";
    // without a value the prefix stands alone.
    return BuildFailureReply("操作中止!" + message);
}
