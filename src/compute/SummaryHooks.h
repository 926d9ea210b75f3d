#pragma once
// What a calculation run needs of the summary engine, which stands above compute: queueing and
// executing the summary tables a formula reads, and the names of the current user's result tables.
// The engine hands these in at start (RegisterLayerHooks, shell/Startup.h); without them a formula
// that reads a summary cannot run.

#include <string>

#include "util/Text.h"

struct CComputeSummaryHooks {
    bool (*initSummaryExecIndex)(const StringList& clearIds, const StringList& queueIds) = nullptr;
    std::string (*executeSummaryTables)(const std::string& parameter) = nullptr;
    std::string (*userSummaryTable)(const std::string& prefix) = nullptr;
};

// Installs the engine's functions; called once at start, before any command runs.
void SetComputeSummaryHooks(const CComputeSummaryHooks& hooks);
const CComputeSummaryHooks& GetComputeSummaryHooks();
