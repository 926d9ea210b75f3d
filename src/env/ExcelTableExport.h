#pragma once
// A plain grid of texts written as a new one-sheet workbook: written cells are text cells, so
// "00123" stays "00123" (a query's values may be numbers, below). No header row: the first data row lands in
// row 1. The workbook is made beside the file and checked; it takes the file's name with the command's commit
// (at once outside a transaction), so a failure leaves the earlier file.

#include <string>

#include "util/Text.h"

// The most rows a table export writes.
inline constexpr int kMaxExcelTableRows = 65535;

// Writes the rows; the first row's length fixes the number of columns written. Below the first row,
// a value of a column from `textColumns` on that is a number as a program writes one (no leading zero
// but before the point, no sign but minus: "12", "-0.5", not "007") is written as a number; every
// other value as text (every value, when `textColumns` is negative). A cell marked in `texts` (same
// rows and columns; missing marks are false) is a text whatever it reads as. False when there is
// nothing to write (the caller refuses an empty result first) or the file cannot be written; only the
// latter shows a message. A number of a column given places in `places` (-1: none) shows them as its
// number format ("0.00").
bool ExportQueryResultToExcel(const RowList& rows, const std::string& file, int textColumns = -1,
                              const std::vector<std::vector<bool>>& texts = {},
                              const std::vector<int>& places = {});

// Runs the SELECT on the main database and writes its rows. False with the reason in `message` when
// there is no data, more than kMaxExcelTableRows rows, or the file cannot be written.
bool ExportTableToExcel(const std::string& select, const std::string& file, std::string& message);
