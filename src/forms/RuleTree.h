#pragma once
// The report-rule tree: every rule of every speciality in RE_RULE as one pre-order tree (ORDER_NUM,
// LAYER), each rule linked to its speciality in RL_RULE_SPE. A rule's validity [BEGIN_DATE, END_DATE]
// (millisecond stamps) lies within its parent's, and its children's within its own.
//
// The commands run inside their handler's transaction and answer the reply text; every refusal leaves
// the tables as they were once the handler rolls back.

#include <string>

// "reportRule_createSubrule": a root (PARENT_ID "0") or the last child of the rule PARENT_ID. The page's
// remaining members (RULE_CODE, RULE_NAME, RULE_VSN, the dates) are written as RE_RULE columns.
std::string ReportRuleCreateSubrule(const std::string& parameter);
// "reportRule_modifyRule": the members of the rule RULE_ID, dates tested against parent and children.
std::string ReportRuleModifyRule(const std::string& parameter);
// "reportRule_removeRule": a rule without sub-rules and forms.
std::string ReportRuleRemoveRule(const std::string& parameter);

// Tests begin and end (numbers as text) against one rule, found by RULE_ID when keyColumn is
// "RULE_ID" and by ORDER_NUM otherwise: 1 begin before the rule's BEGIN_DATE, 2 end after its
// END_DATE, 0 within, -1 no such rule (or a date that is no number), kRuleDatesUnread when the rule
// cannot be read.
[[nodiscard]] int CheckDatesWithinRule(const std::string& begin, const std::string& end,
                                       const std::string& key, const std::string& keyColumn);
// Tests begin and end against the direct children of the rule at the position: 1 a child begins
// before begin, 2 a child ends after end, kRuleDatesUnread when the children cannot be read, else 0.
[[nodiscard]] int CheckChildRuleDates(const std::string& begin, const std::string& end, int position);
inline constexpr int kRuleDatesUnread = -2;
