// The commands around a data package before its run: registering the uploaded zip as an import task,
// its state and reset, the package's file list and guide, the description of its forms with the system
// form proposed for each, and the candidate forms of one package form.

#include <algorithm>
#include <cctype>

#include "datapackage/PackageImport.h"
#include "datapackage/PackageImportSteps.h"
#include "datapackage/ValidationTables.h"
#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TextFile.h"
#include "env/ImportFolders.h"
#include "env/SysEnv.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// updateDB answers 0 for success. Turning that into a bool lets several statements be chained with
// || so that the first failure skips the ones after it.
bool Exec(const std::string& sql) {
    return GetSysEnv().updateDB(sql) == 0;
}

// A created task is named in the reply, so that the page's next step needs no guess.
std::string SubmitReply(bool success, const std::string& value, const std::string& taskId = "") {
    CGSysEnv& env = GetSysEnv();
    // The texts go through QuoteJsonText, which supplies the quotes around them, so none are
    // written here. Without a task id the task_id member is left out altogether, not sent empty.
    return std::string("{\"state\":\"") + (success ? "1" : "0") + "\",\"value\":" + QuoteJsonText(value) +
           ",\"submit_man\":" + QuoteJsonText(env.GetLoginName()) +
           ",\"submit_level\":" + QuoteJsonText(env.GetManagementLevelCode()) +
           (taskId.empty() ? std::string() : ",\"task_id\":" + QuoteJsonText(taskId)) + "}";
}

// The new task's id in `taskId`; false when it cannot be written or read back.
bool InsertImportTask(const std::string& fileType, const std::string& file, int state, int exeState,
                      std::string& taskId) {
    CGSysEnv& env = GetSysEnv();
    bool found = false;
    // The maximum over an empty table is null; ifnull makes it 0, so the first task gets id 1.
    // With a highest id of 41 the new task gets 42.
    if (!env.tryGetFirstCell("select ifnull(max(TASK_ID),0)+1 from EX_TASK_QUEUE", taskId, found) || !found)
        return false;
    long long userId = 0;
    // The id is parsed and written out again, so only a number or the bare word NULL can reach the
    // statement, where it stands without quotes.
    std::string user = ReadIdText(env.GetCurrentUserID(), userId) ? std::to_string(userId) : "NULL";
    // The path and the spec code are bound as parameters because they are free text. The rest is
    // pasted in unquoted, so fileType has to arrive as an id that ReadJsonId has accepted.
    return env.compileDB(
               "insert into EX_TASK_QUEUE(TASK_ID,USR_ID,STATE,EXE_STATE,MODEL_TYPE,BUSI_TYPE,"
               "FILE_TYPE,UPLOAD_FILE,SPE_CODE) values(" +
                   taskId + "," + user + "," + std::to_string(state) + "," + std::to_string(exeState) + "," +
                   std::to_string(kTaskImport) + "," + std::to_string(kTaskDataPackage) + "," + fileType +
                   ",?,?)",
               {file, env.GetSpecCode()}) == 0;
}

// An empty listing counts as a failure, and names is assigned only after the listing has parsed,
// so a failed call leaves the caller's list as it was.
bool ParseNames(const std::string& listing, StringList& names) {
    RowList rows;
    if (listing.empty() || !ParseJsonRows(rows, listing))
        return false;
    names = FirstTexts(rows);
    return true;
}

bool EndsWithIndexTxt(const std::string& name) {
    // The length test must come first: for a name under 9 characters the subtraction would wrap
    // round and substr would throw. Both "index.txt" and "S1_Index.TXT" match, as only the
    // upper-cased ending is compared.
    return name.size() >= 9 && ToUpperAscii(name.substr(name.size() - 9)) == "INDEX.TXT";
}

// The forms the role may use, as a list for "in (...)"; false when they cannot be read.
[[nodiscard]] bool ReadPermittedFormIds(std::string& ids) {
    // Trailing commas would break the "in (...)" the callers build, so "12,15," becomes "12,15".
    // An empty list becomes NULL, which equals no FORM_ID: a role without forms then finds no
    // form, and that is not reported as a failed read.
    if (!GetPermittedFormIds(GetSysEnv().GetUserRoleId(), false, ids))
        return false;
    while (!ids.empty() && ids.back() == ',')
        ids.pop_back();
    if (ids.empty())
        ids = "NULL";
    return true;
}

// The code of a permitted form whose column holds the value ("" for none); false when it cannot be read.
[[nodiscard]] bool MatchFormBy(const std::string& column, const std::string& value,
                               const std::string& permitted, std::string& code) {
    // The column name is pasted in as it stands, so callers pass literals; the value comes from
    // the package and is quoted. No matching row is still a success, and `found` is therefore not
    // passed on.
    bool found = false;
    return GetSysEnv().tryGetFirstCell("select FORM_CODE from RE_FORM where " + column + "=" +
                                           QuoteSqlText(value) + " and FORM_ID in (" + permitted + ")",
                                       code, found);
}

// The system form proposed for a package form: by code, by table type, by name ("" for none); false when
// a read fails.
[[nodiscard]] bool MatchPackageForm(const std::string& tabNum, const std::string& tabCode,
                                    const std::string& tabName, const std::string& permitted,
                                    std::string& code) {
    // Each later lookup runs only while code is still empty, and a failed read ends the chain with
    // false. If tabNum matches nothing and tabCode does, the form of that table type is proposed
    // and the name is never queried.
    return MatchFormBy("FORM_CODE", tabNum, permitted, code) &&
           (!code.empty() || MatchFormBy("TAB_TYPE_CODE", tabCode, permitted, code)) &&
           (!code.empty() || MatchFormBy("FORM_NAME", tabName, permitted, code));
}

}  // namespace

bool IsNamePart(const std::string& text) {
    // The byte is taken as unsigned char because isalnum is undefined for negative values, which
    // bytes of Chinese text can have. Empty text is refused too: all_of alone would accept it.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// text is written only after the bytes were read, so the caller's value survives a failed read.
bool ReadPackageMemberText(const std::string& path, std::string& text) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return false;
    text = DecodeFileText(bytes);
    return true;
}

bool ReadGuideTabList(const std::string& guide, std::string& tabList, RowList& elements, std::string& message,
                      const char* missing) {
    // Two failures are told apart: no tabList or an empty one gives the caller's `missing` text,
    // while a tabList that does not parse or has no entries gives the parsing message. message
    // stays untouched on success.
    if (!GetJsonPathValue(tabList, "tabList#", guide, 1) || tabList.empty()) {
        message = missing;
        return false;
    }
    if (!ParseJsonRows(elements, tabList) || elements.empty()) {
        message = "解析数据包向导文件中tabList参数失败";
        return false;
    }
    return true;
}

bool ReadGuideEntryKey(const std::string& element, const std::string& key, std::string& value,
                       std::string& message) {
    // The "#" belongs to the path lookup only; the message names the bare key, so the user reads
    // tabNum and not tabNum#.
    if (!GetJsonPathValue(value, key + "#", element, 1) || value.empty()) {
        message = "解析数据包向导文件中" + key + "参数失败";
        return false;
    }
    return true;
}

// The checks run from cheap to costly: parameters, file ending, file probe, unpacking, member
// names, version. The task row is inserted last, so a refused package leaves no row in
// EX_TASK_QUEUE.
std::string CreateDataPackageImportTask(const std::string& parameter) {
    const std::string failed = BuildFailureReply("解析文件发生错误,可能是选择文件不对!");
    const std::string badPackage = "数据包文件格式有误!";
    std::string file, fileType;
    if (!GetJsonPathValue(file, "file#", parameter, 1) || file.empty() ||
        !ReadJsonId(parameter, "file_type#", fileType))
        return failed;
    // The length is tested before substr for the same reason as in EndsWithIndexTxt. The
    // comparison ignores case, so "a.Zip" passes.
    if (file.size() < 4 || ToUpperAscii(file.substr(file.size() - 4)) != ".ZIP")
        return failed;
    // A missing package cannot be unzipped; a device or a huge file is refused before it is read.
    const FileReadFailure package = ProbeFileForReading(file);
    if (package == FileReadFailure::kMissing)
        return BuildFailureReply(badPackage);
    if (package != FileReadFailure::kNone)
        return BuildFailureReply(kReplyFileUnreadable);
    UnzipFailure unzipped = UnzipFailure::kNone;
    const std::string folder = UnzipToTempFolder(file, &unzipped);
    // The size refusal is tested before the empty folder, because it has a message of its own that
    // the general one about a bad package would hide.
    if (unzipped == UnzipFailure::kTooLarge)
        return BuildFailureReply(kArchiveTooLargeText);
    StringList names;
    if (folder.empty() || !ParseNames(ListFolderFilesJson(folder), names) || names.empty())
        return BuildFailureReply(badPackage);
    // This refusal goes through SubmitReply, so unlike the others here it also carries the
    // submitting user and level, with state 0 and no task_id.
    if (names.size() < 3)
        return SubmitReply(false, badPackage);
    auto version = std::find(names.begin(), names.end(), "zipVerDesc.txt");
    // The version file is optional and looked up by its exact name; a package without it goes on
    // with no version check. Once it is there, it must be readable, not empty and acceptable.
    if (version != names.end()) {
        std::string text;
        StringList supported;
        SplitByComma(GetSysEnv().prefs.suportedVerId_Data, supported);
        const std::string refused = "所要导入的文件和当前系统不一致，需要升级开发包!";
        if (!ReadPackageMemberText(folder + *version, text) || text.empty())
            return BuildFailureReply(refused);
        const std::string verId = ReadJsonPathText(text, "verId#");
        // Entries of the preference are trimmed and compared without regard to case: with "V2, v3"
        // configured, a package of verId "V3" is known. An empty verId is refused outright, since
        // it could otherwise equal an empty entry of the list.
        const bool known =
            !verId.empty() && std::any_of(supported.begin(), supported.end(), [&](const std::string& s) {
                return ToUpperAscii(TrimAsciiSpace(s)) == ToUpperAscii(verId);
            });
        if (!known || ReadJsonPathText(text, "zipDataType#") != "3")
            return BuildFailureReply(refused);
    }
    std::string taskId;
    if (!InsertImportTask(fileType, file, kTaskStateUploaded, kTaskRunning, taskId))
        return failed;
    return SubmitReply(true, "任务创建成功", taskId);
}

std::string DataImportFindValidateInfo(const std::string& parameter) {
    const std::string failed = BuildFailureReply("获取同类表式失败！");
    StringList ids;
    std::string one;
    // task_id may be a single id or a list of them. The single form is tried first, and the
    // request fails only when neither can be read.
    if (ReadJsonId(parameter, "task_id#", one))
        ids.push_back(one);
    else if (!ReadJsonIdList(parameter, "task_id#", ids) || ids.empty())
        return failed;
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select exe_state,state from EX_TASK_QUEUE where task_id in (" + JoinTexts(ids, ",") + ")",
            rows) ||
        rows.empty() || rows[0].size() < 2)
        return failed;
    // The states are written into the reply without quotes, so a value that is no integer, such as
    // an empty cell, is sent as null to keep the JSON valid.
    auto number = [](const std::string& v) { return IsIntegerText(v) ? v : std::string("null"); };
    return "{\"state\":\"1\",\"value\":{\"exe_state\":" + number(rows[0][0]) +
           ",\"state\":" + number(rows[0][1]) + "}}";
}

std::string DataImportResetTask(const std::string& parameter) {
    const std::string failed = BuildFailureReply("重新设置导入任务失败!");
    std::string taskId;
    // The id is pasted into the update below, so nothing is touched unless the parameter holds a
    // readable one.
    if (!ReadJsonId(parameter, "task_id#", taskId))
        return failed;
    // The findings go with their records: a detail row left behind would belong to no form.
    if (!Exec("update EX_TASK_QUEUE set EXE_STATE=1,DESC_GUIDE='',STATE=1 where TASK_ID = " + taskId) ||
        !DeleteTaskValidationRows({taskId}))
        return failed;
    return BuildSuccessReply("重新设置导入任务成功!");
}

// Unpacks the task's package anew on each call and hands the folder to the caller, who then owns
// it: DataImportFindAKindForm deletes it after reading the guide, while DataImportFindDescribe
// keeps it and returns its path as zipPath.
bool GetDataPackageFileList(const std::string& taskId, std::string& folder, StringList& names,
                            std::string& guideName, std::string& message) {
    long long id = 0;
    std::string package;
    bool found = false;
    // The id goes into the statement as the parsed number, not as the text received. A bad id, a
    // failed read and an unknown task all give the same message.
    if (!ReadIdText(taskId, id) ||
        !GetSysEnv().tryGetFirstCell(
            " select UPLOAD_FILE from EX_TASK_QUEUE where TASK_ID=" + std::to_string(id), package, found) ||
        !found) {
        message = "在设定路径未找到数据包";
        return false;
    }
    UnzipFailure unzipped = UnzipFailure::kNone;
    // A package that fails the probe is not unpacked: folder stays empty and `unzipped` keeps
    // kNone, so the general unpacking message follows and not the one about size.
    folder = ProbeFileForReading(package) == FileReadFailure::kNone ? UnzipToTempFolder(package, &unzipped)
                                                                     : std::string();
    if (folder.empty()) {
        message = unzipped == UnzipFailure::kTooLarge ? kArchiveTooLargeText : "数据包解压失败";
        return false;
    }
    const std::string listing = ListFolderFilesJson(folder);
    if (listing.empty()) {
        message = "数据包解压失败";
        return false;
    }
    if (!ParseNames(listing, names)) {
        message = "获取文件名数组失败";
        return false;
    }
    // Cleared first, so that a name left over from the caller cannot pass for a guide. The loop
    // does not stop at a match: if several members end in INDEX.TXT, the last one listed is used.
    guideName.clear();
    for (const std::string& name : names)
        if (EndsWithIndexTxt(name))
            guideName = name;
    if (guideName.empty()) {
        message = "数据包中未找到索引文件";
        return false;
    }
    return true;
}

// Only the size message reaches the user unchanged, recognised by its text; each caller replaces
// the others with its own wording. A reworded copy of that message in GetDataPackageFileList would
// no longer be recognised here.
std::string NamePackageListFailure(const std::string& message, const char* otherwise) {
    return message == kArchiveTooLargeText ? message : std::string(otherwise);
}

// Unpacks the package, reads its guide and answers one row per form entry, with the system form
// that MatchPackageForm proposes. One unreadable entry fails the whole reply, so the page never
// gets a partial list.
std::string DataImportFindDescribe(const std::string& parameter) {
    const std::string failed = BuildFailureReply("解压失败");
    std::string taskId, folder, guideName, message, guide;
    StringList names;
    if (!ReadJsonId(parameter, "task_id#", taskId))
        return BuildFailureReply("获取数据包信息失败");
    if (!GetDataPackageFileList(taskId, folder, names, guideName, message))
        return BuildFailureReply(NamePackageListFailure(message, "解压失败"));
    if (!ReadPackageMemberText(folder + guideName, guide))
        return failed;
    RowList elements;
    std::string tabList;
    if (!ReadGuideTabList(guide, tabList, elements, message))
        return failed;
    std::string permitted;
    if (!ReadPermittedFormIds(permitted))
        return BuildFailureReply(kReplyFailed);
    std::string rows;
    for (const StringList& element : elements) {
        if (element.empty())
            return failed;
        // The order of the keys fixes the positions used below: 0 tabNum, 1 tabName, 2 period, 3
        // mgtLevel, 4 tabCode, 5 rptCount. Changing it means changing the matching call and the
        // row built at the end of the loop.
        StringList values;
        for (const char* key : {"tabNum#", "tabName#", "period#", "mgtLevel#", "tabCode#", "rptCount#"}) {
            values.push_back(ReadJsonPathText(element[0], key));
            if (values.back().empty())
                return failed;
        }
        // Five empty texts stand in for the system form, so a package form without a match still
        // yields a row of ten values.
        StringList system(5);
        std::string proposed;
        RowList found;
        // A failed read must not show a package form as one without its system form.
        if (!MatchPackageForm(values[0], values[4], values[1], permitted, proposed) ||
            (!proposed.empty() &&
             !GetSysEnv().tryGetRows(
                 "select F.form_code,F.form_name,F.form_id,T.TAB_TYPE_CODE,T.cur_period from "
                 "RE_FORM F, RE_TAB_TYPE T where F.FORM_CODE=" +
                     QuoteSqlText(proposed) + " and F.TAB_TYPE_CODE=T.TAB_TYPE_CODE",
                 found)))
            return BuildFailureReply(kReplyFailed);
        // The join with RE_TAB_TYPE can come back empty even for a proposed form, when its table
        // type has no row; the system columns then stay empty.
        if (!found.empty() && found[0].size() >= 5)
            system = found[0];
        // The page reads these by position. The system values are not in the order selected: code,
        // name, current period (4) and table type (3) come first, then the package's report count,
        // and the form id (2) closes the row.
        rows += std::string(rows.empty() ? "" : ",") + "[" + QuoteJsonText(values[0]) + "," +
                QuoteJsonText(values[1]) + "," + QuoteJsonText(values[2]) + "," + QuoteJsonText(values[3]) +
                "," + QuoteJsonText(system[0]) + "," + QuoteJsonText(system[1]) + "," +
                QuoteJsonText(system[4]) + "," + QuoteJsonText(system[3]) + "," + QuoteJsonText(values[5]) +
                "," + QuoteJsonText(system[2]) + "]";
    }
    std::string zipDate;
    if (std::find(names.begin(), names.end(), "zipVerDesc.txt") != names.end()) {
        std::string version;
        if (!ReadPackageMemberText(folder + "zipVerDesc.txt", version))
            return failed;
        zipDate = ReadJsonPathText(version, "zipDate#");
    }
    // Only the separators go, so a time such as 10:20:30 is sent as 102030. Without a version file
    // the date is simply empty.
    zipDate.erase(std::remove_if(zipDate.begin(), zipDate.end(),
                                 [](char c) { return c == ':' || c == '-' || c == ' '; }),
                  zipDate.end());
    std::string tabListJson = tabList;
    // tabList goes into the reply as JSON, not as a quoted text, so it is parsed and written back
    // compactly. Text that this parser does not take is passed on as the guide had it.
    Json::Value parsed;
    if (ParseJson(tabList, parsed))
        tabListJson = WriteJsonCompact(parsed);
    std::string zipPath = QuoteJsonText(folder), slashed;
    // Each slash is written as \/, which a JSON reader turns back into a plain slash. This has to
    // follow the quoting: done before it, the added backslash would itself be escaped.
    for (char c : zipPath) {
        if (c == '/')
            slashed += '\\';
        slashed += c;
    }
    return "{\"state\":\"1\",\"value\":[" + rows + "],\"zipPath\":" + slashed +
           ",\"desc\":" + QuoteJsonText(ReadJsonPathText(guide, "readme#")) + ",\"tabList\":" + tabListJson +
           ",\"zipdate\":" + QuoteJsonText(zipDate) + "}";
}

// Answers the columns the page asks for, for the permitted forms that share the code, the table
// type or the name of one package form. `order` is the zero-based position of that form in the
// guide's tabList.
std::string DataImportFindAKindForm(const std::string& parameter) {
    const std::string failed = BuildFailureReply("获取同类表式失败！");
    std::string fields, taskId, order;
    RowList fieldRows;
    long long index = 0;
    if (!GetJsonPathValue(fields, "field#", parameter, 1) || !ParseJsonRows(fieldRows, fields) ||
        fieldRows.empty() || !ReadJsonId(parameter, "taskId#", taskId) ||
        !ReadJsonId(parameter, "order#", order) || !ReadIdText(order, index) || index < 0)
        return failed;
    std::string columns;
    for (const StringList& row : fieldRows) {
        // These texts become column names of the query and cannot be quoted as values, so anything
        // but letters, digits and "_" is refused.
        if (row.empty() || !IsNamePart(row[0]))
            return failed;
        columns += (columns.empty() ? "" : ",") + row[0];
    }
    std::string folder, guideName, message, guide;
    StringList names;
    if (!GetDataPackageFileList(taskId, folder, names, guideName, message))
        return BuildFailureReply(NamePackageListFailure(message, "获取数据包文件列表失败"));
    RowList elements;
    std::string tabList;
    // Only the guide is read: the unpacked package goes at once, as no clean-up follows this command.
    const bool read = ReadPackageMemberText(folder + guideName, guide);
    DeleteFolderRecursive(folder);
    if (!read)
        return BuildFailureReply("读取数据包向导文件失败");
    if (!ReadGuideTabList(guide, tabList, elements, message))
        return BuildFailureReply(message);
    // The upper bound is known only now that the guide has been read; negative positions were
    // refused with the parameters.
    if (index >= static_cast<long long>(elements.size()) || elements[index].empty())
        return failed;
    const std::string& element = elements[index][0];
    std::string tabNum, tabCode, tabName;
    if (!ReadGuideEntryKey(element, "tabNum", tabNum, message) ||
        !ReadGuideEntryKey(element, "tabCode", tabCode, message) ||
        !ReadGuideEntryKey(element, "tabName", tabName, message))
        return BuildFailureReply(message);
    std::string permitted;
    if (!ReadPermittedFormIds(permitted))
        return failed;
    StringList codes;
    std::string byCode, byType;
    RowList byName;
    // Unlike MatchPackageForm, all three lookups run whatever the earlier ones found, since the
    // page wants every candidate. Code and table type contribute one form at most, the name all
    // forms that bear it.
    if (!MatchFormBy("FORM_CODE", tabNum, permitted, byCode) ||
        !MatchFormBy("TAB_TYPE_CODE", tabCode, permitted, byType) ||
        !GetSysEnv().tryGetRows("select FORM_CODE from RE_FORM where FORM_NAME=" + QuoteSqlText(tabName) +
                                    " and FORM_ID in (" + permitted + ")",
                                byName))
        return failed;
    // byCode serves only as the sign of a match: the query compared FORM_CODE with tabNum, so
    // tabNum is the code.
    if (!byCode.empty())
        codes.push_back(QuoteSqlText(tabNum));
    if (!byType.empty())
        codes.push_back(QuoteSqlText(byType));
    for (const StringList& row : byName)
        if (!row.empty())
            codes.push_back(QuoteSqlText(row[0]));
    // A code found by two of the lookups may stand twice in the list, which changes nothing in an
    // "in". With no candidate the list is NULL and the answer has no rows.
    return GetSysEnv().queryToJson("select distinct " + columns + " from RE_FORM where FORM_CODE in (" +
                                       (codes.empty() ? std::string("NULL") : JoinTexts(codes, ",")) + ")",
                                   2, 0);
}

// Takes the reason from the `value` of the reply the command has already produced and stores it on
// the task. Its own reply tells only whether the recording worked.
std::string RecordDataPackageTaskFailure(const std::string& parameter, const std::string& reply,
                                         int modelType) {
    // An import's job is the one it was asked to run; an export names the job it started in its reply,
    // and one refused before it started leaves its job as it was.
    std::string taskId, reason;
    // Without a task id there is no row to mark, and that is a success, not an error.
    if (!ReadJsonId(modelType == kTaskExport ? reply : parameter, "task_id#", taskId))
        return BuildSuccessReply();
    GetJsonPathValue(reason, "value#", reply, 1);
    // A reason that is missing or only blanks is replaced by a general one, so a failed task
    // always has a text to show.
    reason = TrimAsciiSpace(reason);
    if (reason.empty())
        reason = modelType == kTaskExport ? "导出失败" : "导入失败";
    // Only a data package task of the run's kind, and one the run did not finish, takes the failure.
    if (GetSysEnv().compileDB("update EX_TASK_QUEUE set STATE=" + std::to_string(kTaskStateAborted) +
                                  ",EXE_STATE=" + std::to_string(kTaskFailed) +
                                  ",EXC_REPORT=? where TASK_ID=" + taskId +
                                  " and MODEL_TYPE=" + std::to_string(modelType) +
                                  " and BUSI_TYPE=" + std::to_string(kTaskDataPackage) + " and STATE<>10",
                              {reason}) != 0)
        return BuildFailureReply("记录任务失败原因失败");
    return BuildSuccessReply();
}
