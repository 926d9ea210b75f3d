#pragma once
// The current period of the current speciality per period kind (RE_SPECIALITY_PERIODS), read by the
// speciality resolution of relative periods.

#include <string>

// {"state":"1","value":{"field":["PERIOD_TYPE","CUR_PERIOD"],"value":[[kind, period],...]}}.
std::string ReportPeriodFindPeriodSetting(const std::string& parameter);
// {"yb":"202003",...}, upper-cased as a whole: updates the kinds the speciality has and adds the others.
std::string ReportPeriodSavePeriodSetting(const std::string& parameter);
