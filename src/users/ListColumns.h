#pragma once
// List parameters of the joins over users, roles and levels: the pages name plain columns, the
// statements need them qualified by their table's alias ("usr_id" is "a.usr_id"). The rewrite works on
// the parsed parameter, so a value that happens to hold a column's name is never touched; the SELECT
// builder then checks every name, operator and value.

#include <string>
#include <utility>
#include <vector>

#include "util/Text.h"

// A column name and what it becomes.
using ColumnRenames = std::vector<std::pair<std::string, std::string>>;

// Renames the items of "fields" by `fieldRenames`, and the condition fields, the "SortItem" columns and
// the "Key" member names by `tailRenames` (names compared without regard to case, blanks around them
// ignored); other names stay. Condition triples on `droppedColumn` (when not empty) are left out.
// False when the parameter is no JSON object; `rewritten` is then unchanged.
bool RenameListColumns(const std::string& parameter, const ColumnRenames& fieldRenames,
                       const ColumnRenames& tailRenames, const std::string& droppedColumn,
                       std::string& rewritten);
