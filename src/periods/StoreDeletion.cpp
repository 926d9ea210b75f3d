#include "periods/StoreDeletion.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "periods/DataClearLog.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

const char* const kDeleteRIsLabel = "--------DeleteRIs";
const char* const kDeleteDatasLabel = "--------DeleteDatas";
const char* const kInsertLabel = "------COperationCore";

// "MGT_LEVEL like '<level>%'" or "MGT_LEVEL = '<level>'".
std::string LevelMatch(const std::string& mgtLevel, int mgtLike) {
    return mgtLike ? "MGT_LEVEL like " + QuoteSqlPattern(mgtLevel + "%")
                   : "MGT_LEVEL = " + QuoteSqlText(mgtLevel);
}

// Reported reports (a state row SID 99, YID 1) are spared by the protected deletions.
std::string NotReported(const std::string& code) {
    return "vid not in (select vid from " + StateRowsSource(code) + " where SID=99 and YID =1)";
}

// Data type names become parts of table names.
bool IsPlainName(const std::string& name) {
    return !name.empty() &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
               std::string::npos;
}

std::string TrimLeadingBlanks(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin);
}

// "select CODE from RE_RPT_DIV <where> <types> <periods>" over a list of types and a list of periods.
std::string CatalogueQuery(const std::string& tabTypeIds, const std::string& periods) {
    std::string where = tabTypeIds.empty() && periods.empty() ? "" : "where";
    std::string types = tabTypeIds.empty() ? "" : " TAB_TYPE_ID in (" + tabTypeIds + ") ";
    std::string periodPart =
        periods.empty() ? "" : (tabTypeIds.empty() ? "" : " and ") + (" PERIOD in (" + periods + ") ");
    return "select CODE from RE_RPT_DIV " + where + " " + types + " " + periodPart;
}

// The reports of a partition under the level, limited to the given types and periods (a partition may
// be shared after a table division).
std::string LevelReports(const std::string& code, const std::string& tabTypeIds, const std::string& periods,
                         const std::string& mgtLevel, int mgtLike) {
    std::string sql = "select vid from RI_" + code + " where " + LevelMatch(mgtLevel, mgtLike);
    if (!tabTypeIds.empty())
        sql += " and TAB_TYPE_ID in (" + tabTypeIds + ")";
    if (!periods.empty())
        sql += " and PERIOD in (" + periods + ")";
    return sql;
}

// The cells whose key columns, joined by "-" as texts, equal those of a row of the key selection. The
// cells are found through the table's key, not by a text built for every cell of the partition; the
// key texts are still compared, so that a key matches as its text does (1.0 is not 1).
std::string KeyedDeletion(const std::string& table, const std::string& keySelect,
                          std::initializer_list<const char*> columns) {
    std::string join, cellText, keyText;
    for (const char* column : columns) {
        const std::string c = column;
        join += (join.empty() ? "" : " and ") + ("t." + c + "=k." + c);
        cellText += (cellText.empty() ? "" : "||'-'||") + ("t." + c);
        keyText += (keyText.empty() ? "" : "||'-'||") + ("k." + c);
    }
    return "delete from " + table + " where rowid in (select t.rowid from (" + keySelect + ") k cross join " +
           table + " t on " + join + " where " + cellText + "=" + keyText + ")";
}

// The cell or staging deletion of one partition in `sql`; "" for a mode that builds nothing. False when
// the catalogue cannot be read.
bool CellDeletion(const std::string& prefix, bool staging, const std::string& code,
                  const std::string& tabTypeIds, const std::string& periods, const std::string& keySelect,
                  const std::string& dataType, int mode, const std::string& mgtLevel, int mgtLike,
                  std::string& sql) {
    std::string table = prefix + code + "_" + dataType;
    sql.clear();
    switch (mode) {
        case 0:
            sql = "delete from " + table + " where vid in (select vid from (" +
                  LevelReports(code, tabTypeIds, periods, mgtLevel, mgtLike) + ") b where b." +
                  NotReported(code) + ")";
            return true;
        case 1:
            sql = "delete from " + table + " where  vid in (select vid from (" + keySelect + ") ) ";
            return true;
        case 2:
            sql = KeyedDeletion(table, keySelect, {"vid", "sid", "xid"});
            return true;
        case 3:
            sql = KeyedDeletion(table, keySelect, {"vid", "sid", "xid", "yid"});
            return true;
        case 4:
            sql = KeyedDeletion(table, keySelect, {"vid", "sid"});
            return true;
        case 5:
            sql = KeyedDeletion(table, keySelect, {"vid", "sid", "yid"});
            return true;
        case 6: {
            std::string reports = "delete from " + table + " where vid in (select vid from (" +
                                  LevelReports(code, tabTypeIds, periods, mgtLevel, mgtLike) + "))";
            sql = reports;
            if (!staging)
                return true;
            // The whole staging table when the partition is the type's and period's alone.
            std::string others = "select 1 from RE_RPT_DIV where CODE=" + code;
            if (!tabTypeIds.empty() || !periods.empty())
                others += " and not (" +
                          std::string(tabTypeIds.empty() ? "1" : "TAB_TYPE_ID in (" + tabTypeIds + ")") +
                          " and " + (periods.empty() ? "1" : "PERIOD in (" + periods + ")") + ")";
            else
                others += " and 1=0";
            // A catalogue that cannot be read is no partition of its own: the whole table would go.
            bool shared = true;
            if (!GetSysEnv().tryHasRow(others, shared))
                return false;
            if (!shared)
                sql = "delete from " + table;
            return true;
        }
        default:
            return true;
    }
}

int DeleteCells(const std::string& prefix, bool staging, const std::string& tabTypeIds,
                const std::string& periods, const std::string& keySelect, const std::string& dataType,
                int mode, const std::string& mgtLevel, int mgtLike) {
    CGSysEnv& env = GetSysEnv();
    bool logged = !staging;
    if (logged)
        env.TimeCostRecord(kDeleteDatasLabel, "开始DeleteDatas");
    std::string level = TrimAsciiSpace(mgtLevel);
    if (!IsPlainName(dataType))
        return 0;
    RowList catalogue;
    if (!env.tryGetRows(CatalogueQuery(tabTypeIds, periods), catalogue))
        return 0;
    StringList codes = FirstTexts(catalogue);
    if (logged)
        env.TimeCostRecord(kDeleteDatasLabel, "通过表种ID和报告期得到数据的在区");
    if (codes.empty())
        return 0;
    for (const std::string& code : codes) {
        std::string sql;
        if (!CellDeletion(prefix, staging, code, tabTypeIds, periods, keySelect, dataType, mode, level,
                          mgtLike, sql))
            return 0;
        if (sql.empty())
            continue;
        if (logged)
            env.TimeCostRecord(kDeleteDatasLabel, "开始deleteDB");
        if (env.deleteDB(sql) != 0)
            return 0;
        if (logged)
            env.TimeCostRecord(kDeleteDatasLabel, "结束deleteDB");
    }
    return 1;
}

// The one partition with NEW_FLAG 1 of the types and periods; "" unless there is exactly one, or when
// the catalogue cannot be read (the insertions fail on either).
std::string ReceivingCode(const std::string& tabTypeIds, const std::string& periodCondition) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select CODE from RE_RPT_DIV where NEW_FLAG = 1 " +
                (tabTypeIds.empty() ? std::string() : "and  TAB_TYPE_ID in (" + tabTypeIds + ") ") + " " +
                periodCondition,
            rows))
        return std::string();
    return rows.size() == 1 ? rows[0][0] : std::string();
}

}  // namespace

int DeleteRIs(const std::string& tabTypeIds, const std::string& period, const std::string& selection,
              int mode, const std::string& mgtLevel, int mgtLike, std::string& deletedCount,
              std::string& error, bool recordLog) {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord(kDeleteRIsLabel, "开始DeleteRIs");
    std::string level = TrimLeadingBlanks(mgtLevel);
    std::string partition =
        " TAB_TYPE_ID in (" + tabTypeIds + ")  AND  PERIOD in (" + QuoteSqlText(period) + ") ";
    RowList catalogue;
    if (!env.tryGetRows("select CODE from RE_RPT_DIV where " + partition, catalogue)) {
        error = "通过表种ID和报告期得到存储区号失败";
        return 0;
    }
    StringList codes = FirstTexts(catalogue);
    if (codes.empty()) {
        error = "通过表种ID和报告期得到存储区号失败";
        return 0;
    }
    std::string match = LevelMatch(level, mgtLike);
    std::string now = std::to_string(GetCurrentTimeMs());
    long long total = 0;
    for (const std::string& code : codes) {
        std::string ri = "RI_" + code;
        std::string logColumns =
            "select distinct vid," + now + ",TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL from ";
        std::string where;
        switch (mode) {
            case 0:
                where = partition + " AND " + match + " and " + NotReported(code);
                break;
            case 1:
                where = "vid in (" + selection + ") and " + NotReported(code);
                break;
            case 2:
                where = partition + " and " + NotReported(code) + "  and " + match +
                        (TrimAsciiSpace(selection).empty() ? std::string() : " and " + selection);
                break;
            case 6:
                // Reported reports go too, but only the given type's and period's.
                where = partition + " AND " + match;
                break;
            default:
                error = "删除索引表中记录失败";
                return 0;
        }
        std::string logSelect = logColumns + ri + " where " + where;
        std::string deletion = "delete from " + ri + " where " + where;
        std::string vids = "select vid from " + ri + " where " + where;
        env.TimeCostRecord(kDeleteRIsLabel, "组合删除SQL");
        env.TimeCostRecord(kDeleteRIsLabel, "准备删除审核错误信息：" + vids);

        std::string checkError;
        if (!DeleteCheckResultsOfReports(tabTypeIds, vids, checkError)) {
            error = "删除审核错误列表和审核错误信息失败：" + checkError;
            return 0;
        }
        env.TimeCostRecord(kDeleteRIsLabel, "删除审核错误队列和审核错误信息表");
        if (recordLog) {
            if (!RecordDataClear(
                    "insert into DE_DA_ALL(VID,LAST_MODIFY,TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL) " +
                        logSelect,
                    tabTypeIds, period)) {
                error = "记录删除日志失败";
                return 0;
            }
            env.TimeCostRecord(kDeleteRIsLabel, "记录删除日志");
        }
        long long count = 0;
        if (!env.tryGetCount("select count(*) from (" + vids + ") ", count)) {
            error = "累计要删除条数失败";
            return 0;
        }
        total += count;
        env.TimeCostRecord(kDeleteRIsLabel, "deleteDB：" + std::to_string(count));
        if (env.deleteDB(deletion) != 0) {
            error = "删除索引表中记录失败";
            return 0;
        }
        env.TimeCostRecord(kDeleteRIsLabel, "deleteDB：");
    }
    deletedCount = std::to_string(total);
    return 1;
}

bool DeleteCheckResultsOfReports(const std::string& tabTypeId, const std::string& vidSelect,
                                 std::string& error) {
    CGSysEnv& env = GetSysEnv();
    RowList checks;
    if (!env.tryGetRows(
            "select tChk.CHECK_CODE as CHECK_CODE from RE_TAB_TYPE ttab,RE_FORM tform,CK_CHECK tChk where "
            "ttab.TAB_TYPE_ID = " +
                QuoteSqlText(tabTypeId) +
                " and ttab.TAB_TYPE_CODE = tform.TAB_TYPE_CODE and tform.FORM_CODE = tChk.CHECK_OBJECT",
            checks)) {
        error = "删除相关待审列表数据时出现错误!";
        return false;
    }
    // A type without checks, or a check whose tables were never made, has no results to clean.
    for (const StringList& check : checks) {
        std::string list = "CK_VID_" + check[0];
        std::string content = list + "_CONTENT";
        if (env.hasTable(list) &&
            env.deleteDB("delete from " + QuoteSqlName(list) + " where ID in (" + vidSelect + ")") != 0) {
            error = "删除相关待审列表数据时出现错误!";
            return false;
        }
        if (env.hasTable(content) &&
            env.deleteDB("delete from " + QuoteSqlName(content) + " where VID in (" + vidSelect + ")") != 0) {
            error = "删除审核错误数据时出现错误!";
            return false;
        }
    }
    return true;
}

int DeleteDatas(const std::string& tabTypeIds, const std::string& periods, const std::string& keySelect,
                const std::string& dataType, int mode, const std::string& mgtLevel, int mgtLike) {
    return DeleteCells("DA_", false, tabTypeIds, periods, keySelect, dataType, mode, mgtLevel, mgtLike);
}

int DeleteCacheDatas(const std::string& tabTypeIds, const std::string& periods, const std::string& keySelect,
                     const std::string& dataType, int mode, const std::string& mgtLevel, int mgtLike) {
    return DeleteCells("CA_DA_", true, tabTypeIds, periods, keySelect, dataType, mode, mgtLevel, mgtLike);
}

int InsertRIs(const std::string& tabTypeIds, const std::string& period, const std::string& selectText) {
    std::string code =
        ReceivingCode(tabTypeIds, period.empty() ? "" : " and  PERIOD in (" + QuoteSqlText(period) + ") ");
    if (code.empty())
        return 0;
    std::string sql = "insert into RI_" + code + " " + selectText + " ";
    int result = GetSysEnv().insertDB(sql);
    if (result != 0) {
        GetSysEnv().TimeCostRecord(kInsertLabel,
                                   "InsertDatas:err" + sql + " _eRNo:" + std::to_string(result));
        return 0;
    }
    return 1;
}

int InsertDatas(const std::string& tabTypeIds, const std::string& periods, const std::string& dataType,
                const std::string& selectText) {
    if (!IsPlainName(dataType))
        return 0;
    std::string code = ReceivingCode(tabTypeIds, periods.empty() ? "" : " and PERIOD in (" + periods + ") ");
    if (code.empty())
        return 0;
    std::string sql = "insert into DA_" + code + "_" + dataType + " " + selectText + " ";
    GetSysEnv().TimeCostRecord(kInsertLabel, "InsertDatas:" + sql);
    if (GetSysEnv().insertDB(sql) != 0)
        return 0;
    GetSysEnv().TimeCostRecord(kInsertLabel, "InsertDatas:ok");
    return 1;
}
