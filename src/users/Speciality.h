#pragma once
// Specialities (US_SPECIALITY): each a line of statistical work with its own roles. Creating one gives
// it three first-layer roles with their default menus; its administrators are the users of its
// manager role (ROLE_TYPE 1). Every failure answers {"state":"0"} unless a line says otherwise; the
// handlers of the writing commands roll back on it.

#include <string>

// {"state":"1","field":["spe_code","spe_name"],"value":[...]} in order of creation.
std::string SpecialityList(const std::string& parameter);

// Creates the speciality "SPE_CODE" / "SPE_NAME" with its roles "专业管理员", "二级专业管理员" and
// "综合用户" and their menus. Answers {"state":"1"} joined with the parameter; a code that is taken
// answers "专业编码已经存在", a name "专业名称已经存在", a code that is no speciality code (upper-case
// letters, digits and "_") "专业编码不正确".
std::string SpecialityCreate(const std::string& parameter);

// Changes "oldJson" ({"spe_code","spe_name"}) into "newJson"; the speciality's roles follow a new
// code. A new code another speciality holds answers "专业编码已经存在". {"state":"1"} joined with
// the new object.
std::string SpecialityModify(const std::string& parameter);

// Removes the speciality "spe_code" with its roles, their rights and their user links.
// {"state":"1"} joined with the parameter.
std::string SpecialityRemove(const std::string& parameter);

// Makes the users "value" (array of ids) the only administrators of "spe_code". {"state":"1"}.
std::string SpecialitySaveAdmins(const std::string& parameter);
// The two steps of saving: removing every administrator, adding the listed ones.
std::string SpecialityClearAdmins(const std::string& parameter);
std::string SpecialityAddAdmins(const std::string& parameter);

// The administrators of "spe_code": {"state":"1","field":[...],"value":[...]}.
std::string SpecialityFindAdmins(const std::string& parameter);

// The users of class 2 at the top management level, as a list query.
std::string SpecialityFindNoAssignUsers(const std::string& parameter);

// The name of a speciality; the empty text with `error` set to "获取专业名称失败" when there is none.
std::string GetSpecialityName(const std::string& specCode, std::string& error);

// Whether the text may be a speciality code: upper-case letters, digits and "_", at least one. Codes
// become parts of table and file names.
bool IsSpecialityCodeText(const std::string& code);
