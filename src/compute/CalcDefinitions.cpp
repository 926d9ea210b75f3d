#include "compute/CalcDefinitions.h"

#include "checks/CheckResultTables.h"
#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "reportdata/ReportQueries.h"
#include "users/RightLookups.h"
#include "users/SpecialityScope.h"
#include "util/Time.h"

namespace {

constexpr const char* kValidFormulas =
    "select C.CALC_FORMULA_ID from CALC_FORMULA C,RE_FORM F,RE_TAB_TYPE T where C.FORM_ID=F.FORM_ID and "
    "F.TAB_TYPE_CODE=T.TAB_TYPE_CODE and ( T.CUR_PERIOD is null or T.CUR_PERIOD='' or "
    "(C.START_TIME<=T.CUR_PERIOD and C.END_TIME >=T.CUR_PERIOD) )";

// The definition keys of create and modify, all present and well formed.
struct CalcDefinition {
    std::string formId, code, name, startTime, endTime, execType;
};

bool ReadCalcDefinition(const std::string& parameter, CalcDefinition& definition) {
    return ReadJsonId(parameter, "Form_id#", definition.formId) &&
           GetJsonPathValue(definition.code, "calc_formula_Code#", parameter, 1) &&
           GetJsonPathValue(definition.name, "calc_formula_Name#", parameter, 1) &&
           GetJsonPathValue(definition.startTime, "Start_time#", parameter, 1) &&
           GetJsonPathValue(definition.endTime, "End_time#", parameter, 1) &&
           ReadJsonId(parameter, "exec_type#", definition.execType) &&
           IsCalcFormulaCodeText(definition.code) && IsPeriodCodeText(definition.startTime) &&
           IsPeriodCodeText(definition.endTime);
}

// Runs one bound statement and answers its success or failure text (with the blank after the comma
// these replies carry).
std::string RunDefinitionStatement(const std::string& sql, const StringList& values, const char* success,
                                   const char* failure) {
    const char* text = compileSinDB(sql, values) == 0 ? success : failure;
    return std::string("{\"state\":\"") + (text == success ? "1" : "0") + "\", \"value\":\"" + text + "\"}";
}

std::string SetStopFlag(const std::string& parameter, const char* flag, const char* success,
                        const char* failure) {
    std::string id;
    if (!ReadJsonId(parameter, "calc_formula_id#", id))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseFormulaWithoutRight(id); !refusal.empty())
        return refusal;
    return RunDefinitionStatement("update CALC_FORMULA set STOP_FLAG = ? where CALC_FORMULA_ID = ?",
                                  {flag, id}, success, failure);
}

// The condition on CALC_FORMULA by which the session's role sees and changes formulas: the empty text
// for the system user (every formula, to grant it), the speciality's formulas for a role of type "1",
// else those it was given and those it created. False when the rights cannot be read.
bool TryBuildFormulaRightCondition(std::string& condition) {
    CGSysEnv& env = GetSysEnv();
    const std::string roleId = env.GetUserRoleId();
    RowList roleType;
    KeeperReach reach = KeeperReach::kNone;
    if (!env.tryGetRows("select ROLE_TYPE from US_ROLE where ROLE_ID = " + QuoteSqlText(roleId), roleType) ||
        !TryGetKeeperReach(reach))
        return false;
    condition.clear();
    if (reach == KeeperReach::kWhole)
        return true;
    if (reach == KeeperReach::kSpeciality || (!roleType.empty() && !roleType[0].empty() && roleType[0][0] == "1")) {
        condition = "CALC_FORMULA_ID in (" + SelectSpecialityFormulaIds() + ")";
        return true;
    }
    std::string granted;
    if (!GetCurrentRoleCalcFormulaIds(granted))
        return false;
    condition = "(CALC_FORMULA_ID in (" + granted + ") or CREATOR = " + QuoteSqlText(roleId) + ")";
    return true;
}

// The "value" array of a query; false when it fails.
bool ReadValueArray(const std::string& sql, std::string& array) {
    const std::string answer = GetSysEnv().queryToJson(sql, 8, 0);
    const std::string prefix = "\"value\":";
    if (answer.compare(0, prefix.size(), prefix) != 0)
        return false;
    array = answer.substr(prefix.size());
    return true;
}

}  // namespace

bool IsCalcFormulaCodeText(const std::string& code) {
    return IsCheckCodeText(code);
}

std::string RefuseFormulaWithoutRight(const std::string& id) {
    return RefuseRowOutsideRights("CALC_FORMULA", "CALC_FORMULA_ID", id, TryBuildFormulaRightCondition,
                                  ChooseRefusalByReach("这个计算公式", "您的角色没有这个计算公式的权限").c_str(),
                                  "读不出角色的计算公式权限");
}

std::string RefuseFormulaCodeWithoutRight(const std::string& code) {
    return RefuseRowOutsideRights("CALC_FORMULA", "CALC_FORMULA_CODE", code, TryBuildFormulaRightCondition,
                                  ChooseRefusalByReach("这个计算公式", "您的角色没有这个计算公式的权限").c_str(),
                                  "读不出角色的计算公式权限");
}

std::string ComputeFindFormula(const std::string& parameter) {
    StringList formIds;
    if (!ReadJsonIdList(parameter, "Form_id#", formIds))
        return BuildBadParameterReply();
    std::string ifAll;
    if (!GetJsonPathValue(ifAll, "if_all#", parameter, 1))
        ifAll = "0";
    const std::string filter =
        ifAll == "0" ? std::string(" and CALC_FORMULA_ID in (") + kValidFormulas + ")" : "";
    std::string rights;
    if (!TryBuildFormulaRightCondition(rights))
        return BuildFailureReply(kReplyFailed);
    std::string base =
        "select CALC_FORMULA_ID,CALC_FORMULA_CODE,CALC_FORMULA_NAME,START_TIME,END_TIME,stop_flag,exec_type,"
        "CREATOR from CALC_FORMULA where CALC_FORMULA_ID > 0 ";
    if (!rights.empty())
        base += "and " + rights + " ";
    base += filter;
    std::string members;
    for (const std::string& formId : formIds) {
        std::string array;
        if (!ReadValueArray(base + " and form_id = " + formId + " order by CALC_FORMULA_ID;", array))
            return BuildFailureReply(kReplyFailed);
        members += (members.empty() ? "\"" : ",\"") + formId + "\":" + array;
    }
    return "{\"state\":\"1\", \"value\":{" + members + "}}";
}

std::string ComputeCreateFormula(const std::string& parameter) {
    CalcDefinition definition;
    if (!ReadCalcDefinition(parameter, definition))
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    bool taken = false;
    if (!env.tryHasRow("select 1 from calc_formula where calc_formula_Code=" + QuoteSqlText(definition.code),
                       taken))
        return BuildFailureReply("添加失败");
    if (taken)
        return BuildFailureReply("公式编码不能重复");
    return RunDefinitionStatement(
        "insert into CALC_FORMULA(form_id, CALC_FORMULA_ID,CALC_FORMULA_CODE,CALC_FORMULA_NAME,CREATOR,"
        "CREATE_TIME,CALC_TXT,START_TIME,END_TIME,FOOTNOTE,EXEC_TYPE,CALC_COMPILE,STOP_FLAG) values (?,"
        "(select ifnull(max(calc_formula_id),0)+1 from CALC_FORMULA),?,?,?,?,'',?,?,'',?,'',0)",
        {definition.formId, definition.code, definition.name, env.GetUserRoleId(),
         std::to_string(GetCurrentTimeMs()), definition.startTime, definition.endTime, definition.execType},
        "添加成功", "添加失败");
}

std::string ComputeModifyFormula(const std::string& parameter) {
    CalcDefinition definition;
    std::string id;
    if (!ReadCalcDefinition(parameter, definition) || !ReadJsonId(parameter, "calc_formula_ID#", id))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseFormulaWithoutRight(id); !refusal.empty())
        return refusal;
    bool taken = false;
    if (!GetSysEnv().tryHasRow("select 1 from calc_formula where calc_formula_Code=" +
                                   QuoteSqlText(definition.code) + " and calc_formula_ID<>" + id,
                               taken))
        return BuildFailureReply("修改失败");
    if (taken)
        return BuildFailureReply("公式编码不能重复");
    return RunDefinitionStatement(
        "update CALC_FORMULA set CALC_FORMULA_CODE = ?,CALC_FORMULA_NAME = ?, START_TIME = ?, END_TIME = ?,"
        "EXEC_TYPE= ? where CALC_FORMULA_ID = ? and form_id = ?",
        {definition.code, definition.name, definition.startTime, definition.endTime, definition.execType, id,
         definition.formId},
        "修改成功", "修改失败");
}

std::string ComputeRemoveFormula(const std::string& parameter) {
    std::string id;
    if (!ReadJsonId(parameter, "Calc_formula_id#", id))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseFormulaWithoutRight(id); !refusal.empty())
        return refusal;
    return RunDefinitionStatement("delete from CALC_FORMULA where CALC_FORMULA_ID = ?", {id}, "删除成功",
                                  "删除计算公式失败");
}

std::string ComputeBeginFormula(const std::string& parameter) {
    return SetStopFlag(parameter, "0", "启动成功", "启动失败");
}

std::string ComputeFinishFormula(const std::string& parameter) {
    return SetStopFlag(parameter, "1", "停用成功", "停用失败");
}

std::string ComputeSaveFormulaText(const std::string& parameter) {
    std::string id, text;
    if (!ReadJsonId(parameter, "calc_formula_id#", id) || !GetJsonPathValue(text, "calc_txt#", parameter, 1))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseFormulaWithoutRight(id); !refusal.empty())
        return refusal;
    RowList count;
    if (!GetSysEnv().tryGetRows("select count(*) from re_form tf,calc_formula tc where tf.form_id=tc.form_id "
                                "and design_state=1 and tc.CALC_FORMULA_ID=" +
                                    id,
                                count) ||
        count.empty() || count[0].empty())
        return BuildFailureReply(kReplyFailed);
    if (count[0][0] != "1")
        return BuildFailureReply("表式处于设计状态");
    // Marked as not compiled with the text, so that only a compile of this text makes it runnable again.
    if (compileSinDB(
            "update CALC_FORMULA set CALC_TXT = ?,modify_time=?,COMPILE_STATE=-1 where CALC_FORMULA_ID = ?",
            {text, std::to_string(GetCurrentTimeMs()), id}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string ComputeFindFormulaDesc(const std::string& parameter) {
    std::string id;
    if (!ReadJsonId(parameter, "calc_formula_id#", id))
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson("select footnote from CALC_FORMULA where CALC_FORMULA_ID = " + id, 0, 0);
}

std::string ComputeSaveFormulaDesc(const std::string& parameter) {
    std::string id, note;
    if (!ReadJsonId(parameter, "calc_formula_id#", id) || !GetJsonPathValue(note, "note#", parameter, 1))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseFormulaWithoutRight(id); !refusal.empty())
        return refusal;
    if (compileSinDB("update CALC_FORMULA set FOOTNOTE = ? where CALC_FORMULA_ID = ?", {note, id}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string ComputeFindFormulaText(const std::string& parameter) {
    std::string id;
    if (!ReadJsonId(parameter, "calc_formula_id#", id))
        return BuildBadParameterReply();
    // The reply writer escapes the text whole, so CR LF comes back as the page expects it: \r\n.
    RowList rows;
    if (!GetSysEnv().tryGetRows("select CALC_TXT from CALC_FORMULA where CALC_FORMULA_ID = " + id, rows))
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply(rows.empty() || rows[0].empty() ? "" : rows[0][0]);
}

std::string ComputeFindCalcByFormId(const std::string& parameter) {
    std::string formId;
    if (!ReadJsonId(parameter, "form_id#", formId))
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(
        "select calc_formula_id,calc_formula_code,calc_formula_name,exec_type,stop_flag from CALC_FORMULA "
        "where FORM_ID=" +
            formId + " and compile_state is NOT NULL and compile_state=0 and CALC_FORMULA_ID in (" +
            kValidFormulas + ")",
        0, 0);
}
