/*
 * Passes period commands to their implementations along one of four paths: a direct call, a
 * transaction, a period record around the call, or a period record around a transaction.
 * ForwardWithRecord and TransactWithRecord take the implementation as a plain function pointer
 * with one string argument, so a handler that uses them is only a choice of path and function. The
 * request and the reply pass through unchanged.
 */
#include "handlers/ReportPeriodHandlers.h"

#include "forms/PeriodSwitch.h"
#include "forms/ReportPeriodRecord.h"
#include "forms/ReportPeriods.h"
#include "handlers/HandlerFamily.h"
#include "periods/PeriodQueries.h"
#include "periods/RelativePeriods.h"
#include "periods/SpecialityPeriods.h"
#include "reportdata/HeaderRepair.h"

namespace {

// Forwarding with an empty period record around the call.
std::string ForwardWithRecord(std::string (*implementation)(const std::string&),
                              const std::string& parameter) {
    // The record is not handed to the implementation. What it contributes here is its lifetime: it
    // is constructed before the call and destroyed after the reply has been built, and removing it
    // as unused would drop both steps.
    CReportPeriod record;
    return implementation(parameter);
}

// A transaction of its own with an empty period record around the call.
std::string TransactWithRecord(std::string (*implementation)(const std::string&),
                               const std::string& parameter) {
    // Declared ahead of the transaction, so it is constructed before RunTransaction starts and
    // destroyed after it has returned; swapping or nesting the two would change that order.
    CReportPeriod record;
    return RunTransaction([&] { return implementation(parameter); });
}

}  // namespace

std::string reportPeriod_find(std::string parameter) {
    return ForwardWithRecord(ReportPeriodFind, parameter);
}

std::string reportPeriod_create(std::string parameter) {
    return TransactWithRecord(ReportPeriodCreate, parameter);
}

std::string reportPeriod_active(std::string parameter) {
    return TransactWithRecord(ReportPeriodActive, parameter);
}

std::string reportPeriod_pause(std::string parameter) {
    return TransactWithRecord(ReportPeriodPause, parameter);
}

std::string reportPeriod_close(std::string parameter) {
    return TransactWithRecord(ReportPeriodClose, parameter);
}

std::string reportPeriod_findAllPeriod(std::string parameter) {
    return ReportPeriodFindAllPeriod(parameter);
}

// The extra false argument means the implementation does not fit the helpers' pointer type, hence
// the lambda.
std::string reportPeriod_savePeriods(std::string parameter) {
    return RunTransaction([&] { return ReportPeriodSavePeriods(parameter, false); });
}

std::string reportPeriod_findCurPeriodByFormIds(std::string parameter) {
    return ForwardWithRecord(ReportPeriodFindCurPeriodByFormIds, parameter);
}

// Runs in a transaction although it is a lookup, as does the relative-period lookup below.
std::string reportPeriod_findPreviousPeriod(std::string parameter) {
    return RunTransaction([&] { return ReportPeriodFindPreviousPeriod(parameter); });
}

std::string reportPeriod_findRelativePeriod(std::string parameter) {
    return RunTransaction([&] { return ReportPeriodFindRelativePeriod(parameter); });
}

std::string reportPeriod_saveAndActivePeriod(std::string parameter) {
    return RunTransaction([&] { return ReportPeriodSaveAndActivePeriod(parameter); });
}

std::string reportPeriod_findPeriodSetting(std::string parameter) {
    return ReportPeriodFindPeriodSetting(parameter);
}

std::string reportPeriod_savePeriodSetting(std::string parameter) {
    return RunTransaction([&] { return ReportPeriodSavePeriodSetting(parameter); });
}

std::string reportPeriod_findCurPeriod(std::string parameter) {
    return ForwardWithRecord(ReportPeriodFindCurPeriod, parameter);
}

std::string reportPeriod_findCurPeriodByFormCode(std::string parameter) {
    return ForwardWithRecord(ReportPeriodFindCurPeriodByFormCode, parameter);
}

std::string oneTabImport_findPeriods(std::string parameter) {
    return ForwardWithRecord(OneTabImportFindPeriods, parameter);
}

std::string config_anayAllDataPart(std::string parameter) {
    return ConfigAnayAllDataPart(parameter);
}

std::string config_anayAllDataPartModify(std::string parameter) {
    return ConfigAnayAllDataPartModify(parameter);
}
