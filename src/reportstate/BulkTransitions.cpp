#include "reportstate/BulkTransitions.h"

#include <json/json.h>

#include <optional>

#include "db/ListQuery.h"
#include "db/Savepoint.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/QueryTypeFilter.h"
#include "reportdata/ReportQueries.h"
#include "reportstate/ReportTransitions.h"
#include "reportstate/StateText.h"
#include "util/AsciiText.h"

namespace {

using Step = std::string (*)(const std::string&);

// How a member selects its reports and answers.
enum class Selection { Named, Distinct, Each, CodesOnly };
enum class Outcome {
    SucceedWhenAnyDone,  // "成功" once a step answered "1", the refused reports left as they were
    StopAtFailure        // "成功" only when every step answered "1"
};

struct Member {
    Step step;
    Selection selection;
    Outcome outcome;
    const char* work;  // what a step does, for the reply of a run that did nothing
};

struct BulkCondition {
    std::string tabTypeId;
    std::string period;
    std::string formId;
    std::string formCode;
    std::string mgtOperator;
    std::string mgtLevel;
    std::string queryId;
    std::string nameOperator;
    std::string nameValue;
};

void ReadBulkCondition(const std::string& parameter, BulkCondition& c) {
    c.tabTypeId = ReadJsonPathText(parameter, "Tab_type_id#");
    c.period = ReadJsonPathText(parameter, "period#");
    c.formId = ReadJsonPathText(parameter, "form_id#");
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    for (const QueryCondition& item : spec.conditions) {
        if (EqualsNoCaseAscii(item.field, "form_code")) {
            c.formCode = item.value;
        } else if (EqualsNoCaseAscii(item.field, "mgt_level")) {
            c.mgtOperator = item.op;
            c.mgtLevel = TrimAsciiSpace(item.value);
        } else if (EqualsNoCaseAscii(item.field, "queryId")) {
            c.queryId = item.value;
        } else if (item.field.find(',', 1) != std::string::npos) {
            c.nameOperator = item.op;
            c.nameValue = item.value;
        }
    }
}

// The selection of the report codes to step through, one per selected row, into `sql`: the empty text
// when nothing can be selected. False when a read it is built from fails (the partitions, the filter):
// the selection would then miss reports.
bool BuildSelection(const BulkCondition& c, Selection selection, std::string& sql) {
    sql.clear();
    const CMainReadWatch watch;
    const std::string condition =
        BuildQueryTypeCondition(c.tabTypeId, c.formCode, GetSysEnv().GetManagementLevelCode(), c.period);
    std::string filter;
    if (!BuildQueryTypeFilter(condition, c.queryId, filter))
        return false;
    // A level pattern that is no plain code could only select by accident: it selects nothing.
    if (!IsPlainSqlCode(c.mgtLevel))
        return true;
    const std::string period = QuoteSqlText(c.period);
    std::string codes = BuildRptCodesByMgtLevelQuery(c.tabTypeId, period, c.mgtLevel, filter);
    // Only the session's own reports, whatever level the condition names.
    const std::string own = BuildOwnReportsCondition();
    if (!codes.empty() && !own.empty()) {
        const std::string owned = BuildReportIndexQuery(c.tabTypeId, period, "", "", 0, own, "RPT_CODE", 0);
        codes = owned.empty() ? owned : "select RPT_CODE from (" + owned + ") where RPT_CODE in (" + codes + ")";
    }
    if (watch.failed())
        return false;
    if (codes.empty())
        return true;
    if (selection == Selection::CodesOnly) {
        sql = codes;
        return true;
    }
    const std::string index = BuildReportIndexQuery(c.tabTypeId, period, "", "", 0, "", "", 0);
    const int like = EqualsNoCaseAscii(TrimAsciiSpace(c.mgtOperator), "like") ? 1 : 0;
    const std::string cells =
        BuildReportDataQuery(c.tabTypeId, period, "", c.mgtLevel, "CCHAR", like, "", "", "", "");
    if (watch.failed())
        return false;
    if (index.empty() || cells.empty())
        return true;
    std::string name;
    if (!c.nameValue.empty()) {
        const std::optional<std::string> op = CheckListOperator(c.nameOperator);
        if (!op)
            return true;
        name =
            std::string(selection == Selection::Named ? " and b.val "
                                                      : " and b.sid=0 and b.xid=0 and b.yid=10 and b.val ") +
            *op + " " + QuoteSqlText(c.nameValue);
    }
    const std::string head =
        selection == Selection::Distinct ? "select distinct a.RPT_CODE" : "select a.RPT_CODE";
    const std::string headerCell =
        selection == Selection::Named ? " and b.sid=0 and b.xid=0 and b.yid=10" : "";
    sql = head + " from (" + index + ") a,(" + cells + ") b where a.RPT_CODE in (" + codes +
          ") and a.vid = b.vid" + headerCell + " " + name + " ";
    return true;
}

std::string BuildStepParameter(const BulkCondition& c, const std::string& rptCode) {
    Json::Value step(Json::objectValue);
    step["Tab_type_id"] = c.tabTypeId;
    step["period"] = c.period;
    step["form_id"] = c.formId;
    step["rpt_code"] = rptCode;
    return WriteJsonCompact(step);
}

// The step in a savepoint inside the command's transaction: kept when it answers "1", undone otherwise.
std::string RunStepInSavepoint(Step step, const std::string& parameter) {
    CSavepoint savepoint(GetSysEnv(), "report_state_step");
    if (!savepoint.IsOpen())
        return kStateFailed;
    const std::string reply = step(parameter);
    if (ReadJsonPathText(reply, "state#") != "1")
        return reply;  // leaving the scope takes the step back
    return savepoint.Release() ? reply : kStateFailed;
}

std::string RunBulk(const std::string& parameter, const Member& member) {
    BulkCondition c;
    ReadBulkCondition(parameter, c);
    if (c.tabTypeId.empty() || c.period.empty() || c.formId.empty() || c.mgtLevel.empty() ||
        !IsIdText(c.tabTypeId) || !IsPlainSqlCode(c.period))
        return kStateBadParameter;
    // A failed read of the selection fails the command: only a selection that truly finds no report
    // answers as the member does before its loop.
    std::string selection;
    RowList rows;
    if (!BuildSelection(c, member.selection, selection) ||
        (!selection.empty() && !QueryRows(selection, rows)))
        return kStateFailed;
    // A run that did nothing says so, with the first refusal that stopped a report.
    size_t done = 0;
    std::string firstRefusal;
    for (const StringList& row : rows) {
        const CFaultMark mark(GetSysEnv());
        const std::string code = row.empty() ? std::string() : row[0];
        const std::string reply = RunStepInSavepoint(member.step, BuildStepParameter(c, code));
        // A step that finds the command's transaction gone (the engine rolled it back) ends the
        // command: nothing more may be written. So does a step the database failed: its report was
        // not refused, it was not done.
        if (!GetSysEnv().isInTransaction() || mark.faulted())
            return kStateFailed;
        if (ReadJsonPathText(reply, "state#") == "1")
            ++done;
        else if (firstRefusal.empty())
            firstRefusal = "报表" + code + "：" + ReadJsonPathText(reply, "value#");
        if (member.outcome == Outcome::StopAtFailure && ReadJsonPathText(reply, "state#") != "1")
            // A refusal in words is passed on with its report's code.
            return reply == kStateFailed
                       ? kStateFailed
                       : BuildStateReply("0", "报表" + code + "：" + ReadJsonPathText(reply, "value#"));
    }
    if (done == 0)
        return BuildStateReply("0", std::string("没有可以") + member.work + "的报表" +
                                        (firstRefusal.empty() ? "" : "（" + firstRefusal + "）"));
    return kStateSucceeded;
}

}  // namespace

std::string ReportStateReportAllVRpt(const std::string& parameter) {
    return RunBulk(parameter, {ReportStateReportOneVRpt, Selection::Named, Outcome::SucceedWhenAnyDone, "上报"});
}

std::string ReportStateAcceptAllVRpt(const std::string& parameter) {
    return RunBulk(parameter, {ReportStateAcceptOneVRpt, Selection::Named, Outcome::SucceedWhenAnyDone, "验收"});
}

std::string ReportStateUnacceptAllVRpt(const std::string& parameter) {
    return RunBulk(parameter,
                   {ReportStateUnacceptOneVRpt, Selection::Distinct, Outcome::SucceedWhenAnyDone, "取消验收"});
}

std::string ReportStateUnreportAllVRpt(const std::string& parameter) {
    return RunBulk(parameter, {ReportStateUnreportOneVRpt, Selection::Distinct, Outcome::SucceedWhenAnyDone, "取消上报"});
}

std::string ReportStateUnreportRecurAllVRpt(const std::string& parameter) {
    return RunBulk(parameter, {ReportStateUnreportRecurOneVRpt, Selection::Each, Outcome::SucceedWhenAnyDone, "退回"});
}

std::string ReportStateUnacceptRecurAllVRpt(const std::string& parameter) {
    return RunBulk(parameter,
                   {ReportStateUnacceptRecurOneVRpt, Selection::CodesOnly, Outcome::StopAtFailure, "撤销验收"});
}
