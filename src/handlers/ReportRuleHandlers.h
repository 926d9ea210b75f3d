#pragma once
// Handlers of the report-rule page (rules, their forms, main and sub relations) and of two lookups of
// the form designer. The writing commands, and the rule-and-form listing, run in a transaction of
// their own; the other listings forward without one.
#include <string>

std::string reportRule_findRuleAndForm(std::string parameter);
std::string reportRule_createSubrule(std::string parameter);
std::string reportRule_findNoUseForm(std::string parameter);
std::string reportRule_createFormToRule(std::string parameter);
std::string reportRule_modifyRule(std::string parameter);
std::string reportRule_removeFormToRule(std::string parameter);
std::string reportRule_removeRule(std::string parameter);
std::string reportRule_findRuleAndFormByForm(std::string parameter);
std::string reportDesign_findRDTabType(std::string parameter);
std::string reportDesign_findKindFormByTabTypeCode(std::string parameter);
std::string reportRule_findRelation(std::string parameter);
std::string reportRule_findRelationForEdit(std::string parameter);
