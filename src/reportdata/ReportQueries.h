#pragma once
// Reading the main database where a failed statement must not pass for an empty result.

#include <optional>
#include <string>

#include "util/Text.h"

// The first cell of the first row; nullopt when the statement fails or gives no row.
std::optional<std::string> QueryFirstCell(const std::string& sql);
// Every row (NULL as the empty text) into `rows`; false when the statement fails.
bool QueryRows(const std::string& sql, RowList& rows);
// Whether the main database has a table of this name, compared without regard to case as SQL does.
bool HasTableNamed(const std::string& name);
