#pragma once
// Listings of the rule page: the rules of a speciality in force at an observed time, the forms placed
// under them, and the forms that may still go under a rule. Nothing is written.
//
// The common listing parameters ("if_all", "OBSERVEDTIME", "SPE_CODE", "year", keys without regard to
// case): if_all "0" (the default) lists only rules in force at the observed time, which defaults to
// the start of today; another if_all without a time lists all rules. A missing SPE_CODE means the
// current speciality, an empty one every speciality. A year replaces the forms' current-period test.

#include <string>

// A user other than the keeper of the roles' rights is listed the rules it may change (given to its
// role or made by it) with their forms, and the forms it may design with the rules that hold them;
// MAY_CHANGE of a rule and MAY_DESIGN of a form say which ("1" or "0").
//
// The rules (RULE_ID, LAYER, RULE_NAME, RULE_VSN, RULE_CODE, BEGIN_DATE, END_DATE, ORDER_NUM,
// CREATOR, MAY_CHANGE) in tree order, as a list {"state":"1","field":[...],"value":[...]}; the empty
// text when the query fails (a time that is no number, rights that cannot be read).
std::string FindRules(const std::string& parameter);
// The form links (FORM_ID, RULE_ID, UNITS_SCOPE, FILL_METHOD) of those rules, rule by rule in tree
// order and in link order within a rule; the same list shape.
std::string FindRuleFormLinks(const std::string& parameter);
// The forms of those rules with their table types (and MAY_DESIGN), in link order; the same list shape.
std::string FindFormsOfRules(const std::string& parameter);

// "reportRule_findRuleAndForm": {"state":"1", "re_rule":..., "rl_form_rule":..., "re_form":...}.
std::string ReportRuleFindRuleAndForm(const std::string& parameter);
// "reportRule_findRuleAndFormByForm": the forms the current role may use, their links and the rule
// paths above them.
std::string ReportRuleFindRuleAndFormByForm(const std::string& parameter);
// "reportRule_findNoUseForm": forms of the speciality's rules the role may use and the session may
// design, not yet under rule_id.
std::string ReportRuleFindNoUseForm(const std::string& parameter);
