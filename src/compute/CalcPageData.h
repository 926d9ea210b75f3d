#pragma once
// Source data for in-page calculation scripts: cells of one report of a table type and period, or the
// current user's summary results, with the "put" text the script passes to itself.

#include <string>

#include "util/Text.h"

// False, with the message naming them, when any of the summary tables is not compiled; false with
// "计算执行失败" when their compile states cannot be read.
[[nodiscard]] bool CheckSourceSummariesCompiled(const StringList& codes, std::string& message);

std::string ComputeGetComputedData(const std::string& parameter);
// The formula's stored description runs; a formula with a parameter description first asks for its
// arguments (three data rows), then runs with the fourth.
std::string ComputeExecute(const std::string& parameter);
