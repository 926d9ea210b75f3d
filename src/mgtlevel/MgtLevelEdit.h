#pragma once
// Editing the management-level tree one level at a time. Every change is repeated on the 'MGT_LEVEL'
// rows of IN_INDICATOR, refreshes the set's last_modify and marks the summaries that use the set. None
// opens a transaction: a failure reply leaves the undoing to the caller's rollback.

#include <string>

// "mgtlevel_createMgtLevel": adds "mgt_level_code" named "mgt_level_name" under its parent (the code
// without its last layer's digits, " " for a first-layer code), before the parent's first child with
// a greater code, else after the parent's last descendant. {"state":"1","value":"添加管理级别成功"}.
std::string MgtlevelCreateMgtLevel(const std::string& parameter);

// "mgtlevel_modifyMgtLevel": renames "mgt_level_code" to "mgt_level_name"; an unknown code changes
// nothing and succeeds. {"state":"1","value":"修改管理级别成功"}.
std::string MgtlevelModifyMgtLevel(const std::string& parameter);

// "mgtlevel_removeMgtLevelAndChildren": removes "mgt_level_code" with its subtree (" " removes
// everything). When no level is left, the levels are reset to the installation's default: default
// widths and set definition, administrators at " ", the levels of WEBAPP/initdata/mgt_level.txt, and
// the session's current level " ". {"state":"1","value":"删除管理级别成功"}.
std::string MgtlevelRemoveMgtLevelAndChildren(const std::string& parameter);
