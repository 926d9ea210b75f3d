/*
 * Each operation that changes a record loads the whole record document of the current speciality
 * and user into a ReportList, edits it in memory and writes it all back, so a failed read has to
 * stop it before anything is written. Listing joins the stored records with the finished tasks of
 * EX_TASK_QUEUE, leaving out the tasks whose ids the document already holds. Recording and
 * deleting keep the id arrays and the records in step, and clearing removes the file itself.
 */
#include "exchange/UploadRecords.h"

#include <json/json.h>

#include <errno.h>
#include <unistd.h>

#include <set>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "exchange/RuleTransferFiles.h"
#include "exchange/ServerExchange.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/Files.h"
#include "util/Time.h"

namespace {

constexpr const char* kRecordFailed = "记录上报的数据包失败";
constexpr const char* kDeleteFailed = "删除上报记录失败";
constexpr const char* kNewReportPrefix = "Report_";

// The record file of the current speciality and user; empty when either cannot name a file.
std::string GetReportListPath() {
    // Both values become part of a file name, so each must pass the name check. The empty path has
    // its own meaning further on: it reads as an empty list and cannot be written.
    const std::string spec = GetSysEnv().GetSpecCode();
    const std::string user = GetSysEnv().GetCurrentUserID();
    if (!IsSafePathName(spec) || !IsSafePathName(user))
        return std::string();
    return GetReportDataFolder() + "ReportList_" + spec + "_" + user + ".txt";
}

// The record document with its four members in their kinds; a missing or broken file reads as empty.
// A file that is there but cannot be read is no empty list: it would be written back without its records.
struct ReportList {
    // Export tasks already recorded, stored as numbers; the listing uses them to keep those tasks
    // out of the candidates.
    Json::Value taskIds{Json::arrayValue};
    Json::Value newIds{Json::arrayValue};
    // The last number given to a "Report_" id. Deleting a record does not lower it, so a number is
    // not given out twice while the file lives.
    std::string newMaxId = "0";
    // Newest first; each record is an array of id, file name, modification time of the file and
    // time of recording.
    Json::Value records{Json::arrayValue};
};

// Ids are compared through this text form, so the number 12 in the file matches the text "12" of a
// request.
std::string TextOf(const Json::Value& value) {
    std::string text;
    FormatJsonValue(text, value);
    return text;
}

[[nodiscard]] bool ReadReportList(const std::string& path, ReportList& list) {
    list = ReportList();
    Json::Value document;
    if (!path.empty() && !ReadJsonFileValue(path, document))
        return false;
    // An empty path or a document of another kind ends here with the empty defaults and still
    // counts as a successful read.
    if (!document.isObject())
        return true;
    if (Json::Value ids = FindMemberNoCase(document, "ExpTaskId"); ids.isArray())
        list.taskIds = ids;
    if (Json::Value ids = FindMemberNoCase(document, "NewReportId"); ids.isArray())
        list.newIds = ids;
    if (std::string max = TextOf(FindMemberNoCase(document, "NewReportMaxId")); !max.empty())
        list.newMaxId = max;
    if (Json::Value records = FindMemberNoCase(document, "value"); records.isArray())
        list.records = records;
    return true;
}

bool WriteReportList(const std::string& path, const ReportList& list) {
    if (path.empty())
        return false;
    Json::Value document(Json::objectValue);
    document["ExpTaskId"] = list.taskIds;
    document["NewReportId"] = list.newIds;
    document["NewReportMaxId"] = list.newMaxId;
    document["value"] = list.records;
    return MakeDirectoryPath(GetReportDataFolder()) && WriteJsonFileValue(path, document);
}

bool HoldsText(const Json::Value& array, const std::string& text) {
    for (const auto& item : array)
        if (TextOf(item) == text)
            return true;
    return false;
}

// Removes the first item whose text (or, for a record, first text) is the id.
void RemoveFirst(Json::Value& array, const std::string& id, bool byFirstItem) {
    Json::Value kept(Json::arrayValue);
    bool removed = false;
    for (const auto& item : array) {
        const std::string text =
            byFirstItem ? (item.isArray() && item.size() ? TextOf(item[0]) : "") : TextOf(item);
        if (!removed && text == id) {
            removed = true;
            continue;
        }
        kept.append(item);
    }
    array = kept;
}

}  // namespace

std::string ReportDataGetReportZipList(const std::string& parameter) {
    ReportList list;
    if (!ReadReportList(GetReportListPath(), list))
        return BuildFailureReply(kReplyFailed);
    std::set<std::string> excluded;
    for (const auto& id : list.taskIds)
        excluded.insert(TextOf(id));

    const std::string exportFolder = CGSysEnv::GetAppPath() + "/Export/";
    // The stored records come first, and the candidates appended below take the same four columns,
    // so the reader can treat both alike.
    Json::Value rows = list.records;
    // Finished data-package exports of this user and speciality, newest first.
    const std::string sql =
        "select TASK_ID, UPLOAD_FILE from EX_TASK_QUEUE where USR_ID=" +
        QuoteSqlText(GetSysEnv().GetCurrentUserID()) +
        " and SPE_CODE=" + QuoteSqlText(GetSysEnv().GetSpecCode()) +
        " and MODEL_TYPE=2 and BUSI_TYPE=3 and EXE_STATE=3 and STATE=10 order by TASK_ID DESC";
    RowList tasks;
    if (!GetMainDatabase().tryGetRows(sql, tasks))
        return BuildFailureReply(kReplyFailed);
    for (const auto& task : tasks) {
        if (task.size() < 2 || excluded.count(task[0]))
            continue;
        // A task whose file yields no modification time is not offered for upload.
        const std::string created = GetFileModifyTimeText(exportFolder + task[1]);
        if (created.empty())
            continue;
        Json::Value row(Json::arrayValue);
        row.append(task[0]);
        row.append(task[1]);
        row.append(created);
        // The time of recording is empty, which tells a candidate from a stored record.
        row.append("");
        rows.append(row);
    }
    return "{\"state\":\"1\",\"value\":" + WriteJsonCompact(rows) +
           ",\"ExpDataZipFPath\":" + WriteJsonCompact(Json::Value(exportFolder)) + "}";
}

std::string ReportDataRecordReportDataZip(const std::string& parameter) {
    const std::string fileName = ReadParameterText(parameter, "file_name");
    std::string taskId = ReadParameterText(parameter, "task_id");
    long long number = 0;
    const bool isNewName = taskId.find(kNewReportPrefix) != std::string::npos;
    // A task id goes into the file as a bare number, so it must be one.
    if (!taskId.empty() && !isNewName) {
        if (!ReadIdText(taskId, number))
            return BuildBadParameterReply();
        // Writing the number back gives it a single spelling, the one that the stored ids are
        // compared with.
        taskId = std::to_string(number);
    }
    const std::string path = GetReportListPath();
    ReportList list;
    if (!ReadReportList(path, list))
        return BuildFailureReply(kRecordFailed);
    // A known id replaces its record: the old one goes here and the new one is put in front below.
    // An empty id gets a new name, so a newMaxId of "4" gives "Report_5" and becomes "5". Any
    // other id is a task recorded for the first time, and joins taskIds so that the listing stops
    // offering it.
    if (isNewName || (!taskId.empty() && HoldsText(list.taskIds, taskId))) {
        RemoveFirst(list.records, taskId, true);
    } else if (taskId.empty()) {
        const long long next = ReadLeadingInteger(list.newMaxId) + 1;
        taskId = kNewReportPrefix + std::to_string(next);
        list.newMaxId = std::to_string(next);
        list.newIds.append(taskId);
    } else {
        list.taskIds.append(Json::Value(static_cast<Json::Int64>(number)));
    }
    Json::Value record(Json::arrayValue);
    record.append(taskId);
    record.append(fileName);
    record.append(GetFileModifyTimeText(fileName));
    record.append(FormatMsDateTime(GetCurrentTimeMs()));
    // Json arrays grow only at the end, so the list is built anew with the new record ahead of the
    // old ones.
    Json::Value records(Json::arrayValue);
    records.append(record);
    for (const auto& item : list.records)
        records.append(item);
    list.records = records;
    if (!WriteReportList(path, list))
        return BuildFailureReply(kRecordFailed);
    return BuildSuccessReply("成功");
}

std::string ReportDataDeleteReportRecord(const std::string& parameter) {
    const std::string id = ReadParameterText(parameter, "taskId");
    // Without an id there is nothing to remove, and the file is neither read nor written.
    if (id.empty())
        return BuildSuccessReply("删除成功");
    const std::string path = GetReportListPath();
    ReportList list;
    if (!ReadReportList(path, list))
        return BuildFailureReply(kDeleteFailed);
    // The form of the id decides which array holds it. Once a task id has left taskIds, its
    // finished export can appear among the candidates again.
    RemoveFirst(id.find(kNewReportPrefix) != std::string::npos ? list.newIds : list.taskIds, id, false);
    RemoveFirst(list.records, id, true);
    if (!WriteReportList(path, list))
        return BuildFailureReply(kDeleteFailed);
    return BuildSuccessReply("删除成功");
}

std::string ReportDataClearAllRecord(const std::string& parameter) {
    const std::string path = GetReportListPath();
    // A file that does not exist is already cleared, so ENOENT counts as success. The counter goes
    // with the file, and the next package without a task becomes "Report_1" again.
    if (!path.empty() && unlink(path.c_str()) != 0 && errno != ENOENT)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("清除成功");
}
