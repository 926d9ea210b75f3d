#include "env/ImportTempTables.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"

void DropTablesWhere(const std::string& condition) {
    CGSysEnv& env = GetSysEnv();
    CppSQLite3Table names =
        env.getTable("select NAME from SQLITE_MASTER where TYPE='table' and (" + condition + ") ");
    for (int row = 0; row < names.GetRowCountOrZero(); ++row) {
        names.SelectRow(row);
        // Quoted, so that any name the database holds names exactly that table.
        env.dropTable("drop table " + QuoteSqlName(names.GetCellText(0)));
    }
}

void DropAllImportErrorTables() {
    DropTablesWhere("NAME like 'T_PriUni_Err_%' or NAME like 'T_Err_%' or NAME like 'T_Err_Recode_%'");
}

void DropAllImportTempTables() {
    std::string condition;
    for (const char* type : {"CCHAR", "NINT", "NFLOAT"})
        condition += std::string("NAME like 'tmp_") + type + "_%' or ";
    condition += "NAME like 'tmp_RI_%'";
    DropTablesWhere(condition);
}

namespace {

// A LIKE pattern matching names that begin with the prefix taken literally ("_" is a wildcard
// otherwise), for use with ESCAPE '\\'.
std::string LiteralPrefixLike(const std::string& prefix) {
    std::string pattern;
    for (char c : prefix) {
        if (c == '_' || c == '%' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return "NAME like " + QuoteSqlText(pattern + "%") + " escape '\\'";
}

}  // namespace

void DropTaskImportTempTables(long long taskId) {
    const std::string task = std::to_string(taskId);
    std::string condition;
    for (const char* type : {"CCHAR", "NINT", "NFLOAT", "RI"})
        condition += (condition.empty() ? "" : " or ") + LiteralPrefixLike(std::string("tmp_") + type + "_" + task + "_");
    DropTablesWhere(condition);
}

void DropTaskPackageErrorTables(long long taskId) {
    DropTablesWhere(LiteralPrefixLike("T_PriUni_Err_" + std::to_string(taskId) + "_"));
}
