/*
 * Composes worksheets in memory and turns them into a checked .xlsx file through libxlsxwriter.
 * Settings on a CExcelSheet land in a grid of cells and in lists of merges, heights and widths.
 * CExcelBookWriter streams them out in the order Open, AddSheet, ascending rows, then Close or
 * Finish. On the way it tallies the rows and cells of each sheet, and a failed row, cell or merge
 * sets a flag that makes Finish drop the workbook. The closed file is read back through libzip and
 * CXmlCheck, and its counts must equal the tallies before it replaces the target.
 */
#include "util/ExcelSheet.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"

namespace {

// A rectangle with its corners in order, as an address with swapped corners means the same cells; no
// address reaches before the first row or column.
ExcelRange Normalise(const ExcelRange& range) {
    // Both corners are raised to 1, not only the lower one, so a range lying wholly before the
    // sheet becomes its first row or column. Columns 3 to 1 and rows 0 to 2 come out as columns 1
    // to 3 and rows 1 to 2.
    return {std::max(1, std::min(range.c1, range.c2)), std::max(1, std::max(range.c1, range.c2)),
            std::max(1, std::min(range.r1, range.r2)), std::max(1, std::max(range.r1, range.r2))};
}

// Bounds are inclusive, so areas that only touch do not overlap: for A1:B1 and C1:D1 the test 3 <=
// 2 fails.
bool Overlaps(const ExcelRange& a, const ExcelRange& b) {
    return a.c1 <= b.c2 && b.c1 <= a.c2 && a.r1 <= b.r2 && b.r1 <= a.r2;
}

// A text that a General cell takes as a number: a decimal number, blanks around it allowed.
bool ReadNumberText(const std::string& text, double& value) {
    const char* begin = text.c_str();
    while (*begin == ' ')
        ++begin;
    if (*begin == '\0')
        return false;
    for (const char* p = begin; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)) && !std::strchr("+-.eE ", *p))
            return false;  // no hexadecimal, infinity or other spellings
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    // A magnitude a double cannot hold, such as 1e400, sets ERANGE; the cell then stays text
    // instead of turning into infinity. errno is cleared before the call because strtod never
    // resets it.
    if (end == begin || errno == ERANGE)
        return false;
    while (*end == ' ')
        ++end;
    // Only blanks may follow the number: "12 34" passes the character check above, but strtod
    // stops after 12 and the 3 left over refuses it.
    return *end == '\0';
}

// Gives the workbook format for a cell's look, made on first use and shared by later cells with
// the same look. The formats belong to the book, so the cache must be emptied whenever the book is
// closed or freed.
lxw_format* FindFormat(lxw_workbook* book, std::vector<std::pair<std::string, lxw_format*>>& formats,
                       const CExcelCell& cell) {
    const bool wrap = cell.text.find('\n') != std::string::npos;
    char key[128];
    // The key holds every property the format is built from; a cell with defaults gives
    // "0|0|0|0|0|0|0|0|-1". A new property must be added here too, or cells that differ only in it
    // would share the first one's format.
    std::snprintf(key, sizeof key, "%d|%g|%d|%d|%d|%d|%d|%d|%d", cell.textFormat, cell.fontSize, cell.horizontal,
                  cell.vertical, cell.left, cell.top, cell.bottom, wrap, cell.decimals);
    for (const auto& [known, format] : formats)
        if (known == key)
            return format;
    lxw_format* format = workbook_add_format(book);
    // The text format wins over a number of decimals. Otherwise 0 decimals gives "0", 2 gives
    // "0.00", and -1 leaves the library's default format.
    if (cell.textFormat)
        format_set_num_format(format, "@");
    else if (cell.decimals >= 0)
        format_set_num_format(format, cell.decimals == 0 ? "0" : ("0." + std::string(cell.decimals, '0')).c_str());
    if (cell.fontSize > 0)
        format_set_font_size(format, cell.fontSize);
    if (cell.horizontal == kAlignLeft)
        format_set_align(format, LXW_ALIGN_LEFT);
    else if (cell.horizontal == kAlignCentre)
        format_set_align(format, LXW_ALIGN_CENTER);
    else if (cell.horizontal == kAlignRight)
        format_set_align(format, LXW_ALIGN_RIGHT);
    if (cell.vertical == kAlignTop)
        format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
    else if (cell.vertical == kAlignCentre)
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    else if (cell.vertical == kAlignBottom)
        format_set_align(format, LXW_ALIGN_VERTICAL_BOTTOM);
    // Both 0 (nothing set) and kLineNone end up as no border.
    auto border = [](int weight) {
        return weight == kWeightThin     ? LXW_BORDER_THIN
               : weight == kWeightMedium ? LXW_BORDER_MEDIUM
                                         : LXW_BORDER_NONE;
    };
    format_set_left(format, border(cell.left));
    format_set_top(format, border(cell.top));
    format_set_bottom(format, border(cell.bottom));
    if (wrap)
        format_set_text_wrap(format);
    formats.emplace_back(key, format);
    return format;
}

std::mutex g_temporaryFolderMutex;
std::string g_temporaryFolder;

}  // namespace

void SetWorkbookTemporaryFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_temporaryFolderMutex);
    g_temporaryFolder = folder;
}

// Returns a copy made under the lock, so the caller's string stays valid when another thread sets
// a new folder.
std::string GetWorkbookTemporaryFolder() {
    std::lock_guard<std::mutex> lock(g_temporaryFolderMutex);
    return g_temporaryFolder;
}

// Visits the cells row by row and creates the missing ones, so even a setting without text makes
// cells that are later written as formatted blanks.
template <typename Apply>
void CExcelSheet::ForEachCell(const ExcelRange& corners, Apply apply) {
    const ExcelRange range = Normalise(corners);
    for (int r = range.r1; r <= range.r2; ++r)
        for (int c = range.c1; c <= range.c2; ++c)
            apply(Cell(r, c));
}

// Grows the grid on demand to reach a 1-based position; rows keep their own lengths, so the grid
// is ragged. Row and column must be at least 1, which callers get from Normalise. A later call may
// reallocate the storage, so the reference must not be kept across calls.
CExcelCell& CExcelSheet::Cell(int row, int column) {
    if (static_cast<int>(rows.size()) < row)
        rows.resize(row);
    auto& cells = rows[row - 1];
    if (static_cast<int>(cells.size()) < column)
        cells.resize(column);
    return cells[column - 1];
}

// Unlike Cell, this never grows the grid: a position outside the stored cells gives null, also
// when it lies past the end of a short row.
const CExcelCell* CExcelSheet::FindCell(int row, int column) const {
    if (row < 1 || column < 1 || row > static_cast<int>(rows.size()) ||
        column > static_cast<int>(rows[row - 1].size()))
        return nullptr;
    return &rows[row - 1][column - 1];
}

// Replaces the value of an index already listed, which keeps one entry per row or column; the last
// setting wins. WriteBlock copies the heights into a map and relies on there being no second
// entry.
void CExcelSheet::SetValue(std::vector<std::pair<int, double>>& values, int index, double value) {
    for (auto& entry : values) {
        if (entry.first == index) {
            entry.second = value;
            return;
        }
    }
    values.emplace_back(index, value);
}

void CExcelSheet::SetCellText(int row, int column, const std::string& text) {
    CExcelCell& cell = Cell(row, column);
    cell.text = text;
    cell.hasText = true;
}

void CExcelSheet::WriteText(const ExcelRange& corners, const std::string& text) {
    const ExcelRange range = Normalise(corners);
    SetCellText(range.r1, range.c1, text);
}

void CExcelSheet::Merge(const ExcelRange& range) {
    ExcelRange merged = Normalise(range);
    // Each time an area is absorbed the search starts over, since the larger rectangle may now
    // reach areas already passed. With C1:D1 and A2:C2 stored, merging B1:B2 first misses C1:D1,
    // takes in A2:C2 to become A1:C2, and then overlaps C1:D1 and ends as A1:D2. Every round
    // removes one stored area, so the loop ends.
    for (bool grown = true; grown;) {
        grown = false;
        for (auto it = merges.begin(); it != merges.end(); ++it) {
            if (Overlaps(*it, merged)) {
                merged = {std::min(merged.c1, it->c1), std::max(merged.c2, it->c2),
                          std::min(merged.r1, it->r1), std::max(merged.r2, it->r2)};
                merges.erase(it);
                grown = true;
                // The erase has invalidated the iterator, so the inner loop must be left here.
                break;
            }
        }
    }
    // The library refuses to merge a single cell, and WriteBlock would then mark the whole
    // workbook as failed.
    if (merged.c1 != merged.c2 || merged.r1 != merged.r2)
        merges.push_back(merged);
}

void CExcelSheet::SetHorizontal(const ExcelRange& range, int alignment) {
    ForEachCell(range, [&](CExcelCell& cell) { cell.horizontal = static_cast<int16_t>(alignment); });
}

void CExcelSheet::SetVertical(const ExcelRange& range, int alignment) {
    ForEachCell(range, [&](CExcelCell& cell) { cell.vertical = static_cast<int16_t>(alignment); });
}

bool CExcelSheet::SetRowHeight(const ExcelRange& corners, double height) {
    const ExcelRange range = Normalise(corners);
    // Written as a negated range test so that a NaN height, for which both comparisons are false,
    // is refused as well.
    if (!(height >= 0 && height <= kMaxRowHeight))
        return false;
    for (int r = range.r1; r <= range.r2; ++r)
        SetValue(rowHeights, r, height);
    return true;
}

void CExcelSheet::SetColumnWidth(const ExcelRange& corners, double width) {
    const ExcelRange range = Normalise(corners);
    for (int c = range.c1; c <= range.c2; ++c)
        SetValue(columnWidths, c, width);
}

void CExcelSheet::SetTextFormat(const ExcelRange& range) {
    ForEachCell(range, [](CExcelCell& cell) { cell.textFormat = true; });
}

void CExcelSheet::SetNumberDecimals(const ExcelRange& range, int decimals) {
    // Clamped before the narrowing cast, so a large number cannot wrap around in int8_t. The upper
    // limit of 30 is also the most ReadNumberFormatDecimals returns.
    const int8_t kept = static_cast<int8_t>(std::clamp(decimals, -1, 30));
    ForEachCell(range, [kept](CExcelCell& cell) { cell.decimals = kept; });
}

void CExcelSheet::SetFontSize(const ExcelRange& range, double size) {
    ForEachCell(range, [&](CExcelCell& cell) { cell.fontSize = static_cast<float>(size); });
}

// Shrinks the range to the one row or column along the edge and sets the line there: the bottom
// edge of B2:D4 touches only B4:D4. An edge other than left, top or bottom changes nothing.
void CExcelSheet::SetEdge(const ExcelRange& corners, int edge, int weight) {
    const ExcelRange range = Normalise(corners);
    ExcelRange side = range;
    if (edge == kEdgeLeft)
        side.c2 = range.c1;
    else if (edge == kEdgeTop)
        side.r2 = range.r1;
    else if (edge == kEdgeBottom)
        side.r1 = range.r2;
    else
        return;
    ForEachCell(side, [&](CExcelCell& cell) {
        int16_t& line = edge == kEdgeLeft ? cell.left : edge == kEdgeTop ? cell.top : cell.bottom;
        line = static_cast<int16_t>(weight);
    });
}

void CExcelSheet::Clear() {
    rows.clear();
    merges.clear();
    rowHeights.clear();
    columnWidths.clear();
}

bool IsValidSheetName(const std::string& name) {
    int characters = 0;
    for (unsigned char byte : name) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the limit of 31
        // applies to code points: a two-byte "é" counts once.
        if ((byte & 0xC0) != 0x80)
            ++characters;
    }
    // The count is tested first, because front and back must not be called on an empty name.
    if (characters < 1 || characters > 31 || name.front() == '\'' || name.back() == '\'')
        return false;
    return name.find_first_of("[]:*?/\\") == std::string::npos;
}

// All names are checked before Open, so a refused one leaves the disk untouched. Two sheets whose
// names differ only in ASCII case are found later by AddSheet; on that and the other early returns
// the writer's destructor discards the workbook.
bool WriteExcelWorkbook(const std::string& file, const std::vector<CExcelSheet>& sheets) {
    for (const CExcelSheet& sheet : sheets) {
        if (!IsValidSheetName(sheet.name))
            return false;
    }
    CExcelBookWriter writer;
    if (!writer.Open(file))
        return false;
    for (const CExcelSheet& sheet : sheets) {
        if (!writer.AddSheet(sheet.name, sheet.gridlines))
            return false;
        for (const auto& [column, width] : sheet.ColumnWidths())
            writer.SetColumnWidth(column, column, width);
        if (!writer.WriteBlock(sheet))
            return false;
    }
    return writer.Close();
}

CExcelBookWriter::~CExcelBookWriter() {
    Discard();
}

// Starts by discarding a workbook still in progress, so one writer can be used for several files
// in turn. On failure book stays null, and AddSheet, WriteBlock, WriteRow and Finish then return
// false.
bool CExcelBookWriter::Open(const std::string& file) {
    Discard();
    target = file;
    // The library's row stores ("tmp.*") go to the program's work folder, where a start after a kill may
    // sweep them, never beside a target the user named, nor into a memory-backed /tmp.
    std::string folder = GetWorkbookTemporaryFolder();
    if (folder.empty()) {
        folder = GetParentFolder(file);
    } else if (!MakeDirectoryPath(folder)) {
        failed = true;
        return false;
    }
    // Written beside the target under a side name of its own, listed until it is placed or removed, and
    // renamed over the target only when complete: a failed save never removes or damages a workbook
    // that was there before.
    writing = MakeSideFileName(file, "writing.xlsx");
    lxw_workbook_options options = {};
    // In this mode the library holds only the current row and flushes it when a later one begins.
    // This is why rows must come in ascending order and why a row's height, cells and merges are
    // handled together.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    book = workbook_new_opt(writing.c_str(), &options);
    failed = book == nullptr;
    if (!book)
        NoteSideFileEnded(writing);  // the file is made only by workbook_close
    return book != nullptr;
}

bool CExcelBookWriter::AddSheet(const std::string& name, bool gridlines) {
    if (!book || !IsValidSheetName(name))
        return false;
    if (HasSheet(name))
        return false;
    sheet = workbook_add_worksheet(book, name.c_str());
    if (!sheet) {
        failed = true;
        return false;
    }
    names.push_back(name);
    // Names and tallies grow together, one entry per sheet added. The position in this list later
    // decides which sheetN.xml the tally is compared with.
    tallies.emplace_back();
    if (!gridlines)
        worksheet_gridlines(sheet, LXW_HIDE_ALL_GRIDLINES);
    return true;
}

bool CExcelBookWriter::HasSheet(const std::string& name) const {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& used) { return EqualsNoCaseAscii(used, name); });
}

void CExcelBookWriter::SetColumnWidth(int firstColumn, int lastColumn, double width) {
    // Column by column, as readers list a width per column.
    for (int c = std::max(1, firstColumn); sheet && c <= lastColumn; ++c)
        worksheet_set_column(sheet, c - 1, c - 1, width, nullptr);
}

// Writes a number, a string or a formatted blank, then counts the cell. Text that reads as a
// number becomes one unless the cell has the text format: "007" is stored as 7 in a General cell
// and stays "007" in a text cell. The caller must have checked that a sheet is open.
bool CExcelBookWriter::WriteCell(int row, int column, const CExcelCell& cell) {
    lxw_format* format = FindFormat(book, formats, cell);
    double number = 0;
    lxw_error error;
    if (cell.hasText && !cell.text.empty() && !cell.textFormat && ReadNumberText(cell.text, number))
        error = worksheet_write_number(sheet, row - 1, column - 1, number, format);
    else if (cell.hasText && !cell.text.empty())
        error = worksheet_write_string(sheet, row - 1, column - 1, cell.text.c_str(), format);
    else
        error = worksheet_write_blank(sheet, row - 1, column - 1, format);
    if (error != LXW_NO_ERROR) {
        failed = true;
        return false;
    }
    TallyRow(row);
    CSheetTally& tally = tallies.back();
    // The column is used as a 1-based index, so slot 0 stays unused. Writing the same cell of a
    // row twice counts once, as the file holds one element per position.
    if (static_cast<size_t>(column) >= tally.columns.size())
        tally.columns.resize(static_cast<size_t>(column) + 1);
    if (!tally.columns[column]) {
        tally.columns[column] = true;
        ++tally.cells;
    }
    return true;
}

// Counts a row when its number changes, so a row that gets both a height and cells counts once.
// This holds only while rows arrive in ascending order: going back to an earlier row would count
// it again.
void CExcelBookWriter::TallyRow(int row) {
    CSheetTally& tally = tallies.back();
    if (row == tally.lastRow)
        return;
    ++tally.rows;
    tally.lastRow = row;
    tally.columns.assign(tally.columns.size(), false);
}

bool CExcelBookWriter::WriteBlock(const CExcelSheet& block, int firstRow) {
    if (!sheet)
        return false;
    const auto& rows = block.Rows();
    // Heights are listed in the order they were set; the map gives lookup by row and the highest
    // row with a height.
    std::map<int, double> heights(block.RowHeights().begin(), block.RowHeights().end());
    std::multimap<int, ExcelRange> mergesByLastRow;
    int last = static_cast<int>(rows.size());
    // An area that starts before firstRow is left out whole, even if it reaches into the rows
    // written. The loop below must run to the last row of each area kept: with 3 stored rows and
    // an area over rows 2 to 5, last becomes 5.
    for (const ExcelRange& merge : block.Merges())
        if (merge.r1 >= firstRow) {
            mergesByLastRow.emplace(merge.r2, merge);
            last = std::max(last, merge.r2);
        }
    if (!heights.empty())
        last = std::max(last, heights.rbegin()->first);
    for (int r = std::max(1, firstRow); r <= last; ++r) {
        auto height = heights.find(r);
        if (height != heights.end()) {
            // A row with a height but no cells still becomes a row element in the file, so it is
            // tallied here.
            if (worksheet_set_row(sheet, r - 1, height->second, nullptr) != LXW_NO_ERROR)
                failed = true;
            else
                TallyRow(r);
        }
        if (r <= static_cast<int>(rows.size()))
            for (size_t c = 0; c < rows[r - 1].size(); ++c)
                WriteCell(r, static_cast<int>(c) + 1, rows[r - 1][c]);
        // Merged once their last row is current: the cells were written with their own formats above.
        auto [from, to] = mergesByLastRow.equal_range(r);
        for (auto it = from; it != to; ++it) {
            const ExcelRange& m = it->second;
            // With an empty text and no format the library records the area without writing cells,
            // so the top left text stays and the cell tally needs no change.
            if (worksheet_merge_range(sheet, m.r1 - 1, m.c1 - 1, m.r2 - 1, m.c2 - 1, "", nullptr) !=
                LXW_NO_ERROR)
                failed = true;
        }
    }
    // The results of the single WriteCell calls are not looked at, because each failure is kept in
    // this flag; an earlier failure of the same workbook also makes this false.
    return !failed;
}

// The height is set before the cells, as in WriteBlock. Without a height and without cells nothing
// is written, and the row is not tallied.
bool CExcelBookWriter::WriteRow(int row, const std::vector<CExcelCell>& cells, double height) {
    if (!sheet)
        return false;
    if (height >= 0) {
        if (worksheet_set_row(sheet, row - 1, height, nullptr) != LXW_NO_ERROR)
            failed = true;
        else
            TallyRow(row);
    }
    for (size_t c = 0; c < cells.size(); ++c)
        WriteCell(row, static_cast<int>(c) + 1, cells[c]);
    return !failed;
}

bool CExcelBookWriter::Finish() {
    if (!book)
        return false;
    if (failed) {
        Discard();
        return false;
    }
    // workbook_close frees the book whether or not it succeeds, so the pointers and cached formats
    // are dropped at once and must not be used again.
    const lxw_error closed = workbook_close(book);
    book = nullptr;
    sheet = nullptr;
    formats.clear();
    names.clear();
    std::string why;
    // The tallies are still needed for this check and are cleared only after it. The reason stays
    // empty when closing or syncing failed, so only a failed check prints a message.
    const bool whole = closed == LXW_NO_ERROR && VerifyWorkbookFile(writing, tallies, why);
    tallies.clear();
    if (!whole || !SyncFile(writing)) {
        if (!why.empty())
            std::fprintf(stderr, "tabron: the workbook %s was not written whole: %s\n", target.c_str(),
                         why.c_str());
        RemoveSideFile(writing);
        return false;
    }
    return true;
}

// The target is touched only by the rename, after the file was verified and synced; a failure at
// any step removes the side file and leaves the target as it was.
bool CExcelBookWriter::Close() {
    if (!Finish())
        return false;
    if (!RenameFileOver(writing, target)) {
        RemoveSideFile(writing);
        return false;
    }
    return true;
}

void CExcelBookWriter::Discard() {
    // After a successful Finish book is null, so a later Discard, also the one in the destructor,
    // does not remove the finished file the caller has yet to place.
    if (book) {
        lxw_workbook_free(book);  // the zip is only made by workbook_close: nothing of it is on disk
        RemoveSideFile(writing);
    }
    book = nullptr;
    sheet = nullptr;
    formats.clear();
    names.clear();
    tallies.clear();
    failed = false;
}

std::string GetExcelRangeAddress(int firstColumn, int lastColumn, int firstRow, int lastRow) {
    static const char* const kLetters[27] = {"",  "A", "B", "C", "D", "E", "F", "G", "H",
                                             "I", "J", "K", "L", "M", "N", "O", "P", "Q",
                                             "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    auto corner = [](int column, int row) {
        int q = column / 26;
        int r = column % 26;
        // Column letters have no zero digit, so a remainder of 0 borrows from the quotient: 26
        // gives q 0 and r 26, "Z"; 27 gives "AA"; 702 gives q 26 and r 26, "ZZ". With 703 q stays
        // 27, and the corner is left empty.
        if (r == 0) {
            q -= 1;
            r = 26;
        }
        if (q < 0 || q > 26)
            return std::string();  // outside A..ZZ
        char text[32];
        std::snprintf(text, sizeof text, "%s%s%d", kLetters[q], kLetters[r], row);
        return std::string(text);
    };
    return corner(firstColumn, firstRow) + ":" + corner(lastColumn, lastRow);
}

// ---- the check of a finished workbook ----

namespace {

bool IsNameChar(char c) {
    return c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '=';
}

// Closes the archive without writing anything back, which suits one opened only for reading.
struct ZipReadCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Reads one member to the zip layer's end of it, where the CRC is checked, handing its bytes to `take` a
// piece at a time: a member longer or shorter than it declares, or one whose bytes do not match its CRC,
// fails. False with why.
template <typename Take>
bool ReadMember(zip_t* archive, zip_uint64_t index, Take take, std::string& error) {
    zip_stat_t info;
    zip_stat_init(&info);
    // libzip marks which fields it could fill in, so the size may be used only when its flag is
    // set.
    if (zip_stat_index(archive, index, 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE)) {
        error = "a part's size cannot be read";
        return false;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> member(zip_fopen_index(archive, index, 0), zip_fclose);
    if (!member) {
        error = std::string("the part ") + info.name + " cannot be opened";
        return false;
    }
    std::vector<char> buffer(1 << 18);
    zip_uint64_t done = 0;
    while (true) {
        // The loop must go on to the read that returns 0: libzip compares the CRC once the data
        // has ended, and a mismatch comes back as a negative result.
        const zip_int64_t got = zip_fread(member.get(), buffer.data(), buffer.size());
        if (got < 0) {
            error =
                std::string("the part ") + info.name + " cannot be read: " + zip_file_strerror(member.get());
            return false;
        }
        if (got == 0)
            break;
        done += static_cast<zip_uint64_t>(got);
        if (done > info.size) {
            error = std::string("the part ") + info.name + " is longer than declared";
            return false;
        }
        if (!take(std::string_view(buffer.data(), static_cast<size_t>(got)))) {
            error = std::string("the part ") + info.name + " is no well-formed XML";
            return false;
        }
    }
    if (done != info.size) {
        error = std::string("the part ") + info.name + " is shorter than declared";
        return false;
    }
    return true;
}

}  // namespace

// Appends the piece to what was left over, lets Scan consume the complete constructs and keeps the
// rest. A fault is final: later calls return false without looking at their text.
bool CXmlCheck::Feed(std::string_view piece) {
    if (failed)
        return false;
    pending.append(piece);
    const size_t taken = Scan(false);
    if (taken == std::string::npos) {
        failed = true;
        pending.clear();
        return false;
    }
    pending.erase(0, taken);
    return true;
}

// Scans the remainder with nothing more to come, then requires that a root was seen and every
// element closed; an empty text therefore fails.
bool CXmlCheck::Finish() {
    if (failed || Scan(true) == std::string::npos)
        return false;
    pending.clear();
    return rooted && open.empty();
}

// Walks from one '<' to the next and keeps the open elements on a stack. State changes only once a
// tag is complete, so a tail that is scanned again is not counted twice. For the pieces <row
// r="1"><c r and ="A1"/></row> the first call takes 11 bytes, opens row and leaves "<c r"; the
// second completes and counts c, then closes row.
size_t CXmlCheck::Scan(bool final) {
    constexpr size_t kFault = std::string::npos;
    const std::string_view xml = pending;
    size_t at = 0;
    while (true) {
        const size_t lt = xml.find('<', at);
        const std::string_view text =
            xml.substr(at, lt == std::string_view::npos ? std::string_view::npos : lt - at);
        // Text stands only inside the root (blanks around it aside).
        if (open.empty() && text.find_first_not_of(" \t\r\n") != std::string_view::npos)
            return kFault;
        // Without another '<' all that remains is text, which needs no keeping.
        if (lt == std::string_view::npos)
            return xml.size();
        // A construct that goes on in the next piece is kept whole for it.
        const size_t unfinished = final ? kFault : lt;
        std::string_view rest = xml.substr(lt);
        // Long enough to tell a comment or a CDATA section from an element.
        if (!final && rest.size() < 9 && rest.find('>') == std::string_view::npos)
            return lt;
        if (rest.starts_with("<?")) {
            const size_t end = rest.find("?>");
            if (end == std::string_view::npos)
                return unfinished;
            at = lt + end + 2;
            continue;
        }
        if (rest.starts_with("<!--")) {
            const size_t end = rest.find("-->");
            if (end == std::string_view::npos)
                return unfinished;
            at = lt + end + 3;
            continue;
        }
        // Skipped as a whole, since its content may hold '<' and '>' that are not markup. Like
        // other text it may stand only inside the root.
        if (rest.starts_with("<![CDATA[")) {
            if (open.empty())
                return kFault;
            const size_t end = rest.find("]]>");
            if (end == std::string_view::npos)
                return unfinished;
            at = lt + end + 3;
            continue;
        }
        const bool closing = rest.size() > 1 && rest[1] == '/';
        size_t p = closing ? 2 : 1;
        const size_t nameStart = p;
        while (p < rest.size() && IsNameChar(rest[p]))
            ++p;
        // The name may go on in the next piece, as "<ro" followed by "w>", so it is not judged
        // yet.
        if (p >= rest.size())
            return unfinished;
        const std::string_view name = rest.substr(nameStart, p - nameStart);
        if (name.empty())
            return kFault;
        // The attributes, their values quoted; '>' may stand inside a value.
        bool selfClosing = false;
        while (true) {
            if (p >= rest.size())
                return unfinished;
            const char c = rest[p];
            // Jumps to the matching quote, so that a '>', '/' or '<' inside a value is not taken
            // for markup.
            if (c == '"' || c == '\'') {
                const size_t end = rest.find(c, p + 1);
                if (end == std::string_view::npos)
                    return unfinished;
                p = end + 1;
            } else if (c == '>') {
                break;
            } else if (c == '/' && !closing) {
                // Whether this slash closes the element depends on the next character, which may
                // still be to come.
                if (p + 1 >= rest.size())
                    return unfinished;
                if (rest[p + 1] == '>') {
                    selfClosing = true;
                    ++p;
                    break;
                }
                ++p;
            } else if (c == '<') {
                return kFault;
            } else {
                ++p;
            }
        }
        at = lt + p + 1;
        if (closing) {
            // An end tag must match the innermost open element, so crossed tags such as
            // <a><b></a></b> fail here.
            if (open.empty() || open.back() != name)
                return kFault;
            open.pop_back();
            continue;
        }
        if (open.empty()) {
            if (rooted)
                return kFault;  // a second root
            rooted = true;
        }
        // Counts start tags, self-closing ones included, by exact name, so "col" and "cols" do not
        // count as "c".
        if (name == countedA)
            ++countA;
        else if (name == countedB)
            ++countB;
        // The stack stores its own copy of the name, because the view points into pending, which
        // Feed erases afterwards.
        if (!selfClosing)
            open.emplace_back(name);
    }
}

// The counts are added to the caller's variables, not assigned, so several texts can be summed;
// they are added even when the text is not well formed.
bool IsWellFormedXml(std::string_view xml, std::string_view countedA, long long& countA,
                     std::string_view countedB, long long& countB) {
    CXmlCheck check(countedA, countedB);
    const bool whole = check.Feed(xml) && check.Finish();
    countA += check.CountA();
    countB += check.CountB();
    return whole;
}

// First checks that the required parts exist, then reads every member to its end, so that damage
// in any part shows and not only in the sheets. XML parts are also parsed, and each numbered sheet
// is compared with its tally.
bool VerifyWorkbookFile(const std::string& path, const std::vector<CExcelBookWriter::CSheetTally>& sheets,
                        std::string& error) {
    int code = 0;
    std::unique_ptr<zip_t, ZipReadCloser> archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        error = "not a whole zip (" + std::to_string(code) + ")";
        return false;
    }
    // No shared string table is demanded, because in constant-memory mode the library writes
    // strings inside the cells.
    std::vector<std::string> parts = {"[Content_Types].xml", "_rels/.rels",
                                      "docProps/app.xml",    "docProps/core.xml",
                                      "xl/workbook.xml",     "xl/_rels/workbook.xml.rels",
                                      "xl/styles.xml",       "xl/theme/theme1.xml"};
    for (size_t k = 1; k <= sheets.size(); ++k)
        parts.push_back("xl/worksheets/sheet" + std::to_string(k) + ".xml");
    for (const std::string& part : parts)
        if (zip_name_locate(archive.get(), part.c_str(), 0) < 0) {
            error = "the part " + part + " is missing";
            return false;
        }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* named = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0);
        if (!named) {
            error = "a part's name cannot be read";
            return false;
        }
        const std::string name = named;
        const bool xml = name.ends_with(".xml") || name.ends_with(".rels");
        CXmlCheck check("row", "c");
        const bool read = ReadMember(
            archive.get(), static_cast<zip_uint64_t>(index),
            [&](std::string_view piece) { return !xml || check.Feed(piece); }, error);
        if (!read)
            return false;
        if (!xml)
            continue;
        if (!check.Finish()) {
            error = "the part " + name + " is no well-formed XML";
            return false;
        }
        const std::string prefix = "xl/worksheets/sheet";
        if (!name.starts_with(prefix))
            continue;
        // The number after the prefix is the 1-based position in the tallies:
        // "xl/worksheets/sheet12.xml" gives 12, as strtoul stops at the point, and is compared
        // with sheets[11].
        const size_t sheet = std::strtoul(name.c_str() + prefix.size(), nullptr, 10);
        if (sheet < 1 || sheet > sheets.size())
            continue;
        const CExcelBookWriter::CSheetTally& tally = sheets[sheet - 1];
        if (check.CountA() != tally.rows || check.CountB() != tally.cells) {
            error = "the part " + name + " holds " + std::to_string(check.CountA()) + " rows and " +
                    std::to_string(check.CountB()) + " cells of the " + std::to_string(tally.rows) + " and " +
                    std::to_string(tally.cells) + " written";
            return false;
        }
    }
    return true;
}

// Checks the whole digits, then an optional point with decimals. For "-3.25" the digits start at 1
// and end at 2, the decimals run from 3 to 5, the end of the text, and 2 decimals are within the
// limit.
bool IsPlainNumberText(const std::string& text) {
    size_t i = text.starts_with('-') ? 1 : 0;
    const size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    // Refuses a missing whole part, as in "-" or ".5", and a leading zero before further digits; a
    // single 0 is allowed, so "0.5" passes.
    if (i == digits || (text[digits] == '0' && i - digits > 1) || i - digits > 15)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != '.' || i + 1 == text.size())
        return false;
    const size_t point = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    // At least one character follows the point here, so reaching the end means there was at least
    // one decimal digit.
    return i == text.size() && i - point <= 15;
}

int ReadNumberFormatDecimals(const std::string& format) {
    size_t begin = format.find_first_not_of(' ');
    const size_t end = format.find_last_not_of(' ');
    const std::string text = begin == std::string::npos ? std::string() : format.substr(begin, end - begin + 1);
    if (text == "0")
        return 0;
    // The shortest format accepted here is "0.0"; "0." is refused. For " 0.00 " the trimmed text
    // has 4 characters, which gives 2 decimals, and the limit of 32 characters allows at most 30.
    // A blank text was trimmed to nothing and gives -1.
    if (text.size() < 3 || text.size() > 32 || text.compare(0, 2, "0.") != 0 ||
        text.find_first_not_of('0', 2) != std::string::npos)
        return -1;
    return static_cast<int>(text.size() - 2);
}
