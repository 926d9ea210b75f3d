#include "checks/CheckExecution.h"

#include "checks/CheckDefinitions.h"
#include "checks/CheckRuns.h"
#include "db/SqlText.h"
#include "env/ProgressThreadDlg.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "periods/ReportSelection.h"
#include "reportdata/ReportList.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

namespace {

struct ExecuteJob {
    std::string data;  // the parameter, then the reply
    StringList started;
};

}  // namespace

std::string CheckExecute(const std::string& parameter, StringList& startedChecks) {
    ExecuteJob job{parameter, {}};
    CProgressThreadDlg dialog(
        [](void* userData, CProgressThreadDlg*) {
            auto* job = static_cast<ExecuteJob*>(userData);
            std::string code;
            if (!GetJsonPathValue(code, "CHECK_CODE#", job->data, 1) || code.empty()) {
                job->data = BuildFailureReply("获取审核公式编码失败");
                return;
            }
            bool started = false;
            job->data = ExeSinCheck(code, started);
            if (started)
                job->started.push_back(code);
        },
        "正在执行审核...", &job, "Ok to cancel calculation");
    const int ended = dialog.DoModal();
    startedChecks = job.started;
    if (ended != IDOK)
        return BuildFailureReply("审核执行被取消");
    return job.data;
}

std::string CheckExeTblCheck(const std::string& parameter, StringList& startedChecks) {
    std::string form, tab, rpt, period;
    if (!ReadParameterKeys(
            parameter,
            {{"form_code#", &form}, {"tab_type_id#", &tab}, {"rpt_code#", &rpt}, {"period#", &period}},
            true) ||
        !IsIntegerText(tab) || !IsPeriodCodeText(period))
        return BuildBadParameterReply();
    // Without a partition there is no report to check; a partition read that failed is no such case.
    const CMainReadWatch watch;
    const std::string restriction = BuildVidsByRptCodesQuery(tab, period, QuoteSqlText(rpt));
    if (watch.failed())
        return BuildFailureReply(kReplyFailed);
    if (restriction.empty())
        return BuildBadParameterReply();
    return ExeRptCheck(form, tab, restriction, period, "", startedChecks);
}

std::string CheckExeMulTblCheck(const std::string& parameter, StringList& startedChecks) {
    std::string form, tab, period, level;
    if (!ReadParameterKeys(
            parameter,
            {{"form_code#", &form}, {"tab_type_id#", &tab}, {"period#", &period}, {"mgt_level#", &level}},
            true) ||
        !IsIntegerText(tab) || !IsPeriodCodeText(period))
        return BuildBadParameterReply();
    // The report-list condition, written by the JSON writer so that no value can break it.
    Json::Value conditions(Json::arrayValue);
    auto triple = [&](const char* field, const char* op, const std::string& value) {
        Json::Value row(Json::arrayValue);
        row.append(field);
        row.append(op);
        row.append(value);
        conditions.append(row);
    };
    triple("tab_type_id", "=", tab);
    triple("period", "=", period);
    triple("mgt_level", "like", level + "%");
    triple("queryId", "=", ReadJsonPathText(parameter, "queryId#"));
    triple("query_type", "=", ReadJsonPathText(parameter, "query_type#"));
    triple("form_code", "=", form);
    std::string extra;
    Json::Value extraRows;
    if (GetJsonPathValue(extra, "condition#", parameter, 1) && !TrimAsciiSpace(extra).empty()) {
        if (!ParseJson(extra, extraRows) || !extraRows.isArray())
            return BuildBadParameterReply();
        // One triple alone, or a list of triples.
        if (!extraRows.empty() && !extraRows[0].isArray())
            conditions.append(extraRows);
        else
            for (const Json::Value& row : extraRows)
                conditions.append(row);
    }
    Json::Value query(Json::objectValue);
    query["condition"] = conditions;
    query["fields"].append("vid");
    query["Key"]["vid"] = "";
    query["getAll"] = 1;
    query["onceRows"] = 100000000;
    query["SortItem"]["vid"] = "";
    query["Desc"] = 0;
    std::string restriction;
    if (!BuildRptVidSelection(WriteJsonCompact(query), restriction))
        return BuildFailureReply(kReplyFailed);
    if (restriction.empty())
        return BuildBadParameterReply();
    return ExeRptCheck(form, tab, restriction, period, level, startedChecks);
}
