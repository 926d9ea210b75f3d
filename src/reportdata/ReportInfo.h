#pragma once
// What the report-editing page draws its navigation from: the rules of the current speciality that hold
// the forms the current role may fill in (with their ancestors), the rule-form links, the forms, their
// table types and the periods of those types that are not closed.

#include <string>

// "reportEdit_findReportInfo" (its parameter is not read):
// {"state":"1","rule":R,"rl_form_rule":L,"tabList":T,"tabType":Y,"period":P}, or "state" "0" with the
// reason. Reads only.
std::string ReportEditFindReportInfo(const std::string& parameter);
