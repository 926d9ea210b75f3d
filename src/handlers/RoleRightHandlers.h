#pragma once
// Handlers of the role-and-right pages: the roles, their right classes, rights, inheritance, users,
// forms and menus. The writing commands run in a transaction of their own (RunTransaction); the
// listings, the menu commands and the removal of users by conditions forward without one.
#include <string>

std::string roleRight_findRoleBySpec(std::string parameter);
std::string roleRight_findAllRightClass(std::string parameter);
std::string roleRight_findRightClassByRole(std::string parameter);
std::string roleRight_findRoleRight(std::string parameter);
std::string roleRight_saveRoleRightCls(std::string parameter);
std::string roleRight_createRole(std::string parameter);
std::string roleRight_modifyRole(std::string parameter);
std::string roleRight_removeRole(std::string parameter);
std::string roleRight_extendParentRight(std::string parameter);
std::string roleRight_extendChildRight(std::string parameter);
std::string roleRight_extendAllChildsRight(std::string parameter);
std::string roleRight_findFormsByRole(std::string parameter);
std::string roleRight_saveFormRight(std::string parameter);
std::string roleRight_saveCheck(std::string parameter);
std::string roleRight_saveCollect(std::string parameter);
std::string roleRight_saveCompute(std::string parameter);
std::string roleRight_saveIndicatorRight(std::string parameter);
std::string roleRight_saveReportRuleRight(std::string parameter);
std::string roleRight_saveRoleRight(std::string parameter);
std::string roleRight_findUsersByRole(std::string parameter);
std::string roleRight_createUsers(std::string parameter);
std::string roleRight_createAllUsers(std::string parameter);
std::string roleRight_removeUsers(std::string parameter);
std::string roleRight_findNoAssignUsers(std::string parameter);
std::string roleRight_removeAllUsers(std::string parameter);
std::string roleRight_modifyRoleCurMenu(std::string parameter);
std::string roleRight_findRoleCurMenu(std::string parameter);
std::string roleRight_findMenusByRole(std::string parameter);
