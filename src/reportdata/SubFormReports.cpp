#include "reportdata/SubFormReports.h"

#include <optional>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/Time.h"

bool GetCheckedStoreCodes(const std::string& tabTypeId, const std::string& period, StringList& codes) {
    codes.clear();
    if (!IsIdText(tabTypeId) || !TryGetStoreCodes(tabTypeId, QuoteSqlText(period), codes))
        return false;
    for (const std::string& code : codes)
        if (!IsIntegerText(code))
            return false;
    return !codes.empty();
}

std::string UpdateSubFormReports(const std::string& tabTypeId, const std::string& period,
                                 const std::string& selection, const std::string& cellAddress,
                                 const std::string& value, bool matchCodeAndLevel) {
    const std::string label = "表种:" + tabTypeId + ",报告期:" + period;
    StringList codes;
    if (!GetCheckedStoreCodes(tabTypeId, period, codes))
        return BuildFailureReply("获取附表(" + label + ")的存储区号失败");
    StringList parts;
    SplitByComma(cellAddress, parts);
    if (parts.size() < 4 || !IsIntegerText(TrimAsciiSpace(parts[0])) ||
        !IsIntegerText(TrimAsciiSpace(parts[1])) || !IsIntegerText(TrimAsciiSpace(parts[2])))
        return BuildFailureReply("解析指标" + cellAddress + "失败");
    const std::string sid = TrimAsciiSpace(parts[0]);
    const std::string xid = TrimAsciiSpace(parts[1]);
    const std::string yid = TrimAsciiSpace(parts[2]);
    const std::string type = ToUpperAscii(TrimAsciiSpace(parts[3]));
    if (type != "CCHAR" && type != "NINT" && type != "NFLOAT")
        return BuildFailureReply("解析指标" + cellAddress + "失败");

    const std::string condition = matchCodeAndLevel ? "(RPT_CODE||':'||MGT_LEVEL in (" + selection +
                                                          ") or RPT_CODE in (" + selection + "))"
                                                    : "RPT_CODE in (" + selection + ")";
    const std::string reportsOf = " where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) +
                                  " and PERIOD=" + QuoteSqlText(period) + " and " + condition;
    const std::string stamp = std::to_string(GetCurrentTimeMs());
    CGSysEnv& db = GetSysEnv();
    // The index still holds the old codes the condition selects by: time stamp and cell first.
    for (const std::string& code : codes)
        if (db.updateDB("update RI_" + code + " set LAST_MODIFY=" + QuoteSqlText(stamp) + reportsOf) != 0)
            return BuildFailureReply("更新附表(" + label + ")的索引表中的最后修改时间失败");
    for (const std::string& code : codes)
        if (db.updateDB("update DA_" + code + "_" + type + " set VAL=" + QuoteSqlText(value) +
                        " where sid=" + sid + " and xid=" + xid + " and yid=" + yid +
                        " and VID in (select VID from RI_" + code + reportsOf + ")") != 0)
            return BuildFailureReply("修改附表(" + label + ")对应的数据存储表中的关联指标" + cellAddress +
                                     "失败");
    std::string column;
    if (sid == "0" && xid == "0" && yid == "1")
        column = "RPT_CODE";
    else if (sid == "0" && xid == "0" && yid == "4")
        column = "MGT_LEVEL";
    if (column.empty())
        return BuildSuccessReply();
    std::string pairs;
    for (const std::string& code : codes) {
        if (db.updateDB("update RI_" + code + " set " + column + "=" + QuoteSqlText(value) + reportsOf) != 0)
            return BuildFailureReply("修改附表(" + label + ")对应的索引表中的" + column + "失败");
        pairs += std::string(pairs.empty() ? "" : " union all ") +
                 "select RPT_CODE||'--'||MGT_LEVEL RptCodeAndMgtLev from RI_" + code +
                 " where TAB_TYPE_ID=" + tabTypeId + " and PERIOD=" + QuoteSqlText(period);
    }
    // A check that cannot run proves nothing: it fails the call like a duplicate does.
    long long duplicates = 0;
    if (!GetSysEnv().tryGetCount("select count(*) from (select * from (" + pairs +
                                     ") group by RptCodeAndMgtLev having count(*)>1)",
                                 duplicates))
        return BuildFailureReply("检查附表(" + label + ")的重复报表编码失败");
    if (duplicates != 0)
        return BuildFailureReply(
            label +
            "同一管理级别下，同时存在如A1:11和A1格式的报表编码。\r\n根据主表调整后，附表将会出现相同"
            "管理级别相同报表编码情况。\r\n请先将重码报表处理为不同管理级别再做编码调整。");
    return BuildSuccessReply();
}
