#pragma once
// The import and export jobs of EX_TASK_QUEUE, one row per job. Indicator and rule-package jobs are
// addressed by their key (user, direction, kind, speciality); data-package and single-table jobs by
// TASK_ID. Every operation takes the connection to use and the key's values, so that a background work
// item, which has its own connection and must not read the session, uses them as well.
#include <optional>
#include <string>

#include "db/DatabaseHolder.h"
#include "util/Text.h"

// MODEL_TYPE
inline constexpr int kTaskImport = 1;
inline constexpr int kTaskExport = 2;
// BUSI_TYPE
inline constexpr int kTaskSingleTable = 1;
inline constexpr int kTaskIndicators = 2;
inline constexpr int kTaskDataPackage = 3;
inline constexpr int kTaskRulePackage = 4;
// STATE
inline constexpr int kTaskStateCleared = -1;
inline constexpr int kTaskStateUploaded = 1;    // a job set up and waiting: an import uploaded (or loaded),
                                                // an export created or paused
inline constexpr int kTaskStateExporting = 2;   // an indicator export set up or running
inline constexpr int kTaskStateRejected = 3;    // an indicator import whose validation rejected lines
inline constexpr int kTaskStateAborted = 4;     // a data-package or single-table job that failed or
                                                // was stopped, its reason in EXC_REPORT
inline constexpr int kTaskStateLoadFailed = 5;  // an indicator import whose loading failed
inline constexpr int kTaskStateFinished = 10;
// EXE_STATE
inline constexpr int kTaskRunning = 1;
inline constexpr int kTaskSucceeded = 3;
inline constexpr int kTaskFailed = 4;
// The report of a job the end of an earlier process interrupted.
inline constexpr const char* kTaskInterrupted = "程序中断";

struct CTaskKey {
    std::string userId;
    int modelType = 0;
    int busiType = 0;
    std::string specCode;
};

// The key of the logged-in user's job of this kind in the current speciality (UI thread only).
CTaskKey CurrentTaskKey(int modelType, int busiType);

// Inserts a job row with the next TASK_ID (one more than the largest, allocated in the statement).
// 0; -1 on failure.
int InsertTaskRecord(CDatabaseHolder& database, const CTaskKey& key, int state, int exeState,
                     const std::string& uploadFile);

// Sets the codes and report texts of every row of the key. A missing state or EXC_REPORT is left as
// it is. 0; -1 on failure.
int UpdateTaskRecord(CDatabaseHolder& database, const CTaskKey& key, std::optional<int> state, int exeState,
                     const std::string& importReport, std::optional<std::string> excReport = std::nullopt);

// Deletes every row of the key. 0; -1 on failure.
int DeleteTaskRecord(CDatabaseHolder& database, const CTaskKey& key);

// The last word of a background job on its row: marks it failed (EXE_STATE 4 with the report, and
// the state unless none is given), each try in a transaction of its own, up to three tries: a row
// left running would keep its page polling until the next start. False (and said on standard
// error) when every try failed.
bool EndTaskRecordAsFailed(CDatabaseHolder& database, const CTaskKey& key, std::optional<int> state,
                           const std::string& report);

// The named columns (a fixed list of our own, comma-joined) of the first row of the key; `found` false
// when there is no row. False when the query fails.
[[nodiscard]] bool ReadTaskRecord(CDatabaseHolder& database, const CTaskKey& key, const std::string& columns,
                                  StringList& values, bool& found);

// Whether a row of the key has this EXE_STATE; false when the query fails.
[[nodiscard]] bool HasTaskRecordWithExeState(CDatabaseHolder& database, const CTaskKey& key, int exeState,
                                             bool& has);

// The cancel command of a background job: its registered work item (by works-map name) is asked to
// stop, and deletes the row itself when it sees that; without one the user's row is deleted here.
// {"state":"1","value":"取消成功"}, or "取消失败" when the delete fails.
std::string CancelTaskJob(const std::string& workName, int modelType, int busiType);

// At start-up: a job row that was running (EXE_STATE 1 with a STATE past set-up, such as an indicator
// export's 2) was left by an earlier process that ended without ending it. Each becomes failed with
// "程序中断", so pages polling it stop, and the file an export row was writing is removed when it lies
// inside the program folder. Rows at STATE 1 wait for the user's next command and stay as they are:
// every run that starts from them works inside a transaction, so an interrupted one leaves them at 1.
// 0; -1 on failure.
int EndInterruptedTaskRecords(CDatabaseHolder& database);

// The jobs addressed by number.
int UpdateTaskRecordById(CDatabaseHolder& database, long long taskId, int state, int exeState);
int DeleteTaskRecordById(CDatabaseHolder& database, long long taskId);
