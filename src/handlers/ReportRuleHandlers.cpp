/*
 * Routes the rule page's commands and two form designer lookups to the forms code, with request
 * and reply passed through unchanged. Commands that create, modify or remove rules or their links
 * to forms make the call inside RunTransaction; the lookups, apart from the rule-and-form listing,
 * call directly. Nothing is checked here, so an implementation receives the request as it came and
 * must deal with bad input itself.
 */
#include "handlers/ReportRuleHandlers.h"

#include "forms/FormListings.h"
#include "forms/FormRemoval.h"
#include "forms/MainSubRelations.h"
#include "forms/RuleFormLinks.h"
#include "forms/RuleListings.h"
#include "forms/RuleTree.h"
#include "handlers/HandlerFamily.h"

// The only lookup of this file wrapped in a transaction, so ReportRuleFindRuleAndForm runs under
// the same wrapper as the writing commands.
std::string reportRule_findRuleAndForm(std::string parameter) {
    return RunTransaction([&] { return ReportRuleFindRuleAndForm(parameter); });
}

std::string reportRule_createSubrule(std::string parameter) {
    return RunTransaction([&] { return ReportRuleCreateSubrule(parameter); });
}

std::string reportRule_findNoUseForm(std::string parameter) {
    return ReportRuleFindNoUseForm(parameter);
}

std::string reportRule_createFormToRule(std::string parameter) {
    return RunTransaction([&] { return ReportRuleCreateFormToRule(parameter); });
}

std::string reportRule_modifyRule(std::string parameter) {
    return RunTransaction([&] { return ReportRuleModifyRule(parameter); });
}

std::string reportRule_removeFormToRule(std::string parameter) {
    return RunTransaction([&] { return ReportRuleRemoveFormToRule(parameter); });
}

std::string reportRule_removeRule(std::string parameter) {
    return RunTransaction([&] { return ReportRuleRemoveRule(parameter); });
}

std::string reportRule_findRuleAndFormByForm(std::string parameter) {
    return ReportRuleFindRuleAndFormByForm(parameter);
}

std::string reportDesign_findRDTabType(std::string parameter) {
    return ReportDesignFindRDTabType(parameter);
}

std::string reportDesign_findKindFormByTabTypeCode(std::string parameter) {
    return ReportDesignFindKindFormByTabTypeCode(parameter);
}

std::string reportRule_findRelation(std::string parameter) {
    return ReportRuleFindRelation(parameter);
}

std::string reportRule_findRelationForEdit(std::string parameter) {
    return ReportRuleFindRelationForEdit(parameter);
}
