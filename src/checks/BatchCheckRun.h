#pragma once
// The batch run of the batch-check page: the compiled checks among the chosen ones, each run over the
// reports of its current period one after the other. Each check's data transfer commits the command's
// transaction and begins a new one, so a failure reply takes back only what followed the last
// transfer. A single check's failed run does not fail the batch: its reports still selected are marked
// failed, and the page reads each check's outcome with the state queries.

#include <string>

#include "util/Text.h"

// CHECK_CODE#: rows of check codes. "成功"; "传入参数不符要求", "审核公式均未编译成功，请先编译然后执行",
// or "更新审核标志失败" (the remaining checks are not run). `marked` receives [code, message] of each
// check whose failed run wrote failure marks, for the caller to write again after a roll-back.
std::string BatchcheckExeFormula(const std::string& parameter, RowList& marked);
