/*
 * Gives the query commands one common shape, a text in and a reply text out, and keeps the
 * transaction handling out of the callers' sight. Saving, running and reading a result are
 * separate commands with no state passed between them here, so whatever links them lies in the
 * parameter or in what the implementations store.
 */
#pragma once
// Handlers of the saved queries and of the query table catalogue.

#include <string>

std::string query_findQuery(std::string parameter);
std::string query_findLastTimeForOne(std::string parameter);
std::string query_findLastTimeForMany(std::string parameter);
std::string query_findLastTimeForMulti(std::string parameter);
std::string query_findState(std::string parameter);
std::string query_saveDataQuery(std::string parameter);
std::string query_saveSqlQuery(std::string parameter);
std::string query_saveMultiReportQuery(std::string parameter);
std::string query_clearLastQuery(std::string parameter);
// Runs in a transaction despite its name, as do query_findErrors, query_findResult and
// queryBrowse_findQueryStatus.
std::string query_findQueryFormulaDesc(std::string parameter);
std::string query_deleteQuery(std::string parameter);
std::string query_findErrors(std::string parameter);
// This and query_executeForMany fix the user themselves; callers cannot pass one as an argument.
std::string query_executeForOne(std::string parameter);
std::string query_executeForMany(std::string parameter);
std::string query_exeMultiReportQuery(std::string parameter);
std::string query_findResult(std::string parameter);
std::string query_exportResult(std::string parameter);
std::string queryBrowse_findQueryInfo(std::string parameter);
std::string queryBrowse_findQueryResult(std::string parameter);
std::string queryBrowse_findQueryForm(std::string parameter);
std::string queryBrowse_findClassInfo(std::string parameter);
std::string queryBrowse_createQuery(std::string parameter);
std::string queryBrowse_modifyQuery(std::string parameter);
std::string queryBrowse_removeQuery(std::string parameter);
std::string queryBrowse_createClass(std::string parameter);
std::string queryBrowse_modifyClass(std::string parameter);
std::string queryBrowse_removeClass(std::string parameter);
std::string queryBrowse_findQueryStatus(std::string parameter);
std::string historyData_findOneDemRpt(std::string parameter);
std::string historyData_findOneDemRptByCode(std::string parameter);
// Unlike the history lists, the data have one handler for each dimension.
std::string historyData_findOneDemDatas(std::string parameter);
std::string historyData_findTwoDemDatas(std::string parameter);
