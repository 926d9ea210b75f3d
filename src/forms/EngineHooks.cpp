#include "forms/EngineHooks.h"

namespace {
CFormEngineHooks g_hooks;
}  // namespace

void SetFormEngineHooks(const CFormEngineHooks& hooks) {
    g_hooks = hooks;
}

void CompileDependentCheck(std::string& answer, const std::string& parameter) {
    if (g_hooks.compileCheck)
        g_hooks.compileCheck(answer, parameter);
}

void CompileDependentCalcFormula(std::string& answer, const std::string& parameter) {
    if (g_hooks.compileCalcFormula)
        g_hooks.compileCalcFormula(answer, parameter);
}

bool ReadCalcFormulaSources(const std::string& formulaId, StringList& formCodes) {
    return g_hooks.checkCalcFormulaSources && g_hooks.checkCalcFormulaSources(formulaId, formCodes);
}

void CompileDependentSummaryStyle(std::string& answer, const std::string& parameter) {
    if (g_hooks.compileSummaryStyle)
        g_hooks.compileSummaryStyle(answer, parameter);
}

bool RemoveFormCheck(const std::string& parameter) {
    return g_hooks.removeCheck && g_hooks.removeCheckSucceeded &&
           g_hooks.removeCheck(parameter) == g_hooks.removeCheckSucceeded;
}

bool CreateFormCheckTables(const std::string& checkCode) {
    return g_hooks.createCheckResultTables && g_hooks.createCheckResultTables(checkCode);
}
