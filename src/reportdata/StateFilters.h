#pragma once
// VID selections of the reports of a report-list condition by their report states and check errors,
// for the predefined filters of the report lists. The condition is the JSON object of the report lists
// ("tab_type_id", "form_code", "period", "rptcode", "mgtlev", names without regard to case); state rows
// are the SID 99 rows of ST_<code>_NINT (YID 1 reported with VAL the affirm level, YID 2 accepted, XID
// the user).
//
// A value that cannot stand in a literal, or a condition that selects no partition, gives a selection
// of no row, never an empty text (which the callers would read as "no filter"). Each answers false when
// a read it needs (partitions, checks, the role's rights) fails: no selection can be trusted then.

#include <string>

// The reports with error rows of ERR_TYPE 1 in any check of the form; with no check, the check list
// statement itself (no row).
[[nodiscard]] bool BuildErrType1VidSql(const std::string& condition, std::string& sql);
// The reports the current user has accepted but not reported.
[[nodiscard]] bool BuildAcceptedNotReportedVidSql(const std::string& condition, std::string& sql);
// The reports that passed their checks and carry no reported row at the current role's affirm level.
[[nodiscard]] bool BuildNotAffirmedVidSql(const std::string& condition, std::string& sql);
