#pragma once
// Pages of a summary table written into a workbook, one sheet per page. Each page comes as a layout in
// JSON: a title, a top block, a multi-level head, the body rows (or a source handing them out one at a
// time), a footer block and print heights. Sheets are written in the order they are added, straight
// to the file: only the small title, top, head and footer blocks are composed in memory, body rows go
// to the file as they come, so a sheet of 65,535 rows of 256 values costs no more memory than a row.

#include <string>
#include <vector>

#include "json/JsonPath.h"
#include "util/ExcelSheet.h"
#include "util/Text.h"

// The most body rows and data columns one sheet of a summary table takes.
inline constexpr int kMaxSummaryRows = 65535;
inline constexpr int kMaxSummaryColumns = 256;

// Body rows handed out in order.
class CSummaryBodyRows {
  public:
    virtual ~CSummaryBodyRows() = default;
    virtual size_t Count() const = 0;
    virtual StringList Row(size_t index) const = 0;
};

// Results of AddSummarySheet and its steps.
enum SummarySheetCode {
    kSummarySheetDone = 0,
    // This page alone cannot be written (too many rows, no top line, its own rows short of a column's
    // value): its sheet is named and left empty, and the pages after it go on.
    kSummaryPageLeftEmpty = 1,
    // No page of the table can be written (no data column or too many of them, a head or heights the
    // sheet cannot take) or the workbook refused a write: no sheet is added.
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

    // Starts the workbook that SaveAndClose puts in place of the file. False when it cannot be made.
    bool StartExcel(const std::string& file);
    // Adds and fills the next sheet, after those added before; the body rows come from `body`, or from
    // the layout when it is null. A page without body rows is written with an empty body. A
    // SummarySheetCode. With `first` set (no sheet written yet), a page left empty stands for the first
    // sheet, and the next sheet added takes its place.
    int AddSummarySheet(const std::string& layout, const std::string& sheetName, bool first = false,
                        const CSummaryBodyRows* body = nullptr);
    // Finishes the workbook and ends the export; a workbook without sheets gets one empty sheet, named
    // after the empty first sheet when there is one. False when the file cannot be written or no
    // workbook was started.
    bool SaveAndClose();
    // SaveAndClose, but the finished workbook (checked and synced) is left under WritingPath() for the
    // caller to put in place, as a file that takes its name with a commit; false, no file left, as there.
    bool SaveBeside();
    const std::string& WritingPath() const { return writer.WritingPath(); }

    // Reads the layout; the body's row count is the source's when one is given. A SummarySheetCode.
    int ParseSummaryLayout(const std::string& layout, const std::string& summaryName,
                           const CSummaryBodyRows* body = nullptr);
    bool WriteSummaryTitle(CExcelSheet& sheet);
    bool WriteSummaryTop(CExcelSheet& sheet);
    bool WriteSummaryHead(CExcelSheet& sheet);
    bool WriteSummaryBody(const CSummaryBodyRows& body);
    bool WriteSummaryFooter(CExcelSheet& sheet);
    // Gives the first text of every row the same leading blanks, enough to push the longest to the
    // right edge of a block `blockWidth` wide.
    void PadTopRightText(float blockWidth, RowList& rows);

  private:
    bool AddSheetIfNone();
    int WriteSummaryTableSheet(const std::string& sheetName, const CSummaryBodyRows& body);
    int CheckLayoutShape() const;
    int WriteSideBlock(CExcelSheet& sheet, const ExcelRange& range, int horizontal, int vertical,
                       const RowList& rows, int firstFree);
    double GetBodyRowHeight() const;
    void ApplyColumnFormats(CExcelSheet& sheet, const ExcelRange& range, const std::string& key);

    CExcelBookWriter writer;
    size_t bodyCount = 0;
    bool sheetAdded = false;
    std::string emptyFirstSheet;  // the name of an empty first sheet not added yet
};
