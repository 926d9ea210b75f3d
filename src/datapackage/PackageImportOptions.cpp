// The validation options of a package form over its staged tables: the management-level range, the
// duplicate and like codes, the main/sub rule, the indicator range and the value types the target keeps.
// Each records its findings under the form's key; an option that stops the form puts its message into
// the form's record and still succeeds.

#include <algorithm>
#include <map>
#include <vector>

#include "datapackage/ExportConditions.h"
#include "datapackage/PackageImportSteps.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "forms/MainSubRelations.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/DeclaredPlaces.h"
#include "reportdata/ReportDeletion.h"
#include "util/AsciiText.h"
#include "util/NumberText.h"
#include "util/Text.h"

namespace {

bool Exec(const std::string& sql) {
    return GetSysEnv().updateDB(sql) == 0;
}

// Staged reports whose level lies under L.
std::string UnderLevel(const std::string& level) {
    return "trim(mgt_level) like " + QuoteSqlPattern(level + "%");
}

}  // namespace

std::string NamedCellsTable(const std::string& taskId) {
    return "T_Err_Cells_" + taskId;
}

std::string LikeTwinsTable(const MuTabImportStruct& r) {
    return r.tmpTables[0] + "_Like";
}

void LogCheck(const std::string& prefix, const char* text, const char* operation) {
    if (GetSysEnv().prefs.isLogging)
        GetSysEnv().TimeCostRecord(prefix + text, operation);
}

bool TransactMgtLevOption(MuTabImportStruct& r, const std::string& taskId, std::string& error) {
    const char* operation = "----TransactMgtLevOption";
    auto log = [&](const char* text) { LogCheck(r.tabNum, text, operation); };
    log("TransactMgtLevOption开始");
    const std::string ri = QuoteSqlName(r.tmpTables[0]), key = std::to_string(r.keyId),
                      under = UnderLevel(r.mgtLevel);
    if (!Exec("delete from EX_TABS_VAL_MGTLEVEL where keyid=" + key) ||
        !Exec("INSERT INTO EX_TABS_VAL_MGTLEVEL (KEYID,mgt_level,VID,AREA,rpt_code) select " + key +
              ",mgt_level,VID,0,rpt_code from " + ri + " where not (" + under + ")"))
        return false;
    const char* listed = "将不在[目标管理级别]以下的记录，插入到管理级别验证表中";
    log(listed);
    bool found = false;
    if (!GetSysEnv().tryHasRow("select 1 FROM EX_TABS_VAL_MGTLEVEL WHERE KEYID=" + key + " limit 1", found))
        return false;
    if (!found)
        return true;
    log(listed);
    if (r.mgtLevelOption == "0") {
        if (!Exec("update EX_TASK_QUEUE set state=4,exe_state=4 where task_id=" + taskId)) {
            error = "处理管理级别范围选项时，[中止导入过程]失败";
            return false;
        }
        r.errMsg = "因导入文件中含有管理级别不符合导入范围报表，导入中止。";
    } else if (r.mgtLevelOption == "1") {
        static const char* const deleted[4] = {"", "删除数据char表中管理级别不符合项",
                                               "删除数据int表中管理级别不符合项",
                                               "删除数据float表中管理级别不符合项"};
        for (int k = 1; k < 4; ++k) {
            if (!r.tmpTables[k].empty() &&
                !Exec("delete from " + QuoteSqlName(r.tmpTables[k]) + " where vid not in (select vid from " +
                      ri + " where " + under + ")")) {
                error = "处理管理级别范围选项时，[自动过滤不符合项后继续导入]失败";
                return false;
            }
            log(deleted[k]);
        }
        if (!Exec("delete from " + ri + " where not (" + under + ")")) {
            error = "处理管理级别范围选项时，[自动过滤不符合项后继续导入]失败";
            return false;
        }
        log("删除文件索引表中管理级别不符合报表");
    } else if (r.mgtLevelOption == "2") {
        const char* failed = "处理管理级别范围选项时，[将不符合项更改为设定范围后导入]失败";
        if (!r.tmpTables[1].empty() &&
            !Exec("update " + QuoteSqlName(r.tmpTables[1]) + " set val=" + QuoteSqlText(r.mgtLevel) +
                  " where sid=0 and xid=0 and yid=4 and vid not in (select vid from " + ri + " where " +
                  under + ")")) {
            error = failed;
            return false;
        }
        log("修改数据Char表中管理级别不符合项");
        if (!Exec("update " + ri + " set mgt_level=" + QuoteSqlText(r.mgtLevel) + " where not (" + under +
                  ")")) {
            error = failed;
            return false;
        }
        log("修改文件索引表中管理级别不符合项");
    }
    log("TransactMgtLevOption结束");
    return true;
}

bool TransactRecodeAndLikeRecodeOption(MuTabImportStruct& r, const std::string& taskId,
                                       const std::string& importMode, std::string& error) {
    const char* operation = "----TransactRecodeAndLikeRecodeOption";
    auto log = [&](const char* text) { LogCheck(r.tabNum, text, operation); };
    log("TransactRecodeAndLikeRecodeOption开始");
    const std::string ri = QuoteSqlName(r.tmpTables[0]), key = std::to_string(r.keyId);
    std::string w = "rpt_code in(select rpt_code from " + ri + ")";
    if (importMode == "1")
        w += " and not (" + UnderLevel(r.mgtLevel) + ") ";
    const std::string db = BuildReportIndexQueryForForms(QuoteSqlText(r.formCode), r.period, "", "", 1, w,
                                                         "VID,RPT_CODE,MGT_LEVEL", 0);
    if (!Exec("delete from EX_TABS_VAL_RPTCODE where KEYID=" + key)) {
        error = "删除原有重码校验信息失败";
        return false;
    }
    if (db.empty())
        return true;
    const std::string found =
        "SELECT tf.vid fvid,tf.rpt_code frpt_code,tf.mgt_level fMgtLev,td.mgt_level dMgtLev FROM (" + db +
        ") td," + ri +
        " tf WHERE tf.rpt_code=td.rpt_code and trim(tf.mgt_level) <> trim(td.mgt_level)  AND "
        "length(td.mgt_level)<>0";
    const std::string like = "SELECT frpt_code,fMgtLev,dMgtLev FROM (" + found +
                             ") tRecode WHERE trim(fMgtLev) like " +
                             QuoteSqlPattern(TrimAsciiSpace(r.mgtLevel)) + "||'%' and trim(dMgtLev) like " +
                             QuoteSqlPattern(TrimAsciiSpace(r.mgtLevel)) + "||'%'";
    const std::string insert =
        "INSERT INTO EX_TABS_VAL_RPTCODE(KEYID,VID,RPT_CODE,MGT_LEVEL_FILE,MGT_LEVEL_DB,AREA) select " + key +
        ",fVID,fRPT_CODE,fMgtLev,dMgtLev,0 from (" + found + ")";
    if (r.likeMgtIsRecode == "1") {
        if (!Exec(insert + " WHERE frpt_code  NOT IN (select frpt_code from (" + like + "))")) {
            error = "生成重码记录失败";
            return false;
        }
        // Like levels: the stored report goes and the package's takes its place.
        const std::string c = r.tmpTables[1].empty() ? std::string() : QuoteSqlName(r.tmpTables[1]);
        if (!Exec("update " + ri + " set mgt_level=(select dMgtLev from (" + like + ") tLike where " + ri +
                  ".rpt_code=tLike.frpt_code and " + ri +
                  ".mgt_level = tLike.fMgtLev and trim(tLike.dMgtLev) like trim(tLike.fMgtLev) ||'%') where "
                  "exists "
                  "(select 1 from (" +
                  like + ") tL where tL.frpt_code=" + ri + ".rpt_code and tL.fMgtLev=" + ri +
                  ".mgt_level and trim(tL.dMgtLev) like trim(tL.fMgtLev) ||'%')")) {
            error = "处理相包容报表RI失败";
            return false;
        }
        if (!c.empty() &&
            !Exec("update " + c + " set val=(select mgt_level from " + ri + " tFRi where " + c +
                  ".vid=tFRi.vid) where vid in (select vid from " + ri + ") and sid=0 and xid=0 and yid=4")) {
            error = "处理相包容报表Data失败";
            return false;
        }
        bool likes = false;
        if (!GetSysEnv().tryHasRow(like + " limit 1", likes)) {
            error = "处理相包容报表RI失败";
            return false;
        }
        // The stored twins go when the write replaces them: a form that a later option stops keeps them.
        const std::string twins = QuoteSqlName(LikeTwinsTable(r));
        if (!Exec("drop table if exists " + twins) ||
            (likes && !Exec("create table " + twins + " as select frpt_code from (" + like + ")"))) {
            error = "处理相包容报表RI失败";
            return false;
        }
    } else if (!Exec(insert)) {
        error = "生成重码记录失败";
        return false;
    }
    bool duplicates = false;
    if (!GetSysEnv().tryHasRow("select RPT_CODE FROM EX_TABS_VAL_RPTCODE WHERE KEYID=" + key + " limit 1",
                               duplicates)) {
        error = "生成重码记录失败";
        return false;
    }
    log("判断是否有重码");
    if (!duplicates)
        return true;
    const std::string found_vids = "select vid from EX_TABS_VAL_RPTCODE where KEYID=" + key;
    if (r.repeatSetting == "0") {
        if (!Exec("update EX_TASK_QUEUE set state=4,exe_state=4 where task_id=" + taskId)) {
            error = "处理重码设置选项时，[中止导入过程]失败";
            return false;
        }
        r.errMsg = "因为该导入文件中所含有报表与系统中已存在报表有重码,";
        log("中止导入过程");
    } else if (r.repeatSetting == "1") {
        static const char* const deleted[4] = {"删除sFileRIName表中重码项", "删除sFileDataChar表中重码项",
                                               "删除sFileDataInt表中重码项", "删除sFileDataFloat表中重码项"};
        for (int k = 1; k < 4; ++k) {
            if (!r.tmpTables[k].empty() &&
                !Exec("delete from " + QuoteSqlName(r.tmpTables[k]) + " where vid in (" + found_vids + ")"))
                return false;
            log(deleted[k]);
        }
        if (!Exec("delete from " + ri + " where vid in (" + found_vids + ")"))
            return false;
        log(deleted[0]);
    } else if (r.repeatSetting == "2") {
        if (!r.tmpTables[1].empty() &&
            !Exec("update " + QuoteSqlName(r.tmpTables[1]) +
                  " set val=(select F.RPT_CODE||':'||F.MGT_LEVEL_FILE from EX_TABS_VAL_RPTCODE F where "
                  "F.KEYID=" +
                  key + " and F.VID=" + QuoteSqlName(r.tmpTables[1]) +
                  ".vid) where sid=0 and xid=0 and yid=1 and vid in (" + found_vids + ")"))
            return false;
        log("修改sFileDataChar表，给rpt_code（UID）添加重码标记");
        if (!Exec("update " + ri + " set rpt_code=rpt_code ||':'||mgt_level where vid in (" + found_vids +
                  ")"))
            return false;
        log("修改sFileRIName表，给rpt_code添加重码标记");
    }
    log("TransactRecodeAndLikeRecodeOption结束");
    return true;
}

bool BuildReportedReportsQuery(long long keyId, const std::string& formCode, const std::string& period,
                               std::string& sql) {
    const std::string key = std::to_string(keyId);
    std::string tabTypeId;
    if (!GetTabTypeIdOfForm(formCode, tabTypeId))
        return false;
    // The unit names of the stored reports of those codes (header cell YID 10), where the period has them.
    const std::string codes = "select RPT_CODE from EX_TABS_VAL_RPTLOCKED where KEYID=" + key;
    std::string names;
    if (IsIntegerText(tabTypeId)) {
        const std::string index = BuildReportIndexQuery(tabTypeId, QuoteSqlText(period), "", "", 0,
                                                        " RPT_CODE in (" + codes + ")", "VID,RPT_CODE", 0);
        const std::string cells =
            index.empty() ? std::string()
                          : BuildReportDataQuery(tabTypeId, QuoteSqlText(period), "", "", "CCHAR", 1,
                                                 " select VID from (" + index + ") ",
                                                 " sid=0 and xid=0 and yid=10 ", "VID,VAL", "VID,VAL");
        if (!cells.empty())
            names = "select I.RPT_CODE as RPT_CODE, max(C.VAL) as VAL from (" + index + ") I join (" + cells +
                    ") C on C.VID=I.VID group by I.RPT_CODE";
    }
    sql = "select L.RPT_CODE||ifnull(' '||coalesce(" +
          std::string(names.empty() ? "" : "nullif(trim(N.VAL),''),") +
          "M.MGT_LEVEL_NAME, L.MGT_LEVEL),'') from EX_TABS_VAL_RPTLOCKED L " +
          (names.empty() ? std::string() : "left join (" + names + ") N on N.RPT_CODE=L.RPT_CODE ") +
          "left join US_MGT_LEVEL M on M.MGT_LEVEL_CODE=L.MGT_LEVEL where L.KEYID=" + key + " order by L.rowid";
    return true;
}

bool ListReportedReports(long long keyId, const std::string& formCode, const std::string& period,
                         StringList& reports) {
    reports.clear();
    std::string sql;
    RowList rows;
    if (!BuildReportedReportsQuery(keyId, formCode, period, sql) || !GetSysEnv().tryGetRows(sql, rows))
        return false;
    for (const StringList& row : rows)
        if (!row.empty())
            reports.push_back(row[0]);
    return true;
}

std::string JoinReportedReports(const StringList& reports) {
    const size_t named = 20;
    if (reports.size() <= named)
        return JoinTexts(reports, "、");
    return JoinTexts(StringList(reports.begin(), reports.begin() + named), "、") + "等" +
           std::to_string(reports.size()) + "张";
}

bool TransactReportedReportsOption(MuTabImportStruct& r, const std::string& importMode, std::string& error) {
    const std::string key = std::to_string(r.keyId), ri = QuoteSqlName(r.tmpTables[0]);
    error = "处理已上报报表失败";
    if (!Exec("delete from EX_TABS_VAL_RPTLOCKED where KEYID=" + key))
        return false;
    // A mode that writes nothing replaces nothing.
    if (importMode != "1" && importMode != "2") {
        error.clear();
        return true;
    }
    std::string tabTypeId;
    if (!GetTabTypeIdOfForm(r.formCode, tabTypeId) || !IsIntegerText(tabTypeId))
        return false;
    // The stored reports the write would replace (those of the package's codes under the range, at any
    // level there) that are reported: the store's deletions spare them.
    const std::string period = QuoteSqlText(r.period);
    const std::string stored = BuildReportIndexQuery(tabTypeId, period, "", r.mgtLevel, 1,
                                                     " RPT_CODE in (select RPT_CODE from " + ri + ")",
                                                     "VID,RPT_CODE,MGT_LEVEL", 0);
    const std::string states = BuildReportStateQuery(tabTypeId, period, "", r.mgtLevel);
    if (stored.empty() || states.empty()) {
        error.clear();
        return true;
    }
    if (!Exec("INSERT INTO EX_TABS_VAL_RPTLOCKED (KEYID,RPT_CODE,MGT_LEVEL) select distinct " + key +
              ",RPT_CODE,MGT_LEVEL from (" + stored + ") where VID in (select VID from (" + states +
              ") where SID=99 and YID=1)"))
        return false;
    bool found = false;
    if (!GetSysEnv().tryHasRow("select 1 from EX_TABS_VAL_RPTLOCKED where KEYID=" + key + " limit 1", found))
        return false;
    if (found) {
        if (r.affirm == "0") {
            StringList reports;
            if (!ListReportedReports(r.keyId, r.formCode, r.period, reports))
                return false;
            r.errMsg = "数据包中有" + std::to_string(reports.size()) + "张报表在本系统中已上报，不能替换（" +
                       JoinReportedReports(reports) + "）：请先在 采集处理 › 报表统计 中退回这些报表，再重新导入，";
        } else {
            // The package's reports of those codes stay out; the stored ones stay as they are.
            const std::string vids = "select VID from " + ri +
                                     " where RPT_CODE in (select RPT_CODE from EX_TABS_VAL_RPTLOCKED where "
                                     "KEYID=" +
                                     key + ")";
            for (int k = 3; k >= 0; --k)
                if (!r.tmpTables[k].empty() && !Exec("delete from " + QuoteSqlName(r.tmpTables[k]) +
                                                     " where VID in (" + vids + ")"))
                    return false;
        }
    }
    error.clear();
    return true;
}

bool TransactPrimarySecondOption(MuTabImportStruct& r, const std::string& taskId, std::string& error) {
    // This check's texts carry no tabNum.
    auto log = [](const char* text) { LogCheck("", text, "----TransactPrimarySecondOption"); };
    log("TransactPrimarySecondOption开始处理");
    if (!r.isMainSubTable)
        return true;
    // A failed read is no "no main form": the main/sub rule would let every report in.
    std::string mainForm;
    if (!TryGetMainFormCode(r.formCode, "", mainForm)) {
        error = "获取主表失败";
        return false;
    }
    if (mainForm.empty())
        return true;
    std::string codes, vids;
    const std::string cells = r.tmpTables[1].empty()
                                  ? "(select 0 as vid,0 as sid,0 as xid,0 as yid,'' as val where 0)"
                                  : QuoteSqlName(r.tmpTables[1]);
    if (!BuildMainSubFormFilterSql(r.formCode, QuoteSqlName(r.tmpTables[0]), cells, codes, vids, error, " ",
                                   r.period))
        return false;
    log("获取符合主从关系从表的报表编码");
    const std::string table = QuoteSqlName("T_PriUni_Err_" + taskId + "_" + r.formCode);
    if (!Exec(" drop table if exists " + table)) {
        error = "删除原有主从表校验信息失败";
        return false;
    }
    if (!Exec(" create table " + table + "(RPT_CODE VARCHAR(20),MGT_LEVEL VARCHAR(20))")) {
        error = "建立主从表校验信息失败";
        return false;
    }
    if (!Exec("INSERT INTO " + table + "  select RPT_CODE,MGT_LEVEL from " + QuoteSqlName(r.tmpTables[0]) +
              " where vid not in(" + vids + ")")) {
        error = "插入主从表校验信息失败";
        return false;
    }
    log("将校验信息插入指标检验表");
    static const char* const failures[4] = {"过滤不符合主从关系的RI失败", "过滤不符合主从关系的CCHAR失败",
                                            "过滤不符合主从关系的NINT失败", "过滤不符合主从关系的NFLOAT失败"};
    static const char* const filtered[4] = {
        "删除sFileRI表中不符合主从关系的报表", "删除sFileCChar表中不符合主从关系的报表",
        "删除sFileNint表中不符合主从关系的报表", "删除sFileNfloat表中不符合主从关系的报表"};
    // The cells go before the index rows the VID selection may read.
    for (int k = 3; k >= 0; --k) {
        if (r.tmpTables[k].empty())
            continue;
        if (!Exec("delete from " + QuoteSqlName(r.tmpTables[k]) + " where vid not in(" + vids + ") ")) {
            error = failures[k];
            return false;
        }
        log(filtered[k]);
    }
    return true;
}

namespace {

// The form's indicators of one sub-table: the ids of each set, and of the column set by the type its
// cells were published with.
struct SubTableIds {
    std::map<std::string, std::vector<long long>> bySet;
    std::vector<long long> texts, wholes, decimals;
};

// From tmpIndids; the typed ones of `columnSet` only. False when they cannot be read.
bool ReadSubTableIds(const std::string& sid, const std::string& columnSet, SubTableIds& ids) {
    RowList rows;
    if (!GetSysEnv().tryGetRows("select INDICATOR_ID, ISET_CODE, ifnull(CELL_TYPE,'') from tmpIndids where SID=" +
                                    sid,
                                rows))
        return false;
    for (const StringList& row : rows) {
        long long id = 0;
        if (row.size() < 3 || !IsIntegerText(row[0]))
            return false;
        id = std::atoll(row[0].c_str());
        ids.bySet[row[1]].push_back(id);
        if (row[1] != columnSet)
            continue;
        if (row[2] == "CCHAR")
            ids.texts.push_back(id);
        else if (row[2] == "NINT")
            ids.wholes.push_back(id);
        else if (row[2] == "NFLOAT")
            ids.decimals.push_back(id);
    }
    return true;
}

// "<column> is one of ids" as a few comparisons over runs of consecutive ids (a form's indicators mostly
// are), a list where the runs are many; "0" for none. Each cell is judged by it: no lookup per cell.
std::string AmongIds(const std::string& column, std::vector<long long> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty())
        return "0";
    StringList runs, list;
    for (size_t i = 0; i < ids.size();) {
        size_t j = i;
        while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1)
            ++j;
        runs.push_back(i == j ? column + "=" + std::to_string(ids[i])
                              : column + " between " + std::to_string(ids[i]) + " and " + std::to_string(ids[j]));
        i = j + 1;
    }
    if (runs.size() <= 16)
        return "(" + JoinTexts(runs, " or ") + ")";
    for (long long id : ids)
        list.push_back(std::to_string(id));
    return column + " in (" + JoinTexts(list, ",") + ")";
}

// The cells of a staged table of `type` whose value does not fit the type its column was published
// with: a text or a number in a cell of the other kind, a fraction or a text in a whole-number cell. A
// whole number fits a decimal cell; an untyped cell takes any value. Empty when no cell of that table
// can misfit. The value's tests need no function: in the whole-number table a value that its integer
// cast changes is no whole number, and any value not below '' is no number.
std::string BuildMisfitCondition(const SubTableIds& ids, const std::string& type,
                                 const std::string& placesSql) {
    auto join = [](std::vector<long long> first, const std::vector<long long>& second = {}) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // A real cell takes a number that keeps every significant digit at its places.
    const std::string noReal = "(VAL>='' or not fits_real_digits(VAL," + placesSql + "))";
    StringList terms;
    auto add = [&terms](const std::string& valueTest, const std::vector<long long>& cells) {
        if (!cells.empty())
            terms.push_back(valueTest.empty() ? AmongIds("YID", cells)
                                              : "(" + valueTest + " and " + AmongIds("YID", cells) + ")");
    };
    if (type == "CCHAR") {
        add("", join(ids.wholes, ids.decimals));
    } else if (type == "NINT") {
        add("", ids.texts);
        add("VAL<>CAST(VAL AS INTEGER)", ids.wholes);
        add(noReal, ids.decimals);
    } else {
        add("", join(ids.texts, ids.wholes));
        add(noReal, ids.decimals);
    }
    return terms.empty() ? std::string() : "(" + JoinTexts(terms, " or ") + ")";
}

// The names of the package's column indicators (its indicator file), for the refused cells' names;
// empty when the package carries none or it cannot be read.
std::string LoadPackageIndicatorNames(const MuTabImportStruct& r) {
    const std::string table = "tmp_" + r.taskId + "_MulImp_Names";
    if (r.indFile.empty() || !Exec("drop table if exists " + QuoteSqlName(table)) ||
        !Exec("create table " + QuoteSqlName(table) +
              " (SID INTEGER,INDICATOR_ID INTEGER,INDICATOR_CODE TEXT,INDICATOR_NAME TEXT)") ||
        GetSysEnv().importDelimitedFileInCodePage(r.indFile, table, "\t") != 0)
        return "";
    return table;
}

// The cells of `selection` (VID,SID,XID,YID,VAL,CK of the staged table of `type`, sub-table `sid` of
// kind `kind` with column set `y` and row set `x`; CK 3 a cell outside the form, 4 a value its cell's
// type refuses) as the user knows them, into the task's named cells. `names` is the package's indicator
// names table, loaded at the first need ("-" before it).
bool RecordNamedCells(const MuTabImportStruct& r, const std::string& selection, const std::string& formId, const std::string& sid, const std::string& kind,
                      const std::string& y, const std::string& x, const std::string& type, std::string& names) {
    const std::string table = QuoteSqlName(NamedCellsTable(r.taskId)), ri = QuoteSqlName(r.tmpTables[0]);
    const std::string c = r.tmpTables[1].empty() ? std::string() : QuoteSqlName(r.tmpTables[1]);
    if (names == "-")
        names = LoadPackageIndicatorNames(r);
    auto formName = [&](int axis, const std::string& id) {
        return "(select I.INDICATOR_NAME from RL_FORM_INDICATOR R join IN_INDICATOR I on "
               "I.ISET_CODE=R.ISET_CODE and I.INDICATOR_ID=R.INDICATOR_ID where R.FORM_ID=" +
               formId + " and R.SID=" + sid + " and R.XY_FLAG=" + std::to_string(axis) +
               " and R.INDICATOR_ID=" + id + " limit 1)";
    };
    auto setName = [&](const std::string& set, const std::string& id) {
        return "(select INDICATOR_NAME from IN_INDICATOR where ISET_CODE=" + QuoteSqlText(set) +
               " and INDICATOR_ID=" + id + " limit 1)";
    };
    const std::string row =
        kind == "4" ? std::string("'第'||V.XID||'行'")
                    : "coalesce(" + formName(2, "V.XID") + "," + setName(x, "V.XID") + "," +
                          (c.empty() ? std::string()
                                     : "(select '代码'||P.VAL from " + c +
                                           " P where P.VID=V.VID and P.SID=V.SID and P.XID=V.XID and P.YID=0 "
                                           "limit 1),") +
                          "'主栏指标ID '||V.XID)";
    const std::string column =
        "case when V.YID=0 then '行代码' else coalesce(" + formName(1, "V.YID") + "," + setName(y, "V.YID") +
        "," +
        (names.empty() ? std::string()
                       : "(select N.INDICATOR_NAME from " + QuoteSqlName(names) +
                             " N where N.SID=V.SID and N.INDICATOR_ID=abs(V.YID) limit 1),") +
        "'宾栏指标ID '||V.YID) end";
    // A real as it was typed: 0 for the package's 0.0, without an exponent where one is not needed.
    const std::string value =
        "case when typeof(V.VAL)='real' and abs(V.VAL)<1e15 and (V.VAL=0 or abs(V.VAL)>=0.0001) then "
        "printf('%.15g',V.VAL) else V.VAL end";
    const std::string packageKind = type == "CCHAR" ? "文本" : type == "NINT" ? "整数" : "小数";
    const std::string reason =
        "case when V.CK=3 then '不是本表式的指标' else case (select T.CELL_TYPE from tmpIndids T where "
        "T.SID=" +
        sid + " and T.ISET_CODE=" + QuoteSqlText(y) +
        " and T.INDICATOR_ID=V.YID limit 1) when 'NINT' then '本表式中该格为整数，" +
        (type == "NINT" ? std::string("数据包中的值不是整数") : "数据包中该格为" + packageKind) +
        "' when 'NFLOAT' then " +
        (type == "CCHAR" ? std::string("'本表式中该格为数值，数据包中该格为文本'")
                         : "case when typeof(V.VAL) in ('integer','real') then " +
                               QuoteSqlText(DescribeBeyondPrecision()) +
                               " else '本表式中该格为数值，数据包中的值不是数值' end") +
        " else '本表式中该格为文本，数据包中该格为数值' end end";
    return Exec("create table if not exists " + table +
                " (KEYID INTEGER,VID INTEGER,SID INTEGER,X_ID INTEGER,Y_ID INTEGER,RPT_CODE TEXT,UNIT_NAME "
                "TEXT,ROW_NAME TEXT,COL_NAME TEXT,VAL TEXT,REASON TEXT)") &&
           Exec("insert into " + table + " select " + std::to_string(r.keyId) +
                ",V.VID,V.SID,V.XID,V.YID,(select RPT_CODE from " + ri + " X where X.VID=V.VID limit 1)," +
                (c.empty() ? std::string("NULL")
                           : "(select U.VAL from " + c +
                                 " U where U.VID=V.VID and U.SID=0 and U.XID=0 and U.YID=10 limit 1)") +
                "," + row + "," + column + "," + value + "," + reason + " from (" + selection + ") V");
}

bool ValidateIndicatorRange(MuTabImportStruct& r, int k, std::string& error, std::string& names) {
    const std::string t = QuoteSqlName(r.tmpTables[k]), type = kPackageDataTypes[k],
                      key = std::to_string(r.keyId);
    std::string formId;
    long long id = 0;
    if (!GetFormIdOfFormCode(r.formCode, formId) || !ReadIdText(formId, id)) {
        error = "获取目标表式引用指标失败";
        return false;
    }
    if (!Exec("drop table if exists tmpIndids")) {
        error = "获取目标表式引用指标失败";
        return false;
    }
    // Every indicator of the form, the column indicators with the type their cells were published with
    // (the designer's, the dictionary's where the form gives none; empty when neither types them).
    if (!BuildPublishedCellTypes(formId, "tmpCellTypes") ||
        !Exec("create table tmpIndids as Select sid,indicator_id,iset_code,(select T.CELL_TYPE from "
              "tmpCellTypes T where R.xy_flag=1 and T.SID=R.SID and T.ISET_CODE=R.iset_code and "
              "T.INDICATOR_ID=R.indicator_id limit 1) CELL_TYPE From RL_FORM_INDICATOR R where form_id=" +
              formId + " and xy_flag in (1,2)") ||
        !Exec("drop table if exists tmpCellTypes")) {
        error = "获取目标表式引用指标失败";
        return false;
    }
    // The places of the form's real cells, as the write rounds them.
    CCellPlaces places;
    if (!places.ReadForFormCode(r.formCode)) {
        error = "获取目标表式引用指标失败";
        return false;
    }
    const std::string placesSql = places.BuildPlacesSql();
    std::string sub;
    std::string description;
    if (!GetFormStruDescBasic(r.formCode, description) || !GetJsonPathValue(sub, "sub#", description, 1)) {
        error = "获取表式子表描述失败";
        return false;
    }
    JsonNodeInfo info;
    GetJsonPathNodeInfo("", sub, info);
    StringList sids;
    for (const std::string& name : info.names)
        if (IsIntegerText(name))
            sids.push_back(name);
    std::string known = sids.empty() ? "NULL" : JoinTexts(sids, ",");
    RowList extras;
    if (!GetSysEnv().tryGetRows("select distinct sid from " + t + " where sid not in(" + known + ")", extras))
        return false;
    for (const StringList& extra : extras)
        if (!extra.empty())
            sids.push_back("new:" + extra[0]);
    for (const std::string& entry : sids) {
        const bool isNew = entry.rfind("new:", 0) == 0;
        const std::string sid = isNew ? entry.substr(4) : entry;
        if (!IsIntegerText(sid))
            return false;
        std::string kind = "2", y, x;
        if (!isNew) {
            std::string value;
            RowList rows;
            if (!GetJsonPathValue(value, sid + "#", sub, 0) || !ParseJsonRows(rows, value) || rows.size() < 3)
                return false;
            kind = rows[0].empty() ? "" : rows[0][0];
            y = rows[1].empty() ? "" : rows[1][0];
            x = rows[2].empty() ? "" : rows[2][0];
        }
        if (sid == "0")
            continue;  // the header cells belong to every form
        SubTableIds ids;
        if (!ReadSubTableIds(sid, y, ids))
            return false;
        const std::string inY = AmongIds("YID", ids.bySet[y]), inX = AmongIds("XID", ids.bySet[x]);
        const bool cchar = type == "CCHAR";
        std::string out;
        if (kind == "1")
            out = "not " + inY;
        else if (kind == "2" || kind == "3")
            out = cchar ? "((YID<>0 AND not " + inY + ") OR not " + inX + ")"
                        : "(not " + inY + " OR not " + inX + ")";
        else if (kind == "4")
            out = cchar ? "(YID<>0 AND not " + inY + ")" : "not " + inY;
        else if (kind == "5")
            continue;
        else
            return false;
        const std::string misfit = BuildMisfitCondition(ids, type, placesSql);
        // One pass over the sub-table's cells finds both kinds of refusal: the type's test first, which
        // a cell that fits its column answers at once, then whether the form holds its indicators.
        const std::string refused = misfit.empty() ? out : "(" + misfit + " OR " + out + ")";
        const std::string where = " from " + t + " where sid=" + sid + " AND " + refused;
        bool found = false;
        if (!GetSysEnv().tryHasRow("select 1" + where + " limit 1", found))
            return false;
        if (!found)
            continue;
        // Checkout type 3: a cell outside the form's indicators; 4: a value its cell's type refuses.
        const std::string selection =
            "select VID,SID,XID,YID,VAL,case when " + out + " then 3 else 4 end as CK" + where;
        if (!Exec("INSERT INTO EX_TABS_VALIDATE_IN (KEYID,VID,SID,X_ID,Y_ID,VAL,AREA,DATA_TYPE,CHECKOUT_TYPE) "
                  "select " +
                  key + ",VID,SID,XID,YID,VAL,0," + QuoteSqlText(type) + ",CK from (" + selection + ")") ||
            !RecordNamedCells(r, selection, formId, sid, kind, y, x, type, names))
            return false;
        if (r.indicatorOption == "0")
            r.errMsg = "因为该导入文件中所含有报表与系统中指标校验不匹配,";
        else if (!Exec("delete" + where))
            return false;
    }
    return true;
}

}  // namespace

bool TransactIndicatorRangeOption(MuTabImportStruct& r, std::string& error) {
    if (!Exec("delete from EX_TABS_VALIDATE_IN where keyid=" + std::to_string(r.keyId))) {
        error = "处理指标范围验证失败：删除旧的指标校验信息失败";
        return false;
    }
    std::string names = "-";
    for (int k = 1; k < 4; ++k) {
        if (r.tmpTables[k].empty())
            continue;
        std::string text;
        if (!ValidateIndicatorRange(r, k, text, names)) {
            error = "处理指标范围验证失败：" + text;
            return false;
        }
    }
    if (names != "-" && !names.empty() && !Exec("drop table if exists " + QuoteSqlName(names))) {
        error = "处理指标范围验证失败";
        return false;
    }
    return true;
}

bool DropUnsupportedDataTypes(MuTabImportStruct& r, std::string& error) {
    StringList types;
    std::string tabTypeId;
    if (!GetTabTypeIdOfForm(r.formCode, tabTypeId) || !GetTabTypeFieldTypes(tabTypeId, types)) {
        error = "获取目标表式数据类型失败";
        return false;
    }
    auto stores = [&](int k) {
        return std::any_of(types.begin(), types.end(),
                           [&](const std::string& t) { return ToUpperAscii(t) == kPackageDataTypes[k]; });
    };
    // A target that keeps numbers only as decimals takes the package's whole numbers as decimals; its
    // header has no type id cell to take.
    const std::string nintPrefix = "Tmp_NInt_";
    if (!r.tmpTables[2].empty() && !stores(2) && stores(3) && r.tmpTables[2].rfind(nintPrefix, 0) == 0) {
        const std::string floats = r.tmpTables[3].empty()
                                       ? "Tmp_NFloat_" + r.tmpTables[2].substr(nintPrefix.size())
                                       : r.tmpTables[3];
        const std::string f = QuoteSqlName(floats), i = QuoteSqlName(r.tmpTables[2]);
        if ((r.tmpTables[3].empty() &&
             (!Exec("drop table if exists " + f) ||
              !Exec("create table " + f + " (VID NUMBER(20),SID NUMBER,XID NUMBER,YID NUMBER,VAL FLOAT)"))) ||
            !Exec("insert into " + f + "(VID,SID,XID,YID,VAL) select VID,SID,XID,YID,VAL from " + i +
                  " I where not (I.SID=0 and I.XID=0) and not exists (select 1 from " + f +
                  " F where F.VID=I.VID " + "and F.SID=I.SID and F.XID=I.XID and F.YID=I.YID)")) {
            error = "将整数单元格转为小数单元格失败";
            return false;
        }
        r.tmpTables[3] = floats;
        r.files[3] = r.files[2];
    }
    for (int k = 1; k < 4; ++k) {
        if (!stores(k)) {
            r.tmpTables[k].clear();
            r.files[k].clear();
        }
    }
    return true;
}
