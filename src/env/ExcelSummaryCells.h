#pragma once
// The cells of a summary table's layout as the workbook writes them: read by both the sheet's layout
// and its head and body.

#include <string>

#include "util/Text.h"

// A head caption broken into lines of at most 4 characters; a line break already in it counts as one.
std::string WrapHeaderText(const std::string& text);

// A layout's number text read in the system code page (unreadable text gives 0).
int ReadSummaryInt(const std::string& text);
// A head cell that only groups the columns below it ("-1" as its column position).
bool IsSummaryGroupCell(const StringList& cell);
