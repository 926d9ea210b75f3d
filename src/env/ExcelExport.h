#pragma once
// Pages of a summary table written into a workbook, one sheet per page. Each page comes as a layout in
// JSON: a title, a top block, a multi-level head, the body rows, a footer block and print heights. The
// sheets are composed in memory and the workbook is written by SaveAndClose.

#include <string>
#include <vector>

#include "json/JsonPath.h"
#include "util/ExcelSheet.h"
#include "util/Text.h"

// The most body rows and data columns one sheet of a summary table takes.
inline constexpr int kMaxSummaryRows = 65535;
inline constexpr int kMaxSummaryColumns = 256;

// Results of AddSummarySheet and its steps.
enum SummarySheetCode {
    kSummarySheetDone = 0,
    kSummaryTooManyRows = 1,
    kSummaryRefused = 2,
};

class CExcelExport {
  public:
    int bodyFontSize = 10;
    int titleFontSize = 12;
    float pageWidth = 70;
    float pageHeight = 660;
    float lineHeight = 0;
    float headHeight = 0;
    float topHeight = 0;
    std::string title;
    RowList topLeft, topMiddle, topRight;
    RowList headCells;
    RowList bodyRows;
    RowList footerLeft, footerMiddle, footerRight;
    int currentRow = 1;
    int columnCount = 0;
    std::string bottomLine = "0";
    std::vector<JsonListEntry> columnFormats;

    // Prepares an empty workbook of one sheet. Always true: nothing outside is started.
    bool StartExcel();
    // Adds and fills one sheet: the first page takes the workbook's first sheet, every later page a
    // new sheet placed before the sheet added last. A kSummarySheetCode.
    int AddSummarySheet(const std::string& layout, const std::string& sheetName, bool first);
    // Writes the workbook to the file (replacing it) and ends the export. False when the file cannot be
    // written or no workbook was started.
    bool SaveAndClose(const std::string& file);

    int WriteSummaryTableSheet(CExcelSheet& sheet, const std::string& layout, const std::string& summaryName);
    int ParseSummaryLayout(const std::string& layout, const std::string& summaryName);
    bool WriteSummaryTitle(CExcelSheet& sheet);
    bool WriteSummaryTop(CExcelSheet& sheet);
    bool WriteSummaryHead(CExcelSheet& sheet);
    bool WriteSummaryBody(CExcelSheet& sheet);
    bool WriteSummaryFooter(CExcelSheet& sheet);
    // Gives the first text of every row the same leading blanks, enough to push the longest to the
    // right edge of a block `blockWidth` wide.
    void PadTopRightText(float blockWidth, RowList& rows);

    // The sheets composed so far, in workbook order.
    const std::vector<CExcelSheet>& Sheets() const { return sheets; }

  private:
    bool IsLayoutShapeSound() const;
    int WriteSideBlock(CExcelSheet& sheet, const ExcelRange& range, int horizontal, int vertical,
                       const RowList& rows, int firstFree);
    double GetBodyRowHeight() const;
    void ApplyColumnFormats(CExcelSheet& sheet, const ExcelRange& range, const std::string& key);

    bool started = false;
    std::vector<CExcelSheet> sheets;
    int activeSheet = 0;
};

// A head caption broken into lines of at most 4 characters; a line break already in it counts as one.
std::string WrapHeaderText(const std::string& text);

// A layout's number text read in the system code page (unreadable text gives 0).
int ReadSummaryInt(const std::string& text);
// A head cell that only groups the columns below it ("-1" as its column position).
bool IsSummaryGroupCell(const StringList& cell);
