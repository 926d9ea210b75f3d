#include "db/TableColumns.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "util/AsciiText.h"

StringList GetTableColumnNames(const std::string& table) {
    StringList names;
    // table_info answers (cid, name, type, notnull, dflt_value, pk) per column.
    for (const StringList& row :
         CDatabaseHolder::getTableRows("PRAGMA table_info(" + QuoteSqlName(table) + ")")) {
        if (row.size() > 1)
            names.push_back(row[1]);
    }
    return names;
}

bool IsTableColumn(const std::string& table, const std::string& name) {
    return AreTableColumns(table, {name});
}

bool AreTableColumns(const std::string& table, const StringList& names) {
    StringList columns = GetTableColumnNames(table);
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const std::string& column) { return EqualsNoCaseAscii(column, name); });
    });
}
