#pragma once
// Switching a speciality to a new period: every table type of the given type's kind with a published
// form in the current speciality gets its periods closed, the period created where missing and, when a
// form of the type is valid in it, activated.

#include <string>

// "tab_type_id#", "period#", "start_time#", "end_time#". {"state":"1","value":"激活报告期成功"} or
// {"state":"0","value":"激活报告期失败"} ("失败" when closing fails).
std::string ReportPeriodSaveAndActivePeriod(const std::string& parameter);
// One table type: {"tab_type_id":..,"period":..,"start_time":..,"end_time":..}; creates the period when
// missing (existing times kept) and activates it.
std::string SaveAndActivatePeriodOfTabType(const std::string& parameter);
