/*
 * Reads the column names of a table in the main database and checks given names against them. Both
 * functions report a failed read by their return value, apart from the answer in the output
 * argument.
 */
#include "db/TableColumns.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "util/AsciiText.h"

bool ReadTableColumnNames(const std::string& table, StringList& names) {
    names.clear();
    RowList rows;
    // table_info answers (cid, name, type, notnull, dflt_value, pk) per column.
    if (!GetMainDatabase().tryGetRows("PRAGMA table_info(" + QuoteSqlName(table) + ")", rows))
        return false;
    for (const StringList& row : rows) {
        if (row.size() > 1)
            names.push_back(row[1]);
    }
    return true;
}

bool CheckTableColumns(const std::string& table, const StringList& names, bool& allColumns) {
    // Set before the read, so that a failed one leaves false and not the caller's old value.
    allColumns = false;
    StringList columns;
    if (!ReadTableColumnNames(table, columns))
        return false;
    allColumns = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const std::string& column) { return EqualsNoCaseAscii(column, name); });
    });
    return true;
}
