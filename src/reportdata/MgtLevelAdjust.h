#pragma once
// Moving many reports of one form's current period to other management levels, driven by a text file
// of "report code,new level" lines: upload into the user's work table ADJUST_DATA_IMP_<user id>, review
// page by page, validate and apply (carried into the reports of linked sub forms), and the clean-up of
// the error file. The writing commands run in their handler's transaction: a refusal changes nothing.

#include <string>

#include "util/Text.h"

// "dataEdit_uploadAdjustMgtLevel" ("file", "form_id"): {"state":"1","value":"导入成功"}.
std::string DataEditUploadAdjustMgtLevel(const std::string& parameter);
// "dataEdit_findAdjustMgtLevel" (list-query keys): {"state":"1","value":[...],"count":..,"topRow":..}
// over OLD_RPT_CODE, MGT_LEVEL, OLD_MGT_LEVEL, line_num; an empty page before the first upload.
std::string DataEditFindAdjustMgtLevel(const std::string& parameter);
// "dataEdit_adjustMgtLevel" ("form_id"): {"state":"1","value":{"success":1,"error_file":""}}, or with
// invalid lines "success" 0 and the error file's path, no report changed.
std::string DataEditAdjustMgtLevel(const std::string& parameter);
// "dataEdit_cleanImportTempFile": deletes the registered temporary files (unless kept);
// {"state":"1","value":"成功"}.
std::string DataEditCleanImportTempFile(const std::string& parameter);

// The current role may modify the form and the form is not being designed: {"state":"1"} or a refusal.
std::string CheckFormAdjustable(const std::string& formId);
std::string ValidateMgtLevelAdjustment(const std::string& formId, const std::string& tabTypeId,
                                       const std::string& period, const StringList& codes);
std::string ApplyMgtLevelAdjustment(const std::string& formId, const std::string& tabTypeId,
                                    const std::string& period, const StringList& codes);
std::string CarryMgtLevelToSubForms(const std::string& formId);

// The form's table type and current period for an integer form id (GetTabTypeAndCurPeriodOfForm);
// {"state":"1"} or its refusal.
std::string ReadFormPeriod(const std::string& formId, std::string& tabTypeId, std::string& period);
