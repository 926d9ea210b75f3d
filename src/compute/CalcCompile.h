#pragma once
// Compiling calculation formulas through the shipped compile scripts (the data-source stage, then the
// main stage) and reading the forms a formula names.

#include <string>

#include "util/Text.h"

// The compile folder, ending with "/".
std::string GetCalcCompileFolder();

// Compiles the formula of the parameter {"calc_formula_id":"..."} and answers the result as a reply.
// A failed compile also sets the formula's COMPILE_STATE to -1 and COMPILE_TIME to now.
void CompileCalcFormula(std::string& answer, const std::string& parameter);

// Each distinct source form of the data-source rows (name, form, period), in the order of its first row,
// with the TAB_TYPE_ID of its table type. False with the message "公式中指定的表式[%s]不存在" for the first
// form without one, or `readFailed` when that cannot be read. Rows of fewer than three texts are passed
// over.
bool CheckCalcSourceForms(const RowList& rows, StringList& forms, StringList& tabTypeIds,
                          std::string& message, const char* readFailed);

// Extracts again the data sources of the formula's text, checks the forms and periods they name and
// fills the list with the form codes they name. False when extraction or checks fail; a failed
// extraction records COMPILE_STATE -1 on the formula as a failed compile does.
bool CheckCalcFormulaSources(const std::string& formulaId, StringList& formCodes);

// Sets COMPILE_STATE -1 on the formula named by "calc_formula_id" of the parameter (a whole number,
// else nothing is written): the mark a rolled-back failed compile leaves.
void MarkCalcFormulaNotCompiled(const std::string& parameter);
