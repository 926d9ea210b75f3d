#include "reportdata/ReportList.h"

#include <json/json.h>

#include <cmath>
#include <optional>

#include "db/ListQuery.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "reportdata/QueryTypeFilter.h"
#include "reportdata/ReportListCondition.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"

namespace {

constexpr const char* kFilteredTable = "TMP_DataFilteredVid";
constexpr const char* kLimitedTable = "TMP_Data_Limited";
constexpr const char* kCountFailed = "获取记录总数失败";
constexpr const char* kWorkTableFailed = "创建数据临时表失败";
constexpr const char* kWorkInsertFailed = "往数据临时表插入记录失败";
constexpr const char* kWorkIndexFailed = "创建RI表的索引失败";
constexpr const char* kTopRowFailed = "获取topRow值失败";

// The columns of the report index a page may sort, page and continue by (CODE is the partition).
const StringList kIndexColumns = {"VID",       "TAB_TYPE_ID", "RPT_CODE",  "PERIOD",
                                  "MGT_LEVEL", "LAST_MODIFY", "CREAT_TIME"};

void LogStep(const std::string& mark) {
    GetSysEnv().TimeCostRecord("--GetRptList", mark);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The sort of a list request: "SortItem" rows with their items made columns, and the cell when one
// item names a cell.
struct SortPlan {
    bool byCell = false;
    std::string sid;
    std::string xid;
    std::string yid;
    std::string type;
    Json::Value items{Json::arrayValue};  // the rewritten "SortItem"
};

// The column of a header cell item "0#0#Y[#type]", or the empty text.
std::string HeaderColumn(const std::string& item) {
    StringList parts;
    SplitBySeparator(item, "#", parts);
    if (parts.size() < 3 || parts.size() > 4 || TrimAsciiSpace(parts[0]) != "0" ||
        TrimAsciiSpace(parts[1]) != "0")
        return std::string();
    const std::string yid = TrimAsciiSpace(parts[2]);
    return yid == "1" ? "RPT_CODE" : yid == "4" ? "MGT_LEVEL" : yid == "5" ? "LAST_MODIFY" : std::string();
}

bool ReadSortPlan(const std::string& request, SortPlan& plan) {
    RowList rows;
    ReadJsonPathRows(request, "SortItem#", rows);
    for (const StringList& row : rows) {
        const std::string item = row.empty() ? std::string() : row[0];
        std::string column = item;
        if (item.find('#') != std::string::npos) {
            column = HeaderColumn(item);
            if (column.empty()) {
                if (!SplitCellAddress(item, '#', plan.sid, plan.xid, plan.yid, plan.type))
                    return false;
                column = "VAL";
                plan.byCell = true;
            }
        }
        Json::Value pair(Json::arrayValue);
        pair.append(column);
        pair.append(row.size() > 1 ? row[1] : std::string());
        plan.items.append(pair);
    }
    return true;
}

// Drops the cell-sort work tables when the request ends, whichever way.
struct WorkTables {
    ~WorkTables() {
        GetSysEnv().dropTable(std::string("drop table if exists ") + kFilteredTable + " ");
        GetSysEnv().dropTable(std::string("drop table if exists ") + kLimitedTable + " ");
    }
};

// The page of a list sorted by a cell, through the work tables; nullopt with the failure message.
std::optional<std::string> BuildCellSortedQuery(const ReportListCondition& c, const SortPlan& sort,
                                                const std::string& vids, const std::string& where,
                                                const std::string& order, const std::string& tail,
                                                std::string& failure) {
    CGSysEnv& db = GetSysEnv();
    // Only the listed reports take part: a shared partition's other reports and other levels would
    // otherwise take places of the page before the index cut them out.
    const std::string cellTest =
        "sid=" + sort.sid + " and xid=" + sort.xid + " and yid=" + sort.yid + " and vid in (" + vids + ")";
    const std::string holding = SelectListedCells(c, sort.type, cellTest, "VID");
    const std::string lacking = "select VID from (" + vids + ") EXCEPT " + holding;
    const std::string missingValue = sort.type[0] == 'C' ? "''" : "0";
    const bool continues = !TrimAsciiSpace(where).empty();

    db.dropTable(std::string("drop table if exists ") + kFilteredTable + " ");
    if (holding.empty() || !db.createTable(std::string("create table ") + kFilteredTable + "(VID,VAL)")) {
        failure = kWorkTableFailed;
        return std::nullopt;
    }
    if (db.insertDB(std::string("insert into ") + kFilteredTable + "(VID,VAL) select VID," + missingValue +
                    " as VAL from (" + lacking + ") " + (continues ? " where " + where : std::string())) !=
        0) {
        failure = kWorkInsertFailed;
        return std::nullopt;
    }
    long long lackingCount = 0;
    if (!db.tryGetCount(std::string("select count(*) from ") + kFilteredTable, lackingCount)) {
        failure = kCountFailed;
        return std::nullopt;
    }
    std::string cells =
        SelectListedCells(c, sort.type, cellTest + (continues ? " and " + where : ""), "VID,VAL");
    if (lackingCount > 0) {
        if (db.insertDB(std::string("insert into ") + kFilteredTable + "(VID,VAL) " + cells) != 0) {
            failure = kWorkInsertFailed;
            return std::nullopt;
        }
        if (db.updateDB(std::string("create index idx_TMP_TMP_DataFilteredVid_vid on ") + kFilteredTable +
                        "(vid) ") != 0) {
            failure = kWorkIndexFailed;
            return std::nullopt;
        }
        cells = std::string("select VID,VAL from ") + kFilteredTable;
    }
    db.dropTable(std::string("drop table if exists ") + kLimitedTable + " ");
    if (!db.createTable(std::string("create temp table ") + kLimitedTable + " as " + cells + " " + order +
                        " " + tail)) {
        failure = kWorkTableFailed;
        return std::nullopt;
    }
    const std::string page = SelectListedReports(
        c, std::string(" vid in (select vid from ") + kLimitedTable + ") ", " VID,RPT_CODE ");
    const std::string pageOrder = ReplaceAll(ReplaceAll(order, " VID ", " tRI.VID "), " VAL ", " tDA.VAL ");
    return "select tRI.VID,tRI.RPT_CODE,tRI.CODE from (" + page + ") tRI, " + kLimitedTable +
           " tDA where tRI.vid=tDA.vid " + pageOrder;
}

}  // namespace

std::string GetRptList(const std::string& parameter) {
    LogStep("GetRptList开始");
    ReportListCondition c;
    if (!ReadReportListCondition(parameter, kListStyle, c))
        return BuildBadParameterReply();
    LogStep("处理Condition");

    SortPlan sort;
    if (!ReadSortPlan(parameter, sort))
        return BuildBadParameterReply();
    // The request without its condition, its sort rewritten: edited and written once.
    const std::string request = ReplaceRequestMember(parameter, "SortItem", sort.items, "condition");
    const std::string isper = ReadJsonPathText(request, "isper#");
    const bool keyPaging = isper.empty() || isper == "2";
    // A cell sort pages the work tables, which hold VID and VAL only.
    const StringList columns = sort.byCell ? StringList{"VID", "VAL"} : kIndexColumns;
    StringList quoted = {"MGT_LEVEL", "RPT_CODE", "PERIOD"};
    // A number cell continues after a number: as a text it would compare above every number.
    if (sort.byCell && sort.type == "CCHAR")
        quoted.push_back("VAL");
    std::string where;
    std::string order;
    std::string limit;
    if (keyPaging) {
        if (!BuildQueryTail(request, quoted, true, columns, where, order, limit))
            return BuildBadParameterReply();
    } else {
        std::optional<std::string> w = BuildWhereClause(request, quoted, columns);
        std::optional<std::string> o = BuildOrderClause(request, columns);
        std::optional<std::string> l = BuildLimitClause(request);
        if (!w || !o || !l)
            return BuildBadParameterReply();
        where = *w;
        order = *o;
        limit = *l;
    }
    where = ReplaceAll(where, " WHERE ", " ");
    LogStep("组合各种条件");

    std::string filter;
    std::string savedFilter;
    std::string error;
    if (!BuildListFilters(c, true, filter, savedFilter, error))
        return BuildFailureReply(error);
    // The partition and cell look-ups under the selections take a failed read for "none": any failed
    // read fails the list rather than leaving reports out of it.
    const CMainReadWatch watch;
    const std::string listCondition = JoinListCondition(c, filter, savedFilter);
    std::string count = TrimAsciiSpace(ReadJsonPathText(request, "count#"));
    const bool counting = count.empty() || count == "-1";
    // The selection of the listed reports serves the count and a cell sort; a page of a key column with
    // its count passed back needs only the final statement (a partition look-up less).
    const std::string vids = counting || sort.byCell ? SelectListedReports(c, listCondition, " VID ") : "";
    if (vids.empty() && (counting || sort.byCell))
        return BuildFailureReply(kCountFailed);

    if (counting) {
        long long counted = 0;
        if (!GetSysEnv().tryGetCount("select count(*) from (" + vids + ")", counted))
            return BuildFailureReply(kCountFailed);
        count = std::to_string(counted);
    } else if (!IsIntegerText(count)) {
        return BuildBadParameterReply();
    }
    std::string offset;
    if (!keyPaging) {
        std::optional<std::string> o = BuildOffsetClause(request, count);
        if (!o)
            return BuildBadParameterReply();
        offset = *o;
    }
    // The first row before the page: a fraction that puts it beyond any whole number is refused as such,
    // before the work tables are made or the page's own offset fails the statement.
    std::string topRow = ReadJsonPathText(request, "topRow#");
    if (isper == "1") {
        const EFractionRow read =
            ReadFractionFirstRow(GetSysEnv(), count, ReadJsonPathText(request, "percent#"), topRow);
        if (read == EFractionRow::kRefused)
            return BuildBadParameterReply();
        if (read == EFractionRow::kFailed)
            return BuildFailureReply(kTopRowFailed);
    }
    LogStep("取topRow");

    // Only a cell sort makes the work tables; a list of a key column takes no write lock at all.
    std::optional<WorkTables> workTables;
    std::string finalQuery;
    if (!sort.byCell) {
        const std::string condition =
            listCondition +
            (TrimAsciiSpace(where).empty() ? "" : (listCondition.empty() ? "" : " and ") + where);
        // One partition's selection is ordered, limited and offset as it stands, which spares the
        // statement a subquery to flatten.
        std::string selection = SelectListedReports(c, condition, " VID,RPT_CODE ");
        if (selection.empty())
            return BuildFailureReply(kCountFailed);
        if (selection.find(" UNION ALL ") == std::string::npos) {
            finalQuery = selection + " " + order + " " + limit + " " + offset;
        } else {
            // Over several partitions the index selection is a compound SELECT: ordered, limited and
            // offset outside it, so that any index column can be sorted by.
            selection = SelectListedReports(c, condition, " * ");
            if (selection.empty())
                return BuildFailureReply(kCountFailed);
            finalQuery =
                "select VID,RPT_CODE,CODE from (" + selection + ") " + order + " " + limit + " " + offset;
        }
    } else {
        workTables.emplace();
        std::string failure;
        std::optional<std::string> query =
            BuildCellSortedQuery(c, sort, vids, where, order, limit + " " + offset, failure);
        if (!query)
            return BuildFailureReply(failure);
        finalQuery = *query;
    }

    LogStep("过滤查找条件");
    const std::string value = GetSysEnv().queryToJson(finalQuery, 8, 0);
    LogStep("执行查询：" + finalQuery);
    if (value.empty() || watch.failed())
        return BuildFailureReply(kReportListFailed);
    return BuildPagedReply(value, count, topRow);
}

std::string DataEditGetQueryCondition(const std::string&) {
    return std::string();
}

std::string DataEditFindReportPos(const std::string& parameter) {
    ReportListCondition c;
    if (!ReadReportListCondition(parameter, kPositionStyle, c))
        return BuildBadParameterReply();
    const std::string request = RemoveRequestMember(parameter, "condition");
    std::string filter;
    std::string savedFilter;
    std::string error;
    if (!BuildListFilters(c, true, filter, savedFilter, error))
        return BuildFailureReply(error);
    const CMainReadWatch watch;
    const std::string reports = SelectListedReports(c, JoinListCondition(c, filter, savedFilter), " * ");
    if (watch.failed())
        return BuildFailureReply(kReportListFailed);
    if (reports.empty())
        return BuildPagedReply("\"value\":[]", "0", "1");
    StringList columns = kIndexColumns;
    columns.push_back("CODE");
    std::optional<std::string> order = BuildOrderClause(request, columns);
    std::optional<std::string> limit = BuildLimitClause(request);
    if (!order || !limit)
        return BuildBadParameterReply();
    // All index columns stay visible to the order and the key test; the compound SELECT is wrapped.
    const std::string wrapped = "(" + reports + ")";
    std::string total;
    std::string topRow;
    StringList wrappedColumns;
    std::optional<std::string> offset;
    if (!ReadListColumns(wrapped, wrappedColumns) ||
        !BuildLocateOffset(request, wrapped, {"MGT_LEVEL", "RPT_CODE", "PERIOD"}, wrappedColumns,
                           "select count(*) from " + wrapped, "key", offset, total, topRow))
        return BuildFailureReply(kReportListFailed);
    if (!offset)
        return BuildBadParameterReply();
    const std::string value = GetSysEnv().queryToJson(
        "select VID,RPT_CODE,CODE from " + wrapped + " " + *order + " " + *limit + " " + *offset + " ", 8, 0);
    if (value.empty() || watch.failed())
        return BuildFailureReply(kReportListFailed);
    return BuildPagedReply(value, total, topRow);
}

std::string DataEditFindRecordCount(const std::string& parameter) {
    ReportListCondition c;
    if (!ReadReportListCondition(parameter, kCountStyle, c))
        return BuildBadParameterReply();
    // The filter number is always a predefined filter here, whatever "query_type" says.
    const CMainReadWatch watch;
    std::string filter;
    if (!BuildQueryTypeFilter(BuildQueryTypeCondition(c.tabTypeId, c.formCode, c.mgtLevel, c.period),
                              c.queryId, filter))
        return BuildFailureReply(kCountFailed);
    const std::string vids = SelectListedReports(c, JoinListCondition(c, filter, ""), "VID");
    long long count = 0;
    if (watch.failed() ||
        (!vids.empty() && !GetSysEnv().tryGetCount("SELECT count(*) from (" + vids + " )", count)))
        return BuildFailureReply(kCountFailed);
    return BuildSuccessReply(std::to_string(count));
}

bool BuildRptVidSelection(const std::string& parameter, std::string& selection) {
    selection.clear();
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    std::string tabTypeId;
    std::string period;
    std::string formCode;
    std::string queryId;
    std::string levelTest = "''";  // no level given: a test no report passes
    std::string filterLevel;
    for (const QueryCondition& triple : spec.conditions) {
        const std::string field = ToLowerAscii(TrimAsciiSpace(triple.field));
        if (field == "tab_type_id")
            tabTypeId = TrimAsciiSpace(triple.value);
        else if (field == "period")
            period = triple.value;
        else if (field == "form_code")
            formCode = triple.value;
        else if (field == "queryid")
            queryId = triple.value;
        else if (field == "mgt_level") {
            std::optional<std::string> op = CheckListOperator(triple.op);
            const std::string level = TrimAsciiSpace(triple.value);
            if (!op || EqualsNoCaseAscii(*op, "IN") || EqualsNoCaseAscii(*op, "NOT IN") ||
                !IsPlainSqlCode(level))
                return true;
            levelTest = "MGT_LEVEL " + *op + " " + QuoteSqlText(level);
            filterLevel = ReplaceAll(level, "%", "");
        }
    }
    if (!IsIdText(tabTypeId) || !IsPlainSqlCode(period) || !IsPlainSqlCode(formCode))
        return true;
    std::string filter;
    RowList codes;
    if (!BuildQueryTypeFilter(BuildQueryTypeCondition(tabTypeId, formCode, filterLevel, period), queryId,
                              filter) ||
        !GetSysEnv().tryGetRows("select CODE from RE_RPT_DIV where TAB_TYPE_ID = " + tabTypeId +
                                    " and PERIOD = " + QuoteSqlText(period),
                                codes))
        return false;
    std::string unionText;
    for (const StringList& code : codes) {
        if (code.empty() || !IsIntegerText(code[0]))
            return true;
        // The order and the limit stand outside the union, where they apply to all its members.
        unionText += std::string(unionText.empty() ? "" : " UNION ALL ") + "select VID from ri_" + code[0] +
                     " where TAB_TYPE_ID = " + tabTypeId + " and PERIOD = " + QuoteSqlText(period) + " and " +
                     levelTest + (filter.empty() ? "" : " and vid in (" + filter + ")");
    }
    if (unionText.empty())
        return true;
    std::optional<std::string> sql =
        // The union's one column is VID.
        BuildSelectSql(RemoveRequestMember(parameter, "condition"), "(" + unionText + ")", {}, {"VID"});
    if (sql)
        selection = *sql;
    return true;
}
