#pragma once
// Rebuilding the installation's indicator sets whose codes follow the management levels, once the
// levels have been re-based on a chosen level: the sets that WEBAPP/initdata/index.txt lists are
// reloaded from their files there, keeping only the indicators under the chosen level.

#include <string>

// The create text of IN_INDICATOR as the rebuild issues it.
extern const char* const kIndicatorTableCreateSql;

// The second half of "mgtlevel_init", parameter "mgt_level_code" (the chosen level's code). Recreates
// IN_INDICATOR without the rows of the listed sets that IN_INDICATOR_SET holds, then loads each such
// set from its file (three fields a line: CODE,INDICATOR_NAME,INDICATOR_GUID; UTF-8 or the system code
// page). Without index.txt, or with one that lists nothing, nothing changes. Opens no transaction: a
// refusal leaves the undoing to the caller's rollback. {"state":"1","value":"成功"} on success.
std::string InitIset(const std::string& parameter);
