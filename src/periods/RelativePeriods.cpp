#include "periods/RelativePeriods.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

const char* const kResolved = R"({"state":"1"})";

bool IsRelativeText(const std::string& text) {
    return text.size() >= 4 && EqualsNoCaseAscii(std::string_view(text).substr(0, 4), "this");
}

// The message when no code lies N periods back.
std::string MissingPreviousMessage(const std::string& label, const std::string& n) {
    if (!label.empty())
        return "未设置" + label;
    if (n == "1")
        return "未设置上一期";
    return "未设置前" + n + "期";
}

// Steps shared by both resolvers once the current period and the kind are known.
std::string ResolveAgainst(const std::string& current, const std::string& kind, const std::string& text,
                           const std::string& tabTypeId, std::string& period, const std::string& label,
                           bool checkState) {
    if (text.size() <= 5) {
        period = current;
        return kResolved;
    }
    std::string n = text.substr(5);
    if (kind.empty())
        return "未设置报告期别";
    if (!TryGetPreviousPeriodCode(kind, current, n, tabTypeId, checkState, period))
        return kPeriodReadFailed;
    if (!period.empty())
        return kResolved;
    return MissingPreviousMessage(label, n);
}

}  // namespace

bool TryGetPreviousPeriodCode(const std::string& kind, const std::string& period, const std::string& n,
                              const std::string& tabTypeId, bool checkState, std::string& code) {
    code.clear();
    if (n == "0") {
        code = period;
        return true;
    }
    // N reaches the statement as a number only: any other text finds no period.
    if (!IsIntegerText(n))
        return true;
    CGSysEnv& env = GetSysEnv();
    bool found = false;
    if (!env.tryGetFirstCell("select CODE from in_indicator where iset_code=" + QuoteSqlText(kind) +
                                 " and CODE<" + QuoteSqlText(period) + " order by CODE DESC LIMIT 1 OFFSET " +
                                 n + "-1",
                             code, found))
        return false;
    if (!checkState || tabTypeId.empty() || code.empty())
        return true;
    bool isPeriod = false;
    if (IsIdText(tabTypeId) && !env.tryHasRow("select 1 from RE_PERIODS_STATE where TAB_TYPE_ID=" +
                                                  tabTypeId + " and PERIOD=" + QuoteSqlText(code),
                                              isPeriod)) {
        code.clear();
        return false;
    }
    if (!isPeriod)
        code.clear();
    return true;
}

std::string ResolveRelativePeriod(const std::string& tabTypeId, const std::string& relText,
                                  std::string& period, const std::string& label, bool checkState) {
    std::string text = TrimAsciiSpace(relText);
    period = text;
    if (!IsRelativeText(text))
        return kResolved;
    RowList rows;
    if (IsIdText(tabTypeId) &&
        !GetSysEnv().tryGetRows(
            "select RPT_PERIOD, CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_ID=" + tabTypeId, rows))
        return kPeriodReadFailed;
    std::string kind = rows.empty() ? "" : TrimAsciiSpace(rows[0][0]);
    std::string current = rows.empty() ? "" : TrimAsciiSpace(rows[0][1]);
    if (current.empty())
        return "未设置当前期";
    return ResolveAgainst(current, kind, text, tabTypeId, period, label, checkState);
}

std::string ResolveSpecialityRelativePeriod(const std::string& tabTypeId, const std::string& relText,
                                            std::string& period, const std::string& label) {
    std::string text = TrimAsciiSpace(relText);
    period = text;
    if (!IsRelativeText(text))
        return kResolved;
    CGSysEnv& env = GetSysEnv();
    std::string kind;
    bool found = false;
    if (IsIdText(tabTypeId) &&
        !env.tryGetFirstCell("select RPT_PERIOD from RE_TAB_TYPE where TAB_TYPE_ID=" + tabTypeId, kind,
                             found))
        return kPeriodReadFailed;
    kind = TrimAsciiSpace(kind);
    if (kind.empty())
        return " - 获取报告期别失败";
    std::string current;
    if (!env.tryGetFirstCell("select CUR_PERIOD from RE_SPECIALITY_PERIODS where SPE_CODE=" +
                                 QuoteSqlText(env.GetSpecCode()) + " and PERIOD_TYPE=" + QuoteSqlText(kind),
                             current, found))
        return kPeriodReadFailed;
    current = TrimAsciiSpace(current);
    if (current.empty())
        return " - 当前专业未设置" + kind + "当前期";
    return ResolveAgainst(current, kind, text, tabTypeId, period, label, true);
}

bool TryGetCurPeriodOfFormId(const std::string& formId, std::string& period) {
    period.clear();
    bool found = false;
    return !IsIdText(formId) ||
           GetSysEnv().tryGetFirstCell(
               "select CUR_PERIOD from re_tab_type tt,re_form tf where tt.tab_type_code=tf.tab_type_code and "
               "tf.form_id=" +
                   formId,
               period, found);
}

std::string ReportPeriodFindPreviousPeriod(const std::string& parameter) {
    std::string period, kind;
    ReadKey(parameter, "period#", period);
    ReadKey(parameter, "rpt_period#", kind);
    if (period.empty() || kind.empty())
        return BuildFailureReply("传入参数不正确");
    std::string previous;
    if (!TryGetPreviousPeriodCode(kind, period, "1", "", true, previous))
        return BuildFailureReply();
    return BuildSuccessReply(previous);
}

std::string ReportPeriodFindRelativePeriod(const std::string& parameter) {
    std::string tabTypeId, relative;
    ReadKey(parameter, "tab_type_id#", tabTypeId);
    ReadKey(parameter, "relative_value#", relative);
    if (tabTypeId.empty() || relative.empty())
        return BuildFailureReply("传入报告期参数不正确");
    std::string period;
    std::string result = ResolveRelativePeriod(tabTypeId, "this" + relative, period, "", true);
    if (result == kResolved)
        return BuildSuccessReply(period);
    if (result == kPeriodReadFailed)
        return BuildFailureReply();
    return BuildFailureReply(result);
}
