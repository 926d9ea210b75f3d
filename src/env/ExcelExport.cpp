/*
 * Turns summary tables described by JSON layouts into sheets of a workbook, written through
 * `writer`. StartExcel opens the file, AddSummarySheet is called for each sheet, and SaveAndClose
 * or SaveBeside ends it. For each sheet ParseSummaryLayout loads the layout into members, and
 * WriteSummaryTableSheet then writes title, top, head, body and footer from them in that order.
 * The blocks share currentRow, the row where the next one starts, so their order cannot change
 * freely.
 */
#include "env/ExcelExport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "env/ExcelSummaryCells.h"
#include "util/AsciiText.h"
#include "util/HostUi.h"

namespace {

// Print heights come in a twentieth of an inch; the sheet measures rows in points.
constexpr float kHeightScale = 2.7682f;

// A height of 100 becomes about 276.82; text that is no number counts as 0, as atof reads it.
float ReadHeight(const std::string& print, const char* key) {
    std::string text;
    GetJsonPathValue(text, key, print, 1);
    return static_cast<float>(std::atof(ConvertWideToNarrow(text).c_str())) * kHeightScale;
}

// A path the layout lacks gives no rows, so callers need not test for optional parts.
RowList ReadRows(const std::string& layout, const char* path) {
    std::string text;
    RowList rows;
    if (GetJsonPathValue(text, path, layout, 1))
        ParseJsonRows(rows, text);
    return rows;
}

// Takes the first text of each row. An empty row still gets its line break, so later lines keep
// their place: {a}, {}, {b} gives a, a blank line, b.
std::string JoinFirstTexts(const RowList& rows) {
    std::string joined;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            joined += "\n";
        if (!rows[i].empty())
            joined += rows[i][0];
    }
    return joined;
}

// The three parts stand side by side on the same rows, so the longest one decides how many rows
// the block takes.
int LargestCount(const RowList& a, const RowList& b, const RowList& c) {
    return static_cast<int>(std::max({a.size(), b.size(), c.size()}));
}

// The format must hold a single %s and no other conversion; the buffer then has room for the whole
// result and its ending zero.
std::string FormatWithName(const char* format, const std::string& name) {
    std::vector<char> text(std::string(format).size() + name.size() + 1);
    std::snprintf(text.data(), text.size(), format, name.c_str());
    return text.data();
}

// The layout's own body rows.
class CLayoutBodyRows : public CSummaryBodyRows {
  public:
    explicit CLayoutBodyRows(const RowList& rows) : rows(rows) {}
    size_t Count() const override { return rows.size(); }
    StringList Row(size_t index) const override { return rows[index]; }

  private:
    // A reference, not a copy: the rows must outlive this object and stay unchanged while the body
    // is written.
    const RowList& rows;
};

}  // namespace

bool CExcelExport::StartExcel(const std::string& file) {
    sheetAdded = false;
    // A name left from an earlier file would otherwise turn up as a sheet of this one.
    emptyFirstSheet.clear();
    return writer.Open(file);
}

int CExcelExport::AddSummarySheet(const std::string& layout, const std::string& sheetName, bool first,
                                  const CSummaryBodyRows* body) {
    if (!writer.IsOpen() || !IsValidSheetName(sheetName) || writer.HasSheet(sheetName))
        return kSummaryRefused;  // two sheets cannot share a name
    // The part before the last underscore is the name shown in messages: "A_B_3" gives "A_B", and
    // a name without an underscore gives an empty one.
    const size_t cut = sheetName.rfind('_');
    const std::string summaryName = cut == std::string::npos ? std::string() : sheetName.substr(0, cut);
    const int code = ParseSummaryLayout(layout, summaryName, body);
    if (code == kSummaryPageLeftEmpty) {
        // Named and left empty; as the first sheet it waits for the next one written, which takes its
        // place.
        if (first && !sheetAdded) {
            emptyFirstSheet = sheetName;
            return code;
        }
        if (!writer.AddSheet(sheetName, false))
            return kSummaryRefused;
        sheetAdded = true;
        return code;
    }
    if (code != kSummarySheetDone)
        return code;
    const CLayoutBodyRows own(bodyRows);
    return WriteSummaryTableSheet(sheetName, body ? *body : own);
}

// Makes sure the file has a sheet before it is finished: the empty first page still waiting for a
// successor, or else "Sheet1". If that fails, the file is discarded and neither save goes on.
bool CExcelExport::AddSheetIfNone() {
    if (!writer.IsOpen())
        return false;
    if (!sheetAdded &&
        !(emptyFirstSheet.empty() ? writer.AddSheet("Sheet1") : writer.AddSheet(emptyFirstSheet, false))) {
        writer.Discard();
        return false;
    }
    return true;
}

bool CExcelExport::SaveAndClose() {
    return AddSheetIfNone() && writer.Close();
}

bool CExcelExport::SaveBeside() {
    return AddSheetIfNone() && writer.Finish();
}

int CExcelExport::WriteSummaryTableSheet(const std::string& sheetName, const CSummaryBodyRows& body) {
    const int n = columnCount;
    // Cannot divide by zero, since ParseSummaryLayout refuses a layout without columns.
    const float width = pageWidth / n;
    float columnWidth = width;
    // Columns get at least 5 units. With 20 columns on a page of 70, 3.5 becomes 5 and the page
    // 100 wide; pageWidth has to follow because the top block's padding is computed from it.
    if (width < 5.0f) {
        pageWidth = n * 5.0f;
        columnWidth = 5.0f;
    }
    // Everything above the body is composed first, so a refused layout adds no sheet.
    CExcelSheet top(sheetName);
    if (!WriteSummaryTitle(top) || !WriteSummaryTop(top) || !WriteSummaryHead(top))
        return kSummaryRefused;
    // Starts at row 2, so the title in row 1 keeps its own font size.
    top.SetFontSize({1, n, 2, currentRow - 1}, bodyFontSize);
    if (!writer.AddSheet(sheetName, false))
        return kSummaryRefused;  // a name used before
    // Set before the body is written: even if a later step fails, the file has a sheet and
    // AddSheetIfNone must not add another.
    sheetAdded = true;
    writer.SetColumnWidth(1, n, columnWidth);
    if (!writer.WriteBlock(top) || !WriteSummaryBody(body))
        return kSummaryRefused;
    const int footerFirst = currentRow;
    CExcelSheet footer(sheetName);
    if (!WriteSummaryFooter(footer))
        return kSummaryRefused;
    footer.SetFontSize({1, n, footerFirst, currentRow}, bodyFontSize);
    if (!writer.WriteBlock(footer, footerFirst))
        return kSummaryRefused;
    return kSummarySheetDone;
}

// Loads one layout into the members and decides between a sheet to write, a page left empty and a
// refusal. The steps depend on each other: cell sizes are checked before CheckLayoutShape indexes
// into the cells.
int CExcelExport::ParseSummaryLayout(const std::string& layout, const std::string& summaryName,
                                     const CSummaryBodyRows* body) {
    // Everything starts afresh for each sheet. pageWidth in particular may have been widened while
    // the previous sheet was written.
    bodyFontSize = 10;
    titleFontSize = 12;
    pageWidth = 70;
    pageHeight = 660;
    lineHeight = headHeight = topHeight = 0;
    title.clear();
    currentRow = 1;
    columnCount = 0;
    bottomLine.assign(1, '0');  // assigning the literal trips a false -Wrestrict in GCC 12
    columnFormats.clear();

    GetJsonPathValue(title, "title#", layout, 1);
    topLeft = ReadRows(layout, "top#left#");
    topMiddle = ReadRows(layout, "top#middle#");
    topRight = ReadRows(layout, "top#right#");
    headCells = ReadRows(layout, "head#");
    // With a row source given, the layout's own body is not read; only the source's count is
    // needed here.
    bodyRows = body ? RowList() : ReadRows(layout, "body#");
    bodyCount = body ? body->Count() : bodyRows.size();
    if (bodyCount > static_cast<size_t>(kMaxSummaryRows)) {
        ShowMessage(FormatWithName(
            "您要导出的汇总表(%s)的主栏数超过Excel的sheet允许的最大行数，请以分页方式导出该汇总表!",
            summaryName));
        return kSummaryPageLeftEmpty;
    }
    footerLeft = ReadRows(layout, "footer#left#");
    footerMiddle = ReadRows(layout, "footer#middle#");
    footerRight = ReadRows(layout, "footer#right#");
    std::string print;
    if (GetJsonPathValue(print, "print#", layout, 1)) {
        topHeight = ReadHeight(print, "topheight#");
        headHeight = ReadHeight(print, "headheight#");
        lineHeight = ReadHeight(print, "lineheight#");
    }
    for (const StringList& cell : headCells) {
        // Later steps read cell[1] and cell[6], so seven entries are the least a head cell may
        // have.
        if (cell.size() < 7)
            return kSummaryRefused;  // a head cell without its column position
        // Group cells add no column of their own: three head cells, one of them a group cell, give
        // a columnCount of 2.
        if (!IsSummaryGroupCell(cell))
            ++columnCount;
    }
    // Too many columns refuses the table, while too many rows above only leaves the page empty:
    // the head belongs to the whole table, the rows to one page.
    if (columnCount > kMaxSummaryColumns) {
        ShowMessage(FormatWithName(
            "您要导出的汇总表(%s)的列数超过Excel的sheet允许的最大列数，请以分页方式导出该汇总表!",
            summaryName));
        return kSummaryRefused;
    }
    if (columnCount <= 0)
        return kSummaryRefused;
    const int shape = CheckLayoutShape();
    if (shape != kSummarySheetDone)
        return shape;
    GetJsonPathValue(bottomLine, "rows#bottomline#", layout, 1);
    std::string formats;
    if (GetJsonPathValue(formats, "cols#", layout, 1))
        ParseJsonListMap(columnFormats, formats);
    return kSummarySheetDone;
}

// The head is the table's: one the sheet cannot lay out refuses every page. No top line to share the
// top height, or own body rows lacking a column's value, belong to this page alone.
int CExcelExport::CheckLayoutShape() const {
    // Checked before the page's own conditions, so a bad head is a refusal even on a page that
    // would be left empty.
    for (const StringList& cell : headCells) {
        if (ReadSummaryInt(cell[1]) < 1)
            return kSummaryRefused;
    }
    // This also guarantees WriteSummaryTop at least one row, by whose count it divides the height.
    if (LargestCount(topLeft, topMiddle, topRight) == 0)
        return kSummaryPageLeftEmpty;
    for (const StringList& cell : headCells) {
        // Positions count from 1, so position 3 needs a row of at least three values. A group cell
        // gets 0, which no row is too short for.
        const int position = !IsSummaryGroupCell(cell) ? ReadSummaryInt(cell[6]) : 0;
        // Rows handed out one at a time are not read twice: a short one gets empty cells.
        for (const StringList& row : bodyRows) {
            if (position > static_cast<int>(row.size()))
                return kSummaryPageLeftEmpty;
        }
    }
    return kSummarySheetDone;
}

bool CExcelExport::WriteSummaryTitle(CExcelSheet& sheet) {
    const ExcelRange range{1, columnCount, currentRow, currentRow};
    sheet.Merge(range);
    sheet.SetHorizontal(range, kAlignCentre);
    sheet.SetVertical(range, kAlignCentre);
    if (!sheet.SetRowHeight(range, lineHeight))
        return false;
    sheet.WriteText(range, title);
    sheet.SetFontSize(range, titleFontSize);
    ++currentRow;
    return true;
}

// Writes one part of the top or footer block. Parts come left to right from column `firstFree` on; on a
// narrow sheet a part that would have no column of its own, or share one with the part before it, is
// left out. Answers the first column after the part.
int CExcelExport::WriteSideBlock(CExcelSheet& sheet, const ExcelRange& range, int horizontal, int vertical,
                                 const RowList& rows, int firstFree) {
    // With one column, the top's left part takes column 1 and answers 2. The middle part, 2 to 0,
    // has no column, and the right part, 1 to 1, begins before 2, so both are left out.
    if (range.c1 < firstFree || range.c1 > std::min(range.c2, columnCount))
        return firstFree;
    // Cut at the last column: in a footer of two columns the middle part, 2 to 3, shrinks to
    // column 2.
    const ExcelRange part{range.c1, std::min(range.c2, columnCount), range.r1, range.r2};
    sheet.Merge(part);
    // 0 leaves the horizontal alignment unset, as the right-hand parts ask for.
    if (horizontal != 0)
        sheet.SetHorizontal(part, horizontal);
    sheet.SetVertical(part, vertical);
    sheet.WriteText(part, JoinFirstTexts(rows));
    return part.c2 + 1;
}

bool CExcelExport::WriteSummaryTop(CExcelSheet& sheet) {
    const int n = columnCount;
    const int t = LargestCount(topLeft, topMiddle, topRight);
    // With 10 columns w is 3: left 1 to 3, middle 4 to 7, right 8 to 10. The middle part takes
    // what the division leaves over.
    const int w = std::max(1, (n - 1) / 3);
    const int r1 = currentRow;
    const int r2 = currentRow + t - 1;
    const ExcelRange left{1, w, r1, r2};
    sheet.Merge(left);
    sheet.SetHorizontal(left, kAlignLeft);
    sheet.SetVertical(left, kAlignBottom);
    // The top height includes the title's line, so that is taken off first: 100 with a line of 20
    // leaves 20 for each of 4 rows.
    const double height = (topHeight - lineHeight) / t;
    // Written as a negated comparison so that a NaN height is refused as well.
    if (!(height > 0.000001)) {
        ShowMessage("该汇总表打印设置高度值不对：宾栏高度高于表头，请修改打印设置高度值！");
        return false;
    }
    if (!sheet.SetRowHeight(left, height))
        return false;
    int next = WriteSideBlock(sheet, left, kAlignLeft, kAlignBottom, topLeft, 1);
    next = WriteSideBlock(sheet, {w + 1, n - w, r1, r2}, kAlignCentre, kAlignCentre, topMiddle, next);
    // Padded as a copy, so the parsed topRight keeps its text.
    RowList right = topRight;
    PadTopRightText(pageWidth / n * w, right);
    WriteSideBlock(sheet, {n - w + 1, n, r1, r2}, 0, kAlignBottom, right, next);
    currentRow += t;
    return true;
}

// Moves the right-hand texts towards the right edge with blanks. All rows get the same number, set
// by the longest text in narrow-encoding bytes, so their left edges stay in line.
void CExcelExport::PadTopRightText(float blockWidth, RowList& rows) {
    size_t longest = 0;
    for (const StringList& row : rows) {
        if (!row.empty())
            longest = std::max(longest, ConvertWideToNarrow(row[0]).size());
    }
    // A block 21 wide at font size 10 has room for 25.2; a longest text of 8 leaves 18.2, which
    // the loop turns into 19 blanks. When the text is wider than the block, none are added.
    double room = blockWidth / (bodyFontSize / 12.0) - static_cast<double>(longest) + 1.0;
    std::string blanks;
    for (; room > 0; room -= 1)
        blanks += ' ';
    for (StringList& row : rows) {
        if (!row.empty())
            row[0] = blanks + row[0];
    }
}

bool CExcelExport::WriteSummaryFooter(CExcelSheet& sheet) {
    const int n = columnCount;
    const int f = LargestCount(footerLeft, footerMiddle, footerRight);
    if (f == 0)
        return true;  // no footer lines: nothing to write
    // Divided differently from the top: with 10 columns w is 2, giving left 1 to 2, middle 3 to 5
    // and right 6 to 10, so here the right part takes the remainder.
    const int w = std::max(1, (n - 2) / 3);
    const int r1 = currentRow;
    const int r2 = currentRow + f - 1;
    if (!sheet.SetRowHeight({1, n, r1, r2}, lineHeight))
        return false;
    int next = WriteSideBlock(sheet, {1, w, r1, r2}, kAlignLeft, kAlignTop, footerLeft, 1);
    next = WriteSideBlock(sheet, {w + 1, 2 * w + 1, r1, r2}, kAlignCentre, kAlignCentre, footerMiddle, next);
    WriteSideBlock(sheet, {2 * w + 2, n, r1, r2}, 0, kAlignTop, footerRight, next);
    currentRow += f;
    return true;
}
