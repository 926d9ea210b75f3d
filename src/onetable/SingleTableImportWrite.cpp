// The writing steps of the single-table import: existing reports rewritten by the import rule, new
// reports added under VIDs after KM_VID, the main/sub rule and the duplicate-code marks. Staging
// table names come from file rows that ReadImportOptions checked (plain names); codes are bound.

#include <algorithm>

#include "datapackage/ExportConditions.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "json/JsonPath.h"
#include "onetable/ImportStaging.h"
#include "onetable/SingleTableImport.h"
#include "periods/ReportSelection.h"
#include "periods/StoreDeletion.h"
#include "periods/StorePartitions.h"
#include "reportdata/DeclaredPlaces.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

// A colon in the report code is the duplicate mark, as in "A01:2". The condition is shared so that
// the error table, the leave-out option and the move all pick the same reports.
constexpr const char* kMarked = "instr(RPT_CODE,':')>0";

// updateDB answers 0 on success, so true here means the statement ran. Drops whose outcome does
// not matter call updateDB directly instead.
bool Exec(const std::string& sql) {
    return GetSysEnv().updateDB(sql) == 0;
}

// The values fill the question marks in the order they stand in the SQL, so a statement built from
// parts must collect them in that same order.
bool Bound(const std::string& sql, const StringList& values) {
    return GetSysEnv().compileDB(sql, values) == 0;
}

// Cuts the last four characters, the ".txt" of a file row's name: "tmp_importlist.txt" gives
// "tmp_importlist". The name must be at least that long, and rows added by hand need the ending
// too.
std::string TableOf(const StringList& row) {
    return row[0].substr(0, row[0].size() - 4);
}

// Upper case makes the comparison independent of spelling; the rows that HandleRecodedReports adds
// say "list" and "data".
std::string KindOf(const StringList& row) {
    return ToUpperAscii(row[1]);
}

// InsertDatas is given the period as an SQL literal, while InsertRIs is given the bare text; the
// two calls must not be mixed up.
std::string Quoted(const std::string& period) {
    return QuoteSqlText(period);
}

// The last table of `type` among the tables and their types (exact comparison); "" when none.
std::string TableOfType(const StringList& tables, const StringList& types, const std::string& type) {
    std::string found;
    // The two lists run in parallel, so types must have an entry for each table. The loop does not
    // stop at a match, which is why a later table of the same type wins.
    for (size_t k = 0; k < tables.size(); ++k)
        if (types[k] == type)
            found = tables[k];
    return found;
}

// The form's data types that the table type stores. A type without integer cells has no table for
// them, and the type id header the import writes for every report has no place there.
bool GetStoredFormDataTypes(const CImportContext& context, StringList& types) {
    StringList stored;
    if (!GetFormDataTypes(context.formCode, types) || !GetTabTypeFieldTypes(context.tabTypeId, stored))
        return false;
    // The form's order is kept and the comparison is exact, so a type spelled in another case
    // counts as not stored.
    std::erase_if(types, [&](const std::string& type) {
        return std::find(stored.begin(), stored.end(), type) == stored.end();
    });
    return true;
}

// The VIDs the query gives, joined by commas; false when it fails.
bool JoinVids(const std::string& sql, std::string& joined) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(sql, rows))
        return false;
    StringList vids;
    // The result is spliced into "in (...)" unbound, so anything that is not id text is dropped
    // here. With no ids left the text is empty and the answer still true; callers test for that
    // before building a statement.
    for (const StringList& row : rows)
        if (!row.empty() && IsIdText(row[0]))
            vids.push_back(row[0]);
    joined = JoinTexts(vids, ",");
    return true;
}

// A staged cell table's count of rows; -1 when the count fails.
long long CountStaged(const std::string& table) {
    long long count = 0;
    return GetSysEnv().tryGetCount("select count(*) from " + table, count) ? count : -1;
}

}  // namespace

// Works in two stages: negative XIDs first become fresh numbers above the stored maximum, then
// rows whose row code is already stored in the same report take over that row's XID. It must run
// before any old cells are deleted, because the stored row codes are read from them and the later
// deletes match on XID.
int RenumberFloatingRows(const CImportContext& context, const StringList& dataTables,
                         const StringList& types) {
    // Without row codes in a floating sub-table there is nothing to match on; the staged XIDs stay
    // as they are and the step counts as done.
    if (context.hasCidCol != "1" || !context.isetCode.empty())
        return 0;
    const std::string f = context.floatingSid;
    // Both ids go into the statements as plain text, so they are checked first.
    if (!IsIdText(f) || !IsIdText(context.newStoreCode))
        return -1;
    CGSysEnv& env = GetSysEnv();
    env.updateDB("drop table if exists temp.tmpvidcode");
    // A stored report's row codes may lie in any partition of the type and period (readers join cells
    // by VID), not only in the one that takes new data.
    std::string rowCodes;
    for (const std::string& code : context.storeCodes) {
        bool missing = false;
        if (!IsIdText(code) ||
            !env.tryIsCountZero(
                "select 1 from sqlite_master where type='table' and name='DA_" + code + "_CCHAR'", missing))
            return -1;
        // A partition without a text table holds no row codes and is passed over; a failed lookup
        // ends the step instead.
        if (missing)
            continue;
        rowCodes += (rowCodes.empty() ? "" : " union all ") + std::string("select vid,xid,val from DA_") +
                    code + "_CCHAR where yid=0 and sid=" + f;
    }
    // No partition with a text table leaves the union empty, and that is a failure, not an empty
    // match.
    if (rowCodes.empty() || !Exec("create temp table tmpvidcode as " + rowCodes))
        return -1;
    std::string maxText;
    bool found = false;
    if (!env.tryGetFirstCell("select MAX(XID) from tmpvidcode", maxText, found))
        return -1;
    // The maximum spans the stored rows of this sub-table in all reports, not one report. With no
    // stored row MAX gives no number, and counting starts from 0.
    const std::string max = IsIdText(maxText) ? maxText : "0";
    // Subtracting a negative XID adds it: with a maximum of 40, XID -1 becomes 41 and -2 becomes
    // 42. The same formula runs on each data table, so the cells of one row stay together across
    // value types.
    for (const std::string& d : dataTables)
        if (!Exec("update " + d + " set XID=" + max + "-XID where XID<0 and SID in (" + f + ")"))
            return -1;
    std::string c;
    // Row codes are text cells, so the text table drives the matching for the other types; without
    // it the step fails.
    for (size_t k = 0; k < dataTables.size() && c.empty(); ++k)
        if (ToUpperAscii(types[k]) == "CCHAR")
            c = dataTables[k];
    if (c.empty())
        return -1;
    // The report must match as well as the text, since the same row code may occur in several
    // reports.
    const std::string same = c + ".VID=tmpvidcode.VID and " + c + ".VAL=tmpvidcode.VAL";
    // The new number is kept beside the old one because the statements below still join on the old
    // XID. Example: staged row 3 of report 5 has code "K7", stored there as row 12, so its code
    // cell gets NXID 12 and keeps XID 3. Codes that are not stored leave NXID null.
    if (!Exec("alter table " + c + " add column NXID NUMBER") ||
        !Exec("update " + c + " set NXID=(select XID from tmpvidcode where " + same +
              ") where exists (select 1 from tmpvidcode where " + same + ") and SID in (" + f + ")"))
        return -1;
    env.updateDB("drop table if exists temp.tmpxidnxid");
    const std::string row =
        "tmpxidnxid.VID=" + c + ".VID and tmpxidnxid.SID=" + c + ".SID and tmpxidnxid.XID=" + c + ".XID";
    // This copy of the code cells maps old row number to new. The update after it carries the
    // row's number to its other text cells, replacing an NXID that such a cell got by holding the
    // same text as a row code. A null NXID falls back to the row's own XID.
    if (!Exec("create temp table tmpxidnxid as select vid,sid,xid,yid,nxid from " + c +
              " where yid=0 and SID in (" + f + ")") ||
        !Exec("update " + c + " set NXID=ifnull((select NXID from tmpxidnxid where " + row +
              " and yid=0),XID) where exists (select 1 from tmpxidnxid where " + row + ") and SID in (" + f +
              ") and yid>0"))
        return -1;
    // The other value types find their row through the text table's old XID, so they must be
    // changed while that table still has it. Rows without a text cell are not touched.
    for (size_t k = 0; k < dataTables.size(); ++k) {
        const std::string& d = dataTables[k];
        if (ToUpperAscii(types[k]) == "CCHAR")
            continue;
        const std::string cell =
            c + ".VID=" + d + ".VID and " + c + ".SID=" + d + ".SID and " + c + ".XID=" + d + ".XID";
        if (!Exec("update " + d + " set XID=ifnull((select NXID from " + c + " where " + cell +
                  "),XID) where exists "
                  "(select 1 from " +
                  c + " where " + cell + ") and SID in (" + f + ")"))
            return -1;
    }
    // Last on purpose: once the text table has its new XIDs, the joins above would no longer find
    // the rows. The NXID column stays in the staged table, so later copies must name their
    // columns.
    return Exec("update " + c + " set XID=ifnull(NXID,XID) where SID in (" + f + ")") ? 0 : -1;
}

// Goes partition by partition: renumber floating rows, delete the old cells the rule covers, bring
// the index up to date, then store the staged cells. Deleting after storing would remove the new
// cells too. Any failure returns -1 at once and leaves undoing to the caller's transaction.
long long ReplaceExistingReports(CImportContext& context) {
    CGSysEnv& env = GetSysEnv();
    StringList types;
    CCellPlaces places;
    if (!GetStoredFormDataTypes(context, types) || !places.ReadForTabType(context.tabTypeId, context.period))
        return -1;
    long long count = 0;
    for (const std::string& p : context.filePartitions) {
        std::string list;
        StringList dataTables, dataTypes;
        for (const StringList& row : context.fileRows) {
            if (row[3] != p)
                continue;
            if (KindOf(row) == "LIST")
                list = TableOf(row);
            else if (KindOf(row) == "DATA") {
                dataTables.push_back(TableOf(row));
                dataTypes.push_back(row[2]);
            }
        }
        // A partition without index rows has nothing to rewrite; the others still do.
        if (list.empty())
            continue;
        env.TimeCostRecord("--exeImportLua", "startdelete__" + p);
        if (context.importRule > 0 && RenumberFloatingRows(context, dataTables, dataTypes) != 0)
            return -1;
        // The cells go into the new-data partition while the stored ones may lie in any partition of
        // the type and period (readers join them by VID): old cells are removed from each of them.
        const auto removeOld = [&](int mode, const std::string& select, const std::string& type) {
            // DeleteDataBeforeImport answers 1 on success; the first partition that gives anything
            // else ends the removal and the whole step.
            for (const std::string& code : context.storeCodes)
                if (DeleteDataBeforeImport(mode, code, select, type) != 1)
                    return false;
            return true;
        };
        // The rule decides how much is deleted before the insert. Rule 0 deletes nothing here, and
        // its index rows are inserted further down instead of updated.
        switch (context.importRule) {
            case 0:
                break;
            // Whole reports: the cells of each listed VID go for all stored types, also for types
            // the file has no cells of.
            case 1:
                for (const std::string& type : types)
                    if (!removeOld(1, "select VID from " + list, type))
                        return -1;
                break;
            // Each staged table names rows, and the rows it names are cleared in all types. A row
            // that comes with integer cells alone therefore loses its old text cells as well.
            case 2:
                // A row is replaced whole: its cells of every value type go, whatever types the file holds.
                for (const std::string& type : types)
                    for (const std::string& d : dataTables)
                        for (const char* part : {" where SID=0", " where SID>0"})
                            if (!removeOld(2, "select VID,SID,XID,YID from " + d + part, type))
                                return -1;
                break;
            // Single cells: a type's staged cells clear stored cells of that same type, so cells
            // the file does not mention keep their values.
            case 3:
                for (const std::string& type : types) {
                    const std::string d = TableOfType(dataTables, dataTypes, type);
                    if (d.empty())
                        continue;
                    for (const char* part : {" where SID=0", " where SID>0"})
                        if (!removeOld(3, "select VID,SID,XID,YID from " + d + part, type))
                            return -1;
                }
                break;
            // An unknown rule stops here, before any index row or cell of this partition is
            // written.
            default:
                return -1;
        }
        env.TimeCostRecord("--exeImportLua", "enddelete__" + p);
        env.TimeCostRecord("--exeImportLua", "starupdate__" + p);
        if (context.importRule > 0) {
            // Matched by VID: a partition shared after a division holds other types' reports of the same
            // code. A listed report's index row may stand in another partition than the list's, so every
            // partition is looked at, or the transfer would not see the report changed.
            const std::string now = std::to_string(GetCurrentTimeMs());
            for (const std::string& code : context.storeCodes) {
                const std::string same = " where " + list + ".VID=RI_" + code + ".VID";
                // The condition is used twice, to fetch the level and to limit the update. Without
                // the exists part, reports that are not listed would get a null MGT_LEVEL and a
                // new LAST_MODIFY.
                if (!Exec("update RI_" + code + " set MGT_LEVEL=(select MGT_LEVEL from " + list + same +
                          "), LAST_MODIFY=" + now + " where exists (select 1 from " + list + same + ")"))
                    return -1;
            }
        } else if (InsertRIs(context.tabTypeId, context.period,
                             "select vid,tab_type_id,rpt_code,period,mgt_level,last_modify,creat_time from " +
                                 list) != 1) {
            return -1;
        }
        for (const std::string& type : types) {
            const std::string d = TableOfType(dataTables, dataTypes, type);
            if (d.empty())
                continue;
            // Cells whose report is not in the list would be stored without belonging to a
            // rewritten report, so they are dropped first.
            if (!Exec("delete from " + d + " where vid not in (select vid from " + list + ")"))
                return -1;
            // Rounding changes the staged table itself, so it has to come before InsertDatas
            // copies the cells.
            if (!RoundStagedCells(d, type, places))
                return -1;
            if (InsertDatas(context.tabTypeId, Quoted(context.period), type,
                            "select VID,SID,XID,YID,VAL from " + d) != 1)
                return -1;
        }
        // Counts the index rows, not the cells; a failed count must not be added as -1 to the
        // total.
        const long long listed = CountStaged(list);
        if (listed < 0)
            return -1;
        count += listed;
        env.TimeCostRecord("--exeImportLua", "endupdate__" + p);
    }
    return count;
}

// Only the list loses rows here. The cells of the removed reports stay staged until importNewData
// deletes cells without a list row.
int ApplyMainSubRule(const CImportContext& context, const std::string& newListTable,
                     const std::string& cellTable, std::string& message) {
    if (context.mainFormCode.empty())
        return 0;
    const std::string findings = "T_PriUni_Err_" + context.taskId;
    GetSysEnv().updateDB(" drop table if exists " + findings);
    if (!Exec("create table " + findings + "(RPT_CODE VARCHAR(20),MGT_LEVEL VARCHAR(20))"))
        return -1;
    // The filter comes back as SQL for the codes that may stay. An empty one is a failure: "not in
    // ()" holds for each row in SQLite and would throw out all new reports.
    std::string codes, vids;
    if (!BuildMainSubFormFilterSql(context.formCode, newListTable, cellTable, codes, vids, message,
                                   context.mgtLevel, context.period) ||
        codes.empty())
        return -1;
    const std::string condition = " where RPT_CODE not in (" + codes + ")";
    // The findings must be copied before the delete, since both statements use the same condition
    // on the same list.
    if (!Exec("insert into " + findings + " select RPT_CODE,MGT_LEVEL from " + newListTable + condition) ||
        GetSysEnv().deleteDB("delete from " + newListTable + condition) != 0)
        return -1;
    return 0;
}

// The new number depends on the old VID alone, so the list and its cell tables stay matched though
// each is rebuilt separately.
int RenumberNewVids(const CImportContext& context, const std::string& newListTable) {
    CGSysEnv& env = GetSysEnv();
    int64_t stored = -1;
    if (!GetMaxVid(stored) || stored < 0)
        return -1;
    // With a stored maximum of 100 the base is 101, so VID -1 becomes 102 and -2 becomes 103; 101
    // itself is not given out to negative VIDs.
    const std::string base = std::to_string(stored + 1);
    const std::string scratch = "tmp_oddness_update";
    for (const StringList& row : context.fileRows) {
        const std::string kind = KindOf(row);
        const std::string table = TableOf(row);
        const char* columns = kind == "NEWLIST"
                                  ? "RPT_CODE,MGT_LEVEL,TAB_TYPE_ID,PERIOD,LAST_MODIFY,CREAT_TIME"
                              : kind == "NEWDATA" ? "SID,XID,YID,VAL"
                                                  : nullptr;
        env.updateDB("drop table if exists temp." + scratch);
        if (!columns)
            continue;
        // Each table is rebuilt through the scratch table and takes its old name again, so file
        // rows stay valid. Rows with a VID of 0 or more are left behind, and keys and column
        // constraints are not carried over.
        if (!Exec("create temp table " + scratch + " as select (" + base + "-VID) VID," + columns + " from " +
                  table + " where VID<0") ||
            !Exec("drop table if exists temp." + table) ||
            !Exec("alter table temp." + scratch + " rename to " + table))
            return -1;
    }
    // tryGetCount serves here to read one number, the highest VID in the list; an empty list gives
    // 0 and leaves KM_VID alone.
    long long maximum = 0;
    if (!env.tryGetCount("select ifnull(max(vid),0) from " + newListTable, maximum))
        return -1;
    // Moves the stored maximum on so that the next run numbers after these reports. In the example
    // above KM_VID becomes 103.
    if (maximum > stored + 1 && !Exec("update KM_VID set MAX_VALUE=" + std::to_string(maximum)))
        return -1;
    return 0;
}

// The order matters: the main/sub rule shortens the list, the remaining reports get their final
// VIDs, the index rows go in, and then the cells of the reports still listed.
long long importNewData(CImportContext& context, std::string& message) {
    CGSysEnv& env = GetSysEnv();
    const char* log = "----importNewData";
    env.TimeCostRecord(log, "开始importNewData");
    std::string newList, cellTable;
    StringList tables, tableTypes;
    for (const StringList& row : context.fileRows) {
        if (KindOf(row) == "NEWLIST")
            newList = TableOf(row);
        else if (KindOf(row) == "NEWDATA") {
            tables.push_back(TableOf(row));
            tableTypes.push_back(row[2]);
            if (row[2] == "CCHAR")
                cellTable = TableOf(row);
        }
    }
    // Both a list and a text table are needed, as the main/sub rule reads both; without either one
    // no report is added and the answer is 0, not a failure.
    if (newList.empty() || cellTable.empty())
        return 0;
    StringList types;
    CCellPlaces places;
    if (!GetStoredFormDataTypes(context, types) || !places.ReadForTabType(context.tabTypeId, context.period))
        return -1;
    env.TimeCostRecord(log, "处理h101验证开始");
    if (ApplyMainSubRule(context, newList, cellTable, message) != 0)
        return -1;
    env.TimeCostRecord(log, "处理h101验证结束");
    env.TimeCostRecord(log, "补充VID开始");
    if (RenumberNewVids(context, newList) != 0)
        return -1;
    env.TimeCostRecord(log, "补充VID结束");
    env.TimeCostRecord(log, "更新到正式表开始");
    const std::string index =
        "select vid,tab_type_id,rpt_code,period,mgt_level,last_modify,creat_time from " + newList;
    if (InsertRIs(context.tabTypeId, context.period, index) != 1)
        return -1;
    env.TimeCostRecord(log, "InsertRIs结束：" + index);
    for (const std::string& type : types) {
        const std::string d = TableOfType(tables, tableTypes, type);
        if (d.empty())
            continue;
        // Removes the cells of reports that the main/sub rule or the duplicate handling took off
        // the list. It compares final VIDs, so it has to follow RenumberNewVids.
        const std::string orphans =
            "delete from " + d + " where vid not in (select vid from " + newList + ")";
        if (env.deleteDB(orphans) != 0)
            return -1;
        env.TimeCostRecord(log, "deleteDB结束：" + orphans);
        if (!RoundStagedCells(d, type, places))
            return -1;
        const std::string cells = "select VID,SID,XID,YID,VAL from " + d;
        if (InsertDatas(context.tabTypeId, Quoted(context.period), type, cells) != 1)
            return -1;
        env.TimeCostRecord(log, "InsertDatas结束:" + cells);
    }
    env.TimeCostRecord(log, "更新到正式表结束");
    const long long added = CountStaged(newList);
    env.TimeCostRecord(log, "importNewData结束");
    return added;
}

// Reads the marked reports from the staged new list, so it must run before HandleRecodedReports
// takes them off. The T_Err_Recode_ table must already exist.
int FillRecodeErrTable(const CImportContext& context) {
    std::string newList;
    for (const StringList& row : context.fileRows)
        if (KindOf(row) == "NEWLIST")
            newList = TableOf(row);
    if (newList.empty())
        return 0;
    CGSysEnv& env = GetSysEnv();
    const std::string list = "T_Err_Recode_" + context.taskId;
    if (!Exec("insert into " + list + "(VID,CONTENT_FILE) select VID,RPT_CODE from " + newList + " where " +
              kMarked))
        return -1;
    RowList twice, marked;
    // A marked code that occurs more than once keeps the row with the smallest VID: of -3 and -5,
    // -5 stays. HandleRecodedReports uses the same choice, so both refer to the same report.
    if (!env.tryGetRows(
            "select CONTENT_FILE,min(VID) from " + list + " group by CONTENT_FILE having count(*)>1", twice))
        return -1;
    for (const StringList& row : twice)
        if (row.size() < 2 ||
            !Bound("delete from " + list + " where CONTENT_FILE=? and VID<>?", {row[0], row[1]}))
            return -1;
    if (!env.tryGetRows("select VID, CONTENT_FILE from " + list, marked))
        return -1;
    for (const StringList& row : marked) {
        if (row.size() < 2)
            return -1;
        // The mark is cut at the last colon, so "A01:2" is looked up as "A01" and "A:B:2" as
        // "A:B".
        const size_t colon = row[1].rfind(':');
        const std::string code = colon == std::string::npos ? row[1] : row[1].substr(0, colon);
        StringList parts, values;
        for (const std::string& p : context.storeCodes) {
            parts.push_back("select MGT_LEVEL from RI_" + p + " where RPT_CODE=?");
            values.push_back(code);
        }
        // The code goes in front for the outer question mark and the VID at the end. With two
        // partitions the values are code, code, code, VID, and CONTENT_DB reads like "A01(3)". A
        // code found in no partition leaves it null.
        values.insert(values.begin(), code);
        values.push_back(row[0]);
        if (!Bound("update " + list + " set CONTENT_DB=(select ?||'('||MGT_LEVEL||')' from (" +
                       JoinTexts(parts, " UNION ALL ") + ") limit 1) where VID=?",
                   values))
            return -1;
    }
    return 0;
}

// Copies each report from the new tables to the tables for existing ones, under the VID it is
// stored with. codes and vids run in parallel. The originals stay; the caller deletes them
// afterwards.
int MoveRecodedReportsToList(const std::string& newListTable, const std::string& listTable,
                             const StringList& codes, const StringList& vids, const StringList& newDataTypes,
                             const StringList& dataTypes, const StringList& newDataTables,
                             const StringList& dataTables) {
    CGSysEnv& env = GetSysEnv();
    const std::string indexColumns = "RPT_CODE,MGT_LEVEL,TAB_TYPE_ID,PERIOD,LAST_MODIFY,CREAT_TIME";
    for (size_t i = 0; i < codes.size(); ++i) {
        RowList staged;
        // The pairs were built from codes in this list, so a code that is missing now is a
        // failure. The caller has already reduced repeated codes to one row, which makes the first
        // row the right one.
        if (!env.tryGetRows("select VID from " + newListTable + " where RPT_CODE=" + QuoteSqlText(codes[i]),
                            staged) ||
            staged.empty() || staged[0].empty() || !IsIdText(vids[i]))
            return -1;
        const std::string& from = staged[0][0];
        // The bound VID replaces the staged one: a report staged as -4 and stored as 87 enters the
        // list as 87, and ReplaceExistingReports then treats it as a rewrite.
        if (!Bound("insert into " + listTable + "(VID," + indexColumns + ") select ?," + indexColumns +
                       " from " + newListTable + " where VID=?",
                   {vids[i], from}))
            return -1;
        for (size_t k = 0; k < newDataTables.size(); ++k) {
            std::string target;
            for (size_t j = 0; j < dataTables.size() && target.empty(); ++j)
                if (EqualsNoCaseAscii(dataTypes[j], newDataTypes[k]))
                    target = dataTables[j];
            // Cells of a type that the existing-report tables do not have are not copied.
            if (target.empty())
                continue;
            if (!Bound("insert into " + target + "(VID,SID,XID,YID,VAL) select ?,SID,XID,YID,VAL from " +
                           newDataTables[k] + " where VID=?",
                       {vids[i], from}))
                return -1;
        }
    }
    return 0;
}

// Must run before ReplaceExistingReports and importNewData, because it shifts reports between
// their staging tables and may add file rows and a partition that ReplaceExistingReports reads.
int HandleRecodedReports(CImportContext& context) {
    CGSysEnv& env = GetSysEnv();
    std::string newList, list;
    StringList newTables, newTypes, tables, types;
    for (const StringList& row : context.fileRows) {
        const std::string kind = KindOf(row);
        if (kind == "NEWLIST")
            newList = TableOf(row);
        else if (kind == "LIST")
            list = TableOf(row);
        else if (kind == "NEWDATA") {
            newTables.push_back(TableOf(row));
            newTypes.push_back(row[2]);
        } else if (kind == "DATA") {
            tables.push_back(TableOf(row));
            types.push_back(row[2]);
        }
    }
    if (newList.empty())
        return 0;
    bool anyMarked = false;
    if (!env.tryHasRow("select 1 from " + newList + " where " + kMarked + " limit 1", anyMarked))
        return -1;
    if (!anyMarked)
        return 0;
    // Leaving out: the VIDs are fetched before the list rows go, since the cell tables know a
    // report by VID and not by code.
    if (context.repeatOption == 1) {
        std::string vids;
        if (!JoinVids("select VID from " + newList + " where " + kMarked, vids))
            return -1;
        if (vids.empty())
            return 0;
        if (!Exec("delete from " + newList + " where VID in (" + vids + ")"))
            return -1;
        for (const std::string& t : newTables)
            if (!Exec("delete from " + t + " where VID in (" + vids + ")"))
                return -1;
        return 0;
    }
    // Any option but 1 and 2 leaves the staged tables as they are and reports success; stopping
    // the run is not done here.
    if (context.repeatOption != 2)
        return 0;
    RowList twice;
    if (!env.tryGetRows("select RPT_CODE,min(VID) from " + newList + " where " + kMarked +
                            " group by RPT_CODE having count(*)>1",
                        twice))
        return -1;
    // Takes the extra rows off the list only; their cells go later, when importNewData removes
    // cells without a list row.
    for (const StringList& row : twice)
        if (row.size() < 2 ||
            !Bound("delete from " + newList + " where RPT_CODE=? and VID<>?", {row[0], row[1]}))
            return -1;
    std::vector<std::pair<std::string, std::string>> pairs;
    // A marked report that is both listed and new is taken from the new tables. Its listed row and
    // cells are removed first, so that the move can put the new version under the same VID without
    // doubling it.
    if (!list.empty()) {
        StringList found;
        RowList listed;
        if (!env.tryGetRows("select RPT_CODE,VID from " + list + " where " + kMarked +
                                " and RPT_CODE in (select RPT_CODE from " + newList + " where " + kMarked +
                                ")",
                            listed))
            return -1;
        for (const StringList& row : listed)
            if (row.size() >= 2 && IsIdText(row[1])) {
                pairs.emplace_back(row[0], row[1]);
                found.push_back(row[1]);
            }
        if (!found.empty()) {
            const std::string in = " where vid in (" + JoinTexts(found, ",") + ")";
            if (!Exec("delete from " + list + in))
                return -1;
            for (const std::string& t : tables)
                if (!Exec("delete from " + t + in))
                    return -1;
        }
    }
    const std::string stored =
        BuildReportIndexQuery(context.tabTypeId, QuoteSqlText(context.period), "", "", 1, "", "", 0);
    bool foundStored = false;
    RowList storedMarked;
    if (!stored.empty() &&
        !env.tryGetRows("select RPT_CODE,VID from (" + stored + ") where RPT_CODE in (select RPT_CODE from " +
                            newList + " where " + kMarked + ")",
                        storedMarked))
        return -1;
    for (const StringList& row : storedMarked)
        if (row.size() >= 2 && IsIdText(row[1])) {
            pairs.emplace_back(row[0], row[1]);
            foundStored = true;
        }
    // Stored marked reports were found but the script gave no list file, so empty tables with the
    // staging layout are made to receive them.
    if (foundStored && list.empty()) {
        list = "tmp_importlist";
        env.updateDB(" drop table if exists temp." + list + " ");
        if (!Exec("create temp table " + list +
                  "(VID NUMERIC(20) not null,RPT_CODE VARCHAR(20) not null,MGT_LEVEL VARCHAR(30),TAB_TYPE_ID "
                  "BIGINT,"
                  "PERIOD VARCHAR(8),LAST_MODIFY FLOAT,CREAT_TIME FLOAT,primary key (VID))"))
            return -1;
        context.filePartitions.push_back(context.newStoreCode);
        // There is no file behind this row; the ".txt" is added because TableOf cuts it off again.
        // Without the row ReplaceExistingReports would not see the table.
        context.fileRows.push_back({list + ".txt", "list", "", context.newStoreCode});
        for (const std::string& type : newTypes) {
            const std::string upper = ToUpperAscii(type);
            const char* val = upper == "CCHAR"    ? "VARCHAR(500)"
                              : upper == "NINT"   ? "NUMBER"
                              : upper == "NFLOAT" ? "FLOAT"
                                                  : nullptr;
            // A value type without a known column type cannot be staged, so the step fails instead
            // of losing its cells.
            if (!val)
                return -1;
            const std::string table = "tmp_import_" + upper;
            types.push_back(type);
            tables.push_back(table);
            env.updateDB(" drop table if exists temp." + table + " ");
            if (!Exec("create temp table " + table +
                      "(VID NUMBER(20) not null,SID NUMBER  not null,XID NUMBER  not null,YID NUMBER  not "
                      "null,VAL " +
                      val + ")"))
                return -1;
            // The type is stored in upper case because ReplaceExistingReports looks up tables by
            // exact type.
            context.fileRows.push_back({table + ".txt", "data", upper, context.newStoreCode});
        }
    }
    // One pair per code (case aside), the one found last.
    StringList codes, vids;
    // Walking backwards lets the stored VIDs, which were added last, win over the listed ones.
    // Pairs (A:1, 5), (B:1, 6), (A:1, 9) leave B:1 with 6 and A:1 with 9; inserting at the front
    // keeps the order.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (std::any_of(codes.begin(), codes.end(),
                        [&](const std::string& c) { return EqualsNoCaseAscii(c, it->first); }))
            continue;
        codes.insert(codes.begin(), it->first);
        vids.insert(vids.begin(), it->second);
    }
    // Marked reports without a listed or stored counterpart stay in the new list and keep their
    // marked code.
    if (codes.empty())
        return 0;
    if (const int moved =
            MoveRecodedReportsToList(newList, list, codes, vids, newTypes, types, newTables, tables))
        return moved;
    StringList quoted;
    for (const std::string& code : codes)
        quoted.push_back(QuoteSqlText(code));
    std::string moved;
    // Read after the copy and before the delete: the cells below can be found by these VIDs only
    // while they are known from the list.
    if (!JoinVids("select VID from " + newList + " where RPT_CODE in (" + JoinTexts(quoted, ",") + ")",
                  moved))
        return -1;
    if (moved.empty())
        return 0;
    // Without this the moved reports would be added a second time as new ones by importNewData.
    if (!Exec("delete from " + newList + " where vid in (" + moved + ")"))
        return -1;
    for (const std::string& t : newTables)
        if (!Exec("delete from " + t + " where vid in (" + moved + ")"))
            return -1;
    return 0;
}
