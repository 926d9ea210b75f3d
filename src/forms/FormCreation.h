#pragma once
// Creating a form in a report rule and changing its basic information.

#include <string>

// "reportRule_createReportForm": a new form, blank or a copy of "ref_form_id", in the rule "rule_id"
// after "prev_form_id", with its design copy, speciality, table type, the current role's rights and its
// default check. Every member besides the control keys is a RE_FORM column. "state" "1" with the new
// FORM_ID as "value".
std::string ReportRuleCreateReportForm(const std::string& parameter);

// "reportRule_modifyForm": the main type, period kind and basic columns of a published form, the rights
// of the current role and the dates of its default check. {"state":"1","value":"修改成功"}.
std::string ReportRuleModifyForm(const std::string& parameter);

// Whether the text can be a FORM_CODE or TAB_TYPE_CODE: upper-case letters, digits and "_" only (the
// codes become parts of table and file names).
bool IsFormCodeText(const std::string& code);
