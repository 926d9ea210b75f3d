/*
 * Answers requests about the errors a batch check found: a page of errors or of the reports that
 * have them, the last check time, report names, and an export to a file. All but the naming
 * request go through ReadErrorFilters, which turns the condition triples into SQL clauses held in
 * an ErrorFilters; a refused triple ends the request before a statement is run. Each check has two
 * tables named from its code, one of error rows (keyed by VID) and one of checked reports (ID,
 * PERIODS), so the code must pass IsCheckCodeText before either name is built. Cell tests and
 * query types become subselects of VIDs that narrow those tables.
 */
#include "checks/BatchCheckErrors.h"

#include <cstdlib>
#include <optional>

#include "checks/CheckExports.h"
#include "checks/CheckPaging.h"
#include "checks/CheckResultTables.h"
#include "db/DatabaseHolder.h"
#include "db/ListQuery.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/RelativePeriods.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/QueryTypeFilter.h"
#include "reportdata/ReportListCondition.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

// The filters of a request, each checked.
struct ErrorFilters {
    std::string checkCode;
    // Set by the presence of the condition, even with an empty value: callers answer a request
    // without a check code differently from one whose code is malformed.
    bool hasCheckCode = false;
    std::string levelOp;     // upper-cased, from the fixed set
    std::string levelValue;  // trimmed for LIKE
    bool hasLevel = false;
    std::string queryId;
    // This clause and errNum stay empty when the request has no such condition; the callers then
    // leave them out of the statement.
    std::string errType;  // "<column> <op> <value>"
    std::string errNum;
    // A clause on ID, the report id's name in the check's list table, not on the error table's
    // VID.
    std::string vid;
    bool hasCell = false;
    // The parts of the cell's address and a clause on VAL; they mean something only when hasCell
    // is true.
    std::string sid, xid, yid, cellType, cellTest;
};

// " <column> <op> <value>" for one page condition, written as the list builders write theirs; nullopt
// for an operator outside their set or a value they refuse (such as an IN list of anything but
// literals).
std::optional<std::string> ConditionText(const std::string& column, const std::string& op,
                                         const std::string& value, bool quoted) {
    // The triple is wrapped as a small request of its own, so that BuildWhereClause applies to it
    // the same operator and value checks as to a list request.
    Json::Value row(Json::arrayValue);
    row.append(column);
    row.append(op);
    row.append(value);
    Json::Value parameter(Json::objectValue);
    parameter["condition"].append(row);
    // The builders take a qualified name ("C.ERR_NUM") when its bare name is listed.
    const StringList columns = {column, column.substr(column.find('.') + 1)};
    // Naming the column as quoted makes its value compared as text; with an empty quoted list the
    // value stands as written.
    std::optional<std::string> where =
        BuildWhereClause(WriteJsonCompact(parameter), quoted ? columns : StringList{}, columns);
    // A builder that returns no clause at all counts as a refusal too, so a caller never joins a
    // missing condition into its statement.
    if (!where || !where->starts_with(" WHERE"))
        return std::nullopt;
    // Cuts the six characters of " WHERE" and keeps what follows, so the caller can put the
    // condition after its own "and".
    return where->substr(6);
}

// Reads the condition triples; `contentQualifier` ("C." in the export's join, else empty) names the
// error table in the err_type and err_num clauses. False for a refused condition.
bool ReadErrorFilters(const std::string& parameter, const std::string& contentQualifier,
                      ErrorFilters& filters) {
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    // When two triples name the same field the later one replaces the earlier, two cell conditions
    // included. A field that fits none of the branches is passed over without an error.
    for (const QueryCondition& condition : spec.conditions) {
        const auto is = [&](const char* name) {
            // Spaces around the name and its case do not matter: " Check_Code " is read as
            // check_code.
            return EqualsNoCaseAscii(TrimAsciiSpace(condition.field), name);
        };
        if (is("check_code")) {
            filters.checkCode = condition.value;
            filters.hasCheckCode = true;
        } else if (is("mgt_level")) {
            std::optional<std::string> op = CheckListOperator(condition.op);
            if (!op)
                return false;
            // Upper case lets this function and BatchcheckExportErrors recognise LIKE by a plain
            // comparison, however the request wrote it.
            filters.levelOp = ToUpperAscii(*op);
            // A LIKE value gets a "%" added later, so a trailing space would end up inside the
            // pattern: "11 " would give "11 %", which no longer fits "1101". Other operators keep
            // the spaces, since a level code may itself be a space.
            filters.levelValue =
                filters.levelOp == "LIKE" ? TrimAsciiSpace(condition.value) : condition.value;
            filters.hasLevel = true;
        } else if (is("query_id")) {
            filters.queryId = condition.value;
        } else if (is("err_type") || is("err_num")) {
            const bool num = is("err_num");
            // err_num is a text column: a single value is compared as text, a list as written.
            std::optional<std::string> text = ConditionText(contentQualifier + (num ? "ERR_NUM" : "ERR_TYPE"),
                                                            condition.op, condition.value, num);
            if (!text)
                return false;
            (num ? filters.errNum : filters.errType) = *text;
        } else if (is("vid")) {
            std::optional<std::string> text = ConditionText("ID", condition.op, condition.value, false);
            if (!text)
                return false;
            filters.vid = *text;
        } else if (condition.field.find(',', 1) != std::string::npos) {
            // SelectCellVids puts sid, xid and yid into its statement without quotes, so an
            // address that SplitCellAddress refuses has to end the request here.
            if (!SplitCellAddress(condition.field, ',', filters.sid, filters.xid, filters.yid,
                                  filters.cellType))
                return false;
            const std::string op = ToLowerAscii(TrimAsciiSpace(condition.op));
            // The request gives the bare text to look for, so LIKE finds it anywhere in the cell:
            // "12" becomes "%12%". The operator was lower-cased above for this comparison.
            const std::string value = op == "like" ? "%" + condition.value + "%" : condition.value;
            std::optional<std::string> test = ConditionText("VAL", op, value, true);
            if (!test)
                return false;
            filters.cellTest = *test;
            filters.hasCell = true;
        }
    }
    return true;
}

// The check's report type, form and current period; false when the check has none.
bool ReadCheckTarget(const std::string& checkCode, std::string& tabTypeId, std::string& formCode,
                     std::string& period) {
    RowList rows;
    // The check's CHECK_OBJECT names the form, and the form's TAB_TYPE_CODE leads to the report
    // type, which holds the current period. A failed query and a check with no such chain both
    // give false; the outputs are then left untouched.
    if (!QueryRows(
            "select t.TAB_TYPE_ID,r.FORM_CODE,t.CUR_PERIOD from re_tab_type t,re_form r,ck_check c where "
            "c.CHECK_CODE=" +
                QuoteSqlText(checkCode) +
                " and c.CHECK_OBJECT= r.FORM_CODE and t.TAB_TYPE_CODE=r.TAB_TYPE_CODE",
            rows) ||
        rows.empty() || rows[0].size() < 3)
        return false;
    tabTypeId = rows[0][0];
    formCode = rows[0][1];
    period = rows[0][2];
    return true;
}

// The VIDs of the reports whose cell passes the test, in the report type's partitions of the period.
std::string SelectCellVids(const ErrorFilters& filters, const std::string& tabTypeId,
                           const std::string& period) {
    // The result is the text of a query, not its rows. It is empty when there is no partition to
    // read, so callers must test it before the statement they place it in is run.
    return BuildReportDataQuery(tabTypeId, QuoteSqlText(period), "", "", filters.cellType, 0, "#",
                                " sid=" + filters.sid + " and xid=" + filters.xid +
                                    " and yid=" + filters.yid + " and " + filters.cellTest,
                                "VID", "VID");
}

// The same kind of fragment as queryToJson hands to BuildPagedReply, for a list known to be empty
// without running a query.
constexpr const char* kEmptyRows = "\"value\":[]";

// The error list (units false) or the unit list (units true).
std::string FindCheckErrorRows(const std::string& parameter, bool units) {
    ErrorFilters filters;
    if (!IsJsonObjectText(parameter) || !ReadErrorFilters(parameter, "", filters))
        return BuildBadParameterReply();
    if (!filters.hasCheckCode)
        return BuildFailureReply();
    // The code becomes part of two table names below, where quoting as a text value would not
    // help, so its form is checked before anything is built from it.
    if (!IsCheckCodeText(filters.checkCode))
        return BuildBadParameterReply();
    // The condition triples are already clauses in `filters`; the member is taken out so that the
    // paging builders do not read them a second time.
    const std::string reduced = RemoveRequestMember(parameter, "condition");
    std::string tabTypeId, formCode, period;
    if (!ReadCheckTarget(filters.checkCode, tabTypeId, formCode, period))
        return BuildFailureReply();
    const std::string content = CheckContentTableName(filters.checkCode);
    const std::string list = CheckListTableName(filters.checkCode);
    const std::string isper = TrimAsciiSpace(ReadJsonPathText(reduced, "isper#"));
    std::string count = ReadJsonPathText(reduced, "count#");
    std::string topRow = ReadJsonPathText(reduced, "topRow#");
    // Without isper, or with "2", the request's own order and limit are put behind the statement
    // and the count it sent is returned as it came. Other values go through the counted paging
    // below.
    const bool tail = isper.empty() || isper == "2";

    // A report type without a partition in the period has no report, so no error either; a partition
    // look-up that failed is no such case.
    const CMainReadWatch watch;
    bool empty = false;
    std::string reportPart;
    // Both statements call their outer table A, but the unit list reads the list table, where the
    // report id is ID, and the error list reads the error table, where it is VID.
    const std::string vidColumn = units ? "A.ID" : "A.VID";
    if (filters.hasCell) {
        const std::string cells = SelectCellVids(filters, tabTypeId, period);
        empty = empty || cells.empty();
        // Each piece of reportPart and errorPart ends in "and", because a fixed condition always
        // follows them in the final statement. With no filters both are empty and the statement is
        // still whole. An empty `cells` leaves "from ()" here, which is never run because `empty`
        // returns first.
        reportPart += " exists (select 1 from (" + cells + ") where VID=" + vidColumn + ") and";
    }
    std::string filter;
    // False means the filter could not be built; true with an empty filter means the query type
    // sets no limit, and no clause is added.
    if (!BuildQueryTypeFilter(BuildQueryTypeCondition(tabTypeId, formCode, filters.levelValue, period),
                              filters.queryId, filter))
        return BuildFailureReply();
    if (!filter.empty())
        reportPart += " exists (select 1 from (" + filter + ") where VID=" + vidColumn + ") and";
    std::string errorPart;
    for (const std::string* clause : {&filters.errType, &filters.errNum})
        if (!clause->empty())
            errorPart += " " + *clause + " and";
    std::string levelVids;
    if (!units) {
        // Only the error list ends in "vid in (...)", so only it needs this query, and only there
        // does an empty one mean that nothing can be found.
        levelVids = BuildReportIndexQuery(tabTypeId, period, "", filters.levelValue, 1, "", "VID", 0);
        empty = empty || levelVids.empty();
    }
    // Has to come before `empty` is used: a read that failed may have left the same empty text as
    // a missing partition, and would then be answered as a list without errors.
    if (watch.failed())
        return BuildFailureReply();
    const StringList quoted = {"err_num"};
    // These names must be changed together with the two SELECTs below; the paging builders get
    // them as the columns of the result.
    const StringList columns =
        units ? StringList{"VID"} : StringList{"VID",      "err_num",  "row_col_code", "row_col_iset",
                                               "err_type", "err_data", "chk_flg"};
    std::string order, limit;
    if (tail) {
        std::string where;
        if (!BuildQueryTail(reduced, quoted, false, columns, where, order, limit))
            return BuildBadParameterReply();
        where = TrimAsciiSpace(where);
        // The keyword is dropped because the condition joins errorPart, which stands behind a
        // WHERE of its own. In the unit list that is the WHERE of the subselect on the error
        // table.
        if (where.starts_with("WHERE"))
            where = TrimAsciiSpace(where.substr(5));
        if (!where.empty())
            errorPart += " " + where + " and";
    }
    if (empty)
        return BuildPagedReply(kEmptyRows, tail ? count : "0", topRow);

    const std::string periodText = QuoteSqlText(period);
    // The unit list starts from the checked reports and asks whether a fitting error exists, so a
    // report with ten errors is not repeated ten times. The error list starts from the error rows;
    // these are tied to the period only through the list table, hence its closing "exists".
    const std::string rows =
        units
            ? "SELECT ID as VID from " + list + " A where PERIODS=" + periodText + " and " + reportPart +
                  " exists (select 1 from " + content + " where " + errorPart + " VID=A.ID) "
            : "SELECT VID,err_num,row_col_code,row_col_iset,err_type,err_data,chk_flg from " + content +
                  " A where " + errorPart + reportPart + " vid in (" + levelVids +
                  ") and exists (select 1 from " + list + " where PERIODS=" + periodText + " and ID=A.VID) ";
    std::string sql;
    if (tail) {
        sql = rows + order + " " + limit;
    } else {
        // Wrapped as a subselect so that the count and the page are taken over the same filtered
        // rows.
        const std::string table = "( " + rows + " )";
        // The client may send back the total from an earlier page to spare the count; empty or
        // "-1" asks for a new one. A total that is sent must be a paging number, since it goes on
        // to the paging builder.
        if (count.empty() || count == "-1") {
            bool found = false;
            if (!GetSysEnv().tryGetFirstCell("SELECT count(*) FROM " + table, count, found) || !found)
                return BuildFailureReply("获取记录总数失败");
        } else if (!IsPagingNumber(count)) {
            return BuildBadParameterReply();
        }
        // The page's columns are the SELECT's own, listed above.
        std::optional<std::string> paged = BuildPagedSelectSql(reduced, table, quoted, count, columns);
        if (!paged)
            return BuildBadParameterReply();
        sql = *paged;
        if (isper == "1") {
            bool refused = false;
            // The first row is worked out from a percentage of the total, so this must follow the
            // count. A refused request and a failed look-up are told apart by `refused`.
            std::optional<std::string> first = FindPercentTopRow(reduced, count, refused);
            if (refused)
                return BuildBadParameterReply();
            if (!first)
                return BuildFailureReply("获取topRow值失败");
            topRow = *first;
        }
    }
    const std::string fragment = GetSysEnv().queryToJson(sql, 8, 0);
    // An empty fragment is treated as a failed query, not as a list without rows.
    if (fragment.empty())
        return BuildFailureReply();
    return BuildPagedReply(fragment, count, topRow);
}

}  // namespace

// One row for each error that fits. Without a check_code the reply is a failure, where
// BatchcheckExportErrors answers with an empty list.
std::string BatchcheckFindErrors(const std::string& parameter) {
    return FindCheckErrorRows(parameter, false);
}

// The reports with at least one fitting error, given by VID alone.
std::string BatchcheckFindErrorUnits(const std::string& parameter) {
    return FindCheckErrorRows(parameter, true);
}

// Replies with one member, check_time: the latest CHK_FINISH_TIME among the check's reports of the
// current period, narrowed by the vid, level and query_id conditions.
std::string BatchcheckFindCheckDateAndErrSum(const std::string& parameter) {
    ErrorFilters filters;
    if (!IsJsonObjectText(parameter) || !ReadErrorFilters(parameter, "", filters) ||
        !IsCheckCodeText(filters.checkCode))
        return BuildBadParameterReply();
    RowList rows;
    if (!QueryRows(
            "select b.FORM_CODE,c.TAB_TYPE_ID,c.CUR_PERIOD from CK_CHECK a,RE_FORM b,RE_TAB_TYPE C where "
            "a.CHECK_CODE = " +
                QuoteSqlText(filters.checkCode) +
                " and a.check_object = b.FORM_CODE AND b.TAB_TYPE_CODE = c.TAB_TYPE_CODE",
            rows) ||
        rows.empty() || rows[0].size() < 3)
        return BuildFailureReply("获取表种id和当前报告期失败");
    // These three refer into `rows`, so `rows` must stay unchanged to the end; the query for the
    // time fills a list of its own.
    const std::string& formCode = rows[0][0];
    const std::string& tabTypeId = rows[0][1];
    const std::string& period = rows[0][2];
    std::string levelClause, levelValue;
    if (filters.hasLevel) {
        const std::string pattern = TrimAsciiSpace(filters.levelValue + "%");
        std::optional<std::string> text = ConditionText("MGT_LEVEL", filters.levelOp, pattern, true);
        if (!text)
            return BuildBadParameterReply();
        levelClause = " and " + *text;
        // BuildQueryTypeCondition gets the level without wildcards: the pattern "11%" gives "11".
        // A level of one space gives the pattern "%" and so an empty level here.
        for (char c : pattern)
            if (c != '%')
                levelValue += c;
    }
    // The report id of CK_VID_<code> is ID.
    const std::string vidClause = filters.vid.empty() ? "" : " and " + filters.vid;
    std::string filter;
    if (!BuildQueryTypeFilter(BuildQueryTypeCondition(tabTypeId, formCode, levelValue, period),
                              filters.queryId, filter))
        return BuildFailureReply("获取审核时间失败");
    const std::string filterClause = filter.empty() ? "" : " and ID in (select VID from (" + filter + "))";
    RowList times;
    if (!QueryRows("select max(CHK_FINISH_TIME) from " + CheckListTableName(filters.checkCode) +
                       " where PERIODS = " + QuoteSqlText(period) + vidClause + filterClause + levelClause,
                   times))
        return BuildFailureReply("获取审核时间失败");
    Json::Value value(Json::objectValue);
    value["check_time"] = times.empty() || times[0].empty() ? "" : times[0][0];
    return BuildSuccessReplyJson(WriteJsonCompact(value));
}

// Each member of the request is a check code with an array of VIDs, such as {"C1":[101,102]}. The
// reply maps each VID found to [report code, report name, level]. VIDs that name no report are
// simply absent, and a parameter that is not an object gives an empty map.
std::string BatchcheckFindVRptName(const std::string& parameter) {
    Json::Value root;
    Json::Value result(Json::objectValue);
    if (!ParseJson(parameter, root) || !root.isObject())
        return BuildSuccessReplyJson("{}");
    for (const std::string& checkCode : root.getMemberNames()) {
        const Json::Value& member = root[checkCode];
        // VIDs go into the statement: each must be a whole number.
        StringList vids;
        if (!member.isArray())
            return BuildFailureReply();
        for (const Json::Value& item : member) {
            std::string text;
            long long vid = 0;
            // The number is written back from its parsed value, so what enters the statement is
            // digits and not the request's text. One bad VID fails the whole request, not just its
            // check.
            if (!FormatJsonValue(text, item) || !ReadIdText(text, vid))
                return BuildFailureReply();
            vids.push_back(std::to_string(vid));
        }
        RowList target;
        if (vids.empty())
            continue;
        if (!QueryRows(
                "select c.TAB_TYPE_ID,c.CUR_PERIOD from CK_CHECK a,RE_FORM b,RE_TAB_TYPE c where "
                "a.CHECK_OBJECT = b.FORM_CODE and b.TAB_TYPE_CODE = c.TAB_TYPE_CODE and a.CHECK_CODE = " +
                    QuoteSqlText(checkCode),
                target))
            return BuildFailureReply();
        // A check without a report type or its period without a partition names no report.
        if (target.empty() || target[0].size() < 2 || !IsIdText(target[0][0]) || target[0][1].empty())
            continue;
        StringList partitions;
        // A failed look-up fails the request, while a period without partitions only skips this
        // check.
        if (!TryGetStoreCodes(target[0][0], QuoteSqlText(target[0][1]), partitions))
            return BuildFailureReply();
        if (partitions.empty())
            continue;
        const std::string list = JoinTexts(vids, ",");
        // Only the session's own reports are named: a VID of another unit's report names none.
        const std::string own = BuildOwnReportsCondition();
        // One select per partition, since each has its own RI_ and DA_ tables. The name is the
        // text cell at sid 0, xid 0, yid 10; the left join keeps a report that has no such cell.
        // The session's condition is set directly behind "and", so it has to bring its own leading
        // space.
        StringList selects;
        for (const std::string& partition : partitions)
            selects.push_back(
                " select RI.VID, RI.RPT_CODE,DA.VAL as RPT_NAME, RI.MGT_LEVEL from ( select "
                "distinct VID, RPT_CODE, MGT_LEVEL from RI_" +
                partition + " where VID in (" + list + ")" + (own.empty() ? "" : " and" + own) +
                " ) RI left join (select distinct VID,VAL from DA_" +
                partition + "_CCHAR where VID in (" + list +
                ") and sid=0 and xid=0 and yid=10) DA on RI.VID=DA.VID");
        RowList reports;
        // The separator has no space at its end because each select above begins with one.
        if (!QueryRows(JoinTexts(selects, " UNION ALL"), reports))
            return BuildFailureReply();
        for (const StringList& report : reports) {
            if (report.size() < 4)
                continue;
            Json::Value item(Json::arrayValue);
            item.append(report[1]);
            item.append(report[2]);
            item.append(report[3]);
            // Keyed by VID, so a VID listed under two checks appears once, with the row read last.
            result[report[0]] = item;
        }
    }
    return BuildSuccessReplyJson(WriteJsonCompact(result));
}

// Gathers the errors with names and formulas in a work table, puts the row or column in front of
// each message there, writes the table to a file and replies with its path. The "C." passed to
// ReadErrorFilters matches the alias of the error table in the join.
std::string BatchcheckExportErrors(const std::string& parameter) {
    constexpr const char* kExportFailed = "导出数据错误";
    ErrorFilters filters;
    if (!IsJsonObjectText(parameter) || !ReadErrorFilters(parameter, "C.", filters))
        return BuildBadParameterReply();
    if (!filters.hasCheckCode)
        return BuildSuccessReplyJson("[]");
    const std::string& code = filters.checkCode;
    if (!IsCheckCodeText(code))
        return BuildBadParameterReply();
    RowList target;
    if (!QueryRows(
            "select c.TAB_TYPE_ID,b.FORM_CODE from CK_CHECK a,RE_FORM b,RE_TAB_TYPE c where a.CHECK_OBJECT "
            "= b.FORM_CODE and b.TAB_TYPE_CODE = c.TAB_TYPE_CODE and a.CHECK_CODE = " +
                QuoteSqlText(code),
            target))
        return BuildFailureReply();
    if (target.empty() || target[0].size() < 2)
        return BuildFailureReply("没有check_code对应的表种号");
    const std::string& tabTypeId = target[0][0];
    const std::string& formCode = target[0][1];
    std::string period;
    const std::string resolved = ResolveRelativePeriod(tabTypeId, "this", period, "", false);
    // A period that could not be read is a failure; a type that merely has no current period falls
    // to the next test and gives an empty list.
    if (resolved == kPeriodReadFailed)
        return BuildFailureReply();
    if (resolved != R"({"state":"1"})" || period.empty())
        return BuildSuccessReplyJson("[]");

    // Joined by " and " at the end, so the pieces carry no "and" of their own. The period is
    // always there, which keeps the WHERE from being empty. A is the list table and C the error
    // table.
    StringList selection = {" A.PERIODS=" + QuoteSqlText(period) + " "};
    if (filters.hasLevel) {
        // LIKE takes the level and those below it by prefix: "11" becomes "11%" and fits "1101"
        // too. Other operators compare with the value as sent.
        std::optional<std::string> level =
            ConditionText("A.MGT_LEVEL", filters.levelOp,
                          filters.levelValue + (filters.levelOp == "LIKE" ? "%" : ""), true);
        if (!level)
            return BuildBadParameterReply();
        selection.push_back(*level);
    }
    const CMainReadWatch watch;
    if (filters.hasCell) {
        const std::string cells = SelectCellVids(filters, tabTypeId, period);
        // A missing partition is reported as a failure here, while the lists answer it with no
        // rows.
        if (cells.empty())
            return BuildFailureReply("获取存储区号失败");
        selection.push_back(" exists (select 1 from (" + cells + ") where vid=a.id)");
    }
    // An empty period lets the filter cover every period; the period condition narrows it.
    std::string filter;
    if (!BuildQueryTypeFilter(BuildQueryTypeCondition(tabTypeId, formCode, filters.levelValue, ""),
                              filters.queryId, filter) ||
        watch.failed())
        return BuildFailureReply(kExportFailed);
    if (!filter.empty())
        selection.push_back(" exists (select 1 from (" + filter + ") where vid=a.id)");
    for (const std::string* clause : {&filters.errType, &filters.errNum})
        if (!clause->empty())
            selection.push_back(*clause);

    CGSysEnv& env = GetSysEnv();
    const std::string info = "TEMP_RPT_INFO_" + code;
    // A table left by an earlier export of the same check would make the create below fail.
    env.dropTableIfExists(info);
    StringList partitions;
    if (!TryGetStoreCodes(tabTypeId, QuoteSqlText(period), partitions) || partitions.empty())
        return BuildFailureReply("获取存储区号失败");
    StringList nameCells;
    // These selects start without a space, unlike those in BatchcheckFindVRptName, so the
    // separator used below has one on both sides.
    for (const std::string& partition : partitions)
        nameCells.push_back("select * from DA_" + partition + "_CCHAR where SID=0 and XID=0 and YID=10");
    // Names and formulas are copied into indexed tables, so the join finds each error's by index.
    env.dropTableIfExists("temp_DA_CCHAR");
    // The results of the helper statements are not tested one by one: if a helper table is
    // missing, the join that reads it fails, and `built` reports that.
    env.createTable("create table temp_DA_CCHAR as " + JoinTexts(nameCells, " UNION ALL "));
    env.createTable("create index index_temp_DA_CCHAR on temp_DA_CCHAR(vid)");
    env.dropTableIfExists("temp_CK_FORMULA");
    // Holds this check's formulas alone, which is why the join can match on FORMULA_NUM without
    // naming the check.
    env.createTable("create table temp_CK_FORMULA as select * from CK_FORMULA where check_code = " +
                    QuoteSqlText(code));
    env.createTable("create index index_temp_CK_FORMULA on temp_CK_FORMULA(FORMULA_NUM)");
    // The inner join drops errors whose report is not in the list table. The left joins keep an
    // error that has no formula, indicator or report name and leave those columns NULL; the
    // updates below rely on CODE being NULL where no indicator matched.
    const bool built = env.createTable(
        "create table " + info +
        " as select I.CODE as CODE, A.RPT_CODE as RPT_CODE, D.VAL as RPT_NAME, A.MGT_LEVEL as MGT_LEVEL, "
        "F.FORMULA_EXPRESSIONS as FORMULA_EXPRESSIONS, F.FORMULA_ERRMSG as FORMULA_ERRMSG, C.ROW_COL_CODE as "
        "ROW_COL_CODE, C.ROW_COL_ISET as ROW_COL_ISET, C.CHK_FLG as CHK_FLG, C.ERR_NUM as ERR_NUM, "
        "C.ERR_TYPE as "
        "ERR_TYPE, C.ERR_DATA as ERR_DATA from " +
        CheckContentTableName(code) + " C join " + CheckListTableName(code) +
        " A on A.ID = C.VID left join temp_CK_FORMULA F on C.ERR_NUM = F.FORMULA_NUM left join IN_INDICATOR "
        "I "
        "on C.ROW_COL_CODE = I.INDICATOR_ID and C.ROW_COL_ISET = I.ISET_CODE left join temp_DA_CCHAR D on "
        "A.ID "
        "= D.VID where " +
        JoinTexts(selection, " and "));
    // Comes before the test of `built`, so that the copied names are removed after a failed join
    // as well.
    env.dropTableIfExists("temp_DA_CCHAR");
    env.dropTable("drop index if exists index_temp_CK_FORMULA");
    // The conditions of the updates below exclude one another and none changes a column they test,
    // so a message gets at most one prefix. For chk_flg 1, no set and row 7 the message starts
    // with "行7"; for chk_flg 2 and code "C3" it starts with "列C3". A NULL message stays NULL, as
    // joining text to NULL gives NULL.
    if (!built)
        return BuildFailureReply(kExportFailed);
    // A row without a set is named by its own number: the set left NULL, or empty beside a row number
    // (a floating row, as the check step writes it).
    for (const char* prefix :
         {"set formula_errmsg='列'||formula_errmsg where chk_flg=2 and code IS NULL",
          "set formula_errmsg='列'||code||formula_errmsg where chk_flg=2 and code IS NOT NULL",
          "set formula_errmsg='行'||row_col_code||formula_errmsg where chk_flg=1 and (row_col_iset IS NULL or "
          "(row_col_iset = '' and row_col_code <> 0))",
          "set formula_errmsg='行'||formula_errmsg where chk_flg=1 and row_col_iset IS NOT NULL and not "
          "(row_col_iset = '' and row_col_code <> 0) and code IS NULL",
          "set formula_errmsg='行'||code||formula_errmsg where chk_flg=1 and row_col_iset IS NOT NULL and "
          "code IS "
          "NOT NULL"})
        if (env.updateDB("update " + info + " " + prefix) != 0)
            return BuildFailureReply(kExportFailed);
    long long count = 0;
    if (!env.tryGetCount("select count(*) FROM " + info, count))
        return BuildFailureReply("数据导出错误");
    // Stops before the writer, so that no file is made for a check without fitting errors.
    if (count == 0)
        return BuildFailureReply("没有审核错误不能导出");
    std::string path, message;
    // The time in milliseconds in the file name keeps one export from taking the name of an
    // earlier one.
    if (!ExportCheckRows(
            "select rpt_code,rpt_name,mgt_level,err_num,formula_errmsg,formula_expressions,err_data "
            "FROM " +
                info + " order by rpt_code desc,err_num desc",
            "ChkErr_" + std::to_string(GetCurrentTimeMs()), ReadJsonPathText(parameter, "type#") != "1", path,
            message))
        return BuildFailureReply(message);
    // The export reads from this table, so it can be dropped only after the file is written.
    env.dropTableIfExists(info);
    return BuildSuccessReply(path);
}
