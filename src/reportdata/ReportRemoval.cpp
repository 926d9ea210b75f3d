#include "reportdata/ReportRemoval.h"

#include <algorithm>

#include "db/ListQuery.h"
#include "db/SelectBuilders.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/QueryTypeFilter.h"
#include "reportdata/RelatedSubReports.h"
#include "reportdata/ReportDataText.h"
#include "reportdata/ReportDeletion.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"

namespace {

constexpr const char* kBadParameter = "传入参数不正确";
constexpr const char* kConditionLabel = "----DelRptByCondition";
constexpr const char* kCodeTable = "Tmp_RptCode";

// The refusal of a failed main deletion: its message and the parameter, the parameter's double
// quotation marks turned into single ones.
std::string MainDeletionFailure(const std::string& message, std::string parameter) {
    std::replace(parameter.begin(), parameter.end(), '"', '\'');
    return BuildFailureReply(message + "；入口参数为：" + parameter);
}

std::string DeletedReply(const std::string& count) {
    return BuildSuccessReply("删除成功,共删除" + count + "张报表");
}

// The condition list of a removal by condition, checked: operators from the fixed set, the table type
// a number, every value quoted.
struct RemovalCondition {
    std::string tabTypeId, tabTypeClause;
    std::string period, periodClause;
    std::string formCode;
    std::string mgtLevel;
    std::string queryId;
    std::string rptCodeClause;
    std::string unitNameOp, unitNameValue;
    bool hasUnitName = false;
};

bool ReadRemovalCondition(const std::string& parameter, RemovalCondition& condition) {
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    for (const QueryCondition& item : spec.conditions) {
        const std::string field = item.field;
        const auto is = [&](const char* name) { return EqualsNoCaseAscii(field, name); };
        const bool known = is("tab_type_id") || is("period") || is("form_code") || is("mgt_level") ||
                           is("queryId") || is("rpt_code") || field.find(',', 1) != std::string::npos;
        // A condition this deletion cannot honour would widen it beyond what the list showed.
        if (!known)
            return false;
        std::optional<std::string> op;
        if (is("tab_type_id") || is("period") || is("rpt_code") || field.find(',', 1) != std::string::npos) {
            op = CheckListOperator(item.op);
            if (!op)
                return false;
        }
        if (is("tab_type_id")) {
            if (!IsIntegerText(item.value))
                return false;
            condition.tabTypeId = item.value;
            condition.tabTypeClause = "TAB_TYPE_ID " + *op + " " + item.value;
        } else if (is("period")) {
            condition.period = item.value;
            condition.periodClause = "PERIOD " + *op + " " + QuoteSqlText(item.value);
        } else if (is("form_code")) {
            condition.formCode = item.value;
        } else if (is("mgt_level")) {
            condition.mgtLevel = TrimAsciiSpace(item.value);
        } else if (is("queryId")) {
            condition.queryId = item.value;
        } else if (is("rpt_code")) {
            const bool like = ToUpperAscii(*op) == "LIKE";
            condition.rptCodeClause = "rpt_code " + *op + " " +
                                      (like ? QuoteSqlPattern(item.value + "%") : QuoteSqlText(item.value));
        } else {
            condition.hasUnitName = true;
            condition.unitNameOp = *op;
            condition.unitNameValue = item.value + (ToUpperAscii(*op) == "LIKE" ? "%%" : "");
        }
    }
    return !condition.tabTypeId.empty();
}

}  // namespace

std::string RemoveRpt(const std::string& parameter) {
    const std::string formId = ReadJsonPathText(parameter, "form_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    RowList rows;
    ParseJsonRows(rows, ReadJsonPathText(parameter, "rpt_code#"));
    StringList codes;
    for (const StringList& row : rows)
        if (!row.empty() && !row[0].empty())
            codes.push_back(row[0]);
    // Without a code the deletion would take every report of the period.
    if (codes.empty() || !IsIdText(formId))
        return BuildFailureReply(kBadParameter);
    const std::string codeText = QuoteCodeList(codes);

    RowList form;
    if (!QueryRows("select ttab.TAB_TYPE_ID,tfm.FORM_CODE from RE_FORM tfm,re_tab_type tTab where "
                   "tfm.TAB_TYPE_CODE = tTab.TAB_TYPE_CODE and tfm.FORM_ID=" +
                       QuoteSqlText(formId),
                   form) ||
        form.empty() || form[0].size() < 2)
        return BuildFailureReply("删除报表失败!");
    if (std::string refusal = RefuseTabTypeWithoutFormRight(form[0][0]); !refusal.empty())
        return refusal;
    // A code that names none of the session's reports at its level is refused by name, not counted
    // as a deletion of none.
    const std::string own = BuildOwnReportsCondition();
    const std::string found = BuildReportIndexQuery(form[0][0], QuoteSqlText(period), codeText,
                                                    GetSysEnv().GetManagementLevelCode(), 1, own, "RPT_CODE", 0);
    RowList foundRows;
    if (!found.empty() && !QueryRows("select distinct RPT_CODE from (" + found + ")", foundRows))
        return BuildFailureReply("删除报表失败!");
    const StringList foundCodes = FirstTexts(foundRows);
    for (const std::string& code : codes)
        if (std::find(foundCodes.begin(), foundCodes.end(), code) == foundCodes.end())
            return BuildFailureReply("您的管理级别内没有编码为“" + code + "”的报表，没有删除任何报表");
    std::string count;
    if (!DelRptsByRptCode(form[0][0], period, codeText, count, "", 0))
        return MainDeletionFailure(count, parameter);
    if (count == "0")
        return BuildFailureReply("所选报表已上报，须先取消上报才能删除，没有删除任何报表");
    std::string message;
    if (!DelRptByRelation(form[0][1], codeText, message, period))
        return BuildFailureReply(message.empty() ? std::string("删除报表失败!") : message);
    return DeletedReply(count);
}

std::string DelRptByCondition(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord(kConditionLabel, "开始DelRptByCondition");
    const std::string failed = BuildFailureReply("删除报表失败");
    RemovalCondition condition;
    if (!ReadRemovalCondition(parameter, condition))
        return BuildFailureReply(kBadParameter);
    if (std::string refusal = RefuseTabTypeWithoutFormRight(condition.tabTypeId); !refusal.empty())
        return refusal;
    env.TimeCostRecord(kConditionLabel, "处理查询条件");

    // The selection's look-ups take a failed read for "no partition", "no cell" or "no form": the
    // removal would delete too little and answer success.
    const CMainReadWatch watch;
    std::string queryFilter;
    if (!BuildQueryTypeFilter(BuildQueryTypeCondition(condition.tabTypeId, condition.formCode,
                                                      condition.mgtLevel, condition.period),
                              condition.queryId, queryFilter))
        return failed;
    env.TimeCostRecord(kConditionLabel, "处理固定查询语句");

    std::string unitNameFilter;
    if (condition.hasUnitName) {
        std::string cells = BuildReportDataQuery(
            condition.tabTypeId, QuoteSqlText(condition.period), "", condition.mgtLevel, "CCHAR", 1, "",
            " sid=0 and xid=0 and yid=10 and val " + condition.unitNameOp + " " +
                QuoteSqlText(condition.unitNameValue),
            "", "");
        unitNameFilter =
            "VID In (select vid from (" + (cells.empty() ? std::string(kNoVidSelection) : cells) + "))";
    }
    env.TimeCostRecord(kConditionLabel, "处理数据查询条件（按名称查询）");

    StringList clauses;
    for (const std::string* clause :
         {&condition.tabTypeClause, &condition.periodClause, &condition.rptCodeClause, &unitNameFilter})
        if (!clause->empty())
            clauses.push_back(*clause);
    if (!queryFilter.empty())
        clauses.push_back(" vid in (" + queryFilter + ")");
    std::string where;
    for (const std::string& clause : clauses)
        where += (where.empty() ? "" : " and ") + clause;
    const std::string selection =
        BuildReportIndexQuery(condition.tabTypeId, condition.period, "", condition.mgtLevel, 1, where, "", 0);
    if (watch.failed() || selection.empty() ||
        !env.dropTable(std::string("drop table if exists ") + kCodeTable) ||
        !env.createTable(std::string("create table ") + kCodeTable + " as select rpt_code from (" +
                         selection + ")"))
        return failed;
    const std::string codeText = std::string("select rpt_code from ") + kCodeTable;
    env.TimeCostRecord(kConditionLabel, "组合各种条件");

    // Whatever the conditions, the deletion goes by the selected codes: reported reports and levels
    // outside the session's stay.
    std::string count;
    if (!DelRptsByRptCode(condition.tabTypeId, condition.period, codeText, count, "", 0))
        return MainDeletionFailure(count, parameter);
    env.TimeCostRecord(kConditionLabel, "按条件执行删除");

    StringList formCodes;
    if (!condition.formCode.empty())
        formCodes.push_back(condition.formCode);
    else if (!GetFormCodesOfTabTypeId(condition.tabTypeId, formCodes))
        return failed;
    for (const std::string& formCode : formCodes) {
        env.TimeCostRecord(kConditionLabel, "开始删除表式：" + formCode);
        std::string message;
        if (!DelRptByRelation(formCode, codeText, message, condition.period))
            return BuildFailureReply(message);
        env.TimeCostRecord(kConditionLabel, "结束删除表式：" + formCode);
    }
    return DeletedReply(count);
}
