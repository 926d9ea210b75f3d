#include "compute/CalcImport.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/PageCache.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/PeriodText.h"
#include "periods/StoreDeletion.h"
#include "periods/StorePartitions.h"
#include "reportdata/DeclaredPlaces.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/NumberText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

// What one import works on: the target's table type, period, run level and partitions.
struct ImportTarget {
    std::string tabTypeId, period, level, newCode, folder;
    StringList codes;      // every partition of the type and period
    StringList dataTypes;  // the table type's field types
    std::string refusal;   // why the data refused the result, in words
};

bool Exec(const std::string& sql) {
    return GetSysEnv().updateDB(sql) == 0;
}

bool ExecAll(std::initializer_list<std::string> statements) {
    return std::all_of(statements.begin(), statements.end(),
                       [](const std::string& sql) { return Exec(sql); });
}

void Log(const char* name, const std::string& text) {
    GetSysEnv().TimeCostRecord(name, text);
}

// A text followed by a file name or a statement; nothing is joined while logging is off.
void LogJoined(const char* name, const char* text, const std::string& tail) {
    if (GetSysEnv().prefs.isLogging)
        Log(name, text + tail);
}

// The index rows of the type and period over every partition, as a sub-select with PART, the partition.
std::string AllIndexRows(const ImportTarget& target) {
    std::string rows;
    for (const std::string& code : target.codes)
        rows += (rows.empty() ? "" : " union all ") + std::string("select VID,RPT_CODE,MGT_LEVEL,") +
                QuoteSqlText(code) + " as PART from RI_" + code +
                " where PERIOD=" + QuoteSqlText(target.period) + " and TAB_TYPE_ID=" + target.tabTypeId;
    return "(" + rows + ")";
}

// The VIDs with a state row (reported or accepted) over every partition, as a sub-select.
std::string AllLockedVids(const ImportTarget& target) {
    std::string rows;
    for (const std::string& code : target.codes)
        rows += (rows.empty() ? "" : " union ") + std::string("select VID from ") + StateRowsSource(code);
    return "(" + rows + ")";
}

// A LIKE pattern for the levels under the run's level.
std::string LevelPattern(const ImportTarget& target) {
    return QuoteSqlPattern(target.level + "%");
}

// The work tables are the connection's temporary tables: the next import makes them anew, so their
// rows need no place in the main database, its journal or its commit's syncs; a kill leaves nothing of
// them. The drop by the bare name also removes a table of that name left in the main database by an
// older build, once a connection.
std::string DropWorkTable(const std::string& table) {
    return "DROP TABLE if exists " + table;
}

// Drops and creates a work table of import rows; the serial form carries the row code and an XID.
bool CreateWorkTable(const std::string& table, bool serial, const std::string& valType) {
    const std::string xid = serial ? "CODEXID VARCHAR2(50)" : "XID NUMBER(20)";
    const std::string val = valType.empty() ? "" : ",VAL " + valType;
    return ExecAll({DropWorkTable(table), "CREATE TEMP TABLE " + table +
                                              " (VID NUMBER(20),RPT_CODE VARCHAR2(40),MGT_LEVEL "
                                              "VARCHAR2(30),SID NUMBER(20)," +
                                              xid + ",YID NUMBER(20)" + val + ")"});
}

// The serial form gets its XID column once the file is loaded (the file has none).
bool AddSerialXid(const std::string& table, bool serial) {
    return !serial || Exec("alter table " + table + " add column XID NUMBER(20)");
}

bool LoadWorkFile(const ImportTarget& target, const std::string& name, const std::string& table) {
    // A name from the result names a file of the run folder only.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos ||
        name.find("..") != std::string::npos)
        return false;
    const std::string path = target.folder + name + ".TXT";
    GetSysEnv().ReDeleteTempPathOrFile(path, 0);
    return GetSysEnv().importDelimitedFile(path, table, "\t") == 0;
}

bool RemoveDuplicateCells(const std::string& table) {
    return Exec("DELETE FROM " + table + " WHERE ROWID NOT IN (SELECT MAX(ROWID) FROM " + table +
                " GROUP BY VID,SID,XID,YID" + ")");
}

// A serial row's XID: that of the stored row of the same report and sub-table whose YID 0 cell holds the
// row code, in whichever partition holds the report.
bool ResolveCodeXid(const ImportTarget& target, const std::string& table) {
    for (const std::string& code : target.codes) {
        const std::string rows = "(SELECT XID,VID,SID,VAL FROM DA_" + code + "_CCHAR WHERE YID = 0)";
        if (!Exec("UPDATE " + table + " SET XID = (SELECT T2.XID FROM " + rows + " T2 WHERE " + table +
                  ".SID = T2.SID AND " + table + ".CODEXID = T2.VAL AND " + table +
                  ".VID = T2.VID) WHERE XID IS "
                  "NULL AND EXISTS(SELECT 1 FROM " +
                  rows + " T3 WHERE " + table + ".SID = T3.SID AND " + table + ".CODEXID = T3.VAL AND " +
                  table + ".VID = T3.VID)"))
            return false;
    }
    return true;
}

// Real VIDs by report code for the reports stored under the run's level.
bool MapStoredVids(const ImportTarget& target, const std::string& table) {
    const std::string stored = "(select VID,RPT_CODE from " + AllIndexRows(target) +
                               " where trim(MGT_LEVEL) like " + LevelPattern(target) + ")";
    return Exec("UPDATE " + table + " SET VID = ifnull((SELECT S.VID FROM " + stored +
                " S WHERE S.RPT_CODE = " + table + ".RPT_CODE),VID)");
}

// Reported and accepted reports keep their stored cells: their rows drop out.
bool DropLockedRows(const ImportTarget& target, const std::string& table) {
    return Exec("DELETE FROM " + table + " WHERE VID in " + AllLockedVids(target));
}

bool DeleteDbMatch(const ImportTarget& target, const std::string& file, bool serial) {
    const std::string work = "T_DM_DeleteM";
    const char* name = "------DeleteDbMatch";
    Log(name, "开始删除匹配数据");
    if (!CreateWorkTable(work, serial, "") || !LoadWorkFile(target, file, work) ||
        !AddSerialXid(work, serial) || !Exec("CREATE INDEX " + work + "_Indx ON " + work + "(VID)"))
        return false;
    if (serial && !Exec("UPDATE " + work + " SET XID = -1 WHERE CODEXID = '-1'"))
        return false;
    Log(name, "将匹配文件数据，导入到匹配临时表中");
    if (!RemoveDuplicateCells(work))
        return false;
    Log(name, "删除deleteMatch中的的重复记录");
    if (!MapStoredVids(target, work))
        return false;
    Log(name, "处理vid，将临时表中的vid(-1,-2...)更新为实际的vid。");
    if (!DropLockedRows(target, work))
        return false;
    Log(name, "将上报及验收的报表删除");
    if (serial) {
        if (!ResolveCodeXid(target, work))
            return false;
        Log(name, "如果是流水账则需要xid进行比对和更新xid");
    }
    // Rows of reports not stored keep their negative Lua VID and match nothing.
    const std::string stored = " and VID > 0";
    for (const std::string& type : target.dataTypes) {
        if (DeleteDatas(target.tabTypeId, QuoteSqlText(target.period),
                        "select vid from " + work + " where SID=-1" + stored, type, 1, target.level,
                        1) != 1 ||
            DeleteDatas(
                target.tabTypeId, QuoteSqlText(target.period),
                "select vid,sid,yid from " + work + " where SID <> -1 AND XID = -1 AND YID <> -1" + stored,
                type, 5, target.level, 1) != 1 ||
            DeleteDatas(
                target.tabTypeId, QuoteSqlText(target.period),
                "select vid,sid,xid from " + work + " where SID <> -1 AND XID <> -1 AND YID = -1" + stored,
                type, 2, target.level, 1) != 1 ||
            DeleteDatas(target.tabTypeId, QuoteSqlText(target.period),
                        "select vid,sid from " + work + " where SID <> -1 AND XID = -1 AND YID = -1" + stored,
                        type, 4, target.level, 1) != 1)
            return false;
    }
    Log(name, "遍历类型删除数据");
    std::string count, error;
    if (DeleteRIs(target.tabTypeId, target.period, "select vid from " + work + " where SID=-1" + stored, 1,
                  target.level, 1, count, error, true) != 1)
        return false;
    Log(name, "SID= -1整表删除");
    return true;
}

bool DeleteDbData(const ImportTarget& target, const RowList& rows, bool serial) {
    const char* name = "------DeleteDbData";
    Log(name, "开始数据项删除");
    for (size_t n = 0; n < rows.size(); ++n) {
        if (rows[n].size() < 2)
            return false;
        // The scripts write a delete file for every type a cell could have: a type the table type does
        // not store holds no cell to delete.
        if (std::find(target.dataTypes.begin(), target.dataTypes.end(), rows[n][0]) == target.dataTypes.end())
            continue;
        LogJoined(name, "开始处理：", rows[n][1]);
        const std::string work = "T_D_" + std::to_string(n);
        if (!CreateWorkTable(work, serial, ""))
            return false;
        Log(name, "先删除数据项匹配临时表，然后再创建");
        if (!LoadWorkFile(target, rows[n][1], work))
            return false;
        Log(name, "将数据项文件数据，导入导临时表");
        if (serial) {
            if (!AddSerialXid(work, serial))
                return false;
            Log(name, "包含流水账时，增加字段XID");
        }
        if (!ExecAll({"CREATE INDEX idx_" + work + "_VID ON " + work + "(VID)",
                      "CREATE INDEX idx_" + work + "_RptCode ON " + work + "(RPT_CODE)"}))
            return false;
        Log(name, "创建索引");
        if (!MapStoredVids(target, work))
            return false;
        Log(name, "将VID替换为真实VID");
        if (!DropLockedRows(target, work))
            return false;
        Log(name, "剔出掉已经上报和验收的");
        if (serial) {
            if (!ResolveCodeXid(target, work))
                return false;
            Log(name, "如果是流水账表，需要更新xid");
        }
        if (DeleteDatas(target.tabTypeId, QuoteSqlText(target.period),
                        "select VID,SID,XID,YID  from " + work + " where VID > 0 and XID is not null",
                        rows[n][0], 3, target.level, 1) != 1)
            return false;
        Log(name, "删除符合条件的数据项");
    }
    Log(name, "按数据项删除结束");
    return true;
}

// New row indicators of serial sub-tables: after the largest stored indicator of that report and
// sub-table, compared as numbers, in ascending order of the new row codes.
bool AllocateSerialXids(const ImportTarget& target, const std::vector<std::string>& tables,
                        const std::string& subs) {
    std::string stored;
    for (const std::string& code : target.codes)
        for (const std::string& type : target.dataTypes)
            stored += (stored.empty() ? "" : " union all ") + std::string("select VID,SID,XID from DA_") +
                      code + "_" + type;
    std::string newRows;
    for (const std::string& table : tables)
        newRows += (newRows.empty() ? "" : " union ") + std::string("select VID,SID,CODEXID from ") + table +
                   " where XID is null and SID in (" + subs + ")";
    if (!ExecAll(
            {DropWorkTable("TMP_NEWXID"), "create temp table TMP_NEWXID as " + newRows,
             DropWorkTable("TMP_REALXID"),
             "create temp table TMP_REALXID as select n.VID VID,n.SID SID,n.CODEXID CODEXID,(select count(*) from "
             "TMP_NEWXID m where m.VID=n.VID and m.SID=n.SID and m.CODEXID<=n.CODEXID)+ifnull((select "
             "max(cast(s.XID as integer)) from (" +
                 stored + ") s where s.VID=n.VID and s.SID=n.SID),0) REALXID from TMP_NEWXID n"}))
        return false;
    for (const std::string& table : tables)
        if (!Exec("update " + table + " set XID=(select REALXID from TMP_REALXID t where " + table +
                  ".VID=t.VID and " + table + ".SID=t.SID and " + table +
                  ".CODEXID=t.CODEXID) where XID is null"))
            return false;
    return true;
}

// The reports of the result that are stored nowhere: those of TMP_RI without a stored report of their
// code, as a sub-select.
const char* const kNewReports =
    "(SELECT * FROM TMP_RI WHERE NOT EXISTS (SELECT 1 FROM TMP_DATA_REPLACE R WHERE R.LUAVID = TMP_RI.VID))";

// The reports of the result that are stored nowhere, with new VIDs after the counter's value.
bool InsertNewReports(const ImportTarget& target, const std::vector<std::string>& tables,
                      const std::vector<std::string>& types, const std::string& now) {
    std::string max;
    bool found = false;
    long long base = 0;
    if (!GetSysEnv().tryGetFirstCell("select ifnull(MAX_VALUE,0) from KM_VID", max, found) || !found ||
        !ReadIdText(max, base))
        return false;
    const std::string baseText = std::to_string(base + 1);
    // These are stored in no partition of the type and period (stored codes were updated or set aside
    // above), so no stored report stands in the way of the new ones. Their cells are those of Lua VIDs:
    // the rows of positive VIDs went into stored reports.
    if (!Exec("INSERT INTO RI_" + target.newCode +
              " (VID,TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL,LAST_MODIFY,CREAT_TIME) SELECT (" + baseText +
              "-VID) AS VID,TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL," + now + "," + now + " FROM " +
              kNewReports))
        return false;
    for (size_t i = 0; i < tables.size(); ++i)
        if (!Exec("INSERT INTO DA_" + target.newCode + "_" + types[i] + " (VID,SID,XID,YID,VAL) SELECT " +
                  baseText + "-VID,SID,XID,YID,VAL FROM " + tables[i] + " WHERE VID <= 0 AND VID in (SELECT VID FROM " +
                  kNewReports + ")"))
            return false;
    return Exec("update KM_VID set MAX_VALUE=(select max(VID) from RI_" + target.newCode +
                ") where MAX_VALUE<(select max(VID) from RI_" + target.newCode + ")");
}

// Stored cell s has the key of result cell n: equal as numbers and as the texts the deletion of cells by
// key compares too (1.0 is not 1). A key of integers needs no text (most are, the header cells' always):
// a stored key equal to it as numbers is equal as a text too, as the key columns turn whole reals into
// integers.
std::string SameKey(const std::string& s) {
    std::string sql, integers, cellText, keyText;
    for (const char* column : {"VID", "SID", "XID", "YID"}) {
        sql += (sql.empty() ? "" : " AND ") + s + "." + column + " = n." + column;
        integers += (integers.empty() ? "" : " AND ") + std::string("typeof(n.") + column + ")='integer'";
        cellText += (cellText.empty() ? "" : "||'-'||") + s + "." + column;
        keyText += (keyText.empty() ? "" : "||'-'||") + std::string("n.") + column;
    }
    return sql + " AND (" + integers + " OR " + cellText + " = " + keyText + ")";
}

// The header cells the import writes for the result reports of `tables` (rows T of TMP_RI, VID `vid`,
// those meeting `where`), in a data table of type `type`: level, code and period among the texts, the
// table type among the whole numbers, each report's made in one pass. Rows VID, RPT_CODE, MGT_LEVEL,
// SID, XID, YID, VAL; none for another type.
std::string HeaderCells(const std::string& type, const std::string& vid, const std::string& tables,
                        const std::string& where) {
    std::string yids, values;
    if (type == "CCHAR") {
        yids = "(4),(1),(3)";
        values = "CASE h.column1 WHEN 4 THEN T.MGT_LEVEL WHEN 1 THEN T.RPT_CODE ELSE T.PERIOD END";
    } else if (type == "NINT") {
        yids = "(2)";
        values = "T.TAB_TYPE_ID";
    } else {
        return "";
    }
    return "SELECT " + vid +
           " AS VID,T.RPT_CODE AS RPT_CODE,T.MGT_LEVEL AS MGT_LEVEL,0 AS SID,0 AS XID,h.column1 AS YID," +
           values + " AS VAL FROM " + tables + " CROSS JOIN (VALUES " + yids + ") h WHERE " + where;
}

// Writes header cells into data table d; the serial form holds the header's row code too.
bool InsertHeaderCells(const std::string& d, bool serial, const std::string& cells,
                       const std::string& where) {
    return cells.empty() || Exec("INSERT INTO " + d +
                                 (serial ? " (VID,RPT_CODE,MGT_LEVEL,SID,CODEXID,YID,VAL,XID) SELECT "
                                           "VID,RPT_CODE,MGT_LEVEL,SID,'0',YID,VAL,XID"
                                         : " (VID,RPT_CODE,MGT_LEVEL,SID,XID,YID,VAL) SELECT "
                                           "VID,RPT_CODE,MGT_LEVEL,SID,XID,YID,VAL") +
                                 " FROM (" + cells + ") n" + where);
}

// The real VID that the existing result report of Lua VID `luaVid` takes (one of the stored reports of
// its code, the same wherever asked).
std::string RealVid(const std::string& luaVid) {
    return "(SELECT VID FROM TMP_DATA_REPLACE T2 WHERE T2.LUAVID = " + luaVid + ")";
}

// The real VID of each Lua VID of an existing result report, the one RealVid gives, and the partition
// that holds it: read through this map, a table's rows keep their Lua VIDs, and no pass rewrites every
// row and its index.
const char* const kVidMap = "TMP_VIDMAP";

// The cells data table d (of type `type`) writes into the existing result reports that partition `code`
// holds (`inside`), or into the others: its own rows of those reports and their header cells, once the
// real VIDs are known: in its VID column, or (`mapped`) through kVidMap, its rows still under their Lua
// VIDs. Rows VID, SID, XID, YID, VAL.
std::string ResultCells(const std::string& d, const std::string& type, const std::string& code, bool inside,
                        bool mapped) {
    const std::string part = QuoteSqlText(code);
    const std::string in = inside ? "=" : "<>";
    std::string sql, headers;
    if (mapped) {
        // A VID is stored in one partition only: the map's names it.
        const std::string map = std::string(" JOIN ") + kVidMap + " M ON M.LUAVID = ";
        sql = "SELECT M.VID AS VID,SID,XID,YID,VAL FROM " + d + map + d + ".VID WHERE M.VID > 0 AND M.PART " +
              in + " " + part;
        headers = HeaderCells(type, "M.VID", "TMP_RI T" + map + "T.VID", "M.PART " + in + " " + part);
    } else {
        sql = "SELECT VID,SID,XID,YID,VAL FROM " + d + " WHERE VID > 0 AND VID " +
              (inside ? "IN" : "NOT IN") + " (SELECT VID FROM TMP_DATA_REPLACE WHERE PART = " + part + ")";
        headers = HeaderCells(type, "R.VID", "TMP_RI T JOIN TMP_DATA_REPLACE R ON R.LUAVID = T.VID",
                              "R.PART " + in + " " + part + " AND R.VID = " + RealVid("T.VID"));
    }
    return headers.empty() ? sql : sql + " UNION ALL SELECT VID,SID,XID,YID,VAL FROM (" + headers + ")";
}

// Writes the result cells of data table d into the existing reports where they change the store: a
// cell not stored is inserted, a stored one (the same key) takes the result's value where the value or
// its type differs. A cell of the key left in a partition that does not hold the report goes (a stray
// copy, or the cell of a positive VID the result named without a report of its own: `unmapped`), as it
// would where every result cell were deleted by key and inserted again. The table's key finds the cell
// that deletion would: the key columns keep whole numbers as integers, so keys equal as numbers are
// equal as texts too.
bool WriteResultCells(const ImportTarget& target, const std::string& d, const std::string& type,
                      bool unmapped, bool mapped) {
    for (const std::string& code : target.codes) {
        const std::string cells = "DA_" + code + "_" + type;
        if (!Exec(
                "INSERT INTO " + cells + " (VID,SID,XID,YID,VAL) SELECT VID,SID,XID,YID,VAL FROM (" +
                ResultCells(d, type, code, true, mapped) +
                ") WHERE true ON CONFLICT (VID,SID,XID,YID) DO UPDATE SET VAL = excluded.VAL WHERE NOT (VAL "
                "IS excluded.VAL AND typeof(VAL) = typeof(excluded.VAL))"))
            return false;
        if ((target.codes.size() > 1 || unmapped) &&
            !Exec("DELETE FROM " + cells + " WHERE rowid IN (SELECT s.rowid FROM (" +
                  ResultCells(d, type, code, false, mapped) + ") n CROSS JOIN " + cells + " s ON " +
                  SameKey("s") + ")"))
            return false;
    }
    return true;
}

// The level of each existing result report (TMP_RI against TMP_DATA_REPLACE): its stored level when
// that lies under the run's level and, where the result gives level headers, under the result's level
// too; otherwise the result's level stays, and the report takes it.
bool SetExistingReportLevels(const ImportTarget& target, const std::vector<std::string>& tables,
                             const std::vector<std::string>& types, bool serial) {
    bool headers = false, none = true;
    for (size_t i = 0; i < tables.size() && !headers; ++i) {
        if (types[i] == "CCHAR" &&
            !GetSysEnv().tryIsCountZero("select count(*) from (select 1 from " + tables[i] +
                                            " where SID = 0 AND " + (serial ? "CODEXID = '0'" : "XID = 0") +
                                            " AND YID = 4 limit 1)",
                                        none))
            return false;
        headers = types[i] == "CCHAR" && !none;
    }
    StringList conditions = {" AND MGT_LEVEL_DB like trim(MGT_LEVEL)||'%'"};
    if (!headers)
        conditions.insert(conditions.begin(), "");
    for (const std::string& condition : conditions) {
        const std::string stored =
            "FROM TMP_DATA_REPLACE WHERE MGT_LEVEL_DB <> MGT_LEVEL AND MGT_LEVEL_DB like " +
            LevelPattern(target) + condition;
        // The reports to change are found in one pass, not by a lookup for each: mostly there are none.
        if (!Exec("UPDATE TMP_RI SET MGT_LEVEL = (SELECT MGT_LEVEL_DB " + stored +
                  " AND LUAVID = TMP_RI.VID) WHERE VID IN (SELECT LUAVID " + stored + ")"))
            return false;
    }
    return true;
}

// The key each cell of a work table is held under once (the serial form's rows by their row code).
std::string CellKeyIndex(const std::string& d, bool serial) {
    return "CREATE UNIQUE INDEX " + d + "_Indx ON " + d +
           (serial ? "(VID,SID,CODEXID,YID)" : "(VID,SID,XID,YID)");
}

// A result naming one cell twice is the fault of the script that wrote it, and is refused whatever the
// store holds. Once the real VIDs are in, only a positive VID (`unmapped`) can name a cell of a report
// that a Lua VID names too (each report code keeps one Lua VID, each mapped to a report of its own), or
// one of the header cells the import writes there: only then is the key held once and the header cells
// probed, so that the common road pays no more than its VID index. The log names the cell.
bool IndexRealVids(const std::string& d, const std::string& type, bool serial, bool unmapped) {
    if (!unmapped)
        return Exec("CREATE INDEX " + d + "_Indx ON " + d + "(VID)");
    const std::string key = serial ? "CODEXID" : "XID";
    RowList twice;
    if (!Exec(CellKeyIndex(d, serial))) {
        // Only to name the cell: the import fails whatever this finds.
        if (!GetSysEnv().tryGetRows("SELECT VID,SID," + key + ",YID FROM " + d + " GROUP BY VID,SID," + key +
                                        ",YID HAVING count(*) > 1 LIMIT 1",
                                    twice))
            twice.clear();
    } else {
        const std::string headers =
            HeaderCells(type, "R.VID", "TMP_RI T JOIN TMP_DATA_REPLACE R ON R.LUAVID = T.VID",
                        "R.VID = " + RealVid("T.VID"));
        if (headers.empty())
            return true;
        if (!GetSysEnv().tryGetRows("SELECT h.VID,h.SID,h.XID,h.YID FROM (" + headers + ") h JOIN " + d +
                                        " ON " + d + ".VID = h.VID AND " + d + ".SID = 0 AND " + d + "." +
                                        key + " = " + (serial ? "'0'" : "0") + " AND " + d +
                                        ".YID = h.YID LIMIT 1",
                                    twice))
            return false;
        if (twice.empty())
            return true;
    }
    if (!twice.empty())
        Log("------ReplaceDbData", "计算结果中同一单元格出现两次：" + JoinTexts(twice[0], ","));
    return false;
}

// The first result of a number table `table` (of data type `type`) that the store cannot keep, as the
// refusal of the result naming its cell as the form shows it: a value that is no number (a division by
// zero gives "inf" or "nan"), or a real that needs more significant digits at its places than a real
// keeps. False when it cannot be read.
bool FindRefusedResult(ImportTarget& target, const std::string& table, const std::string& type,
                       const CCellPlaces& places) {
    const bool real = type == "NFLOAT";
    if (!real && type != "NINT")
        return true;
    const std::string select = "select RPT_CODE, SID, XID, YID, VAL from " + table + " where ";
    RowList rows;
    if (!GetSysEnv().tryGetRows(select + "typeof(VAL) not in ('integer','real') limit 1", rows))
        return false;
    std::string reason = "不是数字";
    if (rows.empty() && real) {
        if (!GetSysEnv().tryGetRows(
                select + "not fits_real_digits(VAL, " + places.BuildPlacesSql() + ") limit 1", rows))
            return false;
        reason = DescribeBeyondPrecision();
    }
    if (rows.empty() || rows[0].size() < 5)
        return true;
    std::string cell;
    if (!places.DescribeCell(rows[0][1], rows[0][2], rows[0][3], cell))
        return false;
    target.refusal = "报表" + rows[0][0] + "（" + cell + "）的计算结果" + reason + "（" + rows[0][4] + "）";
    return true;
}

bool ReplaceDbData(ImportTarget& target, const RowList& rows, int method, const std::string& subs,
                   bool serial) {
    CGSysEnv& env = GetSysEnv();
    const char* name = "------ReplaceDbData";
    Log(name, "更新数据");
    if (!ExecAll({DropWorkTable("TMP_RI"),
                  "CREATE TEMP TABLE TMP_RI (VID NUMBER(20),TAB_TYPE_ID NUMBER(20),RPT_CODE VARCHAR2(40),PERIOD "
                  "VARCHAR2(8),MGT_LEVEL VARCHAR2(30))"}))
        return false;
    std::vector<std::string> tables, types;
    auto addTable = [&](const std::string& type, const std::string& file) {
        const std::string table = "TMP_DATA_" + type;
        if (std::find(tables.begin(), tables.end(), table) != tables.end() ||
            std::find(target.dataTypes.begin(), target.dataTypes.end(), type) == target.dataTypes.end() ||
            !CreateWorkTable(table, serial, GetDataTypeSqlType(type)) ||
            (!file.empty() && !LoadWorkFile(target, file, table)) || !AddSerialXid(table, serial) ||
            !ExecAll({"DELETE FROM " + table + " WHERE val is null or val=''",
                      // A result holding a cell twice is refused whatever the store holds for it.
                      CellKeyIndex(table, serial)}))
            return false;
        tables.push_back(table);
        types.push_back(type);
        return true;
    };
    for (const StringList& row : rows)
        if (row.size() < 2 || !addTable(row[0], row[1]))
            return false;
    Log(name, "建立更新数据临时表，导入数据");
    // The header cells of every result report go through these two, where the table type has them (one
    // without integer cells has no cell table for the type id header).
    for (const char* type : {"CCHAR", "NINT"})
        if (std::find(types.begin(), types.end(), type) == types.end() &&
            std::find(target.dataTypes.begin(), target.dataTypes.end(), type) != target.dataTypes.end() &&
            !addTable(type, ""))
            return false;
    std::string union_;
    for (const std::string& table : tables)
        union_ += (union_.empty() ? "" : " UNION ALL ") + std::string("select vid,rpt_code,mgt_level from ") +
                  table;
    // A report code takes the least of its Lua VIDs. Each work table's index is made once its rows are in.
    if (!ExecAll({" INSERT INTO TMP_RI (VID,TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL) SELECT min(VID)," +
                      target.tabTypeId + ",RPT_CODE," + QuoteSqlText(target.period) + ",MGT_LEVEL FROM (" +
                      union_ + ") T1 GROUP BY RPT_CODE",
                  "CREATE INDEX TMP_RI_Indx ON TMP_RI(VID)"}))
        return false;
    // Of several Lua VIDs of one report code only that one keeps its rows. A script gives each report one,
    // so the VIDs of each table are looked up first, along its key.
    for (const std::string& table : tables) {
        bool none = true;
        if (!env.tryIsCountZero("select count(*) from (select 1 from (select VID from " + table +
                                    " group by VID) where VID not in (select VID from TMP_RI) limit 1)",
                                none) ||
            (!none && !Exec("delete from " + table + " where VID not in (select VID from TMP_RI)")))
            return false;
    }
    if (!ExecAll({DropWorkTable("TMP_DATA_REPLACE"),
                  "CREATE TEMP TABLE TMP_DATA_REPLACE (VID NUMBER(20),RPT_CODE VARCHAR2(40),MGT_LEVEL "
                  "VARCHAR2(30),LUAVID "
                  "NUMBER(20),MGT_LEVEL_DB VARCHAR2(30),PART VARCHAR2(20))"}))
        return false;
    Log(name, "创建各种更新用的临时表");
    // A result report exists when its code is stored for the type and period in any partition.
    if (!ExecAll({"INSERT INTO TMP_DATA_REPLACE (VID,RPT_CODE,MGT_LEVEL,LUAVID,MGT_LEVEL_DB,PART) SELECT "
                  "S.VID,T.RPT_CODE,T.MGT_LEVEL,T.VID,S.MGT_LEVEL,S.PART FROM " +
                      AllIndexRows(target) + " S INNER JOIN TMP_RI T ON S.RPT_CODE = T.RPT_CODE",
                  "CREATE INDEX TMP_DATA_REPLACE_Indx ON TMP_DATA_REPLACE(LUAVID)"}))
        return false;
    Log(name, "向[更新VID存储表]表插入记录");
    if (!SetExistingReportLevels(target, tables, types, serial))
        return false;
    // Stored under another level outside the run's (duplicate codes), or reported: neither updated nor
    // created. One table holds both kinds.
    if (!ExecAll(
            {DropWorkTable("TMP_DATA_LOCK"),
             "CREATE TEMP TABLE TMP_DATA_LOCK AS SELECT LUAVID FROM TMP_DATA_REPLACE R WHERE (trim(MGT_LEVEL_DB) "
             "not like " +
                 LevelPattern(target) +
                 " AND MGT_LEVEL_DB <> (SELECT MGT_LEVEL FROM TMP_RI WHERE VID = R.LUAVID)) OR VID in " +
                 AllLockedVids(target)}))
        return false;
    for (const char* text :
         {"向[上报数据存储表]表插入记录：要更新的、又已经上报了的", "查询重码",
          "查询相包容的报表（这些相包容的不能算做重码）", "从重码表中删除相包容的，剩下真正重码的报表"})
        Log(name, text);
    if (!ExecAll({"DELETE FROM TMP_RI WHERE VID in (SELECT LUAVID FROM TMP_DATA_LOCK)",
                  "DELETE FROM TMP_DATA_REPLACE WHERE LUAVID in (SELECT LUAVID FROM TMP_DATA_LOCK)"}))
        return false;
    for (const char* text : {"处理已上报报表", "处理重码情况", "处理重码情况"})
        Log(name, text);
    for (const std::string& d : tables)
        if (!Exec("DELETE FROM " + d + " WHERE vid in (SELECT LUAVID FROM TMP_DATA_LOCK)"))
            return false;
    Log(name, "清理[导入数据表]：删除上报的、删除真正重码的、按数据库中mgtlev修改自己的mgtLevel");
    // The result's own header cells give way to the import's; a new report gets them now, an existing one
    // once its real VID is known.
    for (size_t i = 0; i < tables.size(); ++i) {
        const std::string& d = tables[i];
        const std::string header =
            " WHERE SID = 0 AND " + std::string(serial ? "CODEXID = '0'" : "XID = 0") + " AND YID IN ";
        if ((types[i] == "CCHAR" && !Exec("DELETE FROM " + d + header + "(1,3,4)")) ||
            (types[i] == "NINT" && !Exec("DELETE FROM " + d + header + "(2,5,6)")) ||
            !InsertHeaderCells(d, serial,
                               HeaderCells(types[i], "T.VID", "TMP_RI T",
                                           "T.VID NOT IN (SELECT LUAVID FROM TMP_DATA_REPLACE)"),
                               ""))
            return false;
    }
    Log(name, "建立更新数据临时表，导入数据");
    // Tables whose result named positive VIDs, which no Lua VID is.
    std::vector<bool> unmapped;
    // Tables whose rows keep their Lua VIDs, read through the map (kVidMap).
    std::vector<bool> mapped;
    for (size_t i = 0; i < tables.size(); ++i) {
        const std::string& d = tables[i];
        bool none = true;
        if (!env.tryIsCountZero("select count(*) from (select 1 from " + d + " where VID > 0 limit 1)", none))
            return false;
        unmapped.push_back(!none);
        // Without positive VIDs no cell can meet another once mapped, and the key index stays; the serial
        // form resolves its rows by their real VIDs.
        mapped.push_back(!serial && none);
        if (mapped.back())
            continue;
        // Real VIDs of existing reports. The index is made anew afterwards rather than kept up through a
        // change of every row's VID.
        const std::string realVids = "UPDATE " + d + " SET VID = " + RealVid(d + ".VID") +
                                     " WHERE vid in (SELECT LUAVID FROM TMP_DATA_REPLACE)";
        if (!ExecAll({"DROP INDEX " + d + "_Indx", realVids}) ||
            !IndexRealVids(d, types[i], serial, unmapped.back()))
            return false;
        if (!serial)
            LogJoined(name, "更新临时表中的vid为实际vid：", realVids);
    }
    if (std::find(mapped.begin(), mapped.end(), true) != mapped.end()) {
        // RealVid's row is the first of its Lua VID along the LUAVID index: the least rowid.
        const std::string map = std::string("CREATE TEMP TABLE ") + kVidMap +
                                " AS SELECT LUAVID,VID,PART FROM TMP_DATA_REPLACE WHERE rowid IN (SELECT "
                                "min(rowid) FROM TMP_DATA_REPLACE GROUP BY LUAVID)";
        if (!ExecAll({DropWorkTable(kVidMap), map,
                      std::string("CREATE UNIQUE INDEX ") + kVidMap + "_Indx ON " + kVidMap + "(LUAVID)"}))
            return false;
        for (size_t i = 0; i < tables.size(); ++i)
            if (mapped[i])
                LogJoined(name, "更新临时表中的vid为实际vid：", map);
    }
    if (serial) {
        for (const std::string& d : tables)
            if (!ResolveCodeXid(target, d))
                return false;
        if (!AllocateSerialXids(target, tables, subs))
            return false;
        Log(name, "流水账处理，比对文件和数据库的xid，重新生成");
    }
    // Results are stored as typed values are: whole numbers whole, reals at their declared places.
    CCellPlaces places;
    if (!places.ReadForTabType(target.tabTypeId, target.period))
        return false;
    // Only the cells the form holds: a row set wider than its form lends the results no rows.
    // A number result that would be stored changed, or as text, fails the run, as a result holding a cell
    // twice does.
    for (size_t i = 0; i < tables.size(); ++i) {
        if (!places.DropCellsOutsideForm(tables[i]) ||
            !FindRefusedResult(target, tables[i], types[i], places))
            return false;
        if (!target.refusal.empty()) {
            Log(name, target.refusal);
            return false;
        }
        if (!RoundStagedCells(tables[i], types[i], places))
            return false;
    }
    const std::string now = std::to_string(GetCurrentTimeMs());
    // Cells of existing reports go into the partition that holds the report.
    for (size_t i = 0; i < tables.size(); ++i) {
        const std::string& d = tables[i];
        if (!WriteResultCells(target, d, types[i], unmapped[i], mapped[i]))
            return false;
        Log(name, "更新数据表");
    }
    const auto updated = [](const std::string& code) {
        return " WHERE vid in (SELECT VID FROM TMP_DATA_REPLACE WHERE PART = " + QuoteSqlText(code) + ")";
    };
    // An updated report takes the change time, and its index follows the level header it now has: one
    // pass a partition.
    for (const std::string& code : target.codes) {
        const std::string header = "FROM DA_" + code +
                                   "_CCHAR WHERE SID = 0 AND XID = 0 AND YID = 4 AND VID = RI_" + code +
                                   ".VID AND VAL <> RI_" + code + ".MGT_LEVEL";
        if (!Exec("UPDATE RI_" + code + " SET LAST_MODIFY = " + now + ", MGT_LEVEL = ifnull((SELECT VAL " +
                  header + "), MGT_LEVEL)" + updated(code)))
            return false;
    }
    Log(name, "更新索引表的更新时间");
    Log(name, "更新完毕，从[导入索引表]中删除要更新的VID报表。剩下的是要新增的报表");
    // A failed count must not pass for "no new reports".
    bool none = true;
    if (method == 2 &&
        (!env.tryIsCountZero(std::string("select count(*) from (select 1 from ") + kNewReports + " limit 1)",
                             none) ||
         (!none && !InsertNewReports(target, tables, types, now))))
        return false;
    Log(name, "新增报表");
    Log(name, "数据替换更新处理结束");
    return true;
}

// The write-back changes pages all through the partition's cell tables in one transaction: a cache of
// 32 MiB spills about a tenth as often as the default one at 10^5 reports.
constexpr int kImportPageCacheKib = 32768;

// One part (serial or plain) of a result: match deletes, cell deletes, replacements.
bool ImportResultPart(ImportTarget& target, const std::string& part, int method, const std::string& subs,
                      bool serial) {
    const std::string match = TrimAsciiSpace(ReadJsonPathText(part, "deleteMatch#"));
    RowList deletes, replaces;
    ParseJsonRows(deletes, ReadJsonPathText(part, "delete#"));
    ParseJsonRows(replaces, ReadJsonPathText(part, "replace#"));
    const char* name = "----getDataFromTempFile";
    if (!match.empty()) {
        if (!DeleteDbMatch(target, match, serial))
            return false;
        Log(name, serial ? "流水账：执行匹配删除" : "非流水账：执行匹配删除");
    }
    if (!deletes.empty()) {
        if (!DeleteDbData(target, deletes, serial))
            return false;
        Log(name, serial ? "流水账：执行数据项删除" : "非流水账：执行数据项删除");
    }
    if (!replaces.empty()) {
        if (!ReplaceDbData(target, replaces, method, subs, serial))
            return false;
        Log(name, serial ? "流水账：执行更新替换操作" : "非流水账：执行更新替换操作");
    }
    return true;
}

// Applies the result to the target's store; the target's refusal says why the data refused it.
bool ApplyResult(const std::string& result, ImportTarget& target) {
    Log("----getDataFromTempFile", "开始导入计算结果");
    if (!IsJsonObjectText(result))
        return false;
    target.period = ReadJsonPathText(result, "targetReport#");
    target.level = TrimAsciiSpace(ReadJsonPathText(result, "level#"));
    target.folder = GetCalcRunFolder();
    long long method = 0;
    ReadIdText(ReadJsonPathText(result, "method#"), method);
    // Values of the result go into statements: the table type a whole number, the period a code.
    if (!ReadJsonId(result, "TabID#", target.tabTypeId) || !IsPeriodCodeText(target.period) ||
        target.level.find('\'') != std::string::npos)
        return false;
    if (!GetNewStoreCode(target.tabTypeId, QuoteSqlText(target.period), target.newCode) ||
        target.newCode.empty() ||
        !TryGetStoreCodes(target.tabTypeId, QuoteSqlText(target.period), target.codes) ||
        target.codes.empty() || !GetTabTypeFieldTypes(target.tabTypeId, target.dataTypes))
        return false;
    Log("----getDataFromTempFile", "解析各字符串");
    const CLargerPageCache cache(GetSysEnv(), kImportPageCacheKib);
    const std::string serialTab = TrimAsciiSpace(ReadJsonPathText(result, "serialTab#"));
    if (!serialTab.empty()) {
        RowList sub;
        if (!ParseJsonRows(sub, ReadJsonPathText(result, "sub#")) || sub.empty() || sub[0].empty())
            return false;
        // The serial sub-tables go into statements: whole numbers only.
        StringList subs;
        SplitByComma(sub[0][0], subs);
        for (const std::string& id : subs)
            if (!IsIntegerText(TrimAsciiSpace(id)))
                return false;
        if (!ImportResultPart(target, serialTab, static_cast<int>(method), sub[0][0], true))
            return false;
    }
    return ImportResultPart(target, result, static_cast<int>(method), "", false);
}

}  // namespace

std::string GetCalcRunFolder() {
    return CGSysEnv::GetAppPath() + "/COMPUTE/";
}

bool getDataFromTempFile(const std::string& result, std::string* refusal) {
    ImportTarget target;
    const bool applied = ApplyResult(result, target);
    if (refusal)
        *refusal = applied ? std::string() : target.refusal;
    return applied;
}
