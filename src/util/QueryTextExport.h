#pragma once
// The rows of a SELECT on the main database as a separated text file in the system code page.

#include <string>

// Writes the rows (no header; each value followed by the separator, the last by a line end, written
// as CR LF; NULL as the empty text) into the target file. The file is written beside the target first
// and moved into place only when complete, so a failure leaves no target behind. 0 on success; -1
// when the query or a write fails or the target exists already.
int ExportQueryToTxtFile(const std::string& sql, const std::string& targetPath, const std::string& separator);
