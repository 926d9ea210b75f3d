#include "datapackage/PackageExport.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "datapackage/ExportConditions.h"
#include "db/SqlText.h"
#include "env/ProgressThreadDlg.h"
#include "env/SysEnv.h"
#include "forms/FormPlacement.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "query/SavedQueryFilter.h"
#include "reportdata/FormDataRights.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/InfoZip.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

const char* const kExportFailed = "多表导出失败";
const char* const kIndexFields = " VID,TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL ";

// A member as the guide names it: its file name alone, the only part a reader uses; the folder it was
// written in belongs to this machine.
std::string QuoteMemberForGuide(const std::string& path) {
    return QuoteJsonText(path.substr(path.find_last_of('/') + 1));
}

// A text that a delimited member can carry: no TAB or line end, and nothing the code page lacks.
bool FitsDelimitedMember(const std::string& text) {
    bool ascii = true;
    for (unsigned char c : text) {
        if (c == '\t' || c == '\r' || c == '\n')
            return false;
        if (c >= 0x80)
            ascii = false;
    }
    return ascii || ConvertNarrowToWide(ConvertWideToNarrow(text)) == text;
}

// The first row of the selection (VID, text) whose text a delimited member cannot carry: its VID in
// `vid` ("?" when empty), the empty text when every text fits. False when the query fails: no failure
// may read as "every text fits". The rows are read one by one, as a data member may be large.
bool FindUnfitText(const std::string& selection, std::string& vid) {
    vid.clear();
    try {
        CppSQLite3Query rows = GetSysEnv().connection.OpenQuery(selection);
        for (; !rows.IsEof(); rows.StepNext())
            if (!FitsDelimitedMember(rows.GetFieldText(1))) {
                vid = rows.GetFieldText(0).empty() ? "?" : rows.GetFieldText(0);
                return true;
            }
    } catch (const CppSQLite3Exception&) {
        return false;
    }
    return true;
}

struct CExportRun {
    std::string taskId;
    std::string stamp;
    std::string folder;  // the work folder, with a trailing "/"
    StringList members;
    std::string tabList;
    long long total = 0;
    std::string failure;  // the reply of a failed step
};

// The refusal of a failed export: what failed, after the common opening.
std::string Because(const std::string& reason) {
    return std::string(kExportFailed) + "：" + reason;
}

bool Fail(CExportRun& run, const std::string& message) {
    run.failure = BuildFailureReply(message);
    return false;
}

bool WriteMember(CExportRun& run, const std::string& sql, const std::string& path) {
    if (GetSysEnv().exportQueryToFile(sql, path, "\t", false, true, false, false) != 0)
        return false;
    run.members.push_back(path);
    return true;
}

// One form of the request: its members and its entry of the guide.
bool ExportForm(CExportRun& run, const StringList& row, const std::string& condition, bool last,
                CProgressThreadDlg* dialog) {
    CGSysEnv& env = GetSysEnv();
    long long formNumber = 0;
    if (row.size() < 3 || !ReadIdText(row[0], formNumber) || !IsPlainCodeText(row[1]) ||
        !IsPlainCodeText(TrimAsciiSpace(row[2])))
        return Fail(run, Because("导出表式的参数不正确"));
    const std::string formId = std::to_string(formNumber), period = row[1], level = TrimAsciiSpace(row[2]);
    RowList forms;
    if (!env.tryGetRows(
            "select b.TAB_TYPE_ID as TAB_TYPE_ID,FORM_CODE,FORM_NAME,b.TAB_TYPE_CODE from re_form "
            "a,re_tab_type b where a.TAB_TYPE_CODE = b.TAB_TYPE_CODE and a.FORM_ID = " +
                formId,
            forms) ||
        forms.empty() || forms[0].size() < 4)
        return Fail(run, Because("读取表式及其报表类型失败"));
    const std::string tabTypeId = forms[0][0], formCode = forms[0][1], formName = forms[0][2],
                      tabTypeCode = forms[0][3];
    std::string entry =
        "{\"tabNum\":" + QuoteJsonText(formCode) + ",\"period\":" + QuoteJsonText(period) + ",\"files\":{";
    std::string savedFilter;
    const std::string selection = row.size() > 3 ? TrimAsciiSpace(row[3]) : std::string();
    if (!selection.empty()) {
        std::string error;
        savedFilter = RunSavedQueryAsFilter(ReadJsonPathText(selection, "query_num#"),
                                            ReadJsonPathText(selection, "query_usr_id#"),
                                            ReadJsonPathText(selection, "query_type#"), error);
        // A filter that cannot run must not widen the export to every report.
        if (!error.empty())
            return Fail(run, error);
    }
    SetProgress(dialog, 150);
    std::string extra;
    if (!condition.empty())
        extra = " RPT_CODE IN (" + condition + ")";
    if (!savedFilter.empty())
        extra += (extra.empty() ? "" : " and ") + std::string(" RPT_CODE IN (") + savedFilter + ")";
    // Only the session's own reports: another unit's, or those of a type the role lacks, are no part of
    // its package.
    if (const std::string own = BuildOwnReportsCondition(); !own.empty())
        extra += (extra.empty() ? "" : " and ") + own;
    // A failed read of the partitions must not pass for a period without any.
    const unsigned long long failures = env.failureCount();
    const std::string reports =
        BuildReportIndexQuery(tabTypeId, period, "", level, 1, extra, kIndexFields, 0);
    if (env.failureCount() != failures)
        return Fail(run, Because("读取报表失败"));
    // No partition of the period: the form is listed with no report.
    const bool noPartition = reports.empty();
    const std::string indexSelect =
        noPartition ? "select 1 as VID,1 as TAB_TYPE_ID,'' as RPT_CODE,'' as PERIOD,'' as MGT_LEVEL where 0"
                    : "select VID,TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL from (" + reports + ")";
    const std::string refused = "表式" + formCode + "的报表";
    const std::string unfit = " 含有制表符、换行符或系统代码页不能表示的字符，不能导出";
    std::string badVid;
    if (!FindUnfitText("select VID, RPT_CODE||ifnull(MGT_LEVEL,'') from (" + indexSelect + ")", badVid))
        return Fail(run, Because("读取报表失败"));
    // The code of the report that holds an unfit text, named in the refusal.
    auto refuse = [&](const std::string& vid) {
        RowList code;
        if (!env.tryGetRows("select RPT_CODE from (" + indexSelect + ") where VID=" + QuoteSqlText(vid),
                            code))
            return Fail(run, Because("读取报表失败"));
        return Fail(run, refused + (code.empty() || code[0].empty() ? vid : code[0][0]) + unfit);
    };
    if (!badVid.empty())
        return refuse(badVid);
    const std::string prefix = run.folder + run.taskId + "_" + formId;
    const std::string indexPath = prefix + "_index_" + period + run.stamp + ".txt";
    if (!WriteMember(run, indexSelect, indexPath))
        return Fail(run, Because("写入报表索引文件失败"));
    SetProgress(dialog, 250);
    long long count = 0;
    if (!env.tryGetCount("select count(*) from (" + indexSelect + ")", count))
        return Fail(run, Because("统计报表数失败"));
    const std::string rptCount = std::to_string(count);
    entry += QuoteJsonText(formId) + ":[[" + QuoteMemberForGuide(indexPath) + ",\"\"]";
    StringList types;
    if (!GetFormDataTypes(formCode, types))
        return Fail(run, Because("读取表式的数据类型失败"));
    RowList subTables;
    if (!GetFormSubTableNames(formCode, subTables))
        return Fail(run, Because("读取表式的子表失败"));
    // Without its sub-tables the form's data files would stay empty beside a full index.
    if (env.failureCount() != failures)
        return Fail(run, Because("读取表式的子表失败"));
    if (subTables.empty())
        return Fail(run, Because("表式" + formCode + "没有子表"));
    // Every report keeps its header cells (code, level, unit name) at SID 0, also on a form that lists
    // no indicator there.
    if (std::none_of(subTables.begin(), subTables.end(),
                     [](const StringList& sub) { return !sub.empty() && sub[0] == "0"; }))
        subTables.push_back({"0", ""});
    std::string cellCondition;
    for (const StringList& sub : subTables) {
        std::string one;
        if (sub.size() < 2 || !BuildSubTableCellCondition(formCode, one, sub[0], sub[1]) || one.empty())
            return Fail(run, Because("读取表式的子表失败"));
        cellCondition += (cellCondition.empty() ? "(" : " or (") + one + ")";
    }
    for (const std::string& type : types) {
        std::string cells = noPartition
                                ? std::string()
                                : BuildReportDataQuery(tabTypeId, QuoteSqlText(period), "", level, type, 1,
                                                       " select vid from (" + indexSelect + ")", "", "", "");
        if (env.failureCount() != failures)
            return Fail(run, Because("读取报表数据失败"));
        std::string dataSelect =
            cells.empty() || cellCondition.empty()
                ? "select 1 as VID,0 as SID,0 as XID,0 as YID,'' as VAL where 0"
                : "select VID,SID,XID,YID,VAL from (" + cells + ") where " + cellCondition;
        if (type == "CCHAR") {
            if (!FindUnfitText("select VID, VAL from (" + dataSelect + ")", badVid))
                return Fail(run, Because("读取报表数据失败"));
            if (!badVid.empty())
                return refuse(badVid);
        }
        const std::string path = prefix + "_data_" + period + run.stamp + "_" + type + ".txt";
        if (!WriteMember(run, dataSelect, path))
            return Fail(run, Because("写入报表数据文件失败"));
        entry += ",[" + QuoteMemberForGuide(path) + "," + QuoteJsonText(type) + "]";
    }
    entry += "]},";
    std::string indicatorSuffix;
    if (env.prefs.isVerifyIndWhenImp) {
        const std::string name = "Ind_" + formCode + ".txt";
        // A form exported for several periods carries its indicator list once; every entry names it.
        const bool written =
            std::find(run.members.begin(), run.members.end(), run.folder + name) != run.members.end();
        if (!written &&
            !WriteMember(
                run,
                "select R.SID, R.INDICATOR_ID, R.INDICATOR_CODE, I.INDICATOR_NAME from RL_FORM_INDICATOR "
                "R, IN_INDICATOR I where R.FORM_ID=" +
                    formId +
                    " and R.XY_FLAG=1 and R.SID<>0 and R.ISET_CODE=I.ISET_CODE and "
                    "R.INDICATOR_ID=I.INDICATOR_ID",
                run.folder + name))
            return Fail(run, "多表导出：生成表式" + formCode + "的指标词典失败");
        indicatorSuffix = ",\"indF\":" + QuoteJsonText(name);
    }
    entry += "\"tabName\":" + QuoteJsonText(formName) + ",\"periodName\":" + QuoteJsonText(period) +
             ",\"tabCode\":" + QuoteJsonText(tabTypeCode) + ",\"tabID\":" + QuoteJsonText(tabTypeId) +
             ",\"rptCount\":" + QuoteJsonText(rptCount) + ",\"mgtLevel\":" + QuoteJsonText(level) +
             indicatorSuffix + "}";
    if (env.failureCount() != failures)
        return Fail(run, Because("读取表式失败"));
    run.tabList += entry + (last ? "" : ",");
    run.total += count;
    return true;
}

std::string LocalYearMonth() {
    return FormatMsCompact(GetCurrentTimeMs()).substr(0, 6);
}

}  // namespace

std::string WriteDataPackage(const std::string& request, CProgressThreadDlg* dialog) {
    CGSysEnv& env = GetSysEnv();
    if (dialog)
        dialog->ShowProgress();
    SetProgress(dialog, 2);
    CExportRun run;
    // The lookups of other subsystems read a failed statement as "nothing": any that fails fails the run.
    const unsigned long long failures = env.failureCount();
    std::string fields, values;
    if (!ReadJsonId(request, "task_id#", run.taskId) ||
        !GetJsonPathValue(fields, "tabs#field#", request, 1) || fields.empty() ||
        !GetJsonPathValue(values, "tabs#value#", request, 1) || values.empty())
        return BuildFailureReply(Because("导出参数不正确"));
    // Only a data-package export row may be finished by this run.
    bool exportTask = false;
    if (!env.tryHasRow("select 1 from EX_TASK_QUEUE where TASK_ID=" + run.taskId + " and MODEL_TYPE=" +
                           std::to_string(kTaskExport) + " and BUSI_TYPE=" + std::to_string(kTaskDataPackage),
                       exportTask) ||
        !exportTask)
        return BuildFailureReply(Because("导出任务不存在或不是数据包导出任务"));
    const std::string desc = ReadJsonPathText(request, "desc#");
    RowList fieldRows, rows;
    if (!ParseJsonRows(fieldRows, fields) || fieldRows.empty() || !ParseJsonRows(rows, values) ||
        rows.empty())
        return BuildFailureReply(Because("导出参数不正确"));
    for (const StringList& row : rows) {
        long long formNumber = 0;
        if (row.size() < 3 || !ReadIdText(row[0], formNumber) || !IsPlainCodeText(row[1]) ||
            !IsPlainCodeText(TrimAsciiSpace(row[2])))
            return BuildFailureReply(Because("导出表式的参数不正确"));
    }
    std::string condition, message;
    if (!BuildMultiTableExportCondition(request, condition, message))
        return BuildFailureReply(message.empty() ? Because("导出条件不正确") : message);
    // The request is accepted and the job starts: from here a failure names the job it failed, which
    // ends as failed with its reason.
    auto failed = [&](const std::string& reply) {
        return reply.substr(0, reply.size() - 1) + ",\"task_id\":" + QuoteJsonText(run.taskId) + "}";
    };
    run.stamp = std::to_string(GetCurrentTimeMs());
    run.folder = CGSysEnv::GetAppPath() + "/temp/" + run.stamp + "/";
    if (!env.MakeWorkFolder(run.folder))
        return failed(BuildFailureReply(Because("建立导出工作目录失败")));
    for (size_t i = 0; i < rows.size(); ++i)
        if (!ExportForm(run, rows[i], condition, i + 1 == rows.size(), dialog))
            return failed(run.failure);
    SetProgress(dialog, 550);
    const std::string versionPath = run.folder + "zipVerDesc.txt";
    const std::string version = "{\"verId\":" + QuoteJsonText(env.prefs.verId) +
                                ",\"zipDate\":" + QuoteJsonText(FormatMsDateTime(GetCurrentTimeMs())) +
                                ",\"zipDataType\":\"3\",\"verNs\":" + QuoteJsonText(env.prefs.verNs) + "}";
    if (WriteNarrowTextFile(versionPath, version) != 1)
        return failed(BuildFailureReply(Because("写入数据包版本文件失败")));
    run.members.push_back(versionPath);
    const std::string submitTime = FormatMsDateTime(GetCurrentTimeMs());
    RowList speciality;
    if (!env.tryGetRows(
            "select SPE_NAME from US_SPECIALITY where SPE_CODE=" + QuoteSqlText(env.GetSpecCode()),
            speciality) ||
        speciality.empty() || speciality[0].empty())
        return failed(BuildFailureReply(Because("读取专业名称失败")));
    const std::string packageName = speciality[0][0] + "_" + LocalYearMonth() + "_" + run.taskId + ".zip";
    if (packageName.find('/') != std::string::npos || !FitsDelimitedMember(packageName))
        return failed(BuildFailureReply(Because("专业名称不能用作数据包文件名")));
    const std::string guide = "{\"submituser\":" + QuoteJsonText(env.GetLoginName()) + ",\"tabList\":[" +
                              run.tabList + "],\"outFile\":" + QuoteJsonText(packageName) +
                              ",\"readme\":" + QuoteJsonText(desc) +
                              ",\"submittime\":" + QuoteJsonText(submitTime) + "}";
    if (!FitsDelimitedMember(guide))
        return failed(BuildFailureReply("导出说明中含有系统代码页不能表示的字符，不能导出"));
    if (env.failureCount() != failures)
        return failed(BuildFailureReply(Because("读取数据失败")));
    const std::string guidePath = run.folder + run.stamp + "_MuTabExp_index.txt";
    if (WriteNarrowTextFile(guidePath, guide) != 1)
        return failed(BuildFailureReply(Because("写入数据包向导文件失败")));
    run.members.push_back(guidePath);
    const std::string exportFolder = CGSysEnv::GetAppPath() + "/Export/";
    const std::string packagePath = exportFolder + packageName;
    // Zipped beside its place and renamed at the commit: a failed run leaves an earlier package whole.
    if (!MakeDirectoryPath(exportFolder))
        return failed(BuildFailureReply(Because("建立导出目录失败")));
    const std::string writing = MakeSideFileName(packagePath, "tabron-new");
    SetProgress(dialog, 750);
    if (ZipFiles(writing, run.members) != 1) {
        RemoveSideFile(writing);
        return failed(BuildFailureReply(Because("压缩数据包失败")));
    }
    // Report texts keep their line breaks as "\n" escapes for the page.
    const std::string report = "<p>总计导出: " + std::to_string(run.total) + " 条报表记录。</p>\\n";
    if (env.compileDB("update EX_TASK_QUEUE set EXE_STATE=" + std::to_string(kTaskSucceeded) +
                          ",STATE=" + std::to_string(kTaskStateFinished) +
                          ",UPLOAD_FILE=?,EXC_REPORT=?,DESC_GUIDE=? where TASK_ID=" + run.taskId,
                      {packageName, report, guide}) != 0 ||
        !env.PlaceFileAtCommit(writing, packagePath)) {
        RemoveSideFile(writing);
        return failed(BuildFailureReply(Because("保存数据包失败")));
    }
    SetProgress(dialog, 950);
    // The package named without the machine's folders: the page fetches it from the export folder.
    return "{\"state\":\"1\",\"value\":\"成功\",\"file\":" + QuoteJsonText(packageName) +
           ",\"task_id\":" + QuoteJsonText(run.taskId) + "}";
}

std::string DataExportCreateDataPackage(const std::string& parameter) {
    return RunReplyJob(parameter, "正在执行数据导出...", WriteDataPackage, "Ok to cancel calculation",
                       "导出执行被取消");
}
