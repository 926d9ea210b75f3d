#pragma once
// The state queries of the batch-check page: per check its run state over the session level's reports
// of the current period, its text, formulas, chosen CK_CHECK columns, last failure message and run
// state. They only read. Check codes go into statements as quoted literals, and into table names only
// when they can name a check (IsCheckCodeText).

#include <string>

// CHECK_CODE#: rows of codes. Per code [code, state, last finish time]; the state is 0 for a stopped
// check, else the first of -3, 1, 2, 3 that a report of the current period in the level's subtree
// carries as CHECK_FLAG, 0 without any. "获取当前报告期失败" for a code without a current period.
std::string BatchcheckFindCheckStates(const std::string& parameter);
// CHECK_CODE#: one code. "value" its CHECK_TXT; {"state":"0"} for no such check.
std::string BatchcheckFindCheckText(const std::string& parameter);
// CHECK_CODE#: rows of codes. Per code an object of its formulas by FORMULA_NUM, each [FORMULA_ERRMSG,
// FORMULA_EXPRESSIONS, IF_ROW_CHECK, FORMULA_TYPE, IF_USED].
std::string BatchcheckFindErrAndFormula(const std::string& parameter);
// check_code#, field#: rows. Per found check the named CK_CHECK columns; a name that is no column of
// CK_CHECK is refused.
std::string BatchcheckFindComipleStates(const std::string& parameter);
// check_code#: one code. "value" its ERROR_MSG, resp. CHECK_STATE.
std::string BatchcheckFindCheckErrorMsg(const std::string& parameter);
std::string BatchcheckFindCheckFormulaState(const std::string& parameter);
