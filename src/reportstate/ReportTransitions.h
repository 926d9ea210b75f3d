#pragma once
// The report state rows of a report and the six steps that move them for one report. The rows live in
// the partition's ST_<code>_NINT with SID 99: XID the user, YID 1 reported and 2 accepted (VAL the
// user's level for the form), YID 3 and 4 the times of those steps (VAL milliseconds). A user's levels
// for a form are the "affirm_right" and "acceptance_right" of the role's form rights, 12 for a
// speciality manager; a higher value is more senior.
//
// Each step takes {"Tab_type_id","period","form_id","rpt_code"} (names without regard to case; accept
// also "instead_of_lower") and answers {"state":"1","value":"成功"}, {"state":"2","value":"该报表已上报"},
// a refusal or {"state":"0","value":"失败"}. None begins or ends a transaction: the caller commits only
// a "state" of "1". Every count that cannot run fails the step rather than passing its test.

#include <string>

std::string ReportStateReportOneVRpt(const std::string& parameter);
std::string ReportStateUnreportOneVRpt(const std::string& parameter);
// Writes the user's acceptance rows (kind 2 with the acceptance level) and then reports the report at
// the user's level; the answer is that of the report step.
std::string ReportStateAcceptOneVRpt(const std::string& parameter);
std::string ReportStateUnacceptOneVRpt(const std::string& parameter);
// Removes the reported rows of every user up to the affirm level and the accepted rows up to the
// acceptance level, each with its user's time row.
std::string ReportStateUnreportRecurOneVRpt(const std::string& parameter);
std::string ReportStateUnacceptRecurOneVRpt(const std::string& parameter);

// The user's level for a form: "12" for a speciality manager, else the role's right `rightName`
// ("affirm_right" or "acceptance_right"); "" when the role has none. False when that cannot be read.
bool GetUserFormLevel(const std::string& formId, const std::string& rightName, std::string& level);
