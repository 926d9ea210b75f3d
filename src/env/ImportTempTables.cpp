#include "env/ImportTempTables.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"

bool DropTablesWhere(const std::string& condition) {
    CGSysEnv& env = GetSysEnv();
    RowList names;
    if (!env.tryGetRows("select NAME from SQLITE_MASTER where TYPE='table' and (" + condition + ") ", names))
        return false;
    bool dropped = true;
    for (const StringList& name : names)
        // Quoted, so that any name the database holds names exactly that table.
        dropped = env.dropTable("drop table " + QuoteSqlName(name[0])) && dropped;
    return dropped;
}

bool DropAllImportErrorTables() {
    return DropTablesWhere("NAME like 'T_PriUni_Err_%' or NAME like 'T_Err_%' or NAME like 'T_Err_Recode_%'");
}

bool DropAllImportTempTables() {
    std::string condition;
    for (const char* type : {"CCHAR", "NINT", "NFLOAT"})
        condition += std::string("NAME like 'tmp_") + type + "_%' or ";
    condition += "NAME like 'tmp_RI_%'";
    return DropTablesWhere(condition);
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
    return "NAME like " + QuoteSqlPattern(pattern + "%") + " escape '\\'";
}

}  // namespace

void DropTaskImportTempTables(long long taskId) {
    const std::string task = std::to_string(taskId);
    std::string condition;
    for (const char* type : {"CCHAR", "NINT", "NFLOAT", "RI"})
        condition += (condition.empty() ? "" : " or ") +
                     LiteralPrefixLike(std::string("tmp_") + type + "_" + task + "_");
    DropTablesWhere(condition);
}

void DropTaskPackageErrorTables(long long taskId) {
    const std::string task = std::to_string(taskId);
    DropTablesWhere(LiteralPrefixLike("T_PriUni_Err_" + task + "_") + " or lower(NAME)=lower(" +
                    QuoteSqlText("T_Err_Cells_" + task) + ")");
}
