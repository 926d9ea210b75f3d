#pragma once
// The page model of a computed summary table: one page (or one unit, all its pages) as JSON with the
// title, the page head, the column heading's items, the body rows, the column alignment, the rules, the
// page foot and the print sizes, which the print page and the workbook export render.
//
// Head item: [seq, row, caption, note, code, type, column, rowHead]; column is the 1-based position of
// the item's value in a body row, -1 for an item without a column of its own. A body row holds the
// data values (padded to the column count) followed by the row-head texts that exist (name, measure, code).

#include <json/json.h>

#include <string>
#include <unordered_map>

#include "summary/SummaryResultAddress.h"
#include "util/Text.h"

// The values of one ROW_DATA text: the run stores a JSON array, whose brackets belong to no value; a
// JSON null (an infinite or undefined result) is an empty value.
StringList SplitSummaryRowData(const std::string& rowData);

// Everything one page or unit of a result is built from.
struct SummaryPageSource {
    RowList rowHeadRows;  // show_code, comb_code, data_type, layer, measure, name, ...
    RowList rowItems;     // key, UNIT_CODE, XY_FLAG, ORDER_NUM, COMB_CODE, PAGE_NUM, COLUMN_NUM,
    RowList columnItems;  // SHOW_CODE, NAME, MEASURE, LAYER, SHOW_SWITCH, DATA_TYPE, SHOW_FORMAT
    RowList unitRows;     // end_page, rows_total, start_page, key, unit_code, unit_name
    RowList tableRows;    // created, creator, ended, key, table_id, table_name, style
    RowList execRows;     // table_code, table_name, sum_time, exec_state, create_time, error_msg
    std::unordered_map<std::string, std::string> data;  // ROW_DATA by row item code (the first row)
    int columnCount = 0;

    // The body row of row item p.
    StringList ComposeBodyRow(size_t p) const;
};

// What a load found: the page or unit; nothing (the table or the page has no unit, or the table row is
// missing); or a read that failed.
enum class ESummaryLoad { Loaded, Missing, Failed };

// Reads one page of the result.
[[nodiscard]] ESummaryLoad LoadSummaryPage(const SummaryResultAddress& address, int page,
                                           SummaryPageSource& source);
// Reads one unit, the items of all its pages.
[[nodiscard]] ESummaryLoad LoadSummaryUnit(const SummaryResultAddress& address, const std::string& unitCode,
                                           SummaryPageSource& source);
// Whether the result's page layout holds a row of the table, into `has` (false too when the user has no
// page layout table); false when a read fails.
[[nodiscard]] bool TryHasSummaryLayout(const SummaryResultAddress& address, bool& has);

// The model of the source into `model`: `part` numbers the title's continuation ("(续n-1)" from 2 on)
// and the sheet name; `page` is printed in the foot. The body rows are included when `withBody` is set
// (the workbook export streams them instead). False when a read fails.
[[nodiscard]] bool BuildSummaryPageModel(const SummaryResultAddress& address, const SummaryPageSource& source,
                                         int part, int page, bool withBody, Json::Value& model);

// The number of data values of a body row.
int CountDataColumns(const RowList& columnItems, const std::unordered_map<std::string, std::string>& data,
                     const RowList& rowItems);

// The print sizes of a table style, millimetres: height, width, top, head and line heights. Without a
// unit the style gives them in design units, converted to whole millimetres; with one, as they stand.
// False, `print` null, when a size given with a unit is no number: the model then has no "print".
bool ReadSummaryPrintSizes(const std::string& style, Json::Value& print);
// A model's print sizes with the standard millimetres in place of any that are missing, so that a page
// is still laid out when the model holds none.
Json::Value CompletePrintSizes(const Json::Value& print);
