/*
 * Finds reports whose codes clash, stores them per table type, and turns the user's decision on a
 * listed report into a removal or a recoding. RecodeSubmitAudit resolves the forms to their
 * distinct table types and has AuditTabType rebuild the stored rows of one after the other. The
 * state, list, export and modify commands work on those stored rows and do not search for clashes
 * again. Rows belong to a table type and reach a form through TAB_TYPE_CODE, so forms of one type
 * share one list.
 */
#include "checks/RepeatCodeAudit.h"

#include <cstdio>

#include "checks/CheckExports.h"
#include "db/ListQuery.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodQueries.h"
#include "periods/ReportSelection.h"
#include "reportdata/ReportListCondition.h"
#include "reportdata/ReportQueries.h"
#include "reportdata/ReportRemoval.h"
#include "reportdata/RptCodeAdjust.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kBadForms = "传入参数不正确";
constexpr const char* kListFailed = "添加重码表失败";
constexpr const char* kStatisticFailed = "添加审核统计表记录失败";

// The form ids of form_id# (rows, the first item of each an id) joined by ","; a row whose first item
// is empty adds nothing. False for an id that is no whole number, which could otherwise change the
// statement it goes into.
bool ReadFormIdRows(const std::string& parameter, std::string& idList) {
    RowList rows;
    if (!IsJsonObjectText(parameter) || !ParseJsonRows(rows, ReadJsonPathText(parameter, "form_id#")))
        return false;
    StringList ids;
    for (const StringList& row : rows) {
        if (row.empty() || row[0].empty())
            continue;
        long long id = 0;
        if (!ReadIdText(row[0], id))
            return false;
        // The parsed number is printed anew, so nothing of the caller's own text reaches the
        // statement.
        ids.push_back(std::to_string(id));
    }
    idList = JoinTexts(ids, ",");
    // Rows that were all empty leave no id. That is refused too, so a caller never puts an empty
    // list into its "in (...)".
    return !idList.empty();
}

// The insert names no columns, so the order of the values must follow the table's column order.
// `count` goes in unquoted because it may be a number or a bracketed subquery, which the database
// works out during the insert. One reading of the clock fills both time values.
std::string StatisticRow(const std::string& tabTypeId, const std::string& period, const std::string& count,
                         const std::string& level) {
    const std::string now = std::to_string(GetCurrentTimeMs());
    return "insert into RE_REPEAT_CODES_STATISTIC values (" + tabTypeId + "," + QuoteSqlText(period) + "," +
           count + ",3," + now + "," + now + "," + QuoteSqlText(level) + ",'')";
}

// Replaces the audit of one table type; the empty text or the failure message.
std::string AuditTabType(const std::string& tabTypeId, const std::string& level) {
    CGSysEnv& env = GetSysEnv();
    // Both deletes go by table type alone, not by level: an audit at one level also replaces the
    // list that another level left for the type. They come before the period is read, so a type
    // without a period loses its old list as well.
    if (env.deleteDB("delete from RE_REPEAT_CODES where TAB_TYPE_ID = " + tabTypeId) != 0 ||
        env.deleteDB("delete from RE_REPEAT_CODES_STATISTIC where TAB_TYPE_ID = " + tabTypeId) != 0)
        return kListFailed;
    // A type without a current period has nothing to audit; one whose period cannot be read may have.
    std::string period;
    if (!TryGetCurPeriodOfTabTypes(tabTypeId, period))
        return kListFailed;
    // The row with period "0000" and count 0 keeps the type visible as audited:
    // RecodeFindAuditState joins the statistics table and would drop the type without it.
    if (period.empty())
        return env.insertDB(StatisticRow(tabTypeId, "0000", "0", level)) == 0 ? "" : kStatisticFailed;

    // Has to exist before the builders below run; its failed() is asked after the last of them and
    // stops the insert.
    const CMainReadWatch watch;
    const std::string suffixed = BuildReportIndexQuery(tabTypeId, period, "", level, 1, "RPT_CODE like '%:%'",
                                                       "VID,TAB_TYPE_ID,RPT_CODE,MGT_LEVEL", 0);
    const std::string plain =
        BuildReportIndexQuery(tabTypeId, period, "", level, 1, "RPT_CODE NOT like '%:%'", "", 0);
    // No partition in the current period: nothing can be selected, and the audit fails as a whole.
    if (suffixed.empty() || plain.empty())
        return kListFailed;
    // For a suffixed code "A01:2" charindex gives 4, so substr takes 3 characters, and a plain
    // report "A01" is listed. The match is by code alone, whatever the MGT_LEVEL within the
    // selection. The '0' fills the fifth column, as both sides of the UNION below need the same
    // number of columns.
    const std::string plainDuplicates =
        "select VID,TAB_TYPE_ID,RPT_CODE,MGT_LEVEL,'0' from (" + plain +
        ") where RPT_CODE in ( select substr(RPT_CODE,1,charindex(':',RPT_CODE,0)-1) from (" + suffixed +
        "))";
    // `suffixed` must stay on the left: a UNION takes its column names from the first select, and
    // the insert below reads t1.CODE, which the right side does not name.
    const std::string listed = suffixed + " UNION " + plainDuplicates;
    // Used twice, to limit the cells read for the names and to count the listed reports. The UNION
    // drops equal VIDs, so a report counts once.
    const std::string vids =
        "select VID from (" + suffixed + ") UNION select VID from (" + plainDuplicates + ")";
    const std::string names = BuildReportDataQuery(tabTypeId, QuoteSqlText(period), "", "", "CCHAR", 0, vids,
                                                   "sid=0 and xid=0 and yid=10", "VID,VAL", "VID,VAL");
    // The LEFT JOIN keeps a listed report that has no value in the cell read for `names`; its last
    // column is then null.
    if (names.empty() || watch.failed() ||
        env.insertDB("insert into RE_REPEAT_CODES select distinct "
                     "t1.VID,t1.TAB_TYPE_ID,t1.CODE,t1.RPT_CODE,t1.MGT_LEVEL,t2.VAL from (" +
                     listed + ") t1  LEFT JOIN (" + names + ") t2 on t1.VID = t2.VID") != 0)
        return kListFailed;
    return env.insertDB(StatisticRow(tabTypeId, period, "(select count(*) from (" + vids + "))", level)) == 0
               ? ""
               : kStatisticFailed;
}

// The list rows of a form: code, level, name.
std::string FormListSql(const std::string& formId) {
    return "select c.rpt_code,c.mgt_level,c.rpt_name from RE_FORM a,RE_TAB_TYPE b,RE_REPEAT_CODES c where "
           "a.TAB_TYPE_CODE = b.TAB_TYPE_CODE and b.TAB_TYPE_ID = c.TAB_TYPE_ID and a.FORM_ID = " +
           formId + " order by rpt_code ";
}

std::string ReplyState(const std::string& reply) {
    std::string state;
    GetJsonPathValue(state, "state#", reply, 1);
    return state;
}

}  // namespace

std::string RecodeSubmitAudit(const std::string& parameter) {
    std::string ids;
    if (!ReadFormIdRows(parameter, ids))
        return BuildFailureReply(kBadForms);
    RowList types;
    // Several forms may share a TAB_TYPE_CODE, and "distinct" keeps their type from being audited
    // twice. A form id that matches no type goes unnoticed as long as another id yields one.
    if (!QueryRows("select distinct b.TAB_TYPE_ID from RE_FORM a,RE_TAB_TYPE b where a.TAB_TYPE_CODE = "
                   "b.TAB_TYPE_CODE and a.FORM_ID in (" +
                       ids + ")",
                   types) ||
        types.empty())
        return BuildFailureReply(kBadForms);
    const std::string level = GetSysEnv().GetManagementLevelCode();
    for (const StringList& type : types) {
        long long id = 0;
        if (type.empty() || !ReadIdText(type[0], id))
            return BuildFailureReply(kListFailed);
        const std::string failure = AuditTabType(std::to_string(id), level);
        // The first failing type ends the run. Lists already replaced for earlier types are undone
        // only by the handler's transaction, so the failure reply must reach it.
        if (!failure.empty())
            return BuildFailureReply(failure);
    }
    return BuildSuccessReply("成功");
}

std::string RecodeFindAuditState(const std::string& parameter) {
    std::string ids;
    if (!ReadFormIdRows(parameter, ids))
        return BuildFailureReply(kBadForms);
    // All joins are inner: a form whose type has no statistics row is absent from the reply
    // instead of showing a count of 0.
    return GetSysEnv().queryToJson(
        "select rf.form_id,rf.form_code,rf.form_name,rrcs.repeat_num,rrcs.check_state,rrcs.exec_time,'' from "
        "RE_FORM rf,RE_TAB_TYPE rtt,RE_REPEAT_CODES_STATISTIC rrcs where rf.TAB_TYPE_CODE = "
        "rtt.TAB_TYPE_CODE "
        "and rtt.TAB_TYPE_ID = rrcs.TAB_TYPE_ID and rf.form_id in (" +
            ids + ")",
        0, 0);
}

std::string RecodeFindRecodeReport(const std::string& parameter) {
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    std::string formValue;
    // The field name is compared without regard to case, and when several conditions name form_id
    // the last one counts.
    for (const QueryCondition& condition : spec.conditions)
        if (EqualsNoCaseAscii(condition.field, "form_id"))
            formValue = condition.value;
    long long formId = 0;
    if (!IsJsonObjectText(parameter) || !ReadIdText(formValue, formId))
        return BuildBadParameterReply();
    // The list builders get the parameter without its conditions: the form is this command's own filter.
    const std::string edited = RemoveRequestMember(parameter, "condition");
    // The writer escapes every cell, so the unit name goes out as stored.
    const std::string table =
        "(select c.VID as VID,c.TAB_TYPE_ID as TAB_TYPE_ID,c.AREA as AREA, c.RPT_CODE as "
        "RPT_CODE,c.MGT_LEVEL "
        "as MGT_LEVEL,c.RPT_NAME as RPT_NAME,'' as input from RE_FORM a,RE_TAB_TYPE b,RE_REPEAT_CODES c "
        "where a.TAB_TYPE_CODE = b.TAB_TYPE_CODE and b.TAB_TYPE_ID = c.TAB_TYPE_ID and a.FORM_ID = " +
        std::to_string(formId) + ")";
    // The column names are read from the derived table itself, so a column added to the select
    // above reaches BuildSelectSql without a second list to maintain.
    StringList columns;
    if (!ReadListColumns(table, columns))
        return BuildFailureReply();
    std::optional<std::string> sql = BuildSelectSql(edited, table, {"rpt_code"}, columns);
    if (!sql)
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(*sql, 0, 0);
}

std::string RecodeExportResults(const std::string& parameter) {
    std::string formId;
    if (!ReadJsonId(parameter, "form_id#", formId))
        return BuildBadParameterReply();
    const std::string sql = FormListSql(formId);
    // Asked before anything is written, so an empty list leaves no file behind. tryHasRow keeps a
    // failed query apart from an empty result, as the two have different messages.
    bool listed = false;
    if (!GetSysEnv().tryHasRow("select 1 from (" + sql + ")", listed))
        return BuildFailureReply("导出数据错误");
    if (!listed)
        return BuildFailureReply("没有重码报表,不允许导出");
    const bool workbook = ReadJsonPathText(parameter, "type#") == "2";
    std::string path, message;
    if (!ExportCheckRows(sql, "RecodeRpt_" + formId, workbook, path, message))
        return BuildFailureReply(message);
    return BuildSuccessReply(path);
}

std::string RecodeSubmitModify(const std::string& parameter) {
    std::string formId;
    if (!ReadJsonId(parameter, "form_id#", formId))
        return BuildBadParameterReply();
    // Read once ahead of the loop, so that each removal of the request names the same period.
    RowList type;
    if (!QueryRows("select TAB_TYPE_ID,CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_CODE=(select TAB_TYPE_CODE "
                   "from RE_FORM where FORM_ID=" +
                       formId + ")",
                   type) ||
        type.empty() || type[0].size() < 2)
        return BuildFailureReply("获取当前报告期失败");
    const std::string tabTypeId = type[0][0];
    const std::string period = type[0][1];
    RowList rows;
    if (!ParseJsonRows(rows, ReadJsonPathText(parameter, "modify_reports#value#")))
        return BuildBadParameterReply();
    // A short row cannot say what to do with a report; refusing it before any change keeps the request
    // whole.
    for (const StringList& row : rows)
        if (row.size() < 3)
            return BuildBadParameterReply();
    std::string reply;
    for (const StringList& row : rows) {
        const std::string& oldCode = row[0];
        const std::string& level = row[1];
        const std::string& newCode = row[2];
        Json::Value operation(Json::objectValue);
        operation["form_id"] = formId;
        // A row ["A01:2", "11", "A05"] recodes the report to A05; ["A01:2", "11", ""] removes it.
        // Only the removal is given the period.
        if (newCode.empty()) {
            operation["period"] = period;
            operation["rpt_code"].append(oldCode);
            reply = RemoveRpt(WriteJsonCompact(operation));
        } else {
            operation["old_rpt_code"] = oldCode;
            operation["rpt_code"] = newCode;
            reply = AdjustRptCode(WriteJsonCompact(operation));
        }
        // The failing operation's reply goes back unchanged, and the rows after it are not tried.
        if (ReplyState(reply) != "1")
            return reply;
        // Runs only after the operation succeeded, so a report that could not be changed stays
        // listed. The level works as a prefix: "11" also takes the rows of "1101". Escaping keeps
        // a "%" or "_" inside the level from acting as a wildcard. Rows with other codes of the
        // same clash remain, and this loop leaves repeat_num alone.
        if (GetSysEnv().deleteDB("delete from RE_REPEAT_CODES where RPT_CODE = " + QuoteSqlText(oldCode) +
                                 " and MGT_LEVEL like " + QuoteSqlPattern(EscapeLikeText(level) + "%") +
                                 " escape '\\' and TAB_TYPE_ID = " + QuoteSqlText(tabTypeId)) != 0)
            return BuildFailureReply("更新重码表失败");
    }
    return reply;
}
