#pragma once
// The main-page session: who is logged in, the specialities and roles the user works in, the server,
// and the switches of the current speciality, role and management level kept in CGSysEnv. Nothing
// here writes a table.

#include <string>

// "mainPage_findUserName": the logged-in user's US_USER row as {"state":"1","value":{...}}, with
// "rights_keeper" "1" when the user keeps the roles' rights in the session (the system user, or the
// speciality's administrator in its administrator role), else "0", and "role_id" the session's role; or
// {"state":"0","value":"得到用户信息失败"}. Either way the session's management level becomes the
// user's level (the empty text when the user was not found).
std::string MainPageFindUserName(const std::string& parameter);

// "mainPage_findSpecs": the specialities of the user's roles (SPE_CODE, SPE_NAME) as a field/value
// list; the first becomes the session's speciality. A user without roles gets the fixed text
// { state:"1",field:["spe_code","spe_name"],value:[]} and the speciality stays as it was;
// {"state":"0","value":"得到专业列表失败"} when the query fails.
std::string MainPageFindSpecs(const std::string& parameter);

// "mainPage_findRoles": the user's roles in the session's speciality as a field/value list; the
// first becomes the session's role. {"state":"0","value":"得到角色列表失败"} without a speciality or
// when the query fails.
std::string MainPageFindRoles(const std::string& parameter);

// "dataEdit_findMgtLevel": the list query over the rows of US_MGT_LEVEL at and below the user's own
// level (every row for the command line); the empty text when the query fails, "state" "0" for a
// refused list parameter.
std::string DataEditFindMgtLevel(const std::string& parameter);

// "mainPage_findServerIP": {"state":"1","value":{"server":<name>,"IP":<address>}}, or
// {"state":"0","value":"得到服务器和IP地址失败"} while either is empty.
std::string MainPageFindServerIP(const std::string& parameter);

// "mainPage_changeSpec", "mainPage_changeMgtLevel": store "SPE_CODE" or "MGT_LEVEL_CODE" as the
// session's speciality or management level: {"state":"1","value":"成功"}, or
// {"state":"0","value":"传入参数不正确"} with the session unchanged when the value is empty or missing.
// A speciality in which the user holds no role, or a level above or beside the user's own, is refused
// in words (the system user works in any speciality); a new speciality empties the session's role when
// that role is another speciality's.
std::string MainPageChangeSpec(const std::string& parameter);
std::string MainPageChangeMgtLevel(const std::string& parameter);

// "mainPage_changeRole": stores "ROLE_ID" as the session's role and gives the main window that role's
// menu (the system menu for the system and online-report classes); a role without a menu leaves an
// empty menu bar. {"state":"1","value":"成功"}, or {"state":"0","value":"传入参数不正确"} with nothing
// changed when the value is empty or missing, and in words for a role of another speciality or one the
// user does not hold (the system user takes any role of the speciality).
std::string MainPageChangeRole(const std::string& parameter);
