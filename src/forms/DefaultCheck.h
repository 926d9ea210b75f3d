#pragma once
// The default check of a form: the check whose code and object are the form's code, made with the form.

#include <string>

// Writes the CK_CHECK row of the form's default check (no formulas, not compiled) and its two result
// tables. Exactly {"state":"1"} on success, {"state":"0"} on any failure (a check or table of that code
// exists, a date that is no period code).
std::string CreateDefaultCheck(const std::string& formCode, const std::string& tabTypeCode,
                               const std::string& beginDate, const std::string& endDate);
