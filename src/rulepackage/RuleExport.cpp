#include "rulepackage/RuleExport.h"

#include <errno.h>
#include <unistd.h>

#include "env/SysEnv.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "placement/FilePlacement.h"
#include "rulepackage/RuleExportSections.h"
#include "rulepackage/RulePackageFiles.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/InfoZip.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

const char* const kRuleExpTemp = "Export/RuleExpTemp/";
const char* const kNoSpecialityToExport = "当前没有选定专业：制度包按专业导出，请以该专业的用户登录后导出";

// A file (never a folder) the export made; one that cannot be removed stays.
void RemoveFile(const std::string& path) {
    if (!path.empty())
        unlink(path.c_str());
}

// The earlier export rows of the key: their task ids and the zips they name (only files inside the
// export folder). False when the read fails.
bool ReadOldExports(CDatabaseHolder& database, const CTaskKey& key, const std::string& folder,
                    StringList& taskIds, StringList& zips) {
    RowList rows;
    if (!SelectRows(database,
                    "select TASK_ID, UPLOAD_FILE from EX_TASK_QUEUE where USR_ID=? and MODEL_TYPE=? and "
                    "BUSI_TYPE=? and SPE_CODE=?",
                    {key.userId, std::to_string(key.modelType), std::to_string(key.busiType), key.specCode},
                    rows))
        return false;
    for (const StringList& row : rows) {
        taskIds.push_back(row[0]);
        if (!row[1].empty() && row[1].rfind(folder, 0) == 0 && IsPlainFileName(GetPathFileName(row[1])))
            zips.push_back(row[1]);
    }
    return true;
}

int FailExport(CDatabaseHolder& database, const CTaskKey& key, const std::string& reply) {
    std::string message;
    GetJsonPathValue(message, "value#", reply, 1);
    return UpdateTaskRecord(database, key, std::nullopt, kTaskFailed, message);
}

}  // namespace

std::string WriteExportVersionFile(StringList& files, const std::string& specCode) {
    return WriteZipVerDesc(files, GetRuleExportFolder(specCode));
}

std::string RunRuleExport(const std::string& parameter, const std::string& dbPath, const std::string& userId,
                          const std::string& specCode, std::string& zipName) {
    zipName.clear();
    const unsigned long long fileFaults = CountFileFaults();
    CDatabaseHolder database;
    if (!database.openDB(dbPath) || database.beginTransaction() != 0)
        return std::string();
    const CTaskKey key{userId, kTaskExport, kTaskRulePackage, specCode};
    CRuleExportRun run;
    run.request = parameter;
    run.database = &database;
    run.folder = GetRuleExportFolder(specCode);
    run.userId = userId;
    run.specCode = specCode;

    // The export folder changes with the closing commit: the package's members written there, the new
    // zip put in place and the zips of the earlier rows removed stand when it commits, and the folder is
    // back as it was when it does not, a kill included (placement/FilePlacement.h).
    CFilePlacement placement(EPlacementDecider::kDatabase);
    if (!placement.AddKeep(run.folder)) {
        database.rollbackTransaction();
        return BuildFailureReply("生成导出临时目录失败");
    }

    // Earlier exports are replaced only by a package that is written: their rows go in the closing
    // transaction and their zips with its commit; a failed run leaves both.
    StringList oldTaskIds, oldZips;
    if (!ReadOldExports(database, key, run.folder, oldTaskIds, oldZips) ||
        InsertTaskRecord(database, key, kTaskStateExporting, kTaskRunning, "") != 0) {
        database.rollbackTransaction();
        return std::string();
    }

    std::string failure;
    for (RuleExportSectionWriter writer : kRuleExportSections) {
        const std::string reply = writer(run);
        if (reply != kReplySuccessState) {
            failure = reply;
            break;
        }
    }
    std::string zipPath, partPath;
    bool placed = false;
    if (failure.empty()) {
        std::string readme;
        GetJsonPathValue(readme, "readme#", parameter, 1);
        const std::string guide = "{\"readme\":" + QuoteJsonText(readme) +
                                  ",\"cur_spec\":" + QuoteJsonText(specCode) + "," +
                                  TrimTrailingCommas(run.guide) + "\n}";
        const std::string version = WriteExportVersionFile(run.files, specCode);
        if (version != kReplySuccessState) {
            failure = version;
        } else {
            const std::string guidePath = run.folder + kPackageGuideFile;
            std::string refusal;
            const bool written = WritePackageText(guidePath, guide, "向导文件", refusal);
            run.files.push_back(guidePath);
            if (!written)
                failure = BuildFailureReply(refusal.empty() ? std::string("生成向导文件失败")
                                                            : "生成向导文件失败：" + refusal);
        }
    }
    RowList names;
    if (failure.empty() &&
        !SelectRows(database, "select SPE_NAME from US_SPECIALITY where SPE_CODE=?", {specCode}, names))
        failure = BuildFailureReply("压缩制度包失败");
    if (failure.empty()) {
        const std::string specName = names.empty() || names[0][0].empty() ? specCode : names[0][0];
        const std::string zipName =
            specName + "_ReportRuleExp_" + FormatMsCompact(GetCurrentTimeMs()) + ".zip";
        if (!IsPlainFileName(zipName)) {
            failure = BuildFailureReply("压缩制度包失败：专业名称不能用作文件名");
        } else {
            // Zipped anew beside its place, and in place, whole, with the commit of its row.
            zipPath = run.folder + zipName;
            partPath = MakeSideFileName(zipPath, "tabron-new");
            if (ZipFiles(partPath, run.files) != 1) {
                RemoveSideFile(partPath);
                zipPath.clear();
                failure = BuildFailureReply("压缩制度包失败");
            } else {
                // In place now, so that a zip that cannot take its name fails the export; the commit
                // decides whether it stays.
                placement.AddReplace(partPath, zipPath);
                for (const std::string& old : oldZips)
                    if (old != zipPath)
                        placement.AddRemove(old);
                std::string placementError;
                placed = PlaceFilesWithTransaction(database, placement, placementError);
                if (!placed)
                    failure = BuildFailureReply("压缩制度包失败");
            }
        }
    }
    // A file that failed is the disk's fault, not the data's: nothing of the run is kept.
    const bool undone =
        !failure.empty() && (CountFileFaults() != fileFaults || (!zipPath.empty() && !placed));
    int closed = 0;
    if (undone) {
        closed = 1;
    } else if (failure.empty()) {
        for (const std::string& taskId : oldTaskIds)
            if (closed == 0)
                closed = DeleteTaskRecordById(database, std::stoll(taskId));
        if (closed == 0)
            closed = database.compileDB(
                "update EX_TASK_QUEUE set STATE=10, EXE_STATE=3, TASK_END_TIME=?, IMPORT_REPORT=?, "
                "UPLOAD_FILE=? "
                "where "
                "USR_ID=? and MODEL_TYPE=2 and BUSI_TYPE=4 and SPE_CODE=?",
                {std::to_string(GetCurrentTimeMs()), "导出：" + TrimTrailingCommas(run.counts), zipPath,
                 userId, specCode});
    } else {
        closed = FailExport(database, key, failure);
    }
    // The files the package was made of go whatever the outcome: a failed export leaves nothing.
    for (const std::string& file : run.files)
        RemoveFile(file);
    std::string placementError;
    const bool ready =
        !undone && closed == 0 &&
        (placed || placement.IsEmpty() || PlaceFilesWithTransaction(database, placement, placementError));
    const bool committed = ready && database.commitTransaction() == 0;
    if (!committed)
        database.rollbackTransaction();
    // The row names the new zip exactly when it was committed; the earlier rows' zips went with it.
    EndPlacementWithTransaction(database, placement, committed);
    database.closeDB();
    if (undone)
        return failure;
    if (committed && failure.empty() && !zipPath.empty())
        zipName = GetPathFileName(zipPath);
    return std::string();
}

std::string RuleExportBeginExp(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    const std::string specCode = env.GetSpecCode();
    // A package carries one speciality's rules: a session that works in none (the system user's) has
    // none to export.
    if (TrimAsciiSpace(specCode).empty())
        return BuildFailureReply(kNoSpecialityToExport);
    if (!IsPlainFileName(specCode) ||
        MakeSubFolders(CGSysEnv::GetAppPath(), std::string(kRuleExpTemp) + specCode + "/") != 1)
        return BuildFailureReply("生成导出临时目录失败");
    std::string zipName;
    const std::string undone = RunRuleExport(parameter, CGSysEnv::GetAppPath() + "/DB/tabron.db",
                                             env.GetCurrentUserID(), specCode, zipName);
    if (!undone.empty())
        return undone;
    if (zipName.empty())
        return BuildSuccessReply("成功");
    // The package for the user, named below the program folder: the page offers it from there. It stays
    // while the page offers it and goes at the latest with the end of the program.
    const std::string zipPath = CGSysEnv::GetAppPath() + "/" + kRuleExpTemp + specCode + "/" + zipName;
    env.ReDeleteTempPathOrFile(zipPath, 0);
    CGSysEnv::HoldOfferedFile(zipPath);
    return "{\"state\":\"1\",\"value\":\"成功\",\"file\":" +
           QuoteJsonText(std::string(kRuleExpTemp) + specCode + "/" + zipName) + "}";
}

std::string RuleExportFindExportState(const std::string&) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskExport, kTaskRulePackage), "STATE,EXE_STATE", values,
                        found))
        return BuildFailureReply();
    if (!found)
        return "{\"state\":\"1\",\"value\":{\"state\":\"0\",\"exe_state\":\"1\"}}";
    return "{\"state\":\"1\",\"value\":{\"state\":" + QuoteJsonText(values[0]) +
           ",\"exe_state\":" + QuoteJsonText(values[1]) + "}}";
}

std::string RuleExportFindExportFileUrl(const std::string&) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskExport, kTaskRulePackage),
                        "UPLOAD_FILE,TASK_END_TIME", values, found) ||
        !found)
        return BuildFailureReply();
    return "{\"state\":\"1\",\"value\":{\"url\":" + QuoteJsonText(values[0]) +
           ",\"export_time\":" + QuoteJsonText(values[1]) + "}}";
}

std::string RuleExportViewExportInfo(const std::string&) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskExport, kTaskRulePackage), "IMPORT_REPORT", values,
                        found) ||
        !found)
        return BuildFailureReply();
    return BuildSuccessReply(values[0]);
}

std::string RuleExportRemoveExport(const std::string&) {
    CGSysEnv& env = GetSysEnv();
    const CTaskKey key = CurrentTaskKey(kTaskExport, kTaskRulePackage);
    // The zips go with the rows, once the command's transaction commits (the clean-up of its handler).
    StringList taskIds, zips;
    if (!ReadOldExports(env, key, GetRuleExportFolder(key.specCode), taskIds, zips))
        return BuildFailureReply("取消失败");
    // Removed on the user's word, offered or not.
    for (const std::string& zip : zips) {
        CGSysEnv::ReleaseOfferedFile(zip);
        env.ReDeleteTempPathOrFile(zip, 0);
    }
    if (DeleteTaskRecord(env, key) != 0)
        return BuildFailureReply("取消失败");
    return BuildSuccessReply("取消成功");
}
