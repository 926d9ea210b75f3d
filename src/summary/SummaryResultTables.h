#pragma once
// The current user's summary tables: the execution index (SUMMARY_TABLE_INDEX_<user>) and the result
// tables (SUMMARY_RESULT_X_, SUMMARY_TABLE_DATA_, SUMMARY_UNIT_INDEX_ and the page layout
// SUMMARY_TABLE_SHOW_, each followed by the user's id).

#include <string>

#include "db/DatabaseHolder.h"
#include "util/Text.h"

// The user's table of the family ("SUMMARY_TABLE_INDEX_" ...); "" when the session's user id is no whole
// number, so no name is ever formed from anything else.
std::string UserSummaryTable(const std::string& prefix);

// Queues the tables (TABLE_IDs, whole numbers) at EXEC_STATE 0: their earlier rows of the index are
// removed (clearIds) and new ones written (queueIds). False on any failure.
bool InitSummaryExecIndex(const StringList& clearIds, const StringList& queueIds);

// Makes sure the three result tables exist and removes the results of the tables. {"state":"1"} or a
// failure.
std::string EnsureSummaryResultTables(const StringList& tableIds);

// Sets EXEC_STATE, SUM_TIME and ERROR_MSG of the index rows of the tables (TABLE_IDs when byId, else
// TABLE_CODEs), only of rows at onlyState when it is not null. For state -3 the error is a failure
// reply whose "value" is stored.
// The failure text of a step whose SetSummaryExecState failed.
inline constexpr const char* kSummaryStateNotSet = "设置汇总执行状态失败";
bool SetSummaryExecState(int state, const std::string& error, bool byId, const StringList& tables,
                         const int* onlyState = nullptr);

// The last word of a run that failed or was cancelled, after its transaction was rolled back: the
// tables (TABLE_IDs when byId, else TABLE_CODEs) it left queued or running (EXEC_STATE 0 or 2, kept by
// the commits of its data transfers or of its queueing) become failed (-3) with the failure reply's
// message, in a transaction of their own, tried again when a try fails. False when no try succeeded:
// the rows then stay until the next start.
bool EndSummaryRunAsFailed(const StringList& tables, bool byId, const std::string& failure);

// At start-up, when no other process works in the program folder: a table still running (EXEC_STATE 2)
// in any user's execution index was left by an earlier process that ended during its run (or failed to
// write its run's end). Each becomes failed (-3) with the error "程序中断", so the page stops waiting for
// it and the task count drops it. A table still queued (0) was left out of a run, or its run never
// began: it stays so. 0; -1 on failure.
int EndInterruptedSummaryRuns(CDatabaseHolder& database);
