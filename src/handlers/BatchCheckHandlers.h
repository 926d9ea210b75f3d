/*
 * Every handler has the same shape, one text in and one reply text out, so failures are told
 * inside the reply and not by a return code.
 */
#pragma once
// Handlers of the batch-check page, the duplicate report-code audit, the other checks and the
// batch-task page.

#include <string>

std::string batchcheck_findCheckText(std::string parameter);
std::string batchcheck_findCheckStates(std::string parameter);
// On a failed run, the batches already started are marked as failed in a separate step after the
// roll-back.
std::string batchcheck_exeFormula(std::string parameter);
std::string batchcheck_findErrors(std::string parameter);
std::string batchcheck_findErrorUnits(std::string parameter);
std::string batchcheck_findErrAndFormula(std::string parameter);
std::string batchcheck_findVRptName(std::string parameter);
std::string batchcheck_findCheckDateAndErrSum(std::string parameter);
std::string batchcheck_findCheckErrorMsg(std::string parameter);
std::string batchcheck_findComipleStates(std::string parameter);
std::string batchcheck_findCheckFormulaState(std::string parameter);
// Runs in a transaction, unlike the batchcheck_find handlers around it.
std::string batchcheck_exportErrors(std::string parameter);

// Each recode command is one transaction, so a submit and the later state query are separate units
// of work.
std::string recode_submitAudit(std::string parameter);
std::string recode_findAuditState(std::string parameter);
std::string recode_findRecodeReport(std::string parameter);
std::string recode_exportResults(std::string parameter);
std::string recode_submitModify(std::string parameter);

std::string otherCheck_exeCheck(std::string parameter);
std::string otherCheck_findCheckState(std::string parameter);
std::string otherCheck_findCheckNum(std::string parameter);
std::string otherCheck_clearTempTable(std::string parameter);
std::string otherCheck_insertToTempTable(std::string parameter);
std::string otherCheck_findCheckResult(std::string parameter);
std::string otherCheck_deleteOneReport(std::string parameter);
std::string otherCheck_deleteNoHostRpt(std::string parameter);
// The one otherCheck command that is not wrapped in a transaction.
std::string otherCheck_exportReportInfo(std::string parameter);

std::string batchDealTask_getAllTasks(std::string parameter);
std::string batchDealTask_getTaskInfo(std::string parameter);
