#pragma once
// Report periods of a table type (RE_PERIODS_STATE: STATE 1 active, 2 paused, 3 closed) and the period
// flags of RE_TAB_TYPE: STOP_FLAG is the state of the one active or paused period, 3 when there are none
// or several; PERIOD_NUM 1 for exactly one, else their number. CUR_PERIOD is set by activation only.
// A period's code is a CODE of IN_INDICATOR in the set named by the type's RPT_PERIOD (its kind).
//
// Parameters: {"TAB_TYPE_ID":"7","periods":{"code":"201003",...}}, keys without regard to case. Ids must
// be whole numbers; codes are quoted wherever they reach SQL. Every operation answers a JsonReply and
// relies on its handler's transaction to undo a failure.

#include <string>

// The name of a period code that its kind's set lacks: "2010年", "2009年下半年", "2010年一季度",
// "2010年3月", "2010年3月5日" (NB, BNB, JB, YB, any other kind; kinds without regard to case).
std::string MakePeriodName(const std::string& kind, const std::string& code);
// Recomputes STOP_FLAG and PERIOD_NUM; false when the update fails.
bool SyncTabTypePeriodFlags(const std::string& tabTypeId);

// Creates a closed period with its partition (and the code indicator when the kind's set lacks it).
std::string ReportPeriodCreate(const std::string& parameter);
// Activates a period, makes it the type's CUR_PERIOD and rewrites the current role's form rights
// around the form current at it. Refused when the period does not exist.
std::string ReportPeriodActive(const std::string& parameter);
// Pauses a period; refused when another period is active or paused.
std::string ReportPeriodPause(const std::string& parameter);
// Closes a period; refused when the period does not exist.
std::string ReportPeriodClose(const std::string& parameter);
// {"<type id>":{"<code>":["<start>","<end>"],...},...}: creates the missing periods and, unless
// createOnly, stores the times of the existing ones. A parameter that is not a JSON object fails.
std::string ReportPeriodSavePeriods(const std::string& parameter, bool createOnly);
