/*
 * Turns pages of a summary result into one HTML document for printing. CollectRptCreateHtml reads
 * the page list, loads each page, builds its JSON model and passes it to a single CHtmlPage.
 * BuildPage makes four tables (title, head, grid, foot) and then a style sheet in millimetres.
 * These steps share the size fields: the foot sets its height, the grid uses it to work out the
 * row heights, and the style sheet prints them, so their order is fixed. Cells hold ready HTML, so
 * text is escaped as it is put in.
 */
#include "summary/SummaryPrintPage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "db/DatabaseHolder.h"
#include "db/DbfFile.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "summary/SummaryPageModel.h"
#include "summary/SummaryResultAddress.h"
#include "util/AsciiText.h"
#include "util/ExcelSheet.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/NumberText.h"
#include "util/Text.h"
#include "util/WholeNumber.h"

namespace {

// A value of a head item or a cols entry as text (numbers as whole numbers).
std::string ValueText(const Json::Value& array, Json::ArrayIndex i) {
    // Anything absent reads as empty text, so callers can ask for a position of a short or null
    // entry without checking first.
    if (!array.isArray() || i >= array.size())
        return "";
    const Json::Value& value = array[i];
    // Whole numbers skip the way through double, which cannot hold every 64-bit value exactly.
    if (value.isInt64())
        return std::to_string(value.asInt64());
    if (value.isNumeric()) {
        // Beyond any whole number: no text, as for a value of no kind.
        const std::optional<long long> whole = TruncateToWholeNumber(value.asDouble());
        return whole ? std::to_string(*whole) : "";
    }
    return value.isString() ? value.asString() : "";
}

// A print size in whole millimetres, kept within any paper so that the page's arithmetic cannot overflow.
int ReadPrintSize(const Json::Value& print, const char* key) {
    constexpr double kLimit = 1000000;
    // One branch is a temporary, so the expression yields a copy whose life the reference extends;
    // it does not point into print.
    const Json::Value& value = print.isObject() ? print[key] : Json::Value();
    // A text counts up to its first character that is no digit: "297mm" gives 297 and "12.7" gives
    // 12. A text without a leading number gives 0.
    const double size = value.isNumeric()  ? value.asDouble()
                        : value.isString() ? static_cast<double>(std::strtol(value.asCString(), nullptr, 10))
                                           : 0;
    // Clamped before the cast, since converting a double outside the range of int is undefined.
    return static_cast<int>(std::clamp(size, -kLimit, kLimit));
}

// The lines of a page-head or page-foot list: a string each, or an array whose first value is the line.
std::vector<std::string> ReadLines(const Json::Value& list) {
    std::vector<std::string> lines;
    if (!list.isArray())
        return lines;
    // An entry of another kind still adds an empty line, so the line count, which sets the foot
    // height, stays that of the list.
    for (const Json::Value& line : list)
        lines.push_back(line.isArray() ? ValueText(line, 0) : line.isString() ? line.asString() : "");
    return lines;
}

// Each line is kept from wrapping, so that one list entry takes one printed line, as the foot
// height assumes.
std::string LinesContent(const std::vector<std::string>& lines) {
    std::string content;
    for (size_t i = 0; i < lines.size(); ++i)
        content += (i ? "<br>" : "") + std::string("<nobr>") + EscapeHtmlText(lines[i]) + "</nobr>";
    return content;
}

// Makes all three cells even when lists is no object, so that the columns keep their places.
// longest may be null; otherwise it is raised to the length of the longest list, and the caller
// must have set it beforehand.
CHtmlTable BuildSideTable(const Json::Value& lists, const char* cssClass, const char* const classes[3],
                          size_t* longest) {
    CHtmlTable table;
    table.cssClass = cssClass;
    CHtmlRow& row = table.AddRow();
    const char* const keys[3] = {"left", "middle", "right"};
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::string> lines = ReadLines(lists.isObject() ? lists[keys[i]] : Json::Value());
        if (longest)
            *longest = std::max(*longest, lines.size());
        CHtmlCell& cell = row.AddCell();
        cell.cssClass = classes[i];
        cell.content = LinesContent(lines);
        if (i == 2)
            cell.content = "<div class= \"speleft\">" + cell.content + "</div>";
    }
    return table;
}

// Arguments the format does not use are ignored. Rules with a literal percent sign, such as the
// 35% widths, must stay outside, because printf would read the sign as a conversion. A result
// longer than 511 characters is cut.
std::string Format(const char* format, int a, int b = 0, int c = 0) {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Keeps runs of blanks visible, which a browser would fold into one. It has to run after
// EscapeHtmlText, which would otherwise escape the ampersands written here.
std::string ReplaceBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
    return out;
}

}  // namespace

// Works in one pass, so the ampersands it writes itself are left alone; a second call on the same
// text would escape them.
std::string EscapeHtmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A span of 0 writes no attribute, which in HTML means one row or column. content goes out as it
// stands, so whoever fills it must have escaped the text.
std::string CHtmlCell::ToHtml() const {
    std::string open;
    if (rowSpan >= 0 && colSpan >= 0) {
        open = "<TD class=\"" + cssClass + "\"";
        if (rowSpan > 0)
            open += " rowSpan=" + std::to_string(rowSpan);
        if (colSpan > 0)
            open += " colSpan=" + std::to_string(colSpan);
        open += ">";
    }
    return open + content + "</TD>\n";
}

// The reference holds only until the next AddCell on this row, as a growing vector may move its
// cells.
CHtmlCell& CHtmlRow::AddCell() {
    return cells.emplace_back();
}

std::string CHtmlRow::ToHtml() const {
    std::string text = "<TR>\n";
    for (const CHtmlCell& cell : cells)
        text += cell.ToHtml();
    return text + "</TR>\n";
}

CHtmlRow& CHtmlTable::AddRow() {
    return rows.emplace_back();
}

std::string CHtmlTable::ToHtml() const {
    std::string text = "<TABLE class=\"" + cssClass + "\">\n<TBODY>\n";
    for (const CHtmlRow& row : rows)
        text += row.ToHtml();
    return text + "</TBODY>\n</TABLE>\n";
}

CHtmlTable BuildTitleTable(const Json::Value& model) {
    CHtmlTable table;
    table.cssClass = "tb_title";
    CHtmlCell& cell = table.AddRow().AddCell();
    cell.cssClass = "td_center td_none td_title_h";
    // A title that is no text gives an empty cell, so the title row still takes its height.
    cell.content = EscapeHtmlText(model["title"].isString() ? model["title"].asString() : "");
    return table;
}

CHtmlTable BuildHeadTable(const Json::Value& model) {
    static const char* const classes[3] = {"td_none td_headleft td_head_h", "td_none td_headmiddle td_head_h",
                                           "td_none td_headright td_head_h"};
    // No line count is needed here: the head's height follows from topHeight, not from its lines.
    return BuildSideTable(model["top"], "tb_head", classes, nullptr);
}

CHtmlTable CHtmlPage::BuildFootTable(const Json::Value& model) {
    static const char* const classes[3] = {"td_none td_footleft td_foot_h", "td_none td_footmiddle td_foot_h",
                                           "td_none td_footright td_foot_h"};
    size_t longest = 0;
    CHtmlTable table = BuildSideTable(model["footer"], "tb_foot", classes, &longest);
    // Four lines in the longest list at 5 mm give 20. lineHeight must have been read already.
    footHeight = static_cast<int>(longest) * lineHeight;
    return table;
}

// Builds the heading, an optional row of column codes and the body. The head items are a tree
// written as a list: an item's row is its depth, and the deeper items right after it belong under
// it. Take A (row 1, column -1), B (row 2, column 1), C (row 2, column 2) and D (row 1, column 3):
// A spans the columns of B and C, while D runs down both head rows.
CHtmlTable CHtmlPage::BuildDataTable(const Json::Value& model) {
    CHtmlTable table;
    table.cssClass = "tb_data";
    const Json::Value& head = model["head"].isArray() ? model["head"] : Json::Value(Json::arrayValue);
    const int n = static_cast<int>(head.size());
    std::vector<int> rowOf(n);
    std::vector<std::string> column(n);
    int headRows = 0;
    for (int i = 0; i < n; ++i) {
        rowOf[i] = std::atoi(ValueText(head[i], 1).c_str());
        column[i] = ValueText(head[i], 6);
        headRows = std::max(headRows, rowOf[i]);
    }
    // Head rows 1..the deepest: an item numbered below 1 has no row and is left out.
    for (int r = 1; r <= headRows; ++r) {
        CHtmlRow& row = table.AddRow();
        for (int i = 0; i < n; ++i) {
            if (rowOf[i] != r)
                continue;
            CHtmlCell& cell = row.AddCell();
            cell.content = "<div style =\"width:60px;\">" + EscapeHtmlText(ValueText(head[i], 2)) + "</div>";
            const std::string note = ValueText(head[i], 3);
            // An item without a column of its own shows no note.
            if (!note.empty() && column[i] != "-1")
                cell.content += "<br>(" + EscapeHtmlText(note) + ")";
            // A deeper next item means this one has items under it. Without a column of its own,
            // its cell spans them. With one, the caption stays a column running down, and a blank
            // filler beside it spans the items. itemIndex marks the cell to be widened; cells left
            // at -1 run down instead.
            if (i + 1 < n && rowOf[i + 1] > r) {
                if (column[i] == "-1") {
                    cell.cssClass = "td_center";
                    cell.itemIndex = i;
                    if (r == 1 && row.cells.size() == 1)
                        cell.cssClass += " td_corner";
                } else {
                    CHtmlCell& filler = row.AddCell();
                    filler.content = "&nbsp;";
                    filler.cssClass = "td_corner";
                    filler.itemIndex = i;
                }
            }
        }
    }
    if (headRows > 0 && table.rows[0].cells.size() != 1) {
        // A first cell that runs down to the last head row holds the left edge for the rows under
        // it. Their own first cells then lie further in and must keep their left border.
        bool spannedBefore = false;
        for (int ri = 0; ri < headRows; ++ri) {
            std::vector<CHtmlCell>& cells = table.rows[ri].cells;
            for (size_t ci = 0; ci < cells.size(); ++ci) {
                CHtmlCell& cell = cells[ci];
                if (cell.itemIndex == -1) {
                    // Down to the last head row: in the second of three rows ri is 1 and the span
                    // 2.
                    cell.rowSpan = headRows - ri;
                    cell.cssClass = ri == 0 && ci == 0 ? "td_center td_corner" : "td_center";
                } else {
                    // The count stops at the first item that is no deeper than the heading. A
                    // heading without its own column adds nothing, since the items under it are
                    // counted instead.
                    const int k = cell.itemIndex;
                    // Every item under the heading counts, the list's last one too.
                    for (int j = k + 1; j < n && rowOf[j] > rowOf[k]; ++j)
                        if (!(column[j] == "-1" && j + 1 < n && rowOf[j + 1] > rowOf[j]))
                            ++cell.colSpan;
                }
                cell.cssClass += " td_bin_H";
                if (ri > 0 && ci == 0 && !spannedBefore)
                    cell.cssClass += " td_corner";
            }
            if (!cells.empty() && cells[0].rowSpan > 0)
                spannedBefore = true;
        }
    }
    // Column-code row.
    CHtmlRow codes;
    bool anyCode = false;
    for (int i = 0; i < n; ++i) {
        if (column[i] == "-1")
            continue;
        CHtmlCell& cell = codes.AddCell();
        cell.content = EscapeHtmlText(ValueText(head[i], 4));
        anyCode = anyCode || !cell.content.empty();
        cell.cssClass =
            std::string("td_center") + (codes.cells.size() == 1 ? " td_corner" : "") + " td_bin_1_H";
    }
    if (anyCode)
        table.rows.push_back(codes);
    // Body rows.
    const Json::Value& cols = model["cols"];
    const bool bottomLine = model["rows"].isObject() && model["rows"]["bottomline"].asString() == "1";
    const Json::Value& body = model["body"].isArray() ? model["body"] : Json::Value(Json::arrayValue);
    for (const Json::Value& values : body) {
        CHtmlRow& row = table.AddRow();
        for (int i = 0; i < n; ++i) {
            if (column[i] == "-1")
                continue;
            CHtmlCell& cell = row.AddCell();
            // Positions count from 1. Column "0" or a position past the row's end leaves the cell
            // empty, but the cell still stands so that the ones after it line up.
            const int v = std::atoi(column[i].c_str());
            // The cell's own item names its column entry.
            const Json::Value& own = cols.isObject() && cols.isMember(column[i]) ? cols[column[i]]
                                     : cols.isObject()                           ? cols["0"]
                                                                                 : Json::Value();
            if (column[i] != "0" && v >= 1 && values.isArray() && v <= static_cast<int>(values.size())) {
                std::string value = ValueText(values, v - 1);
                // A column of declared decimals shows its numbers at them, as its workbook does.
                const int places = ReadNumberFormatDecimals(ValueText(own, 2));
                // A value that fails one of these tests is shown as it stands.
                std::string shown;
                if (places >= 0 && IsPlainNumberText(value) && PadNumberTextToPlaces(value, places, shown))
                    value = shown;
                cell.content = ReplaceBlanks(EscapeHtmlText(value));
            }
            // In a column entry, position 0 is the alignment, 1 the left line and 2 the number
            // format. A missing entry reads as empty text, which gives no alignment class and no
            // left line.
            const std::string alignment = ValueText(own, 0);
            if (EqualsNoCaseAscii(alignment, "@R"))
                cell.cssClass = "td_right";
            else if (EqualsNoCaseAscii(alignment, "@L"))
                cell.cssClass = "td_left";
            else if (EqualsNoCaseAscii(alignment, "@C"))
                cell.cssClass = "td_center";
            if (ValueText(own, 1) != "1")
                cell.cssClass += " noneleft";
            if (row.cells.size() == 1)
                cell.cssClass += " td_corner";
            cell.cssClass += " td_Grid_H";
            // This overrides the bottom line of td_Grid_H only because BuildStyleSheet writes
            // nonebottom after it: of two CSS rules of equal weight, the later wins.
            if (!bottomLine)
                cell.cssClass += " nonebottom";
        }
    }
    binHeight = headHeight;
    const int lines = static_cast<int>(body.size()) + (anyCode ? 1 : 0);
    // With height 210, two head rows of 10, foot 15, top 20 and 21 lines, 105 mm remain once the
    // fixed 50 is taken off, so a line gets 5. The division drops any remainder, and a grid
    // without lines must not reach it.
    gridHeight = lines == 0 ? 0 : (height - headHeight * headRows - footHeight - topHeight - 50) / lines;
    spaceHeight = height - gridHeight * lines - footHeight - topHeight - headHeight;
    return table;
}

// Reads the heights left by BuildFootTable and BuildDataTable, so it must run after both. Title
// and head share topHeight: with 20 and a line height of 5, the title gets 5 and the head 15.
std::string CHtmlPage::BuildStyleSheet() {
    titleHeight = lineHeight;
    return "<STYLE type=text/css><!--" +
           Format("body,td,th {font-size: 12px;line-height: %dmm}body{height:%dmm;width:%dmm}", lineHeight,
                  height, width) +
           "table{margin:0px 0;text-align:center;border-collapse:collapse;}"
           "td,th{margin:0px 0;text-align:left;border-top: 1px solid #666666;border-right: "
           "none;border-bottom: "
           "none;border-left: 1px solid #666666;}" +
           Format(
               ".tb_title{width:%dmm;border-top:none;border-right:none;border-bottom:none;border-left:none;}",
               width) +
           Format(".td_title_h{height:%dmm}", titleHeight) +
           Format(
               ".tb_head{width:%dmm;border-top:none;border-right:none;border-bottom:1px solid "
               "#333333;border-left:none;}",
               width) +
           ".td_headleft{width:35%;text-align: left;vertical-align: "
           "bottom;}.td_headmiddle{width:30%;text-align: "
           "center;vertical-align: bottom;}.td_headright{width:35%;text-align: right;vertical-align: "
           "bottom;}" +
           Format(".td_head_h{height:%dmm}", topHeight - titleHeight) +
           Format(
               ".tb_data{width:%dmm;border-top:none;border-right:none;border-bottom:1px solid "
               "#333333;border-left:none;}",
               width) +
           Format(".td_bin_H{height:%dmm}", binHeight) +
           Format(".td_bin_1_H{height:%dmm;border-bottom: 1px solid #666666;}", binHeight) +
           Format(".td_Grid_H{height:%dmm;border-bottom: 1px solid #666666;}.td_space_H{height:%dmm;}",
                  gridHeight, spaceHeight) +
           Format(
               ".tb_foot{width:%dmm; border-top:1px solid "
               "#333333;border-right:none;border-bottom:none;border-"
               "left:none;}",
               width) +
           ".td_footleft{width:35%;text-align: left;vertical-align: "
           "top;}.td_footmiddle{width:30%;text-align: "
           "center;vertical-align: top;}.td_footright{width:35%;text-align: right;vertical-align: top;}" +
           Format(".td_foot_h{height:%dmm}", footHeight) +
           ".td_none{border-top:none;border-right:none;border-bottom:none;border-left:none;}.td_left{text-"
           "align: "
           "left;vertical-align: middle;padding-left:5mm;}.td_center{text-align: center;vertical-align: "
           "middle;}.td_right{text-align: right;vertical-align: "
           "middle;padding-right:5mm;}.td_corner{border-left: "
           "none;}.speleft{text-align:left;width:20%}.nonebottom{border-top: none;border-bottom: "
           "none;}.noneleft{border-left: none;}--></STYLE>\n";
}

// Can be called again on the same object for the next page: sizes, tables and style are all set
// anew, so nothing carries over.
void CHtmlPage::BuildPage(const Json::Value& model) {
    const Json::Value print = CompletePrintSizes(model["print"]);
    height = ReadPrintSize(print, "height");
    width = ReadPrintSize(print, "width");
    topHeight = ReadPrintSize(print, "topheight");
    headHeight = ReadPrintSize(print, "headheight");
    lineHeight = ReadPrintSize(print, "lineheight");
    // The index is the table's place on the page, which GetPageText follows; the tables are built
    // in a different order.
    tables.assign(4, CHtmlTable());
    tables[0] = BuildTitleTable(model);
    tables[1] = BuildHeadTable(model);
    tables[3] = BuildFootTable(model);  // before the grid, whose heights need it
    tables[2] = BuildDataTable(model);
    style = BuildStyleSheet();
}

// Gives a complete HTML document for one page, because each page has a style sheet of its own.
// BuildPage must have run before.
std::string CHtmlPage::GetPageText() const {
    std::string text =
        "<HTML>\n<HEAD>\n<TITLE></TITLE>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\n" +
        style + "</HEAD>\n<BODY>\n";
    for (const CHtmlTable& table : tables)
        text += table.ToHtml();
    return text + "</BODY>\n</HTML>\n";
}

// All page numbers are checked before the first read, and the file is written only after every
// page is built, so a failing page returns before the file is touched. Pages come out in the order
// asked for, repeats included.
std::string CollectRptCreateHtml(const std::string& parameter, bool archived) {
    std::string pageText;
    ReadKey(parameter, "page_num#", pageText);
    // Takes "[3,4]" and "3,4" alike.
    pageText.erase(
        std::remove_if(pageText.begin(), pageText.end(), [](char c) { return c == '[' || c == ']'; }),
        pageText.end());
    pageText = TrimAsciiSpace(pageText);
    SummaryResultAddress address;
    if (pageText.empty() || !ReadSummaryResultAddress(parameter, archived, address))
        return BuildBadParameterReply();
    StringList fields;
    SplitCsvFields(pageText, fields);
    std::vector<int> pages;
    for (const std::string& field : fields) {
        long long page = 0;
        // The limit is tested while page is still a long long, so the cast to int below loses
        // nothing.
        if (!ReadIdText(TrimAsciiSpace(field), page) || page < 1 || page > 1000000)
            return BuildBadParameterReply();
        pages.push_back(static_cast<int>(page));
    }
    bool laidOut = false;
    if (!TryHasSummaryLayout(address, laidOut))
        return BuildFailureReply(kReplyFailed);
    if (!laidOut)
        return BuildFailureReply("汇总表没有数据！");
    CHtmlPage writer;
    std::string document;
    for (size_t i = 0; i < pages.size(); ++i) {
        SummaryPageSource source;
        const ESummaryLoad load = LoadSummaryPage(address, pages[i], source);
        // Kept apart from a failed read, so that the message can name the page that does not
        // exist.
        if (load == ESummaryLoad::Missing)
            return BuildFailureReply("第" + std::to_string(pages[i]) + "页不存在");
        // The part passed below is the place in the request, not the page number: for "3,4", page
        // 3 is part 1 and page 4 is part 2, whose title is marked as a continuation.
        Json::Value model;
        if (load == ESummaryLoad::Failed ||
            !BuildSummaryPageModel(address, source, static_cast<int>(i) + 1, pages[i], true, model))
            return BuildFailureReply(kReplyFailed);
        writer.BuildPage(model);
        document += writer.GetPageText();
        // Between pages only, so that no blank sheet follows the last one.
        if (i + 1 < pages.size())
            document += "<div style=\"PAGE-BREAK-AFTER: always\"></div>";
    }
    // The reply's "file" entry repeats this location relative to the application folder, so a
    // change here has to be made there too.
    const std::string folder = CGSysEnv::GetAppPath() + "/temp";
    const std::string path = folder + "/Printhtml.html";
    // Replaced whole, with the command's commit when it has one.
    const bool written =
        MakeDirectoryPath(folder) &&
        GetSysEnv().WriteFileForCommit(path, "wb", ConvertWideToNarrow(ToTextMode(document)));
    if (!written)
        return BuildFailureReply("生成文件" + path + "失败");
    return "{\"state\":\"1\",\"value\":[[" + QuoteJsonText(std::to_string(pages.size())) + "," +
           QuoteJsonText(path) + "]],\"file\":\"temp/Printhtml.html\"}";
}
