#pragma once
// What the session's user may do, as the commands ask it before they read or write: who the user is
// (the system user; a speciality's administrator working in its administrator role; any other user,
// in a role it holds), its management level and the levels below it, the specialities and roles it
// works in and the users it looks after. The command line (--run, no user) arranges an installation
// and may do all of it.
//
// Every Refuse... answers the empty text when the session may, else the reply to send: a refusal in
// words, or a failure when what decides cannot be read.

#include <string>

// Whether the session's user is a system user (class 1); false when that cannot be read.
[[nodiscard]] bool TryIsSystemUser(bool& system);
// The session's user's own management level, blanks around it dropped (the top level's blank code is
// the empty text); false when the user or its level cannot be read.
[[nodiscard]] bool TryGetUserLevel(std::string& level);
// Whether a level code (blanks around it do not count) lies at or below that level.
bool IsLevelWithin(const std::string& level, const std::string& top);
// An SQL condition that a level column lies at or below the level `top` (IsLevelWithin).
std::string BuildLevelWithinSql(const std::string& column, const std::string& top);

// The menu item of the user page (用户管理), which gives a role the work of looking after users.
inline constexpr const char* kUserManagementItem = "ywgl12";
// Whether the menu of the session's role holds the item of that id; false when it cannot be read.
[[nodiscard]] bool TryRoleMenuHolds(const std::string& itemId, bool& holds);
// The keepers of the roles, or a role whose menu holds the page's item (`menuName` names it in the
// refusal): the page's work is the role's too.
std::string RefuseUnlessPageWork(const char* itemId, const char* menuName);

std::string RefuseUnlessSystemUser();
// The system user, or a speciality's administrator (the keeper of the roles' rights).
std::string RefuseUnlessRightsKeeper();

// A management level at or below the user's own.
std::string RefuseLevelOutsideUser(const std::string& level);

// A speciality in which the user holds a role (the system user works in any).
std::string RefuseSpecialityNotHeld(const std::string& specCode);
// A role of the session's speciality that the user holds (the system user takes any of them).
std::string RefuseRoleNotHeld(const std::string& roleId);

// Another user the session may change, remove or give a password: the system user looks after every
// user; a speciality's administrator the users at or below its level who are no system users and
// work in no other speciality; a role whose menu holds 用户管理 those of them whose roles are of no
// type above its own; nobody else any but itself.
std::string RefuseUserOutsideCare(const std::string& userId);
// A user the session may read: itself, or one at or below its level.
std::string RefuseUserUnseen(const std::string& userId);
// The class and level a user is given or changed to (each only when given): class 1 only by the
// system user, a level at or below the session's user's own. A user's own class and level are the
// system user's to change.
std::string RefuseUserClassAndLevel(const std::string& userId, const std::string* userClass,
                                    const std::string* level);
