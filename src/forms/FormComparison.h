#pragma once
// Comparing two forms line by line: each side, a published form (RE_FORM) or a design copy (RE_FORM2),
// is rendered into numbered comparison lines (the first side into AP_COMPARE_DATA, the second into
// AP_COMPARE_DATA2), and every line without an identical line on the other side stays marked IF_MODIFY 1.

#include <string>

#include "util/Text.h"

// "reportDesign_compareRptForms": "source" and "target", each with "form_id" and "is_initial_form"
// ("1": the published form). {"state":"1","value":"成功"} or {"state":"0","value":"比较表式失败！"}.
std::string ReportDesignCompareRptForms(const std::string& parameter);

// Renders the form's lines afresh into the line table (`sourceFlag` "1": AP_COMPARE_DATA, else
// AP_COMPARE_DATA2), from RE_FORM (`initialFlag` "1") or RE_FORM2. The form id on success,
// {"state":"0"} on failure.
std::string RenderFormCompareLines(const std::string& formId, const std::string& initialFlag,
                                   const std::string& sourceFlag);

// The CONTENT of a basic line: the column's label and value (validity dates as dates).
std::string FormatBasicInfoLine(const std::string& column, const std::string& value);

// The display names of the set's columns and, as the last element, the select list of its indicator
// rows (standard columns, then OTHERS when the set has extra columns). The names come in the order of
// the values the select list gives. Empty when the set's column list cannot be read.
StringList ListIndicatorSetColumns(const std::string& setCode, const std::string& setTable);
