#pragma once
// The rule package export: "ruleExport_beginExp" writes a package of the current speciality at once,
// through a connection of its own, and records the outcome in the user's export task row
// (EX_TASK_QUEUE, MODEL_TYPE 2, BUSI_TYPE 4); the other four commands follow and remove that job.
//
// Task row codes: STATE 2 / EXE_STATE 1 running; STATE 10 / EXE_STATE 3 the package is ready, its zip in
// UPLOAD_FILE and the counts in IMPORT_REPORT; EXE_STATE 4 failed, the message in IMPORT_REPORT.

#include <string>

#include "util/Text.h"

// The export; {"state":"1","value":"成功"} once it has run, whatever the data made of it, or
// {"state":"0","value":"生成导出临时目录失败"}. A file of the export that could not be read or written
// (a failing or full disk) is no outcome of the data: the run then leaves the task rows as they were
// and the command answers the section's failure. Its handler must not take a lock on the main database
// before it returns: the run commits through its own connection.
std::string RuleExportBeginExp(const std::string& parameter);

// The run itself on the database file, for the given user and speciality (the session is read once,
// by the caller). Keeps no state; the outcome is the task row and the zip. The empty text, or the
// failure reply of a run undone whole because a file failed. `zipName` answers the name of the zip
// when the run committed one, else the empty text.
std::string RunRuleExport(const std::string& parameter, const std::string& dbPath, const std::string& userId,
                          const std::string& specCode, std::string& zipName);

// The version file of the export folder, appended to the list ({"state":"1"} or the failure reply).
std::string WriteExportVersionFile(StringList& files, const std::string& specCode);

std::string RuleExportFindExportState(const std::string& parameter);
std::string RuleExportFindExportFileUrl(const std::string& parameter);
std::string RuleExportViewExportInfo(const std::string& parameter);
// Deletes the user's export rows of the speciality; their zips go once the command has committed.
std::string RuleExportRemoveExport(const std::string& parameter);
