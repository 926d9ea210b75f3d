#pragma once
// Check runs: which reports a check must examine (its run list CK_VID_<code>), the data transfer of
// each batch, the check step that runs the compiled program over a batch and imports its errors, and
// the two roads (one check; every runnable check of a form).

#include <functional>
#include <string>

#include "db/DatabaseHolder.h"
#include "util/Text.h"

// Reports per batch of a run.
inline constexpr int kCheckBatchSize = 10000;

// The check folder, ending with "/".
std::string GetCheckFolder();

// Data-source entries of a check for the transfer: table type ids, period expressions, form codes and
// numbers ("A" the main one). {"state":"1"}, "数据源不能为空" or {"state":"0","value":"失败"};
// readFailed (when given) tells a failed read from a check without data sources.
std::string GetTabTypePeriodFormForTran(const std::string& checkCode, StringList& tabTypeIds,
                                        StringList& periods, StringList& formCodes, StringList& numbers,
                                        bool* readFailed = nullptr);

// Marks in the run list the reports the check must examine (CHECK_FLAG 2). restriction is a VID
// selection or empty; with formRoad the period (empty: every open one) and restriction apply.
std::string GeneChkList(const std::string& checkCode, const std::string& tabTypeId,
                        const std::string& mgtLevel, bool formRoad, const std::string& restriction,
                        const std::string& period);

// Runs the compiled check over one batch whose check list and data are in place.
std::string ExeCheck(const std::string& checkCode, const std::string& taskId);

// Whether the current role may run the check (`right`); false when that cannot be read.
bool HasCheckExecRight(const std::string& checkCode, bool& right);
// The runnable checks of a form the current role may run.
std::string GetRunnableFormChecks(const std::string& formCode, StringList& checkCodes);

// One check over all its reports. started is set once the run passed its guards: should its command
// then fail, by the run's reply or at its commit, the check's failure marks are due, and the caller
// writes them after rolling back (a failed run writes them itself too, unless the main database
// failed, which takes them back anyway; a batch that goes on takes them back with the check's work
// and writes them again). `selectionMade`, when given, is called once the run's reports are selected and
// again once their old errors are cleared, before their batches: each call keeps what came before it
// and begins what a failure takes back, so that the selection (and, once done, the clearing) stays
// and its reports are marked failed. A false answer fails the run as a failed selection does.
std::string ExeSinCheck(const std::string& checkCode, bool& started,
                        const std::function<bool()>& selectionMade = {});
// Every runnable check of a form, for a period (empty: every open one) and a VID restriction.
// startedChecks receives the checks the run started, as started above.
std::string ExeRptCheck(const std::string& formCode, const std::string& tabTypeId,
                        const std::string& restriction, const std::string& period,
                        const std::string& mgtLevel, StringList& startedChecks);

// The failure marks of a run: entries at 2 become -3, and the check gets CHECK_STATE -3 and the
// message. False when a statement failed.
bool WriteCheckFailureMarks(const std::string& checkCode, const std::string& message);

// The last word of a failed run, after its transaction was rolled back: the failure marks of the
// checks, in a transaction of their own, tried again when a try fails. False when no try succeeded:
// the entries then stay selected until the next start.
bool EndCheckRunsAsFailed(const StringList& checkCodes, const std::string& message);

// The entries a run left selected (CHECK_FLAG 2) and did not end become failed (-3), and only then
// the check gets CHECK_STATE -3 and the message. False when a statement failed.
bool EndLeftCheckEntries(CDatabaseHolder& database, const std::string& checkCode, const std::string& message);

// At start-up: the entries of every check still selected were left by an earlier process that ended
// during a run (or failed to write its run's end); they end as failed with "程序中断". 0; -1 on failure.
int EndInterruptedCheckRuns(CDatabaseHolder& database);
