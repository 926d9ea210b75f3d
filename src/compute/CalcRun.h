#pragma once
// The batch calculation run: each chosen formula is compiled when it needs to be, its sources are
// resolved and brought into the Lua data database, the guide script computes the target reports and
// the result is imported into the report store; the run is recorded in CALC_TASK_QUEUE. The first
// failure ends the run.

#include <string>

#include "util/Text.h"

class CProgressThreadDlg;

// Executes the summary tables of the codes for the current user; false, with the message, when the
// execution fails or leaves one of them unfinished (EXEC_STATE other than 3).
bool ExecuteSourceSummaries(const StringList& codes, std::string& message);
// Writes "tmp_<code>_<task>.txt" per summary table: "UID,CID," and the column names, then one line
// "unit,item,row data" per result row of the current user. False when a file cannot be written.
bool WriteComputeSummaryFiles(const std::string& taskId, const std::string& folder, const StringList& codes);

// The job: "calc_formula_id" (ids, in order) and "mgt_level"; the reply. The dialog may be null.
// queuedSummaries (when given) receives the codes of the summary tables the run queued for execution:
// after a failed run, those its data transfers committed queued or running are the caller's to end.
std::string ExecBathCompute(const std::string& parameter, CProgressThreadDlg* dialog,
                            StringList* queuedSummaries = nullptr);

// "compute_exeCompute": the job under the progress dialog.
std::string ComputeExeCompute(const std::string& parameter, StringList& queuedSummaries);
