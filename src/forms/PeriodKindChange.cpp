#include "forms/PeriodKindChange.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormRemoval.h"
#include "forms/PeriodCodes.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"

namespace {

constexpr const char* kCheckBoundsFailed = "转换表式下的审核公式的起止时间失败！";

// A beginning and an end of the old kind as codes of the new kind.
struct ConvertedBounds {
    std::string begin;
    std::string end;
};

ConvertedBounds ConvertBounds(const std::string& oldKind, const std::string& newKind,
                              const std::string& begin, const std::string& end) {
    return {ConvertDateToPeriodCode(newKind, PeriodCodeToStartDate(oldKind, begin)),
            ConvertDateToPeriodCode(newKind, PeriodCodeToEndDate(oldKind, end))};
}

// Rewrites the bounds of each row (key, begin, end) with the update (begin,
// end, key bound in order).
bool ConvertRows(const RowList& rows, const std::string& update, const std::string& oldKind,
                 const std::string& newKind) {
    for (const StringList& row : rows) {
        ConvertedBounds bounds = ConvertBounds(oldKind, newKind, row[1], row[2]);
        if (compileSinDB(update, {bounds.begin, bounds.end, row[0]}) != 0)
            return false;
    }
    return true;
}

}  // namespace

std::string ChangeTabTypePeriodKind(const std::string& tabTypeCode, const std::string& newKind,
                                    const std::string& keptFormId) {
    std::string message;
    if (CheckTabTypeInUse(tabTypeCode, message))
        return BuildFailureReply(message);
    const std::string code = QuoteSqlText(tabTypeCode);
    CGSysEnv& env = GetSysEnv();
    RowList types;
    if (!env.tryGetRows("select TAB_TYPE_ID,RPT_PERIOD from RE_TAB_TYPE where TAB_TYPE_CODE=" + code,
                        types) ||
        types.empty())
        return BuildFailureReply("获取表种id失败！");
    const std::string tabTypeId = types[0][0];
    const std::string oldKind = types[0][1];
    std::string refusal = DropStorageOfTabType(tabTypeId);
    if (!refusal.empty())
        return refusal;
    if (compileSinDB("update RE_TAB_TYPE set CUR_PERIOD='' where TAB_TYPE_ID=?", {tabTypeId}) != 0)
        return BuildFailureReply("清除当前报告期失败！");

    StringList forms;
    std::string extra;
    if (!keptFormId.empty()) {
        forms.push_back(keptFormId);
        extra = " and FORM_ID<>" + QuoteSqlText(keptFormId);
    }
    // A listing that fails converts nothing: it fails the change like a failed update.
    RowList formRows;
    if (!env.tryGetRows("select FORM_ID,BEGIN_DATE,END_DATE from RE_FORM where TAB_TYPE_CODE=" + code + extra,
                        formRows) ||
        !ConvertRows(formRows, "update RE_FORM set BEGIN_DATE=?,END_DATE=? where FORM_ID=?", oldKind,
                     newKind))
        return BuildFailureReply("转换同类表式的起止时间失败！");
    for (const StringList& row : formRows)
        forms.push_back(row[0]);

    for (const std::string& formId : forms) {
        const std::string form = QuoteSqlText(formId);
        // The default check takes its form's bounds as they now stand.
        if (env.updateDB("update CK_CHECK set BEGIN_DATE=(select BEGIN_DATE from RE_FORM "
                         "where form_id=" +
                         form + "),END_DATE=(select END_DATE from RE_FORM where form_id=" + form +
                         ") where CHECK_OBJECT=(select FORM_CODE from RE_FORM where "
                         "FORM_ID=" +
                         form + ") and CHECK_OBJECT=CHECK_CODE") != 0)
            return BuildFailureReply(kCheckBoundsFailed);
        RowList checks;
        if (!env.tryGetRows("select CHECK_CODE,BEGIN_DATE,END_DATE from CK_CHECK where "
                            "CHECK_OBJECT=(select FORM_CODE from RE_FORM "
                            "where FORM_ID=" +
                                form + ") and CHECK_OBJECT<>CHECK_CODE",
                            checks) ||
            !ConvertRows(checks, "update CK_CHECK set BEGIN_DATE=?,END_DATE=? where CHECK_CODE=?", oldKind,
                         newKind))
            return BuildFailureReply(kCheckBoundsFailed);
        RowList formulas;
        if (!env.tryGetRows(
                "select CALC_FORMULA_ID,START_TIME,END_TIME from CALC_FORMULA where FORM_ID=" + form,
                formulas) ||
            !ConvertRows(formulas,
                         "update CALC_FORMULA set START_TIME=?,END_TIME=? where "
                         "CALC_FORMULA_ID=?",
                         oldKind, newKind))
            return BuildFailureReply("转换表式下的计算公式的起止时间失败！");
    }
    return BuildSuccessReply();
}
