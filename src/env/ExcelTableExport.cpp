#include "env/ExcelTableExport.h"

#include <algorithm>

#include "env/SysEnv.h"
#include "util/ExcelSheet.h"
#include "util/HostUi.h"
#include "util/SideFiles.h"

namespace {

// Rows written as text cells one at a time, `columns` wide, so no more than a row is held.
class CTextGridWriter {
  public:
    bool Start(const std::string& file, int columnCount) {
        columns = columnCount;
        cells.assign(columns, CExcelCell());
        for (CExcelCell& cell : cells)
            cell.textFormat = true;
        return writer.Open(file) && writer.AddSheet("Sheet1");
    }
    // Values of the columns from `numberColumn` on are written as numbers where they are plain ones.
    bool Write(int row, const StringList& values, int numberColumn = -1, const std::vector<bool>& texts = {},
               const std::vector<int>& places = {}) {
        for (int c = 0; c < columns; ++c) {
            const bool given = c < static_cast<int>(values.size());
            const bool text = c < static_cast<int>(texts.size()) && texts[c];
            cells[c].text = given ? values[c] : std::string();
            cells[c].hasText = given;
            cells[c].textFormat =
                text || numberColumn < 0 || c < numberColumn || !IsPlainNumberText(cells[c].text);
            cells[c].decimals = !cells[c].textFormat && c < static_cast<int>(places.size())
                                    ? static_cast<int8_t>(places[c])
                                    : -1;
        }
        return writer.WriteRow(row, cells, -1);
    }
    // The workbook, checked, takes its name with the command's commit (at once outside a transaction).
    bool Finish(const std::string& file) {
        if (!writer.Finish())
            return false;
        if (!GetSysEnv().PlaceFileAtCommit(writer.WritingPath(), file)) {
            RemoveSideFile(writer.WritingPath());
            return false;
        }
        return true;
    }

  private:
    CExcelBookWriter writer;
    std::vector<CExcelCell> cells;
    int columns = 0;
};

}  // namespace

bool ExportQueryResultToExcel(const RowList& rows, const std::string& file, int textColumns,
                              const std::vector<std::vector<bool>>& texts, const std::vector<int>& places) {
    if (rows.empty() || rows[0].empty())
        return false;
    CTextGridWriter grid;
    bool written = grid.Start(file, static_cast<int>(rows[0].size()));
    static const std::vector<bool> kNoMarks;
    for (size_t r = 0; written && r < rows.size(); ++r)
        written = grid.Write(static_cast<int>(r) + 1, rows[r], r == 0 ? -1 : textColumns,
                             r < texts.size() ? texts[r] : kNoMarks, places);
    if (!written || !grid.Finish(file)) {
        // The workbook writer is always there; what fails is writing the file.
        ShowMessage("生成文件" + file + "失败");
        return false;
    }
    return true;
}

bool ExportTableToExcel(const std::string& select, const std::string& file, std::string& message) {
    CGSysEnv& env = GetSysEnv();
    try {
        CppSQLite3Query query = env.connection.OpenQuery(select);
        const int columns = query.GetFieldCount();
        if (query.IsEof() || columns == 0) {
            message = "没有可以导出的数据，不能生成Excel文件";
            return false;
        }
        CTextGridWriter grid;
        bool written = grid.Start(file, columns);
        StringList values(columns);
        int row = 1;
        for (; written && !query.IsEof() && row <= kMaxExcelTableRows; query.StepNext(), ++row) {
            for (int c = 0; c < columns; ++c)
                values[c] = query.GetFieldText(c);
            written = grid.Write(row, values);
        }
        // One row more than a sheet takes: the unfinished workbook is dropped, no file is left.
        if (written && !query.IsEof()) {
            message = "数据条数过多，生成excel文件太大，无法下载到您的电脑，请选择文本格式导出，并下载!";
            return false;
        }
        if (!written || !grid.Finish(file)) {
            message = "AutoWrap:SaveAs失败！";
            return false;
        }
        return true;
    } catch (const CppSQLite3Exception&) {
        message = "没有可以导出的数据，不能生成Excel文件";
        return false;
    }
}
