#pragma once
// The role tree: the roles of every speciality in US_ROLE, one pre-order sequence (ORDER_NUM, LAYER)
// over the whole table, and the four commands of the role pages that create, change, remove and list
// roles. Each takes the page's parameter text and answers the reply text; every failure answers
// {"state":"0"}, and the handlers of the writing commands roll back on it.

#include <string>

// Creates a child role at the end of the parent's subtree ("parent_id", "role_name" and further
// US_ROLE columns; "spe_code" is ignored). {"state":"1","value":"成功","role_id":"<id>"}; a name the
// current speciality already has answers {"state":"0","value":"角色名已存在"}.
std::string RoleRightCreateRole(const std::string& parameter);

// Writes the US_ROLE columns the parameter names on the role "ROLE_ID". The tree columns (LAYER,
// ORDER_NUM, SPE_CODE) may only be sent with their stored values: a role cannot move in the tree here.
std::string RoleRightModifyRole(const std::string& parameter);

// Removes the role "ROLE_ID" with its whole subtree, their rights and their user links, and closes the
// gap in the sequence. A role that does not exist removes nothing but its stray rights and links.
std::string RoleRightRemoveRole(const std::string& parameter);

// The columns "FIELD" (US_ROLE columns) of the roles of "SPE_CODE" in pre-order, to a user other than
// the keeper of the roles' rights only the roles it may manage (TryBuildRoleListCondition):
// {"state":"1","value":[[...],...]}; the empty text when the statement fails.
std::string RoleRightFindRoleBySpec(const std::string& parameter);

// The names of the role tree's table and columns, as the tree operations take them.
inline constexpr const char* kRoleTable = "US_ROLE";
inline constexpr const char* kOrderColumn = "ORDER_NUM";
inline constexpr const char* kLayerColumn = "LAYER";

// The ORDER_NUM of a role, `found` false when no role has that id; false when it cannot be read.
[[nodiscard]] bool TryGetRoleOrder(const std::string& roleId, int& order, bool& found);
