#pragma once
// Whether the session may design a form or change a report rule. The system user and the command line
// (no user) may change every one, a speciality's administrator those of its speciality; any other
// user those its role was given to design (design rights: rules of kind "1", forms of kind "2") and
// those it created, as the designer's form list shows them.

#include <string>

// The condition on RE_FORM (its FORM_ID and CREATOR) of the forms the session may design: the empty
// text for no restriction; false when the rights cannot be read.
[[nodiscard]] bool TryBuildDesignFormCondition(std::string& condition);
// The same on RE_RULE (its RULE_ID and CREATOR) of the rules the session may change.
[[nodiscard]] bool TryBuildRuleCondition(std::string& condition);

// "" when the session may design the form; else the reply to send: a refusal in words, or a failure
// when the rights cannot be read. A form that is not there is left to the command.
std::string RefuseFormDesignWithoutRight(const std::string& formId);
// The same for a report rule: changing it, removing it, or adding a rule or a form under it.
std::string RefuseRuleWithoutRight(const std::string& ruleId);
