/*
 * Divides summary tables into numbered pages and stores the layout in the user's tables.
 * SplitSummaryPages first creates or empties the layout rows of the requested codes, then takes
 * each code in turn: page sizes from its style, units from the unit index, and one SplitUnitPages
 * call per unit. Page numbers run on through a table's units by a shared counter, so the order of
 * the units decides them. The helpers hand back JSON replies, and the first that differs from the
 * plain success reply ends the run. The execution state is set last.
 */
#include "summary/SummaryPages.h"

#include <cstdlib>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "summary/SummaryResultTables.h"
#include "util/AsciiText.h"

namespace {

const char* const kUnitIndexNotUpdated = "更新汇总单位索引表失败";

// A page size from the style: the whole number at the start of the text ("05" is 5), else 0 (not
// usable: empty, no number, zero or less, or too large to be a page).
int PageSizeOf(const std::string& text) {
    const std::string trimmed = TrimAsciiSpace(text);
    if (trimmed.empty() || trimmed[0] < '0' || trimmed[0] > '9')
        return 0;
    // strtol stops at the first character that is no digit, so "12 lines" gives 12. A number too
    // large for long comes back as the largest long and is turned down by the limit below.
    const long value = std::strtol(trimmed.c_str(), nullptr, 10);
    return value > 0 && value < 100000 ? static_cast<int>(value) : 0;
}

// Builds the comma list for an SQL "in": from items 7, 9, 12, 15, the slice from 1 with count 2
// gives "9,12". The caller keeps from + count within items, as the page sizes add up to the list's
// length.
std::string JoinSlice(const StringList& items, size_t from, size_t count) {
    std::string text;
    for (size_t i = from; i < from + count; ++i)
        text += (i == from ? "" : ",") + items[i];
    return text;
}

// Numbers the unit's pages across the columns first, then down the rows. With 25 rows at 10 lines
// and 12 columns at 10, the slices are 9, 8, 8 and 6, 6: six pages, of which the first two hold
// the first nine rows. counter is the last page used in the table and moves on only when there are
// pages.
std::string SplitUnitPages(const std::string& code, const std::string& unit, int& counter, int lines,
                           int columns) {
    CGSysEnv& env = GetSysEnv();
    StringList x, y;
    // A failed read is no "nothing shown": the unit would lose its pages and the split answer success.
    if (!TryCollectShownOrderNums(1, code, unit, x) || !TryCollectShownOrderNums(2, code, unit, y))
        return BuildFailureReply("插入划分续表失败");
    // A unit with no shown rows or no shown columns writes no layout rows and is recorded as pages
    // 1 to 1 with a total of 0.
    int start = 1, end = 1, total = 0;
    if (!x.empty() && !y.empty()) {
        const std::vector<int> px = SplitCountIntoPages(static_cast<int>(x.size()), columns);
        const std::vector<int> py = SplitCountIntoPages(static_cast<int>(y.size()), lines);
        const std::string show = UserSummaryTable("SUMMARY_TABLE_SHOW_");
        const std::string result = UserSummaryTable("SUMMARY_RESULT_X_");
        const std::string c = QuoteSqlText(code), u = QuoteSqlText(unit);
        int page = counter + 1;
        size_t rowFrom = 0;
        for (int rowSize : py) {
            StringList batch;
            size_t colFrom = 0;
            for (int colSize : px) {
                const std::string p = std::to_string(page);
                // The left join keeps a shown column that has no entry in the result table, which
                // SHOW_SWITCH 2 allows; its COLUMN_NUM is then null.
                batch.push_back(
                    "insert into " + show +
                    "(TABLE_CODE,UNIT_CODE,XY_FLAG,ORDER_NUM,COMB_CODE,PAGE_NUM,COLUMN_NUM) select " + c +
                    "," + u + ",1,Td.ORDER_NUM,Td.COMB_CODE," + p +
                    ",Ty.ORDER_NUM from (select ORDER_NUM,COMB_CODE from SUMMARY_TABLE_XY_DESC where "
                    "TABLE_CODE=" +
                    c + " and XY_FLAG=1 and ORDER_NUM in (" + JoinSlice(x, colFrom, colSize) +
                    ")) Td left join (select ORDER_NUM,COMB_CODE from " + result + " where TABLE_CODE=" + c +
                    ") Ty on Td.COMB_CODE=Ty.COMB_CODE ");
                // The row slice is repeated for each column slice, so a page can be read on its
                // own by PAGE_NUM.
                batch.push_back("insert into " + show +
                                "(TABLE_CODE,UNIT_CODE,XY_FLAG,ORDER_NUM,COMB_CODE,PAGE_NUM) select " + c +
                                "," + u + ",2,ORDER_NUM,COMB_CODE," + p +
                                " from SUMMARY_TABLE_XY_DESC where TABLE_CODE=" + c +
                                " and XY_FLAG=2 and ORDER_NUM in (" + JoinSlice(y, rowFrom, rowSize) + ")");
                colFrom += colSize;
                ++page;
            }
            if (env.compileDB(batch) != 0)
                return BuildFailureReply("插入划分续表失败");
            rowFrom += rowSize;
        }
        start = counter + 1;
        end = counter + static_cast<int>(py.size() * px.size());
        // A row counts once for each column slice it is printed on: 25 rows over two slices give
        // 50.
        total = static_cast<int>(px.size() * y.size());
        counter = end;
    }
    // Runs for an empty unit too, so that no range of an earlier split stays behind in the index.
    if (env.compileDB("update " + UserSummaryTable("SUMMARY_UNIT_INDEX_") +
                          " set START_PAGE=?,END_PAGE=?,ROWS_TOTAL=? where TABLE_CODE=? and UNIT_CODE=? ",
                      {std::to_string(start), std::to_string(end), std::to_string(total), code, unit}) != 0)
        return BuildFailureReply("更新综合单位索引表失败");
    return BuildSuccessReply();
}

// The delete is needed because SplitUnitPages only inserts: a second split would otherwise double
// the items of each page. A table just created has nothing to delete, so that branch returns at
// once. codes must not be empty, which the caller has checked.
std::string PrepareSummaryShowTable(const StringList& codes) {
    CGSysEnv& env = GetSysEnv();
    const std::string show = UserSummaryTable("SUMMARY_TABLE_SHOW_");
    bool present = false;
    if (!env.tryHasRow("select 1 from sqlite_master where type='table' and name=" + QuoteSqlText(show),
                       present))
        return BuildFailureReply("创建划分续表失败");
    if (!present)
        return env.updateDB(
                   "create table " + show +
                   " (TABLE_CODE           VARCHAR(20)                    not null,UNIT_CODE            "
                   "VARCHAR(20),XY_FLAG              INTEGER,ORDER_NUM            INTEGER,COMB_CODE          "
                   "  "
                   "VARCHAR(300),PAGE_NUM             INTEGER,COLUMN_NUM           INTEGER);") == 0
                   ? BuildSuccessReply()
                   : BuildFailureReply("创建划分续表失败");
    std::string list;
    for (const std::string& code : codes)
        list += (list.empty() ? "" : ",") + QuoteSqlText(code);
    if (env.updateDB("delete from " + show + " where TABLE_CODE in (" + list + ")") != 0)
        return BuildFailureReply("清空划分续表失败");
    return BuildSuccessReply();
}

}  // namespace

// Rounds the page count up, then gives the first r pages one item more than the rest. 23 at 5
// makes p 5, q 4 and r 3, hence 5, 5, 5, 4, 4.
std::vector<int> SplitCountIntoPages(int count, int perPage) {
    std::vector<int> pages;
    // Also keeps both divisions from a zero divisor: with count and perPage at least 1, p is at
    // least 1 too.
    if (count < 1 || perPage < 1)
        return pages;
    const int p = count / perPage + (count % perPage ? 1 : 0);
    const int q = count / p, r = count % p;
    for (int i = 1; i <= p; ++i)
        pages.push_back(i <= r ? q + 1 : q);
    return pages;
}

// An item with SHOW_SWITCH 2 is listed in any case, one with 1 only where data exists for its
// COMB_CODE; other values leave it out. For columns that test covers the whole table, so its units
// share one set of columns; for rows it covers the given unit only.
bool TryCollectShownOrderNums(int xyFlag, const std::string& tableCode, const std::string& unitCode,
                              StringList& list) {
    const std::string key = "TABLE_CODE=" + QuoteSqlText(tableCode);
    const std::string test = xyFlag == 1 ? "select 1 from " + UserSummaryTable("SUMMARY_RESULT_X_") +
                                               " where " + key + " and COMB_CODE=T2.COMB_CODE"
                                         : "select 1 from " + UserSummaryTable("SUMMARY_TABLE_DATA_") +
                                               " where " + key + " and UNIT_CODE=" + QuoteSqlText(unitCode) +
                                               " and COMB_CODE=T2.COMB_CODE";
    const std::string flag = std::to_string(xyFlag);
    const std::string sql =
        "select ORDER_NUM from (select COMB_CODE,ORDER_NUM from (select COMB_CODE,ORDER_NUM from "
        "SUMMARY_TABLE_XY_DESC where " +
        key + " and XY_FLAG=" + flag +
        " and SHOW_SWITCH=2) T1 UNION select COMB_CODE,ORDER_NUM from (select COMB_CODE,ORDER_NUM from "
        "SUMMARY_TABLE_XY_DESC where " +
        key + " and XY_FLAG=" + flag + " and SHOW_SWITCH=1) T2 where EXISTS (" + test +
        ")) order by ORDER_NUM";
    // Cleared before the read, so that a failure leaves no earlier numbers in the list.
    list.clear();
    RowList rows;
    if (!GetSysEnv().tryGetRows(sql, rows))
        return false;
    for (const StringList& row : rows)
        list.push_back(row.empty() ? std::string() : row[0]);
    return true;
}

// Success of the helpers is recognised by comparing the whole reply text, so they must return the
// success reply without a value.
std::string SplitSummaryPages(const std::string& parameter) {
    std::string value;
    RowList rows;
    if (!GetJsonPathValue(value, "table_code#", parameter, 1) || !ParseJsonRows(rows, value) || rows.empty())
        return BuildBadParameterReply();
    StringList codes;
    for (const StringList& row : rows)
        if (!row.empty())
            codes.push_back(row[0]);
    const std::string unitIndex = UserSummaryTable("SUMMARY_UNIT_INDEX_");
    if (codes.empty() || unitIndex.empty())
        return BuildBadParameterReply();
    std::string reply = PrepareSummaryShowTable(codes);
    if (reply != BuildSuccessReply())
        return reply;
    CGSysEnv& env = GetSysEnv();
    for (const std::string& code : codes) {
        // Set anew for each code, so that one table's sizes do not carry over to the next.
        int lines = 10, columns = 10;
        // A failed read must not split by the default sizes, nor make a table without units.
        RowList style;
        if (!env.tryGetRows("select style from SUMMARY_TABLE where TABLE_CODE = " + QuoteSqlText(code),
                            style))
            return BuildFailureReply(kUnitIndexNotUpdated);
        if (!style.empty() && !style[0].empty()) {
            std::string print, line, column;
            GetJsonPathValue(print, "print#", style[0][0], 1);
            GetJsonPathValue(line, "paginal_line#", print, 1);
            GetJsonPathValue(column, "paginal_column#", print, 1);
            // A size that is no positive whole number leaves both at 10.
            if (PageSizeOf(line) > 0 && PageSizeOf(column) > 0) {
                lines = PageSizeOf(line);
                columns = PageSizeOf(column);
            }
        }
        // Units take their pages in this order, and distinct keeps a unit with several index rows
        // from being split twice.
        RowList unitRows;
        if (!env.tryGetRows("select distinct UNIT_CODE from " + unitIndex +
                                " where TABLE_CODE=" + QuoteSqlText(code) + " order by UNIT_CODE",
                            unitRows))
            return BuildFailureReply(kUnitIndexNotUpdated);
        StringList units;
        for (const StringList& row : unitRows)
            units.push_back(row.empty() ? std::string() : row[0]);
        // A table without units gets one whose code is a single blank. Its index row has to exist
        // first, because SplitUnitPages only updates the range.
        if (units.empty()) {
            if (env.compileDB("insert into " + unitIndex +
                                  "(TABLE_CODE,UNIT_CODE,UNIT_NAME,START_PAGE,END_PAGE,ROWS_TOTAL) "
                                  "values(?,' ',' ',1,1,0) ",
                              {code}) != 0)
                return BuildFailureReply(kUnitIndexNotUpdated);
            units.push_back(" ");
        }
        // Page numbers start over for each table; if its first unit takes pages 1 to 6, the second
        // starts at 7.
        int counter = 0;
        for (const std::string& unit : units) {
            reply = SplitUnitPages(code, unit, counter, lines, columns);
            if (reply != BuildSuccessReply())
                return reply;
        }
    }
    if (!SetSummaryExecState(4, std::string(), false, codes))
        return BuildFailureReply(kSummaryStateNotSet);
    return BuildSuccessReply("成功");
}
