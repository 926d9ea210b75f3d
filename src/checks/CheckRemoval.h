#pragma once
// Removing a check: its formulas, its definition and its two result tables.

#include <string>

// The exact success reply of RemoveCheck, which form deletion compares against.
inline constexpr const char* kRemoveCheckSucceeded = "{\"state\":\"1\",\"value\":\"成功\"}";

// Removes the check "CHECK_CODE" (key without regard to case) with its CK_FORMULA rows, its CK_CHECK
// row and the tables CK_VID_<code> and CK_VID_<code>_CONTENT. Answers kRemoveCheckSucceeded, or
// "state" "0" with the step's message (an empty code: "传入参数不符要求"). A code that names no check
// exactly (case counts) drops only those of its two tables that no other check owns (a check whose code
// differs in letter case, or whose errors table bears that name) and succeeds. Runs in the caller's transaction; a failure
// leaves earlier steps for its roll-back.
std::string RemoveCheck(const std::string& parameter);
