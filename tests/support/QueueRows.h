#pragma once
// The queue rows of the runs that live only while their command runs: a summary table queued or running
// (EXEC_STATE 0 or 2 in a user's SUMMARY_TABLE_INDEX_) and a check's report selected (CHECK_FLAG 2 in a
// CK_VID_ table). A run that failed ends them as failed after its roll-back, in a transaction of its
// own: EXEC_STATE or CHECK_FLAG -3, with the message and its time on the index row (ERROR_MSG, SUM_TIME)
// or on the check (CK_CHECK's CHECK_STATE and ERROR_MSG). The fault sweep judges a failed run by these.

#include <string>
#include <vector>

// The queue rows of the main database still queued or running, each "table key state", sorted; read
// through a connection of its own.
std::vector<std::string> ListQueuedRunRows();

// The runs the main database records as failed, each "table key message", sorted: a summary table at
// EXEC_STATE -3 in a user's SUMMARY_TABLE_INDEX_, a check at CHECK_STATE -3; read through a connection of
// its own.
std::vector<std::string> ListFailedRunRows();

// The main database's fingerprint but for the marks a failed check run leaves on the check (CK_CHECK's
// CHECK_STATE and ERROR_MSG), which later successful runs keep.
std::string FingerprintWithoutCheckMarks();

// Whether a column holds a run's queue state or failure marks: a summary index's EXEC_STATE, ERROR_MSG
// and SUM_TIME, a check list's CHECK_FLAG, the check's CHECK_STATE and ERROR_MSG.
bool IsRunMarkColumn(const std::string& table, const std::string& column);
// Whether a column holds a data package job's state or failure marks: EX_TASK_QUEUE's STATE, EXE_STATE
// and EXC_REPORT of a row of BUSI_TYPE 3. A failed package import or export ends its job as failed with
// its reason after the roll-back, in a transaction of its own.
bool IsPackageJobMarkColumn(const std::string& table, const std::string& column);
// The rows of a table that are a run's queue state or failure mark as a whole, left out of a select of
// the table as a condition (" where ..."; empty for a table without such rows): a check list's report
// selected (CHECK_FLAG 2) or left failed (-3), whatever its selection wrote beside the flag. A failed
// run's selection may stay with its reports marked failed, a report it found new among them.
std::string RunMarkRowsLeftOut(const std::string& table, const std::vector<std::string>& columns);

// What a failed run may and may not leave, against the database as the command found it and at the
// commits of its fault-free run.
class CRunMarksJudge {
  public:
    // The database now: as the command finds it, or at a commit of its fault-free run.
    void RememberBefore();
    void RememberCommit();
    // Keeps, of the commits remembered, only those numbered (from 1) as places a failed run may stop.
    void KeepOnlyCommits(const std::vector<int>& stops);
    // After a failed run: whether the database is one remembered but for the runs' queue states and
    // failure marks.
    bool IsRememberedButMarks() const;
    // After a failed run: the queue rows left queued or running that were not so before the command,
    // joined by "; " ("" when none).
    std::string ListLeftQueueRows() const;

  private:
    std::vector<std::string> remembered;  // fingerprints with the marks masked
    std::vector<std::string> queuedBefore;
};
