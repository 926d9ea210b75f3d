#pragma once
// Worksheets composed in memory the way the exports address a spreadsheet (1-based rows and columns,
// settings given per rectangle), then written as one .xlsx workbook. A setting on a rectangle touches
// each of its cells; an edge touches only the cells along that edge.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Alignment values of the spreadsheet program, as the exports pass them.
inline constexpr int kAlignCentre = -4108;
inline constexpr int kAlignLeft = -4131;
inline constexpr int kAlignRight = -4152;
inline constexpr int kAlignTop = -4160;
inline constexpr int kAlignBottom = -4107;

// Cell edges and the line weights drawn on them.
inline constexpr int kEdgeLeft = 7;
inline constexpr int kEdgeTop = 8;
inline constexpr int kEdgeBottom = 9;
inline constexpr int kWeightThin = 2;
inline constexpr int kWeightMedium = -4138;
inline constexpr int kLineNone = -4142;

// The largest row height a sheet accepts.
inline constexpr double kMaxRowHeight = 409.0;

// A rectangle of cells: columns c1..c2, rows r1..r2, all 1-based and inclusive.
struct ExcelRange {
    int c1 = 1;
    int c2 = 1;
    int r1 = 1;
    int r2 = 1;
};

// "12", "-3.25", "0.5": a number as a program writes one (no sign but minus, no leading zero but before
// the point, at most 15 digits either side), which a workbook keeps as that number and reads back the
// same; "007", "+1", "1e5", ".5" and the empty text are not.
bool IsPlainNumberText(const std::string& text);

// The decimals of a number format "0" or "0.00…" (2 for "0.00"); -1 for any other text.
int ReadNumberFormatDecimals(const std::string& format);

// Kept small: a sheet may hold 65535 rows of 256 cells.
struct CExcelCell {
    std::string text;
    float fontSize = 0;      // 0: the workbook's default
    int16_t horizontal = 0;  // 0: none set
    int16_t vertical = 0;
    int16_t left = 0;  // 0: none set, else kWeightThin, kWeightMedium or kLineNone
    int16_t top = 0;
    int16_t bottom = 0;
    bool hasText = false;
    bool textFormat = false;  // number format "@": the text is kept as text
    int8_t decimals = -1;     // a number's format "0.00…" with that many decimals; -1: the default
};

class CExcelSheet {
  public:
    explicit CExcelSheet(std::string sheetName = "Sheet1") : name(std::move(sheetName)) {}

    std::string name;
    // False for a sheet painted white all over, which shows no grid lines.
    bool gridlines = true;

    // Writes the text into the first cell of the range.
    void WriteText(const ExcelRange& range, const std::string& text);
    // Puts a text into one cell (1-based).
    void SetCellText(int row, int column, const std::string& text);
    // Merges the range; merged areas it overlaps are merged into it. A single cell stays as it is.
    void Merge(const ExcelRange& range);
    void SetHorizontal(const ExcelRange& range, int alignment);
    void SetVertical(const ExcelRange& range, int alignment);
    // Every row of the range gets the height. False, nothing changed, for a height below 0 or above
    // kMaxRowHeight.
    bool SetRowHeight(const ExcelRange& range, double height);
    // Every column of the range gets the width.
    void SetColumnWidth(const ExcelRange& range, double width);
    void SetTextFormat(const ExcelRange& range);
    // Numbers of the range show `decimals` places (number format "0.00…").
    void SetNumberDecimals(const ExcelRange& range, int decimals);
    void SetFontSize(const ExcelRange& range, double size);
    // Draws (kWeightThin, kWeightMedium) or clears (kLineNone) one edge of the range.
    void SetEdge(const ExcelRange& range, int edge, int weight);
    // Forgets everything but the name.
    void Clear();

    // Read access for the workbook writer and tests.
    const CExcelCell* FindCell(int row, int column) const;
    const std::vector<std::vector<CExcelCell>>& Rows() const { return rows; }
    const std::vector<ExcelRange>& Merges() const { return merges; }
    const std::vector<std::pair<int, double>>& RowHeights() const { return rowHeights; }
    const std::vector<std::pair<int, double>>& ColumnWidths() const { return columnWidths; }

  private:
    CExcelCell& Cell(int row, int column);
    template <typename Apply>
    void ForEachCell(const ExcelRange& range, Apply apply);
    static void SetValue(std::vector<std::pair<int, double>>& values, int index, double value);

    std::vector<std::vector<CExcelCell>> rows;  // [row - 1][column - 1]
    std::vector<ExcelRange> merges;
    std::vector<std::pair<int, double>> rowHeights;    // (row, height), one entry per row
    std::vector<std::pair<int, double>> columnWidths;  // (column, width), one entry per column
};

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// The folder where the workbook library keeps its temporary files while a workbook is made: a work
// folder of the program, given at start and made when missing. Until one is given, the folder of the
// workbook's target.
void SetWorkbookTemporaryFolder(const std::string& folder);
std::string GetWorkbookTemporaryFolder();

// A workbook written sheet by sheet and row by row in constant memory: the sheets come in their final
// order and the rows of a sheet in ascending order; nothing of a row is kept once a later row is
// written. The file is made beside the target and put in its place by Close.
class CExcelBookWriter {
  public:
    CExcelBookWriter() = default;
    ~CExcelBookWriter();  // an unfinished workbook is discarded
    CExcelBookWriter(const CExcelBookWriter&) = delete;
    CExcelBookWriter& operator=(const CExcelBookWriter&) = delete;

    bool Open(const std::string& file);
    bool IsOpen() const { return book != nullptr; }
    // Starts the next sheet. False for a refused name (IsValidSheetName) or one already used.
    bool AddSheet(const std::string& name, bool gridlines = true);
    // Whether a sheet of the name (compared without regard to case) was added.
    bool HasSheet(const std::string& name) const;
    void SetColumnWidth(int firstColumn, int lastColumn, double width);
    // Writes the block's rows from firstRow on (its rows before that are not written): cells, heights
    // and the merged areas that start there. They must all lie after the rows already written.
    bool WriteBlock(const CExcelSheet& block, int firstRow = 1);
    // Writes one row's cells from column 1; a negative height keeps the default.
    bool WriteRow(int row, const std::vector<CExcelCell>& cells, double height);
    // Finishes the workbook, checks the finished file (VerifyWorkbookFile) and syncs it, leaving it under
    // WritingPath() for the caller to put in place (or remove); false, no file left, when anything failed.
    bool Finish();
    // Finish, then the file takes its name; false (no file left, an old one at the name as it was) when
    // anything failed.
    bool Close();
    void Discard();
    // Where the workbook is made until it takes its name: beside the target.
    const std::string& WritingPath() const { return writing; }

    // What each sheet was given, for the check of the finished file: the rows that got a cell or a
    // height, and the cells by position.
    struct CSheetTally {
        long long rows = 0;
        long long cells = 0;
        int lastRow = 0;
        std::vector<bool> columns;  // the columns of lastRow written so far
    };

  private:
    bool WriteCell(int row, int column, const CExcelCell& cell);
    void TallyRow(int row);

    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    std::string target, writing;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, lxw_format*>> formats;
    std::vector<CSheetTally> tallies;  // one per sheet, in order
    bool failed = false;
};

// Whether the finished workbook file holds what was written: every part present and readable (each
// member's CRC), each part's XML well formed, and each sheet holding the rows and cells of its tally.
// The workbook library does not look at its own writes of the parts; this is where a lost write shows.
// False with why.
bool VerifyWorkbookFile(const std::string& path, const std::vector<CExcelBookWriter::CSheetTally>& sheets,
                        std::string& error);
// Checks that a text is well formed XML (one root, every element closed in order, quoted attributes) as
// it comes, piece by piece, counting the elements of two names on the way. Only a construct left
// unfinished at the end of a piece is kept for the next, so a part of any size is checked in little
// memory.
class CXmlCheck {
  public:
    CXmlCheck(std::string_view countedA, std::string_view countedB)
        : countedA(countedA), countedB(countedB) {}
    // False once the text so far cannot begin a well-formed document.
    bool Feed(std::string_view piece);
    // Whether the whole text fed was well formed.
    bool Finish();
    long long CountA() const { return countA; }
    long long CountB() const { return countB; }

  private:
    // Takes the complete constructs at the front of `pending`; how many bytes were taken, or npos when the
    // text is not well formed. `final`: nothing follows, so an unfinished construct is a fault.
    size_t Scan(bool final);

    std::string countedA, countedB;
    std::string pending;
    std::vector<std::string> open;
    long long countA = 0, countB = 0;
    bool rooted = false;
    bool failed = false;
};

// Whether the text is well formed XML, as CXmlCheck finds it, with the counts of the two names.
bool IsWellFormedXml(std::string_view xml, std::string_view countedA, long long& countA,
                     std::string_view countedB, long long& countB);

// Writes the sheets, in order, as an .xlsx workbook, replacing the file. False when a sheet name is
// refused or the file cannot be written; no partial file is left then.
bool WriteExcelWorkbook(const std::string& file, const std::vector<CExcelSheet>& sheets);

// True when a sheet may carry the name: 1 to 31 characters, none of []:*?/\ and no apostrophe at
// either end.
bool IsValidSheetName(const std::string& name);

// The A1-style address of a rectangle, as "A1:C1". Columns 1..702 (A..ZZ).
std::string GetExcelRangeAddress(int firstColumn, int lastColumn, int firstRow, int lastRow);
