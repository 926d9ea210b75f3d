/*
 * Keeps the import and export tasks in EX_TASK_QUEUE together with the files and tables that
 * belong to them. An upload is checked and recorded as a row holding its path; the preview later
 * reads that path again, unpacking and decoding it into text. MODEL_TYPE separates imports (1)
 * from exports (2), and both kinds share the list query and the id checks. Removing a task clears
 * its files and findings before its row, since the row is what leads to them.
 */
#include "onetable/ExchangeTasks.h"

#include <json/json.h>

#include <cstdio>
#include <filesystem>

#include "datapackage/ValidationTables.h"
#include "db/DatabaseHolder.h"
#include "db/DbfFile.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "db/TextFile.h"
#include "env/CommandFiles.h"
#include "env/ImportFolders.h"
#include "env/ImportTempTables.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "onetable/ExportTasks.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/HostUi.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/TextRecords.h"
#include "util/Time.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kReplyUploadFailed = "解析文件发生错误,可能是选择文件不对!";
constexpr const char* kReplyTypeFailed = "失败：只允许Zip,DBF,Txt类型的文件";

std::string ListFailed() {
    return BuildFailureReply(kExchangeRequestFailed);
}

// Ids are joined unquoted into statements, table names and folder paths, so this check has to come
// before such a use. Zero is refused like a text that is no number.
bool IsPositiveId(const std::string& id) {
    long long value = 0;
    return ReadIdText(id, value) && value > 0;
}

// The "field" rows: at least one, as every list page sends them.
bool HasFieldRows(const std::string& parameter) {
    std::string field;
    RowList rows;
    return ReadKey(parameter, "field#", field) && ParseJsonRows(rows, field) && !rows.empty();
}

// The "field" columns checked against EX_TASK_QUEUE's own.
bool ReadTaskColumns(const std::string& parameter, std::string& list) {
    std::string field;
    RowList rows;
    if (!ReadKey(parameter, "field#", field) || !ParseJsonRows(rows, field) || rows.empty())
        return false;
    StringList columns;
    if (!ReadListColumns("EX_TASK_QUEUE", columns))
        return false;
    list.clear();
    for (const StringList& row : rows) {
        // The table's own spelling goes into the list, not the requested one, so the statement
        // names only columns the table has. A request for " Task_Id " finds its column despite
        // blanks and case; an empty row or one unknown name refuses the whole list.
        std::string found;
        for (const std::string& column : columns)
            if (!row.empty() && EqualsNoCaseAscii(column, TrimAsciiSpace(row[0])))
                found = column;
        if (found.empty())
            return false;
        list += (list.empty() ? "" : ",") + found;
    }
    return true;
}

// Takes the last four characters with the dot: "data.txt" gives ".TXT", while "book.xlsx" gives
// "XLSX" and so equals none of the types compared here. A shorter path has no type.
std::string FileTypeOf(const std::string& path) {
    return path.size() < 4 ? std::string() : ToUpperAscii(path.substr(path.size() - 4));
}

std::string TaskRecordFile(const std::string& taskId) {
    return CGSysEnv::GetAppPath() + "/temp/tmrecord_" + taskId + ".txt";
}

// The name is appended to the Export folder, for deletion as well as for download. One with a
// separator, or one of the two dot names, would not mean a file directly in that folder.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

}  // namespace

std::string UnzipImportZip(const std::string& zipPath, UnzipFailure* failure) {
    // An archive holding two files or none gives the same empty text as one that could not be
    // unpacked; the caller has only `failure` to tell the cases apart. Folder and name are joined
    // with nothing between them, so the folder must end in a separator.
    const std::string folder = UnzipToTempFolder(TrimAsciiSpace(zipPath), failure);
    RowList names;
    if (folder.empty() || !ParseJsonRows(names, ListFolderFilesJson(folder)) || names.size() != 1 ||
        names[0].empty())
        return std::string();
    return folder + names[0][0];
}

namespace {

// The one text or table an uploaded zip holds, directly or inside the one zip it holds: a zip packed
// once more is unpacked again, one level only. The empty text when it holds anything else. The folders
// it unpacked into are added to `folders` (they are registered for deletion too).
std::string UnzipImportMember(const std::string& zipPath, StringList& folders, UnzipFailure& failure) {
    failure = UnzipFailure::kNone;
    std::string member = UnzipImportZip(zipPath, &failure);
    if (!member.empty())
        folders.push_back(GetPathFolder(member));
    // An empty member has no type, so a failed first unpacking passes this test by and ends as the
    // empty text. A zip found after the second unpacking is refused by the type test below.
    // `failure` then speaks of the inner archive, no longer of the outer one.
    if (FileTypeOf(member) == ".ZIP") {
        member = UnzipImportZip(member, &failure);
        if (!member.empty())
            folders.push_back(GetPathFolder(member));
    }
    const std::string type = FileTypeOf(member);
    return type == ".TXT" || type == ".DBF" ? member : std::string();
}

// The lines of a text without their line feeds (nor a carriage return before one), at most `limit`
// of them.
StringList FirstLines(std::string_view text, long long limit) {
    StringList lines;
    std::string_view line;
    // Empty lines count towards the limit. With a limit of 3, the lines "a", "", "b", "c" give
    // "a", "" and "b". A limit of 0 or less gives nothing.
    for (long long read = 0; read < limit && TakeLine(text, line); ++read) {
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
    }
    return lines;
}

// A table's TAB-separated lines with each value quoted where the import would read it otherwise.
std::string QuoteDbfTextFields(std::string_view text) {
    // Collected in a string of its own, because the caller assigns the result to the very string
    // that `text` views.
    std::string quoted;
    quoted.reserve(text.size());
    for (std::string_view line; TakeLine(text, line);) {
        // Ends only after a field without a following tab, so empty fields survive: "a" and a tab
        // make two fields, the second empty, and an empty line still makes one.
        for (;;) {
            const size_t tab = line.find('\t');
            quoted += QuoteDelimitedField(line.substr(0, tab), '\t', true);
            if (tab == std::string_view::npos)
                break;
            quoted += '\t';
            line.remove_prefix(tab + 1);
        }
        quoted += '\n';
    }
    return quoted;
}

}  // namespace

// ---- shared ----

std::string FindExchangeTaskList(const std::string& parameter, int modelType) {
    // The field rows must be present, but they do not choose the columns: the statement below
    // always yields the same ten.
    if (!HasFieldRows(parameter))
        return ListFailed();
    CGSysEnv& env = GetSysEnv();
    // The subselect admits the current user and the users whose level lies under this one. Its
    // inner join on US_MGT_LEVEL leaves out a user whose level is not stored, and that user's
    // tasks with it. The test state>0 hides files of a refused kind, recorded with 0, and the
    // tasks that the clear-all commands set to -1.
    const std::string level = TrimAsciiSpace(env.GetManagementLevelCode());
    // Texts are escaped once, by the reply writer. The user's and the level's names come last, for the
    // pages to show beside the login name and the level code.
    return env.queryToJson(
        "select a.task_id,a.upload_file,b.login_name as login_name,a.file_type,b.mgt_level_name,a.exe_state,"
        "a.state,a.exc_report,b.usr_name,b.level_title from EX_TASK_QUEUE a ,(select u.MGT_LEVEL as "
        "mgt_level_name,u.USR_ID as usr_id,u.LOGIN_NAME as login_name,ifnull(u.USR_NAME,'') as usr_name,"
        "ifnull(uml.MGT_LEVEL_NAME,'') as level_title "
        "from US_USER u,US_MGT_LEVEL uml where u.MGT_LEVEL = uml.MGT_LEVEL_CODE and (u.USR_ID=" +
            QuoteSqlText(env.GetCurrentUserID()) + " or " + BuildCodePrefixCondition("u.MGT_LEVEL", level) +
            ")) b where a.usr_id=b.usr_id and spe_code=" + QuoteSqlText(env.GetSpecCode()) +
            " and a.MODEL_TYPE=" + std::to_string(modelType) +
            " and (BUSI_TYPE=1 or BUSI_TYPE=3) and state>0 order by a.task_id",
        2, 0);
}

bool ReadTaskId(const std::string& parameter, std::string& id) {
    return ReadJsonId(parameter, "task_id#", id) && IsPositiveId(id);
}

bool ReadTaskIds(const std::string& parameter, StringList& ids) {
    ids.clear();
    std::string text;
    if (!ReadKey(parameter, "task_id#", text))
        return false;
    Json::Value value;
    // Ids come either as a JSON array or as text such as "3,7". A single number is no array and
    // takes the comma branch as a list of one.
    if (ParseJson(text, value) && value.isArray()) {
        if (!ReadJsonIdList(parameter, "task_id#", ids))
            return false;
    } else {
        StringList parts;
        SplitByComma(text, parts);
        for (const std::string& part : parts) {
            long long id = 0;
            if (!ReadIdText(part, id))
                return false;
            // Written anew from the number that was read, so a later statement gets plain digits
            // and not the page's text.
            ids.push_back(std::to_string(id));
        }
    }
    // One id of zero or below refuses the whole list, as does an empty list, so callers can join
    // the result into an "in (...)" without testing it again.
    for (const std::string& id : ids)
        if (!IsPositiveId(id))
            return false;
    return !ids.empty();
}

std::string AbortImportTask(const std::string& reason, const std::string& taskId) {
    // The id is joined in after its check, while the reason is free text and is therefore bound.
    // STATE 4 is one of the states that the clear-all commands collect. The "state" "1" below
    // means that the abort was recorded, not that the import went well.
    if (!IsPositiveId(taskId) ||
        GetSysEnv().compileDB(
            "update EX_TASK_QUEUE set EXE_STATE=4,STATE=4,EXC_REPORT=? where TASK_ID=" + taskId,
            {"操作中止!" + reason}) != 0)
        return R"({"state":"-1","value":"数据库操作异常!"})";
    return R"({"state":"1","value":"数据异常!"})";
}

// ---- import ----

std::string OneTabImportFindTaskList(const std::string& parameter) {
    return FindExchangeTaskList(parameter, 1);
}

std::string OneTabImportFindImportStatus(const std::string& parameter) {
    StringList ids;
    std::string columns;
    if (!ReadTaskIds(parameter, ids) || !ReadTaskColumns(parameter, columns))
        return ListFailed();
    return GetSysEnv().queryToJson("select " + columns + " from EX_TASK_QUEUE where task_id in (" +
                                       JoinTexts(ids, ",") + ") order by task_id",
                                   2, 0);
}

std::string OneTabImportUploadFile(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    std::string file, fileType;
    if (!ReadKey(parameter, "file#", file) || file.empty() || !ReadJsonId(parameter, "file_type#", fileType))
        return BuildFailureReply(kReplyUploadFailed);
    const std::string type = FileTypeOf(file);
    // A file of another kind is only recorded, in a state no list shows (a run refuses it by its kind);
    // one of the three kinds becomes a task only as a regular file of bounded size, which a run can read.
    const bool accepted = type == ".TXT" || type == ".DBF" || type == ".ZIP";
    if (accepted && ProbeFileForReading(file) != FileReadFailure::kNone)
        return BuildFailureReply(kReplyUploadFailed);
    if (type == ".ZIP") {
        // Unpacked only to be checked: the run unpacks it again.
        StringList folders;
        UnzipFailure failure = UnzipFailure::kNone;
        const bool holdsOne = !UnzipImportMember(file, folders, failure).empty();
        // The folders go before the outcome is looked at, so the refusals below and the accepted
        // upload share one clean-up.
        for (const std::string& folder : folders)
            DeleteFolderRecursive(folder);
        // Tested first, because an archive that is too large also yields no member and would
        // otherwise get the general text.
        if (failure == UnzipFailure::kTooLarge)
            return BuildFailureReply(kArchiveTooLargeText);
        if (!holdsOne)
            return BuildFailureReply(kReplyUploadFailed);
    }
    // The maximum over an empty table is null, which ifnull turns into 0, so the first task gets
    // id 1. The file type is joined in as a number; the path, user and SPE_CODE are bound. An
    // accepted file starts with STATE and EXE_STATE 1, another kind with 0 in both.
    std::string taskId;
    bool found = false;
    if (!env.tryGetFirstCell("select ifnull(max(TASK_ID),0)+1 from EX_TASK_QUEUE", taskId, found) ||
        env.compileDB(
            "insert into EX_TASK_QUEUE(TASK_ID,USR_ID,MODEL_TYPE,BUSI_TYPE,FILE_TYPE,UPLOAD_FILE,SPE_CODE,"
            "STATE,EXE_STATE) values(?,?,1,1," +
                fileType + ",?,?," + (accepted ? "1,1)" : "0,0)"),
            {taskId, env.GetCurrentUserID(), file, env.GetSpecCode()}) != 0)
        return BuildFailureReply(kReplyUploadFailed);
    // A file of another kind is answered with "state" "1" as well, but with an empty value and no
    // "task_id"; the missing id is how a caller can tell that no task was created.
    return "{\"state\":\"1\",\"value\":" + QuoteJsonText(accepted ? "任务创建成功" : "") +
           ",\"submit_man\":" + QuoteJsonText(env.GetLoginName()) +
           ",\"submit_level\":" + QuoteJsonText(env.GetManagementLevelCode()) +
           (accepted ? ",\"task_id\":" + QuoteJsonText(taskId) : std::string()) + "}";
}

bool ReadImportText(const std::string& filePath, bool withHeader, std::string& text, std::string& reply) {
    // Both outputs are emptied first: on true `text` is filled and `reply` stays empty, on false
    // `reply` holds the finished answer for the page.
    text.clear();
    reply.clear();
    const std::string type = FileTypeOf(filePath);
    // Four characters are at most a bare extension such as ".txt", so a usable path has five or
    // more.
    if (filePath.size() < 5 || (type != ".TXT" && type != ".DBF" && type != ".ZIP")) {
        reply = BuildFailureReply(kReplyTypeFailed);
        return false;
    }
    if (type == ".ZIP") {
        // The folders are not deleted here, since the member still has to be read out of them.
        StringList folders;
        UnzipFailure failure = UnzipFailure::kNone;
        const std::string member = UnzipImportMember(filePath, folders, failure);
        if (member.empty()) {
            reply = BuildFailureReply(failure == UnzipFailure::kTooLarge ? kArchiveTooLargeText : kReplyTypeFailed);
            return false;
        }
        // Goes one call deep at most: the member just found is a .TXT or .DBF, never another .ZIP.
        return ReadImportText(member, withHeader, text, reply);
    }
    // Read once: the encoding is guessed from the bytes read, and those bytes are decoded.
    std::string bytes;
    if (type == ".DBF") {
        // Its text is held whole: no larger a table than a text the readers take.
        if (ProbeFileForReading(filePath) != FileReadFailure::kNone) {
            reply = BuildFailureReply(kReplyFileUnreadable);
            return false;
        }
        // `withHeader` matters for a table only; a text file keeps whatever first line it has.
        if (!ReadDbfAsText(filePath, "\t", withHeader, bytes)) {
            reply = BuildFailureReply("生成TXT失败");
            return false;
        }
    } else if (ReadWholeFile(filePath, bytes) != FileReadFailure::kNone) {
        reply = BuildFailureReply(kReplyFileUnreadable);
        return false;
    }
    bool utf8 = false;
    text = DecodeTextBytes(bytes, &utf8);
    // An encoded surrogate pair is the character it encodes, as the import's reader of the text takes
    // it: no reply declared UTF-8 carries its six bytes.
    std::string decoded;
    // Decoded into a second string, so a failure leaves the first decoding in `text` untouched.
    if (utf8 && DecodeUtf8Text(text, decoded))
        text = std::move(decoded);
    // A table's value is its text whole: quoted where the import would otherwise trim it or unquote it.
    if (type == ".DBF")
        text = QuoteDbfTextFields(text);
    return true;
}

std::string OneTabImportFindfileData(const std::string& parameter) {
    std::string taskId, maxCount;
    long long limit = 0;
    if (!ReadTaskId(parameter, taskId) || !ReadJsonId(parameter, "max_count#", maxCount) ||
        !ReadIdText(maxCount, limit))
        return ListFailed();
    std::string file;
    bool found = false;
    // A failed read and a missing task row get the same reply.
    if (!GetSysEnv().tryGetFirstCell("select UPLOAD_FILE from EX_TASK_QUEUE where TASK_ID=" + taskId, file,
                                     found) ||
        !found)
        return BuildFailureReply(kReplyFailed);
    std::string text, reply;
    if (!ReadImportText(file, true, text, reply))
        return reply;
    if (HoldsZeroByte(text))
        return BuildFailureReply(kReasonZeroByte);
    StringList lines;
    // The limit is applied before empty lines are dropped, so the page may receive fewer than
    // "max_count" lines even from a longer file.
    for (const std::string& line : FirstLines(text, limit))
        if (!line.empty())
            lines.push_back(QuoteJsonText(line));
    // Reached by a file of empty lines as well as by one without content.
    if (lines.empty())
        return BuildFailureReply("错误:导入一个空的文件!");
    return "{\"state\":\"1\",\"value\":[" + JoinTexts(lines, ",") + "]}";
}

std::string ImportTaskFolder(const std::string& taskId) {
    return CGSysEnv::GetAppPath() + "/import/" + taskId;
}

void DeleteTaskImportFiles(const std::string& taskId) {
    // With an empty id the path below would be the whole import folder, and the files of all tasks
    // would be deleted.
    if (!IsPositiveId(taskId))
        return;
    DeleteFolderRecursive(ImportTaskFolder(taskId));
    std::remove(TaskRecordFile(taskId).c_str());
}

void DropTaskErrorTables(const std::string& taskId) {
    if (!IsPositiveId(taskId))
        return;
    // Each table carries the task id as its suffix: task 7 drops T_PriUni_Err_7, T_Err_7 and
    // T_Err_Recode_7.
    for (const char* prefix : {"T_PriUni_Err_", "T_Err_", "T_Err_Recode_"})
        GetSysEnv().dropTableIfExists(prefix + taskId);
}

std::string OneTabImportRemoveImport(const std::string& parameter) {
    std::string taskId;
    if (!ReadTaskId(parameter, taskId))
        return ListFailed();
    // A failed read is no single-table task: a package task's findings and tables would stay.
    std::string fileType;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select FILE_TYPE from EX_TASK_QUEUE where TASK_ID=" + taskId, fileType,
                                     found))
        return ListFailed();
    DeleteTaskImportFiles(taskId);
    // FILE_TYPE 5 marks a package task, which has validation rows, error tables and temporary
    // tables of its own. A task row that was not found leaves the type empty and takes the other
    // branch.
    if (fileType == "5") {
        if (!DeleteTaskValidationRows({taskId}))
            return ListFailed();
        DropTaskPackageErrorTables(std::stoll(taskId));
        DropTaskImportTempTables(std::stoll(taskId));
    } else {
        DropTaskErrorTables(taskId);
    }
    // The row goes last: if an earlier step refuses, the task can still be found and its removal
    // asked for again.
    return GetSysEnv().deleteDB("delete from EX_TASK_QUEUE where TASK_ID=" + taskId) == 0
               ? BuildSuccessReply("成功")
               : ListFailed();
}

std::string OneTabImportClearAll(const std::string&) {
    CGSysEnv& env = GetSysEnv();
    StringList ids;
    RowList tasks;
    if (!env.tryGetRows("select TASK_ID,FILE_TYPE from EX_TASK_QUEUE where MODEL_TYPE=1 "
                        "and BUSI_TYPE in (1,3) and SPE_CODE=" +
                            QuoteSqlText(env.GetSpecCode()) +
                            " and (state=10 or state=4 or state=3) order by TASK_ID",
                        tasks))
        return BuildFailureReply(kReplyFailed);
    for (const StringList& row : tasks) {
        // A row without a usable id is passed over and does not stop the clearing of the others.
        if (row.size() < 2 || !IsPositiveId(row[0]))
            continue;
        ids.push_back(row[0]);
        DeleteTaskImportFiles(row[0]);
        if (row[1] == "5")
            DropTaskPackageErrorTables(std::stoll(row[0]));
        else
            DropTaskErrorTables(row[0]);
    }
    if (!ids.empty() && !DeleteTaskValidationRows(ids))
        return BuildFailureReply(kReplyFailed);
    // Takes no task id and stands before the test for an empty list, so it runs even when there
    // was no task to clear.
    DropAllImportTempTables();
    if (ids.empty())
        return BuildSuccessReply("成功");
    // Unlike a single removal, this keeps the rows and sets them to -1, which the lists hide. As
    // they still count in max(TASK_ID), a new upload does not receive one of their ids.
    return env.updateDB("update EX_TASK_QUEUE set state=-1, exe_thread='gc_end' where TASK_ID in (" +
                        JoinTexts(ids, ",") + ")") == 0
               ? BuildSuccessReply("成功")
               : BuildFailureReply(kReplyFailed);
}

// ---- export ----

std::string OneTabExportFindTaskList(const std::string& parameter) {
    return FindExchangeTaskList(parameter, 2);
}

std::string OneTabExportFindExportState(const std::string& parameter) {
    StringList ids;
    // The field rows must be there, though the answer has three fixed columns whatever they name.
    if (!ReadTaskIds(parameter, ids) || !HasFieldRows(parameter))
        return ListFailed();
    return GetSysEnv().queryToJson("select task_id,exe_state,state from EX_TASK_QUEUE where TASK_ID in (" +
                                       JoinTexts(ids, ",") + ") order by task_id",
                                   0, 0);
}

namespace {

std::string SetSuspendFlag(const std::string& parameter, const char* flag) {
    std::string taskId;
    // Changes nothing but the flag in the task's row, 2 for a pause and 1 for a resume; no run is
    // stopped or started here.
    if (!ReadTaskId(parameter, taskId) ||
        GetSysEnv().updateDB(std::string("update EX_TASK_QUEUE set SUSSPEND_FLAG=") + flag +
                             " where TASK_ID=" + taskId) != 0)
        return ListFailed();
    return BuildSuccessReply("成功");
}

}  // namespace

std::string OneTabExportPauseTask(const std::string& parameter) {
    return SetSuspendFlag(parameter, "2");
}

std::string OneTabExportResumeTask(const std::string& parameter) {
    return SetSuspendFlag(parameter, "1");
}

namespace {

// The task's export file ("" when it has none); false when the task row cannot be read.
bool TryExportTaskFilePath(const std::string& taskId, std::string& path) {
    path.clear();
    std::string file;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select UPLOAD_FILE from EX_TASK_QUEUE where TASK_ID=" + taskId, file,
                                     found))
        return false;
    // A stored name that fails the check counts as no file: deletion leaves it alone, and the
    // address command answers with the bare Export folder.
    if (found && IsPlainFileName(file))
        path = CGSysEnv::GetAppPath() + "/Export/" + file;
    return true;
}

}  // namespace

bool DeleteExportTaskFiles(const std::string& taskId) {
    // A failed read is no "task without a file": the row would go and its file stay for good.
    std::string file;
    if (!IsPositiveId(taskId) || !TryExportTaskFilePath(taskId, file))
        return false;
    // The results of the two file removals are not looked at, so a file already gone does not keep
    // its task from being removed. Validation rows that cannot be deleted do.
    if (!file.empty())
        std::remove(file.c_str());
    std::remove(TaskRecordFile(taskId).c_str());
    return DeleteTaskValidationRows({taskId});
}

std::string OneTabExportRemove(const std::string& parameter) {
    std::string taskId;
    // The order matters: the file name is read from the task row, so the files must go before the
    // row does.
    if (!ReadTaskId(parameter, taskId) || !DeleteExportTaskFiles(taskId) ||
        GetSysEnv().deleteDB("delete from EX_TASK_QUEUE where TASK_ID=" + taskId) != 0)
        return BuildFailureReply("操作失败!");
    return BuildSuccessReply("成功");
}

std::string OneTabExportFindExportFileUrl(const std::string& parameter) {
    std::string taskId;
    if (!ReadTaskId(parameter, taskId))
        return ListFailed();
    bool queued = false;
    // Separates two cases that would otherwise both show an empty path: an unknown task answers
    // with no row, a known one without a file with the Export folder.
    if (!GetSysEnv().tryHasRow("select 1 from EX_TASK_QUEUE where TASK_ID=" + taskId, queued))
        return ListFailed();
    if (!queued)
        return R"({"state":"1","field":[],"value":[]})";
    std::string path;
    if (!TryExportTaskFilePath(taskId, path))
        return ListFailed();
    if (path.empty())
        path = CGSysEnv::GetAppPath() + "/Export/";
    return "{\"state\":\"1\",\"field\":[\"upload_file\"],\"value\":[[" + QuoteJsonText(path) + "]]}";
}

std::string OneTabExportClearAll(const std::string&) {
    CGSysEnv& env = GetSysEnv();
    // One condition serves the select and the update, so the rows marked are chosen by the same
    // rule as those whose files were deleted. It takes finished export tasks of users at or under
    // the current level.
    const std::string where =
        " where exists (select us.usr_id from US_USER US where US.USR_ID = EX_TASK_QUEUE.USR_ID AND " +
        BuildCodePrefixCondition("US.MGT_LEVEL", TrimAsciiSpace(env.GetManagementLevelCode())) +
        ") and MODEL_TYPE=2 and SPE_CODE=" + QuoteSqlText(env.GetSpecCode()) +
        " and (state=10 or state=4 or state=3)";
    RowList tasks;
    if (!env.tryGetRows("select TASK_ID from EX_TASK_QUEUE" + where + " order by TASK_ID", tasks))
        return BuildFailureReply(kReplyFailed);
    // Stops at the first task that fails, before any row is marked. Tasks already handled keep
    // their state, and a repeated call picks them up again, their missing files being no obstacle.
    for (const StringList& row : tasks)
        if (row.empty() || !DeleteExportTaskFiles(row[0]))
            return BuildFailureReply(kReplyFailed);
    return env.updateDB("update EX_TASK_QUEUE set state=-1, exe_thread='gc_end'" + where) == 0
               ? BuildSuccessReply("成功")
               : BuildFailureReply(kReplyFailed);
}

std::string ReadDownloadSource(const std::string& parameter) {
    std::string file;
    ReadKey(parameter, "file#", file);
    file = TrimAsciiSpace(file);
    // Cuts everything up to the last equals sign: "download?file=a.txt" becomes "a.txt", and a
    // name without the sign is used whole.
    const size_t equals = file.rfind('=');
    // A task list names its file bare, a page often below the program folder: never the working folder.
    return FindProducedFile(equals == std::string::npos ? file : file.substr(equals + 1));
}

std::string MainPageDownload(const std::string& parameter) {
    std::string file;
    ReadKey(parameter, "file#", file);
    if (TrimAsciiSpace(file).empty())
        return ListFailed();
    const std::string source = ReadDownloadSource(parameter);
    const std::string name = GetPathFileName(source);
    const size_t dot = name.rfind('.');
    // A name without a dot has no extension to keep (not the whole name again).
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // The upper-case form serves comparisons only; `extension` keeps its own case for the name
    // that is saved.
    const std::string upper = ToUpperAscii(extension);
    FileDialogRequest request;
    request.save = true;
    request.fileName = name;
    request.filter = upper == "TXT"   ? "文本文件 (*.txt)|*.txt||"
                     : upper == "ZIP" ? "ZIP 压缩文件 (*.zip)|*.zip||"
                     : upper == "DBF" ? "DBF 表 (*.dbf)|*.dbf||"
                     : upper == "XLS" ? "Excel 文件 (*.xls)|*.xls||"
                     : upper == "XLSX" ? "Excel 工作簿 (*.xlsx)|*.xlsx||"
                     : upper == "CSV" ? "csv 文件 (*.csv)|*.csv||"
                                      : "所有文件 (*.*)|*.*||";
    // The source is a file the page names: a regular file of bounded size.
    const FileReadFailure readable = ProbeFileForReading(source);
    // Both refusals come before the dialog, so the user is not asked for a place to put a file
    // that cannot be read. Only a missing file is named in its reply.
    if (readable == FileReadFailure::kMissing)
        return BuildFailureReply("下载失败：文件“" + name + "”已不存在");
    if (readable != FileReadFailure::kNone)
        return BuildFailureReply("下载失败");
    std::string chosen;
    // No choice made is no failure: the reply is a success without a path, which sets it apart
    // from a finished copy.
    if (!AskFileDialog(request, chosen))
        return BuildSuccessReply("成功");
    chosen = TrimAsciiSpace(chosen);
    // For a source "List.Txt", the choice "out" becomes "out.Txt", "out.TXT" stays as it is, and
    // "out.csv" becomes "out.csv.Txt".
    if (!extension.empty() && !ToUpperAscii(chosen).ends_with("." + upper))
        chosen += "." + extension;
    // The page tells the user where the file now is.
    const std::string saved = JoinStateOne("{\"value\":\"成功\",\"path\":" + QuoteJsonText(chosen) + "}");
    std::error_code failure;
    // Compares the files themselves and not the spelling of their paths. Choosing the source as
    // the target needs no copy and is answered as saved; if the comparison fails, the copy is
    // attempted.
    if (fs::exists(chosen, failure) && fs::equivalent(chosen, source, failure))
        return saved;
    // Read whole and written beside the chosen name: a failure leaves what stood there.
    if (!CopyWholeFile(source, chosen))
        return BuildFailureReply("下载失败");
    return saved;
}
