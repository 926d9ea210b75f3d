#pragma once
// Initialising the management levels on one chosen level: the business data are wiped, only the chosen
// level's subtree is kept and becomes the top of the tree (code widths, layers and layer names follow),
// the tree's indicator mirror is built and the administrators get the new top level.

#include <string>

// The first half of "mgtlevel_init", parameter "mgt_level_code". Refuses, before anything is wiped, a
// missing or empty code ("传入参数不正确"), missing widths ("未得到系统初始管理级别"), a code that
// breaks the code rule ("管理级别编码不符合规则"), names no stored level or is ten or more digits long.
// Opens no transaction: a refusal after the wipe leaves the undoing to the caller's rollback.
// {"state":"1","value":"成功"} on success.
std::string InitMgtLevel(const std::string& parameter);
