#pragma once
// The read commands of the management-level tree: the levels under the logged-in user's level or
// under the session's current level as a list query, the check of one level against the current
// level, and whether the levels have been initialised. None writes anything.

#include <string>

// "mgtlevel_findMgtLevelsByLoginUser": the list query (fields, condition, SortItem, ...) over
// mgt_level_code, mgt_level_name, order_num and layer of the logged-in user's level and its subtree.
// A condition ["layer", <op>, "-1"] stands for any layer and is dropped. Answers
// {"state":"1","field":[...],"value":[[...],...]}; {"state":"0","value":"获取当前用户管理级别失败！"}
// when the session's user has no US_USER row; a refused list parameter "state" "0"; the empty text
// when the query fails.
std::string MgtlevelFindMgtLevelsByLoginUser(const std::string& parameter);

// "mgtlevel_findMgtLevelByCurMgtLevel": the same under the session's current level (every level while
// it is empty or the blank top level).
std::string MgtlevelFindMgtLevelByCurMgtLevel(const std::string& parameter);

// "mgtLevel_checkAndGetMgt": the level "mgt_level_code" with "isRight" "1" when it lies in the
// subtree of the session's current level, else "0"; "isRight" "0" with empty members when no level
// has that code. {"state":"0","value":"传入参数不正确"} for an empty code; the empty text while the
// session has no current level.
std::string MgtLevelCheckAndGetMgt(const std::string& parameter);

// "mainPage_isSystemInIntial": {"state":"1","value":"1"} once the management levels are initialised,
// else {"state":"1","value":"0"}. The parameter is not read.
std::string MainPageIsSystemInIntial(const std::string& parameter);

// "mgtlevel_findMgtLevels": mgt_level_code, layer and mgt_level_name of the logged-in user's level and
// its subtree, in tree order, as {"state":"1","field":[...],"value":[[...],...]}. The parameter is not
// read.
std::string MgtlevelFindMgtLevels(const std::string& parameter);
