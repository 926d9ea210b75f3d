/*
 * Builds, finds and removes the tables of report partitions by composing SQL text and running it
 * through GetSysEnv(). RE_RPT_DIV ties a table type and period to a CODE, and that code ends the
 * name of each table of the partition. CreateStorePartition takes a new code there, reads the
 * type's data types from its JSON property and hands each to CreateStoreTables; DropTabTypeStorage
 * follows the same links and deletes them last. Readers go through the row-source functions, which
 * put an empty selection in place of a missing table. The only state shared between calls is the
 * database itself.
 */
#include "periods/StorePartitions.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// Replies are complete JSON texts: state "0" is a failure, "1" a success, and value the message. A
// failed statement is reported by the step it belongs to, without its SQL error.
const char* const kReplyStoreTablesFailed = R"({"state":"0","value":"创建数据存储相关表失败"})";
const char* const kReplyProgramError = R"({"state":"0","value":"程序执行错误"})";
const char* const kReplyFieldTypesFailed = R"({"state":"0","value":"获取表种下的数据类型失败"})";
const char* const kReplyPeriodInitFailed = R"({"state":"0","value":"报告期初始化失败"})";
const char* const kReplyDropFailed = R"({"state":"0","value":"删除报告期失败"})";
const char* const kReplyDropDone = R"({"state":"1","value":"删除报告期成功"})";

// The tables of a partition for the data types, in the order they are dropped: RI_, CA_RI_, then per
// type ST_ (NINT only), DA_, CA_DA_, DE_DA_. A type without integer cells may have a state table too
// (made by its first report step): it goes last.
StringList PartitionTables(const std::string& code, const StringList& types) {
    // The two index tables must stay the first two entries: DropTabTypeStorage rotates exactly two
    // to the end. For code 7 with type NINT the list is RI_7, CA_RI_7, ST_7_NINT, DA_7_NINT,
    // CA_DA_7_NINT, DE_DA_7_NINT.
    StringList tables = {"RI_" + code, "CA_RI_" + code};
    for (const std::string& type : types) {
        if (type == "NINT")
            tables.push_back(FormatStateTableName(code));
        for (const char* prefix : {"DA_", "CA_DA_", "DE_DA_"})
            tables.push_back(prefix + code + "_" + type);
    }
    if (std::find(types.begin(), types.end(), "NINT") == types.end())
        tables.push_back(FormatStateTableName(code));
    return tables;
}

std::string FormatStateTableCreateSql(const std::string& table) {
    return "create table " + table +
           " ( VID NUMERIC(20) not null,SID SMALLINT not null,XID INTEGER not null,YID INTEGER not "
           "null,VAL INTEGER,primary key (VID, SID, XID, YID));";
}

// A selection of no rows with the columns of a cell or state table.
const char* const kNoCellRows = "(select 0 as VID,0 as SID,0 as XID,0 as YID,NULL as VAL where 0)";

}  // namespace

bool TryHasTableNamed(const std::string& name, bool& has) {
    bool zero = true;
    // On a failed read `has` keeps what the caller put there, so callers that go on regardless
    // must set it first.
    if (!GetSysEnv().tryIsCountZero(
            "select count(*) from sqlite_master where type='table' and upper(name)=upper(" +
                QuoteSqlText(name) + ")",
            zero))
        return false;
    has = !zero;
    return true;
}

// Folds a failed look-up into "no such table"; a step that creates or deletes on the answer needs
// TryHasTableNamed instead.
bool HasTableNamed(const std::string& name) {
    bool has = false;
    return TryHasTableNamed(name, has) && has;
}

std::string FormatStateTableName(const std::string& code) {
    return "ST_" + code + "_NINT";
}

bool HasStateTable(const std::string& code) {
    return HasTableNamed(FormatStateTableName(code));
}

namespace {

// The table itself when it exists or its existence cannot be read (a statement on it then runs as it
// should, or fails), the selection of no rows only when it is known to be missing.
std::string RowsSource(const std::string& table) {
    bool present = false;
    // The conditional binds last: (look-up failed or table present) ? table : no rows.
    return !TryHasTableNamed(table, present) || present ? table : kNoCellRows;
}

}  // namespace

std::string StateRowsSource(const std::string& code) {
    return RowsSource(FormatStateTableName(code));
}

// A failed look-up leaves `source` as it was, whereas TryCellRowsSource sets it even then.
bool TryStateRowsSource(const std::string& code, std::string& source) {
    bool has = false;
    if (!TryHasTableNamed(FormatStateTableName(code), has))
        return false;
    source = has ? FormatStateTableName(code) : kNoCellRows;
    return true;
}

bool EnsureStateTable(const std::string& code) {
    bool has = false;
    // The CREATE text has no "if not exists" and would fail on a table already there, so an unread
    // catalogue ends the call here instead of counting as a missing table.
    if (!TryHasTableNamed(FormatStateTableName(code), has))
        return false;
    return has || GetSysEnv().createTable(FormatStateTableCreateSql(FormatStateTableName(code)));
}

std::string CellRowsSource(const std::string& code, const std::string& dataType) {
    return RowsSource("DA_" + code + "_" + dataType);
}

bool TryCellRowsSource(const std::string& code, const std::string& dataType, std::string& source) {
    const std::string table = "DA_" + code + "_" + dataType;
    bool has = false;
    const bool read = TryHasTableNamed(table, has);
    source = has ? table : kNoCellRows;
    return read;
}

std::string GetDataTypeSqlType(const std::string& dataType) {
    // NINT becomes INT and then INTEGER, CCHAR becomes CHAR and then VARCHAR(50). An empty or
    // one-letter name gives empty text, which would leave VAL without a declared type.
    std::string rest = dataType.empty() ? std::string() : ToUpperAscii(dataType.substr(1));
    if (rest == "INT")
        return "INTEGER";
    if (rest == "CHAR")
        return "VARCHAR(50)";
    if (rest == "FLOAT")
        return "FLOAT";
    return rest;
}

std::string FormatReportIndexCreateSql(const std::string& code) {
    return "create table RI_" + code +
           " (VID NUMERIC(20) not null,TAB_TYPE_ID BIGINT,RPT_CODE VARCHAR(20) not null,PERIOD VARCHAR(8) "
           "not "
           "null,MGT_LEVEL VARCHAR(30) not null,LAST_MODIFY FLOAT,CREAT_TIME FLOAT not null,primary key "
           "(VID),foreign key (TAB_TYPE_ID) references RE_TAB_TYPE (TAB_TYPE_ID));";
}

std::string FormatReportIndexIndexSql(const std::string& code) {
    return "create index index_RI_" + code + " on RI_" + code + "(RPT_CODE)";
}

// EnsurePartitionOrderIndexes looks for exactly this name, index_RI_<code>_ORDER, so the two must
// change together.
std::string FormatReportIndexOrderIndexSql(const std::string& code) {
    return "create index index_RI_" + code + "_ORDER on RI_" + code + "(RPT_CODE, VID)";
}

bool EnsurePartitionOrderIndexes() {
    CGSysEnv& env = GetSysEnv();
    // Partitions made before the list was ordered on an index of its own; the index changes no row.
    RowList missing;
    // Strips "RI_" to get the code, so RI_12 gives 12 while RI_12a is passed over. The glob test
    // alone would let an empty code through, hence NAME<>'RI_'. As only digits remain, the code
    // can go into the index statement unquoted.
    if (!env.tryGetRows(
            "select substr(NAME, 4) from SQLITE_MASTER m where TYPE='table' and substr(NAME, 1, 3)='RI_' and "
            "NAME<>'RI_' and substr(NAME, 4) not glob '*[^0-9]*' and not exists (select 1 from SQLITE_MASTER "
            "where TYPE='index' and NAME='index_RI_' || substr(m.NAME, 4) || '_ORDER')",
            missing))
        return false;
    // With nothing to add no transaction is begun, so a repeated call costs one catalogue read.
    if (missing.empty())
        return true;
    if (env.beginTransaction() != 0)
        return false;
    for (const StringList& row : missing)
        if (env.updateDB(FormatReportIndexOrderIndexSql(row[0])) != 0) {
            // All or nothing: the indexes already made in this run go too, and the next call finds
            // the same partitions again.
            env.rollbackTransaction();
            return false;
        }
    if (env.commitTransaction() == 0)
        return true;
    // A COMMIT refused because the database is busy leaves SQLite's transaction open, so it must
    // be ended here.
    env.rollbackTransaction();
    return false;
}

std::string FormatCellTableCreateSql(const std::string& code, const std::string& dataType,
                                     const std::string& sqlType) {
    return "create table DA_" + code + "_" + dataType +
           " (VID NUMERIC(20) not null,SID SMALLINT not null,XID INTEGER not null,YID INTEGER not null,VAL " +
           sqlType + ",primary key (VID, SID, XID, YID));";
}

bool GetTabTypeFieldTypes(const std::string& tabTypeId, StringList& types) {
    bool ran = true;
    return GetTabTypeFieldTypes(tabTypeId, types, ran);
}

bool GetTabTypeFieldTypes(const std::string& tabTypeId, StringList& types, bool& ran) {
    ran = true;
    // A malformed id is not a failed read: the result is false while `ran` stays true.
    if (!IsIdText(tabTypeId))
        return false;
    RowList rows;
    ran = GetSysEnv().tryGetRows(
        " select TAB_TYPE_PROPERTY from RE_TAB_TYPE where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) + " ",
        rows);
    // Reached both after a failed read and for an unknown type; only `ran` tells the two apart.
    if (rows.empty())
        return false;
    std::string fieldTypes;
    if (!GetJsonPathValue(fieldTypes, "field_type#", rows.back()[0], 1))
        return false;
    RowList typeRows;
    if (!ParseJsonRows(typeRows, fieldTypes))
        return false;
    // Takes the first cell of each row: " CCHAR ", "" and "NINT" append CCHAR and NINT. Nothing is
    // appended before the whole array has parsed, and an array of blanks still returns true.
    for (const StringList& row : typeRows) {
        std::string type = row.empty() ? std::string() : TrimAsciiSpace(row[0]);
        if (!type.empty())
            types.push_back(type);
    }
    return true;
}

bool GetFormDataTypes(const std::string& formCode, StringList& types) {
    RowList rows;
    if (!GetSysEnv().tryGetRows("select STRU_DESC from re_form where FORM_CODE=" + QuoteSqlText(formCode),
                                rows) ||
        rows.empty() || rows.back()[0].empty())
        return false;
    std::string item;
    if (!GetJsonPathValue(item, "Item#", rows.back()[0], 1))
        return false;
    // These two are given to any form whose Item can be read, whatever the Item holds; only NFLOAT
    // depends on its text.
    types.push_back("CCHAR");
    types.push_back("NINT");
    // NFLOAT closing a list: "NFLOAT"]" in compact text, "NFLOAT" ]" in the styled text of an array.
    std::string upper = ToUpperAscii(item);
    // The search text is seven characters long, so at + 7 is the first place after the closing
    // quote. In ["NINT","NFLOAT" ] it is found at 9 and the next non-blank, at 17, is the bracket:
    // NFLOAT is added. Before a comma the search goes on.
    for (size_t at = upper.find("NFLOAT\"", 1); at != std::string::npos;
         at = upper.find("NFLOAT\"", at + 1)) {
        size_t next = upper.find_first_not_of(" \t\r\n", at + 7);
        if (next != std::string::npos && upper[next] == ']') {
            types.push_back("NFLOAT");
            break;
        }
    }
    return true;
}

bool GetNewStoreCode(const std::string& tabTypeId, const std::string& periods, std::string& code) {
    code.clear();
    // Unusable arguments count as "no partition", true with an empty code, where TryGetStoreCodes
    // answers false. The id is pasted unquoted and so must pass IsIdText; periods goes in as it
    // stands, so the caller must have quoted its codes.
    if (tabTypeId.empty() || periods.empty() || !IsIdText(tabTypeId))
        return true;
    bool found = false;
    return GetSysEnv().tryGetFirstCell("select CODE from RE_RPT_DIV where NEW_FLAG = 1 and TAB_TYPE_ID = " +
                                           tabTypeId + " and PERIOD in (" + periods + ")",
                                       code, found);
}

bool TryGetStoreCodes(const std::string& tabTypeId, const std::string& periods, StringList& codes) {
    if (tabTypeId.empty() || periods.empty() || !IsIdText(tabTypeId))
        return false;
    RowList rows;
    if (!GetSysEnv().tryGetRows("select CODE from RE_RPT_DIV where TAB_TYPE_ID = " + tabTypeId +
                                    " and PERIOD in (" + periods + ")",
                                rows))
        return false;
    // Codes are added behind what the list already holds and may repeat: one CODE serving two of
    // the periods is appended twice.
    for (const StringList& row : rows)
        codes.push_back(row[0]);
    return true;
}

bool GetStoreCodes(const std::string& tabTypeId, const std::string& periods, StringList& codes) {
    // The caller's list may not be empty at the start, so only its growth shows that a partition
    // was found.
    const size_t before = codes.size();
    return TryGetStoreCodes(tabTypeId, periods, codes) && codes.size() > before;
}

bool AreStoreCodesExclusive(const std::string& tabTypeId, const std::string& period,
                            const StringList& codes) {
    // A failed read counts as shared: the callers' way for shared partitions is right for any.
    for (const std::string& code : codes) {
        // One row for another type or another period is enough to share a code: if code 7 is
        // listed for type 3 in periods A and B, asking for type 3 and A gives false.
        bool alone = false;
        if (!GetSysEnv().tryIsCountZero("select 1 from RE_RPT_DIV where CODE=" + QuoteSqlText(code) +
                                            " and (TAB_TYPE_ID<>" + QuoteSqlText(tabTypeId) + " or PERIOD<>" +
                                            QuoteSqlText(period) + ")",
                                        alone) ||
            !alone)
            return false;
    }
    return true;
}

std::string CreateStoreTables(const std::string& code, const std::string& dataType, int checkExisting) {
    CGSysEnv& env = GetSysEnv();
    std::string type = TrimAsciiSpace(dataType);
    // Codes and type names become table names: only digits and plain letters may.
    if (!IsIntegerText(code) || type.empty() ||
        type.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
            std::string::npos)
        return kReplyStoreTablesFailed;
    // With checkExisting 0 this stays false, and a table already there then makes its CREATE fail.
    bool existing = false;
    if (checkExisting && !env.tryHasRow("select 1 from sqlite_master where type='table' and name='DA_" +
                                            code + "_" + type + "'",
                                        existing))
        return kReplyStoreTablesFailed;
    // The DA_ table stands for the whole set: the others are not looked at, so a set that failed
    // halfway must be undone, not kept.
    if (existing)
        return R"({"state":"1"})";
    std::string sqlType = GetDataTypeSqlType(type);
    std::string suffix = code + "_" + type;
    if (!env.createTable(FormatCellTableCreateSql(code, type, sqlType)) ||
        !env.createTable("create index idx_DA_" + suffix + "_V on DA_" + suffix + " (vid);"))
        return kReplyStoreTablesFailed;
    // A report step may have made the state table before the type gained its integer cells.
    bool stateTable = false;
    if (sqlType == "INTEGER" &&
        (!TryHasTableNamed("ST_" + suffix, stateTable) ||
         (!stateTable && !env.createTable(FormatStateTableCreateSql("ST_" + suffix)))))
        return kReplyStoreTablesFailed;
    // Unlike DA_, the staging tables have no primary key, so the same cell may be staged in
    // several rows.
    for (const char* prefix : {"CA_DA_", "DE_DA_"})
        if (!env.createTable(
                std::string("create table ") + prefix + suffix +
                " (VID NUMERIC(20) not null,SID SMALLINT not null,XID INTEGER not null,YID INTEGER "
                "not null,VAL " +
                sqlType + ",FLG INTEGER not null check (FLG between 0 and 4),OPT FLOAT,OPA INTEGER);"))
            return kReplyStoreTablesFailed;
    return R"({"state":"1"})";
}

std::string CreateStorePartition(const std::string& tabTypeId, const std::string& periodCode) {
    CGSysEnv& env = GetSysEnv();
    // The code is worked out inside the insert: an empty table gives 1, a highest code of 7 gives
    // 8. Once the highest code is dropped its number is given out again, so its tables must be
    // gone by then or the creates below fail.
    if (!IsIdText(tabTypeId) ||
        env.insertDB("insert into RE_RPT_DIV(TAB_TYPE_ID,PERIOD,CODE,NEW_FLAG) values(" + tabTypeId + "," +
                     QuoteSqlText(periodCode) + ",(select ifnull(max(CODE)+1,1) from RE_RPT_DIV),1)") != 0)
        return kReplyProgramError;
    std::string code;
    bool found = false;
    // Reads back the code just inserted, which is the highest only while no other writer adds a
    // row in between; the caller's transaction has to ensure that.
    if (!env.tryGetFirstCell("select max(CODE) as maxCode from RE_RPT_DIV", code, found) || code.empty())
        return kReplyProgramError;
    StringList types;
    if (!GetTabTypeFieldTypes(tabTypeId, types))
        return kReplyFieldTypesFailed;
    // The helpers report differently: createTable gives true on success, updateDB gives 0.
    if (!env.createTable(FormatReportIndexCreateSql(code)) ||
        env.updateDB(FormatReportIndexIndexSql(code)) != 0 ||
        env.updateDB(FormatReportIndexOrderIndexSql(code)) != 0 ||
        !env.createTable("create table CA_RI_" + code +
                         " (VID NUMERIC(20) not null,TAB_TYPE_ID BIGINT not null,RPT_CODE VARCHAR(20) not "
                         "null,PERIOD VARCHAR(8) not null,MGT_LEVEL VARCHAR(30) not null,LAST_MODIFY "
                         "FLOAT,CREAT_TIME  FLOAT not null,FLG INTEGER not null,OPT FLOAT,OPA INTEGER);"))
        return kReplyPeriodInitFailed;
    // The reply is compared as text, so both success returns of CreateStoreTables must stay
    // exactly this string. Asking for the existing check makes a type listed twice harmless: the
    // second finds its DA_ table.
    for (const std::string& type : types)
        if (CreateStoreTables(code, type, 1) != R"({"state":"1"})")
            return kReplyPeriodInitFailed;
    return R"({"state":"1","value":"报告期设置成功"})";
}

std::string DropTabTypeStorage(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    std::string tabTypeId;
    ReadKey(parameter, "tab_type_id#", tabTypeId);
    if (!IsIdText(tabTypeId))
        return kReplyDropFailed;
    // A failed read must not make a shared partition look like this type's alone: its tables, with the
    // other types' reports, would be dropped.
    StringList kept, shared;
    RowList codes;
    if (!env.tryGetRows("select distinct CODE from RE_RPT_DIV where TAB_TYPE_ID=" + tabTypeId, codes))
        return kReplyDropFailed;
    // `kept` collects the codes this type alone uses, whose tables are dropped below; `shared`
    // those another type also has. If type 3 has codes 5 and 8 and type 4 has 8, dropping type 3
    // puts 5 in `kept` and 8 in `shared`.
    for (const StringList& row : codes) {
        bool alone = false;
        if (!env.tryIsCountZero("select 1 from RE_RPT_DIV where CODE=" + QuoteSqlText(row[0]) +
                                    " and TAB_TYPE_ID<>" + tabTypeId,
                                alone))
            return kReplyDropFailed;
        (alone ? kept : shared).push_back(row[0]);
    }
    StringList types;
    bool typesRead = true;
    // The result is ignored on purpose: a type without a readable list still loses its index and
    // state tables. Only a failed read stops the drop, since the cell tables to remove would then
    // be unknown.
    GetTabTypeFieldTypes(tabTypeId, types, typesRead);
    if (!typesRead)
        return kReplyDropFailed;
    // "if exists" is needed because the list always names a state table, which a type without
    // integer cells may never have had.
    for (const std::string& code : kept)
        for (const std::string& table : PartitionTables(code, types))
            if (env.deleteDB("drop table if exists " + QuoteSqlName(table)) != 0)
                return kReplyDropFailed;
    // A partition another table type still uses keeps its tables; the dropped type's reports leave it.
    for (const std::string& code : shared) {
        std::string vids = "select VID from RI_" + code + " where TAB_TYPE_ID=" + tabTypeId;
        StringList tables = PartitionTables(code, types);
        // The sub-select finds the type's reports through RI_. Were those rows deleted first, it
        // would come up empty and the cells and states would stay behind. For code 8 the order
        // becomes DA_8_CCHAR and so on, then RI_8, CA_RI_8.
        std::rotate(tables.begin(), tables.begin() + 2, tables.end());  // the index rows last
        for (const std::string& table : tables) {
            // Only the index tables carry TAB_TYPE_ID; the cell, state and staging tables know a
            // report by its VID alone.
            std::string rows = table.starts_with("RI_") || table.starts_with("CA_RI_")
                                   ? "TAB_TYPE_ID=" + tabTypeId
                                   : "VID in (" + vids + ")";
            // DELETE has no "if exists" form, so a table the partition lacks must be skipped by a
            // look-up.
            bool present = false;
            if (!TryHasTableNamed(table, present))
                return kReplyDropFailed;
            if (present && env.deleteDB("delete from " + QuoteSqlName(table) + " where " + rows) != 0)
                return kReplyDropFailed;
        }
    }
    // The RE_RPT_DIV rows go after the tables because they are what leads from the type to its
    // codes.
    if (env.deleteDB("delete from RE_RPT_DIV where TAB_TYPE_ID=" + tabTypeId) != 0 ||
        env.deleteDB("delete from RE_PERIODS_STATE where TAB_TYPE_ID=" + tabTypeId) != 0)
        return kReplyDropFailed;
    return kReplyDropDone;
}
