#pragma once
// Deleting stored reports of one table type and period: their cells, staging rows and index rows
// (with their check results), every deleted report logged in DE_DA_ALL. Runs inside the caller's
// transaction and never begins or ends one: a failure part-way leaves the earlier deletions to the
// caller's rollback.

#include <string>

// rptCodes names the reports: one code (quotes around it are dropped), a comma list of quoted codes, a
// sub-select of codes, or the empty text for every code. Only trusted text may be passed: callers quote
// page values themselves. mgtLevel: the level prefix, empty for the session's level. With
// codesMayCarryLevel a code may also be written code:level. Reported reports stay whole.
// True with message = the number of deleted reports; false with the failure message.
bool DelRptsByRptCode(const std::string& tabTypeId, const std::string& period, const std::string& rptCodes,
                      std::string& message, const std::string& mgtLevel, int codesMayCarryLevel);
// Every report of the table type and period whose level begins with mgtLevel (empty: every level),
// reported ones included; the staging tables are emptied. True with message = the count.
bool DelRptsByTabPeriod(const std::string& tabTypeId, const std::string& period, const std::string& mgtLevel,
                        std::string& message);
