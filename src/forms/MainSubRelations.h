#pragma once
// Main and sub table types (RE_PRI_UNI_DEF: FORM_CODE the sub type's TAB_TYPE_CODE, MAIN_FORM_CODE the
// main type's, RELATION_IND the sub report's cell holding the main report's code). A link is in force
// when the main type has a form valid at the sub type's current period. With the preference
// isMainSubTable off the lookups answer as if there were no link.

#include <string>

#include "util/Text.h"

// Each read answers false when it fails, which its caller must not take for "no link".

// Whether table type X has a form whose validity covers table type Y's current period (same period
// kind: the period itself; different kinds: its year), in `valid`.
[[nodiscard]] bool TryIsMainFormValidAtSubPeriod(const std::string& mainTabTypeCode,
                                                 const std::string& subTabTypeCode, bool& valid);
// The first permitted form of the main type of the form's type (the link cell text must match when
// given), when the link is in force; else the empty text ("no main form"): a write that the main/sub
// rule decides must not go on unchecked.
[[nodiscard]] bool TryGetMainFormCode(const std::string& formCode, const std::string& relationInd,
                                      std::string& mainForm);
[[nodiscard]] bool TryGetMainFormCodeOfFormId(const std::string& formId, const std::string& relationInd,
                                              std::string& mainForm);
// RELATION_IND of the link of the form's type, or the empty text.
[[nodiscard]] bool TryGetRelationIndOfForm(const std::string& formCode, std::string& relation);
// Appends to the list the single-quoted codes of the sub types whose link is not in force (the sub
// type has no form valid at the main type's current period), comma-separated; false when a read fails.
[[nodiscard]] bool GetLapsedSubTabTypeCodes(std::string& list);
// The same as a sub-select of an IN list: "select ''" when every link is in force.
[[nodiscard]] bool TryBuildLapsedSubTypesList(std::string& list);

// Appends the codes of every sub type under the main type (pre-order; a type
// reached twice is listed twice), following only links whose cell equals
// relationInd when it is given. False when a read fails.
[[nodiscard]] bool CollectSubFormCodes(const std::string& mainTabTypeCode, StringList& codes,
                                       const std::string& relationInd);
// The same from a table type id; false when the id names no type or a read fails.
[[nodiscard]] bool CollectSubFormCodesOfTabType(const std::string& tabTypeId, const std::string& relationInd,
                                                StringList& codes);

// "reportRule_findRelation": {"state":"1","value":[[sub form, main form, link cell],...]} for the
// listed forms ("form_code") whose links are in force, with the main forms the role may use.
std::string ReportRuleFindRelation(const std::string& parameter);
// "reportRule_findRelationForEdit": the same for every link, in force or not, whatever the preference.
std::string ReportRuleFindRelationForEdit(const std::string& parameter);
