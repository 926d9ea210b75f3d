#pragma once
// The predefined batch tasks of the batch-task page (BATCH_DEAL_TASK, shipped with its rows; nothing
// writes it). Both answers are the "field" and "value" members of the query-to-JSON writer without
// braces or "state"; a failed statement answers the empty text.

#include <string>

// The valid tasks (IFVALID 1) by SEQ_NUM: code, name, place. The parameter is not read.
std::string BatchDealTaskGetAllTasks(const std::string& parameter);
// STEP_DESC and COMPILE_JS of the task batchcode# (no row for a missing or unknown code).
std::string BatchDealTaskGetTaskInfo(const std::string& parameter);
