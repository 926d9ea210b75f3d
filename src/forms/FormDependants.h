#pragma once
// The dependants of a form: the checks, summary tables and calculation formulas that read it, found by
// the form codes their data-source descriptions name, and compiled again when the form changes.

#include <string>

#include "util/Text.h"

// Compile again every object of the kind that reads the form. Failures are recorded by the compilers
// on the objects themselves; false when the objects cannot be listed.
bool RecompileChecksUsingForm(const std::string& formCode);
bool RecompileSummaryTablesUsingForm(const std::string& formCode);
bool RecompileCalcFormulasUsingForm(const std::string& formCode);

// Whether one object reads the form: a check by its DATASOURCE, a summary table by its STYLE, a formula
// by the sources its text names.
bool CheckUsesForm(const std::string& formCode, const std::string& dataSource);
bool SummaryTableUsesForm(const std::string& formCode, const std::string& style);
bool CalcFormulaUsesForm(const std::string& formCode, const std::string& formulaId);

// Append the CHECK_CODE, TABLE_ID or CALC_FORMULA_ID of every object that reads one of the forms, each
// once, without compiling them.
void FindChecksUsingForms(StringList& checkCodes, const StringList& formCodes);
void FindSummaryTablesUsingForms(StringList& tableIds, const StringList& formCodes);
void FindCalcFormulasUsingForms(StringList& formulaIds, const StringList& formCodes);
