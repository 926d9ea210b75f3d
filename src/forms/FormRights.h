#pragma once
// Form rights of the current role (class 2 of RL_ROLE_RIGHT_CLS): the role that works on a table type
// keeps one row of full rights over the type's current form, whose related-form array lists the type's
// forms. Row layout (RoleRights.h): form_id, add_right "20", modify_right "1", delete_right "1",
// affirm_right and acceptance_right (7 - layer of the current user's level) * 2, rel_form.
// Each answers 0 on success and -1 on failure (nothing written), also for a role id that is no whole
// number (a session that has chosen no role). The management-level code argument is not used: the level comes
// from the current user's own management level.

#include <string>

// On creating a form: inserts the role's content when it has none, else replaces the rows of the new
// form's same-kind forms by one row for currentFormId.
int GrantFormRightToCreatorRole(const std::string& newFormId, const std::string& mgtLevelCode,
                                const std::string& roleId, const std::string& currentFormId);
// On modifying a form or activating a period: replaces the rows of the type's forms by one row for
// currentFormId; nothing is written when the role already has a row for it. -1 when the role has no
// class-2 content.
int UpdateFormRightsOfTabType(const std::string& tabTypeCode, const std::string& mgtLevelCode,
                              const std::string& roleId, const std::string& currentFormId);
// On removing a form: drops the rows of the removed form and of the type's other forms and, when a form
// of the type remains, adds one row for currentFormId.
int UpdateFormRightsAfterFormRemoval(const std::string& removedFormId, const std::string& tabTypeCode,
                                     const std::string& mgtLevelCode, const std::string& roleId,
                                     const std::string& currentFormId);
