#pragma once
// Our workbooks as an outside reader (openpyxl) sees them, as JSON:
// {"sheets":[names],
// "<name>":{"grid","max_row","max_col","merges":[...],"rows":{"3":height},"cols":{"A":width},
//  "cells":{"A1":{"value","type","format","h","v","left","top","bottom","size"}}}}.
// Debian's own python3 reads them, where python3-openpyxl lives. Cells are listed for the first `cellRows`
// rows only, so large sheets are read quickly.

#include <json/json.h>

#include <fstream>
#include <string>

#include "json/JsonPath.h"
#include "support/Shell.h"

inline Json::Value ReadWorkbook(const std::string& file, int cellRows = 1000) {
    const std::string script = file + ".read.py";
    std::ofstream(script) << R"(import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
limit = int(sys.argv[2])
out = {"sheets": book.sheetnames}
for sheet in book.worksheets:
    info = {"grid": sheet.sheet_view.showGridLines is not False, "max_row": sheet.max_row, "max_col": sheet.max_column,
            "merges": sorted(str(m) for m in sheet.merged_cells.ranges),
            "rows": {str(k): v.height for k, v in sheet.row_dimensions.items() if v.height is not None},
            "cols": {k: v.width for k, v in sheet.column_dimensions.items() if v.customWidth}, "cells": {}}
    for row in sheet.iter_rows(max_row=min(limit, sheet.max_row)):
        for cell in row:
            if not hasattr(cell, "column_letter"):
                continue
            info["cells"][cell.coordinate] = {
                "value": cell.value, "type": cell.data_type, "format": cell.number_format,
                "h": cell.alignment.horizontal, "v": cell.alignment.vertical,
                "left": cell.border.left.style, "top": cell.border.top.style,
                "bottom": cell.border.bottom.style, "size": cell.font.sz}
    out[sheet.title] = info
print(json.dumps(out, ensure_ascii=False))
)";
    Json::Value book;
    ParseJson(RunShellOutput("/usr/bin/python3 '" + script + "' '" + file + "' " + std::to_string(cellRows)),
              book);
    return book;
}
