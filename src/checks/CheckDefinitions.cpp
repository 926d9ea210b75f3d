#include "checks/CheckDefinitions.h"

#include "checks/CheckResultTables.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/DesignRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "reportdata/ReportQueries.h"
#include "users/RightLookups.h"
#include "users/SpecialityScope.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/TextReplace.h"

namespace {

std::string SetSuspendFlag(const std::string& parameter, const char* flag, const char* failure) {
    std::string code;
    if (!ReadParameterKeys(parameter, {{"CHECK_CODE#", &code}}))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseCheckWithoutRight(code); !refusal.empty())
        return refusal;
    if (compileSinDB("update ck_check set SUSPEND_FLAG = ? where check_code = ?", {flag, code}) != 0)
        return BuildFailureReply(failure);
    return BuildSuccessReply("成功");
}

}  // namespace

namespace {

// The checks of the role's rights and those the user wrote, and the default checks (whose code is
// their form's) of the forms that `forms` selects (a statement of FORM_CODEs); "1=1" for the system
// user and its speciality's checks for a speciality's administrator, who list them to grant them.
bool TryBuildChecksWithDefaults(bool withHeldForms, std::string& condition) {
    std::string roleChecks, design;
    KeeperReach reach = KeeperReach::kNone;
    if (!TryGetKeeperReach(reach))
        return false;
    if (reach != KeeperReach::kNone) {
        condition = reach == KeeperReach::kWhole ? "1=1" : "CK.CHECK_CODE in (" + SelectSpecialityCheckCodes() + ")";
        return true;
    }
    if (!GetCurrentRoleCheckCodes(roleChecks) || !TryBuildDesignFormCondition(design))
        return false;
    std::string forms = design.empty() ? std::string("1=1") : design;
    if (withHeldForms) {
        std::string held;
        if (!TryGetCurrentRoleFormIds(held))
            return false;
        forms = "(" + forms + " or FORM_ID in (" + KeepWholeNumbers(held) + "))";
    }
    condition = "(CK.check_code in (" + roleChecks + ") or CK.CREATOR = " +
                QuoteSqlText(GetSysEnv().GetCurrentUserID()) +
                " or (CK.CHECK_CODE=CK.check_object and CK.check_object in (select FORM_CODE from RE_FORM where " +
                forms + ")))";
    return true;
}

bool TryBuildCheckChangeCondition(std::string& condition) {
    return TryBuildChecksWithDefaults(false, condition);
}

}  // namespace

bool TryBuildCheckRightCondition(std::string& condition) {
    // A form's default check goes with its form: its users run it, its designers change it.
    return TryBuildChecksWithDefaults(true, condition);
}

std::string RefuseCheckWithoutRight(const std::string& code) {
    return RefuseRowOutsideRights("CK_CHECK CK", "CK.CHECK_CODE", code, TryBuildCheckChangeCondition,
                                  ChooseRefusalByReach("这个审核关系", "您的角色没有这个审核关系的权限").c_str(),
                                  "读不出角色的审核权限");
}

std::string RefuseCheckUnseen(const std::string& code) {
    return RefuseRowOutsideRights("CK_CHECK CK", "CK.CHECK_CODE", code, TryBuildCheckRightCondition,
                                  ChooseRefusalByReach("这个审核关系", "您的角色没有这个审核关系的权限").c_str(),
                                  "读不出角色的审核权限");
}

bool ReadParameterKeys(const std::string& parameter,
                       std::initializer_list<std::pair<const char*, std::string*>> keys, bool filled) {
    if (!IsJsonObjectText(parameter))
        return false;
    for (const auto& [path, value] : keys)
        if (!GetJsonPathValue(*value, path, parameter, 1) || (filled && value->empty()))
            return false;
    return true;
}

std::string BuildDefaultCheckDataSource(const std::string& formCode) {
    return "{\"datasource\":{\"field\" : [ \"no\", \"source\", \"period\", \"type\" ], \"value\" : [[ "
           "\"A\", " +
           QuoteJsonText(formCode) + ", \"this\", 1 ]]}}";
}

std::string CheckFindByFormId(const std::string& parameter) {
    StringList formIds;
    if (!ReadJsonIdList(parameter, "form_id#", formIds))
        return BuildFailureReply();
    std::string ifAll;
    if (!GetJsonPathValue(ifAll, "if_all#", parameter, 1))
        ifAll = "0";
    std::string ids;
    for (const std::string& id : formIds)
        ids += (ids.empty() ? "" : ",") + id;
    const std::string filter =
        ifAll == "0"
            ? "CK.check_code in (select C.check_code from CK_CHECK C,RE_FORM F,RE_TAB_TYPE T where "
              "C.check_object=F.form_code and F.TAB_TYPE_CODE=T.TAB_TYPE_CODE and ( T.CUR_PERIOD is "
              "null or T.CUR_PERIOD='' or (C.BEGIN_DATE<=T.CUR_PERIOD and C.END_DATE >=T.CUR_PERIOD) )) "
              "and "
            : "";
    CGSysEnv& env = GetSysEnv();
    std::string ownChecks, changed;
    if (!TryBuildCheckRightCondition(ownChecks) || !TryBuildCheckChangeCondition(changed))
        return BuildFailureReply();
    const std::string roleCondition = "(" + filter + " " + ownChecks + " and CK.CHECK_CODE<>CK.check_object)";
    const std::string answer = env.queryToJson(
        "select distinct form_code,check_code,check_name,order_num,ck.begin_date as begin_date,ck.end_date "
        "as "
        "end_date,ck.suspend_flag as suspend_flag,ck.CREATOR as CREATOR,fm.tab_type_code as tab_type_code, "
        "case when " +
            changed +
            " then '1' else '0' end as may_change "
            "from "
        "RE_FORM FM,CK_CHECK CK where form_id in (" +
            ids + ") and FM.form_code=CK.check_object and (" + roleCondition +
            " or CK.CHECK_CODE=CK.check_object)",
        0, 0);
    return answer.empty() ? BuildFailureReply() : answer;
}

std::string CheckCreateBase(const std::string& parameter) {
    std::string formCode, code, name, beginDate, endDate;
    if (!ReadParameterKeys(parameter, {{"FORM_CODE#", &formCode},
                                       {"CHECK_CODE#", &code},
                                       {"CHECK_NAME#", &name},
                                       {"BEGIN_DATE#", &beginDate},
                                       {"END_DATE#", &endDate}}) ||
        !IsCheckCodeText(code) || !IsPeriodCodeText(beginDate) || !IsPeriodCodeText(endDate))
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    constexpr const char* kAddFailed = "新增审核公式失败";
    // Codes differing only by case would name the same two tables.
    bool taken = false;
    if (!env.tryHasRow("select 1 from ck_check where lower(check_code) = lower(" + QuoteSqlText(code) + ")",
                       taken))
        return BuildFailureReply(kAddFailed);
    if (taken)
        return BuildFailureReply("审核公式编号已经存在");
    if (!env.tryHasRow("select 1 from ck_check where check_name = " + QuoteSqlText(name), taken))
        return BuildFailureReply(kAddFailed);
    if (taken)
        return BuildFailureReply("审核公式名称已经存在");
    if (env.compileDB(
            "insert into CK_CHECK (check_code,check_name,check_object,begin_date,end_date,suspend_flag,"
            "compile_state,check_act_flg,check_state,order_num,creator,datasource) values (?,?,?,?,?,1,0,"
            "0,0,(select ifnull(max(order_num)+1,1) from ck_check),?,?)",
            {code, name, formCode, beginDate, endDate, env.GetCurrentUserID(),
             BuildDefaultCheckDataSource(formCode)}) != 0)
        return BuildFailureReply(kAddFailed);
    // A table left over under either name is not taken over; a failed look fails as the table would.
    bool leftOver = true;
    if (!env.tryHasRow(
            "select 1 from sqlite_master where lower(name) = lower(" + QuoteSqlText("CK_VID_" + code) + ")",
            leftOver) ||
        leftOver)
        return BuildFailureReply("建立审核关系的待审列表失败");
    if (!env.tryHasRow("select 1 from sqlite_master where lower(name) = lower(" +
                           QuoteSqlText("CK_VID_" + code + "_CONTENT") + ")",
                       leftOver) ||
        leftOver)
        return BuildFailureReply("建立审核关系的审核错误表失败");
    if (!CreateCheckResultTables(code))
        return BuildFailureReply("建立审核关系的待审列表失败");
    return BuildSuccessReply("成功");
}

std::string CheckModifyBase(const std::string& parameter) {
    std::string code, name, beginDate, endDate;
    if (!ReadParameterKeys(parameter, {{"CHECK_CODE#", &code},
                                       {"CHECK_NAME#", &name},
                                       {"BEGIN_DATE#", &beginDate},
                                       {"END_DATE#", &endDate}}) ||
        !IsPeriodCodeText(beginDate) || !IsPeriodCodeText(endDate))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseCheckWithoutRight(code); !refusal.empty())
        return refusal;
    if (compileSinDB("update CK_CHECK  set check_name = ?,begin_date = ?,end_date = ? where check_code = ?",
                     {name, beginDate, endDate, code}) != 0)
        return BuildFailureReply("修改审核关系失败");
    return BuildSuccessReply("成功");
}

std::string CheckBegin(const std::string& parameter) {
    return SetSuspendFlag(parameter, "1", "启动审核公式失败!");
}

std::string CheckFinish(const std::string& parameter) {
    return SetSuspendFlag(parameter, "2", "停用审核公式失败!");
}

std::string CheckFindTextByCode(const std::string& parameter) {
    std::string code;
    if (!ReadParameterKeys(parameter, {{"check_code#", &code}}))
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    const std::string quoted = QuoteSqlText(code);
    RowList sources;
    if (!env.tryGetRows("select datasource from ck_check where check_code=" + quoted, sources) ||
        sources.empty() || sources[0].empty())
        return BuildFailureReply("获取数据源部分失败!");
    std::string dataSource = TrimAsciiSpace(sources[0][0]);
    // The stored {"datasource":...} goes in as the member "datasource":...
    dataSource = dataSource.size() >= 2 ? dataSource.substr(1, dataSource.size() - 2) : std::string();
    if (dataSource.empty() || !IsJsonObjectText("{" + dataSource + "}"))
        dataSource = "\"datasource\":{}";
    const std::string list = env.queryToJson(
        "select FORMULA_ID,FORMULA_NUM,IF_ROW_CHECK,FORMULA_EXPRESSIONS,FORMULA_ERRMSG,FORMULA_ERRDATA,"
        "FORMULA_EXCEPTION,IF_USED,FORMULA_TYPE,SHAREDCODE from CK_FORMULA where check_code=" +
            quoted + " order by FORMULA_NUM",
        3, 0);
    if (list.empty())
        return BuildFailureReply("获取公式列表部分失败!");
    std::string onEnter = "{}";
    // Only a form's default check has the form's on-entry check.
    bool notDefault = true;
    if (!env.tryIsCountZero(
            "select count(*) from CK_CHECK where CHECK_CODE = CHECK_OBJECT and CHECK_CODE = " + quoted,
            notDefault))
        return BuildFailureReply("获取审核公式失败!");
    if (!notDefault) {
        RowList scripts;
        if (!env.tryGetRows(
                "select SCRIPT_CHK from CK_CHECK a,RE_FORM b where a.CHECK_OBJECT = b.FORM_CODE and "
                "a.CHECK_CODE = " +
                    quoted,
                scripts) ||
            scripts.empty() || scripts[0].empty())
            return BuildFailureReply("获取审核公式失败!");
        // Only a JSON object stands in the reply as it is; anything else the page saved reads as none.
        if (IsJsonObjectText(scripts[0][0]))
            onEnter = scripts[0][0];
    }
    return "{\"state\":\"1\",\"check_object\":{" + dataSource + ",\"list\":" + list +
           "},\"check_on_enter\":" + onEnter + "}";
}

std::string CheckSaveCheckTxt(const std::string& parameter) {
    std::string code, text;
    if (!ReadParameterKeys(parameter, {{"CHECK_CODE#", &code}, {"CHECK_TXT#", &text}}))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseCheckWithoutRight(code); !refusal.empty())
        return refusal;
    text = ReplaceAllText(text, "\\\"", "\"");
    if (GetSysEnv().compileMulDB("update ck_check set check_txt = ? where check_code = ?", {{text, code}}) !=
        0)
        return BuildFailureReply("保存审核公式文本时出现错误!");
    return BuildSuccessReply("成功");
}

std::string CheckFindKindredChecks(const std::string& parameter) {
    std::string formCode;
    GetJsonPathValue(formCode, "form_code#", parameter, 1);
    const std::string quoted = QuoteSqlText(formCode);
    return GetSysEnv().queryToJson(
        "select check_code,check_name from re_form tf,ck_check tc where tf.form_code=tc.check_object and "
        "tf.tab_type_code in (select tab_type_code from re_form where form_code =" +
            quoted + ") and form_code <> " + quoted,
        0, 0);
}
