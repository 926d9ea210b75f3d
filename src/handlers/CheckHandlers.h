/*
 * Each handler takes and returns one text; failures are carried in the reply's "state".
 */
#pragma once
// Handlers of the check commands: definitions, saving and compiling, copies, runs and their results.

#include <string>

std::string check_findByFormId(std::string parameter);
std::string check_createBase(std::string parameter);
std::string check_remove(std::string parameter);
std::string check_modifyBase(std::string parameter);
std::string check_finish(std::string parameter);
std::string check_findTextByCode(std::string parameter);
std::string check_begin(std::string parameter);
std::string check_saveCheckTxt(std::string parameter);
std::string check_findKindredChecks(std::string parameter);
// Saving and compiling are two transactions, so a definition can stay saved although its
// compilation failed.
std::string check_modifyCheckObject(std::string parameter);
std::string check_copyMultiChecks(std::string parameter);
std::string check_copyOneCheck(std::string parameter);
// This and the two table checks below record a failure after the roll-back, in a separate step.
std::string check_execute(std::string parameter);
std::string check_exeTblCheck(std::string parameter);
std::string check_exeMulTblCheck(std::string parameter);
std::string check_findCheckJsUrl(std::string parameter);
std::string check_queryCheckStatus(std::string parameter);
