/*
 * Keeps one process-wide hook set whose pointers stay null until installed.
 */
#include "compute/SummaryHooks.h"

namespace {
CComputeSummaryHooks g_hooks;
}  // namespace

void SetComputeSummaryHooks(const CComputeSummaryHooks& hooks) {
    g_hooks = hooks;
}

const CComputeSummaryHooks& GetComputeSummaryHooks() {
    return g_hooks;
}
