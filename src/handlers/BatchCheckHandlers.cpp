/*
 * Binds command names to their implementations, passing the parameter text in and the reply text
 * back unchanged. The handlers differ in what surrounds the call: a plain forward, RunTransaction,
 * or, for batchcheck_exeFormula alone, a transaction with clean-up followed by a second step on
 * failure. The wrapped calls capture the parameter by reference, so they must finish before the
 * handler returns.
 */
#include "handlers/BatchCheckHandlers.h"

#include "checks/BatchCheckErrors.h"
#include "checks/BatchCheckRun.h"
#include "checks/BatchCheckStates.h"
#include "checks/BatchDealTasks.h"
#include "checks/OtherChecks.h"
#include "checks/RepeatCodeAudit.h"
#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"

std::string batchcheck_exeFormula(std::string parameter) {
    // Declared outside the transaction because the list must outlive the roll-back: the
    // implementation fills it by reference, and it then tells which batches need a failure mark.
    // When it is empty, no batch had started and a failed reply goes back as it is.
    std::vector<CBatchCheckOutcome> started;
    const std::string reply =
        RunTransactionWithCleanup([&] { return BatchcheckExeFormula(parameter, started); });
    // A failed batch's roll-back took the marks written since the last data transfer, and may bring
    // back the selections that transfer committed: they are ended again, whatever failed.
    if (ReadJsonPathText(reply, "state#") != "1" && !started.empty())
        EndBatchCheckAsFailed(started, reply);
    // The caller gets the reply of the run itself; what the marking step does afterwards does not
    // alter it.
    return reply;
}

// Like the other batchcheck_find handlers, this opens no transaction here. An implementation that
// starts to write would need one of the wrappers.
std::string batchcheck_findCheckText(std::string parameter) {
    return BatchcheckFindCheckText(parameter);
}

std::string batchcheck_findCheckStates(std::string parameter) {
    return BatchcheckFindCheckStates(parameter);
}

std::string batchcheck_findErrors(std::string parameter) {
    return BatchcheckFindErrors(parameter);
}

std::string batchcheck_findErrorUnits(std::string parameter) {
    return BatchcheckFindErrorUnits(parameter);
}

std::string batchcheck_findErrAndFormula(std::string parameter) {
    return BatchcheckFindErrAndFormula(parameter);
}

std::string batchcheck_findVRptName(std::string parameter) {
    return BatchcheckFindVRptName(parameter);
}

std::string batchcheck_findCheckDateAndErrSum(std::string parameter) {
    return BatchcheckFindCheckDateAndErrSum(parameter);
}

std::string batchcheck_findCheckErrorMsg(std::string parameter) {
    return BatchcheckFindCheckErrorMsg(parameter);
}

std::string batchcheck_findComipleStates(std::string parameter) {
    return BatchcheckFindComipleStates(parameter);
}

std::string batchcheck_findCheckFormulaState(std::string parameter) {
    return BatchcheckFindCheckFormulaState(parameter);
}

// In a transaction of its own, so that a failed export leaves neither its work tables nor a file.
std::string batchcheck_exportErrors(std::string parameter) {
    return RunTransaction([&] { return BatchcheckExportErrors(parameter); });
}

// All recode handlers go through RunTransaction, those that look up or export as well as those
// that submit.
std::string recode_submitAudit(std::string parameter) {
    return RunTransaction([&] { return RecodeSubmitAudit(parameter); });
}

std::string recode_findAuditState(std::string parameter) {
    return RunTransaction([&] { return RecodeFindAuditState(parameter); });
}

std::string recode_findRecodeReport(std::string parameter) {
    return RunTransaction([&] { return RecodeFindRecodeReport(parameter); });
}

std::string recode_exportResults(std::string parameter) {
    return RunTransaction([&] { return RecodeExportResults(parameter); });
}

std::string recode_submitModify(std::string parameter) {
    return RunTransaction([&] { return RecodeSubmitModify(parameter); });
}

// From here to otherCheck_deleteNoHostRpt each command is a transaction of its own, so filling the
// temporary table, checking and reading the result do not share one across calls.
std::string otherCheck_exeCheck(std::string parameter) {
    return RunTransaction([&] { return OtherCheckExeCheck(parameter); });
}

std::string otherCheck_findCheckState(std::string parameter) {
    return RunTransaction([&] { return OtherCheckFindCheckState(parameter); });
}

std::string otherCheck_findCheckNum(std::string parameter) {
    return RunTransaction([&] { return OtherCheckFindCheckNum(parameter); });
}

std::string otherCheck_clearTempTable(std::string parameter) {
    return RunTransaction([&] { return OtherCheckClearTempTable(parameter); });
}

std::string otherCheck_insertToTempTable(std::string parameter) {
    return RunTransaction([&] { return OtherCheckInsertToTempTable(parameter); });
}

std::string otherCheck_findCheckResult(std::string parameter) {
    return RunTransaction([&] { return OtherCheckFindCheckResult(parameter); });
}

std::string otherCheck_deleteOneReport(std::string parameter) {
    return RunTransaction([&] { return OtherCheckDeleteOneReport(parameter); });
}

std::string otherCheck_deleteNoHostRpt(std::string parameter) {
    return RunTransaction([&] { return OtherCheckDeleteNoHostRpt(parameter); });
}

// Unlike the otherCheck handlers above and the other two exports, this one is called without a
// transaction around it.
std::string otherCheck_exportReportInfo(std::string parameter) {
    return OtherCheckExportReportInfo(parameter);
}

// The two batch-task handlers are plain forwards as well.
std::string batchDealTask_getAllTasks(std::string parameter) {
    return BatchDealTaskGetAllTasks(parameter);
}

std::string batchDealTask_getTaskInfo(std::string parameter) {
    return BatchDealTaskGetTaskInfo(parameter);
}
