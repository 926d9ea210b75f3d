#include "indicators/TaskRecord.h"

#include <cstdio>

#include "db/OwnTransaction.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "util/FileIo.h"

namespace {

std::string KeyCondition(const CTaskKey& key) {
    return " where USR_ID=" + QuoteSqlText(key.userId) + " and MODEL_TYPE=" + std::to_string(key.modelType) +
           " and BUSI_TYPE=" + std::to_string(key.busiType) + " and SPE_CODE=" + QuoteSqlText(key.specCode) +
           " ";
}

}  // namespace

CTaskKey CurrentTaskKey(int modelType, int busiType) {
    CGSysEnv& env = GetSysEnv();
    return CTaskKey{env.GetCurrentUserID(), modelType, busiType, env.GetSpecCode()};
}

int InsertTaskRecord(CDatabaseHolder& database, const CTaskKey& key, int state, int exeState,
                     const std::string& uploadFile) {
    return database.compileDB(
        " insert into EX_TASK_QUEUE(TASK_ID, USR_ID, STATE, EXE_STATE, MODEL_TYPE, BUSI_TYPE, UPLOAD_FILE, "
        "SPE_CODE) values((select ifnull(max(TASK_ID),0)+1 from EX_TASK_QUEUE), ?, " +
            std::to_string(state) + ", " + std::to_string(exeState) + ", " + std::to_string(key.modelType) +
            ", " + std::to_string(key.busiType) + ", ?, ?)",
        StringList{key.userId, uploadFile, key.specCode});
}

int UpdateTaskRecord(CDatabaseHolder& database, const CTaskKey& key, std::optional<int> state, int exeState,
                     const std::string& importReport, std::optional<std::string> excReport) {
    std::string sql = "update EX_TASK_QUEUE set EXE_STATE=" + std::to_string(exeState);
    if (state)
        sql += ", STATE=" + std::to_string(*state);
    sql += ", IMPORT_REPORT=?";
    StringList parameters{importReport};
    if (excReport) {
        sql += ", EXC_REPORT=?";
        parameters.push_back(*excReport);
    }
    return database.compileDB(sql + KeyCondition(key), parameters);
}

int DeleteTaskRecord(CDatabaseHolder& database, const CTaskKey& key) {
    return database.deleteDB("delete from EX_TASK_QUEUE" + KeyCondition(key));
}

bool EndTaskRecordAsFailed(CDatabaseHolder& database, const CTaskKey& key, std::optional<int> state,
                           const std::string& report) {
    if (WriteInOwnTransaction(
            database, [&] { return UpdateTaskRecord(database, key, state, kTaskFailed, report) == 0; }))
        return true;
    std::fprintf(stderr, "tabron: the job row of user %s could not be ended: %s\n", key.userId.c_str(),
                 database.lastError().c_str());
    return false;
}

bool ReadTaskRecord(CDatabaseHolder& database, const CTaskKey& key, const std::string& columns,
                    StringList& values, bool& found) {
    RowList rows;
    const bool read =
        database.tryGetRows("select " + columns + " from EX_TASK_QUEUE" + KeyCondition(key), rows);
    found = !rows.empty();
    values = found ? rows.front() : StringList();
    return read;
}

bool HasTaskRecordWithExeState(CDatabaseHolder& database, const CTaskKey& key, int exeState, bool& has) {
    return database.tryHasRow(
        "select 1 from EX_TASK_QUEUE" + KeyCondition(key) + "and EXE_STATE=" + std::to_string(exeState), has);
}

int EndInterruptedTaskRecords(CDatabaseHolder& database) {
    // Cleared rows (-1) are left alone as well.
    const std::string running = " where EXE_STATE=" + std::to_string(kTaskRunning) + " and STATE>" +
                                std::to_string(kTaskStateUploaded);
    // Files that cannot be listed would stay behind rows no longer running: the step fails instead.
    RowList files;
    if (!database.tryGetRows("select UPLOAD_FILE from EX_TASK_QUEUE" + running +
                                 " and MODEL_TYPE=" + std::to_string(kTaskExport),
                             files))
        return -1;
    for (const StringList& row : files) {
        if (!row.empty() && CGSysEnv::IsDeletableTempPath(row[0]))
            RemoveFileSynced(row[0]);
    }
    return database.compileDB(
        "update EX_TASK_QUEUE set EXE_STATE=" + std::to_string(kTaskFailed) + ", IMPORT_REPORT=?" + running,
        {kTaskInterrupted});
}

int UpdateTaskRecordById(CDatabaseHolder& database, long long taskId, int state, int exeState) {
    return database.updateDB("update EX_TASK_QUEUE set STATE=" + std::to_string(state) + ", EXE_STATE=" +
                             std::to_string(exeState) + " where TASK_ID=" + std::to_string(taskId));
}

int DeleteTaskRecordById(CDatabaseHolder& database, long long taskId) {
    return database.deleteDB("delete from EX_TASK_QUEUE where TASK_ID=" + std::to_string(taskId));
}

std::string CancelTaskJob(const std::string& workName, int modelType, int busiType) {
    CGSysEnv& env = GetSysEnv();
    if (env.pool && env.pool->CancelWork(workName))
        return BuildSuccessReply("取消成功");
    if (DeleteTaskRecord(env, CurrentTaskKey(modelType, busiType)) != 0)
        return BuildFailureReply("取消失败");
    return BuildSuccessReply("取消成功");
}
