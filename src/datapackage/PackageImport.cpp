// The data package import run: the records of the chosen forms, built from the page's rows and the
// package's guide, and each form taken through its steps in a savepoint of its own.

#include "datapackage/PackageImport.h"

#include <algorithm>
#include <functional>

#include "datapackage/ExportConditions.h"
#include "datapackage/PackageImportSteps.h"
#include "datapackage/ValidationTables.h"
#include "db/DatabaseHolder.h"
#include "db/Savepoint.h"
#include "db/SqlText.h"
#include "env/ImportTempTables.h"
#include "env/ProgressThreadDlg.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "forms/MainSubRelations.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodQueries.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Text.h"

namespace {

const char* const kTableFormats[4] = {"Tmp_RI_", "Tmp_CChar_", "Tmp_NInt_", "Tmp_NFloat_"};

// The member's own name: the part after the last "/" or "\" of a path from another installation.
std::string MemberName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void Log(const std::string& text, const std::string& operation = "--MulTabImport_Progress") {
    GetSysEnv().TimeCostRecord(operation, text);
}

// A form's step of the run: its tabNum, then the step; nothing is joined while logging is off.
void LogForm(const MuTabImportStruct& r, const char* step) {
    if (GetSysEnv().prefs.isLogging)
        Log(r.tabNum + step);
}

// The message of a form at which a statement failed where no step names the failure; the run's reply
// when that was a fault.
std::string FormFailure(const MuTabImportStruct& r) {
    return "导入失败:[" + r.tabNum + "]不能导入";
}

// The step's own reason after the form's message, so that the page shows why ("" when it gave none).
std::string Because(const std::string& error) {
    return error.empty() ? std::string() : "（" + error + "）";
}

// The steps of one form; false with the form's message when one fails.
bool ImportOneForm(MuTabImportStruct& r, const std::string& taskId, const std::string& importMode,
                   const std::string& permittedCodes, const std::function<void(int)>& progress) {
    std::string error;
    auto fail = [&](const std::string& message) {
        r.errMsg = message;
        return false;
    };
    if (r.tmpTables[0].empty())
        return fail("读取数据包数据失败，[" + r.tabNum + "]没有导入");
    bool permitted = false;
    if (!permittedCodes.empty() &&
        !GetSysEnv().tryHasRow("select form_code from re_form where form_code in (" + permittedCodes +
                                   ") and form_code=" + QuoteSqlText(r.formCode) + " limit 1",
                               permitted))
        return fail(FormFailure(r));
    if (!permitted)
        return fail("当前专业/角色没有权限导入[" + r.tabNum + "],请切换专业重新导入");
    bool underDesign = false;
    if (!IsFormUnderDesign(r.formCode, underDesign))
        return fail(FormFailure(r));
    if (underDesign)
        return fail("因[" + r.tabNum + "]处于设计状态中止导入。");
    bool closed = false;
    if (!IsFormPeriodClosed(r.formCode, r.period, closed))
        return fail(FormFailure(r));
    if (closed)
        return fail("因[" + r.tabNum + "]的" + r.period + "报告期处于关闭状态中止导入。");
    progress(1);
    LogForm(r, "表式级校验");
    if (!LoadPackageFormFiles(r, error))
        return fail("读取数据包数据失败，[" + r.tabNum + "]没有导入");
    if (!GetSysEnv().tryGetCount("select count(*) from " + QuoteSqlName(r.tmpTables[0]), r.packageCount))
        return fail(FormFailure(r));
    progress(2);
    LogForm(r, "将数据包导入临时表");
    if (!CheckPackageIndicatorIds(r, error, taskId, 1))
        return fail("检验宾栏指标id合法性失败，[" + r.tabNum + "]没有导入");
    LogForm(r, "指标id合法性检验");
    if (!CheckPackageIndicatorIds(r, error, taskId, 2))
        return fail("检验主栏指标id合法性失败，[" + r.tabNum + "]没有导入");
    LogForm(r, "指标id合法性检验");
    if (!r.errMsg.empty())
        return true;
    if (!TransactMgtLevOption(r, taskId, error))
        return fail("处理管理级别范围失败,[" + r.tabNum + "]不能导入");
    if (!r.errMsg.empty())
        return true;
    progress(3);
    LogForm(r, "处理管理级别");
    if (!TransactRecodeAndLikeRecodeOption(r, taskId, importMode, error))
        return fail("处理重码选项失败,[" + r.tabNum + "]不能导入");
    if (!r.errMsg.empty())
        return true;
    if (!TransactReportedReportsOption(r, importMode, error))
        return fail("处理已上报报表失败,[" + r.tabNum + "]不能导入");
    if (!r.errMsg.empty())
        return true;
    progress(4);
    LogForm(r, "处理重码");
    error.clear();
    if (!TransactPrimarySecondOption(r, taskId, error))
        return fail("处理主从表限制选项失败：" + error + "；[" + r.tabNum + "]不能导入");
    progress(5);
    LogForm(r, "处理主从表限制");
    if (!TransactIndicatorRangeOption(r, error))
        return fail("处理指标范围,[" + r.tabNum + "]不能导入");
    if (!r.errMsg.empty())
        return true;
    if (!DropUnsupportedDataTypes(r, error))
        return fail("处理多余数据类型数据失败,[" + r.tabNum + "]不能导入");
    progress(6);
    LogForm(r, "处理指标范围");
    error.clear();
    if (!WriteImportedReports(r, importMode, error))
        return fail("[" + r.tabNum + "]不能导入：" + (error.empty() ? std::string("写入报表失败") : error) +
                    "，");
    progress(7);
    LogForm(r, "写入数据库");
    error.clear();
    if (importMode == "1" || importMode == "2") {
        if (!TransferNintToNfloat(r, taskId, error))
            return fail("将系统中为nfloat型但数据包中为nint型的指标数据转储到nfloat中失败,[" + r.tabNum +
                        "]不能导入" + Because(error));
    }
    progress(8);
    LogForm(r, "将系统中为nfloat型但数据包中为nint型的指标数据转储到nfloat中");
    return true;
}

}  // namespace

bool BuildMuTabImportStructs(const std::string& parameter, std::string& taskId, std::string& importMode,
                             MuTabImportStructs& records, std::string& message) {
    CGSysEnv& env = GetSysEnv();
    if (!ReadJsonId(parameter, "task_id#", taskId)) {
        message = "提取任务号错误";
        return false;
    }
    if (!GetJsonPathValue(importMode, "import_mode#", parameter, 1) || importMode.empty()) {
        message = "提取数据包导入模式错误";
        return false;
    }
    std::string values;
    RowList rows;
    if (!GetJsonPathValue(values, "tabs#value#", parameter, 1) || !ParseJsonRows(rows, values) ||
        rows.empty()) {
        message = "获取表式导入设置失败";
        return false;
    }
    std::string folder, guideName, guide;
    StringList names;
    if (!GetDataPackageFileList(taskId, folder, names, guideName, message)) {
        message = NamePackageListFailure(message, "获取数据包文件列表失败");
        return false;
    }
    if (!ReadPackageMemberText(folder + guideName, guide)) {
        message = "读取数据包向导文件失败";
        return false;
    }
    std::string tabList;
    RowList elements;
    if (!ReadGuideTabList(guide, tabList, elements, message, "获取数据包向导文件中没有tabList参数"))
        return false;
    // A new run of the task replaces the findings of its earlier runs.
    message = "为每个表式设置校验ID失败";
    if (!DeleteTaskValidationRows({taskId}))
        return false;
    DropTaskPackageErrorTables(std::atoll(taskId.c_str()));
    long long key = 0;
    if (!ReadNextValidationKey(key))
        return false;
    message.clear();
    --key;  // each form takes the next
    MuTabImportStructs built;
    for (const StringList& row : rows) {
        MuTabImportStruct r;
        long long packageIndex = 0;
        if (row.size() < 5 || !ReadIdText(row[0], packageIndex) || packageIndex < 0 ||
            !IsPlainCodeText(row[1]) || !IsPlainCodeText(row[2]) ||
            !IsPlainCodeText(TrimAsciiSpace(row[3]))) {
            message = "获取表式导入设置失败";
            return false;
        }
        r.taskId = taskId;
        r.packageIndex = std::to_string(packageIndex);
        r.formCode = row[1];
        r.period = row[2];
        r.mgtLevel = TrimAsciiSpace(row[3]);
        if (!GetTabTypeCodeOfForm(r.formCode, r.tabTypeCode)) {
            message = "获取表式导入设置失败";
            return false;
        }
        struct Setting {
            const char* path;
            std::string* field;
            const char* failure;
        } settings[] = {{"indicator#", &r.indicatorOption, "解析指标范围设置参数失败"},
                        {"mgt_level#", &r.mgtLevelOption, "解析管理级别范围设置参数失败"},
                        {"repeat#like_mgt_is_recode#", &r.likeMgtIsRecode, "解析管理级别相包容参数失败"},
                        {"repeat#setting#", &r.repeatSetting, "解析重码设置参数失败"},
                        {"affirm#", &r.affirm, "解析上报锁定参数失败"}};
        for (const Setting& s : settings)
            if (!GetJsonPathValue(*s.field, s.path, row[4], 1) || s.field->empty()) {
                message = s.failure;
                return false;
            }
        if (packageIndex < static_cast<long long>(elements.size()) && !elements[packageIndex].empty()) {
            const std::string& element = elements[packageIndex][0];
            std::string tabName;
            if (!ReadGuideEntryKey(element, "tabNum", r.tabNum, message) ||
                !ReadGuideEntryKey(element, "tabName", tabName, message) ||
                !ReadGuideEntryKey(element, "period", r.tabPeriod, message) ||
                !ReadGuideEntryKey(element, "mgtLevel", r.tabMgtLevel, message) ||
                !ReadGuideEntryKey(element, "tabCode", r.tabCode, message) ||
                !ReadGuideEntryKey(element, "rptCount", r.rptCount, message))
                return false;
            // The form code names work tables.
            if (!IsNamePart(r.tabNum)) {
                message = "解析数据包向导文件中tabNum参数失败";
                return false;
            }
            std::string files;
            JsonNodeInfo info;
            if (!GetJsonPathValue(files, "files#", element, 1) || files.empty() ||
                !GetJsonPathNodeInfo("", files, info)) {
                message = "解析数据包向导文件中file参数失败";
                return false;
            }
            for (const std::string& member : info.names) {
                std::string pairs;
                RowList list;
                if (!GetJsonPathValue(pairs, member + "#", files, 0) || !ParseJsonRows(list, pairs)) {
                    message = "获取数据包文件列表失败";
                    return false;
                }
                for (const StringList& pair : list) {
                    if (pair.size() < 2)
                        continue;
                    const std::string kind = ToUpperAscii(pair[1]);
                    for (int k = 0; k < 4; ++k)
                        if (kind == kPackageDataTypes[k]) {
                            // A name cannot reach outside the folder; a member the archive lacks is
                            // named all the same, so that its load refuses the form.
                            r.files[k] = folder + MemberName(pair[0]);
                            r.tmpTables[k] = std::string(kTableFormats[k]) + taskId + "_" + r.tabNum;
                        }
                }
            }
            r.keyId = ++key;
            if (env.compileDB(
                    "insert into ex_tabs_validate(keyid,task_id,package_index,mgt_level,period,form_code,"
                    "if_pass) values(" +
                        std::to_string(r.keyId) + "," + taskId + "," + r.packageIndex + ",?,?,?,0)",
                    {r.mgtLevel, r.period, r.formCode}) != 0) {
                message = "为每个表式设置校验ID失败";
                return false;
            }
            r.isMainSubTable = env.prefs.isMainSubTable;
            if (!TryGetMainFormCode(r.formCode, "", r.mainFormCode)) {
                message = "获取表式导入设置失败";
                return false;
            }
            const std::string indF = MemberName(ReadJsonPathText(element, "indF#"));
            // Without an indicator file in the package the check is skipped.
            if (!indF.empty() && std::find(names.begin(), names.end(), indF) != names.end())
                r.indFile = folder + indF;
        }
        built.push_back(r);
    }
    // Main forms first, then sub forms with a form before those whose main form it is.
    StringList mains;
    std::vector<size_t> m, s;
    for (size_t i = 0; i < built.size(); ++i)
        (built[i].mainFormCode.empty() ? m : s).push_back(i);
    for (size_t k = 0; k < s.size(); ++k)
        for (size_t j = 0; j + 1 < s.size(); ++j)
            if (built[s[j]].formCode == built[s[k]].mainFormCode)
                std::swap(s[j], s[k]);
    for (size_t i : m)
        records.push_back(built[i]);
    for (size_t i : s)
        records.push_back(built[i]);
    return true;
}

std::string ImportDataPackage(const std::string& parameter, CProgressThreadDlg* dialog) {
    auto bar = [&](int position) { SetProgress(dialog, position); };
    Log("ExeMuTabImport_Progress开始", "--ExeMuTabImport_Progress");
    if (dialog)
        dialog->ShowProgress();
    bar(5);
    std::string taskId, importMode, message;
    MuTabImportStructs records;
    // An engine fault or a lost transaction anywhere fails the run, and the handler's rollback takes
    // back all of it; a statement the package's data refuses, or a member of the package that cannot be
    // read whole, fails only its form, which records why.
    const CFaultMark run(GetSysEnv(), FaultScope::DatabaseOnly);
    const CFaultMark built(GetSysEnv());
    if (!BuildMuTabImportStructs(parameter, taskId, importMode, records, message))
        return BuildFailureReply("导入失败:" + message);
    std::string permitted;
    if (!GetPermittedFormCodes(GetSysEnv().GetUserRoleId(), false, permitted))
        return BuildFailureReply("导入失败:获取表式导入设置失败");
    // The lookups above read a fault as "nothing"; no form is there to record it.
    if (built.faulted())
        return BuildFailureReply("导入失败:获取表式导入设置失败");
    bar(10);
    Log("生成导入结构数组");
    const unsigned n = static_cast<unsigned>(records.size());
    for (unsigned t = 0; t < n; ++t) {
        MuTabImportStruct& r = records[t];
        auto progress = [&](int k) { bar(static_cast<int>(((t + 1) * 980 / n) * k / 8 + 10)); };
        // A form that fails after its deletions is undone whole and keeps its message.
        CSavepoint form(GetSysEnv(), "package_form");
        if (!form.IsOpen() && GetSysEnv().isInTransaction())
            return BuildFailureReply("设置任务执行状态失败");
        const CFaultMark steps(GetSysEnv(), FaultScope::DatabaseOnly);
        MuTabImportStruct kept = r;
        const bool imported = ImportOneForm(r, taskId, importMode, permitted, progress);
        // A fault of the database ends the run, whether its step failed or read it as nothing. A file
        // fault leaves the database as it was: its step failed, and the form records it.
        if (steps.faulted())
            return BuildFailureReply(imported || r.errMsg.empty() ? FormFailure(r) : r.errMsg);
        if (imported) {
            if (GetSysEnv().isInTransaction() && !form.Release())
                return BuildFailureReply("设置任务执行状态失败");
        } else {
            // The package's data or one of its members failed the form: it is undone and the run goes on.
            const std::string failure = r.errMsg;
            form.Rollback();
            // A roll-back that did not take would leave the form half written.
            if (steps.faulted())
                return BuildFailureReply(failure);
            const long long inPackage = r.packageCount;
            r = kept;
            r.errMsg = failure;
            r.packageCount = inPackage;
            r.importedCount = 0;
        }
    }
    bar(990);
    Log("各表式导入完成");
    const std::string desc = BuildFormsDesc(records);
    std::string outcome, brief;
    int exeState = 3;
    if (!DescribeImportOutcome(records, exeState, outcome, brief))
        return BuildFailureReply("设置任务执行状态失败");
    if (GetSysEnv().compileDB("update EX_TASK_QUEUE set DESC_GUIDE=?,EXC_REPORT=?,EXE_STATE=" +
                                  std::to_string(exeState) + ",STATE=10 where TASK_ID=" + taskId,
                              {desc, outcome}) != 0)
        return BuildFailureReply("设置任务执行状态失败");
    DropTaskImportTempTables(std::atoll(taskId.c_str()));
    if (run.faulted())
        return BuildFailureReply("设置任务执行状态失败");
    Log("ExeMuTabImport_Progress结束");
    // A success only where nothing was refused; otherwise how many were taken and what was left out. The
    // causes stay in the job's outcome and the report.
    return BuildSuccessReply(exeState == 3 ? std::string("导入成功") : brief);
}

std::string DataImportImportData(const std::string& parameter) {
    return RunReplyJob(parameter, "正在执行数据导入...", ImportDataPackage, "Ok to cancel calculation",
                       "导入执行被取消");
}
