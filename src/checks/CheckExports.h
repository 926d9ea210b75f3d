#pragma once
// Writing the rows of a check list to a file under the program folder's Export folder (created when
// missing): a workbook (text cells, no header, at most 65,535 rows) or a comma-separated UTF-8 text
// file (no header, no quoting, CR LF). The file is registered as a temporary file; it takes its name with
// the command's commit (at once outside a transaction), so a failed export leaves the earlier file.

#include <string>

// Writes the SELECT's rows to Export/<baseName>.xlsx (workbook) or Export/<baseName>.txt, replacing a
// file of that name. True with the full path; false with the message for the page: the workbook
// writer's own, or "导出数据错误" for the text file and for a folder that cannot be made.
bool ExportCheckRows(const std::string& select, const std::string& baseName, bool workbook, std::string& path,
                     std::string& message);
