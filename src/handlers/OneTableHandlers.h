/*
 * Gives the single-table commands one common shape, a text in and a text out, both by value.
 * Transactions are opened inside the handlers, so a caller neither starts nor commits one.
 * Failures come back in the reply text, which the caller has to read to learn the outcome. The
 * command that creates an export task is declared in OneTabExportHandlers.h.
 */
#pragma once
// Handlers of the single-table exchange pages: templates, template files, table division and the
// form indicator lookups.

#include <string>

std::string oneTabExport_saveTemplate(std::string parameter);
std::string oneTabExport_findTemplateByCode(std::string parameter);
std::string oneTabExport_findTemplateList(std::string parameter);
// Also bound to "oneTabExport_findTemplate".
std::string dataExport_findTemplate(std::string parameter);
std::string oneTabExport_removeTemplate(std::string parameter);
std::string oneTabExport_delModelFile(std::string parameter);
std::string oneTabImport_modifyTemplate(std::string parameter);
std::string oneTabImport_findTemplateList(std::string parameter);
std::string oneTabImport_findTemplate(std::string parameter);
std::string oneTabExport_expModel(std::string parameter);
std::string oneTabExport_impModel(std::string parameter);

std::string tableDivide_findDivideInfo(std::string parameter);
// Runs in a transaction, as do tableDivide_divideData, tableDivide_findStatus,
// tableDivide_finishExport and tableDivide_cancel; the other two division commands do not.
std::string tableDivide_export(std::string parameter);
std::string tableDivide_divideStat(std::string parameter);
std::string tableDivide_divideData(std::string parameter);
std::string tableDivide_findStatus(std::string parameter);
std::string tableDivide_finishExport(std::string parameter);
std::string tableDivide_cancel(std::string parameter);

std::string reportDesign_findYIndicators(std::string parameter);
std::string indicator_findIndByForm(std::string parameter);

std::string oneTabImport_findTaskList(std::string parameter);
std::string oneTabImport_findImportStatus(std::string parameter);
std::string oneTabImport_uploadFile(std::string parameter);
std::string oneTabImport_findfileData(std::string parameter);
// Can use two transactions: one for the import and, if that fails, one to record the failure. A
// failure reply therefore does not mean that the database is unchanged.
std::string oneTabImport_beginImport(std::string parameter);
std::string oneTabImport_removeImport(std::string parameter);
std::string oneTabImport_clearAll(std::string parameter);
std::string oneTabExport_findTaskList(std::string parameter);
std::string oneTabExport_findExportState(std::string parameter);
std::string oneTabExport_pauseTask(std::string parameter);
std::string oneTabExport_resumeTask(std::string parameter);
std::string oneTabExport_remove(std::string parameter);
std::string oneTabExport_findExportFileUrl(std::string parameter);
std::string oneTabExport_clearAll(std::string parameter);
std::string mainPage_download(std::string parameter);
// Runs in one transaction with cleanup; no second one records a failure, unlike
// oneTabImport_beginImport.
std::string oneTabExport_beginExport(std::string parameter);
