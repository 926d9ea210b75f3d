#pragma once
// Small lookups of the data-entry and check pages, and the two commands of the system clean-up page.

#include <string>

// "reportEdit_findMgtLevelName": the layers at and below the session's level with their names from
// the LEVELS text of the 'MGT_LEVEL' indicator set.
std::string ReportEditFindMgtLevelName(const std::string& parameter);
// "check_findScriptChk" ("form_code"): {"state":"1","value":<the form's check script, {} when empty>}.
std::string CheckFindScriptChk(const std::string& parameter);
// "dataEdit_validateInputed" ("form_code", "rpt_code"): whether the form's current period holds the
// report under the session's level, with its unit name.
std::string DataEditValidateInputed(const std::string& parameter);
// "otherCheck_findRptByCode" ("form_id", "period", "rpt_code" rows): [code, unit name] per code.
std::string OtherCheckFindRptByCode(const std::string& parameter);
// "systemClean_cleanSynchTime": deletes every speciality's script data database DB/data3_<code>.db.
// "state" "0" naming a file that exists and cannot be deleted.
std::string SystemCleanCleanSynchTime(const std::string& parameter);
// "systemClean_cleanDeDaAll": answers success and changes nothing (emptying the deletion log without
// its clear mark would break the incremental transfer).
std::string SystemCleanCleanDeDaAll(const std::string& parameter);
