#pragma once
// The compile state of the summary tables, as other subsystems change what a summary reads.

#include <string>

#include "util/Text.h"

// Sets COMPILE_STATE of the tables (ids: whole numbers). State 1 stores the formula and the time;
// states 2 and 3 clear both. True when the update succeeded (an empty list changes nothing).
bool SetSummaryCompileState(int state, const StringList& tableIds, const std::string& formula);

// The TABLE_IDs of the summary tables whose style's "iset_code" rows name the set in their first cell
// (exactly, case counting), in TABLE_ID order. False when the tables cannot be read.
bool FindSummaryTablesUsingIndicatorSet(const std::string& setCode, StringList& ids);

// Marks every summary table whose style uses the indicator set as to be compiled again
// (COMPILE_STATE 3, COMPILE_FORMULA and COMPILE_TIME cleared). The empty text on success, else
// "将用到指标集<set>的汇总表设置为待编译失败".
std::string MarkSummaryTablesUncompiled(const std::string& setCode);
