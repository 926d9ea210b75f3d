#pragma once
// The rule package import run and its task row (EX_TASK_QUEUE, MODEL_TYPE 1, BUSI_TYPE 4, one per user
// and speciality): the run validates the page's choices, writes each section into the live tables in
// a fixed order, records the state and the import report, and compiles again what it touched. The
// whole run lies in the caller's transaction; the staging tables stay until the import is removed.

#include <string>

#include "util/Text.h"

// "ruleImport_beginImport": runs the import under the progress dialog (cancelling disabled) and
// answers {"state":"1"} when it succeeded, else the failing step's answer.
std::string RuleImportBeginImport(const std::string& parameter);
// The forms the loaded package's import writes (by their codes in the system) whose report type has no
// period that is not closed, as [FORM_CODE, FORM_NAME] rows by code. False when they cannot be read.
bool FindImportedFormsWithoutPeriod(RowList& forms);
// The driver: validation, then the sections; appliedForms receives [FORM_ID, state] per published form.
std::string RunRuleImport(const std::string& parameter, RowList& appliedForms);

// Always {"state":"1"}.
std::string ReturnSuccessState(const std::string& parameter);

// "ruleImport_findImportStatus": {"state":"1","value":{"state":"..","exe_state":".."}}.
std::string RuleImportFindImportStatus(const std::string& parameter);
// "ruleImport_viewImportInfo": {"state":"1","value":"<report>"}, or {"state":"0"} without a task row (or
// when what it reads cannot be read). After a finished import it adds "no_period":[[form code, form
// name], ...] while forms the import wrote have no period that is not closed: data entry does not list
// them until one is made.
std::string RuleImportViewImportInfo(const std::string& parameter);
// "ruleImport_removeImport": drops the staging tables and deletes the task row.
std::string RuleImportRemoveImport(const std::string& parameter);
// Deletes the unzipped package of the current speciality; after a removal has committed.
void RemoveRuleImportWorkFolder();
