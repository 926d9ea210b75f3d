#pragma once
// Column names that come from a page are checked against the table before they reach SQL text: a
// name that is no column of the table never becomes part of a statement.

#include <string>

#include "util/Text.h"

// The columns of a table of the main database, in table order; no names when the table is missing.
StringList GetTableColumnNames(const std::string& table);

// Whether the name is exactly a column of the table, letters compared without regard to ASCII case.
bool IsTableColumn(const std::string& table, const std::string& name);

// Whether every name is a column of the table (true for no names).
bool AreTableColumns(const std::string& table, const StringList& names);
