#pragma once
// What the report pages show about the states of reports: whether the current user reported and
// accepted them, who reported or accepted one and when, how the reports stand in the checks of their
// form and relative to the user's grade. Read only. Report-code lists ("rpt_code") are JSON arrays of
// arrays whose first item is a report code.

#include <string>

// {"state":"1","fields":["rpt_code","reportstatu","acceptstatu","report_time","accept_time"],"value":[...]},
// the last code's reports first.
std::string ReportStateFindReportStates(const std::string& parameter);
// The time rows (kind 3, resp. 4) of the report "vid", or else of the reports of "code", each with its
// user's name and level: {"state":"1","field":["name","mgt_level_code","time"],"value":[...]}.
std::string ReportStateFindAffirmState(const std::string& parameter);
std::string ReportStateFindAcceptState(const std::string& parameter);
// Per check of "form_code" and report: "0" unfinished, "1" errors of type 0, "2" only of type 1, "3" no
// error; nothing for a check that never ran on the report.
std::string ReportStateFindCheckStates(const std::string& parameter);
// Per code: [code, report status, acceptance status, report time, acceptance time, report name,
// acceptance name] relative to the current role's affirm level for "form_id".
std::string ReportStateFindStateByGrade(const std::string& parameter);
// Every listed report of {"<type id>":{"<period>":<codes>}} with "0" for its states and times.
std::string ReportDealwithFindStatus(const std::string& parameter);

// The grade one step up (direction 1), the same (0) or one step down (-1) of the text's value (0 for
// no number), kept within 0 to 12; false when it had to be kept.
bool StepGrade(const std::string& grade, int direction, std::string& out);
