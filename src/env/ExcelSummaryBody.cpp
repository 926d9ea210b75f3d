// The head and the body of a summary-table sheet.

#include <algorithm>
#include <cstdlib>

#include "env/ExcelExport.h"
#include "env/ExcelSummaryCells.h"
#include "util/AsciiText.h"

namespace {

// Levels count from 1: a cell of level n starts in the head's n-th row.
int ReadLevel(const StringList& cell) {
    return ReadSummaryInt(cell[1]);
}

// Any other code, the empty one included, leaves the alignment as it was, so a column entry
// without a code keeps the default applied before it.
void ApplyAlignmentCode(CExcelSheet& sheet, const ExcelRange& range, const std::string& code) {
    if (EqualsNoCaseAscii(code, "@R"))
        sheet.SetHorizontal(range, kAlignRight);
    else if (EqualsNoCaseAscii(code, "@L"))
        sheet.SetHorizontal(range, kAlignLeft);
    else if (EqualsNoCaseAscii(code, "@C"))
        sheet.SetHorizontal(range, kAlignCentre);
}

// Without the left line the merged range reads as a continuation of the cell to its left.
void CentreAndLine(CExcelSheet& sheet, const ExcelRange& range, bool leftLine) {
    sheet.Merge(range);
    sheet.SetHorizontal(range, kAlignCentre);
    sheet.SetVertical(range, kAlignCentre);
    sheet.SetEdge(range, kEdgeTop, kWeightThin);
    if (leftLine)
        sheet.SetEdge(range, kEdgeLeft, kWeightThin);
}

// A column of text: the text format "@" or a character type (class "C", as "CCHAR").
bool IsTextDataType(const std::string& type) {
    const std::string trimmed = TrimAsciiSpace(type);
    return trimmed == "@" || (!trimmed.empty() && (trimmed[0] == 'C' || trimmed[0] == 'c'));
}

}  // namespace

// The head cells are a tree listed parent first, and the non-group cells take the sheet's columns
// in list order. Each of those reaches down to the last level, with its code row below. For one
// group over two columns, levels is 2: the group takes the first row, the columns the second, the
// codes the third, and currentRow moves on by 3.
bool CExcelExport::WriteSummaryHead(CExcelSheet& sheet) {
    const int first = currentRow;
    int levels = 0;
    for (const StringList& cell : headCells)
        levels = std::max(levels, ReadLevel(cell));
    const double height = headHeight / levels;
    int col = 1;
    for (size_t i = 0; i < headCells.size(); ++i) {
        const StringList& cell = headCells[i];
        const int level = ReadLevel(cell);
        int under = 0;
        // Counts the columns below this cell, up to the next cell of its own level or higher;
        // groups among them are not counted. Four columns of levels 1, 2, 2, 1 give the first one
        // 2.
        for (size_t j = i + 1; j < headCells.size() && ReadLevel(headCells[j]) > level; ++j) {
            if (!IsSummaryGroupCell(headCells[j]))
                ++under;
        }
        if (!IsSummaryGroupCell(cell)) {
            const ExcelRange header{col, col, first + level - 1, first + levels - 1};
            std::string text = WrapHeaderText(cell[2]);
            if (!cell[3].empty())
                text = WrapHeaderText(text + "\n(" + cell[3] + ")");
            sheet.WriteText(header, text);
            CentreAndLine(sheet, header, true);
            const ExcelRange code{col, col, first + levels, first + levels};
            sheet.SetTextFormat(code);
            sheet.WriteText(code, WrapHeaderText(cell[4]));
            CentreAndLine(sheet, code, true);
            if (!sheet.SetRowHeight(header, height) || !sheet.SetRowHeight(code, lineHeight))
                return false;
            ++col;
            // A column can have columns below it too: its caption stays in its own column, and its
            // row above the others becomes one blank merged cell.
            if (under > 0) {
                const ExcelRange span{col, col + under - 1, first + level - 1, first + level - 1};
                CentreAndLine(sheet, span, false);
                if (!sheet.SetRowHeight(span, height))
                    return false;
            }
        } else {
            if (under == 0)
                return false;  // a group over no column
            const ExcelRange group{col, col + under - 1, first + level - 1, first + level - 1};
            sheet.WriteText(group, WrapHeaderText(cell[2]));
            CentreAndLine(sheet, group, true);
            if (!sheet.SetRowHeight(group, height))
                return false;
        }
    }
    // Done after the cells, whose thin top lines and left line in column 1 would otherwise replace
    // these edges.
    const ExcelRange head{1, columnCount, first, first + levels};
    sheet.SetEdge(head, kEdgeTop, kWeightMedium);
    sheet.SetEdge(head, kEdgeLeft, kLineNone);
    currentRow += levels + 1;
    return true;
}

// Shares the height left by the top, head, code row and footer among the body rows; the longest
// footer block sets the footer's lines. With 500 left, 10 rows get 50 each, but 100 rows would get
// 5 and are raised to 12.75, so a long body outgrows pageHeight. bodyCount must not be 0.
double CExcelExport::GetBodyRowHeight() const {
    const int footerLines =
        static_cast<int>(std::max({footerLeft.size(), footerMiddle.size(), footerRight.size()}));
    const double height =
        ((pageHeight - topHeight - headHeight - lineHeight) - footerLines * lineHeight) / bodyCount;
    return std::clamp(height, 12.75, kMaxRowHeight);
}

// Entry "0" is the default for every column and the search goes on after it; the entry matching
// the key overrides it and ends the search, so a default listed later is not reached. With "0" as
// @C and "1", then "3" as @R and "0", column 3 is right-aligned without a line.
void CExcelExport::ApplyColumnFormats(CExcelSheet& sheet, const ExcelRange& range, const std::string& key) {
    for (const JsonListEntry& entry : columnFormats) {
        const std::string alignment = entry.items.size() > 0 ? entry.items[0].value : std::string();
        const bool line = entry.items.size() > 1 && entry.items[1].value == "1";
        if (entry.name == "0") {
            ApplyAlignmentCode(sheet, range, alignment);
            if (line)
                sheet.SetEdge(range, kEdgeLeft, kWeightThin);
        } else if (EqualsNoCaseAscii(entry.name, key)) {
            ApplyAlignmentCode(sheet, range, alignment);
            sheet.SetEdge(range, kEdgeLeft, line ? kWeightThin : kLineNone);
            // A third value: the number format of the column's declared decimals ("0.00").
            if (entry.items.size() > 2)
                sheet.SetNumberDecimals(range, ReadNumberFormatDecimals(entry.items[2].value));
            return;
        }
    }
}

bool CExcelExport::WriteSummaryBody(const CSummaryBodyRows& body) {
    if (bodyCount == 0)
        return true;  // no rows to share the body's height among
    const int first = currentRow;
    const int count = static_cast<int>(bodyCount);
    const double height = GetBodyRowHeight();

    // One row's formats, composed once: the key of a column is its own head cell's position text.
    CExcelSheet proto;
    int col = 0;
    std::vector<int> positions;
    std::vector<bool> rowHeads;
    std::vector<bool> textColumns;
    for (const StringList& cell : headCells) {
        if (IsSummaryGroupCell(cell))
            continue;
        ++col;
        const ExcelRange column{col, col, 1, 1};
        // A column without a type starts in the text format, which a plain number turns off again
        // below.
        if (cell[5].empty())
            proto.SetTextFormat(column);
        ApplyColumnFormats(proto, column, cell[6]);
        // The 1-based place of the column's value in a body row, so the columns need not follow
        // the order of the values.
        positions.push_back(ReadSummaryInt(cell[6]));
        rowHeads.push_back(cell.size() > 7 && cell[7] == "1");
        textColumns.push_back(IsTextDataType(cell[5]));
    }
    const ExcelRange row{1, columnCount, 1, 1};
    proto.SetVertical(row, kAlignCentre);
    proto.SetFontSize(row, bodyFontSize);
    proto.SetEdge(row, kEdgeLeft, kLineNone);
    const std::vector<CExcelCell> formats = proto.Rows()[0];

    std::vector<CExcelCell> cells;
    for (int k = 0; k < count; ++k) {
        const StringList values = body.Row(k);
        // Resets the reused row, so that the first row's top line does not carry over to the next.
        cells = formats;
        // columnCount must equal the number of non-group head cells, as it indexes the lists built
        // from them.
        for (int c = 0; c < columnCount; ++c) {
            const int p = positions[c];
            cells[c].hasText = true;
            // By the column's type: a text column's value exactly as stored, a row's name with its
            // indentation (only its trailing blanks go), a number of any other column as a number.
            const std::string value =
                p >= 1 && p <= static_cast<int>(values.size()) ? values[p - 1] : std::string();
            if (textColumns[c]) {
                cells[c].text = value;
                cells[c].textFormat = true;
            } else if (rowHeads[c]) {
                // For a value of blanks only, npos + 1 wraps to 0 and the text becomes empty.
                cells[c].text = value.substr(0, value.find_last_not_of(' ') + 1);
            } else {
                cells[c].text = TrimAsciiSpace(value);
                if (IsPlainNumberText(cells[c].text))
                    cells[c].textFormat = false;
            }
            if (k == 0 || bottomLine == "1")
                cells[c].top = kWeightThin;
            if (k == count - 1)
                cells[c].bottom = kWeightMedium;
        }
        if (!writer.WriteRow(first + k, cells, height))
            return false;
    }
    currentRow += count;
    return true;
}
