/*
 * Declares handlers that share one signature, request text in and reply text out, so a caller can
 * treat them alike whatever the command. The parameter is taken by value, so a handler owns its
 * copy and may refer to it until it returns.
 */
#pragma once
// Handlers of the report-state pages (reporting, accepting and withdrawing one report or the reports
// of a condition, state queries), of the report-handling page and of the report-statistics page.

#include <string>

std::string reportDealwith_findStatus(std::string parameter);
// The argument is accepted for the common signature but not read; the reply is the same for every
// request.
std::string reportDealwith_findCheckStatus(std::string parameter);
std::string reportState_findStateByGrade(std::string parameter);
std::string reportState_findCheckStates(std::string parameter);
std::string reportState_findReportStates(std::string parameter);
std::string reportState_findAcceptState(std::string parameter);
std::string reportState_findAffirmState(std::string parameter);
std::string reportState_reportOneVRpt(std::string parameter);
std::string reportState_unreportOneVRpt(std::string parameter);
std::string reportState_acceptOneVRpt(std::string parameter);
std::string reportState_unacceptOneVRpt(std::string parameter);
std::string reportState_reportAllVRpt(std::string parameter);
std::string reportState_unreportAllVRpt(std::string parameter);
std::string reportState_acceptAllVRpt(std::string parameter);
std::string reportState_unacceptAllVRpt(std::string parameter);
std::string reportState_unreportRecurOneVRpt(std::string parameter);
std::string reportState_unacceptRecurOneVRpt(std::string parameter);
std::string reportState_unreportRecurAllVRpt(std::string parameter);
std::string reportState_unacceptRecurAllVRpt(std::string parameter);
// Runs in a transaction although its name says find.
std::string reportStat_findStatInfo(std::string parameter);
std::string reportStat_findLastResult(std::string parameter);
std::string reportStat_findWatchIndicator(std::string parameter);
std::string reportStat_saveWatchIndicator(std::string parameter);
