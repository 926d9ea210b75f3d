/*
 * Declares the entry points that take a formula command's request text and return its reply text.
 * They share one signature, so a caller can treat them alike and needs no knowledge of the work
 * behind them. The request is passed by value, so a handler may alter its copy without touching
 * the caller's.
 */
#pragma once
// Handlers of the calculation formula commands: definitions, texts and compilation, page scripts and
// run states.

#include <string>

std::string compute_findFormula(std::string parameter);
std::string compute_createFormula(std::string parameter);
std::string compute_modifyFormula(std::string parameter);
std::string compute_removeFormula(std::string parameter);
std::string compute_beginFormula(std::string parameter);
std::string compute_finishFormula(std::string parameter);
std::string compute_saveFormulaText(std::string parameter);
std::string compute_findFormulaDesc(std::string parameter);
std::string compute_saveFormulaDesc(std::string parameter);
std::string compute_findFormulaText(std::string parameter);
std::string compute_findCalcByFormId(std::string parameter);
std::string compute_findComputeJsUrl(std::string parameter);
std::string compute_findExeState(std::string parameter);
std::string compute_exeCompute(std::string parameter);
std::string compute_getComputedData(std::string parameter);
std::string compute_execute(std::string parameter);
