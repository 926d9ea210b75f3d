/*
 * Finds how a working copy differs from its live set, and answers queries on the differences, on
 * the forms that use the set and on stored compare lines. IndicatorSetCompareSet fills
 * IN_COMP_ISET, marking rows of the live set with FLAG 1 and rows of the copy with FLAG 2. The
 * difference count and the two side listings read that table, so a comparison has to run before
 * them, and a new run replaces the rows of the last. The compare lines come from AP_COMPARE_DATA
 * or AP_COMPARE_DATA2, which the code here only reads.
 */
#include "indicators/SetComparison.h"

#include <optional>

#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorLists.h"
#include "indicators/SetCheckOut.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

constexpr const char* kCompared = "成功";
constexpr const char* kClearFailed = "清除不同项对比表数据失败";
constexpr const char* kInsertFailed = "插入不同项对比表失败";
constexpr const char* kReadFailed = "从不同项对比表获取数据失败";
constexpr const char* kNoRelatedForms = "获取指标集相关联表式失败！";
// A search that finds no line answers this successful empty list; the failure reply is kept for
// bad parameters and failed reads.
constexpr const char* kEmptyPage = "{\"state\":\"1\",\"value\":[]}";

// The column names of a "field#" value (texts or rows whose first text is the name), all of them
// columns of the table; false otherwise, for none, or when the columns cannot be read (the callers
// fail alike).
bool ReadFieldColumns(const std::string& parameter, const std::string& table, std::string& list) {
    std::string fields;
    RowList rows;
    if (!ReadKey(parameter, "field#", fields) || !ParseJsonRows(rows, fields))
        return false;
    StringList names = FirstTexts(rows);
    bool named = false;
    // The names enter the select list unquoted, so one that is not a column of the table must stop
    // the request. The size test does the same for a row that yields no name: it fails the whole
    // list instead of being left out silently.
    if (names.empty() || names.size() != rows.size() || !CheckTableColumns(table, names, named) || !named)
        return false;
    list = JoinTexts(names, ",");
    return true;
}

// A whole number as the statements take it: optional minus and digits.
bool IsWholeNumber(const std::string& text) {
    // What passes here goes into statements without quotes, which is why the form is so narrow:
    // "12" and "-12" pass, "+12" and "1 or 1" do not.
    return IsIntegerText(text) && text[0] != '+';
}

std::string FindSideRows(const std::string& parameter, const char* flag) {
    // The side is added to the caller's own conditions as one more triple, such as
    // ["FLAG","=","2"], so both listings share one query path and differ only in the flag.
    const std::string edited = EditListConditions(parameter, [&](Json::Value& conditions) {
        Json::Value item(Json::arrayValue);
        item.append("FLAG");
        item.append("=");
        item.append(flag);
        conditions.append(item);
    });
    if (edited.empty())
        return BuildBadParameterReply();
    StringList columns;
    if (!ReadListColumns(" IN_COMP_ISET ", columns))
        return BuildFailureReply();  // as a statement that fails
    std::optional<std::string> sql = BuildSelectSql(edited, " IN_COMP_ISET ", {"iset_code"}, columns);
    if (!sql)
        return BuildBadParameterReply();
    return getTableToJson(*sql, 2, 0);
}

// The compare-line table of the side and the owner condition; false for a missing or empty key.
struct LineWindow {
    std::string table;
    std::string owner;  // " OWNER_CODE='..' and OWNER_TYPE=n "
    std::string ownerCode;
    std::string ownerType;
    std::string columns;
};

// The table is chosen before the columns are read, because the requested names are checked against
// that very table. Only "1" selects AP_COMPARE_DATA; any other text that is not empty selects
// AP_COMPARE_DATA2. Owner code A with type 3 gives the condition OWNER_CODE='A' and OWNER_TYPE=3.
bool ReadLineWindow(const std::string& parameter, LineWindow& window) {
    std::string initial;
    if (!ReadKey(parameter, "owner_code#", window.ownerCode) ||
        !ReadKey(parameter, "owner_type#", window.ownerType) ||
        !ReadKey(parameter, "is_in_initial#", initial) || window.ownerCode.empty() || initial.empty() ||
        !IsWholeNumber(window.ownerType))
        return false;
    window.table = initial == "1" ? "AP_COMPARE_DATA" : "AP_COMPARE_DATA2";
    window.owner =
        " OWNER_CODE=" + QuoteSqlText(window.ownerCode) + " and OWNER_TYPE=" + window.ownerType + " ";
    return ReadFieldColumns(parameter, window.table, window.columns);
}

}  // namespace

std::string IndicatorSetCompareSet(const std::string& parameter) {
    std::string source, target;
    if (!ReadKey(parameter, "source_iset_code#", source) || !ReadKey(parameter, "target_iset_code#", target))
        return BuildBadParameterReply();
    if (ClearSetComparison() != 1)
        return BuildFailureReply(kClearFailed);
    // These columns decide whether two indicators are the same; ISET_CODE and FLAG stay out of the
    // grouping, since they differ between the sides. An unchanged indicator forms a group of two
    // and drops out. One that was renamed forms two groups of one, so it leaves a row with FLAG 1
    // and a row with FLAG 2. Adding a column here makes a change in it count as a difference.
    const std::string columns = "INDICATOR_ID,LOGIC_TYPE,LAYER,CODE,INDICATOR_NAME,INDICATOR_GUID,OTHERS";
    const std::string live = QuoteSqlText(source);
    const std::string copy = QuoteSqlText(target);
    // A version present on one side only forms a group of one row.
    const std::string select = "select ISET_CODE,INDICATOR_ID,FLAG  from ( select ISET_CODE," + columns +
                               ",FLAG from ( select " + live + " as ISET_CODE," + columns +
                               ",1 as FLAG from IN_INDICATOR where ISET_CODE=" + live + " union select " +
                               copy + " as ISET_CODE," + columns +
                               ",2 as FLAG from IN_INDICATOR2 where ISET_CODE=" + copy + " ) group by " +
                               columns + " having count(*)=1 )";
    if (GetSysEnv().insertDB(" insert into IN_COMP_ISET(ISET_CODE,INDICATOR_ID,FLAG) " + select) != 0)
        return BuildFailureReply(kInsertFailed);
    return BuildSuccessReply(kCompared);
}

std::string IndicatorSetFindSetValidateInfo(const std::string& parameter) {
    std::string working;
    if (!ReadKey(parameter, "iset_code#", working))
        return BuildFailureReply(kReplyFailed);
    std::string old;
    if (!GetOldSetCode(working, old))
        return BuildFailureReply(kReadFailed);
    std::string differ;
    bool found = false;
    // A changed indicator has a row on each side, so adding the counts would count it twice; the
    // larger one is taken. With one indicator changed and one added, the live side has 1 row, the
    // copy 2, and the answer is 2.
    if (!GetSysEnv().tryGetFirstCell(
            "select max(DIFFER) from (select count(*) as DIFFER from IN_COMP_ISET where ISET_CODE=" +
                QuoteSqlText(old) +
                " and FLAG=1 union select count(*) as DIFFER from IN_COMP_ISET where ISET_CODE=" +
                QuoteSqlText(working) + " and FLAG=2)",
            differ, found) ||
        !found || !IsWholeNumber(differ))
        return BuildFailureReply(kReadFailed);
    return BuildSuccessReplyJson(differ);
}

std::string IndicatorSetFindModifiedSetInfo(const std::string& parameter) {
    return FindSideRows(parameter, "2");
}

std::string IndicatorSetFindOriginalSetInfo(const std::string& parameter) {
    return FindSideRows(parameter, "1");
}

std::string IndicatorSetFindRelativeRptForm(const std::string& parameter) {
    const std::string refused = BuildFailureReply(kNoRelatedForms);
    std::string code, columns;
    if (!ReadKey(parameter, "iset_code#", code) || code.empty() ||
        !ReadFieldColumns(parameter, "RE_FORM", columns))
        return refused;
    // The forms are searched by the live set's code, not the working one. The double quotes in the
    // pattern keep S1 from matching S10, and a code S_1 is sought as S\_1.
    std::string old;
    if (!GetOldSetCode(code, old))
        return refused;
    // The set's code as a quoted JSON text anywhere in the published description; its own "_" and "%"
    // match only themselves.
    return getTableToJson(" select " + columns + " from RE_FORM where STRU_DESC_BASIC like " +
                              QuoteSqlPattern("%\"" + EscapeLikeText(old) + "\"%") + " escape '\\' ",
                          0, 0);
}

std::string IndicatorSetFindRptFormValidateInfo(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kReplyFailed);
    std::string code, forms;
    RowList rows;
    if (!ReadKey(parameter, "ISET_CODE#", code) || !ReadKey(parameter, "form_id#", forms) || code.empty() ||
        forms.empty() || !ParseJsonRows(rows, forms))
        return failed;
    std::string list;
    // Each form id is paired with 0: ids 12 and 15 give [[12,0],[15,0]]. The set's code must be
    // present but has no part in the reply.
    for (const StringList& row : rows) {
        const std::string id = row.empty() ? std::string() : row[0];
        // Form ids are numbers and go in bare; anything else is quoted so the reply stays JSON.
        list += (list.empty() ? "[" : ",[") + (IsWholeNumber(id) ? id : QuoteJsonText(id)) + ",0]";
    }
    return BuildSuccessReplyJson("[" + list + "]");
}

std::string IndicatorSetFindAlikeItems(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kReplyFailed);
    LineWindow window;
    std::string contentType, contentRefer, total, forward;
    if (!ReadKey(parameter, "CONTENT_TYPE#", contentType) ||
        !ReadKey(parameter, "CONTENT_REFER#", contentRefer) || !ReadKey(parameter, "TOTAL_COUNT#", total) ||
        !ReadKey(parameter, "FORWARD_COUNT#", forward) || contentType.empty() || contentRefer.empty() ||
        !IsWholeNumber(total) || !IsWholeNumber(forward) || !ReadLineWindow(parameter, window))
        return failed;
    // The page is built around the ORDER_NUM of the line with this content type and reference;
    // without such a line there is nothing to centre on and the page is empty.
    std::string anchor;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            " select ORDER_NUM from " + window.table + " where OWNER_TYPE=" + window.ownerType +
                " and OWNER_CODE=" + QuoteSqlText(window.ownerCode) + " and CONTENT_TYPE=" +
                QuoteSqlText(contentType) + " and CONTENT_REFER=" + QuoteSqlText(contentRefer) + " ",
            anchor, found))
        return failed;
    if (!found || !IsWholeNumber(anchor))
        return kEmptyPage;
    // Descending order makes the limit keep the lines nearest the anchor; the outer select puts
    // them back in ascending order. With anchor 20, a total of 10, a forward count of 3 and
    // unbroken numbering, this gives 17 to 19 and the next query 20 to 26. Too few lines before
    // the anchor make the page shorter, as the second part does not grow.
    const std::string before = "select distinct ORDER_NUM from " + window.table + " where " + window.owner +
                               " and ORDER_NUM<" + anchor + " order by ORDER_NUM desc limit (" + forward +
                               ")";
    // The limit counts distinct order numbers, so rows that share one are returned together. The
    // brackets keep a minus sign in the forward count from forming "--", which starts a comment in
    // SQL.
    const std::string from = "select distinct ORDER_NUM from " + window.table + " where " + window.owner +
                             " and ORDER_NUM>=" + anchor + " order by ORDER_NUM asc limit ((" + total +
                             ")-(" + forward + "))";
    return getTableToJson(" select " + window.columns + " from " + window.table + " where " + window.owner +
                              " and ( ORDER_NUM in (" + before + ") or ORDER_NUM in (" + from +
                              ") ) order by ORDER_NUM ",
                          0, 0);
}

std::string IndicatorSetFindDifferOrContent(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kReplyFailed);
    LineWindow window;
    std::string differ, content, total, orderNum;
    if (!ReadKey(parameter, "condition#is_differ#", differ) ||
        !ReadKey(parameter, "condition#content#", content) || !ReadKey(parameter, "TOTAL_COUNT#", total) ||
        !ReadKey(parameter, "order_num#", orderNum) || differ.empty() || !IsWholeNumber(total) ||
        !IsWholeNumber(orderNum) || !ReadLineWindow(parameter, window))
        return failed;
    // With is_differ "1" the search goes by IF_MODIFY and the content text is ignored, though its
    // key must still be there.
    const std::string filter =
        differ == "1" ? "and IF_MODIFY=1" : "and CONTENT like " + QuoteSqlPattern("%" + content + "%");
    std::string next;
    bool found = false;
    // Strictly after order_num, so passing the last hit moves on to the next: with hits at 4 and
    // 9, order_num 4 finds 9.
    if (!GetSysEnv().tryGetFirstCell(
            " select ORDER_NUM from " + window.table + " where OWNER_TYPE=" + window.ownerType +
                " and OWNER_CODE=" + QuoteSqlText(window.ownerCode) + " and ORDER_NUM>" + orderNum + " " +
                filter + " order by ORDER_NUM limit 1",
            next, found))
        return failed;
    if (!found || !IsWholeNumber(next))
        return kEmptyPage;
    // The filter only finds where the page starts; the lines from there on are returned whether
    // they match or not. Here the limit counts rows, not distinct order numbers.
    return getTableToJson(" select " + window.columns + " from " + window.table + " where " + window.owner +
                              " and  ORDER_NUM>=" + next + " order by ORDER_NUM limit (" + total + ") ",
                          0, 0);
}
