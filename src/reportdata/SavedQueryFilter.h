#pragma once
// A user's saved query as a filter of report lists. Running a saved query belongs to the query
// subsystem above this folder; it hands its runner in at start (RegisterLayerHooks).

#include <string>

// The message when no runner was handed in: a list must not show every report instead.
inline constexpr const char* kSavedQueryRunMissing = "自定义查询暂不能执行";

using SavedQueryFilterRunner = std::string (*)(const std::string& formulaNum, const std::string& userId,
                                               const std::string& formulaType, std::string& errorText);

void SetSavedQueryFilterRunner(SavedQueryFilterRunner runner);

// The registered runner (the query subsystem's RunSavedQueryAsFilter): the sub-query text of the
// report codes the saved query finds; the empty text with errorText unchanged when there is no such
// query, or with errorText set when the run failed. Without a runner every call fails with
// kSavedQueryRunMissing.
std::string RunRegisteredSavedQueryFilter(const std::string& formulaNum, const std::string& userId,
                                          const std::string& formulaType, std::string& errorText);
