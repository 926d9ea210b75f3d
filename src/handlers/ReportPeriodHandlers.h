#pragma once
// Handlers of the report-period commands, the period lookups of the data pages and the header-cell
// check of the configuration page. Writing period commands run in a transaction of their own; the ones
// the period-record rule names hold an empty CReportPeriod around the call. The header-cell repair runs
// without a transaction, so each repair statement stands on its own.
#include <string>

std::string reportPeriod_find(std::string parameter);
std::string reportPeriod_create(std::string parameter);
std::string reportPeriod_active(std::string parameter);
std::string reportPeriod_pause(std::string parameter);
std::string reportPeriod_close(std::string parameter);
std::string reportPeriod_findAllPeriod(std::string parameter);
std::string reportPeriod_savePeriods(std::string parameter);
std::string reportPeriod_findCurPeriodByFormIds(std::string parameter);
std::string reportPeriod_findPreviousPeriod(std::string parameter);
std::string reportPeriod_findRelativePeriod(std::string parameter);
std::string reportPeriod_saveAndActivePeriod(std::string parameter);
std::string reportPeriod_findPeriodSetting(std::string parameter);
std::string reportPeriod_savePeriodSetting(std::string parameter);
std::string reportPeriod_findCurPeriod(std::string parameter);
std::string reportPeriod_findCurPeriodByFormCode(std::string parameter);
std::string oneTabImport_findPeriods(std::string parameter);
std::string config_anayAllDataPart(std::string parameter);
std::string config_anayAllDataPartModify(std::string parameter);
