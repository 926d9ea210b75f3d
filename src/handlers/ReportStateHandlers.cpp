/*
 * Serves three groups of commands: state queries, statistics and state transitions. The
 * transitions come in pairs that go forward and back, report with unreport and accept with
 * unaccept, each for one report or for the reports of a condition. Each transition, like the
 * statistics query reportStat_findStatInfo, makes its call inside RunTransaction. The remaining
 * handlers call their implementations directly, except for one that answers with a fixed text.
 */
#include "handlers/ReportStateHandlers.h"

#include "handlers/HandlerFamily.h"
#include "reportstate/BulkTransitions.h"
#include "reportstate/ReportStatistics.h"
#include "reportstate/ReportTransitions.h"
#include "reportstate/StateQueries.h"

// The request is ignored and the reply is fixed. The two literals join into one JSON text with the
// columns vid and status and two rows, 1 and 2, both with the status 正在审核 (under review). A row
// needs one entry for each name in field, two here.
std::string reportDealwith_findCheckStatus(std::string) {
    return "{\"state\":\"1\",\"field\":[\"vid\",\"status\"],\"value\":[[\"1\",\"正在审核\"],[\"2\","
           "\"正在审核\"]]}";
}

std::string reportDealwith_findStatus(std::string parameter) {
    return ReportDealwithFindStatus(parameter);
}

std::string reportState_findStateByGrade(std::string parameter) {
    return ReportStateFindStateByGrade(parameter);
}

std::string reportState_findCheckStates(std::string parameter) {
    return ReportStateFindCheckStates(parameter);
}

std::string reportState_findReportStates(std::string parameter) {
    return ReportStateFindReportStates(parameter);
}

std::string reportState_findAcceptState(std::string parameter) {
    return ReportStateFindAcceptState(parameter);
}

std::string reportState_findAffirmState(std::string parameter) {
    return ReportStateFindAffirmState(parameter);
}

// A lookup that runs in a transaction, unlike reportStat_findLastResult below, which calls its
// implementation directly.
std::string reportStat_findStatInfo(std::string parameter) {
    return RunTransaction([&] { return ReportStatFindStatInfo(parameter); });
}

std::string reportStat_findLastResult(std::string parameter) {
    return ReportStatFindLastResult(parameter);
}

std::string reportStat_findWatchIndicator(std::string parameter) {
    return ReportStatFindWatchIndicator(parameter);
}

std::string reportStat_saveWatchIndicator(std::string parameter) {
    return ReportStatSaveWatchIndicator(parameter);
}

std::string reportState_reportOneVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateReportOneVRpt(parameter); });
}

std::string reportState_unreportOneVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateUnreportOneVRpt(parameter); });
}

std::string reportState_acceptOneVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateAcceptOneVRpt(parameter); });
}

std::string reportState_unacceptOneVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateUnacceptOneVRpt(parameter); });
}

// The One and All handlers differ only in the implementation they call; which reports an All
// command covers is decided there, not here.
std::string reportState_reportAllVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateReportAllVRpt(parameter); });
}

std::string reportState_unreportAllVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateUnreportAllVRpt(parameter); });
}

std::string reportState_acceptAllVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateAcceptAllVRpt(parameter); });
}

std::string reportState_unacceptAllVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateUnacceptAllVRpt(parameter); });
}

// The Recur commands exist for the two withdrawals only; reporting and accepting have no such
// counterpart.
std::string reportState_unreportRecurOneVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateUnreportRecurOneVRpt(parameter); });
}

std::string reportState_unacceptRecurOneVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateUnacceptRecurOneVRpt(parameter); });
}

std::string reportState_unreportRecurAllVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateUnreportRecurAllVRpt(parameter); });
}

std::string reportState_unacceptRecurAllVRpt(std::string parameter) {
    return RunTransaction([&] { return ReportStateUnacceptRecurAllVRpt(parameter); });
}
