#pragma once
// VID selections of the reports of a report-list condition by their check outcome, over every check of
// the condition's form (or of all forms when it names none). The condition is the JSON object of the
// report lists ("form_code", "period", "rptcode", "mgtlev", names without regard to case). The texts
// are embedded by their callers as sub-selects of one column VID; nothing is run but the check list.
//
// A form without checks or a condition value that cannot stand in a literal gives a selection of no
// row, never an empty text (which the callers would read as "no filter"). False when the check list or
// the partitions cannot be read: no selection can be trusted then.

#include <string>

// The reports with error rows of ERR_TYPE 0 in a check of the forms, and those a check has not taken up.
[[nodiscard]] bool BuildCheckErrorVidSql(const std::string& condition, std::string& sql);
// The reports a check of the forms finished after their last change without any error row, and whose
// last run over them did not fail (a failed run leaves an old finishing time behind).
[[nodiscard]] bool BuildCheckPassedVidSql(const std::string& condition, std::string& sql);
