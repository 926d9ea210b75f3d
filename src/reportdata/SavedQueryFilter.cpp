#include "reportdata/SavedQueryFilter.h"

#include <atomic>

namespace {

std::atomic<SavedQueryFilterRunner> registeredRunner{nullptr};

}  // namespace

void SetSavedQueryFilterRunner(SavedQueryFilterRunner runner) {
    registeredRunner.store(runner);
}

std::string RunRegisteredSavedQueryFilter(const std::string& formulaNum, const std::string& userId,
                                          const std::string& formulaType, std::string& errorText) {
    if (const SavedQueryFilterRunner runner = registeredRunner.load())
        return runner(formulaNum, userId, formulaType, errorText);
    errorText = kSavedQueryRunMissing;
    return std::string();
}
