#pragma once
// Period queries of the period pages and of single-table import, and three lookups for other
// subsystems. All only read.

#include <string>

#include "util/Text.h"

// "TAB_TYPE_ID#", "includeClosed#" ("1" lists closed periods):
// {"state":"1","field":[...],"value":[[type code, name, kind, period, state],...]}.
std::string ReportPeriodFind(const std::string& parameter);
// "tab_type_id#" (a list), "year#": {"state":"1","value":{"<id>":{"period":..,"start_time":..,
// "end_time":..,"state":..},...}} with the first period whose code begins with the year ({} for none).
std::string ReportPeriodFindAllPeriod(const std::string& parameter);
// "tab_type_code#" (a list): {"state":"1","value":[[code, kind, current period],...]}.
std::string ReportPeriodFindCurPeriod(const std::string& parameter);
// "form_code#": {"state":"1","value":{"rpt_period":..,"period":..}} or "表式<code>未设置当前报告期".
std::string ReportPeriodFindCurPeriodByFormCode(const std::string& parameter);
// "form_id#" (a list), "field#": {"state":"1","value":[[form id, period, state],...]}.
std::string ReportPeriodFindCurPeriodByFormIds(const std::string& parameter);
// "form_id#", "field#" (IN_INDICATOR columns): the period indicators of the form's type, newest first.
std::string OneTabImportFindPeriods(const std::string& parameter);

// CUR_PERIOD of the first of the table types (one id or a comma list of ids); "" when none. False when
// it cannot be read.
[[nodiscard]] bool TryGetCurPeriodOfTabTypes(const std::string& idList, std::string& period);
// Whether the form's table type has the period and it is closed; false when that cannot be read.
[[nodiscard]] bool IsFormPeriodClosed(const std::string& formCode, const std::string& period, bool& closed);
// Appends the periods of the table type that are not closed (all with includeClosed); false when they
// cannot be read.
[[nodiscard]] bool ListOpenPeriods(StringList& periods, const std::string& tabTypeId, bool includeClosed);
