#pragma once
// Submitting a revised indicator set: its forms go back to design, the values stored for cells whose
// indicator changes its logic type are checked against the new type, the ids of surviving codes are
// kept, the working copy replaces the live set, the copy and the comparison rows go, and the summary
// tables that use the set are marked to be compiled again.

#include <string>

// The command ("indicatorSet_submitModify", fromImport false): the parameter holds "iset_code#" (the
// working code P) and "form_id#" (rows whose first item is a FORM_ID). The rule-package import
// (fromImport true) passes P itself; the forms are then looked up. "state" "1" with "指标提交成功", or
// the first refusal ({"state":"0","value":"失败"} for a fault of the parameter or of a step). Nothing
// is undone here: the caller's transaction rolls a refusal back.
std::string IndicatorSetSubmitModify(const std::string& parameter, bool fromImport);

// Gives every indicator of the working copy P whose CODE the live set X has its live INDICATOR_ID; a
// copy indicator holding one of those ids under another code moves to the next id above X's largest
// that no indicator of the copy keeps. False when a statement fails.
bool KeepIndicatorIds(const std::string& workingCode, const std::string& oldCode);

// Creates the CODE indexes of IN_INDICATOR and IN_INDICATOR2 when missing.
bool EnsureIndicatorCodeIndexes();

// {"state":"1"}, or the first refusal of CheckLogicTypeChange over the changed cells of the set.
std::string CheckStoredDataForTypeChange(const std::string& workingCode, const std::string& oldCode);
