#pragma once
// The steps of a rule package import. Each answers exactly {"state":"1"} on success, else "state" "0"
// with its message; the importers append their counts to the import report.

#include <string>

#include "util/Text.h"

// Validation: writes the page's choices into the staging tables and refuses clashes with the system.
std::string ValidateIndicatorImport(const std::string& page);
std::string ValidateRuleFormImport(const std::string& page, const std::string& guide);
std::string ValidateCheckImport(const std::string& page);
std::string ValidateCalcImport(const std::string& page);

// Indicator systems and sets.
std::string ImportIndicatorSection(const std::string& page, const std::string& guide, std::string& report);
std::string ImportIsys(const std::string& page, const std::string& guide, std::string& report);
std::string ImportIsets(const std::string& page, const std::string& guide, std::string& report);

// The rule tree, then the forms, their rule links and the main/sub relations.
std::string ImportRuleSection(const std::string& page, const std::string& guide, std::string& report,
                              RowList& appliedForms);
std::string ImportRulesFullUpdate(const std::string& page, const std::string& guide, std::string& report);
std::string ImportRulesUpdateAdd(const std::string& page, const std::string& guide, std::string& report);
// Pulls every sub-rule's dates of the current speciality inside its rule's, layer by layer. False when a
// statement fails.
bool AdjustRuleDatesAfterImport();

std::string ImportForms(const std::string& page, const std::string& guide, std::string& report,
                        RowList& appliedForms);
std::string ImportFormRuleLinks();
// Turns the staged relations' form codes into their forms' table-type codes. False when a statement
// fails: the relations stay as they were then.
bool CheckPriUniConsistency();
std::string ImportPriUniRelations();

// Checks with their formulas.
std::string ImportCheckSection(const std::string& page, const std::string& guide, std::string& report);
// A formula number free within the check: the number itself, or it followed by the next free suffix.
// False when a read fails.
bool FindFreeFormulaNumber(const std::string& checkCode, const std::string& number, std::string& free);
// Every oldCode enclosed in double quotes becomes newCode enclosed in double quotes.
void ReplaceQuotedCode(std::string& text, const std::string& oldCode, const std::string& newCode);

std::string ImportCalcFormulas(const std::string& page, const std::string& guide, std::string& report);
std::string ImportSummarySection(const std::string& page, const std::string& guide, std::string& report);
std::string ImportModelSection(const std::string& page, const std::string& guide, std::string& report);
std::string ImportQuerySection(const std::string& page, const std::string& guide, std::string& report);

// Compiles the checks, summary tables and formulas the import wrote or whose forms it published.
// Always {"state":"1"}.
std::string CompileImportedObjects(const RowList& appliedForms);
