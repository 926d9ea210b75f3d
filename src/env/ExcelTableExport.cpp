#include "env/ExcelTableExport.h"

#include <algorithm>
#include "env/SysEnv.h"
#include "util/HostUi.h"

#include "util/ExcelSheet.h"

namespace {

// The message of a workbook that could not be made.

// One sheet holding the rows as text cells, `columns` wide.
CExcelSheet MakeTextSheet(const RowList& rows, int columns) {
    CExcelSheet sheet;
    const int count = static_cast<int>(rows.size());
    sheet.SetTextFormat({1, columns, 1, count});
    for (int r = 0; r < count; ++r) {
        const int width = std::min(columns, static_cast<int>(rows[r].size()));
        for (int c = 0; c < width; ++c)
            sheet.SetCellText(r + 1, c + 1, rows[r][c]);
    }
    return sheet;
}

}  // namespace

bool ExportQueryResultToExcel(const RowList& rows, const std::string& file) {
    if (rows.empty() || rows[0].empty())
        return false;
    if (!WriteExcelWorkbook(file, {MakeTextSheet(rows, static_cast<int>(rows[0].size()))})) {
        // The workbook writer is always there; what fails is writing the file.
        ShowMessage("生成文件" + file + "失败");
        return false;
    }
    return true;
}

bool ExportTableToExcel(const std::string& select, const std::string& file, std::string& message) {
    CppSQLite3Table table = GetSysEnv().getTable(select);
    const int count = table.GetRowCountOrZero();
    const int columns = count > 0 ? table.GetColumnCount() : 0;
    if (count == 0 || columns == 0) {
        message = "没有可以导出的数据，不能生成Excel文件";
        return false;
    }
    if (count > kMaxExcelTableRows) {
        message = "数据条数过多，生成excel文件太大，无法下载到您的电脑，请选择文本格式导出，并下载!";
        return false;
    }
    RowList rows(count);
    for (int r = 0; r < count; ++r) {
        table.SelectRow(r);
        rows[r].reserve(columns);
        for (int c = 0; c < columns; ++c)
            rows[r].push_back(table.GetCellText(c));
    }
    if (!WriteExcelWorkbook(file, {MakeTextSheet(rows, columns)})) {
        message = "AutoWrap:SaveAs失败！";
        return false;
    }
    return true;
}
