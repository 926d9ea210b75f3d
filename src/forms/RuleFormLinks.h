#pragma once
// Placing forms under a report rule (RL_FORM_RULE) and marking them as used by the current speciality
// (RL_FM_SPE).

#include <string>

// "reportRule_createFormToRule": links every form of "FORM_ID" (an array of ids, or of arrays whose
// first value is an id) to "RULE_ID" with the three settings, or updates the settings of an existing
// link. Stops at the first form that fails; the empty text when FORM_ID is no array or an empty one.
std::string ReportRuleCreateFormToRule(const std::string& parameter);
