#pragma once
// The batch calculation run: each chosen formula is compiled when it needs to be, its sources are
// resolved and brought into the Lua data database, the guide script computes the target reports and
// the result is imported into the report store; the run is recorded in CALC_TASK_QUEUE. The first
// failure ends the run.

#include <string>

class CProgressThreadDlg;

// The job: "calc_formula_id" (ids, in order) and "mgt_level"; the reply. The dialog may be null.
std::string ExecBathCompute(const std::string& parameter, CProgressThreadDlg* dialog);

// "compute_exeCompute": the job under the progress dialog.
std::string ComputeExeCompute(const std::string& parameter);
