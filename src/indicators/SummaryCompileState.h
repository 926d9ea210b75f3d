#pragma once
// The compile state of the summary tables, as other subsystems change what a summary reads.

#include <string>

// Marks every summary table whose style mentions the indicator set as to be compiled again
// (COMPILE_STATE 3, COMPILE_FORMULA and COMPILE_TIME cleared). The empty text on success, else
// "将用到指标集<set>的汇总表设置为待编译失败".
std::string MarkSummaryTablesUncompiled(const std::string& setCode);
