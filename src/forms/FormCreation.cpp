#include "forms/FormCreation.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "forms/CurrentForm.h"
#include "forms/DefaultCheck.h"
#include "forms/DesignRights.h"
#include "forms/FormLookups.h"
#include "forms/FormParameter.h"
#include "forms/FormPlacement.h"
#include "forms/FormRights.h"
#include "forms/MainSubRelations.h"
#include "forms/PeriodKindChange.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kBadParameter = "传入参数不正确";
constexpr const char* kFormWriteFailed = "修改表式失败";
constexpr const char* kMainLinkFailed = "设置主表关联项失败";
constexpr const char* kMainIsSelf = "不能将主表设置为当前报表本身";

// The parameter's members other than the control keys: the RE_FORM columns the page writes, and their
// values as texts. False when the parameter is no object or a member is no column of RE_FORM, or when
// the columns cannot be read (the callers fail alike).
bool ReadFormColumns(const std::string& parameter, const StringList& controlKeys, StringList& columns,
                     StringList& values) {
    StringList names, texts;
    if (!GetJsonObjectMembers(texts, names, parameter))
        return false;
    for (size_t i = 0; i < names.size(); ++i) {
        const bool control = std::any_of(controlKeys.begin(), controlKeys.end(), [&](const std::string& key) {
            return EqualsNoCaseAscii(key, names[i]);
        });
        if (!control) {
            columns.push_back(names[i]);
            values.push_back(texts[i]);
        }
    }
    bool named = false;
    return CheckTableColumns("RE_FORM", columns, named) && named;
}

// Whether one of the names is one of the reserved columns, without regard to case.
bool HoldsAnyColumn(const StringList& columns, const StringList& reserved) {
    return std::any_of(columns.begin(), columns.end(), [&](const std::string& column) {
        return std::any_of(reserved.begin(), reserved.end(),
                           [&](const std::string& name) { return EqualsNoCaseAscii(name, column); });
    });
}

// The code members a page may change must still be codes.
bool HoldsOnlyCodeTexts(const StringList& columns, const StringList& values) {
    for (size_t i = 0; i < columns.size(); ++i)
        if ((EqualsNoCaseAscii(columns[i], "FORM_CODE") || EqualsNoCaseAscii(columns[i], "TAB_TYPE_CODE")) &&
            !IsFormCodeText(values[i]))
            return false;
    return true;
}

StringList Concat(StringList first, const StringList& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A period kind other than the type's goes through the kind change, which converts the type's periods
// and dates; {"state":"1"} when the kind stays.
std::string ChangePeriodKindWhenNew(const std::string& tabTypeCode, const std::string& periodKind,
                                    const std::string& formId) {
    bool unchanged = false;
    if (!GetSysEnv().tryHasRow("select 1 from RE_TAB_TYPE where RPT_PERIOD = " + QuoteSqlText(periodKind) +
                                   " and TAB_TYPE_CODE = " + QuoteSqlText(tabTypeCode),
                               unchanged))
        return BuildFailureReply(kFormWriteFailed);
    if (unchanged)
        return BuildSuccessReply();
    return ChangeTabTypePeriodKind(tabTypeCode, periodKind, formId);
}

// The table type of a new form: created by the first form of the type; for an existing type a changed
// period kind goes through the kind change, as a modification does.
std::string PlaceFormInTabType(const std::string& tabTypeCode, const std::string& formName,
                               const std::string& periodKind, const std::string& formId,
                               const std::string& now) {
    CGSysEnv& env = GetSysEnv();
    const std::string type = QuoteSqlText(tabTypeCode);
    bool typeExists = false;
    if (!env.tryHasRow("select 1 from RE_TAB_TYPE where  TAB_TYPE_CODE = " + type, typeExists))
        return BuildFailureReply(kFormWriteFailed);
    if (!typeExists) {
        if (env.compileDB(
                "insert into RE_TAB_TYPE(TAB_TYPE_ID,TAB_TYPE_CODE,TAB_TYPE_NAME,RPT_PERIOD,LAST_MODIFY,"
                "CUR_PERIOD,STOP_FLAG,PERIOD_NUM,TAB_TYPE_PROPERTY) values((select "
                "ifnull(MAX(TAB_TYPE_ID),0)+1 "
                "from RE_TAB_TYPE),?,?,?,?,NULL,NULL,1,NULL)",
                {tabTypeCode, formName, periodKind, now}) != 0)
            return BuildFailureReply(kFormWriteFailed);
        return BuildSuccessReply();
    }
    std::string changed = ChangePeriodKindWhenNew(tabTypeCode, periodKind, formId);
    if (changed != BuildSuccessReply())
        return changed;
    if (env.compileDB("update RE_TAB_TYPE set RPT_PERIOD = ?,LAST_MODIFY = ? where TAB_TYPE_CODE = ?",
                      {periodKind, now, tabTypeCode}) != 0)
        return BuildFailureReply(kFormWriteFailed);
    return BuildSuccessReply();
}

// Whether `subType` lies below `mainType` along the stored links, at any depth. The collection of sub
// types finds nothing while main/sub control is switched off, yet a cycle stored then would make every
// later collection recurse without end: links are tested whatever the switch.
// False when that cannot be read.
bool IsSubTabTypeOf(const std::string& subType, const std::string& mainType, bool& below) {
    return GetSysEnv().tryHasRow(
        "with recursive SUBS(CODE) as (select FORM_CODE from RE_PRI_UNI_DEF where MAIN_FORM_CODE=" +
            QuoteSqlText(mainType) +
            " union select D.FORM_CODE from RE_PRI_UNI_DEF D, SUBS where D.MAIN_FORM_CODE=SUBS.CODE) "
            "select 1 from SUBS where CODE=" +
            QuoteSqlText(subType) + " limit 1",
        below);
}

// The main type of the form's table type: the old link goes; a new one is checked against the sub types
// so that the links never form a cycle.
std::string SetMainTabType(const std::string& formId, const std::string& tabTypeCode,
                           const std::string& mainFormCode, const std::string& relationInd,
                           std::string& formCode) {
    CGSysEnv& env = GetSysEnv();
    bool found = false;
    if (!env.tryGetFirstCell("select FORM_CODE from RE_FORM where form_id=" + QuoteSqlText(formId), formCode,
                             found) ||
        !found || env.compileDB("delete from RE_PRI_UNI_DEF where FORM_CODE=?", {tabTypeCode}) != 0)
        return BuildFailureReply(kMainLinkFailed);
    if (mainFormCode.empty() || mainFormCode == "-1")
        return BuildSuccessReply();
    if (EqualsNoCaseAscii(mainFormCode, formCode))
        return BuildFailureReply(kMainIsSelf);
    std::string error;
    std::string mainType;
    if (!GetTabTypeCodeByFormCode(mainFormCode, mainType, error) || !error.empty())
        return BuildFailureReply(error);
    if (mainType == tabTypeCode)
        return BuildFailureReply(kMainIsSelf);
    StringList subTypes;
    if (!CollectSubFormCodes(tabTypeCode, subTypes, ""))
        return BuildFailureReply("获取当前报表的子表失败");
    bool below = false;
    if (!IsSubTabTypeOf(mainType, tabTypeCode, below))
        return BuildFailureReply(kMainLinkFailed);
    if (std::find(subTypes.begin(), subTypes.end(), mainType) != subTypes.end() || below)
        return BuildFailureReply(
            mainFormCode + "已是当前报表的子表，或子表的子表...，不能设置为当前报表的主表，请重新选择主表");
    if (env.compileDB("insert into RE_PRI_UNI_DEF(FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values(?,?,?)",
                      {tabTypeCode, mainType, relationInd.empty() ? "0,0,1,CCHAR" : relationInd}) != 0)
        return BuildFailureReply(kMainLinkFailed);
    return BuildSuccessReply();
}

}  // namespace

bool IsFormCodeText(const std::string& code) {
    return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string ReportRuleCreateReportForm(const std::string& parameter) {
    const std::string periodKind = ReadFormMember(parameter, "RPT_PERIOD");
    const std::string tabTypeCode = ReadFormMember(parameter, "TAB_TYPE_CODE");
    const std::string formCode = ReadFormMember(parameter, "FORM_CODE");
    const std::string formName = ReadFormMember(parameter, "FORM_NAME");
    const std::string beginDate = ReadFormMember(parameter, "begin_date");
    const std::string endDate = ReadFormMember(parameter, "end_date");
    if (formCode.empty() || periodKind.empty() || tabTypeCode.empty() ||
        ReadFormMember(parameter, "rule_id").empty())
        return BuildFailureReply(kBadParameter);
    // The rule and the forms it names are whole numbers: any other text could not be linked.
    std::string ruleId, refFormId, previousFormId;
    if (!ReadJsonId(parameter, "rule_id#", ruleId) || !ReadJsonId(parameter, "ref_form_id#", refFormId) ||
        !ReadJsonId(parameter, "prev_form_id#", previousFormId))
        return BuildFailureReply(kFormWriteFailed);
    // The codes name tables and files.
    if (!IsFormCodeText(formCode))
        return BuildFailureReply("表式编码只能由大写字母、数字和下划线组成");
    if (!IsFormCodeText(tabTypeCode))
        return BuildFailureReply("表种编码只能由大写字母、数字和下划线组成");
    CGSysEnv& env = GetSysEnv();
    bool codeTaken = false;
    if (!env.tryHasRow("select 1 from RE_FORM where FORM_CODE = " + QuoteSqlText(formCode), codeTaken))
        return BuildFailureReply(kFormWriteFailed);
    if (codeTaken)
        return BuildFailureReply("表式号已存在,请重新输入表式号");

    const bool blank = refFormId == "0";
    StringList columns, values;
    if (!ReadFormColumns(parameter, {"rpt_period", "rule_id", "ref_form_id", "prev_form_id"}, columns,
                         values))
        return BuildFailureReply(kFormWriteFailed);
    // The columns the statements fill themselves cannot come from the page.
    StringList ownColumns{"FORM_ID", "FORM_LOOK", "CREATOR", "DESIGN_STATE", "MODIFY_STATE", "LAST_MODIFY"};
    if (!blank) {
        ownColumns.push_back("STRU_DESC");
        ownColumns.push_back("STRU_DESC_BASIC");
    }
    if (HoldsAnyColumn(columns, ownColumns))
        return BuildFailureReply(kBadParameter);

    long long orderNum = 0;
    std::string placed = ReserveFormOrderNum("RL_FORM_RULE", ruleId, previousFormId, orderNum);
    if (placed != BuildSuccessReply())
        return placed;

    long long nextFormId = 0;
    if (!env.tryGetCount("select ifnull(MAX(form_id),0)+1 as form_id from RE_FORM", nextFormId))
        return BuildFailureReply(kFormWriteFailed);
    const std::string formId = std::to_string(nextFormId);
    const std::string now = std::to_string(GetCurrentTimeMs());
    const std::string userId = env.GetCurrentUserID();
    const std::string columnList = JoinTexts(columns, ",");
    const std::string valueList = JoinPlaceholders(columns.size());
    int written = 0;
    if (blank) {
        written = env.compileDB("insert into RE_FORM(FORM_ID,FORM_LOOK," + columnList +
                                    ",CREATOR,DESIGN_STATE,MODIFY_STATE,LAST_MODIFY) values(?,' '," +
                                    valueList + ",?,'-2',0,?)",
                                Concat(Concat({formId}, values), {userId, now}));
        if (written == 0)
            written = env.compileDB(
                "insert into RE_FORM2(FORM_ID,FORM_LOOK," + columnList + ") values(?,' '," + valueList + ")",
                Concat({formId}, values));
    } else {
        // The basic structure description goes with the structure: a copy published as it stands
        // (without the designer, which writes it) still names its sub-tables to the data exports and
        // to the revision of its indicator sets.
        const std::string copied =
            "(select FORM_LOOK from RE_FORM where FORM_ID = ?),(select STRU_DESC from RE_FORM "
            "where FORM_ID = ?),(select STRU_DESC_BASIC from RE_FORM where FORM_ID = ?)";
        written = env.compileDB(
            "insert into RE_FORM(FORM_ID," + columnList +
                ",FORM_LOOK,STRU_DESC,STRU_DESC_BASIC,CREATOR,DESIGN_STATE,MODIFY_STATE,LAST_MODIFY) values(?," +
                valueList + "," + copied + ",?,'-2',0,?)",
            Concat(Concat({formId}, values), {refFormId, refFormId, refFormId, userId, now}));
        if (written == 0)
            written = env.compileDB("insert into RE_FORM2(FORM_ID," + columnList +
                                        ",FORM_LOOK,STRU_DESC,STRU_DESC_BASIC) values(?," + valueList + "," +
                                        copied + ")",
                                    Concat(Concat({formId}, values), {refFormId, refFormId, refFormId}));
    }
    if (written != 0 ||
        env.compileDB("insert into RL_FORM_RULE(FORM_ID,RULE_ID,ORDER_NUM)values (?,?,?)",
                      {formId, ruleId, std::to_string(orderNum)}) != 0 ||
        env.compileDB("insert into RL_FM_SPE(FORM_ID,SPE_CODE) values(?,?)", {formId, env.GetSpecCode()}) !=
            0)
        return BuildFailureReply(kFormWriteFailed);

    std::string typed = PlaceFormInTabType(tabTypeCode, formName, periodKind, formId, now);
    if (typed != BuildSuccessReply())
        return typed;

    std::string currentForm;
    if (!TryFindCurrentFormOfTabType(formId, false, "", currentForm))
        return BuildFailureReply("将报表数据权限赋给当前用户失败");
    if (currentForm.empty())
        currentForm = formId;
    if (GrantFormRightToCreatorRole(formId, env.GetManagementLevelCode(), env.GetUserRoleId(), currentForm) !=
        0)
        return BuildFailureReply("将报表数据权限赋给当前用户失败");
    if (CreateDefaultCheck(formCode, tabTypeCode, beginDate, endDate) != BuildSuccessReply())
        return BuildFailureReply("审核公式" + formCode + "已经存在，请修改表式名称");
    return BuildSuccessReply(formId);
}

std::string ReportRuleModifyForm(const std::string& parameter) {
    const std::string periodKind = ReadFormMember(parameter, "RPT_PERIOD");
    const std::string tabTypeCode = ReadFormMember(parameter, "TAB_TYPE_CODE");
    const std::string formId = ReadFormMember(parameter, "FORM_ID");
    const std::string beginDate = ReadFormMember(parameter, "begin_date");
    const std::string endDate = ReadFormMember(parameter, "end_date");
    const std::string mainFormCode = ReadFormMember(parameter, "main_form_code");
    const std::string relationInd = ReadFormMember(parameter, "relation_ind");
    if (formId.empty() || periodKind.empty() || tabTypeCode.empty() || !IsIdText(formId) ||
        !IsFormCodeText(tabTypeCode))
        return BuildFailureReply(kBadParameter);
    if (std::string refusal = RefuseFormDesignWithoutRight(formId); !refusal.empty())
        return refusal;
    CGSysEnv& env = GetSysEnv();
    const std::string form = QuoteSqlText(formId);
    bool inDesign = false;
    if (!env.tryHasRow(
            "select 1 from RE_FORM where FORM_ID=" + form + " and (DESIGN_STATE=-1 or DESIGN_STATE=-2)",
            inDesign))
        return BuildFailureReply(kFormWriteFailed);
    if (inDesign)
        return BuildFailureReply("报表处于设计状态，不能修改基本信息");

    // The form's code as it stands keys its default check.
    std::string formCode;
    std::string linked = SetMainTabType(formId, tabTypeCode, mainFormCode, relationInd, formCode);
    if (linked != BuildSuccessReply())
        return linked;

    StringList columns, values;
    if (!ReadFormColumns(parameter, {"main_form_code", "relation_ind", "rpt_period"}, columns, values) ||
        !HoldsOnlyCodeTexts(columns, values))
        return BuildFailureReply(kFormWriteFailed);
    std::string ruleId;
    bool ruleFound = false;
    if (!env.tryGetFirstCell("select RULE_ID from RL_FORM_RULE where FORM_ID=" + form, ruleId, ruleFound) ||
        !ruleFound)
        return BuildFailureReply("获取报表所属制度失败！");
    std::string changed = ChangePeriodKindWhenNew(tabTypeCode, periodKind, formId);
    if (changed != BuildSuccessReply())
        return changed;
    // The design copy takes the same basic columns, so that publishing it cannot bring old values back.
    const RowList row{Concat(values, {formId})};
    const std::string assignments = JoinAssignments(columns);
    if (env.compileMulDB("update RE_FORM set " + assignments + " where form_id = ?", row) != 0 ||
        env.compileMulDB("update RE_FORM2 set " + assignments + " where form_id = ?", row) != 0 ||
        env.compileDB("update RE_TAB_TYPE set RPT_PERIOD = ? where TAB_TYPE_CODE = ?",
                      {periodKind, tabTypeCode}) != 0)
        return BuildFailureReply(kFormWriteFailed);

    std::string currentForm;
    if (!TryFindCurrentFormOfTabType(tabTypeCode, true, "", currentForm))
        return BuildFailureReply("更新当前用户的报表数据权限失败");
    if (!currentForm.empty() && UpdateFormRightsOfTabType(tabTypeCode, env.GetManagementLevelCode(),
                                                          env.GetUserRoleId(), currentForm) != 0)
        return BuildFailureReply("更新当前用户的报表数据权限失败");
    if (!IsPeriodCodeText(beginDate) || !IsPeriodCodeText(endDate) ||
        env.compileDB("update CK_CHECK set begin_date = ?,end_date = ? where check_object = ? and "
                      "check_code=check_object",
                      {beginDate, endDate, formCode}) != 0)
        return BuildFailureReply("更新默认审核公式的起止时间失败");
    return BuildSuccessReply("修改成功");
}
