#pragma once
// The batch run of the batch-check page: the compiled checks among the chosen ones, each run over the
// reports of its current period one after the other. Each check's data transfer commits the command's
// transaction and begins a new one, so a failure reply takes back only what followed the last
// transfer. A single check's failed run does not fail the batch: what its batches wrote after it selected
// its reports and cleared their old errors, or since its transfer last committed, is taken back, the
// reports it selected are marked failed (their old errors stay cleared; a clearing that fails keeps
// the selection all the same), and the page reads each check's outcome with the state queries.

#include <string>
#include <vector>

#include "util/Text.h"

// A check the batch started: whether its own run failed past its guards (its failure marks are due),
// with the run's message.
struct CBatchCheckOutcome {
    std::string code;
    bool failed = false;
    std::string message;
};

// CHECK_CODE#: rows of check codes. "成功"; "传入参数不符要求", "审核公式均未编译成功，请先编译然后执行",
// or "更新审核标志失败" (a check's marks could not be written; the remaining checks are not run). `started`
// receives each check the batch started, for the caller to end after a failed batch's roll-back
// (EndBatchCheckAsFailed).
std::string BatchcheckExeFormula(const std::string& parameter, std::vector<CBatchCheckOutcome>& started);

// The last word of a failed batch, after its transaction was rolled back, in a transaction of its own
// tried again when a try fails: a check whose run failed gets its failure marks with its message; the
// others, whose outcome the roll-back may have taken, end the entries they left selected with the
// batch's failure reply's message. False when no try succeeded.
bool EndBatchCheckAsFailed(const std::vector<CBatchCheckOutcome>& started, const std::string& failure);
