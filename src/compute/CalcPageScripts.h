#pragma once
// The in-page formulas of a form published as page scripts Calc_<code>_<modify time>.js, and the last
// completed batch run of formulas.

#include <string>

// The content folder of the data-entry page, ending with "/".
std::string GetCalcScriptFolder();

std::string ComputeFindComputeJsUrl(const std::string& parameter);
std::string ComputeFindExeState(const std::string& parameter);
