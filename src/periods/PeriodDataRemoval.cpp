/*
 * Clears the reports of one table type and period from their storage partitions.
 * ReportPeriodRemove checks the input, loads the partition numbers into record.storeCodes and
 * refuses shared partitions. ClearPartitionReports relies on those numbers: it deletes stored and
 * cached data for each data type, checks the sub-forms and deletes the report index last. A
 * failing step ends the work with its own failure reply.
 */
#include "periods/PeriodDataRemoval.h"

#include <vector>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "forms/ReportPeriodRecord.h"
#include "periods/StoreDeletion.h"
#include "periods/StorePartitions.h"
#include "reportdata/RelatedSubReports.h"
#include "shell/JsonReply.h"
#include "users/UsersSql.h"
#include "util/AsciiText.h"

namespace {

// Until reports can be deleted by a list condition, a partition shared with
// another table type or period is refused rather than emptied.
constexpr const char* kSharedPartitionRefused =
    "该报告期的存储区与其他表种或报告期共用，暂不能按条件清除其中的报表，未删除"
    "任何数据";

// The report codes of the partitions' index tables, as one SELECT.
std::string SelectReportCodes(const StringList& codes) {
    // There is no condition on type or period, so the result fits only partitions that the pair
    // holds alone, which ReportPeriodRemove checks beforehand. Codes 3 and 4 give the codes of
    // RI_3 and RI_4 joined by UNION ALL; no codes give an empty text.
    std::string select;
    for (const std::string& code : codes)
        select += (select.empty() ? "" : " UNION ALL") + std::string(" select RPT_CODE from ") +
                  QuoteSqlName("RI_" + code);
    return select;
}

}  // namespace

// Returns false both when the relations cannot be collected and when a sub-form still has reports
// in its current period; message tells which. On success message is left untouched.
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
        GetStoreCodes(row.tabTypeId, QuoteSqlText(row.curPeriod), codes);
        for (const std::string& code : codes) {
            if (!IsIntegerText(code) ||
                env.isCountZero("select count(*) from " + QuoteSqlName("RI_" + code) + typeAndPeriod))
                continue;
            refused += (refused.empty() ? "" : ",") + row.formCode + "的当前期" + row.curPeriod;
            // One partition with reports is enough, and going on would name the same sub-form
            // again.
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
    // Both delete calls report failure as 0, the opposite of updateDB and compileDB, where 0 is
    // success.
    for (const std::string& type : record.dataTypes) {
        if (DeleteDatas(tabTypeId, periods, "", type, 6, "", 1) == 0)
            return BuildFailureReply("删除存储区数据时出现错误!");
        if (DeleteCacheDatas(tabTypeId, periods, "", type, 6, "", 1) == 0)
            return BuildFailureReply("删除缓存区数据时出现错误!");
    }
    const std::string mainReportCodes = SelectReportCodes(record.storeCodes);
    StringList formCodes;
    GetFormCodesOfTabTypeId(tabTypeId, formCodes);
    for (const std::string& formCode : formCodes) {
        std::string message;
        if (!CheckSubFormsHaveNoData(formCode, mainReportCodes, message))
            return BuildFailureReply(message);
    }
    std::string deletedCount, error;
    // The index goes last because mainReportCodes selects from the RI_ tables, which the sub-form
    // check above still needs.
    if (DeleteRIs(tabTypeId, period, "", 6, "", 1, deletedCount, error, true) == 0)
        return BuildFailureReply("删除报表索引时出现错误:" + error + "；表种：" + tabTypeId + ",报告期：" +
                                 period);
    return BuildSuccessReply();
}

std::string ReportPeriodRemove(CReportPeriod& record, const std::string& parameter) {
    std::string tabTypeId, period;
    ReadKey(parameter, "tab_type_id#", tabTypeId);
    ReadKey(parameter, "periods#code#", period);
    if (!IsIntegerText(tabTypeId) || period.empty() ||
        !GetStoreCodes(tabTypeId, QuoteSqlText(period), record.storeCodes))
        return BuildFailureReply("获取存储区号失败");
    // The codes become parts of table names in SelectReportCodes, so a single one that is no
    // integer refuses the whole request.
    for (const std::string& code : record.storeCodes)
        if (!IsIntegerText(code))
            return BuildFailureReply("获取存储区号失败");
    if (!AreStoreCodesExclusive(tabTypeId, period, StringList(record.storeCodes)))
        return BuildFailureReply(kSharedPartitionRefused);
    std::string reply = ClearPartitionReports(record, tabTypeId, period);
    // Success is recognised by comparing the reply text, so ClearPartitionReports must keep
    // returning the plain BuildSuccessReply(); with a message added there, a finished removal
    // would skip the reply below.
    if (reply != BuildSuccessReply())
        return reply;
    return BuildSuccessReply("清除成功");
}
