#pragma once
// Calculation formulas (CALC_FORMULA): the lists of a form's formulas, their definitions, texts and
// descriptions. A formula is valid when its form's table type has no current period or the period
// lies in the formula's span; a role of type "1" and the keeper of the roles' rights see every
// formula, another role those it has the right to and those it created.

#include <string>

// A formula code names the formula's page script: letters, digits and "_".
bool IsCalcFormulaCodeText(const std::string& code);

// "" when the session may change the formula; else the reply to send: a refusal in words, or a failure
// when the rights cannot be read.
std::string RefuseFormulaWithoutRight(const std::string& id);
// The same for the formula of a code.
std::string RefuseFormulaCodeWithoutRight(const std::string& code);

std::string ComputeFindFormula(const std::string& parameter);
std::string ComputeCreateFormula(const std::string& parameter);
std::string ComputeModifyFormula(const std::string& parameter);
std::string ComputeRemoveFormula(const std::string& parameter);
std::string ComputeBeginFormula(const std::string& parameter);
std::string ComputeFinishFormula(const std::string& parameter);
// Stores the text, stamps MODIFY_TIME and marks the formula not compiled (COMPILE_STATE -1) until a
// compile of the text succeeds; only for a formula of a published form.
std::string ComputeSaveFormulaText(const std::string& parameter);
std::string ComputeFindFormulaDesc(const std::string& parameter);
std::string ComputeSaveFormulaDesc(const std::string& parameter);
// The text with each CR LF as the four characters \r\n, as a reply value.
std::string ComputeFindFormulaText(const std::string& parameter);
// The form's compiled formulas valid now, stopped ones too, for every role.
std::string ComputeFindCalcByFormId(const std::string& parameter);
