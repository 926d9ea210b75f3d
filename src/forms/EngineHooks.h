#pragma once
// What forms need of the engines that stand above them and read them: compiling again the checks,
// calculation formulas and summary tables that read a changed form, removing a removed form's checks
// and making a new check's result tables. The engines hand these in at start (RegisterLayerHooks,
// shell/Startup.h); a call whose engine has handed nothing in answers failure.

#include <string>

#include "util/Text.h"

struct CFormEngineHooks {
    void (*compileCheck)(std::string& answer, const std::string& parameter) = nullptr;
    void (*compileCalcFormula)(std::string& answer, const std::string& parameter) = nullptr;
    bool (*checkCalcFormulaSources)(const std::string& formulaId, StringList& formCodes) = nullptr;
    void (*compileSummaryStyle)(std::string& answer, const std::string& parameter) = nullptr;
    // Answers removeCheckSucceeded, and nothing else, when the check is gone.
    std::string (*removeCheck)(const std::string& parameter) = nullptr;
    const char* removeCheckSucceeded = nullptr;
    bool (*createCheckResultTables)(const std::string& checkCode) = nullptr;
};

// Installs the engines' functions; called once at start, before any command runs.
void SetFormEngineHooks(const CFormEngineHooks& hooks);

// The calls forms make, each through its hook. The compiles leave `answer` empty without one.
void CompileDependentCheck(std::string& answer, const std::string& parameter);
void CompileDependentCalcFormula(std::string& answer, const std::string& parameter);
bool ReadCalcFormulaSources(const std::string& formulaId, StringList& formCodes);
void CompileDependentSummaryStyle(std::string& answer, const std::string& parameter);
// True when the check of the parameter {"CHECK_CODE":"..."} has been removed.
bool RemoveFormCheck(const std::string& parameter);
bool CreateFormCheckTables(const std::string& checkCode);
