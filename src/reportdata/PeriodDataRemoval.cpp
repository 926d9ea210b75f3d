#include "reportdata/PeriodDataRemoval.h"

#include <tuple>
#include <vector>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "forms/ReportPeriodRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StoreDeletion.h"
#include "periods/StorePartitions.h"
#include "reportdata/RelatedSubReports.h"
#include "reportdata/ReportQueries.h"
#include "reportdata/ReportRemoval.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// The removal by condition of the reports of one table type and period under
// the session's level: what a partition shared with other types or periods
// loses, the others' reports staying.
std::string SharedPartitionRemoval(const std::string& tabTypeId, const std::string& period) {
    const std::string level = GetSysEnv().GetManagementLevelCode() + "%";
    Json::Value parameter(Json::objectValue);
    parameter["mgt_level"] = level;
    parameter["tab_type_id"] = tabTypeId;
    parameter["period"] = period;
    Json::Value condition(Json::arrayValue);
    for (const auto& [field, op, value] :
         {std::tuple<const char*, const char*, std::string>{"mgt_level", "like", level},
          {"tab_type_id", "=", tabTypeId},
          {"period", "=", period}}) {
        Json::Value triple(Json::arrayValue);
        triple.append(field);
        triple.append(op);
        triple.append(value);
        condition.append(triple);
    }
    parameter["condition"] = condition;
    return DelRptByCondition(WriteJsonCompact(parameter));
}

// The report codes of the partitions' index tables, as one SELECT.
std::string SelectReportCodes(const StringList& codes) {
    std::string select;
    for (const std::string& code : codes)
        select += (select.empty() ? "" : " UNION ALL") + std::string(" select RPT_CODE from ") +
                  QuoteSqlName("RI_" + code);
    return select;
}

}  // namespace

bool CheckSubFormsHaveNoData(const std::string& formCode, const std::string& mainReportCodes,
                             std::string& message) {
    std::vector<RelatedSubRptRow> rows;
    std::string collectMessage;
    if (!CollectRelatedSubRpts(formCode, mainReportCodes, rows, 0, collectMessage)) {
        message = "获取当前表式的主从失败";
        return false;
    }
    CGSysEnv& env = GetSysEnv();
    std::string refused;
    for (const RelatedSubRptRow& row : rows) {
        if (row.curPeriod.empty())
            continue;
        const std::string typeAndPeriod = " where TAB_TYPE_ID=" + QuoteSqlText(row.tabTypeId) +
                                          " and PERIOD=" + QuoteSqlText(row.curPeriod);
        StringList codes;
        // A read that fails proves no sub form empty: it fails the check.
        if (!TryGetStoreCodes(row.tabTypeId, QuoteSqlText(row.curPeriod), codes)) {
            message = "获取当前表式的主从失败";
            return false;
        }
        for (const std::string& code : codes) {
            bool hasData = false;
            if (!IsIntegerText(code))
                continue;
            if (!env.tryHasRow("select 1 from " + QuoteSqlName("RI_" + code) + typeAndPeriod, hasData)) {
                message = "获取当前表式的主从失败";
                return false;
            }
            if (!hasData)
                continue;
            refused += (refused.empty() ? "" : ",") + row.formCode + "的当前期" + row.curPeriod;
            break;
        }
    }
    if (refused.empty())
        return true;
    message = "请先清除从表" + refused + "的数据或解除主从关系";
    return false;
}

std::string ClearPartitionReports(CReportPeriod& record, const std::string& tabTypeId,
                                  const std::string& period) {
    if (!GetTabTypeFieldTypes(tabTypeId, record.dataTypes))
        return BuildFailureReply("获取表种支持数据类型时错误!");
    const std::string periods = QuoteSqlText(period);
    for (const std::string& type : record.dataTypes) {
        if (DeleteDatas(tabTypeId, periods, "", type, 6, "", 1) == 0)
            return BuildFailureReply("删除存储区数据时出现错误!");
        if (DeleteCacheDatas(tabTypeId, periods, "", type, 6, "", 1) == 0)
            return BuildFailureReply("删除缓存区数据时出现错误!");
    }
    const std::string mainReportCodes = SelectReportCodes(record.storeCodes);
    StringList formCodes;
    // A form left out by a failed read would have its sub forms' data go unchecked.
    const CMainReadWatch watch;
    GetFormCodesOfTabTypeId(tabTypeId, formCodes);
    if (watch.failed())
        return BuildFailureReply("获取当前表式的主从失败");
    for (const std::string& formCode : formCodes) {
        std::string message;
        if (!CheckSubFormsHaveNoData(formCode, mainReportCodes, message))
            return BuildFailureReply(message);
    }
    std::string deletedCount, error;
    if (DeleteRIs(tabTypeId, period, "", 6, "", 1, deletedCount, error, true) == 0)
        return BuildFailureReply("删除报表索引时出现错误:" + error + "；表种：" + tabTypeId + ",报告期：" +
                                 period);
    return BuildSuccessReply();
}

std::string ReportPeriodRemove(CReportPeriod& record, const std::string& parameter) {
    std::string tabTypeId, period;
    ReadKey(parameter, "tab_type_id#", tabTypeId);
    ReadKey(parameter, "periods#code#", period);
    if (!IsIdText(tabTypeId) || period.empty() ||
        !GetStoreCodes(tabTypeId, QuoteSqlText(period), record.storeCodes))
        return BuildFailureReply("获取存储区号失败");
    for (const std::string& code : record.storeCodes)
        if (!IsIntegerText(code))
            return BuildFailureReply("获取存储区号失败");
    const std::string reply = AreStoreCodesExclusive(tabTypeId, period, StringList(record.storeCodes))
                                  ? ClearPartitionReports(record, tabTypeId, period)
                                  : SharedPartitionRemoval(tabTypeId, period);
    if (ReadJsonPathText(reply, "state#") != "1")
        return reply;
    return BuildSuccessReply("清除成功");
}
