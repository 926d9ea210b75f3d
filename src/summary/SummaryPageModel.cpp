/*
 * Reads a stored summary result, by page or by unit, and builds the JSON model of its title, head,
 * body, column formats, footer and print sizes. LoadSummaryPage and LoadSummaryUnit choose the
 * items and the unit differently; both then go through FinishLoad, which adds the table record,
 * row data and column count to the SummaryPageSource. BuildSummaryPageModel needs a source whose
 * load returned Loaded, since it relies on the first unit and table rows. Head, column formats and
 * body must keep one column order: data columns, then name, measure and code.
 */
#include "summary/SummaryPageModel.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_set>

#include "db/DatabaseHolder.h"
#include "db/DbfFile.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/ExcelSheet.h"
#include "util/Time.h"

namespace {

// Item row positions.
enum {
    // LoadPageAxisItems and LoadUnitAxisItems must both deliver rows of 14 values in this layout:
    // seven of placement (0 to 6), then seven of description (7 to 13). A change to either select
    // list moves these positions.
    kItemCombCode = 4,
    kItemColumn = 6,
    kItemShowCode = 7,
    kItemName = 8,
    kItemMeasure = 9,
    kItemLayer = 10,
    kItemDataType = 12,
    kItemShowFormat = 13
};
// Row-head description positions.
enum { kRowHeadShowCode = 0, kRowHeadDataType = 2, kRowHeadMeasure = 4, kRowHeadName = 5 };

// The leading whole number of a text (blanks and a sign allowed); 0 without digits.
int LeadingInt(const std::string& text) {
    // Clamping to a quarter of the int range leaves room for the later sums, such as twice a layer
    // or a column count plus three.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN / 4, INT_MAX / 4));
}

// Lets short rows be read like full ones: a position past the end counts as an empty text. The
// result refers into the row, so the row must outlive it.
const std::string& At(const StringList& row, size_t i) {
    static const std::string empty;
    return i < row.size() ? row[i] : empty;
}

// Every row of the query; false when it fails.
bool TryRows(const std::string& sql, RowList& rows) {
    return GetMainDatabase().tryGetRows(sql, rows);
}

// The same of a query on a table that may not exist (the user's run index): no rows without it.
bool TryRowsOf(const std::string& table, const std::string& sql, RowList& rows) {
    // A failed look for the table is a failure, while a table found absent is a success with no
    // rows; callers can then fall back instead of giving up.
    bool has = false;
    rows.clear();
    return TryHasTableNamed(table, has) && (!has || TryRows(sql, rows));
}

// The select order is what the kRowHead positions index, so columns may be added at the end but
// not in between.
bool LoadAxisDescItems(const SummaryResultAddress& a, int xyFlag, RowList& items) {
    // Several row-head descriptions are not expected; the first by ORDER_NUM is taken.
    return TryRows(
        "select show_code,comb_code,data_type,layer,measure,name,order_num,show_format,show_switch," +
            a.keyColumn + ",xy_flag from " + a.items + " t where t." + a.condition +
            " and t.xy_flag = " + std::to_string(xyFlag) + " order by t.order_num",
        items);
}

// Descriptions and layout rows are paired here, by item code: the tables have no index that would let
// the database join them in less than the square of a page's items.
using DescriptionMap = std::unordered_map<std::string, StringList>;

// SHOW_CODE, NAME, MEASURE, LAYER, SHOW_SWITCH, DATA_TYPE, SHOW_FORMAT by COMB_CODE (the first row).
bool LoadDescriptions(const SummaryResultAddress& a, int xyFlag, DescriptionMap& descriptions) {
    RowList rows;
    if (!TryRows("select COMB_CODE,SHOW_CODE,NAME,MEASURE,LAYER,SHOW_SWITCH,DATA_TYPE,SHOW_FORMAT from " +
                     a.items + " where " + a.condition + " and XY_FLAG=" + std::to_string(xyFlag),
                 rows))
        return false;
    // Rows of another width are skipped, so a stored description has exactly seven values and the
    // code itself is left out of them.
    for (StringList& row : rows)
        if (row.size() == 8 && !descriptions.count(row[0]))
            descriptions.emplace(row[0], StringList(row.begin() + 1, row.end()));
    return true;
}

// Appends the items of one page and axis in layout order. The layout decides what appears; the
// descriptions only complete it. The list is not cleared here, so the caller starts with an empty
// one.
bool LoadPageAxisItems(const SummaryResultAddress& a, int page, int xyFlag, RowList& items) {
    DescriptionMap descriptions;
    RowList rows;
    if (!LoadDescriptions(a, xyFlag, descriptions) ||
        !TryRows("select " + a.keyColumn +
                     ",UNIT_CODE,XY_FLAG,ORDER_NUM,COMB_CODE,PAGE_NUM,COLUMN_NUM from " + a.layout +
                     " where " + a.condition + " and PAGE_NUM=" + std::to_string(page) +
                     " and XY_FLAG=" + std::to_string(xyFlag) + " order by ORDER_NUM",
                 rows))
        return false;
    for (StringList& row : rows) {
        auto found = descriptions.find(At(row, kItemCombCode));
        // A layout row whose code has no description is dropped, not shown blank. The width check
        // keeps the appended description starting at position 7.
        if (row.size() != 7 || found == descriptions.end())
            continue;
        row.insert(row.end(), found->second.begin(), found->second.end());
        items.push_back(std::move(row));
    }
    return true;
}

// Unlike the page loader, this one starts from the descriptions and their ORDER_NUM, because a
// unit's items may lie on several pages. An item must pass the SHOW_SWITCH filter and also have a
// place in the unit's layout.
bool LoadUnitAxisItems(const SummaryResultAddress& a, const std::string& unitCode, int xyFlag,
                       RowList& items) {
    const std::string flag = std::to_string(xyFlag), unit = QuoteSqlText(unitCode);
    // The test for items with SHOW_SWITCH 1: a column item needs an entry in the result's column
    // table, whatever the unit, while a row item needs data of this very unit. Items with
    // SHOW_SWITCH 2 skip the test.
    const std::string exists =
        xyFlag == 1 ? "select 1 from " + a.columns + " where " + a.condition + " and COMB_CODE=T2.COMB_CODE"
                    : "select 1 from " + a.data + " where " + a.condition + " and UNIT_CODE=" + unit +
                          " and COMB_CODE=T2.COMB_CODE";
    // The unit's column position of each item placed on any of its pages.
    std::unordered_map<std::string, std::string> placed;
    RowList rows;
    if (!TryRows("select COMB_CODE,COLUMN_NUM from " + a.layout + " where " + a.condition +
                     " and UNIT_CODE = " + unit + " and XY_FLAG = " + flag,
                 rows))
        return false;
    // emplace keeps the first position read, so an item repeated on several pages of the unit
    // still yields one item.
    for (const StringList& row : rows)
        if (row.size() == 2)
            placed.emplace(row[0], row[1]);
    if (!TryRows(
            "select " + a.keyColumn +
                ",XY_FLAG,ORDER_NUM,COMB_CODE,SHOW_CODE,NAME,MEASURE,LAYER,SHOW_SWITCH,DATA_TYPE,SHOW_FORMAT "
                "from " +
                a.items + " T2 where " + a.condition + " and XY_FLAG=" + flag +
                " and (SHOW_SWITCH=2 or (SHOW_SWITCH=1 and exists (" + exists + "))) order by ORDER_NUM",
            rows))
        return false;
    for (const StringList& row : rows) {
        // Position 3 of this select is COMB_CODE. The width is tested first because the row is
        // indexed directly here and below.
        auto position = row.size() == 11 ? placed.find(row[3]) : placed.end();
        if (position == placed.end())
            continue;
        // Rebuilds the 14-value row of the page loader, so the code after loading need not know
        // which loader ran. The value at position 5 stands where the page loader has PAGE_NUM; the
        // functions here do not read it.
        items.push_back({row[0], unitCode, row[1], row[2], row[3], "5", position->second, row[4], row[5],
                         row[6], row[7], row[8], row[9], row[10]});
    }
    return true;
}

// The text ends inside the where clause, so that callers can append their own "and" condition. The
// unit code at position 4 and the name at position 5 are read by position later.
std::string UnitColumns(const SummaryResultAddress& a) {
    return "select end_page,rows_total,start_page," + a.keyColumn + ",unit_code,unit_name from " +
           a.unitIndex + " t where t." + a.condition;
}

// Both selects give seven columns in the same places, so later code needs no archive case:
// position 3 feeds the sheet name, 5 the title and 6 the style. An archived table has its TABLE_ID
// at position 3, a live one its TABLE_CODE.
bool LoadSummaryTableInfo(const SummaryResultAddress& a, RowList& rows) {
    if (a.archived)
        return TryRows(
            "select PUBLISH_TIME,PUBLISH_USR,PUBLISH_TIME,TABLE_ID,table_id,table_name,style from "
            "SARC_TABLE t where t." +
                a.condition,
            rows);
    return TryRows(
        "select create_time,creator,end_time,TABLE_CODE,table_id,table_name,style from summary_table t "
        "where t." +
            a.condition,
        rows);
}

// ROW_DATA of the unit by item code, only of the given items; the first row of a code counts. False
// when the read fails.
bool LoadUnitDataRows(const SummaryResultAddress& a, const std::string& unitCode, const RowList& rowItems,
                      std::unordered_map<std::string, std::string>& data) {
    // The query returns the data of the whole unit; this set keeps just the rows of the loaded
    // items in memory, which matters when a unit spans many pages.
    std::unordered_set<std::string> wanted;
    for (const StringList& item : rowItems)
        wanted.insert(At(item, kItemCombCode));
    CDatabaseHolder& db = GetMainDatabase();
    // The query is stepped row by row instead of being fetched into a RowList, so unwanted
    // ROW_DATA texts are never collected.
    try {
        CppSQLite3Query query =
            db.connection.OpenQuery("select comb_code,row_data from " + a.data + " t where " + a.condition +
                                    " and t.unit_code=" + QuoteSqlText(unitCode));
        for (; !query.IsEof(); query.StepNext()) {
            std::string code = query.GetFieldText(0);
            if (wanted.count(code) && !data.count(code))
                data.emplace(std::move(code), query.GetFieldText(1));
        }
    } catch (const CppSQLite3Exception&) {
        // The read may break off after some rows; dropping them keeps a partial result from
        // passing as the unit's data.
        data.clear();
        return false;
    }
    return true;
}

// The second half of both loads; the unit rows and both item lists must already be filled. Missing
// means the queries worked but found no unit or table, Failed means a read did not work.
ESummaryLoad FinishLoad(const SummaryResultAddress& a, SummaryPageSource& s) {
    if (s.unitRows.empty() || s.unitRows[0].size() < 6)
        return ESummaryLoad::Missing;
    if (!LoadSummaryTableInfo(a, s.tableRows))
        return ESummaryLoad::Failed;
    if (s.tableRows.empty() || s.tableRows[0].size() < 7)
        return ESummaryLoad::Missing;
    // The data read takes its unit code from position 4 of the first unit row and its wanted codes
    // from the row items. The run index is read for live tables only, so execRows stays empty for
    // archived ones.
    if (!LoadAxisDescItems(a, 0, s.rowHeadRows) ||
        !LoadUnitDataRows(a, s.unitRows[0][4], s.rowItems, s.data) ||
        (!a.archived &&
         !TryRowsOf("SUMMARY_TABLE_INDEX_" + a.userId,
                    "select t.table_code , t.table_name , t.sum_time , t.exec_state ,t.create_time , "
                    "t.error_msg from SUMMARY_TABLE_INDEX_" +
                        a.userId + " t where t." + a.condition,
                    s.execRows)))
        return ESummaryLoad::Failed;
    // Must come last, as the count is taken from the data just loaded as well as from the column
    // items.
    s.columnCount = CountDataColumns(s.columnItems, s.data, s.rowItems);
    return ESummaryLoad::Loaded;
}

// A column item that only heads the items below it: no code of its own, a deeper item after it.
bool IsHeading(const RowList& items, size_t i) {
    // With an empty code, an item on layer 1 followed by one on layer 2 is a heading; followed by
    // another on layer 1 it is a data column. The last item is never a heading.
    return i + 1 < items.size() && At(items[i], kItemShowCode).empty() &&
           LeadingInt(At(items[i + 1], kItemLayer)) > LeadingInt(At(items[i], kItemLayer));
}

// Starts from an explicit array, so an empty list becomes an empty JSON array and not null.
Json::Value Lines(const StringList& lines) {
    Json::Value array(Json::arrayValue);
    for (const std::string& line : lines)
        array.append(line);
    return array;
}

// A head item is an array read by position, so the order of these appends is its format. Column is
// -1 for an item that stands over no column of its own; rowHead is 1 for the name, measure and
// code columns.
Json::Value HeadItem(int seq, int row, const std::string& caption, const std::string& note,
                     const std::string& code, const std::string& type, int column, int rowHead) {
    Json::Value item(Json::arrayValue);
    item.append(seq);
    item.append(row);
    item.append(caption);
    item.append(note);
    item.append(code);
    item.append(type);
    item.append(column);
    item.append(rowHead);
    return item;
}

// A path that is not found gives an empty text, which the callers treat as a value not set.
std::string ReadStyleValue(const std::string& style, const char* path) {
    std::string value;
    if (!GetJsonPathValue(value, path, style, 1))
        value.clear();
    return value;
}

// The title: the name in the user's run index (when there is one), else the table's own. False when a
// read fails.
bool BuildTitle(const SummaryResultAddress& a, const StringList& table, int part, std::string& title) {
    title = At(table, 5);
    const std::string index = "SUMMARY_TABLE_INDEX_" + a.userId;
    RowList named;
    if (!TryRowsOf(index,
                   a.archived
                       ? "select TABLE_NAME from " + index +
                             " where TABLE_CODE in (select TABLE_CODE from SARC_TABLE where TABLE_ID = " +
                             a.key + ")"
                       : "select TABLE_NAME from " + index + " where TABLE_CODE = " + QuoteSqlText(a.key),
                   named))
        return false;
    if (!named.empty() && !named[0].empty())
        title = named[0][0];
    // Part 1 keeps the bare title; part 3 gets "(续2)", the number of the continuation.
    if (part != 1)
        title += "(续" + std::to_string(part - 1) + ")";
    return true;
}

// The report period of the table's first data source, live tables only (none when it cannot be found).
// False when a read fails.
bool ReadReportPeriodLine(const SummaryResultAddress& a, StringList& line) {
    // Follows a chain from the style to a form, its table type and the name of its period. A
    // missing link leaves the line empty and still returns true; just a failed query returns
    // false.
    line.clear();
    if (a.archived)
        return true;
    RowList styles;
    if (!TryRows("select STYLE from SUMMARY_TABLE where " + a.condition, styles))
        return false;
    Json::Value style;
    if (styles.empty() || styles[0].empty() || !ParseJson(styles[0][0], style) || !style.isObject())
        return true;
    const Json::Value& setting = style["setting"];
    if (!setting.isObject() || setting.empty())
        return true;
    // The first layer is taken by text order of the names, so "10" would come before "2".
    Json::Value::Members layers = setting.getMemberNames();
    std::sort(layers.begin(), layers.end());
    const Json::Value& layer = setting[layers.front()];
    if (!layer.isObject())
        return true;
    const Json::Value& sources = layer["data_source"];
    std::string form;
    // A data source is itself an array, whose second value is used as the form code.
    if (!sources.isArray() || sources.empty() || !sources[0].isArray() || sources[0].size() < 2 ||
        !FormatJsonValue(form, sources[0][1]) || form.empty())
        return true;
    RowList periods;
    if (!TryRows(
            "select CUR_PERIOD,RPT_PERIOD from RE_TAB_TYPE where TAB_TYPE_CODE=(select TAB_TYPE_CODE from "
            "RE_FORM where FORM_CODE=" +
                QuoteSqlText(form) + ")",
            periods))
        return false;
    if (periods.empty() || periods[0].size() < 2)
        return true;
    RowList names;
    // The two values work as a pair: RPT_PERIOD names the indicator set and CUR_PERIOD the code
    // within it.
    if (!TryRows("select INDICATOR_NAME from IN_INDICATOR where ISET_CODE=" + QuoteSqlText(periods[0][1]) +
                     " and CODE=" + QuoteSqlText(periods[0][0]),
                 names))
        return false;
    if (!names.empty() && !names[0].empty())
        line = {"报告期 : " + names[0][0]};
    return true;
}

Json::Value BuildTop(const SummaryPageSource& s, const StringList& periodLine) {
    Json::Value top;
    const StringList& unit = s.unitRows[0];
    top["left"] = Lines({"代码 : " + At(unit, 4), "名称 : " + At(unit, 5)});
    top["middle"] = Lines(periodLine);
    StringList right;
    if (!s.rowItems.empty() && !At(s.rowItems[0], kItemMeasure).empty()) {
        const std::string& measure = s.rowItems[0][kItemMeasure];
        // One unit of measure is put above the table only if all row items share it; a single item
        // with another or an empty measure suppresses the line.
        if (std::all_of(s.rowItems.begin(), s.rowItems.end(),
                        [&](const StringList& item) { return At(item, kItemMeasure) == measure; }))
            right.push_back("计量单位: " + measure);
    }
    top["right"] = Lines(right);
    return top;
}

Json::Value BuildHead(const SummaryPageSource& s, const StringList& r0) {
    Json::Value head(Json::arrayValue);
    int seq = 1;
    const int c = s.columnCount;
    if (!s.rowHeadRows.empty()) {
        static const char* const kCodes[] = {"甲", "乙", "丙"};
        int k = 1;
        // A row-head column exists only if its caption is not empty, and the ones present close up
        // behind the data. With 5 data columns, name, measure and code take 6, 7 and 8; without a
        // measure caption the code moves to 7. BuildCols and ComposeBodyRow must use the same
        // order and conditions.
        for (int position : {kRowHeadName, kRowHeadMeasure, kRowHeadShowCode}) {
            const std::string& caption = At(r0, position);
            if (caption.empty())
                continue;
            head.append(HeadItem(seq++, 1, caption, "", kCodes[k - 1], At(r0, kRowHeadDataType), c + k, 1));
            ++k;
        }
    }
    const RowList& items = s.columnItems;
    if (!items.empty()) {
        const int firstLayer = LeadingInt(At(items[0], kItemLayer));
        // Fills the head rows above a first item that starts deeper: if it is on layer 3, blank
        // items are put in rows 1 and 2.
        for (int j = 1; j < firstLayer; ++j)
            head.append(HeadItem(seq++, j, "", "", "", "", -1, 0));
        for (size_t i = 0; i < items.size(); ++i) {
            const StringList& item = items[i];
            const int layer = LeadingInt(At(item, kItemLayer));
            // Every data column carries its own type: the workbook keeps a text column's values as text.
            if (IsHeading(items, i))
                head.append(
                    HeadItem(seq++, layer, At(item, kItemName), At(item, kItemMeasure), "0", "1", -1, 0));
            else
                head.append(HeadItem(seq++, layer, At(item, kItemName), At(item, kItemMeasure),
                                     At(item, kItemShowCode), At(item, kItemDataType),
                                     LeadingInt(At(item, kItemColumn)), 0));
        }
    }
    return head;
}

Json::Value BuildCols(const StringList& r0, int c, int lineFlag, const RowList& columnItems) {
    auto entry = [](const char* alignment, int rule) {
        Json::Value value(Json::arrayValue);
        value.append(alignment);
        value.append(rule);
        return value;
    };
    Json::Value cols;
    // Data columns count from 1, so key 0 cannot collide with a column's own entry.
    cols["0"] = entry("@R", lineFlag);
    // A data column whose item declares its decimals carries its number format as a third value.
    for (const StringList& item : columnItems) {
        const int column = LeadingInt(At(item, kItemColumn));
        const int decimals = ReadNumberFormatDecimals(At(item, kItemShowFormat));
        // Column numbers above c belong to the row head, so a format must not land there. A
        // negative result means that the item declares no decimals. If two items share a column,
        // the later one wins.
        if (column < 1 || column > c || decimals < 0)
            continue;
        Json::Value own = entry("@R", lineFlag);
        own.append(TrimAsciiSpace(At(item, kItemShowFormat)));
        cols[std::to_string(column)] = own;
    }
    // Counts the row-head columns as BuildHead does, so that the alignment meets the right column:
    // the name is left-aligned, measure and code are centred.
    int k = 1;
    if (!At(r0, kRowHeadName).empty())
        cols[std::to_string(c + k++)] = entry("@L", 0);
    if (!At(r0, kRowHeadMeasure).empty())
        cols[std::to_string(c + k++)] = entry("@C", lineFlag);
    if (!At(r0, kRowHeadShowCode).empty())
        cols[std::to_string(c + k++)] = entry("@C", lineFlag);
    return cols;
}

}  // namespace

// Turns a stored row such as [12,null,7] into the fields "12", "" and "7". The brackets are
// removed only as a pair, and text without them is split as it stands.
StringList SplitSummaryRowData(const std::string& rowData) {
    std::string text = rowData;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    StringList fields;
    SplitCsvFields(text, fields);
    for (std::string& field : fields)
        if (field == "null")
            field.clear();
    return fields;
}

// Takes the widest data row of the given items, or the number of non-heading column items if there
// is no data, and raises it to the highest column position. Rows of 4 and 6 values with a highest
// position of 5 give 6; no data, 3 data columns and a position of 7 give 7.
int CountDataColumns(const RowList& columnItems, const std::unordered_map<std::string, std::string>& data,
                     const RowList& rowItems) {
    int n = 0;
    for (const StringList& item : rowItems) {
        auto found = data.find(At(item, kItemCombCode));
        if (found != data.end() && !found->second.empty())
            n = std::max(n, static_cast<int>(SplitSummaryRowData(found->second).size()));
    }
    if (n == 0)
        for (size_t i = 0; i < columnItems.size(); ++i)
            if (!IsHeading(columnItems, i))
                ++n;
    int m = 0;
    for (const StringList& item : columnItems)
        m = std::max(m, LeadingInt(At(item, kItemColumn)));
    return std::max(m, n);
}

// Builds one body row in head order: the values, then the name, measure and code if the row head
// has captions for them. The index p must be below the number of row items. An item without data
// gives blank values.
StringList SummaryPageSource::ComposeBodyRow(size_t p) const {
    const StringList& item = rowItems[p];
    StringList values;
    auto found = data.find(At(item, kItemCombCode));
    if (found != data.end() && !found->second.empty())
        values = SplitSummaryRowData(found->second);
    // Padded, so the row-head texts always stand at the columns the head gives them.
    values.resize(std::max<size_t>(values.size(), columnCount));
    for (std::string& value : values)
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    const StringList r0 = rowHeadRows.empty() ? StringList() : rowHeadRows[0];
    if (!At(r0, kRowHeadName).empty()) {
        const std::string& name = At(item, kItemName);
        // Two blanks per layer below the first: layer 1 gives 0 and layer 3 gives 4. An empty
        // layer gives -2, which the next line treats as no indent.
        const int indent = 2 * LeadingInt(At(item, kItemLayer)) - 2;
        values.push_back(name.empty() || indent <= 0 ? name : std::string(indent, ' ') + name);
    }
    if (!At(r0, kRowHeadMeasure).empty())
        values.push_back(At(item, kItemMeasure));
    if (!At(r0, kRowHeadShowCode).empty())
        values.push_back(At(item, kItemShowCode));
    return values;
}

// XY_FLAG 2 selects the row items and 1 the column items. The unit is the one whose start and end
// pages enclose the page; a page outside all ranges ends as Missing. The source is reset first
// because the item loaders append.
ESummaryLoad LoadSummaryPage(const SummaryResultAddress& address, int page, SummaryPageSource& source) {
    source = SummaryPageSource();
    if (!LoadPageAxisItems(address, page, 2, source.rowItems) ||
        !LoadPageAxisItems(address, page, 1, source.columnItems) ||
        !TryRows(UnitColumns(address) + " and " + std::to_string(page) + ">=t.start_page and " +
                     std::to_string(page) + "<=t.end_page",
                 source.unitRows))
        return ESummaryLoad::Failed;
    return FinishLoad(address, source);
}

ESummaryLoad LoadSummaryUnit(const SummaryResultAddress& address, const std::string& unitCode,
                             SummaryPageSource& source) {
    source = SummaryPageSource();
    if (!LoadUnitAxisItems(address, unitCode, 2, source.rowItems) ||
        !LoadUnitAxisItems(address, unitCode, 1, source.columnItems) ||
        !TryRows(UnitColumns(address) + " and UNIT_CODE = " + QuoteSqlText(unitCode), source.unitRows))
        return ESummaryLoad::Failed;
    return FinishLoad(address, source);
}

// A missing layout table is a valid answer, has = false with a true return, and the row query,
// which would fail on it, is then not run.
bool TryHasSummaryLayout(const SummaryResultAddress& address, bool& has) {
    has = false;
    if (!TryHasTableNamed(address.layout, has))
        return false;
    return !has || GetMainDatabase().tryHasRow(
                       "select 1 from " + address.layout + " where " + address.condition + " limit 1", has);
}

namespace {

// The print sizes: the model's key, the style's path, the standard size in millimetres (also the size
// of an empty value) and the design units that make it.
struct PrintSize {
    const char* key;
    const char* path;
    int standard;
    int designUnits;
};
constexpr PrintSize kPrintSizes[] = {{"height", "print#total_height#", 285, 800},
                                     {"width", "print#width#", 160, 1024},
                                     {"topheight", "print#title_height#", 20, 100},
                                     {"headheight", "print#bl_height#", 10, 50}};
constexpr int kPrintLineHeight = 5;  // the style does not set it

}  // namespace

bool ReadSummaryPrintSizes(const std::string& style, Json::Value& print) {
    // Any non-empty unit text marks the sizes as millimetres; without one they are taken as design
    // units.
    const bool millimetres = !ReadStyleValue(style, "print#unit#").empty();
    print = Json::Value(Json::objectValue);
    for (const PrintSize& size : kPrintSizes) {
        const std::string text = ReadStyleValue(style, size.path);
        if (!millimetres) {
            // Design units, a standard size too, become whole millimetres.
            const int value = text.empty() ? size.standard : LeadingInt(text);
            // The product is formed as a double because a large value times the standard size
            // could overflow an int; the cast then cuts off the fraction. A height of 400 gives
            // 285 * 400 / 800 = 142.5, so 142, and an empty one gives 285 * 285 / 800, so 101.
            print[size.key] = static_cast<int>(static_cast<double>(size.standard) * value / size.designUnits);
        } else if (text.empty()) {
            print[size.key] = size.standard;
        } else if (!ParseJsonNumber(text, print[size.key])) {
            // Taken as it stands, a text that is no number would break the member.
            print = Json::Value();
            // The sizes already read are discarded too, so the caller gets a full set or none.
            return false;
        }
    }
    print["lineheight"] = kPrintLineHeight;
    return true;
}

// Fills gaps with the standard sizes in millimetres and leaves members that are present as they
// are. A value that is no object gives a full set of standards.
Json::Value CompletePrintSizes(const Json::Value& print) {
    Json::Value complete = print.isObject() ? print : Json::Value(Json::objectValue);
    for (const PrintSize& size : kPrintSizes)
        if (!complete.isMember(size.key))
            complete[size.key] = size.standard;
    if (!complete.isMember("lineheight"))
        complete["lineheight"] = kPrintLineHeight;
    return complete;
}

bool BuildSummaryPageModel(const SummaryResultAddress& address, const SummaryPageSource& source, int part,
                           int page, bool withBody, Json::Value& model) {
    const StringList& table = source.tableRows[0];
    const StringList r0 = source.rowHeadRows.empty() ? StringList() : source.rowHeadRows[0];
    const std::string& style = At(table, 6);
    std::string title;
    StringList periodLine;
    // Both reads come before the model is touched, so on failure the caller's model is unchanged.
    if (!BuildTitle(address, table, part, title) || !ReadReportPeriodLine(address, periodLine))
        return false;
    model = Json::Value();
    model["title"] = title;
    model["sheet_name"] = At(table, 3) + "_" + std::to_string(part);
    model["top"] = BuildTop(source, periodLine);
    model["head"] = BuildHead(source, r0);
    // Without a body the member is absent, not empty; the caller can then produce the rows itself
    // through ComposeBodyRow.
    if (withBody) {
        Json::Value& body = model["body"] = Json::Value(Json::arrayValue);
        for (size_t p = 0; p < source.rowItems.size(); ++p)
            body.append(Lines(source.ComposeBodyRow(p)));
    }
    model["cols"] =
        BuildCols(r0, source.columnCount, LeadingInt(ReadStyleValue(style, "print#show_col_line#")),
                  source.columnItems);
    model["rows"]["bottomline"] = ReadStyleValue(style, "print#show_row_line#");
    Json::Value footer;
    // The time is position 2 of the run index row, sum_time. Archived tables have no such row, so
    // their left footer is an empty array.
    footer["left"] =
        Lines(source.execRows.empty() ? StringList()
                                      : StringList{FormatMsTextDateTime(At(source.execRows[0], 2), 10)});
    footer["middle"] = Json::Value(Json::arrayValue);
    footer["right"] = Lines({"第" + std::to_string(page) + "页"});
    model["footer"] = footer;
    Json::Value print;
    // Unreadable print sizes do not fail the page: the member is left out, and CompletePrintSizes
    // can supply the standard ones.
    if (ReadSummaryPrintSizes(style, print))
        model["print"] = print;
    return true;
}
