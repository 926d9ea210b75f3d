#pragma once
// The users of a role (RL_USR_ROLE, one row per membership). A role of ROLE_TYPE 4 takes users of
// user class 4; any other role users of classes 2 and 3. The two listings take the list parameter
// (fields, condition, SortItem, Key, Desc, onceRows); a column or operator they do not allow, or a
// bare value that is no number, answers {"state":"0"}.

#include <string>

// Adds the users "USR_ID" (array of ids; repeated ids once) to the role "ROLE_ID".
// {"state":"1","value":"成功"}; {"state":"1"} for an empty array.
std::string RoleRightCreateUsers(const std::string& parameter);

// Adds every user of the suitable classes that is not yet in the role "ROLE_ID" and meets the
// "condition" triples (a "role_id" triple is ignored). {"state":"1","value":"成功"}.
std::string RoleRightCreateAllUsers(const std::string& parameter);

// Removes the users "USR_ID" (array of ids) from the role "ROLE_ID". {"state":"1","value":"成功"}.
std::string RoleRightRemoveUsers(const std::string& parameter);

// Removes from the role "role_id" every user that meets the conditions (a "role_id" triple is
// ignored; none remove every member). {"state":"1","value":"成功"}; a missing role answers
// {"state":"0","value":"传入参数不符要求"}, a failed removal {"state":"0","value":"撤销用户失败！"}.
std::string RoleRightRemoveAllUsers(const std::string& parameter);

// The members of the role that the condition on "role_id" names, with their level names:
// {"state":"1","value":[[...],...]}; the empty text when the statement fails.
std::string RoleRightFindUsersByRole(const std::string& parameter);

// The users of the current management level's subtree, of the classes that suit the role named by
// the condition on "role_id", who are not yet its members: {"state":"1","field":[...],"value":[...]};
// the empty text when the statement fails.
std::string RoleRightFindNoAssignUsers(const std::string& parameter);
