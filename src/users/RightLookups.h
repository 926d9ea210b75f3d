#pragma once
// Right lookups: what the rights of a role (RL_ROLE_RIGHT_CLS, formats in RoleRights.h) allow, in the
// forms the business subsystems put into their statements. Nothing is cached and nothing is written;
// no row, an empty or unreadable content or a failed statement give the empty list.
//
// List forms: a plain list holds the items as stored, joined by commas (an item that is neither empty
// nor a whole number is written as a quoted SQL text, so no stored text can change a statement); a
// quoted list holds each item as a single-quoted SQL text. "With separators" puts one comma between
// every two rows' items; "trimmed" writes each item with a comma and drops the trailing commas.

#include <string>

#include "util/Text.h"

// Forms (class 2), plain, trimmed.
std::string GetRoleFormIds(const std::string& roleId);
std::string GetCurrentRoleFormIds();
// GetCurrentRoleFormIds telling a failed read (false) from a role without form rights ("").
bool TryGetCurrentRoleFormIds(std::string& ids);
// Summary tables (class 7), plain, with separators.
std::string GetRoleSummaryTableIds(const std::string& roleId);
std::string GetCurrentRoleSummaryTableIds();
// Summary tables (class 7) and calculation formulas (class 8) of the current role, plain, trimmed.
std::string GetPermittedSummaryTableIds();
std::string GetPermittedCalcFormulaIds();
// Calculation formulas (class 8), quoted, with separators.
std::string GetRoleCalcFormulaIds(const std::string& roleId);
std::string GetCurrentRoleCalcFormulaIds();
// Checks (class 6), quoted, with separators.
std::string GetRoleCheckCodes(const std::string& roleId);
std::string GetCurrentRoleCheckCodes();
// Indicator systems (class 3, kind "1") and sets (kind "2") of the current role, quoted, trimmed.
std::string GetPermittedIndicatorSystemCodes();
std::string GetPermittedIndicatorSetCodes();
// Report rules (class 4, kind "1") and design forms (kind "2") of the current role, plain, trimmed.
std::string GetPermittedRuleIds();
std::string GetPermittedDesignFormIds();

// One right of one form of the role: "add_right", "modify_right", "delete_right", "affirm_right" or
// "acceptance_right". {"state":"1","value":"<right>"} from the first row of the form, else
// {"state":"0","value":""}.
std::string GetRoleFormRight(const std::string& roleId, const std::string& formId,
                             const std::string& rightName);
// The "value" of GetRoleFormRight; false when the role's rights cannot be read.
bool TryGetRoleFormRight(const std::string& roleId, const std::string& formId, const std::string& rightName,
                         std::string& value);

// The forms of the roles (ids joined by commas), each role's forms followed, when asked, by the related
// forms of its rows; repeats stay. Plain list.
std::string GetPermittedFormIds(const std::string& roleIds, bool withRelated);
// The FORM_CODEs of those forms, quoted, with separators.
std::string GetPermittedFormCodes(const std::string& roleIds, bool withRelated);

// "ISYS_CODE in (<quoted list>)" of the indicator systems the current role may use or the current user
// created; the empty text (no restriction) for a speciality manager.
std::string GetIndicatorSystemRightCondition();
// "(<quoted list>)" of the indicator sets, likewise.
std::string GetIndicatorSetRightList();

// The statement that selects the role ids of the current speciality (not run).
std::string GetSpecialityRoleIds();

// Appends the current role, then every other role of the current speciality that holds the form (or,
// for an empty form id, any form of the current role), each once.
void GetRolesHoldingForm(StringList& roles, const std::string& formId);
// Appends the users of those roles, each once.
void GetFormReceiverUserIds(StringList& users, const std::string& formId);

// The columns "FIELD" (RE_FORM columns) of the forms of the current role: {"state":"1","value":[...]}.
std::string RoleRightFindFormsByRole(const std::string& parameter);
