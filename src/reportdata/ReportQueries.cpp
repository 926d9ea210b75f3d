#include "reportdata/ReportQueries.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"

std::optional<std::string> QueryFirstCell(const std::string& sql) {
    CppSQLite3Table table = GetSysEnv().getTable(sql);
    if (table.GetRowCountOrZero() < 1 || table.GetColumnCount() < 1)
        return std::nullopt;
    return table.GetCellText(0);
}

bool QueryRows(const std::string& sql, RowList& rows) {
    rows.clear();
    try {
        CppSQLite3Table table = GetSysEnv().connection.LoadTable(sql);
        for (int r = 0; r < table.GetRowCountOrZero(); ++r) {
            table.SelectRow(r);
            StringList row;
            for (int c = 0; c < table.GetColumnCount(); ++c)
                row.push_back(table.GetCellText(c));
            rows.push_back(std::move(row));
        }
        return true;
    } catch (const CppSQLite3Exception&) {
        rows.clear();
        return false;
    }
}

bool HasTableNamed(const std::string& name) {
    return !GetSysEnv().isCountZero(
        "select count(*) from sqlite_master where type='table' and upper(name)=upper(" + QuoteSqlText(name) +
        ")");
}
