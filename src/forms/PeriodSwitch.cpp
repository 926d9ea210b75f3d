#include "forms/PeriodSwitch.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/ReportPeriods.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "util/Text.h"

namespace {

const char* const kReplyActivateFailed = R"({"state":"0","value":"激活报告期失败"})";

std::string LastTwo(const std::string& text) {
    return text.size() <= 2 ? text : text.substr(text.size() - 2);
}

// The code a period of kind `kind` takes from the given code: its year and the kind's own part.
std::string PeriodCodeForKind(const std::string& kind, const std::string& period) {
    std::string year = period.substr(0, 4);
    if (kind == "NB")
        return period;
    if (kind == "BNB" || kind == "JB" || kind == "YB")
        return year + LastTwo(period);
    if (kind == "QT")
        return year + (period.size() > 4 ? period.substr(4, 2) : std::string()) + LastTwo(period);
    return std::string();
}

bool ReplyStateIsOne(const std::string& reply) {
    std::string state;
    return GetJsonPathValue(state, "state#", reply, 1) && state == "1";
}

}  // namespace

std::string ReportPeriodSaveAndActivePeriod(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    std::string tabTypeId, period, start, end;
    ReadKey(parameter, "tab_type_id#", tabTypeId);
    ReadKey(parameter, "period#", period);
    ReadKey(parameter, "start_time#", start);
    ReadKey(parameter, "end_time#", end);
    std::string kind;
    bool found = false;
    // An empty code only closes the periods; any other must be a period code.
    if ((!period.empty() && !IsPeriodCodeText(period)) ||
        !GetSysEnv().tryGetFirstCell(
            "select ttab.RPT_PERIOD from re_tab_type ttab where ttab.TAB_TYPE_ID=" + QuoteSqlText(tabTypeId),
            kind, found) ||
        !found)
        return kReplyActivateFailed;
    std::string code = PeriodCodeForKind(kind, period);
    if (!period.empty()) {
        std::string refusal = RefusePeriodCode(kind, code);
        if (refusal.empty())
            refusal = RefusePeriodSpan(start, end);
        if (!refusal.empty())
            return BuildFailureReply(period + "：" + refusal);
    }
    RowList forms;
    if (!env.tryGetRows(
            "select distinct ttab.TAB_TYPE_ID,ttab.RPT_PERIOD,tfm.form_code,ttab.tab_type_code,tfm.form_id from "
            "RE_FORM "
            "tfm,rl_fm_spe tfs,re_tab_type ttab where tfs.SPE_CODE=" +
                QuoteSqlText(env.GetSpecCode()) + " and tfm.design_state= 1 and ttab.RPT_PERIOD=" +
                QuoteSqlText(kind) + " and ttab.TAB_TYPE_CODE=tfm.TAB_TYPE_CODE and tfm.FORM_ID=tfs.FORM_ID ",
            forms) ||
        forms.empty())
        return kReplyActivateFailed;
    for (const StringList& row : forms) {
        const std::string& typeId = row[0];
        // The flags follow the closing, as after every change of a period's state.
        if (env.updateDB("update RE_PERIODS_STATE set state=3 Where tab_type_id=" + QuoteSqlText(typeId)) !=
                0 ||
            !SyncTabTypePeriodFlags(typeId))
            return R"({"state":"0","value":"失败"})";
        long long count = 0;
        if (!env.tryGetCount(
                "select count(*) from re_form tf,re_tab_type tt where tf.tab_type_code=tt.tab_type_code "
                "and tf.begin_date <=" +
                    QuoteSqlText(code) + " and " + QuoteSqlText(code) +
                    " <= end_date and tt.tab_type_id=" + QuoteSqlText(typeId),
                count))
            return kReplyActivateFailed;
        if (count == 0)
            continue;
        Json::Value one(Json::objectValue);
        one["tab_type_id"] = typeId;
        one["period"] = code;
        one["start_time"] = start;
        one["end_time"] = end;
        if (!ReplyStateIsOne(SaveAndActivatePeriodOfTabType(WriteJsonCompact(one))))
            return kReplyActivateFailed;
    }
    return R"({"state":"1","value":"激活报告期成功"})";
}

std::string SaveAndActivatePeriodOfTabType(const std::string& parameter) {
    std::string tabTypeId, period, start, end;
    ReadKey(parameter, "tab_type_id#", tabTypeId);
    ReadKey(parameter, "period#", period);
    ReadKey(parameter, "start_time#", start);
    ReadKey(parameter, "end_time#", end);
    // The times go in as strings: they are stored as the page sent them, numbers or not.
    Json::Value span(Json::arrayValue);
    span.append(start);
    span.append(end);
    Json::Value periods(Json::objectValue);
    periods[tabTypeId][period] = span;
    if (!ReplyStateIsOne(ReportPeriodSavePeriods(WriteJsonCompact(periods), true)))
        return kReplyActivateFailed;
    Json::Value active(Json::objectValue);
    active["tab_type_id"] = tabTypeId;
    Json::Value& code = active["periods"];
    code["code"] = period;
    code["name"] = "";
    code["shortening"] = "";
    code["rpt_period"] = "";
    if (!ReplyStateIsOne(ReportPeriodActive(WriteJsonCompact(active))))
        return kReplyActivateFailed;
    return R"({"state":"1","value":"激活报告期成功"})";
}
