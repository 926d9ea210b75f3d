/*
 * Answers the page's requests about a summary result, live or archived: its units, axis items,
 * cell data, page count and corner texts, and a paged list of rows with their data. Most functions
 * first turn the request into an address, that is table names and a row condition, so that one
 * statement serves both kinds; the two browse functions at the end read live results only.
 * Unusable input gives the bad parameter reply, and failed reads are kept apart from empty results
 * where the code reads rows itself. Requested column names are compared with the columns really
 * there before they enter a statement.
 */
#include "summary/SummaryBrowsing.h"

#include "db/DatabaseHolder.h"
#include "db/ListQuery.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "reportdata/ReportQueries.h"
#include "summary/SummaryResultAddress.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// A page number as the page sends it: a whole number, else false.
bool ReadPageNumber(const std::string& parameter, std::string& page) {
    // The number is later pasted into SQL without quotes, so anything but a whole number has to
    // stop here.
    return ReadJsonId(parameter, "page_num#", page);
}

// Joins the item descriptions with the page's layout by ORDER_NUM, both narrowed to one axis, so
// items not placed on the page drop out. The statement sets no row order; COLUMN_NUM carries the
// position.
std::string FindAxisItemsOfPage(const std::string& parameter, int xyFlag, bool archived) {
    std::string page;
    SummaryResultAddress address;
    if (!ReadPageNumber(parameter, page) || !ReadSummaryResultAddress(parameter, archived, address))
        return BuildBadParameterReply();
    const std::string flag = std::to_string(xyFlag);
    return GetSysEnv().queryToJson(
        "select Ts.COLUMN_NUM as COLUMN_NUM,Txy.COMB_CODE as COMB_CODE,Txy.SHOW_CODE as SHOW_CODE,Txy.NAME "
        "as "
        "NAME,Txy.MEASURE as MEASURE, Txy.LAYER as LAYER,Txy.SHOW_FORMAT AS SHOW_FORMAT,Txy.DATA_TYPE AS "
        "DATA_TYPE from (select * from " +
            address.items + " where " + address.condition + " and XY_FLAG = " + flag +
            ") Txy, (select * from " + address.layout + " where " + address.condition +
            " and XY_FLAG = " + flag + " and PAGE_NUM = " + page + ") Ts where Txy.ORDER_NUM=Ts.ORDER_NUM",
        0, 0);
}

}  // namespace

// The key condition is applied inside the derived table, and the rest of the request, without its
// conditions, is built around it.
std::string CollectRptFindCollectUnitInfo(const std::string& parameter, bool archived) {
    const std::string userId = GetSysEnv().GetCurrentUserID();
    // The user id becomes part of a table name, so it must be a plain id.
    if (!IsIdText(userId) || !IsJsonObjectText(parameter))
        return BuildBadParameterReply();
    const std::string keyColumn = archived ? "table_id" : "table_code";
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    std::string value;
    // Kept apart from the value, because a key condition with an empty value still compares with
    // empty text, while a missing one selects nothing through "where 0".
    bool found = false;
    // The last condition on the key column addresses the result; no other condition applies.
    for (const QueryCondition& condition : spec.conditions)
        if (EqualsNoCaseAscii(condition.field, keyColumn)) {
            value = condition.value;
            found = true;
        }
    std::string key = keyColumn + "=" + QuoteSqlText(value);
    if (!found)
        key = "0";
    const std::string source = "(select * from " +
                               std::string(archived ? "SARC_UNIT_INDEX_" : "SUMMARY_UNIT_INDEX_") + userId +
                               " where " + key + ") A";
    // The key is already applied in the source, so the conditions must not reach the statement
    // builder a second time.
    std::string changed = parameter;
    SetJsonPathValue("condition#", JsonRemove, "", changed);
    StringList columns;
    if (!ReadListColumns(source, columns))
        return std::string();  // as a statement that fails
    std::optional<std::string> sql = BuildSelectSql(changed, source, {"unit_code", "table_code"}, columns);
    if (!sql)
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(*sql, 0, 0);
}

// Flag 1 marks the items that become the result's columns.
std::string CollectRptFindYidInfo(const std::string& parameter, bool archived) {
    return FindAxisItemsOfPage(parameter, 1, archived);
}

// Flag 2 marks the row items, whose COMB_CODE matches that of the data rows.
std::string CollectRptFindXidInfo(const std::string& parameter, bool archived) {
    return FindAxisItemsOfPage(parameter, 2, archived);
}

// The unit is looked up before its data, so an unknown unit gets its own message, while a known
// unit without data for the codes gets an empty list.
std::string CollectRptFindResult(const std::string& parameter, bool archived) {
    std::string unitCode;
    ReadKey(parameter, "unit_code#", unitCode);
    StringList codes;
    SummaryResultAddress address;
    if (!ReadJsonFirstTexts(parameter, "comb_code#", codes) ||
        !ReadSummaryResultAddress(parameter, archived, address))
        return BuildBadParameterReply();
    std::string list;
    // Empty codes are dropped: "a", "" and "b" give the list 'a','b'.
    for (const std::string& code : codes)
        if (!code.empty())
            list += (list.empty() ? "" : ",") + QuoteSqlText(code);
    // Without a code left, the statement would end in an empty "in ()", so the request is refused.
    if (list.empty())
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    bool known = false;
    if (!env.tryHasRow("select 1 from " + address.unitIndex + " where " + address.condition +
                           " and UNIT_CODE=" + QuoteSqlText(unitCode),
                       known))
        return BuildFailureReply(kReplyFailed);
    if (!known)
        return BuildFailureReply("综合单位编码不存在");
    RowList found;
    if (!env.tryGetRows("select comb_code,row_data,group_num from " + address.data + " where " +
                            address.condition + " and UNIT_CODE=" + QuoteSqlText(unitCode) +
                            " and COMB_CODE in (" + list + ")",
                        found))
        return BuildFailureReply(kReplyFailed);
    std::string rows;
    // A row becomes an array of code, data and group, in the order of the select. Codes without
    // data are simply absent and the row order is not fixed, so the reader has to match by code,
    // not by position.
    for (const StringList& row : found) {
        if (row.size() < 3)
            continue;
        rows += (rows.empty() ? "[" : ",[") + QuoteJsonText(row[0]) + "," + QuoteJsonText(row[1]) + "," +
                QuoteJsonText(row[2]) + "]";
    }
    return "{\"state\":\"1\",\"value\":[" + rows + "]}";
}

// The page count is the highest END_PAGE among the result's units: units ending on pages 3 and 6
// give "6".
std::string CollectRptFindMaxPageCount(const std::string& parameter, bool archived) {
    SummaryResultAddress address;
    if (!ReadSummaryResultAddress(parameter, archived, address))
        return BuildBadParameterReply();
    std::string count;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select MAX(END_PAGE) from " + address.unitIndex + " where " + address.condition, count, found))
        return BuildFailureReply(kReplyFailed);
    if (!found)
        count = "0";
    return "{\"state\":\"1\",\"value\":" + QuoteJsonText(count) + "}";
}

// Finds a unit whose page range includes the page: START_PAGE 4 and END_PAGE 6 answer page 5. Both
// ends count.
std::string CollectRptFindUnitInfoByPageNum(const std::string& parameter, bool archived) {
    std::string page;
    SummaryResultAddress address;
    if (!ReadPageNumber(parameter, page) || !ReadSummaryResultAddress(parameter, archived, address))
        return BuildBadParameterReply();
    // A user without result tables has no unit on any page.
    bool hasUnits = false;
    RowList rows;
    // The lookup of the table comes first, so that a missing table leaves the rows empty and ends
    // in the bad parameter reply, as a page outside the ranges does. Only a failed read gives the
    // failure reply.
    if (!TryHasTableNamed(address.unitIndex, hasUnits) ||
        (hasUnits && !GetSysEnv().tryGetRows("select UNIT_CODE,UNIT_NAME from " + address.unitIndex +
                                                 " where " + address.condition + " and START_PAGE<=" + page +
                                                 " and END_PAGE>=" + page + " limit 1",
                                             rows)))
        return BuildFailureReply(kReplyFailed);
    if (rows.empty() || rows[0].size() < 2)
        return BuildBadParameterReply();
    return "{\"state\":\"1\",\"value\":{\"unit_code\":" + QuoteJsonText(rows[0][0]) +
           ",\"unit_name\":" + QuoteJsonText(rows[0][1]) + "}}";
}

// Reads the requested columns of the items with flag 0, which belong to neither axis.
std::string CollectRptFindLeftTopInfo(const std::string& parameter, bool archived) {
    StringList fields;
    SummaryResultAddress address;
    if (!ReadJsonFirstTexts(parameter, "field#", fields) || fields.empty() ||
        !ReadSummaryResultAddress(parameter, archived, address))
        return BuildBadParameterReply();
    // Only the item table's own columns may be named.
    bool known = false;
    // A false return means the columns could not be read; a name that is not among them only
    // leaves "known" false. The two cases get different answers.
    if (!CheckTableColumns(address.items, fields, known))
        return std::string();  // as a statement that fails
    if (!known)
        return BuildBadParameterReply();
    std::string columns;
    for (const std::string& field : fields)
        columns += (columns.empty() ? "" : ",") + QuoteSqlName(field);
    return GetSysEnv().queryToJson(
        "select " + columns + " from " + address.items + " where " + address.condition + " and XY_FLAG=0", 2,
        0);
}

// Lists the shown column items in item order with their position in the result. The left join
// keeps an item with switch 2 that has no position, with a null COLUMN_NUM; one with switch 1 is
// dropped in that case, and one with switch 0 is not shown at all. The alias T2 is needed in the
// inner test: without it COMB_CODE would be compared with itself.
std::string CollectRptBrowseFindAllYidInfo(const std::string& parameter) {
    SummaryResultAddress address;
    if (!ReadSummaryResultAddress(parameter, false, address))
        return BuildBadParameterReply();
    const std::string columns = "SUMMARY_RESULT_X_" + GetSysEnv().GetCurrentUserID();
    // Shown: switch 2 always, switch 1 only with a position in the result.
    const std::string shown =
        "select ORDER_NUM from SUMMARY_TABLE_XY_DESC T2 where " + address.condition +
        " and XY_FLAG=1 and (SHOW_SWITCH=2 or (SHOW_SWITCH=1 and exists (select 1 from " + columns +
        " where " + address.condition + " and COMB_CODE=T2.COMB_CODE)))";
    return GetSysEnv().queryToJson(
        "select Ty.ORDER_NUM as COLUMN_NUM,Txy.COMB_CODE as COMB_CODE,Txy.SHOW_CODE as SHOW_CODE,Txy.NAME as "
        "NAME,Txy.MEASURE as MEASURE, Txy.LAYER as LAYER,Txy.SHOW_FORMAT AS SHOW_FORMAT,Txy.DATA_TYPE AS "
        "DATA_TYPE "
        "from (select * from SUMMARY_TABLE_XY_DESC where " +
            address.condition + " and XY_FLAG=1 and ORDER_NUM in (" + shown +
            ")) Txy left join (select ORDER_NUM,COMB_CODE from " + columns + " where " + address.condition +
            ") Ty on Txy.COMB_CODE=Ty.COMB_CODE order by Txy.ORDER_NUM",
        2, 0);
}

// Works in two steps: the window is chosen by ORDER_NUM alone, then the requested fields are read
// for just those items.
std::string CollectRptBrowseFindXidAndResult(const std::string& parameter) {
    if (!IsJsonObjectText(parameter))
        return BuildBadParameterReply();
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    std::string tableCode, unitCode;
    // Only the values of these two conditions are used, as equalities.
    for (const QueryCondition& condition : spec.conditions) {
        if (EqualsNoCaseAscii(condition.field, "table_code"))
            tableCode = condition.value;
        else if (EqualsNoCaseAscii(condition.field, "unit_code"))
            unitCode = condition.value;
    }
    SummaryResultAddress address;
    if (!MakeSummaryResultAddress(tableCode, false, address))
        return BuildBadParameterReply();
    // The conditions are emptied because their values are already built into the statements below,
    // whose rows have no table or unit code column to filter on.
    std::string request = parameter;
    if (!SetJsonPathValue("condition#", JsonReplace, "[]", request))
        return BuildBadParameterReply();
    // Used twice, as the test for switch 1 and as the joined data. It ends in its where clause so
    // that the test can append "and COMB_CODE=...".
    const std::string unitData = "select ROW_DATA,GROUP_NUM,COMB_CODE from " + address.data + " where " +
                                 address.condition + " and UNIT_CODE=" + QuoteSqlText(unitCode);
    // The shown row items with the unit's data.
    const std::string rows =
        "select Txy.ORDER_NUM as ORDER_NUM,Txy.COMB_CODE as COMB_CODE,Txy.SHOW_CODE as SHOW_CODE,Txy.NAME as "
        "NAME,Txy.MEASURE as MEASURE,Txy.LAYER as LAYER,Txy.SHOW_FORMAT as SHOW_FORMAT,Txy.DATA_TYPE as "
        "DATA_TYPE,Txy.SHORT_CODE as SHORT_CODE,Td.ROW_DATA as ROW_DATA,Td.GROUP_NUM as GROUP_NUM from "
        "(select * "
        "from SUMMARY_TABLE_XY_DESC T2 where " +
        address.condition + " and XY_FLAG=2 and (SHOW_SWITCH=2 or (SHOW_SWITCH=1 and exists (" + unitData +
        " and COMB_CODE=T2.COMB_CODE)))) Txy left join (" + unitData + ") Td on Txy.COMB_CODE=Td.COMB_CODE";
    // Unless the page sorts, the window is cut from the always shown items first and then from those
    // shown for their data; the window's rows come in item order.
    const std::string items =
        "(" + rows + " order by case when Txy.SHOW_SWITCH=2 then 0 else 1 end, Txy.ORDER_NUM)";
    // Columns that cannot be read (no result tables, or a failed read) fail as the count would.
    StringList columns;
    if (!ReadListColumns(items, columns))
        return BuildFailureReply("获取记录总数失败");
    // Taken from the request before the window's copy has its fields replaced by ORDER_NUM, so the
    // second step still returns what the page asked for.
    const std::optional<std::string> fields = BuildFieldList(request, columns);
    std::string window = request;
    // A missing field list is refused only when columns were read. With none, the request goes on
    // to the count, and the empty field text below merely fills the place.
    if ((!fields && !columns.empty()) || !SetJsonPathValue("fields#", JsonReplace, "[\"ORDER_NUM\"]", window))
        return BuildBadParameterReply();
    // Suppose items 1 and 5 have switch 2, and items 2 and 3 have switch 1 with data. An unsorted
    // first window of three takes 1, 5 and 2, and the second step returns them as 1, 2, 5.
    return AnswerListPage(
        window, items,
        {"COMB_CODE", "SHOW_CODE", "NAME", "MEASURE", "SHOW_FORMAT", "DATA_TYPE", "SHORT_CODE", "ROW_DATA"},
        {}, [&](const std::string& page) {
            return "select " + fields.value_or("") + " from (" + rows + ") where ORDER_NUM in (" + page +
                   ") order by ORDER_NUM";
        });
}
