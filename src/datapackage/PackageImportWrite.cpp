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
#include "reportdata/DeclaredPlaces.h"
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
    // d is the staged table, h a work table for its header cells and x the copy of the index,
    // which maps each package vid to its newvid. h is separate so that the staged table itself is
    // not changed here.
    const std::string d = QuoteSqlName(r.tmpTables[k]), h = QuoteSqlName(r.tmpTables[k] + "_0"),
                      x = QuoteSqlName(copy), type = kPackageDataTypes[k];
    // The text is set in advance so that each early return below carries it; it is cleared once
    // everything has succeeded.
    error = "新增" + type + "数据时失败";
    const std::string periods = QuoteSqlText(r.period);
    // Header cells are those with sid 0 and xid 0. A table of this name left by an earlier run
    // would make the create fail, hence the drop before it.
    if (!Exec("drop table if exists " + h) ||
        !Exec("create table " + h + " as select vid, yid, val from " + d + " where sid=0 and xid=0") ||
        !Exec("create index " + QuoteSqlName("Index_tmp_" + r.tmpTables[k] + "_0") + " on " + h + "(vid)"))
        return false;
    // One header cell that each report must have: its column number and where its value comes
    // from.
    struct Header {
        int yid;
        std::string value;  // SQL of the value for a report of the copy X
    };
    std::vector<Header> headers;
    // The text table holds code, level and period, the integer table the table type id. The values
    // are taken from the copy and not from the package's cells, because mode 2 may have replaced a
    // report's level there with the stored one.
    if (k == 1)
        headers = {{1, "X.RPT_CODE"}, {4, "X.MGT_LEVEL"}, {3, periods}};
    else if (k == 2)
        headers = {{2, tabTypeId}};
    for (const Header& header : headers) {
        const std::string yid = std::to_string(header.yid);
        // The update corrects header cells that exist and the insert adds those that do not. A
        // report with vid 7 and no cell 4 gets (7, 4, its MGT_LEVEL), so afterwards each report of
        // the copy has every listed header.
        if (!Exec("update " + h + " set val=(select " + header.value + " from " + x + " X where X.vid=" + h +
                  ".vid) where yid=" + yid) ||
            !Exec("insert into " + h + "(vid,yid,val) select X.vid," + yid + "," + header.value + " from " +
                  x + " X where not exists (select 1 from " + h + " H where H.vid=X.vid and H.yid=" + yid +
                  ")"))
            return false;
    }
    // The join swaps the package's vid for newvid and drops cells whose report is not in the copy.
    // The staged header cells are excluded here because the second insert brings their corrected
    // versions; otherwise they would be stored twice.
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
    // One row is enough to decide. With an empty selection no query runs and the flag stays false,
    // so the check passes.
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

}  // namespace

// Order matters throughout: storage is checked first, then stored reports are deleted, new ids are
// given out in a copy of the index, and index rows and cells are written under those ids. A false
// return can come after deletions have been made.
bool WriteImportedReports(MuTabImportStruct& r, const std::string& importMode, std::string& error) {
    // Any other mode writes nothing and is no failure; importedCount then keeps the value it had.
    if (importMode != "1" && importMode != "2")
        return true;
    // Only the replacing mode logs its steps.
    auto log = [&](const char* text) {
        if (importMode == "1")
            LogCheck("", text, "------DelAllAndInsertNew");
    };
    log("DelAllAndInsertNew开始");
    std::string tabTypeId;
    // The lookup can fail in two ways, by its result or by a text in error, and both end the
    // write.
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
    // The unquoted name is kept beside the quoted one because the header step and the index name
    // are built from it.
    const std::string copyName = r.tmpTables[0] + "_Temp", x = QuoteSqlName(copyName),
                      ri = QuoteSqlName(r.tmpTables[0]);
    // This is the period as a quoted SQL literal. InsertDatas, DeleteDatas and GetNewStoreCode
    // take it in this form, while InsertRIs, DeleteRIs, DelRptsByRptCode and the report queries
    // take the bare r.period; the two must not be mixed.
    const std::string periods = QuoteSqlText(r.period);
    // Without the period's storage nothing can be written: said before anything is deleted.
    std::string storeCode;
    if (!GetNewStoreCode(tabTypeId, periods, storeCode) || storeCode.empty()) {
        error = "系统中还没有" + r.period + "报告期，请先在 业务管理 › 当前报告期 中为该表式新建并开放此报告期";
        return false;
    }
    // The stored twins of like levels the duplicate check found give way to the package's reports.
    bool twins = false;
    // A missing table is the normal case and means no twins; only a failed lookup stops the write.
    // The deletion below applies to both import modes.
    if (!TryHasTableNamed(LikeTwinsTable(r), twins)) {
        error = "处理相包容报表RI失败";
        return false;
    }
    if (twins &&
        !DelRptsByRptCode(tabTypeId, r.period, "select frpt_code from " + QuoteSqlName(LikeTwinsTable(r)),
                          error, r.mgtLevel, 0))
        return false;
    // From here each failing step sets its own text, so nothing from the calls above may remain
    // when the write succeeds.
    error.clear();
    if (importMode == "1") {
        std::string message;
        // The empty selection of codes stands for every report of the period under r.mgtLevel, not
        // only for those the package contains.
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
    // The copy is created in vid order so that its rowids count 1, 2, 3 in that order; the new ids
    // are built from them. The extra columns take the new id and the two times, and the staged
    // index stays as it was.
    if (!Exec("drop table if exists " + x) ||
        !Exec("create table " + x + " as select *," + periods + " as NewPeriod," + tabTypeId +
              " as NewTabTypeID from " + ri + " order by vid") ||
        !Exec("alter table " + x + " add column newvid integer") ||
        !Exec("alter table " + x + " add column last_modify") ||
        !Exec("alter table " + x + " add column creat_time")) {
        error = "创建TmpRI时失败";
        return false;
    }
    // One time is read for the whole form, so all its reports carry the same creation and change
    // time.
    const std::string now = std::to_string(GetCurrentTimeMs());
    if (importMode == "2") {
        // A report whose code is already stored takes over the stored VID and level. If code A is
        // stored with VID 40, its copy row gets newvid 40 and the stored level replaces the
        // package's; codes not stored keep newvid null for the next step.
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
    // The remaining reports are numbered above the highest id in use: with maxVid 100 the third
    // row of the copy gets 103. Rows that took over a stored VID leave gaps, which are harmless as
    // only uniqueness counts.
    if (!Exec("update " + x + " set newvid = " + std::to_string(maxVid) + " + rowid where newvid is null") ||
        !Exec("update " + x + " set last_modify=" + now + ",creat_time=" + now) ||
        !Exec("CREATE INDEX " + QuoteSqlName("idx_vid_" + copyName) + " on " + x + " (vid)")) {
        error = "生成新增NewVid时失败";
        return false;
    }
    log("生成新增报表的NewVid");
    if (importMode == "2") {
        // Indexed by data type like kPackageDataTypes; position 0 is the index table and has no
        // text here.
        static const char* const failures[4] = {"", "删除DBChar表重复记录失败", "删除DBInt表重复记录失败",
                                                "删除DBFloat表重复记录失败"};
        // newvid up to maxVid marks ids taken over from the store, whose old cells must go before
        // the new ones are written. With maxVid 100, VID 40 is cleared, while 103 was given out
        // just now and has no stored cells.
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
    // newvid stands where the package's own vid would be, and period and table type come from the
    // columns added to the copy, so the index rows belong to this system's form and period.
    const std::string select =
        "select newvid,NewTabTypeID,RPT_CODE,NewPeriod,MGT_LEVEL,last_modify,creat_time from " + x;
    if (InsertRIs(tabTypeId, r.period, select) != 1) {
        error = "新增索引数据时失败";
        return false;
    }
    log("将sFileRIName报表，新增到数据库");
    // The count is that of the copy, one row per report. A later failure does not reset it, so it
    // says something about the import only together with the return value.
    if (!GetSysEnv().tryGetCount("select count(*) from " + x, r.importedCount)) {
        error = "获取导入报表数失败";
        return false;
    }
    // Reports of a level the tree lacks go in all the same; the report names them.
    const std::string unknown =
        " from " + x +
        " where trim(MGT_LEVEL) not in (select trim(MGT_LEVEL_CODE) from US_MGT_LEVEL where "
        "MGT_LEVEL_CODE is not null)";
    // Levels are compared without surrounding blanks. The null filter in the selection is
    // essential: a single null in a "not in" list would make the condition true for no row, and
    // every unknown level would go unnoticed.
    RowList unknownRows;
    // The count covers all such reports but the list stops at 200, so unknownLevelCount can be
    // larger than the number of rows kept.
    if (!GetSysEnv().tryGetCount("select count(*)" + unknown, r.unknownLevelCount) ||
        !GetSysEnv().tryGetRows("select RPT_CODE, MGT_LEVEL" + unknown + " order by RPT_CODE limit 200",
                                unknownRows)) {
        error = "查找管理级别树中没有的管理级别失败";
        return false;
    }
    r.unknownLevels.assign(unknownRows.begin(), unknownRows.end());
    long long highest = 0;
    if (!GetSysEnv().tryGetCount("select ifnull(max(newvid),0) from " + x, highest)) {
        error = "获取最大VID失败";
        return false;
    }
    // Without the raise the next report would take an id written here.
    const std::string top = std::to_string(highest);
    // The condition only lets the counter rise. From 100 with a highest newvid of 103 it becomes
    // 103; if every report took over a stored VID and the highest is 40, it stays at 100.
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
    // Only text and integer tables have header cells to align; the decimals are written separately
    // below. This follows the row-code repair, so that the repaired staged tables are what goes
    // into the store.
    for (int k = 1; k < 3; ++k)
        if (!r.tmpTables[k].empty()) {
            if (!InsertDataWithHeaderCells(r, k, copyName, tabTypeId, error))
                return false;
            log(k == 1 ? "插入cchar部分" : "插入nint部分");
        }
    if (!r.tmpTables[3].empty()) {
        // Reals are stored at the places their cells declare, as typed and calculated ones are.
        CCellPlaces places;
        // Rounding works on the staged table itself, so it must be done before the insert reads
        // it. If the places cannot be read, nothing is rounded and nothing inserted.
        if (!places.ReadForFormCode(r.formCode) || !RoundStagedCells(r.tmpTables[3], "NFLOAT", places) ||
            InsertDatas(tabTypeId, periods, "NFLOAT",
                        "select newvid,td.sid,td.xid,td.yid,td.val from " + x + " tr," +
                            QuoteSqlName(r.tmpTables[3]) + " td where tr.vid=td.vid") != 1) {
            error = "新增Float数据时失败";
            return false;
        }
        log("插入nfloat部分");
    }
    log("DelAllAndInsertNew结束");
    return true;
}

// Looks at every store partition of the form's table type and period and moves integer cells whose
// indicator was published as a decimal from the nint to the nfloat table. It works on the store,
// so it belongs after the reports are written.
bool TransferNintToNfloat(const MuTabImportStruct& r, const std::string& taskId, std::string& error) {
    std::string tabTypeId;
    if (!GetTabTypeIdByFormCode(r.formCode, tabTypeId, error) || !error.empty())
        return false;
    StringList types, codes;
    if (!GetTabTypeFieldTypes(tabTypeId, types)) {
        error = "根据表种id,获取该表种下所有数据类型失败";
        return false;
    }
    // A table type without a decimal field has nowhere to move cells to, so this is a success with
    // nothing done.
    if (std::none_of(types.begin(), types.end(),
                     [](const std::string& t) { return ToUpperAscii(t) == "NFLOAT"; }))
        return true;
    // The task id in both work table names keeps tasks apart. w is already quoted, whereas
    // cellTypes is a bare name that gets its quotes at each use.
    const std::string w = QuoteSqlName("tmp_MulTabImp_" + taskId + "_AB");
    // An empty list is a failure here: without a store partition there is nothing the period's
    // reports could have been written to.
    if (!TryGetStoreCodes(tabTypeId, QuoteSqlText(r.period), codes) || codes.empty()) {
        error = "通过表种ID和报告期获取数据存储区失败";
        return false;
    }
    // The integer cells of indicators that a form of the table type was published with as decimals.
    const std::string cellTypes = "tmp_MulTabImp_" + taskId + "_Types";
    if (!BuildPublishedCellTypes("select f.FORM_ID from RE_FORM f join RE_TAB_TYPE rt on "
                                 "f.TAB_TYPE_CODE=rt.TAB_TYPE_CODE where rt.TAB_TYPE_ID=" +
                                     tabTypeId,
                                 cellTypes)) {
        error = "创建临时表失败";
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
        // The order of the four steps decides the result. Matching cells are copied to w, then
        // removed from nint; cells already in nfloat are dropped from w, and the rest is inserted.
        // If a place holds 5 as integer and 5.25 as decimal, the 5 is deleted and the 5.25 stays.
        // The distinct keeps a cell from being copied twice when several forms link the same
        // indicator.
        if (!Exec("drop table if exists " + w) ||
            !Exec("create table " + w +
                  " as select d.* from (select distinct SID as sid, INDICATOR_ID as "
                  "indicator_id from " +
                  QuoteSqlName(cellTypes) + " where CELL_TYPE='NFLOAT') a , ri_" + k + " r, " + nint +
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
    // w is gone already when the loop skipped every partition, hence "if exists" here as well.
    if (!Exec("drop table if exists " + w) || !Exec("drop table if exists " + QuoteSqlName(cellTypes))) {
        error = "删除临时表失败";
        return false;
    }
    return true;
}

namespace {

// The form's reports of levels the tree lacks, as FormsDesc members (none when there are none).
std::string UnknownLevelsMember(const MuTabImportStruct& r) {
    // The returned text starts with a comma, so BuildFormsDesc can append it directly after its
    // last member, and empty text leaves that object valid.
    if (r.unknownLevelCount <= 0)
        return "";
    std::string rows;
    for (const std::vector<std::string>& row : r.unknownLevels)
        if (row.size() >= 2)
            rows += std::string(rows.empty() ? "" : ",") + "[" + QuoteJsonText(row[0]) + "," +
                    QuoteJsonText(row[1]) + "]";
    // The number is the full count, while the array holds only the rows kept by the write, 200 at
    // most.
    return ",\"iUnknownLevelCnt\":" + std::to_string(r.unknownLevelCount) + ",\"aUnknownLevel\":[" + rows +
           "]";
}

}  // namespace

// Adds up the reports form by form and collects what was left out in two parallel lists: `refused`
// with reasons for the outcome, `forms` without them for the brief text. The state is derived from
// both at the end.
bool DescribeImportOutcome(const MuTabImportStructs& records, int& exeState, std::string& outcome,
                           std::string& brief) {
    long long imported = 0, inPackage = 0;
    StringList refused, forms;
    for (const MuTabImportStruct& r : records) {
        // A negative packageCount means the package's reports were not counted; the number stated
        // in the guide is used then. Text that is no number gives 0, and a negative one is raised
        // to 0.
        const long long count =
            r.packageCount >= 0 ? r.packageCount : std::max(0LL, std::atoll(r.rptCount.c_str()));
        imported += r.importedCount;
        inPackage += count;
        // The form by its name in this system, its code beside it; the messages name it by code.
        std::string name;
        bool named = false;
        if (!GetSysEnv().tryGetFirstCell(
                "select FORM_NAME from RE_FORM where FORM_CODE=" + QuoteSqlText(r.formCode), name, named))
            return false;
        const std::string formName = (named && !name.empty() ? name : r.formCode) + "（" + r.formCode + "）";
        const std::string form = formName + "：";
        // Works on a copy, so r.errMsg keeps its full text for BuildFormsDesc.
        std::string message = TrimAsciiSpace(r.errMsg);
        // The form is named in front already, so its "[code]" marks are cut out; the 2 covers the
        // brackets. Each pass shortens the message, so the loop ends, and an empty code is skipped
        // because it would match "[]".
        for (const std::string& code : {r.tabNum, r.formCode})
            for (size_t at; !code.empty() && (at = message.find("[" + code + "]")) != std::string::npos;)
                message.erase(at, code.size() + 2);
        // The messages end with a comma for the report's line that goes on after them.
        for (const std::string comma : {",", "，"})
            if (message.ends_with(comma))
                message.resize(message.size() - comma.size());
        // A message left over means that an option stopped the form or a step gave its reason. It
        // stands for the whole form, so the counts of single reports and cells below are not
        // looked up.
        if (!message.empty()) {
            refused.push_back(form + message);
            forms.push_back(formName + "的全部内容");
            continue;
        }
        StringList parts, reported;
        // Findings are stored under the form's key, so a form without one has none to read. A
        // failed read ends the whole description, as a missing reason would make the result look
        // complete.
        if (r.keyId > 0 && !ListReportedReports(r.keyId, r.formCode, r.period, reported))
            return false;
        const long long kept = static_cast<long long>(reported.size());
        if (kept > 0)
            parts.push_back(std::to_string(kept) + "张报表在本系统中已上报，未替换（" + JoinReportedReports(reported) +
                            "），要替换请先在 采集处理 › 报表统计 中退回，再重新导入");
        // What is neither imported nor kept back as reported failed the checks: of 10 reports with
        // 6 imported and 1 reported, 3 are named here.
        if (r.importedCount + kept < count)
            parts.push_back(std::to_string(count - r.importedCount - kept) + "张报表未通过校验");
        long long cells = 0;
        if (r.keyId > 0 &&
            !GetSysEnv().tryGetCount(
                "select count(*) from EX_TABS_VALIDATE_IN where KEYID=" + std::to_string(r.keyId), cells))
            return false;
        if (cells > 0)
            parts.push_back(std::to_string(cells) + "个单元格指标校验未通过");
        if (!parts.empty()) {
            refused.push_back(form + JoinTexts(parts, "，"));
            // Refused cells alone leave the form partly imported; only a form with no report taken
            // is said to be left out entirely.
            forms.push_back(formName + (r.importedCount > 0 ? "的部分内容" : "的全部内容"));
        }
    }
    // Nothing imported is tested first, so even a run without any refusal ends in 6 when it took
    // no report. State 3 needs at least one report and an empty list of refusals.
    exeState = imported == 0 ? 6 : refused.empty() ? 3 : 5;
    outcome = "导入" + std::to_string(imported) + "/" + std::to_string(inPackage) + "张报表";
    brief = outcome;
    if (!refused.empty()) {
        // The two texts share the same beginning and part here: the outcome lists each form with
        // its reasons, the brief only names the forms and points to the report.
        outcome += "；未导入：" + JoinTexts(refused, "；");
        brief += "；未导入：" + JoinTexts(forms, "、") + "，原因见导入报告";
    }
    return true;
}

// Each form is wrapped in an array of its own, so two forms give {"FormsDesc":[[{…}],[{…}]]}, and
// readers have to take the first element of each. Key and count are bare numbers; the settings are
// quoted texts.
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
                 ",\"sSettingOrder\":" + QuoteJsonText(r.packageIndex) + UnknownLevelsMember(r) + "}]";
    return "{\"FormsDesc\":[" + forms + "]}";
}
