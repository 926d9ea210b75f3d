#include "indicators/IndicatorExport.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorSetCopies.h"
#include "indicators/IndicatorStructure.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/TextReplace.h"

namespace {

constexpr const char* kExportFailed = "导出失败";
constexpr const char* kExportSucceeded = "导出成功";

// The text column's cell as the file carries it: one field per extra value, each value's own text (a
// comma, quote or backslash in it included). A text that is no list of values (an old store's) has its
// commas become TABs and its double quotes dropped.
std::string SpreadTextColumn(const std::string& cell) {
    StringList texts;
    if (ReadOthersTexts(cell, texts))
        return JoinTexts(texts, "\t");
    std::string spread;
    for (char c : cell) {
        if (c == ',')
            spread += '\t';
        else if (c != '"')
            spread += c;
    }
    return spread;
}

// A cell's text as the file carries it, before its encoding.
std::string FileCell(const CWorkDesc& desc, int column, const std::string& cell) {
    return column == desc.commaColumn ? SpreadTextColumn(cell) : cell;
}

enum class ExportOutcome { Done, Failed, Cancelled };

ExportOutcome WriteExportFile(CDatabaseHolder& database, const CWorkDesc& desc,
                              const std::atomic<int>& keepRunning) {
    CppSQLite3Table table;
    try {
        table = database.connection.LoadTable(desc.GetSql());
    } catch (...) {
        return ExportOutcome::Failed;
    }
    // Written beside the file and renamed over it once whole: a failed or cancelled export leaves the
    // file as it was.
    CFileWriter file;
    if (!file.Open(desc.GetOutputFile()))
        return ExportOutcome::Failed;
    // The file is in the system code page as peers read it, unless a value holds a character the code
    // page cannot: then the whole file is UTF-8 with its byte-order mark, which the import reads as such,
    // rather than losing the character to "?".
    bool utf8 = false;
    for (int row = 0; row < table.GetRowCount() && !utf8; ++row) {
        table.SelectRow(row);
        for (int column = 0; column < table.GetColumnCount() && !utf8; ++column) {
            const std::string cell = FileCell(desc, column, table.GetCellText(column));
            utf8 = !IsAsciiText(cell) && ConvertNarrowToWide(ConvertWideToNarrow(cell)) != cell;
        }
    }
    const auto encode = [utf8](const std::string& text) { return utf8 ? text : ConvertWideToNarrow(text); };
    if (utf8 && !file.Write("\xEF\xBB\xBF"))
        return ExportOutcome::Failed;
    const std::string separator = encode(desc.GetSeparator());
    for (int row = 0; row < table.GetRowCount(); ++row) {
        if (keepRunning.load() == 0)
            return ExportOutcome::Cancelled;
        table.SelectRow(row);
        std::string line = row > 0 ? "\r\n" : "";
        for (int column = 0; column < table.GetColumnCount(); ++column) {
            if (column > 0)
                line += separator;
            line += encode(FileCell(desc, column, table.GetCellText(column)));
        }
        if (!file.Write(line))
            return ExportOutcome::Failed;
    }
    return file.Close() ? ExportOutcome::Done : ExportOutcome::Failed;
}

}  // namespace

// The code of a set that exists, and a plain file name (no folder part, no control byte).
bool IsExportableSetCode(const std::string& setCode, bool& exportable) {
    exportable = false;
    if (setCode.empty() || setCode.find('/') != std::string::npos ||
        setCode.find('\\') != std::string::npos || setCode.find("..") != std::string::npos ||
        std::any_of(setCode.begin(), setCode.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        return true;
    return GetSysEnv().tryHasRow(
        "select 1 from IN_INDICATOR_SET where ISET_CODE=" + QuoteSqlText(setCode) + " limit 1", exportable);
}

std::string GetIndicatorExportFilePath(const std::string& setCode) {
    const std::string appPath = CGSysEnv::GetAppPath();
    if (MakeSubFolders(appPath, "Export/") != 1)
        return {};
    return appPath + "/Export/" + setCode + ".txt";
}

void CExportIndWork::Run(CWorkDesc* desc) {
    const CTaskKey key{desc->GetUserId(), kTaskExport, kTaskIndicators, desc->GetSpecCode()};
    CDatabaseHolder database;
    if (!database.openDB(desc->GetDbPath())) {
        std::fprintf(stderr, "tabron: indicator export: the database %s does not open\n",
                     desc->GetDbPath().c_str());
        return;
    }
    ExportOutcome outcome = ExportOutcome::Failed;
    try {
        outcome = WriteExportFile(database, *desc, keepRunning);
    } catch (...) {
        outcome = ExportOutcome::Failed;
    }
    // An end that cannot be written leaves the job failed instead (its file gone), never running.
    bool ended = false;
    if (outcome == ExportOutcome::Cancelled)
        ended = DeleteTaskRecord(database, key) == 0;
    else if (outcome == ExportOutcome::Done)
        ended = UpdateTaskRecord(database, key, kTaskStateFinished, kTaskSucceeded, kExportSucceeded) == 0;
    if (!ended) {
        if (outcome == ExportOutcome::Done)
            RemoveFileSynced(desc->GetOutputFile());
        EndTaskRecordAsFailed(database, key, std::nullopt, kExportFailed);
    }
    database.closeDB();
}

std::string IndicatorExportExportIndicator(const std::string& parameter) {
    std::string setCode;
    bool exportable = false;
    if (!ReadKey(parameter, "iset_code#", setCode))
        return BuildBadParameterReply();
    if (!IsExportableSetCode(setCode, exportable))
        return BuildFailureReply("失败");
    if (!exportable)
        return BuildBadParameterReply();
    // A set the user is changing shows its working copy: that is what the user sees and exports, the
    // live set (perhaps still empty) otherwise.
    std::string table = "IN_INDICATOR", listedCode = setCode;
    const int editor = CheckIndicatorSetEditor(setCode, 0);
    if (editor < 0 || (editor == 2 && !GetWorkingSetCode(setCode, listedCode)))
        return BuildFailureReply("失败");
    if (editor == 2)
        table = "IN_INDICATOR2";
    std::string path = GetIndicatorExportFilePath(setCode);
    if (path.empty())
        return BuildFailureReply("失败");
    path = ReplaceAllText(path, "\\", "/");
    CGSysEnv& env = GetSysEnv();
    const CTaskKey key = CurrentTaskKey(kTaskExport, kTaskIndicators);
    if (InsertTaskRecord(env, key, kTaskStateExporting, kTaskRunning, path) != 0)
        return BuildFailureReply("失败");
    auto desc = std::make_unique<CWorkDesc>();
    desc->SetSql(" select INDICATOR_ID,LAYER,CODE,INDICATOR_NAME,INDICATOR_GUID,OTHERS from " + table +
                 " where ISET_CODE=" + QuoteSqlText(listedCode) + " order by SEQ_NUM");
    desc->SetOutputFile(path);
    desc->SetSeparator("\t");
    desc->SetDbPath(CGSysEnv::GetAppPath() + "/DB/tabron.db");
    desc->commaColumn = 5;
    desc->SetUserId(key.userId);
    desc->SetSpecCode(key.specCode);
    if (!env.pool ||
        !env.pool->Post(kExportIndicatorWork, std::make_shared<CExportIndWork>(), std::move(desc)))
        return BuildFailureReply("失败");
    return "{\"state\":\"1\",\"fileUrl\":" + QuoteJsonText(path) + "}";
}

std::string IndicatorExportFindExportState(const std::string& parameter) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskExport, kTaskIndicators),
                        "EXE_STATE,STATE,UPLOAD_FILE", values, found))
        return BuildFailureReply("失败");
    if (!found)
        return R"({"state":"1","value":{"exe_state":"","state":"0","url":""}})";
    return "{\"state\":\"1\",\"value\":{\"state\":" + QuoteJsonText(values[1]) +
           ",\"exe_state\":" + QuoteJsonText(values[0]) + ",\"url\":" + QuoteJsonText(values[2]) + "}}";
}

std::string IndicatorExportGetExportInfo(const std::string& parameter) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskExport, kTaskIndicators), "IMPORT_REPORT", values,
                        found) ||
        !found)
        return BuildFailureReply("失败");
    return BuildSuccessReply(values[0]);
}

std::string IndicatorExportFindExportSetting(const std::string& parameter) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskExport, kTaskIndicators), "UPLOAD_FILE", values,
                        found) ||
        !found)
        return BuildFailureReply("失败");
    return BuildSuccessReplyJson(EmbedJsonText(values[0]));
}

std::string IndicatorExportCancelExport(const std::string& parameter) {
    // A finished work has left the pool; its row keeps the final codes, so that completing the job
    // still finds it and removes the file with it.
    CGSysEnv& env = GetSysEnv();
    const CTaskKey key = CurrentTaskKey(kTaskExport, kTaskIndicators);
    if (!(env.pool && env.pool->FindWork(kExportIndicatorWork))) {
        bool succeeded = false;
        bool failed = false;
        if (!HasTaskRecordWithExeState(env, key, kTaskSucceeded, succeeded) ||
            !HasTaskRecordWithExeState(env, key, kTaskFailed, failed))
            return BuildFailureReply("失败");
        if (succeeded || failed)
            return BuildSuccessReply("取消成功");
    }
    return CancelTaskJob(kExportIndicatorWork, kTaskExport, kTaskIndicators);
}

std::string IndicatorExportCompleteExport(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    const CTaskKey key = CurrentTaskKey(kTaskExport, kTaskIndicators);
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(env, key, "UPLOAD_FILE", values, found))
        return BuildFailureReply("失败");
    if (!found)
        return BuildSuccessReply("成功");
    if (!values[0].empty())
        RemoveFileSynced(values[0]);
    if (DeleteTaskRecord(env, key) != 0)
        return BuildFailureReply("失败");
    return BuildSuccessReply("成功");
}
