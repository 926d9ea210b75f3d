#pragma once
// Right lookups: what the rights of a role (RL_ROLE_RIGHT_CLS, formats in RoleRights.h) allow, in the
// forms the business subsystems put into their statements. Nothing is cached and nothing is written;
// no row or an empty or unparsable content give the empty list, a failed statement a failure.
//
// List forms: a plain list holds the items as stored, joined by commas (an item that is neither empty
// nor a whole number is written as a quoted SQL text, so no stored text can change a statement); a
// quoted list holds each item as a single-quoted SQL text. "With separators" puts one comma between
// every two rows' items; "trimmed" writes each item with a comma and drops the trailing commas.

#include <string>

#include "util/Text.h"

// Every lookup answers false when a read fails: a list that cannot be read is no empty list of rights.

// The whole numbers of a comma-separated list of ids, joined by commas: what of a stored list goes into
// a statement, whatever else the stored rights hold.
std::string KeepWholeNumbers(const std::string& ids);

// What a caller that puts a list into a statement and has no failure road of its own puts there when
// the list cannot be read: a sub-select that fails the statement, rather than a list of no rights.
inline constexpr const char* kUnreadRightsList = "select UNREAD_RIGHTS from UNREAD_RIGHTS";
// The list a lookup of the current role gives, or kUnreadRightsList when it cannot be read.
std::string RightsListOrUnread(bool (*lookup)(std::string&));

// Forms (class 2), plain, trimmed.
[[nodiscard]] bool GetRoleFormIds(const std::string& roleId, std::string& ids);
// The same of the current role ("" for a role without form rights).
[[nodiscard]] bool TryGetCurrentRoleFormIds(std::string& ids);
// Summary tables (class 7), plain, with separators.
[[nodiscard]] bool GetRoleSummaryTableIds(const std::string& roleId, std::string& ids);
[[nodiscard]] bool GetCurrentRoleSummaryTableIds(std::string& ids);
// Summary tables (class 7) and calculation formulas (class 8) of the current role, plain, trimmed.
[[nodiscard]] bool GetPermittedSummaryTableIds(std::string& ids);
[[nodiscard]] bool GetPermittedCalcFormulaIds(std::string& ids);
// Calculation formulas (class 8), quoted, with separators.
[[nodiscard]] bool GetRoleCalcFormulaIds(const std::string& roleId, std::string& ids);
[[nodiscard]] bool GetCurrentRoleCalcFormulaIds(std::string& ids);
// Checks (class 6), quoted, with separators.
[[nodiscard]] bool GetRoleCheckCodes(const std::string& roleId, std::string& codes);
[[nodiscard]] bool GetCurrentRoleCheckCodes(std::string& codes);
// Indicator systems (class 3, kind "1") and sets (kind "2") of the current role, quoted, trimmed.
[[nodiscard]] bool GetPermittedIndicatorSystemCodes(std::string& codes);
[[nodiscard]] bool GetPermittedIndicatorSetCodes(std::string& codes);
// Report rules (class 4, kind "1") and design forms (kind "2") of the current role, plain, trimmed.
[[nodiscard]] bool GetPermittedRuleIds(std::string& ids);
[[nodiscard]] bool GetPermittedDesignFormIds(std::string& ids);
// "" when the row of `table` whose `keyColumn` is `id` meets the condition `buildCondition` gives (an
// SQL condition on that table, the empty text for no restriction), when there is no such row (left to
// the command) and for the command line (no user); else the reply to send: `refusal` in words, or the
// failure `unread` when the rights or the row cannot be read.
std::string RefuseRowOutsideRights(const std::string& table, const std::string& keyColumn,
                                   const std::string& id, bool (*buildCondition)(std::string&),
                                   const char* refusal, const char* unread);
// "" when the session may change the role (its rights, menu, users, name, place, sub-roles): the
// command line and the system user any role; anyone else a role of the session's speciality other
// than its administrator role and the session's own role, when it keeps the roles' rights (the
// speciality's administrator) or its role was given the role (class 9); else the reply to send, a
// refusal in words or a failure when the rights cannot be read. A role that is not there is left to
// the command.
std::string RefuseRoleWithoutRight(const std::string& roleId);
// The condition on US_ROLE (its ROLE_ID, ROLE_TYPE) of the roles the session lists to manage: those
// its role was given to manage, but for its own role and the speciality's administrator role; the
// empty text for the keeper of the roles' rights and the command line. False when the rights cannot
// be read.
[[nodiscard]] bool TryBuildRoleListCondition(std::string& condition);
// The same for reading the role (its rights, menu, users): also the session's own role and the
// speciality's administrator role, to the keeper.
std::string RefuseRoleUnseen(const std::string& roleId);
// The same for making a role below `parentId`: the keeper of the roles' rights below any role of the
// speciality, anyone else below a role it may change.
std::string RefuseRoleParentWithoutRight(const std::string& parentId);

// One right of one form of the role: "add_right", "modify_right", "delete_right", "affirm_right" or
// "acceptance_right": the value of the form's first row, "" when the role has none.
[[nodiscard]] bool TryGetRoleFormRight(const std::string& roleId, const std::string& formId,
                                       const std::string& rightName, std::string& value);

// The forms of the roles (ids joined by commas), each role's forms followed, when asked, by the related
// forms of its rows; repeats stay. Plain list.
[[nodiscard]] bool GetPermittedFormIds(const std::string& roleIds, bool withRelated, std::string& ids);
// The FORM_CODEs of those forms, quoted, with separators.
[[nodiscard]] bool GetPermittedFormCodes(const std::string& roleIds, bool withRelated, std::string& codes);

// "ISYS_CODE in (<quoted list>)" of the indicator systems the current role may use or the current user
// created; the empty text (no restriction) for a speciality manager.
[[nodiscard]] bool GetIndicatorSystemRightCondition(std::string& condition);
// "(<quoted list>)" of the indicator sets, likewise.
[[nodiscard]] bool GetIndicatorSetRightList(std::string& list);

// Whether the session's user keeps the rights of the roles: the system user or a speciality manager.
// Such a user lists every check of a form, so that the role page can grant any of them.
[[nodiscard]] bool TryIsRightsKeeper(bool& keeper);

// The statement that selects the role ids of the current speciality (not run).
std::string GetSpecialityRoleIds();

// Appends the current role, then every other role of the current speciality that holds the form (or,
// for an empty form id, any form of the current role), each once.
[[nodiscard]] bool GetRolesHoldingForm(StringList& roles, const std::string& formId);
// Appends the users of those roles, each once.
[[nodiscard]] bool GetFormReceiverUserIds(StringList& users, const std::string& formId);

// The columns "FIELD" (RE_FORM columns) of the forms of the current role: {"state":"1","value":[...]}.
std::string RoleRightFindFormsByRole(const std::string& parameter);
