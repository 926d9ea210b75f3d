#include "reportdata/RptCodeAdjust.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/MainSubRelations.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/MgtLevelAdjust.h"
#include "reportdata/RelatedSubReports.h"
#include "reportdata/ReportQueries.h"
#include "reportdata/SubFormReports.h"
#include "util/AsciiText.h"
#include "util/Time.h"

namespace {

constexpr const char* kCodeCell = "0,0,1,CCHAR";
constexpr const char* kValidationFailed = "校验报表编码失败";

struct CodeChange {
    std::string formId;
    std::string oldCode;
    std::string newCode;  // upper case
};

CodeChange ReadCodeChange(const std::string& parameter) {
    CodeChange change;
    GetJsonPathValue(change.formId, "form_id#", parameter, 1);
    GetJsonPathValue(change.oldCode, "old_rpt_code#", parameter, 1);
    GetJsonPathValue(change.newCode, "rpt_code#", parameter, 1);
    change.formId = TrimAsciiSpace(change.formId);
    change.newCode = ToUpperAscii(change.newCode);
    return change;
}

// Whether any partition holds a row for the condition on RI_<code> (`has`); false when a read fails,
// which must not pass for "no such report": a duplicate code would be written.
bool AnyPartitionHas(const StringList& codes, const std::string& condition, bool& has) {
    has = false;
    for (const std::string& code : codes) {
        bool zero = true;
        if (!GetSysEnv().tryIsCountZero("select 1 from RI_" + code + " where " + condition + " limit 1",
                                        zero))
            return false;
        if (!zero) {
            has = true;
            return true;
        }
    }
    return true;
}

std::string ReportCondition(const std::string& tabTypeId, const std::string& period,
                            const std::string& code) {
    return "TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) + " and PERIOD=" + QuoteSqlText(period) +
           " and RPT_CODE=" + QuoteSqlText(code);
}

}  // namespace

std::string AdjustRptCode(const std::string& parameter) {
    const CodeChange change = ReadCodeChange(parameter);
    if (change.formId.empty() || change.oldCode.empty() || change.newCode.empty() || !IsIdText(change.formId))
        return BuildBadParameterReply();
    std::string reply = CheckFormAdjustable(change.formId);
    if (reply != BuildSuccessReply())
        return reply;
    std::string tabTypeId;
    std::string period;
    reply = ReadFormPeriod(change.formId, tabTypeId, period);
    if (reply != BuildSuccessReply())
        return reply;
    StringList codes;
    if (!GetCheckedStoreCodes(tabTypeId, period, codes))
        return BuildFailureReply("获取存储区号失败");
    for (auto step : {ValidateRptCodeAdjustment, ApplyRptCodeAdjustment}) {
        reply = step(parameter, tabTypeId, period, codes);
        if (reply != BuildSuccessReply())
            return reply;
    }
    reply = CarryRptCodeToSubForms(parameter);
    if (reply != BuildSuccessReply())
        return reply;
    return BuildSuccessReply("调整报表编码成功");
}

std::string ValidateRptCodeAdjustment(const std::string& parameter, const std::string& tabTypeId,
                                      const std::string& period, const StringList& codes) {
    const CodeChange change = ReadCodeChange(parameter);
    bool has = false;
    if (!AnyPartitionHas(codes, ReportCondition(tabTypeId, period, change.oldCode), has))
        return BuildFailureReply(kValidationFailed);
    if (!has)
        return BuildFailureReply("报表编码" + change.oldCode + "在系统中不存在");
    if (!AnyPartitionHas(codes, ReportCondition(tabTypeId, period, change.newCode), has))
        return BuildFailureReply(kValidationFailed);
    if (has)
        return BuildFailureReply("新报表编码" + change.newCode + "在系统中已经存在");
    std::string message;
    FindRptCodeInSubForms(tabTypeId, change.newCode, kCodeCell, message);
    if (!message.empty())
        return BuildFailureReply(message);
    const std::string level = TrimAsciiSpace(GetSysEnv().GetManagementLevelCode());
    if (!AnyPartitionHas(codes,
                         ReportCondition(tabTypeId, period, change.oldCode) + " and MGT_LEVEL not like " +
                             QuoteSqlPattern(level + "%"),
                         has))
        return BuildFailureReply(kValidationFailed);
    if (has)
        return BuildFailureReply("报表编码" + change.oldCode + " 原管理级别不在当前角色管理级别之下");

    std::string mainForm;
    if (!TryGetMainFormCodeOfFormId(change.formId, kCodeCell, mainForm))
        return BuildFailureReply(kValidationFailed);
    if (mainForm.empty())
        return BuildSuccessReply();
    std::string mainTabTypeId;
    std::string mainPeriod;
    if (GetTabTypeAndCurPeriodOfForm("FORM_CODE=" + QuoteSqlText(mainForm), mainTabTypeId, mainPeriod) !=
        BuildSuccessReply())
        return BuildFailureReply("关联报表编码的主表" + mainForm + "没有设置当前报告期");
    StringList mainCodes;
    if (!GetCheckedStoreCodes(mainTabTypeId, mainPeriod, mainCodes))
        return BuildFailureReply("获取主表" + mainForm + "的存储区号失败");
    if (!AnyPartitionHas(mainCodes, ReportCondition(mainTabTypeId, mainPeriod, change.newCode), has))
        return BuildFailureReply(kValidationFailed);
    if (!has)
        return BuildFailureReply("新报表编码" + change.newCode + "在关联报表编码的主表中不存在");
    return BuildSuccessReply();
}

bool FindRptCodeInSubForms(const std::string& tabTypeId, const std::string& newCode,
                           const std::string& linkCell, std::string& message) {
    StringList subTypes;
    if (!CollectSubFormCodesOfTabType(tabTypeId, linkCell, subTypes)) {
        message = "获取关联从表信息失败";
        return false;
    }
    for (const std::string& subType : subTypes) {
        bool present = false;
        if (!FindRptCodeInTabType(subType, newCode, present)) {
            message = "获取关联从表信息失败";
            return false;
        }
        if (present) {
            message = "新报表编码" + newCode + "在从表(表种编码为" + subType + ")中已经存在";
            return true;
        }
    }
    return false;
}

bool FindRptCodeInTabType(const std::string& tabTypeCode, const std::string& rptCode, bool& present) {
    present = false;
    RowList type;
    if (!GetSysEnv().tryGetRows(
            "select CUR_PERIOD,TAB_TYPE_ID from RE_TAB_TYPE where TAB_TYPE_CODE=" + QuoteSqlText(tabTypeCode),
            type))
        return false;
    if (type.empty() || type[0].size() < 2 || TrimAsciiSpace(type[0][0]).empty())
        return true;
    const std::string period = TrimAsciiSpace(type[0][0]);
    StringList codes;
    if (!IsIdText(type[0][1]) || !TryGetStoreCodes(type[0][1], QuoteSqlText(period), codes))
        return false;
    for (const std::string& code : codes)
        if (!IsIntegerText(code))
            return false;
    return AnyPartitionHas(codes, ReportCondition(type[0][1], period, rptCode), present);
}

std::string ApplyRptCodeAdjustment(const std::string& parameter, const std::string& tabTypeId,
                                   const std::string& period, const StringList& codes) {
    const CodeChange change = ReadCodeChange(parameter);
    const std::string report = ReportCondition(tabTypeId, period, change.oldCode);
    CGSysEnv& db = GetSysEnv();
    for (const std::string& code : codes)
        if (db.updateDB("update DA_" + code + "_CCHAR set VAL=" + QuoteSqlText(change.newCode) +
                        " where sid=0 and xid=0 and yid=1 and VID in (select VID from RI_" + code +
                        " where " + report + ")") != 0)
            return BuildFailureReply("调整数据存储表中的报表编码失败");
    const std::string stamp = std::to_string(GetCurrentTimeMs());
    for (const std::string& code : codes)
        if (db.updateDB("update RI_" + code + " set RPT_CODE=" + QuoteSqlText(change.newCode) +
                        ",LAST_MODIFY=" + QuoteSqlText(stamp) + " where " + report) != 0)
            return BuildFailureReply("调整索引表中的报表编码失败");
    return BuildSuccessReply();
}

std::string CarryRptCodeToSubForms(const std::string& parameter) {
    const CodeChange change = ReadCodeChange(parameter);
    RowList form;
    if (!GetSysEnv().tryGetRows("select FORM_CODE from RE_FORM where FORM_ID=" + QuoteSqlText(change.formId),
                                form) ||
        form.empty() || form[0].empty())
        return BuildFailureReply("传入的表式在系统中不存在");
    std::vector<RelatedSubRptRow> entries;
    std::string message;
    // The old code as one quoted code: the collector compares it with "=".
    if (!CollectRelatedSubRpts(form[0][0], QuoteSqlText(change.oldCode), entries, 1, message))
        return BuildFailureReply("递归查找当前表式的附表失败:" + message);
    for (const RelatedSubRptRow& entry : entries) {
        if (TrimAsciiSpace(entry.curPeriod).empty())
            continue;
        const std::string reply =
            UpdateSubFormReports(entry.tabTypeId, TrimAsciiSpace(entry.curPeriod), entry.rptCodes,
                                 entry.relationInd, change.newCode, true);
        if (reply != BuildSuccessReply())
            return reply;
    }
    return BuildSuccessReply();
}
