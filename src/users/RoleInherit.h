#pragma once
// Copying one right class of a role along the role tree: the receivers' row of the class is replaced
// by the giver's (RIGHT_CONTENT and IF_DESIGNER). Parameter "ROLE_ID", "RIGHT_CLS_ID"; every failure
// answers {"state":"0"} and the handlers roll back. A giver without the class leaves the receivers
// without it.

#include <string>

// From the parent to the role. {"state":"1","value":"继承上级用户组成功"}; a first-layer role has no
// parent and fails.
std::string RoleRightExtendParentRight(const std::string& parameter);

// From the role to its direct children. {"state":"1","value":"成功"}; a role without children fails.
std::string RoleRightExtendChildRight(const std::string& parameter);

// From the role to every role of its subtree. {"state":"1","value":"成功"}.
std::string RoleRightExtendAllChildsRight(const std::string& parameter);
