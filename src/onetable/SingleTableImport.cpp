#include "onetable/SingleTableImport.h"

#include <json/json.h>

#include <filesystem>

#include "datapackage/ExportConditions.h"
#include "datapackage/ValidationTables.h"
#include "db/DatabaseHolder.h"
#include "db/DelimitedText.h"
#include "db/SqlText.h"
#include "env/ProgressThreadDlg.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "forms/MainSubRelations.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "onetable/ExchangeTasks.h"
#include "onetable/ImportGuide.h"
#include "onetable/ImportStaging.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/DeclaredPlaces.h"
#include "reportdata/RelatedSubReports.h"
#include "reportdata/ReportDeletion.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "--exeImportLua";
constexpr const char* kReplyParse = "解析文件发生错误,可能是选择文件不对!";
constexpr const char* kReasonNoGuide = "lua转制出现异常，导入失败!";
constexpr const char* kReasonNothingStaged =
    "单表导入----------中从txt导入到临时表出现异常:导入向导文件为空.";
constexpr const char* kErrorReport = "<P>本次导入数据有错误</P>";
constexpr const char* kErrColumns =
    "ERR_TYPE VARCHAR(20) not null,ERR_INFO VARCHAR(200) not null,ERR_CONTENT VARCHAR(200)";
constexpr const char* kPriUniColumns = "RPT_CODE VARCHAR(20),MGT_LEVEL VARCHAR(20)";
constexpr const char* kRecodeColumns = "VID NUMERIC(20), CONTENT_FILE VARCHAR(50), CONTENT_DB VARCHAR(50)";

// A text's leading decimal digits as a number (none: 0).
int LeadingNumber(const std::string& text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > 100000000)
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A count; false when it fails, which must not read as 0.
bool CountOf(const std::string& sql, long long& count) {
    return GetSysEnv().tryGetCount(sql, count);
}

// Whether the main database has the table; false when the lookup fails.
bool FindTable(const std::string& table, bool& exists) {
    return GetSysEnv().tryHasRow("select 1 from sqlite_master where type='table' and name=?", {table},
                                 exists);
}

// The run gives up: its reply names the reason and the task, so that the second step records the abort
// after the rollback has taken back everything the run wrote. The error tables go to the result files
// first, so that the second step restores this run's and not those an earlier run left.
std::string AbortRun(const CImportContext& context, const std::string& reason) {
    // Without its result files the abort could not be recorded as this run's: a plain failure.
    bool errors = false;
    if (!FindTable("T_Err_" + context.taskId, errors) || (errors && !WriteImportResultFiles(context.taskId)))
        return BuildFailureReply(reason);
    Json::Value reply(Json::objectValue);
    reply["state"] = "0";
    reply["value"] = reason;
    reply["abort"] = reason;
    reply["task_id"] = context.taskId;
    return WriteJsonCompact(reply);
}

std::string ErrTable(const std::string& prefix, const std::string& taskId) {
    return prefix + taskId;
}

std::string ResultFile(const std::string& taskId, const std::string& table) {
    return ImportTaskFolder(taskId) + "/" + table + ".txt";
}

// The staging and scratch tables live for the run only: a committed run would otherwise keep every
// staged row in the connection's temporary schema until the program ends.
void DropImportStagingTables(const CImportContext& context) {
    CGSysEnv& env = GetSysEnv();
    for (const StringList& row : context.fileRows)
        env.updateDB("drop table if exists temp." + row[0].substr(0, row[0].size() - 4));
    for (const char* scratch : {"tmpvidcode", "tmpxidnxid"})
        env.updateDB(std::string("drop table if exists temp.") + scratch);
}

}  // namespace

bool PrepareImportWorkFiles(CImportContext& context) {
    CGSysEnv& env = GetSysEnv();
    const std::string folder = ImportTaskFolder(context.taskId);
    // The task's folder as the last run left it comes back if this one rolls back, a kill included.
    if (!env.KeepFilesForCommit(folder))
        return false;
    DeleteFolderRecursive(folder);
    if (!MakeDirectoryPath(folder))
        return false;
    context.workFolder = folder + "/";
    context.inputFile = context.workFolder + "tmp_" + context.taskId + ".txt";
    if (!WriteWholeFile(context.inputFile, context.inputText))
        return false;
    const std::string period = QuoteSqlText(context.period);
    const std::string reports = BuildReportIndexQuery(context.tabTypeId, period, "", "", 1, "", "", 0);
    if (reports.empty())
        return false;
    // Replacing all reports of the unit keeps only those outside it. Without the list every stored
    // report would come back as a new one.
    std::string list = "select rpt_code,vid,MGT_LEVEL,CODE from (" + reports + ")";
    if (context.importRule == 0)
        list += " where not (" +
                BuildCodePrefixCondition("trim(MGT_LEVEL)", TrimAsciiSpace(context.mgtLevel)) + ")";
    if (env.exportQueryToFile(list, context.workFolder + "tmp_" + context.taskId + "_list.txt", "\t", true,
                              true, false, false) != 0)
        return false;
    // The reported reports (state row SID 99, YID 1), which an import must not overwrite: one statement a
    // partition, all written as one file.
    std::string reported;
    for (const std::string& code : context.storeCodes)
        reported += "select rpt_code from (" + reports + ") where vid in (select vid from " +
                    StateRowsSource(code) + " where SID=99 and YID=1);";
    return env.exportQueryToFile(reported, context.workFolder + "tmp_" + context.taskId + "_check.txt", "\t",
                                 true, true, false, false) == 0;
}

bool ReadImportOptions(const std::string& answer, CImportContext& context) {
    std::string runArg, value;
    if (!GetJsonPathValue(runArg, "Guide#RunArg#", answer, 1))
        return false;
    if (!GetJsonPathValue(value, "Rule#", runArg, 1))
        return false;
    context.importRule = LeadingNumber(value);
    std::string option;
    if (!GetJsonPathValue(option, "option#", runArg, 1) ||
        !GetJsonPathValue(value, "repeat#setting#", option, 1))
        return false;
    context.repeatOption = LeadingNumber(value);
    if (!GetJsonPathValue(value, "repeat#like_mgt_is_recode#", option, 1))
        return false;
    context.likeMgtOption = LeadingNumber(value);
    if (!GetJsonPathValue(value, "affirm#", option, 1))
        return false;
    context.affirmOption = LeadingNumber(value);
    if (!GetJsonPathValue(context.hasCidCol, "HasCidCol#", runArg, 1) ||
        !GetJsonPathValue(context.isetCode, "Iset_code#", runArg, 1) ||
        !GetJsonPathValue(context.floatingSid, "Code#", runArg, 1))
        return false;
    std::string files;
    RowList rows;
    if (!GetJsonPathValue(files, "Guide#Files#", answer, 1) || files.empty() || !ParseJsonRows(rows, files) ||
        rows.empty())
        return false;
    // Each row names a plain file of the work folder, and a cell file one of the store's value types, a
    // partition one of the type and period: anything else refuses the whole list.
    for (const StringList& row : rows) {
        if (row.size() < 4 || row[0].size() < 5 || ToUpperAscii(row[0].substr(row[0].size() - 4)) != ".TXT" ||
            !IsStagingTableName(row[0].substr(0, row[0].size() - 4)))
            return false;
        const std::string kind = ToUpperAscii(row[1]);
        const std::string type = ToUpperAscii(row[2]);
        if (kind.find("DATA") != std::string::npos && type != "CCHAR" && type != "NINT" && type != "NFLOAT")
            return false;
        if (!row[3].empty() && std::find(context.storeCodes.begin(), context.storeCodes.end(), row[3]) ==
                                   context.storeCodes.end())
            return false;
    }
    context.fileRows = rows;
    for (const StringList& row : rows)
        if (!row[3].empty() && std::find(context.filePartitions.begin(), context.filePartitions.end(),
                                         row[3]) == context.filePartitions.end())
            context.filePartitions.push_back(row[3]);
    return true;
}

long long CreateImportStagingTables(CImportContext& context) {
    CGSysEnv& env = GetSysEnv();
    const std::string errors = ErrTable("T_Err_", context.taskId);
    const std::string recode = ErrTable("T_Err_Recode_", context.taskId);
    if (env.updateDB(" drop table if exists " + errors + " ") != 0 ||
        env.updateDB("create table " + errors + "(" + kErrColumns + ")") != 0 ||
        env.updateDB(" drop table if exists " + recode + " ") != 0 ||
        env.updateDB("create table " + recode + "(" + kRecodeColumns + ", primary key (VID))") != 0)
        return -1;
    long long count = 0;
    for (const StringList& row : context.fileRows) {
        const std::string path = context.workFolder + row[0];
        const std::string table = row[0].substr(0, row[0].size() - 4);
        const std::string kind = ToUpperAscii(row[1]);
        env.TimeCostRecord("----imCreatTempDBFlua", row[0] + " " + row[1]);
        long long rows = 0;
        if (kind == "LIST" || kind.find("LIST", 1) != std::string::npos)
            count += rows = creatTmpIndexTab(table, path, context.tabTypeId, context.period);
        else if (kind.find("DATA") != std::string::npos)
            rows = CreateTmpDataTable(table, path, row[2]);
        else if (kind.find("ERROR") != std::string::npos)
            rows = context.errorFileRows = ImportFileCountRows(errors, path);
        if (rows < 0)
            return rows == kStagingFileUnreadable ? rows : -1;
    }
    return count;
}

int DeleteEmptyTextCells(const CImportContext& context) {
    const std::string table = "DA_" + context.newStoreCode + "_CCHAR";
    CGSysEnv& env = GetSysEnv();
    bool exists = false;
    if (!IsIdText(context.newStoreCode))
        return 0;
    if (!FindTable(table, exists))
        return -1;
    if (!exists)
        return 0;
    return env.deleteDB("delete from " + table + " where VAL is NULL or VAL=''");
}

bool WriteImportResultFiles(const std::string& taskId) {
    CGSysEnv& env = GetSysEnv();
    auto write = [&](const std::string& prefix) {
        const std::string table = ErrTable(prefix, taskId);
        bool exists = false;
        return FindTable(table, exists) &&
               (!exists || env.exportQueryToFile("select * from " + table + " ", ResultFile(taskId, table),
                                                 "\t", true, true, false, false) == 0);
    };
    return write("T_Err_") && write("T_PriUni_Err_") && write("T_Err_Recode_");
}

std::string FinishImportTask(const CImportContext& context, const std::string& answer, long long imported) {
    CGSysEnv& env = GetSysEnv();
    const std::string& task = context.taskId;
    const std::string failed = BuildFailureReply("处理结果：更新任务失败!");
    long long primary = 0, errorCount = 0;
    const std::string priUni = ErrTable("T_PriUni_Err_", task);
    const std::string errors = ErrTable("T_Err_", task);
    bool refusals = false;
    if ((!context.mainFormCode.empty() &&
         (!FindTable(priUni, refusals) ||
          (refusals && !CountOf("select count(*) from " + priUni, primary)))) ||
        !CountOf("select count(*) from " + errors, errorCount))
        return failed;
    if (primary > 0 && errorCount > 0) {
        // A report the main/sub rule refused is not counted again among the script's errors. An error's
        // content begins with its report's code and a blank: U1 must not take U10's errors along.
        RowList refused;
        if (!env.tryGetRows("select DISTINCT rpt_code from " + priUni, refused))
            return failed;
        for (const StringList& row : refused) {
            if (row.empty())
                continue;
            std::string code = row[0];
            const size_t colon = code.find(':', 1);
            if (colon != std::string::npos)
                code.resize(colon);
            if (env.compileDB("delete from " + errors +
                                  " where ERR_CONTENT=? or substr(ERR_CONTENT,1,length(?)+1)=?||' '",
                              {code, code, code}) != 0)
                return failed;
        }
        if (!CountOf("select count(*) from " + errors, errorCount))
            return failed;
    }
    const long long total = primary + errorCount;
    std::string report = total > 0 ? kErrorReport : "";
    if (env.compileDB("update EX_TASK_QUEUE set DESC_GUIDE=? where TASK_ID=" + task, {answer}) != 0)
        return failed;
    if (imported == 0) {
        if (env.compileDB("update EX_TASK_QUEUE set EXE_STATE=6,STATE=10,EXC_REPORT=? where TASK_ID=" + task,
                          {report}) != 0)
            return failed;
        // The second step restores the error tables from these files.
        if (!WriteImportResultFiles(task))
            return failed;
        Json::Value reply(Json::objectValue), sql;
        reply["state"] = "0";
        reply["value"] = "数据未导入";
        reply["sql"] = ParseJson(answer, sql) ? sql : Json::Value(answer);
        reply["res"] = report;
        reply["task_id"] = task;
        return WriteJsonCompact(reply);
    }
    const long long left = total - (context.repeatOption == 2 ? context.recodeErrorCount : 0);
    if (left <= 0)
        report.clear();
    if (env.compileDB("update EX_TASK_QUEUE set EXE_STATE=" + std::string(left > 0 ? "5" : "3") +
                          ",STATE=10,EXC_REPORT=? where TASK_ID=" + task,
                      {report}) != 0)
        return failed;
    return BuildSuccessReply(left > 0 ? "部分数据未导入" : "导入完成");
}

std::string AbortOneTabImportTask(const std::string& reply, const std::string& parameter) {
    std::string taskId, abort;
    if (!ReadTaskId(reply, taskId)) {
        // Rolled back and recorded nowhere, the run leaves none of its work files either: the next run
        // makes them afresh.
        if (ReadTaskId(parameter, taskId))
            DeleteFolderRecursive(ImportTaskFolder(taskId));
        return reply;
    }
    // A record that cannot be written whole is not written: the step rolls back, and the run leaves no
    // work files, as a plain failure.
    auto failed = [&]() {
        DeleteFolderRecursive(ImportTaskFolder(taskId));
        return BuildFailureReply("单表导入失败");
    };
    CGSysEnv& env = GetSysEnv();
    // The error tables again, from the result files the run wrote; false when one cannot be made, or a
    // file that is there cannot be read. A file whose lines do not fit its table stays, its table empty.
    auto restoreTables = [&]() {
        const std::pair<const char*, const char*> tables[] = {
            {"T_Err_", kErrColumns}, {"T_PriUni_Err_", kPriUniColumns}, {"T_Err_Recode_", kRecodeColumns}};
        for (const auto& [prefix, columns] : tables) {
            const std::string table = ErrTable(prefix, taskId);
            env.updateDB(" drop table if exists " + table);
            if (env.updateDB(" create table " + table + "(" + columns + ")") != 0)
                return false;
            const std::string file = ResultFile(taskId, table);
            const FileReadFailure probe = ProbeFileForReading(file);
            if (probe == FileReadFailure::kMissing)
                continue;
            const int loaded = probe == FileReadFailure::kNone ? env.importDelimitedFile(file, table, "\t")
                                                               : kImportFileUnread;
            if (loaded == kImportFileUnread || (loaded == 0 && !env.RemoveFileAtCommit(file)))
                return false;
        }
        return true;
    };
    if (GetJsonPathValue(abort, "abort#", reply, 1) && !abort.empty()) {
        const std::string recorded = AbortImportTask(abort, taskId);
        if (ProbeFileForReading(ResultFile(taskId, ErrTable("T_Err_", taskId))) != FileReadFailure::kMissing &&
            !restoreTables())
            return failed();
        return recorded;
    }
    std::string sql, res;
    if (!GetJsonPathValue(sql, "sql#", reply, 1) || sql.empty() || !GetJsonPathValue(res, "res#", reply, 1))
        return reply;
    // The error report the result step wrote is kept; without one the row says the run was stopped.
    if (env.compileDB(
            "update EX_TASK_QUEUE set DESC_GUIDE=?,EXE_STATE=6,STATE=10,EXC_REPORT=? where TASK_ID=" + taskId,
            {sql, res.empty() ? "操作中止!" : res}) != 0 ||
        !restoreTables())
        return failed();
    return BuildSuccessReply("数据导入不成功!");
}

std::string exeImportLua(const std::string& parameter, CProgressThreadDlg* dialog) {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord(kLog, "exeImportLua开始");
    if (dialog)
        dialog->ShowProgress();
    SetProgress(dialog, 2);
    bool go = true;
    const std::string parseFailed = BuildFailureReply(kReplyParse);
    CImportContext context;
    // A step that gives up ends the run as aborted, for a reason of the file or the script: a statement
    // the data refused included. Once the engine failed (or lost the transaction) no such reason
    // explains it: the run is a plain failure, rolled back and recorded nowhere.
    const CFaultMark fault(env);
    auto giveUp = [&](const std::string& reason) {
        return fault.faulted() ? BuildFailureReply(reason) : AbortRun(context, reason);
    };
    std::string setting, periodRows, separator, dealWay;
    RowList periods;
    if (!ReadTaskId(parameter, context.taskId) || !ReadKey(parameter, "setting#", setting) ||
        setting.empty() || !ReadKey(setting, "target#period#code#", periodRows) ||
        !ParseJsonRows(periods, periodRows) || periods.empty() || periods[0].empty() ||
        !ReadKey(setting, "separator#", separator) || separator.empty() ||
        !ReadKey(setting, "target#mgt_Level#code#", context.mgtLevel) || context.mgtLevel.empty() ||
        !ReadKey(setting, "deal_way#", dealWay) || !ReadKey(setting, "target#form_code#", context.formCode) ||
        context.formCode.empty())
        return parseFailed;
    context.period = periods[0][0];
    // Period and level go into the store's selections: plain codes only, or the top level's blank code
    // (a unit that holds every level).
    const bool topLevel = context.mgtLevel.find_first_not_of(' ') == std::string::npos;
    if (!IsPlainCodeText(context.period) || !(topLevel || IsPlainCodeText(context.mgtLevel)))
        return parseFailed;
    std::string formId;
    if (!GetFormIdOfFormCode(context.formCode, formId) || formId.empty())
        return BuildFailureReply("获取表式" + context.formCode + "的表式id失败");
    if (!TryGetMainFormCode(context.formCode, "", context.mainFormCode))
        return parseFailed;
    if (!GetTabTypeIdOfForm(context.formCode, context.tabTypeId) ||
        !GetNewStoreCode(context.tabTypeId, QuoteSqlText(context.period), context.newStoreCode) ||
        !TryGetStoreCodes(context.tabTypeId, QuoteSqlText(context.period), context.storeCodes) ||
        context.storeCodes.empty() || !IsIdText(context.newStoreCode))
        return parseFailed;
    context.importRule = LeadingNumber(dealWay);
    // New reports take the ids after KM_VID: without its row they would collide with stored ones.
    int64_t maxVid = -1;
    if (!GetMaxVid(maxVid))
        return parseFailed;
    if (maxVid < 0)
        return BuildFailureReply("报表编号计数器KM_VID无记录，不能导入");

    long long keyId = 0;
    bool validation = false;
    const std::string unreadable = "失败：数据表ex_tabs_validate不存在!";
    std::string unread;
    if (!FindTable("ex_tabs_validate", validation) || !validation)
        return BuildFailureReply(unreadable);
    // The next key reads the findings' tables too: a failure names the one it could not read.
    if (!ReadNextValidationKey(keyId, &unread))
        return BuildFailureReply(unread == "ex_tabs_validate" ? unreadable
                                                              : "失败：读取数据表" + unread + "失败!");
    if (env.compileDB(
            "insert into ex_tabs_validate(keyid,task_id,package_index,mgt_level,period,form_code) "
            "values(?,?,0,?,?,?)",
            {std::to_string(keyId), context.taskId, context.mgtLevel, context.period, context.formCode}) != 0)
        return BuildFailureReply("往ex_tabs_validate中插入记录失败");
    std::string upload;
    bool found = false;
    if (!env.tryGetFirstCell("select UPLOAD_FILE from EX_TASK_QUEUE where TASK_ID=" + context.taskId, upload,
                             found) ||
        upload.empty())
        return BuildFailureReply("获取上传文件路径失败");
    const std::string extension =
        upload.size() < 4 ? std::string() : ToUpperAscii(upload.substr(upload.size() - 4));
    std::string failure;
    if (!ReadImportText(upload, true, context.inputText, failure))
        return failure;
    // No text file holds a zero byte: one that does is refused whole, and nothing of it is stored, as
    // its preview refuses it. (A table's values end at theirs: its text holds none.)
    if (HoldsZeroByte(context.inputText))
        return giveUp(kReasonZeroByte);
    SetProgress(dialog, 20);
    env.TimeCostRecord(kLog, "预处理完毕");
    const std::string listFile = "tmp_" + context.taskId + "_list.txt";
    const std::string checkFile = "tmp_" + context.taskId + "_check.txt";
    if (!PrepareImportWorkFiles(context))
        return BuildFailureReply("lua转置准备失败");
    // The script refuses a row whose real needs more significant digits at its cell's places than a
    // real keeps.
    CCellPlaces places;
    if (!places.ReadForTabType(context.tabTypeId, context.period))
        return BuildFailureReply("lua转置准备失败");
    const std::string guide =
        BuildImportGuide(parameter, context.workFolder, checkFile, listFile, context.inputFile, &places);
    if (guide.empty())
        return giveUp(kReasonNoGuide);

    SetProgress(dialog, 50);
    env.TimeCostRecord(kLog, "InvokeLuaExchange开始");
    std::string fileFault;
    const std::string answerText = InvokeLuaExchange("import_update.lua", guide, &fileFault);
    context.inputText.clear();
    if (extension == ".TXT") {
        std::error_code ignored;
        fs::remove(context.inputFile, ignored);
    }
    // A file the script could not read or write is a fault of the disk, not of the file imported.
    if (!fileFault.empty())
        return BuildFailureReply(fileFault);
    if (answerText.empty())
        return giveUp(kReasonNothingStaged);
    env.TimeCostRecord(kLog, "InvokeLuaExchange结束");
    Json::Value answer;
    if (!ParseJson(answerText, answer) || !answer.isObject())
        answer = Json::Value(Json::objectValue);
    answer["impver"] = "2";
    ReadImportOptions(answerText, context);

    SetProgress(dialog, 300);
    env.TimeCostRecord(kLog, "导入临时表开始");
    const long long staged = CreateImportStagingTables(context);
    if (staged == kStagingFileUnreadable)
        return BuildFailureReply(kReasonNothingStaged);
    if (staged < 0)
        return giveUp(kReasonNothingStaged);
    if (staged < 1) {
        if (context.errorFileRows > 0)
            go = false;
        else
            return giveUp(kReasonNothingStaged);
    }
    SetProgress(dialog, 600);
    env.TimeCostRecord(kLog, "导入临时表结束");
    const std::string errors = ErrTable("T_Err_", context.taskId);
    long long count3 = 0, count2 = 0;
    auto errorsOf = [&](int type, long long& count) {
        return CountOf("select count(*) from " + errors + " where ERR_TYPE='" + std::to_string(type) + "'",
                       count);
    };
    // The error counts decide whether anything is written: an unread count is no "no errors".
    if (!errorsOf(3, count3) || !errorsOf(1, context.recodeErrorCount) || !errorsOf(2, count2))
        return BuildFailureReply(kReasonNothingStaged);
    if (count3 > 0)
        go = false;
    if (context.recodeErrorCount > 0 && context.repeatOption == 0)
        go = false;
    if (count2 > 0 && context.affirmOption == 0)
        go = false;
    if (FillRecodeErrTable(context) != 0)
        return BuildFailureReply("处理重码错误信息失败");

    long long imported = 0;
    if (count3 == 0 && go && staged > 0) {
        if (context.importRule == 0) {
            const std::string unit = BuildReportIndexQuery(context.tabTypeId, QuoteSqlText(context.period),
                                                           "", context.mgtLevel, 1, "", "", 0);
            const std::string codes = "select RPT_CODE from (" + unit + ")";
            std::string message;
            if (env.prefs.isMainSubTable &&
                !DelRptByRelation(context.formCode, codes, message, context.period))
                return BuildFailureReply(message.empty() ? "删除从表相关数据失败" : message);
            if (!DelRptsByRptCode(context.tabTypeId, context.period, codes, message, context.mgtLevel, 0))
                return BuildFailureReply("删除旧数据失败");
        }
        if (HandleRecodedReports(context) != 0)
            return BuildFailureReply("处理重码失败");
        env.TimeCostRecord(kLog, "更新数据开始");
        const long long updated = ReplaceExistingReports(context);
        if (updated < 0)
            return giveUp("数据更新异常!");
        SetProgress(dialog, 700);
        env.TimeCostRecord(kLog, "更新数据结束");
        env.TimeCostRecord(kLog, "导入新数据开始");
        std::string message;
        const long long added = importNewData(context, message);
        if (!message.empty())
            return BuildFailureReply(message);
        if (added < 0)
            return giveUp("数据新增异常!");
        SetProgress(dialog, 900);
        env.TimeCostRecord(kLog, "导入新数据结束");
        if (DeleteEmptyTextCells(context) != 0)
            return BuildFailureReply("处理VAL为空的数据失败");
        imported = updated + added;
    }
    answer["impnum"] = std::to_string(imported);
    answer["impinterupt"] = go ? "1" : "0";
    // A main form code that reads as a JSON value replaces an existing "vt_formcode" of the options.
    Json::Value mainCode;
    if (answer.isMember("Guide") && answer["Guide"].isObject() && answer["Guide"].isMember("RunArg") &&
        answer["Guide"]["RunArg"].isObject() && answer["Guide"]["RunArg"].isMember("option")) {
        Json::Value& option = answer["Guide"]["RunArg"]["option"];
        if (option.isObject() && option.isMember("vt_formcode") && ParseJson(context.mainFormCode, mainCode))
            option["vt_formcode"] = mainCode;
    }
    answer["vform_code"] = context.mainFormCode;
    DropImportStagingTables(context);
    env.TimeCostRecord(kLog, "处理结果开始");
    const std::string reply = FinishImportTask(context, WriteJsonCompact(answer), imported);
    if (fault.faulted())
        return BuildFailureReply("处理结果：更新任务失败!");
    SetProgress(dialog, 950);
    env.TimeCostRecord(kLog, "处理结果结束");
    return reply;
}

std::string OneTabImportBeginImport(const std::string& parameter) {
    return RunReplyJob(parameter, "正在执行数据导入...", exeImportLua, "Ok to cancel calculation",
                       "导入执行 被取消");
}
