#pragma once
// A plain grid of texts written as a new one-sheet workbook: every written cell is a text cell, so
// "00123" stays "00123". No header row: the first data row lands in row 1. The workbook is made beside
// the file and checked; it takes the file's name with the command's commit (at once outside a
// transaction), so a failure leaves the earlier file.

#include <string>

#include "util/Text.h"

// The most rows a table export writes.
inline constexpr int kMaxExcelTableRows = 65535;

// Writes the rows; the first row's length fixes the number of columns written. False when there is
// nothing to write (the caller refuses an empty result first) or the file cannot be written; only the
// latter shows a message.
bool ExportQueryResultToExcel(const RowList& rows, const std::string& file);

// Runs the SELECT on the main database and writes its rows. False with the reason in `message` when
// there is no data, more than kMaxExcelTableRows rows, or the file cannot be written.
bool ExportTableToExcel(const std::string& select, const std::string& file, std::string& message);
