#include "rulepackage/RuleImportRun.h"

#include <filesystem>
#include <system_error>

#include "db/SqlText.h"
#include "env/ProgressThreadDlg.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"
#include "rulepackage/RuleImportUpload.h"
#include "rulepackage/RulePackageFiles.h"
#include "util/HostUi.h"
#include "util/JsonText.h"

namespace {

// The key of the import task row as an SQL condition.
std::string TaskRowCondition() {
    return " where USR_ID=" + QuoteSqlText(ImportUserId()) +
           " and MODEL_TYPE=1 and BUSI_TYPE=4 and SPE_CODE=" + QuoteSqlText(ImportSpecCode());
}

bool SetTaskState(int state) {
    return GetSysEnv().updateDB("update EX_TASK_QUEUE set STATE=" + std::to_string(state) +
                                ", TASK_END_TIME=" + NowMsText() + TaskRowCondition()) == 0;
}

const char* const kRuleImportFaulted = "导入失败：读写数据库或文件出错，所做修改已撤销";

// A success reply (an object) with the imported forms that data entry does not list yet, each
// [code, name], after its members.
std::string AddFormsWithoutPeriod(const std::string& reply, const RowList& forms) {
    Json::Value list(Json::arrayValue);
    for (const StringList& form : forms) {
        Json::Value row(Json::arrayValue);
        row.append(RowValue(form, 0));
        row.append(RowValue(form, 1));
        list.append(row);
    }
    return reply.substr(0, reply.rfind('}')) + ",\"no_period\":" + WriteJsonCompact(list) + "}";
}

struct ImportJob {
    std::string data;  // the parameter, then the answer
};

}  // namespace

bool FindImportedFormsWithoutPeriod(RowList& forms) {
    CDatabaseHolder& db = GetSysEnv();
    forms.clear();
    bool staged = false;
    if (!FindStagingTable(kStagedForms, staged))
        return false;
    if (!staged)
        return true;
    // The forms the page chose (the validation marks them); data entry lists a form only while its report
    // type has a period that is not closed.
    return db.tryGetRows(
        "select F.FORM_CODE,F.FORM_NAME from RE_FORM F where F.FORM_CODE in (select " +
            ImportTargetCodeSql(ImportFlag::Renewed, "form_code", "sys_form_code") + " from " +
            StagingTable(kStagedForms) + " where impFlag=1 and " +
            ImportTargetConditionSql(ImportFlag::Renewed, "sys_form_code", ImportTargetKind::Any) +
            ") and not exists (select 1 from RE_TAB_TYPE T, RE_PERIODS_STATE P where "
            "T.TAB_TYPE_CODE=F.TAB_TYPE_CODE and P.TAB_TYPE_ID=T.TAB_TYPE_ID and P.STATE<>3) order by "
            "F.FORM_CODE",
        forms);
}

std::string ReturnSuccessState(const std::string&) {
    return BuildSuccessReply();
}

std::string RunRuleImport(const std::string& parameter, RowList& appliedForms) {
    static const char* const kNames[] = {"indicator#", "rule#",  "summary#", "check#",
                                         "calc#",      "model#", "query#"};
    enum { Indicator, Rule, Summary, Check, Calc, Model, Query };
    std::string page[7];
    for (int i = 0; i < 7; ++i)
        page[i] = ReadSectionMember(parameter, kNames[i]);

    CDatabaseHolder& db = GetSysEnv();
    RowList task;
    if (!db.tryGetRows("select INIT_GUIDE from EX_TASK_QUEUE" + TaskRowCondition(), task) || task.empty())
        return BuildFailureReply("失败");
    std::string guide[7];
    for (int i = 0; i < 7; ++i)
        guide[i] = ReadSectionMember(RowValue(task[0], 0), kNames[i]);

    if (!SetTaskState(3))
        return BuildFailureReply("修改导入状态为'验证'失败");
    std::string answer = ValidateIndicatorImport(page[Indicator]);
    if (IsStepSuccess(answer))
        answer = ValidateRuleFormImport(page[Rule], guide[Rule]);
    if (IsStepSuccess(answer))
        answer = ReturnSuccessState(page[Summary]);
    if (IsStepSuccess(answer))
        answer = ValidateCheckImport(page[Check]);
    if (IsStepSuccess(answer))
        answer = ValidateCalcImport(page[Calc]);
    if (!IsStepSuccess(answer))
        return answer;

    if (!SetTaskState(5))
        return BuildFailureReply("修改导入状态为'导入正式表'失败");
    std::string report;
    answer = ImportIndicatorSection(page[Indicator], guide[Indicator], report);
    if (IsStepSuccess(answer))
        answer = ImportRuleSection(page[Rule], guide[Rule], report, appliedForms);
    if (IsStepSuccess(answer))
        answer = ImportCheckSection(page[Check], guide[Check], report);
    if (IsStepSuccess(answer))
        answer = ImportCalcFormulas(page[Calc], guide[Calc], report);
    if (IsStepSuccess(answer))
        answer = ImportSummarySection(page[Summary], guide[Summary], report);
    if (IsStepSuccess(answer))
        answer = ImportModelSection(page[Model], guide[Model], report);
    if (IsStepSuccess(answer))
        answer = ImportQuerySection(page[Query], guide[Query], report);
    if (!IsStepSuccess(answer))
        return answer;

    report = TrimTrailingCommas(report);
    report = "导入：" + report;
    if (db.compileDB("update EX_TASK_QUEUE set STATE=10, EXE_STATE=3, TASK_END_TIME=" + NowMsText() +
                         ", IMPORT_REPORT=?" + TaskRowCondition(),
                     {report}) != 0)
        return BuildFailureReply("修改导入状态为'导入完成'失败");
    return BuildSuccessReply("成功");
}

std::string RuleImportBeginImport(const std::string& parameter) {
    ImportJob job{parameter};
    int ended = IDCANCEL;
    {
        CProgressThreadDlg dialog(
            [](void* userData, CProgressThreadDlg*) {
                auto* job = static_cast<ImportJob*>(userData);
                // A statement or file the engine failed on the way fails the run, whatever a step made
                // of it: the task row never reads as finished while the import is rolled back.
                const CFaultMark fault(GetSysEnv());
                RowList appliedForms;
                std::string answer = RunRuleImport(job->data, appliedForms);
                if (ReadSectionMember(answer, "state#") == "1")
                    answer = CompileImportedObjects(appliedForms);
                if (fault.faulted() && ReadSectionMember(answer, "state#") == "1")
                    answer = BuildFailureReply(kRuleImportFaulted);
                job->data = answer;
            },
            "正在导入...", &job, "Ok to cancel ruleImport");
        ended = dialog.DoModal();
    }
    if (ended != IDOK)
        return BuildFailureReply("导入被取消");
    return job.data;
}

std::string RuleImportFindImportStatus(const std::string&) {
    RowList rows;
    if (!GetSysEnv().tryGetRows("select EXE_STATE,STATE from EX_TASK_QUEUE" + TaskRowCondition(), rows))
        return BuildFailureReply();
    const std::string state = rows.empty() ? "0" : RowValue(rows[0], 1);
    const std::string exeState = rows.empty() ? "1" : RowValue(rows[0], 0);
    return BuildSuccessReplyJson("{\"state\":" + QuoteJsonText(state) +
                                 ",\"exe_state\":" + QuoteJsonText(exeState) + "}");
}

std::string RuleImportViewImportInfo(const std::string&) {
    RowList rows, withoutPeriod;
    if (!GetSysEnv().tryGetRows("select IMPORT_REPORT,STATE from EX_TASK_QUEUE" + TaskRowCondition(), rows) ||
        rows.empty())
        return BuildFailureReply();
    // Escaped, so that a report holding line feeds or quotes keeps the reply strict JSON.
    const std::string reply = BuildSuccessReply(RowValue(rows[0], 0));
    if (RowValue(rows[0], 1) != "10")
        return reply;
    if (!FindImportedFormsWithoutPeriod(withoutPeriod))
        return BuildFailureReply();
    return withoutPeriod.empty() ? reply : AddFormsWithoutPeriod(reply, withoutPeriod);
}

std::string RuleImportRemoveImport(const std::string&) {
    DropRuleImportTempTables();
    if (GetSysEnv().deleteDB(" delete from EX_TASK_QUEUE" + TaskRowCondition()) != 0)
        return BuildFailureReply("取消失败");
    return BuildSuccessReply("取消成功");
}

void RemoveRuleImportWorkFolder() {
    const std::string spec = ImportSpecCode();
    if (spec.empty() || spec.find('/') != std::string::npos || spec == "." || spec == "..")
        return;
    std::error_code error;
    std::filesystem::remove_all(GetRuleImportFolder(ImportSpecCode()), error);
}
