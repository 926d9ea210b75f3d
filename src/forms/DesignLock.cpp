#include "forms/DesignLock.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/DesignRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"

namespace {

// The columns of a published form that its design copy takes.
constexpr const char* kDesignCopyColumns =
    "FORM_ID,FORM_CODE,TAB_TYPE_CODE,FORM_NAME,BEGIN_DATE,END_DATE,FILE_INFO,ORGAN_INFO,STRU_DESC,FORM_LOOK,"
    "SCRIPT_CALC,LAST_MODIFY,CSS,SCRIPT_CHK,CREATOR,STRU_DESC_BASIC,FORM_NUM";

// The form id of the parameter; the empty text when it is no integer (no statement can then succeed).
std::string ReadFormId(const std::string& parameter) {
    std::string formId;
    GetJsonPathValue(formId, "form_id#", parameter, 1);
    return IsIdText(formId) ? formId : std::string();
}

// Whether the form has a row matching the condition; false when the read fails, which fails the
// command: a failed read must not pass for "not locked", "no design state" or "no form".
bool ReadFormHasRow(const std::string& form, const std::string& condition, bool& has) {
    return GetSysEnv().tryHasRow("select 1 from RE_FORM where form_id=" + form + condition, has);
}

}  // namespace

std::string ReportRuleSetFormDesign(const std::string& parameter) {
    const std::string formId = ReadFormId(parameter);
    if (formId.empty())
        return BuildFailureReply(kReplyFailed);
    if (std::string refusal = RefuseFormDesignWithoutRight(formId); !refusal.empty())
        return refusal;
    CGSysEnv& env = GetSysEnv();
    const std::string form = QuoteSqlText(formId);
    const std::string user = QuoteSqlText(env.GetCurrentUserID());
    bool lockedByOther = false, locked = false, published = false;
    if (!ReadFormHasRow(form, " and modify_state=1 and modify_user<>" + user, lockedByOther))
        return BuildFailureReply(kReplyFailed);
    if (lockedByOther)
        return BuildFailureReply("其他用户正在修改此表式！");
    if (!ReadFormHasRow(form, " and modify_state=1", locked))
        return BuildFailureReply(kReplyFailed);
    if (locked)
        return BuildSuccessReply("成功");
    // An id without a published form copies and locks nothing; its free-standing design must stay.
    if (!ReadFormHasRow(form, "", published))
        return BuildFailureReply(kReplyFailed);
    if (!published)
        return BuildSuccessReply("成功");
    if (env.compileDB("delete from re_form2 where form_id = ?", {formId}) != 0 ||
        env.compileDB(std::string("insert into RE_FORM2(") + kDesignCopyColumns + ") select " +
                          kDesignCopyColumns + " from RE_FORM where FORM_ID=?",
                      {formId}) != 0 ||
        env.compileDB("update re_form set modify_state=1, modify_user=? where form_id=?",
                      {env.GetCurrentUserID(), formId}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string ReportRuleUndoFormDesign(const std::string& parameter) {
    const std::string formId = ReadFormId(parameter);
    if (formId.empty())
        return BuildFailureReply(kReplyFailed);
    if (std::string refusal = RefuseFormDesignWithoutRight(formId); !refusal.empty())
        return refusal;
    CGSysEnv& env = GetSysEnv();
    const std::string form = QuoteSqlText(formId);
    bool added = false, revised = false, lockedByOther = false;
    if (!ReadFormHasRow(form, " and DESIGN_STATE=-2", added))
        return BuildFailureReply(kReplyFailed);
    if (added)
        return BuildFailureReply("此表式是新增的表式，您不能取消！");
    if (!ReadFormHasRow(form, " and DESIGN_STATE=-1", revised))
        return BuildFailureReply(kReplyFailed);
    if (revised)
        return BuildFailureReply("此表式相关联的指标集作了提交，您不能取消！请修改此报表");
    if (!ReadFormHasRow(form, " and modify_state=1 and modify_user<>" + QuoteSqlText(env.GetCurrentUserID()),
                        lockedByOther))
        return BuildFailureReply(kReplyFailed);
    if (lockedByOther)
        return BuildFailureReply("其他用户正在修改此表式，您不能取消！");
    if (env.compileDB("delete from re_form2 where form_id = ?", {formId}) != 0 ||
        env.compileDB("update re_form set modify_state=0, modify_user='' where form_id=?", {formId}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}
