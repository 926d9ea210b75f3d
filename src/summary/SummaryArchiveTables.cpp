/*
 * Builds the SQL that creates, fills, copies and empties a user's archive result tables, all from
 * one list of table descriptions. The loops walk that list and paste a user id after a prefix, so
 * a new table or column is added in the list alone unless it needs its own rule in the live copy.
 * Creation must come before a copy, since the copies insert into tables named after the receiving
 * user. Creation, the live copy and row deletion run their statements as one batch; the copy to
 * another user only appends them and leaves running them to the caller.
 */
#include "summary/SummaryArchiveTables.h"

#include <iterator>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"

namespace {

// One column list serves both sides of a copy, so source and target match by position. TABLE_ID is
// left out of it because its value comes from the caller; the definition must hold it as well as
// the listed columns.
struct ArchiveTable {
    const char* prefix;      // of the archive table
    const char* livePrefix;  // of its live counterpart; SUMMARY_TABLE_XY_DESC has no suffix
    const char* columns;     // copied, in this order, before TABLE_ID
    const char* definition;  // the columns of the CREATE statement
};

// In the fixed order of every copy and deletion.
const ArchiveTable kArchiveTables[] = {
    {"SARC_TABLE_XY_DESC_", "SUMMARY_TABLE_XY_DESC",
     "XY_FLAG,ORDER_NUM,SHOW_CODE,NAME,MEASURE,LAYER,COMB_CODE,SHOW_SWITCH,DATA_TYPE,SHOW_FORMAT,SHORT_CODE",
     "TABLE_ID INTEGER not null, XY_FLAG SMALLINT not null, ORDER_NUM INTEGER not null, SHOW_CODE "
     "VARCHAR(25), "
     "NAME VARCHAR(500), MEASURE VARCHAR(20), LAYER INTEGER, COMB_CODE VARCHAR(300), SHOW_SWITCH INTEGER "
     "check "
     "(SHOW_SWITCH is null or (SHOW_SWITCH in (0,1,2))), DATA_TYPE VARCHAR(30), SHOW_FORMAT VARCHAR(50), "
     "SHORT_CODE VARCHAR(300), primary key (XY_FLAG, ORDER_NUM, TABLE_ID)"},
    {"SARC_UNIT_INDEX_", "SUMMARY_UNIT_INDEX_", "UNIT_CODE,UNIT_NAME,START_PAGE,END_PAGE,ROWS_TOTAL",
     "TABLE_ID INTEGER not null, UNIT_CODE VARCHAR(20) not null, UNIT_NAME VARCHAR(120), START_PAGE INTEGER, "
     "END_PAGE INTEGER, ROWS_TOTAL INTEGER, primary key (TABLE_ID, UNIT_CODE)"},
    {"SARC_TABLE_DATA_", "SUMMARY_TABLE_DATA_", "UNIT_CODE,COMB_CODE,GROUP_NUM,ROW_DATA",
     "TABLE_ID INTEGER not null, UNIT_CODE VARCHAR(20) not null, COMB_CODE VARCHAR(300) not null, GROUP_NUM "
     "INTEGER, ROW_DATA LONG VARCHAR, primary key (TABLE_ID, UNIT_CODE, COMB_CODE)"},
    {"SARC_RESULT_X_", "SUMMARY_RESULT_X_", "COMB_CODE,ORDER_NUM",
     "TABLE_ID INTEGER not null, COMB_CODE VARCHAR(300) not null, ORDER_NUM INTEGER not null, primary key "
     "(COMB_CODE, TABLE_ID)"},
    {"SARC_TABLE_SHOW_", "SUMMARY_TABLE_SHOW_", "UNIT_CODE,XY_FLAG,ORDER_NUM,COMB_CODE,PAGE_NUM,COLUMN_NUM",
     "TABLE_ID INTEGER not null, UNIT_CODE VARCHAR(20) not null, XY_FLAG SMALLINT not null, ORDER_NUM "
     "INTEGER, "
     "COMB_CODE VARCHAR(300) not null, PAGE_NUM INTEGER, COLUMN_NUM INTEGER"},
};

// The new id is pasted as a constant into the select, so the copied rows share it: id 7 for the
// fourth table gives "select COMB_CODE,ORDER_NUM,7 from ...". It is not quoted and must be a whole
// number.
std::string CopyStatement(const ArchiveTable& table, const std::string& target, const std::string& newId,
                          const std::string& source, const std::string& condition) {
    return std::string("insert into ") + target + "(" + table.columns + ",TABLE_ID) select " + table.columns +
           "," + newId + " from " + source + " where " + condition;
}

}  // namespace

void EnsureArchiveResultTables(const std::string& userId) {
    CGSysEnv& env = GetSysEnv();
    if (env.hasTable(kArchiveTables[0].prefix + userId))
        return;
    StringList statements;
    for (const ArchiveTable& table : kArchiveTables)
        statements.push_back(std::string("create table ") + table.prefix + userId + " (" + table.definition +
                             ")");
    env.compileDB(statements);
}

// Two users are involved: the live tables carry the summary user's id, the archive tables the
// current user's.
int CopySummaryResultToArchive(const std::string& tableId, const std::string& tableCode,
                               const std::string& summaryUserId) {
    CGSysEnv& env = GetSysEnv();
    const std::string userId = env.GetCurrentUserID();
    const std::string condition = "TABLE_CODE=" + QuoteSqlText(tableCode);
    // An insert that reads a missing table would fail the batch, so the live tables are looked up
    // first.
    const bool hasUnits = env.hasTable("SUMMARY_UNIT_INDEX_" + summaryUserId);
    const bool hasLayout = env.hasTable("SUMMARY_TABLE_SHOW_" + summaryUserId);
    StringList statements;
    // The index picks the rule, so reordering the list would change which copies are skipped. With
    // a unit index but no layout table, entries 0 to 3 are copied and 4 is left out.
    for (size_t i = 0; i < std::size(kArchiveTables); ++i) {
        const ArchiveTable& table = kArchiveTables[i];
        // The unit index stands for the three tables a run makes together.
        if ((i >= 1 && i <= 3 && !hasUnits) || (i == 4 && !hasLayout))
            continue;
        const std::string source = i == 0 ? std::string(table.livePrefix) : table.livePrefix + summaryUserId;
        statements.push_back(CopyStatement(table, table.prefix + userId, tableId, source, condition));
    }
    return env.compileDB(statements) == 0 ? 0 : -1;
}

// Existence is not tested here, unlike in the live copy: the result tables of both users must be
// there when the statements run.
void AppendArchiveCopyStatements(const std::string& newId, const std::string& sourceId,
                                 const std::string& targetUserId, StringList& statements) {
    const std::string userId = GetSysEnv().GetCurrentUserID();
    for (const ArchiveTable& table : kArchiveTables)
        statements.push_back(CopyStatement(table, table.prefix + targetUserId, newId, table.prefix + userId,
                                           "TABLE_ID=" + sourceId));
}

// The same condition goes to the five tables, so it may only name columns they share, such as
// TABLE_ID; UNIT_CODE, for one, is missing from SARC_RESULT_X_.
int DeleteArchivedResultRows(const std::string& condition) {
    const std::string userId = GetSysEnv().GetCurrentUserID();
    StringList statements;
    for (const ArchiveTable& table : kArchiveTables)
        statements.push_back(std::string("delete from ") + table.prefix + userId + " where " + condition);
    return GetSysEnv().compileDB(statements) == 0 ? 0 : -1;
}

// SARC_TABLE has no user suffix, so only the condition limits whose entries are deleted.
int DeleteArchivedTableRows(const std::string& condition) {
    return GetSysEnv().updateDB("delete from SARC_TABLE where " + condition) == 0 ? 0 : -1;
}

int DeleteArchivedTableLinks(const std::string& condition) {
    return GetSysEnv().updateDB("delete from RL_SARC_TABLE_CLASS where " + condition) == 0 ? 0 : -1;
}
