#include "onetable/SingleTableExport.h"

#include <json/json.h>

#include <filesystem>

#include "datapackage/ExportConditions.h"
#include "db/DatabaseHolder.h"
#include "db/DbfFile.h"
#include "db/DelimitedText.h"
#include "db/SqlText.h"
#include "db/TextFile.h"
#include "env/ProgressThreadDlg.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "indicators/IndicatorDictionary.h"
#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "onetable/ExchangeTasks.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "query/SavedQueryFilter.h"
#include "reportdata/DeclaredPlaces.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/InfoZip.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace fs = std::filesystem;

namespace {

std::string Refuse(const std::string& message) {
    return BuildFailureReply(message);
}

// Marks the task aborted and refuses; the handler's rollback takes the mark back with the rest.
std::string Abort(const std::string& taskId, const std::string& message) {
    AbortImportTask(message, taskId);
    return BuildFailureReply(message);
}

// The column descriptions in key order "1", "2", ...: each the first cells of its rows.
bool ReadColumnDescriptions(const std::string& cols, std::vector<StringList>& columns) {
    JsonNodeInfo info;
    if (!GetJsonPathNodeInfo("", cols, info) || info.names.empty())
        return false;
    for (size_t k = 1; k <= info.names.size(); ++k) {
        std::string member;
        RowList rows;
        if (!GetJsonPathValue(member, std::to_string(k) + "#", cols, 1) || !ParseJsonRows(rows, member))
            return false;
        StringList firsts;
        for (const StringList& row : rows)
            firsts.push_back(row.empty() ? std::string() : row[0]);
        columns.push_back(firsts);
    }
    return true;
}

std::string Cell(const StringList& column, size_t row) {
    return row < column.size() ? column[row] : std::string();
}

// The script output (UTF-8 lines) in GBK, each line ended by CR LF as the title line is; a character GBK
// lacks refuses it, naming the line's report.
bool ConvertOutputToGbk(const std::string& text, const std::string& separator, std::string& narrow,
                        std::string& message) {
    narrow.clear();
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++number;
        const std::string converted = ConvertWideToNarrow(line);
        if (ConvertNarrowToWide(converted) != line) {
            const std::string first = line.substr(0, line.find(separator));
            message = "第" + std::to_string(number) + "行（报表" + first + "）含有GBK无法表示的字符";
            return false;
        }
        narrow += converted + "\r\n";
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string ExeExport(CProgressThreadDlg* dialog, std::string parameter) {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord("--ExeExport", "ExeExport开始");
    if (dialog)
        dialog->ShowProgress();
    SetProgress(dialog, 2);
    std::string taskId;
    if (!ReadJsonId(parameter, "task_id#", taskId) || taskId.starts_with("-") || taskId == "0")
        return Refuse("导出数据失败");
    // The lookups of other subsystems read a failed statement as "nothing": any that fails fails the run.
    const unsigned long long failures = env.failureCount();
    std::string queryNum, queryUser, queryType, queryError;
    ReadKey(parameter, "setting#query#query_num#", queryNum);
    ReadKey(parameter, "setting#query#query_usr_id#", queryUser);
    ReadKey(parameter, "setting#query#query_type#", queryType);
    const std::string savedQuery = RunSavedQueryAsFilter(queryNum, queryUser, queryType, queryError);
    if (!queryError.empty())
        return Refuse(queryError);
    SetProgress(dialog, 50);
    std::string periodsText, formCode;
    ReadKey(parameter, "setting#source#period#codes#", periodsText);
    if (!ReadKey(parameter, "setting#source#form_code#", formCode) || formCode.empty())
        return Refuse("导出数据失败");
    std::string formId;
    if (!GetFormIdOfFormCode(formCode, formId) || !IsIdText(formId))
        return Refuse("导出数据失败");
    // The conditions read the form's id from the settings, as the page does not send it.
    std::string setting;
    if (!GetJsonPathValue(setting, "setting#", parameter, 1) || setting.empty())
        return Refuse("");
    std::string withId = parameter;
    if (!SetJsonPathValue("setting#source#form_id#", JsonInsert, "\"form_id\":" + QuoteJsonText(formId),
                          withId))
        return Refuse("导出数据失败");
    GetJsonPathValue(setting, "setting#", withId, 1);
    std::string condition, conditionMessage;
    if (!BuildExportConditionTable(setting, taskId, condition, conditionMessage))
        return Refuse(conditionMessage);
    std::string filter;
    if (!condition.empty()) {
        if (!EqualsNoCaseAscii(condition.substr(0, 6), "SELECT"))
            return Refuse(condition);
        filter = "RPT_CODE IN (" + condition + ")";
    }
    if (savedQuery.empty() && !queryNum.empty())
        return Refuse("查询异常!");
    if (!savedQuery.empty())
        filter += (filter.size() <= 2 ? " RPT_CODE IN (" : " AND RPT_CODE IN (") + savedQuery + ")";
    SetProgress(dialog, 150);

    std::string level, separator, hasTitle, fileType, isetCode, code, cols, trans;
    ReadKey(parameter, "setting#source#mgt_Level#code#", level);
    ReadKey(parameter, "setting#file#separator#", separator);
    if (EqualsNoCaseAscii(separator, "TAB"))
        separator = "\t";
    ReadKey(parameter, "setting#file#has_title#", hasTitle);
    ReadKey(parameter, "setting#file#type#", fileType);
    ReadKey(parameter, "setting#iset_code#", isetCode);
    ReadKey(parameter, "setting#Code#", code);
    ReadKey(parameter, "setting#cols#", cols);
    ReadKey(parameter, "setting#trans#", trans);
    std::vector<StringList> columns;
    // A separator the lines cannot be split by again, or columns that cannot be read, stop here.
    if (separator.empty() || separator.find_first_of("\r\n\"") != std::string::npos ||
        !ReadColumnDescriptions(cols, columns) || !IsPlainSqlCode(level))
        return Refuse("导出数据失败");

    const std::string workFolder =
        CGSysEnv::GetAppPath() + "/temp/exp_" + taskId + "_" + std::to_string(GetCurrentTimeMs());
    if (!env.MakeWorkFolder(workFolder))
        return Abort(taskId, "建立临时目录失败");
    if (!isetCode.empty() &&
        (isetCode.find_first_of("/\\") != std::string::npos ||
         !WriteIndicatorDictionary(
             isetCode,
             workFolder + "/dic_tmp_" + isetCode + "_" + std::to_string(GetCurrentTimeMs()) + ".lua", 0)))
        return Abort(taskId, "生成指标对照文件失败");
    RowList periodRows;
    if (!ParseJsonRows(periodRows, periodsText) || periodRows.empty())
        return Abort(taskId, "导出数据错误");
    SetProgress(dialog, 250);

    std::string tabTypeId;
    bool found = false;
    if (!env.tryGetFirstCell(
            "select rtt.TAB_TYPE_ID from RE_FORM rf,re_tab_type rtt where rf.TAB_TYPE_CODE = "
            "rtt.TAB_TYPE_CODE and rf.FORM_ID = " +
                formId,
            tabTypeId, found) ||
        !IsIdText(tabTypeId))
        return Abort(taskId, "获取索引数据错误");
    StringList types;
    if (!GetFormDataTypes(formCode, types))
        return Abort(taskId, "导出数据错误");
    Json::Value indexFiles(Json::objectValue), dataFiles(Json::objectValue);
    Json::Value periodOrder(Json::arrayValue);
    int stagingCount = 0;
    long long reportCount = 0;
    const bool header = hasTitle == "2";
    CCellPlaces declared;  // of the period last read: the DBF's fields take their decimals from it
    for (const StringList& row : periodRows) {
        const std::string period = row.empty() ? std::string() : row[0];
        if (!IsPlainSqlCode(period) || period.empty() || period.find_first_of("/\\") != std::string::npos)
            return Abort(taskId, "导出数据错误");
        const std::string selection =
            BuildReportIndexQuery(tabTypeId, QuoteSqlText(period), "", level, 1, filter, "", 0);
        if (selection.empty())
            return Abort(taskId, "获取索引数据错误");
        const std::string indexName = period + "_" + taskId + "_" + tabTypeId + "_Index.txt";
        if (env.exportQueryToFile(
                "select VID,TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL from (" + selection + ")  order by vid ",
                workFolder + "/" + indexName, "\t", true, true, false, header) != 0)
            return Abort(taskId, "生成索引文件错误");
        ++stagingCount;
        indexFiles[period][tabTypeId] = indexName;
        periodOrder.append(period);
        // Reals are written padded to the places their cells declare, as data entry shows them.
        if (!declared.ReadForTabType(tabTypeId, period))
            return Abort(taskId, "导出数据错误");
        for (const std::string& type : types) {
            const std::string dataName = period + "_" + taskId + "_" + type + "_" + tabTypeId + "_DA.txt";
            const std::string cells =
                BuildReportDataQuery(tabTypeId, QuoteSqlText(period), "", "", type, 0,
                                     " select vid from (" + selection + ")", "", "", "");
            if (cells.empty() ||
                env.exportQueryToFile(
                    "select VID,SID,XID,YID," +
                        (type == "NFLOAT" ? declared.BuildShownValueSql() : std::string("VAL")) + " from (" +
                        cells + ") order by VID",
                    workFolder + "/" + dataName, "\t", true, true, false, header) != 0)
                return Abort(taskId, "导出数据错误");
            ++stagingCount;
            dataFiles[period][tabTypeId][type] = dataName;
        }
        long long count = 0;
        if (!env.tryGetCount("select count(*) from (" + selection + ")", count))
            return Abort(taskId, "获取索引数据错误");
        reportCount += count;
    }
    SetProgress(dialog, 450);

    std::string finalName;
    if (!env.tryGetFirstCell(
            "select SPE_NAME from US_SPECIALITY where SPE_CODE = " + QuoteSqlText(env.GetSpecCode()),
            finalName, found) ||
        !found)
        return Abort(taskId, "生成文件名错误");
    finalName += "_" + TrimAsciiSpace(env.GetManagementLevelCode()) + "_" + periodRows[0][0] + "_" + taskId;
    // The final name lies in the Export folder: nothing of it may name another folder.
    for (char& c : finalName)
        if (c == '/' || c == '\\')
            c = '_';
    const std::string exportFolder = CGSysEnv::GetAppPath() + "/Export";
    if (!MakeDirectoryPath(exportFolder))
        return Refuse("复制文件失败!");
    const std::string scriptOutput = exportFolder + "/" + taskId + ".txt";
    env.ReDeleteTempPathOrFile(scriptOutput, 0);

    Json::Value guide(Json::objectValue);
    guide["expSum"] = std::to_string(stagingCount);
    guide["task_id"] = taskId;
    guide["file"]["dataFile"] = dataFiles;
    guide["file"]["indexFile"] = indexFiles;
    guide["file"]["periods"] = periodOrder;
    guide["file"]["outPath"] = exportFolder + "/";
    guide["file"]["has_title"] = hasTitle;
    guide["file"]["type"] = fileType;
    guide["file"]["outFile"] = exportFolder + "/" + finalName + ".txt";
    guide["file"]["separator"] = separator;
    guide["file"]["inPath"] = workFolder + "/";
    guide["relation"]["code"] = code;
    Json::Value colsValue, transValue;
    ParseJson(cols, colsValue);
    guide["relation"]["cols"] = colsValue;
    guide["relation"]["iset_code"] = isetCode;
    guide["relation"]["isetCodeFile"] = "";
    if (!trans.empty() && ParseJson(trans, transValue))
        guide["relation"]["trans"] = transValue;
    const LuaRunOutcome run =
        RunLuaFile(CGSysEnv::GetAppPath() + "/WEBAPP/lua/importdata/oneTabExp.lua", false,
                   {{"mainWorkSpace", CGSysEnv::GetAppPath() + "/WEBAPP/lua/importdata/"},
                    {"jsonGuide", WriteJsonCompact(guide)}},
                   {LuaResultSlot{}});
    if (run.failed)
        return Abort(taskId, "调用LUA转置失败:" + run.errorText);
    std::string output;
    if (!ReadFileBytes(scriptOutput, output))
        return Abort(taskId, "调用LUA转置失败");

    std::string narrow, message;
    if (!ConvertOutputToGbk(output, separator, narrow, message))
        return Abort(taskId, message);
    if (hasTitle == "1" && fileType != "2") {
        std::string title;
        for (const StringList& column : columns)
            title += Cell(column, 5) + separator;
        if (title.ends_with(separator))
            title.resize(title.size() - separator.size());
        narrow = ConvertWideToNarrow(title) + "\r\n" + narrow;
    }
    SetProgress(dialog, 650);

    // The result is written beside its name and takes it with the command's commit: a failed run leaves
    // an earlier file of that name as it was.
    std::string resultName, written;
    if (fileType == "1") {
        resultName = finalName + ".txt";
    } else if (fileType == "2") {
        std::string names;
        std::string typeCodes;
        std::vector<int> decimals;
        StringList widths;
        for (const StringList& column : columns) {
            const std::string described = Cell(column, 4);
            const size_t colon = described.find(':');
            names += (names.empty() ? "" : separator) +
                     (colon == std::string::npos ? "" : described.substr(0, colon));
            const std::string type = Cell(column, 2);
            typeCodes += type == "NINT" ? "1" : type == "NFLOAT" ? "2" : "3";
            widths.push_back(Cell(column, 6));
            // A real cell's field takes the places its indicator declares, else the column's decimals
            // (one digit; none when it is no digit).
            const int places =
                type == "NFLOAT" ? declared.PlacesOf(Cell(column, 0), Cell(column, 3), Cell(column, 1)) : -1;
            const char given = Cell(column, 7).empty() ? '0' : Cell(column, 7)[0];
            decimals.push_back(places >= 0 ? places : given >= '0' && given <= '9' ? given - '0' : 0);
        }
        // The fields keep their declared widths and decimals, as peers read them: a value with more
        // places is rounded into its field by the rounding rule; one too wide for it is refused, named.
        RowList lines;
        for (std::string_view rest = narrow, line; TakeLine(rest, line);) {
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(SplitDelimitedLine(std::string(line), separator.substr(0, 1)));
        }
        size_t badRow = 0, badColumn = 0;
        if (FindDbfNumberOverflow(lines, typeCodes, decimals, widths, badRow, badColumn))
            return Abort(taskId, "生成DBF失败：第" + std::to_string(badRow + 1) + "行第" +
                                     std::to_string(badColumn + 1) + "列的值" + lines[badRow][badColumn] +
                                     "超出字段宽度" + widths[badColumn] + "（小数" +
                                     std::to_string(decimals[badColumn]) + "位）");
        SetProgress(dialog, 800);
        resultName = finalName + ".dbf";
        if (!ConvertTextBytesToDbf(ConvertWideToNarrow(names) + "\r\n" + narrow,
                                   exportFolder + "/" + resultName, typeCodes, separator, widths, decimals,
                                   &written))
            return Abort(taskId, "生成DBF失败");
    } else if (fileType == "4") {
        // One flat member: the text under the final name.
        const std::string member = workFolder + "/" + finalName + ".txt";
        resultName = finalName + ".zip";
        written = MakeSideFileName(exportFolder + "/" + resultName, "tabron-new");
        if (!WriteWholeFile(member, narrow) || ZipFiles(written, {member}) != 1 || !SyncFile(written)) {
            RemoveSideFile(written);
            return Abort(taskId, "导出报表失败");
        }
    }
    if (resultName.empty())
        return Abort(taskId, "导出报表失败");
    // What was written beside the target goes when the run ends before it is registered to take its place.
    auto refuseWritten = [&](const std::string& message) {
        if (!written.empty())
            RemoveSideFile(written);
        return Refuse(message);
    };
    if (env.failureCount() != failures)
        return refuseWritten("导出数据失败");
    const std::string target = exportFolder + "/" + resultName;
    if (written.empty() ? !env.WriteFileForCommit(target, "wb", narrow)
                        : !env.PlaceFileAtCommit(written, target))
        return refuseWritten("复制文件失败!");
    // The row names the file: without it the file is never found nor cleaned up.
    if (env.compileDB("update EX_TASK_QUEUE set UPLOAD_FILE=?,EXC_REPORT=?,STATE=10,EXE_STATE=3,FILE_TYPE=" +
                          std::string(fileType) + " where TASK_ID=" + taskId,
                      {resultName, "总计导出" + std::to_string(reportCount) + "条报表记录。"}) != 0)
        return Refuse("导出数据失败");
    env.TimeCostRecord("--ExeExport", "ExeExport结束");
    SetProgress(dialog, 950);
    return BuildSuccessReply("导出数据成功");
}

std::string OneTabExportBeginExport(const std::string& parameter) {
    return RunReplyJob(
        parameter, "正在执行数据导出...",
        [](const std::string& text, CProgressThreadDlg* dialog) { return ExeExport(dialog, text); },
        "Ok to cancel calculation", "导出执行被取消");
}
