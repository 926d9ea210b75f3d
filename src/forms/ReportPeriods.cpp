#include "forms/ReportPeriods.h"

#include <cstdio>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/CurrentForm.h"
#include "forms/FormRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr int kStateActive = 1;
constexpr int kStatePaused = 2;
constexpr int kStateClosed = 3;

const char* const kReplyProgramError = R"({"state":"0","value":"程序执行错误"})";
const char* const kReplyPeriodFailed = R"({"state":"0","value":"失败"})";
const char* const kReplyNoSuchPeriod = R"({"state":"0","value":"报告期不存在"})";

// The type id and the period code of a state-changing command; false when a key is missing, the
// parameter or its periods member is no JSON, the id is no whole number or the code no period code.
bool ReadPeriodKeys(const std::string& parameter, const char* periodsKey, std::string& tabTypeId,
                    std::string& code) {
    std::string periods;
    return ReadKey(parameter, "TAB_TYPE_ID#", tabTypeId) && ReadKey(parameter, periodsKey, periods) &&
           ReadKey(periods, "code#", code) && IsIdText(tabTypeId) && IsPeriodCodeText(code);
}

// Whether the type has the period; false when that cannot be read.
bool ReadPeriodExists(const std::string& tabTypeId, const std::string& code, bool& exists) {
    return GetSysEnv().tryHasRow("select 1 from re_periods_state where tab_type_id =" + tabTypeId +
                                     " and period=" + QuoteSqlText(code),
                                 exists);
}

int SetPeriodState(const std::string& tabTypeId, const std::string& code, int state) {
    return GetSysEnv().updateDB("update RE_PERIODS_STATE set state=" + std::to_string(state) +
                                " Where period=" + QuoteSqlText(code) + " and tab_type_id=" + tabTypeId);
}

// Number of periods of the type in a state; -1 when the count fails.
long long CountPeriodsInState(const std::string& tabTypeId, int state, const std::string& code) {
    long long count = 0;
    std::string sql = "select count(*) from re_periods_state where tab_type_id =" + tabTypeId +
                      " and STATE=" + std::to_string(state);
    if (!code.empty())
        sql += " and PERIOD = " + QuoteSqlText(code);
    if (!GetSysEnv().tryGetCount(sql, count))
        return -1;
    return count;
}

}  // namespace

std::string MakePeriodName(const std::string& kind, const std::string& code) {
    std::string upper = ToUpperAscii(kind);
    int year = 0, second = 0, third = 0;
    char buffer[128];
    if (upper == "NB")
        return code + "年";
    if (upper == "BNB") {
        std::sscanf(code.c_str(), "%4d%2d", &year, &second);
        std::snprintf(buffer, sizeof buffer, "%d年%s半年", year, second == 1 ? "上" : "下");
    } else if (upper == "JB") {
        static const char* const quarters[] = {"", "一", "二", "三", "四"};
        std::sscanf(code.c_str(), "%4d%2d", &year, &second);
        std::snprintf(buffer, sizeof buffer, "%d年%s季度", year,
                      second >= 1 && second <= 4 ? quarters[second] : "");
    } else if (upper == "YB") {
        std::sscanf(code.c_str(), "%4d%2d", &year, &second);
        std::snprintf(buffer, sizeof buffer, "%d年%d月", year, second);
    } else {
        std::sscanf(code.c_str(), "%4d%2d%2d", &year, &second, &third);
        std::snprintf(buffer, sizeof buffer, "%d年%d月%d日", year, second, third);
    }
    return buffer;
}

bool SyncTabTypePeriodFlags(const std::string& tabTypeId) {
    if (!IsIdText(tabTypeId))
        return false;
    // A failed read must not pass for "no period open": the flags would say the type is stopped.
    RowList open;
    if (!GetSysEnv().tryGetRows("select period,state from RE_PERIODS_STATE where tab_type_id=" + tabTypeId +
                                    " And (state=1 or state=2) order by state",
                                open))
        return false;
    std::string flags = open.size() == 1 ? "STOP_FLAG= " + QuoteSqlText(open[0][1]) + ",PERIOD_NUM=1"
                                         : "STOP_FLAG= 3,PERIOD_NUM=" + std::to_string(open.size());
    return GetSysEnv().updateDB("update RE_TAB_TYPE set " + flags + " where TAB_TYPE_ID=" + tabTypeId) == 0;
}

std::string ReportPeriodCreate(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    std::string tabTypeId, periods, code, name, shortening, start, end;
    if (!ReadKey(parameter, "TAB_TYPE_ID#", tabTypeId) || !ReadKey(parameter, "periods#", periods) ||
        !ReadKey(periods, "code#", code) || !ReadKey(periods, "name#", name) ||
        !ReadKey(periods, "shortening#", shortening) || !ReadKey(periods, "start_time#", start) ||
        !ReadKey(periods, "end_time#", end) || !IsIdText(tabTypeId) || !IsPeriodCodeText(code))
        return BuildBadParameterReply();
    std::string kind;
    bool typeFound = false;
    if (!env.tryGetFirstCell("select RPT_PERIOD from RE_TAB_TYPE where tab_type_id=" + tabTypeId, kind,
                             typeFound) ||
        !typeFound)
        return R"({"state":"0","value":"获取报告期别失败"})";
    // What the period page refuses, every road refuses: a period that cannot be is never stored.
    std::string refusal = RefusePeriodCode(kind, code);
    if (refusal.empty())
        refusal = RefusePeriodSpan(start, end);
    if (!refusal.empty())
        return BuildFailureReply(code + "：" + refusal);
    std::string quotedCode = QuoteSqlText(code);
    // A failed count must not pass for "no code indicator": the code would be indicated twice.
    bool noIndicator = false;
    if (!env.tryIsCountZero(
            "select count(*) from IN_INDICATOR IND,RE_TAB_TYPE TAB where IND.iset_code=TAB.rpt_period "
            "and TAB.tab_type_id=" +
                tabTypeId + " and IND.code=" + quotedCode,
            noIndicator))
        return kReplyProgramError;
    if (noIndicator) {
        std::string quotedKind = QuoteSqlText(kind);
        if (env.insertDB(
                " insert into IN_INDICATOR(INDICATOR_NAME,ISET_CODE, INDICATOR_ID,CODE,SEQ_NUM,LAYER) "
                "values( " +
                QuoteSqlText(MakePeriodName(kind, code)) + "," + quotedKind +
                ",(select ifnull(max(INDICATOR_ID),0)+1 from IN_INDICATOR where ISET_CODE = " + quotedKind +
                ")," + quotedCode + ",(select ifnull(max(SEQ_NUM),0)+1 from IN_INDICATOR),1)") != 0)
            return R"({"state":"0","value":"插入报告期失败"})";
    }
    long long count = 0;
    if (!env.tryGetCount("select count(*) from re_periods_state where tab_type_id =" + tabTypeId +
                             " and period=" + quotedCode,
                         count))
        return kReplyProgramError;
    if (count != 0)
        return R"({"state":"0","value":"报告期已经存在"})";
    if (env.insertDB(
            "insert into RE_PERIODS_STATE(tab_type_id,period,state,OWNER_YEAR,START_TIME,END_TIME) values(" +
            tabTypeId + "," + quotedCode + ",3," + QuoteSqlText(code.substr(0, 4)) + "," +
            QuoteSqlText(start) + "," + QuoteSqlText(end) + ")") != 0 ||
        !SyncTabTypePeriodFlags(tabTypeId))
        return kReplyProgramError;
    return CreateStorePartition(tabTypeId, code);
}

std::string ReportPeriodActive(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    std::string tabTypeId, code;
    if (!ReadPeriodKeys(parameter, "periods#", tabTypeId, code))
        return BuildBadParameterReply();
    // Activating a period that was never created would point CUR_PERIOD at a period without storage.
    bool exists = false;
    if (!ReadPeriodExists(tabTypeId, code, exists))
        return kReplyPeriodFailed;
    if (!exists)
        return kReplyNoSuchPeriod;
    std::string typeCode;
    bool found = false;
    if (SetPeriodState(tabTypeId, code, kStateActive) != 0 ||
        env.updateDB("update re_tab_type set cur_period=" + QuoteSqlText(code) +
                     " Where tab_type_id=" + tabTypeId) != 0 ||
        !SyncTabTypePeriodFlags(tabTypeId) ||
        !env.tryGetFirstCell(
            "select TAB_TYPE_CODE from RE_TAB_TYPE where TAB_TYPE_ID = " + QuoteSqlText(tabTypeId), typeCode,
            found) ||
        !found)
        return kReplyPeriodFailed;
    std::string formId;
    if (!TryFindCurrentFormOfTabType(typeCode, true, "", formId) ||
        (!formId.empty() &&
         UpdateFormRightsOfTabType(typeCode, env.GetManagementLevelCode(), env.GetUserRoleId(), formId) != 0))
        return R"({"state":"0","value":"更新当前用户的报表数据权限失败"})";
    return R"({"state":"1","value":"激活报告期成功"})";
}

std::string ReportPeriodPause(const std::string& parameter) {
    std::string tabTypeId, code;
    if (!ReadPeriodKeys(parameter, "periods#", tabTypeId, code))
        return BuildBadParameterReply();
    bool exists = false;
    if (!ReadPeriodExists(tabTypeId, code, exists))
        return kReplyPeriodFailed;
    if (!exists)
        return kReplyNoSuchPeriod;
    long long thisActive = CountPeriodsInState(tabTypeId, kStateActive, code);
    if (thisActive < 0)
        return kReplyProgramError;
    if (thisActive == 0) {
        // Another period is active or paused: one type never has two periods running or paused.
        long long active = CountPeriodsInState(tabTypeId, kStateActive, "");
        if (active < 0)
            return kReplyProgramError;
        if (active >= 1)
            return R"({"state":"0","value":"表式已经设置当前报告期,不允许同时设置多个报告期"})";
        long long paused = CountPeriodsInState(tabTypeId, kStatePaused, "");
        if (paused < 0)
            return kReplyProgramError;
        if (paused >= 1)
            return R"({"state":"0","value":"表式报告期已暂停，不允许暂停多个报告期"})";
    }
    if (SetPeriodState(tabTypeId, code, kStatePaused) != 0 || !SyncTabTypePeriodFlags(tabTypeId))
        return kReplyPeriodFailed;
    return R"({"state":"1","value":"暂停报告期成功"})";
}

std::string ReportPeriodClose(const std::string& parameter) {
    std::string tabTypeId, code;
    if (!ReadPeriodKeys(parameter, "PERIODS#", tabTypeId, code))
        return BuildBadParameterReply();
    bool exists = false;
    if (!ReadPeriodExists(tabTypeId, code, exists))
        return kReplyPeriodFailed;
    if (!exists)
        return kReplyNoSuchPeriod;
    if (SetPeriodState(tabTypeId, code, kStateClosed) != 0 || !SyncTabTypePeriodFlags(tabTypeId))
        return kReplyPeriodFailed;
    return R"({"state":"1","value":"关闭报告期成功"})";
}

std::string ReportPeriodSavePeriods(const std::string& parameter, bool createOnly) {
    Json::Value root;
    // A parameter that is no JSON object is refused, not taken for "nothing to save".
    if (!ParseJson(parameter, root) || !root.isObject())
        return BuildBadParameterReply();
    JsonNodeInfo types;
    GetJsonPathNodeInfo("", parameter, types);
    for (const std::string& tabTypeId : types.names) {
        std::string periodsText;
        JsonNodeInfo periods;
        if (!IsIdText(tabTypeId) || !GetJsonPathValue(periodsText, tabTypeId + "#", parameter, 1) ||
            !GetJsonPathNodeInfo("", periodsText, periods))
            return BuildFailureReply();
        for (const std::string& code : periods.names) {
            std::string span;
            RowList times;
            if (!IsPeriodCodeText(code) || !GetJsonPathValue(span, code + "#", periodsText, 1))
                return BuildFailureReply();
            if (!ParseJsonRows(times, span) || times.size() < 2 || times[0].empty() || times[1].empty())
                return R"({"state":"0","value":"保存报告期失败"})";
            const std::string& start = times[0][0];
            const std::string& end = times[1][0];
            const std::string refusal = RefusePeriodSpan(start, end);
            if (!refusal.empty())
                return BuildFailureReply(code + "：" + refusal);
            bool exists = false;
            if (!ReadPeriodExists(tabTypeId, code, exists))
                return R"({"state":"0","value":"保存报告期失败"})";
            if (!exists) {
                Json::Value create(Json::objectValue);
                create["tab_type_id"] = tabTypeId;
                Json::Value& period = create["periods"];
                period["code"] = code;
                period["name"] = code;
                period["shortening"] = code;
                period["start_time"] = start;
                period["end_time"] = end;
                std::string state;
                std::string reply = ReportPeriodCreate(WriteJsonCompact(create));
                if (!GetJsonPathValue(state, "state#", reply, 1) || state != "1") {
                    // A period that cannot be is named with its reason.
                    const std::string why = ReadJsonPathText(reply, "value#");
                    return BuildFailureReply(why.rfind(code + "：", 0) == 0 ? why : "报告期初始化失败");
                }
            } else if (!createOnly && GetSysEnv().updateDB(
                                          "update RE_PERIODS_STATE set START_TIME = " + QuoteSqlText(start) +
                                          ",END_TIME = " + QuoteSqlText(end) + " where  TAB_TYPE_ID = " +
                                          tabTypeId + " and PERIOD = " + QuoteSqlText(code)) != 0)
                return R"({"state":"0","value":"保存报告期失败"})";
        }
    }
    return R"({"state":"1","value":"保存报告期成功"})";
}
