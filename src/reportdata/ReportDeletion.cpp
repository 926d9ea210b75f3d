#include "reportdata/ReportDeletion.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "periods/ReportSelection.h"
#include "periods/StoreDeletion.h"
#include "periods/StorePartitions.h"
#include "reportdata/ReportDataText.h"
#include "util/AsciiText.h"

namespace {

constexpr const char* kByCodeLabel = "------DelRptsByRptCode";
constexpr const char* kByPeriodLabel = "------DelRptsByTabPeriod";

// The index condition of the codes (empty for every code).
std::string CodeCondition(const std::string& rptCodes, int codesMayCarryLevel) {
    if (rptCodes.empty())
        return std::string();
    if (IsCodeListText(rptCodes))
        return codesMayCarryLevel
                   ? " (RPT_CODE||':'||MGT_LEVEL in (" + rptCodes + ") or RPT_CODE in (" + rptCodes + ")) "
                   : " RPT_CODE in (" + rptCodes + ") ";
    const std::string code = QuoteSqlText(StripCodeQuotes(rptCodes));
    return codesMayCarryLevel ? " (RPT_CODE||':'||MGT_LEVEL = " + code + " or RPT_CODE=" + code + ") "
                              : " RPT_CODE=" + code + " ";
}

// Reported reports (a state row SID 99, YID 1 in their partition) over every partition of the type and
// period; VIDs are unique over all partitions. A partition without a state table has no reported report.
// False when whether one has cannot be read: its reported reports would go.
bool BuildNotReportedCondition(const StringList& storeCodes, std::string& condition) {
    std::string reported;
    for (const std::string& code : storeCodes) {
        bool present = false;
        if (!TryHasTableNamed(FormatStateTableName(code), present))
            return false;
        if (present)
            reported += std::string(reported.empty() ? "" : " UNION ALL ") + "select vid from " +
                        FormatStateTableName(code) + " where SID=99 and YID=1";
    }
    condition = reported.empty() ? std::string() : "vid not in (" + reported + ")";
    return true;
}

}  // namespace

bool DelRptsByRptCode(const std::string& tabTypeId, const std::string& period, const std::string& rptCodes,
                      std::string& message, const std::string& mgtLevel, int codesMayCarryLevel) {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord(kByCodeLabel, "开始DelRptsByRptCode");
    const std::string level = mgtLevel.empty() ? env.GetManagementLevelCode() : mgtLevel;
    StringList storeCodes;
    if (!TryGetStoreCodes(tabTypeId, QuoteSqlText(period), storeCodes)) {
        message = "删除存储区数据时出现错误";
        return false;
    }
    for (const std::string& code : storeCodes)
        if (!IsIntegerText(code))
            storeCodes.clear();
    std::string selection;
    std::string notReported;
    if (!storeCodes.empty() && BuildNotReportedCondition(storeCodes, notReported))
        selection = BuildReportIndexQuery(tabTypeId, period, rptCodes, level, 1, notReported, "VID",
                                          codesMayCarryLevel);
    env.TimeCostRecord(kByCodeLabel, "符合条件的RI及VID");
    StringList dataTypes;
    if (!GetTabTypeFieldTypes(tabTypeId, dataTypes)) {
        message = "获取表种支持数据类型时错误";
        return false;
    }
    env.TimeCostRecord(kByCodeLabel, "获取表种支持的所有数据类型");
    const std::string periods = QuoteSqlText(period);
    for (const std::string& type : dataTypes) {
        // Cells and staging rows go first: the selection reads the index rows deleted last.
        if (selection.empty() || DeleteDatas(tabTypeId, periods, selection, type, 1, level, 1) == 0) {
            message = "删除存储区数据时出现错误";
            return false;
        }
        env.TimeCostRecord(kByCodeLabel, "删除存储区数据" + tabTypeId + type);
        if (DeleteCacheDatas(tabTypeId, periods, selection, type, 1, level, 1) == 0) {
            message = "删除缓存区数据时出现错误";
            return false;
        }
        env.TimeCostRecord(kByCodeLabel, "删除缓存区数据" + tabTypeId + type);
    }
    std::string count, error;
    if (DeleteRIs(tabTypeId, period, CodeCondition(rptCodes, codesMayCarryLevel), 2, level, 1, count, error,
                  true) == 0) {
        message = "删除报表索引时出现错误:" + error;
        return false;
    }
    message = count;
    env.TimeCostRecord(kByCodeLabel, "删除报表索引");
    return true;
}

bool DelRptsByTabPeriod(const std::string& tabTypeId, const std::string& period, const std::string& mgtLevel,
                        std::string& message) {
    CGSysEnv& env = GetSysEnv();
    StringList dataTypes;
    if (!GetTabTypeFieldTypes(tabTypeId, dataTypes)) {
        message = "获取表种支持数据类型时错误";
        return false;
    }
    env.TimeCostRecord(kByPeriodLabel, "获取表种支持的所有数据类型");
    const std::string periods = QuoteSqlText(period);
    for (const std::string& type : dataTypes) {
        if (DeleteDatas(tabTypeId, periods, "", type, 6, mgtLevel, 1) == 0) {
            message = "删除存储区数据时出现错误";
            return false;
        }
        if (DeleteCacheDatas(tabTypeId, periods, "", type, 6, mgtLevel, 1) == 0) {
            message = "删除缓存区数据时出现错误";
            return false;
        }
    }
    std::string count, error;
    if (DeleteRIs(tabTypeId, period, "", 6, mgtLevel, 1, count, error, true) == 0) {
        message = "删除报表索引时出现错误:" + error;
        return false;
    }
    message = count;
    return true;
}
