#pragma once
// Column names that come from a page are checked against the table before they reach SQL text: a
// name that is no column of the table never becomes part of a statement. Each read answers false when
// it fails, which the caller must not take for "no such column".

#include <string>

#include "util/Text.h"

// The columns of a table of the main database, in table order; no names when the table is missing.
[[nodiscard]] bool ReadTableColumnNames(const std::string& table, StringList& names);

// Whether every name is exactly a column of the table, letters compared without regard to ASCII case
// (true for no names).
[[nodiscard]] bool CheckTableColumns(const std::string& table, const StringList& names, bool& allColumns);
