#include "reportdata/RelatedSubReports.h"

#include <algorithm>
#include <map>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "forms/MainSubRelations.h"
#include "periods/PeriodQueries.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/ReportDataText.h"
#include "reportdata/ReportDeletion.h"
#include "reportdata/ReportQueries.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"

namespace {

constexpr const char* kDefaultRelation = "0,0,1,CCHAR";
constexpr const char* kNoRows = " select * from km_vid where 1=2";
// A failed read must not pass for "no sub form" or "no sub report": their reports would keep what the
// main ones lose.
constexpr const char* kLinksUnread = "获取关联从表信息失败";

// The sub reports of a link whose cell is not the report code: the reports of
// the sub type's current period, in the user's level, whose link cell holds one
// of the main codes, kept in a work table.
bool CollectCellLinkedCodes(const std::string& subTypeId, const std::string& tableName,
                            const std::string& period, const std::string& relation,
                            const std::string& rptCodes, std::string& subCodes, std::string& message) {
    const std::string value = IsCodeListText(rptCodes)
                                  ? " val in (" + rptCodes + ") "
                                  : " val =" + QuoteSqlText(StripCodeQuotes(rptCodes)) + " ";
    StringList parts;
    SplitByComma(relation, parts);
    for (std::string& part : parts)
        part = TrimAsciiSpace(part);
    // The cell address becomes part of the statement: three numbers and a cell
    // table's data type.
    if (parts.size() < 4 || !IsIntegerText(parts[0]) || !IsIntegerText(parts[1]) ||
        !IsIntegerText(parts[2]) ||
        !(EqualsNoCaseAscii(parts[3], "CCHAR") || EqualsNoCaseAscii(parts[3], "NINT") ||
          EqualsNoCaseAscii(parts[3], "NFLOAT"))) {
        message = "解析指标" + relation + "失败";
        return false;
    }
    const std::string level = GetSysEnv().GetManagementLevelCode();
    const CMainReadWatch watch;
    const std::string cells = BuildReportDataQuery(
        subTypeId, QuoteSqlText(period), "", level, ToUpperAscii(parts[3]), 1, "",
        " sid=" + parts[0] + " and xid=" + parts[1] + " and yid=" + parts[2] + " and" + value, "VID", "VID");
    std::string reports;
    if (!cells.empty())
        reports = BuildReportIndexQuery(subTypeId, period, "", level, 1,
                                        "vid IN (SELECT vid FROM (" + cells + "))", "RPT_CODE", 0);
    if (watch.failed()) {
        message = kLinksUnread;
        return false;
    }
    const std::string table = QuoteSqlName(tableName);
    CGSysEnv& env = GetSysEnv();
    if (!env.dropTable("drop table if exists " + table)) {
        message = "删除临时报表编码表失败";
        return false;
    }
    if (!env.createTable(reports.empty()
                             ? "create table " + table + "(rpt_code)"
                             : "create table " + table + " as select rpt_code from (" + reports + ")")) {
        message = "生成临时报表编码表失败";
        return false;
    }
    subCodes = "select rpt_code from " + table;
    return true;
}

// One collection: the period to look in (empty: each sub type's current one), the types on the way
// down from the main type (a link back to one of them closes a cycle and is not followed), and how
// often each work table name was used, so that every collected row keeps a code list of its own.
struct CollectionWalk {
    std::string period;
    StringList path;
    std::map<std::string, int> tableUses;
};

bool CollectBelow(const std::string& mainTabTypeCode, const std::string& rptCodes,
                  std::vector<RelatedSubRptRow>& rows, std::string& message, int onlyCodeLinks,
                  CollectionWalk& walk) {
    CGSysEnv& env = GetSysEnv();
    std::string sql = kNoRows;
    if (env.prefs.isMainSubTable) {
        std::string lapsed, permitted;
        if (!TryBuildLapsedSubTypesList(lapsed) || !TryGetCurrentRoleFormIds(permitted)) {
            message = kLinksUnread;
            return false;
        }
        sql =
            "select T2.TAB_TYPE_ID, T1.RELATION_IND, T3.FORM_CODE, T3.FORM_ID, "
            "T2.TAB_TYPE_CODE from "
            "RE_PRI_UNI_DEF T1, RE_TAB_TYPE T2, RE_FORM T3 where "
            "T1.MAIN_FORM_CODE =" +
            QuoteSqlText(mainTabTypeCode) + " and t1.form_code not in(" + lapsed + ") and T3.FORM_ID in (" +
            permitted +
            ") and T1.FORM_CODE = T2.TAB_TYPE_CODE and T2.TAB_TYPE_CODE = "
            "T3.TAB_TYPE_CODE";
    }
    RowList links;
    if (!env.tryGetRows(sql, links)) {
        message = kLinksUnread;
        return false;
    }
    walk.path.push_back(mainTabTypeCode);
    for (const StringList& link : links) {
        if (link.size() < 5)
            continue;
        const std::string& subTypeCode = link[4];
        if (std::find(walk.path.begin(), walk.path.end(), subTypeCode) != walk.path.end())
            continue;
        RelatedSubRptRow row;
        row.tabTypeId = link[0];
        if (walk.period.empty()) {
            if (!TryGetCurPeriodOfTabTypes(link[0], row.curPeriod)) {
                message = kLinksUnread;
                return false;
            }
        } else {
            // The main reports' period: a sub type without a partition there holds none of their
            // sub reports.
            StringList codes;
            if (!TryGetStoreCodes(row.tabTypeId, QuoteSqlText(walk.period), codes)) {
                message = kLinksUnread;
                return false;
            }
            if (codes.empty())
                continue;
            row.curPeriod = walk.period;
        }
        row.relationInd = TrimAsciiSpace(link[1]);
        if (row.relationInd.empty())
            row.relationInd = kDefaultRelation;
        row.formCode = link[2];
        const bool codeLink = row.relationInd.find(kDefaultRelation) != std::string::npos;
        if (codeLink)
            row.rptCodes = rptCodes;
        else {
            const int use = ++walk.tableUses[subTypeCode];
            const std::string table =
                "Tmp_RelaDel_RptCode_" + subTypeCode + (use > 1 ? "_" + std::to_string(use) : std::string());
            if (!CollectCellLinkedCodes(row.tabTypeId, table, row.curPeriod, row.relationInd, rptCodes,
                                        row.rptCodes, message))
                return false;
        }
        rows.push_back(row);
        if (onlyCodeLinks && !codeLink)
            continue;
        if (!CollectBelow(subTypeCode, row.rptCodes, rows, message, onlyCodeLinks, walk))
            return false;
    }
    walk.path.pop_back();
    return true;
}

}  // namespace

bool CollectRelatedSubRptsByTabType(const std::string& mainTabTypeCode, const std::string& rptCodes,
                                    std::vector<RelatedSubRptRow>& rows, std::string& message,
                                    int onlyCodeLinks, const std::string& period) {
    CollectionWalk walk;
    walk.period = period;
    return CollectBelow(mainTabTypeCode, rptCodes, rows, message, onlyCodeLinks, walk);
}

bool CollectRelatedSubRpts(const std::string& mainFormCode, const std::string& rptCodes,
                           std::vector<RelatedSubRptRow>& rows, int onlyCodeLinks, std::string& message,
                           const std::string& period) {
    std::string error;
    std::string mainTabTypeCode;
    if (!GetTabTypeCodeByFormCode(mainFormCode, mainTabTypeCode, error) || !error.empty()) {
        message = error;
        return false;
    }
    return CollectRelatedSubRptsByTabType(mainTabTypeCode, rptCodes, rows, message, onlyCodeLinks, period);
}

bool DelRptByRelation(const std::string& mainFormCode, const std::string& rptCodes, std::string& message,
                      const std::string& period) {
    constexpr const char* kLabel = "----DelRptByRelation";
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord(kLabel, "开始DelRptByRelation");
    std::vector<RelatedSubRptRow> rows;
    if (!CollectRelatedSubRpts(mainFormCode, rptCodes, rows, 0, message, period))
        return false;
    env.TimeCostRecord(kLabel, "循环递归,找到附表");
    // A test that cannot run refuses: nothing is deleted on a guess.
    constexpr const char* kCheckFailed = "检查附表状态失败";
    RowList found;
    for (const RelatedSubRptRow& row : rows) {
        if (!QueryRows("select 1 from RE_FORM where FORM_CODE=" + QuoteSqlText(row.formCode) +
                           " and (DESIGN_STATE=-1 or DESIGN_STATE=-2)",
                       found)) {
            message = kCheckFailed;
            return false;
        }
        if (!found.empty()) {
            message = "当前表式的附表" + row.formCode + "处于设计状态，不允许删除";
            return false;
        }
    }
    env.TimeCostRecord(kLabel, "如果从表的当前报告期状态为关闭或暂停，则给出提示");
    for (const RelatedSubRptRow& row : rows) {
        if (row.curPeriod.empty())
            continue;
        if (!QueryRows("select STATE from RE_PERIODS_STATE where TAB_TYPE_ID=" + QuoteSqlText(row.tabTypeId) +
                           " and PERIOD=" + QuoteSqlText(row.curPeriod) + " and (STATE=2 or STATE=3)",
                       found)) {
            message = kCheckFailed;
            return false;
        }
        if (!found.empty()) {
            const std::string state = found[0][0];
            message = "当前表式的附表" + row.formCode + "的当前报告期" + row.curPeriod + "处于" +
                      (state == "3" ? "关闭" : "暂停") + "状态，不允许删除";
            return false;
        }
    }
    env.TimeCostRecord(kLabel, "如果从表的当前报告期状态为关闭或暂停，则给出提示");
    for (const RelatedSubRptRow& row : rows) {
        env.TimeCostRecord(kLabel, "开始删除关联表式：" + row.tabTypeId);
        if (row.curPeriod.empty())
            continue;
        std::string deleted;
        if (!DelRptsByRptCode(row.tabTypeId, row.curPeriod, row.rptCodes, deleted, "", 1)) {
            message = "删除关联表式报表失败：" + deleted;
            return false;
        }
        env.TimeCostRecord(kLabel, "完成删除关联表式：" + row.tabTypeId);
    }
    return true;
}
