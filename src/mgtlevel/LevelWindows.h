#pragma once
// Windows onto the management-level tree for the main page: a number of rows down to a depth, from a
// place in the tree's pre-order, optionally stepping back a number of rows, within one subtree.
//
// Parameter: "field" (the US_MGT_LEVEL columns to answer, in order), "order_num" (the anchor),
// "layer" (the depth limit), "row_count" (the most rows), "forward_count" (rows to step back; the
// rows stepped over count in the whole tree, not only in the subtree). Answers
// {"state":"1","value":[[...],...]}; {"state":"0","value":"传入参数不正确"} when one of the four
// numbers is missing or empty; the empty text when "field" is missing or names no column, or a number
// is not an integer.

#include <string>

// "mgtlevel_findMgtLevelslOverLayerByCurMgtLevel": within the subtree of the session's current level.
std::string MgtlevelFindMgtLevelslOverLayerByCurMgtLevel(const std::string& parameter);

// "mgtlevel_findMgtLevelslOverLayerByLoginUser": within the subtree of the logged-in user's level;
// {"state":"0","value":"获取当前用户管理级别失败！"} when the session's user has no US_USER row.
std::string MgtlevelFindMgtLevelslOverLayerByLoginUser(const std::string& parameter);
