/*
 * Serves the saved queries, their runs and results, the query catalogue and the history data. Each
 * handler passes its parameter to one implementation, and the choice made here is how that call is
 * wrapped. Simple lookups and the history data run without a transaction, commands that save,
 * change or delete run in a plain one, and the three that execute a query use the variant with
 * cleanup. A few find commands also run in a transaction, so the name does not tell which wrapping
 * applies.
 */
#include "handlers/QueryHandlers.h"

#include "handlers/HandlerFamily.h"
#include "query/HistoryData.h"
#include "query/QueryCatalogue.h"
#include "query/QueryResults.h"
#include "query/QueryRuns.h"
#include "query/SavedQueries.h"

std::string query_findQuery(std::string parameter) {
    return QueryFindQuery(parameter);
}

std::string query_findLastTimeForOne(std::string parameter) {
    return QueryFindLastTimeForOne(parameter);
}

std::string query_findLastTimeForMany(std::string parameter) {
    return QueryFindLastTimeForMany(parameter);
}

std::string query_findLastTimeForMulti(std::string parameter) {
    return QueryFindLastTimeForMulti(parameter);
}

std::string query_findState(std::string parameter) {
    return QueryFindState(parameter);
}

// The three save commands differ only in the implementation they call; each save is one
// transaction, so a save that fails does not undo an earlier one.
std::string query_saveDataQuery(std::string parameter) {
    return RunTransaction([&] { return QuerySaveDataQuery(parameter); });
}

std::string query_saveSqlQuery(std::string parameter) {
    return RunTransaction([&] { return QuerySaveSqlQuery(parameter); });
}

std::string query_saveMultiReportQuery(std::string parameter) {
    return RunTransaction([&] { return QuerySaveMultiReportQuery(parameter); });
}

std::string query_clearLastQuery(std::string parameter) {
    return RunTransaction([&] { return QueryClearLastQuery(parameter); });
}

// A find command that runs in a transaction, unlike query_findQuery and query_findState above.
std::string query_findQueryFormulaDesc(std::string parameter) {
    return RunTransaction([&] { return QueryFindQueryFormulaDesc(parameter); });
}

std::string query_deleteQuery(std::string parameter) {
    return RunTransaction([&] { return QueryDeleteQuery(parameter); });
}

// Wrapped like query_findQueryFormulaDesc, although it too is a find command by name.
std::string query_findErrors(std::string parameter) {
    return RunTransaction([&] { return QueryFindErrors(parameter); });
}

// The two single runs are always for the logged-in user.
std::string query_executeForOne(std::string parameter) {
    // The empty second argument stands for the logged-in user; a user named in the parameter is
    // not picked out here.
    return RunTransactionWithCleanup([&] { return QueryExecuteForOne(parameter, std::string()); });
}

std::string query_executeForMany(std::string parameter) {
    return RunTransactionWithCleanup([&] { return QueryExecuteForMany(parameter, std::string()); });
}

// Takes no user argument, unlike the two single runs, but shares their cleanup variant.
std::string query_exeMultiReportQuery(std::string parameter) {
    return RunTransactionWithCleanup([&] { return QueryExeMultiReportQuery(parameter); });
}

// Fetching and exporting a result are commands apart from the run, each in its own transaction, so
// a failure here does not roll back a run that is already committed.
std::string query_findResult(std::string parameter) {
    return RunTransaction([&] { return QueryFindResult(parameter); });
}

std::string query_exportResult(std::string parameter) {
    return RunTransaction([&] { return QueryExportResult(parameter); });
}

std::string queryBrowse_findQueryInfo(std::string parameter) {
    return QueryBrowseFindQueryInfo(parameter);
}

// Reads without a transaction, whereas query_findResult uses one; the two also call different
// implementations.
std::string queryBrowse_findQueryResult(std::string parameter) {
    return QueryBrowseFindQueryResult(parameter);
}

std::string queryBrowse_findQueryForm(std::string parameter) {
    return QueryBrowseFindQueryForm(parameter);
}

std::string queryBrowse_findClassInfo(std::string parameter) {
    return QueryBrowseFindClassInfo(parameter);
}

// Creating, modifying and removing, for queries and classes alike, take one transaction per
// command. A page that changes several entries gets no common rollback across its calls.
std::string queryBrowse_createQuery(std::string parameter) {
    return RunTransaction([&] { return QueryBrowseCreateQuery(parameter); });
}

std::string queryBrowse_modifyQuery(std::string parameter) {
    return RunTransaction([&] { return QueryBrowseModifyQuery(parameter); });
}

std::string queryBrowse_removeQuery(std::string parameter) {
    return RunTransaction([&] { return QueryBrowseRemoveQuery(parameter); });
}

std::string queryBrowse_createClass(std::string parameter) {
    return RunTransaction([&] { return QueryBrowseCreateClass(parameter); });
}

std::string queryBrowse_modifyClass(std::string parameter) {
    return RunTransaction([&] { return QueryBrowseModifyClass(parameter); });
}

std::string queryBrowse_removeClass(std::string parameter) {
    return RunTransaction([&] { return QueryBrowseRemoveClass(parameter); });
}

// The one find command of the queryBrowse group that runs in a transaction.
std::string queryBrowse_findQueryStatus(std::string parameter) {
    return RunTransaction([&] { return QueryBrowseFindQueryStatus(parameter); });
}

// Also the handler of "historyData_findTwoDemRpt": the list is the same in both dimensions.
std::string historyData_findOneDemRpt(std::string parameter) {
    return FindHistoryRpts(parameter);
}

// Also the handler of "historyData_findTwoDemRptByCode".
std::string historyData_findOneDemRptByCode(std::string parameter) {
    return FindHistoryRptsByCode(parameter);
}

// The lists above are shared by both dimensions, but the data are not: one and two dimensions have
// separate implementations, so a change to one does not reach the other.
std::string historyData_findOneDemDatas(std::string parameter) {
    return HistoryDataFindOneDemDatas(parameter);
}

std::string historyData_findTwoDemDatas(std::string parameter) {
    return HistoryDataFindTwoDemDatas(parameter);
}
