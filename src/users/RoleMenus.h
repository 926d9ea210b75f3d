#pragma once
// Role menus. A role's menu is its right of class 1: RIGHT_CONTENT holds a menu description (a JSON
// array of entries {"text", "id", optional "submenu":{"id","itemdata":[entries]}}). The main window
// builds its menu bar from a menu answer {"MENU":<menu>,"ID":<command map>}, the command map turning
// menu item ids into the window's command ids.

#include <string>

// The fixed command map, written behind a menu to close the answer: ,"ID":{...}}
extern const char* const kMenuCommandMap;
// The menu of the system user (and of online-report users).
extern const char* const kSystemMenu;
// The default menus of a new speciality's manager role and of its other two first roles.
extern const char* const kManagerMenu;
extern const char* const kRoleMenu;

// {"MENU":<menu>,"ID":{...}}: the menu text as it stands, then the command map.
std::string BuildMenuAnswer(const std::string& menu);

// The menu answer for the current user and the role: the system menu for users of classes 1 and 4,
// otherwise the role's stored menu. A role without a menu, or whose menu is no JSON array, gets an
// empty menu bar, so that the previous role's menu never stays in place. False when the user's class or
// the menu cannot be read: `answer` is then the empty menu bar all the same.
[[nodiscard]] bool BuildRoleMenuJson(const std::string& roleId, std::string& answer);

// The menu of the session's current role: {"state":"1","murole_content":<menu>};
// {"state":"0","value":"当前用户当前角色不具有菜单权限！"} when the role has no menu row.
std::string RoleRightFindMenusByRole(const std::string& parameter);

// The menu of the role "ROLE_ID" in the styled layout: {"state":"1","murole_content":<menu>}, an empty
// string for a role without a menu or with one that is no JSON.
std::string RoleRightFindRoleCurMenu(const std::string& parameter);

// Saves "MUROLE_CONTENT" as the menu of the role "ROLE_ID": {"state":"1","value":"保存成功"}, else
// {"state":"0","value":"保存失败"}; either missing answers {"state":"0","value":"传入参数不正确"}.
std::string RoleRightModifyRoleCurMenu(const std::string& parameter);
