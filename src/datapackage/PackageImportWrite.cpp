// Writing a package form's staged reports into the store, replacing every stored report under the
// range (import mode 1) or those of the package's codes (mode 2); the integer cells of decimal
// indicators moved over afterwards; and the per-form outcomes as the task's description.

#include <algorithm>

#include "datapackage/PackageImportSteps.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "periods/ReportSelection.h"
#include "periods/StoreDeletion.h"
#include "periods/StorePartitions.h"
#include "reportdata/CidRepair.h"
#include "reportdata/ReportDeletion.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

const char* const kReportedInStore = "数据包中的报表在系统中已上报，不能覆盖";

bool Exec(const std::string& sql) {
    return GetSysEnv().updateDB(sql) == 0;
}

// One staged cell table into the store, its header cells aligned with the index copy.
bool InsertDataWithHeaderCells(const MuTabImportStruct& r, int k, const std::string& copy,
                               const std::string& tabTypeId, std::string& error) {
    const std::string d = QuoteSqlName(r.tmpTables[k]), h = QuoteSqlName(r.tmpTables[k] + "_0"),
                      x = QuoteSqlName(copy), type = kPackageDataTypes[k];
    error = "新增" + type + "数据时失败";
    const std::string periods = QuoteSqlText(r.period);
    if (!Exec("drop table if exists " + h) ||
        !Exec("create table " + h + " as select vid, yid, val from " + d + " where sid=0 and xid=0") ||
        !Exec("create index " + QuoteSqlName("Index_tmp_" + r.tmpTables[k] + "_0") + " on " + h + "(vid)"))
        return false;
    struct Header {
        int yid;
        std::string value;  // SQL of the value for a report of the copy X
    };
    std::vector<Header> headers;
    if (k == 1)
        headers = {{1, "X.RPT_CODE"}, {4, "X.MGT_LEVEL"}, {3, periods}};
    else if (k == 2)
        headers = {{2, tabTypeId}};
    for (const Header& header : headers) {
        const std::string yid = std::to_string(header.yid);
        if (!Exec("update " + h + " set val=(select " + header.value + " from " + x + " X where X.vid=" + h +
                  ".vid) where yid=" + yid) ||
            !Exec("insert into " + h + "(vid,yid,val) select X.vid," + yid + "," + header.value + " from " +
                  x + " X where not exists (select 1 from " + h + " H where H.vid=X.vid and H.yid=" + yid +
                  ")"))
            return false;
    }
    if (InsertDatas(tabTypeId, periods, type,
                    "select newvid,td.sid,td.xid,td.yid,td.val from " + x + " tr," + d +
                        " td where not (td.sid=0 and td.xid=0) and tr.vid=td.vid") != 1 ||
        InsertDatas(tabTypeId, periods, type,
                    "select newvid,0 as sid,0 as xid, d0.yid, d0.val from " + x + " tr," + h +
                        " d0 where tr.vid=d0.vid") != 1 ||
        !Exec("drop table if exists " + h))
        return false;
    error.clear();
    return true;
}

// The reports the deletions left in place because they are reported (`left` selects them; empty: no
// partition): a package report beside one would store its code or VID twice. False with the step's
// text when one is left or the read fails.
bool CheckNoReportedLeft(const std::string& left, std::string& error) {
    bool reported = false;
    if (!left.empty() && !GetSysEnv().tryHasRow(left + " limit 1", reported)) {
        error = "删除DBRI表重复记录失败";
        return false;
    }
    if (reported) {
        error = kReportedInStore;
        return false;
    }
    return true;
}

// The stored values at the cells the indicator check refused, of the stored reports the write replaces
// (those of the package's codes under the range), into `kept` by report code: the write takes the
// checked cells and keeps these, so a refused cell leaves its stored value rather than an empty cell.
bool KeepRefusedStoredCells(const MuTabImportStruct& r, const std::string& tabTypeId, const std::string& kept,
                            std::string& error) {
    error = "保留未通过指标校验单元格的原值失败";
    const std::string k = QuoteSqlName(kept), ri = QuoteSqlName(r.tmpTables[0]),
                      key = std::to_string(r.keyId);
    bool refused = false;
    if (!Exec("drop table if exists " + k) ||
        !Exec("create table " + k + " (RPT_CODE, SID, XID, YID, VAL, DATA_TYPE)") ||
        !GetSysEnv().tryHasRow("select 1 from EX_TABS_VALIDATE_IN where KEYID=" + key + " limit 1", refused))
        return false;
    StringList codes;
    if (refused && !TryGetStoreCodes(tabTypeId, QuoteSqlText(r.period), codes))
        return false;
    for (const std::string& code : codes)
        for (int t = 1; t < 4; ++t) {
            std::string cells;
            if (!TryCellRowsSource(code, kPackageDataTypes[t], cells))
                return false;
            if (!Exec("insert into " + k + " select R.RPT_CODE,D.SID,D.XID,D.YID,D.VAL," +
                      QuoteSqlText(kPackageDataTypes[t]) + " from " + QuoteSqlName("RI_" + code) + " R, " +
                      cells + " D where D.VID=R.VID and R.TAB_TYPE_ID=" + tabTypeId +
                      " and R.PERIOD=" + QuoteSqlText(r.period) + " and trim(R.MGT_LEVEL) like " +
                      QuoteSqlPattern(r.mgtLevel + "%") +
                      " and exists (select 1 from EX_TABS_VALIDATE_IN F, " + ri + " S where F.KEYID=" + key +
                      " and S.VID=F.VID and S.RPT_CODE=R.RPT_CODE and F.SID=D.SID and F.X_ID=D.XID and "
                      "F.Y_ID=D.YID)"))
                return false;
        }
    error.clear();
    return true;
}

// The kept values written back under the reports' new ids, one per cell; the cell the package writes there
// itself (of another type) wins.
bool RestoreRefusedStoredCells(const MuTabImportStruct& r, const std::string& tabTypeId,
                               const std::string& periods, const std::string& kept, const std::string& copy,
                               std::string& error) {
    std::string written;
    for (int t = 1; t < 4; ++t)
        if (!r.tmpTables[t].empty())
            written += " and not exists (select 1 from " + QuoteSqlName(r.tmpTables[t]) +
                       " C where C.VID=X.VID and C.SID=K.SID and C.XID=K.XID and C.YID=K.YID)";
    for (int t = 1; t < 4; ++t) {
        const std::string select =
            "select X.newvid,K.SID,K.XID,K.YID,max(K.VAL) from " + QuoteSqlName(copy) + " X, " +
            QuoteSqlName(kept) +
            " K where K.RPT_CODE=X.RPT_CODE and K.DATA_TYPE=" + QuoteSqlText(kPackageDataTypes[t]) + written +
            " group by X.newvid,K.SID,K.XID,K.YID";
        bool any = false;
        if (!GetSysEnv().tryHasRow(select + " limit 1", any) ||
            (any && InsertDatas(tabTypeId, periods, kPackageDataTypes[t], select) != 1)) {
            error = "保留未通过指标校验单元格的原值失败";
            return false;
        }
    }
    return Exec("drop table if exists " + QuoteSqlName(kept));
}

}  // namespace

bool WriteImportedReports(MuTabImportStruct& r, const std::string& importMode, std::string& error) {
    if (importMode != "1" && importMode != "2")
        return true;
    // Only the replacing mode logs its steps.
    auto log = [&](const char* text) {
        if (importMode == "1")
            LogCheck("", text, "------DelAllAndInsertNew");
    };
    log("DelAllAndInsertNew开始");
    std::string tabTypeId;
    if (!GetTabTypeIdByFormCode(r.formCode, tabTypeId, error) || !error.empty())
        return false;
    int64_t maxVid = -1;
    // Without the counter new reports would take ids already in use.
    if (!GetMaxVid(maxVid) || maxVid < 0) {
        error = "获取最大VID失败";
        return false;
    }
    if (r.tmpTables[0].empty()) {
        error = "获取FileRI表名失败";
        return false;
    }
    const std::string copyName = r.tmpTables[0] + "_Temp", x = QuoteSqlName(copyName),
                      ri = QuoteSqlName(r.tmpTables[0]);
    const std::string periods = QuoteSqlText(r.period);
    // Without the period's storage nothing can be written: said before anything is deleted.
    std::string storeCode;
    if (!GetNewStoreCode(tabTypeId, periods, storeCode) || storeCode.empty()) {
        error = "系统中还没有" + r.period + "报告期，请先设置该报告期";
        return false;
    }
    const std::string kept = r.tmpTables[0] + "_Kept";
    if (!KeepRefusedStoredCells(r, tabTypeId, kept, error))
        return false;
    // The stored twins of like levels the duplicate check found give way to the package's reports.
    bool twins = false;
    if (!TryHasTableNamed(LikeTwinsTable(r), twins)) {
        error = "处理相包容报表RI失败";
        return false;
    }
    if (twins &&
        !DelRptsByRptCode(tabTypeId, r.period, "select frpt_code from " + QuoteSqlName(LikeTwinsTable(r)),
                          error, r.mgtLevel, 0))
        return false;
    error.clear();
    if (importMode == "1") {
        std::string message;
        if (!DelRptsByRptCode(tabTypeId, r.period, "", message, r.mgtLevel, 0)) {
            error = message;
            return false;
        }
        // A reported report stays: a package report of its code beside it would store the code twice.
        const std::string left =
            BuildReportIndexQuery(tabTypeId, r.period, "", r.mgtLevel, 1,
                                  " RPT_CODE in (select RPT_CODE from " + ri + ")", "VID", 0);
        if (!CheckNoReportedLeft(left, error))
            return false;
    }
    if (!Exec("drop table if exists " + x) ||
        !Exec("create table " + x + " as select *," + periods + " as NewPeriod," + tabTypeId +
              " as NewTabTypeID from " + ri + " order by vid") ||
        !Exec("alter table " + x + " add column newvid integer") ||
        !Exec("alter table " + x + " add column last_modify") ||
        !Exec("alter table " + x + " add column creat_time")) {
        error = "创建TmpRI时失败";
        return false;
    }
    const std::string now = std::to_string(GetCurrentTimeMs());
    if (importMode == "2") {
        const std::string stored = BuildReportIndexQueryForForms(
            QuoteSqlText(r.formCode), r.period, "", r.mgtLevel, 1,
            " rpt_code in (select rpt_code from " + x + ")", "vid,mgt_level,rpt_code", 0);
        if (!stored.empty() &&
            !Exec("update " + x + " set newvid=(select vid from (" + stored + ") td where td.rpt_code=" + x +
                  ".rpt_code),mgt_level=(select mgt_level from (" + stored + ") td where td.rpt_code=" + x +
                  ".rpt_code) where rpt_code in(select rpt_code from (" + stored + "))")) {
            error = "更新NewVid列时失败";
            return false;
        }
    }
    if (!Exec("update " + x + " set newvid = " + std::to_string(maxVid) + " + rowid where newvid is null") ||
        !Exec("update " + x + " set last_modify=" + now + ",creat_time=" + now) ||
        !Exec("CREATE INDEX " + QuoteSqlName("idx_vid_" + copyName) + " on " + x + " (vid)")) {
        error = "生成新增NewVid时失败";
        return false;
    }
    log("生成新增报表的NewVid");
    if (importMode == "2") {
        static const char* const failures[4] = {"", "删除DBChar表重复记录失败", "删除DBInt表重复记录失败",
                                                "删除DBFloat表重复记录失败"};
        for (int k = 1; k < 4; ++k)
            if (!r.tmpTables[k].empty() &&
                DeleteDatas(tabTypeId, periods,
                            "select newvid vid from " + x + " where newvid<=" + std::to_string(maxVid),
                            kPackageDataTypes[k], 1, "", 0) != 1) {
                error = failures[k];
                return false;
            }
        std::string deleted;
        if (DeleteRIs(tabTypeId, r.period, "select newvid vid from " + x, 1, "", 0, deleted, error, true) !=
            1) {
            error = "删除DBRI表重复记录失败";
            return false;
        }
        // A reported report keeps its index row: writing it again would give one VID two rows.
        const std::string left = BuildReportIndexQuery(tabTypeId, r.period, "", "", 0,
                                                       " VID in (select newvid from " + x + ")", "VID", 0);
        if (!CheckNoReportedLeft(left, error))
            return false;
    }
    const std::string select =
        "select newvid,NewTabTypeID,RPT_CODE,NewPeriod,MGT_LEVEL,last_modify,creat_time from " + x;
    if (InsertRIs(tabTypeId, r.period, select) != 1) {
        error = "新增索引数据时失败";
        return false;
    }
    log("将sFileRIName报表，新增到数据库");
    if (!GetSysEnv().tryGetCount("select count(*) from " + x, r.importedCount)) {
        error = "获取导入报表数失败";
        return false;
    }
    long long highest = 0;
    if (!GetSysEnv().tryGetCount("select ifnull(max(newvid),0) from " + x, highest)) {
        error = "获取最大VID失败";
        return false;
    }
    // Without the raise the next report would take an id written here.
    const std::string top = std::to_string(highest);
    if (!Exec("update KM_VID set MAX_VALUE=" + top + " where MAX_VALUE<" + top)) {
        error = "更新KM_VID失败";
        return false;
    }
    log("更新KM_VID");
    // Row-code cells live in the CCHAR table: without one there is nothing to complete.
    for (int k = 1; k < 4; ++k)
        if (!r.tmpTables[1].empty() && !r.tmpTables[k].empty() &&
            !RepairCidItemsByFormCode(r.tmpTables[k], r.tmpTables[1], r.formCode, error))
            return false;
    for (int k = 1; k < 3; ++k)
        if (!r.tmpTables[k].empty()) {
            if (!InsertDataWithHeaderCells(r, k, copyName, tabTypeId, error))
                return false;
            log(k == 1 ? "插入cchar部分" : "插入nint部分");
        }
    if (!r.tmpTables[3].empty()) {
        if (InsertDatas(tabTypeId, periods, "NFLOAT",
                        "select newvid,td.sid,td.xid,td.yid,td.val from " + x + " tr," +
                            QuoteSqlName(r.tmpTables[3]) + " td where tr.vid=td.vid") != 1) {
            error = "新增Float数据时失败";
            return false;
        }
        log("插入nfloat部分");
    }
    if (!RestoreRefusedStoredCells(r, tabTypeId, periods, kept, copyName, error))
        return false;
    log("DelAllAndInsertNew结束");
    return true;
}

bool TransferNintToNfloat(const MuTabImportStruct& r, const std::string& taskId, std::string& error) {
    std::string tabTypeId;
    if (!GetTabTypeIdByFormCode(r.formCode, tabTypeId, error) || !error.empty())
        return false;
    StringList types, codes;
    if (!GetTabTypeFieldTypes(tabTypeId, types)) {
        error = "根据表种id,获取该表种下所有数据类型失败";
        return false;
    }
    if (std::none_of(types.begin(), types.end(),
                     [](const std::string& t) { return ToUpperAscii(t) == "NFLOAT"; }))
        return true;
    const std::string w = QuoteSqlName("tmp_MulTabImp_" + taskId + "_AB");
    if (!TryGetStoreCodes(tabTypeId, QuoteSqlText(r.period), codes) || codes.empty()) {
        error = "通过表种ID和报告期获取数据存储区失败";
        return false;
    }
    for (const std::string& k : codes) {
        const std::string nint = "da_" + k + "_nint", nfloat = "da_" + k + "_nfloat";
        // A partition without either cell table (a table type without integers, or one a division
        // shares) has nothing to move.
        bool hasNint = false, hasNfloat = false;
        if (!TryHasTableNamed(nint, hasNint) || !TryHasTableNamed(nfloat, hasNfloat)) {
            error = "创建临时表失败";
            return false;
        }
        if (!hasNint || !hasNfloat)
            continue;
        if (!Exec("drop table if exists " + w) ||
            !Exec("create table " + w +
                  " as select d.* from (select t.sid as sid,t.indicator_id as indicator_id from "
                  "rl_form_indicator t "
                  "join in_indicator i on t.indicator_id = i.indicator_id and t.iset_code = i.iset_code join "
                  "re_form f "
                  "on t.form_id = f.form_id join re_tab_type rt on f.tab_type_code = rt.tab_type_code where "
                  "t.xy_flag = 1 and i.logic_type = 'NFLOAT' and rt.tab_type_id =" +
                  tabTypeId + ") a , ri_" + k + " r, " + nint +
                  " d where r.period = " + QuoteSqlText(r.period) + " and r.mgt_level like " +
                  QuoteSqlPattern(r.mgtLevel + "%") + " and r.tab_type_id =" + tabTypeId +
                  " and a.sid = d.sid and a.indicator_id = d.yid and d.vid = r.vid") ||
            !Exec("delete from " + nint + " where exists (select 1 from " + w + " W where W.vid=" + nint +
                  ".vid and W.sid=" + nint + ".sid and W.xid=" + nint + ".xid and W.yid=" + nint + ".yid)") ||
            !Exec("delete from " + w + " where exists (select 1 from " + nfloat + " F where F.vid=" + w +
                  ".vid and F.sid=" + w + ".sid and F.xid=" + w + ".xid and F.yid=" + w + ".yid)") ||
            !Exec("insert into " + nfloat + " select * from " + w)) {
            error = "转储至nfloat失败";
            return false;
        }
    }
    if (!Exec("drop table if exists " + w)) {
        error = "删除临时表失败";
        return false;
    }
    return true;
}

std::string BuildFormsDesc(const MuTabImportStructs& records) {
    std::string forms;
    for (const MuTabImportStruct& r : records)
        forms += std::string(forms.empty() ? "" : ",") + "[{\"SysFormCode\":" + QuoteJsonText(r.formCode) +
                 ",\"SysPeriod\":" + QuoteJsonText(r.period) + ",\"SysMgtLev\":" + QuoteJsonText(r.mgtLevel) +
                 ",\"iVerifyID\":" + std::to_string(r.keyId) +
                 ",\"iImpRptCnt\":" + std::to_string(r.importedCount) +
                 ",\"sErrMsg\":" + QuoteJsonText(r.errMsg) +
                 " ,\"sSettingMgtLev\":" + QuoteJsonText(r.mgtLevelOption) +
                 ",\"sSettingRecode\":" + QuoteJsonText(r.repeatSetting) +
                 ",\"sSettingRecodeLike\":" + QuoteJsonText(r.likeMgtIsRecode) +
                 ",\"sSettingIndicator\":" + QuoteJsonText(r.indicatorOption) +
                 ",\"sSettingOrder\":" + QuoteJsonText(r.packageIndex) + "}]";
    return "{\"FormsDesc\":[" + forms + "]}";
}
