/*
 * Copies a live indicator set and its indicators into the working tables, and drops that copy when
 * an edit is cancelled. A copy's row holds both codes, so a command that arrives with the working
 * code maps it to the old one, and the deletes then go by the old code. The helpers answer 1 or 0,
 * which callers test against 1, while the commands answer with JSON text. The form rights test
 * stands apart: it reads the session user, the role and the form, and changes nothing.
 */
#include "indicators/SetCheckOut.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorDeletes.h"
#include "indicators/SetRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

constexpr const char* kCancelled = "取消成功";
constexpr int kRightClassDesign = 4;

// The database calls answer 0 for success, while the int functions here answer 1; handing a raw
// result on would turn its meaning round for the callers.
bool Succeeded(int result) {
    return result == 0;
}

}  // namespace

int CheckOutIndicatorSetOnDb(const std::string& setCode, CDatabaseHolder& database) {
    return CheckOutIndicatorSetOnDb(setCode, database, GetSysEnv().GetCurrentUserID());
}

// Each insert uses one column list for both target and source, so the values stay in step when a
// list is changed. ISET_CODE is copied as it stands: checking out S1 gives a set row whose
// ISET_CODE and ISET_CODE_OLD are both S1, with its indicators under S1 too.
int CheckOutIndicatorSetOnDb(const std::string& setCode, CDatabaseHolder& database,
                             const std::string& userId) {
    const std::string code = QuoteSqlText(setCode);
    const std::string columns = kIndicatorSetColumns;
    const std::string indicatorColumns = kIndicatorColumns;
    // A code no set has would give a working copy of indicators that no set owns.
    bool live = false;
    if (!database.tryHasRow("select 1 from IN_INDICATOR_SET where ISET_CODE=" + code + " limit 1", live) ||
        !live)
        return 0;
    // The user id is quoted: an empty one would otherwise leave a hole in the statement.
    const StringList statements = {" insert into IN_INDICATOR_SET2(EDITOR,ISET_CODE_OLD," + columns +
                                       ") select " + QuoteSqlText(userId) + "," + code + "," + columns +
                                       " from IN_INDICATOR_SET where ISET_CODE=" + code + " ",
                                   " insert into IN_INDICATOR2(" + indicatorColumns + ") select " +
                                       indicatorColumns + " from IN_INDICATOR where ISET_CODE=" + code + " "};
    return Succeeded(database.compileDB(statements)) ? 1 : 0;
}

int CheckOutIndicatorSet(const std::string& setCode) {
    return CheckOutIndicatorSetOnDb(setCode, GetSysEnv());
}

// The grounds are tried in turn: speciality manager, system user or creator, then the role's right
// content. A read that fails gives the bare failure reply, so a database error is not reported as
// a missing right. The form's code and name are read beforehand because the refusal names the
// form.
std::string CheckRelatedFormModifyRight(const std::string& formId) {
    CGSysEnv& env = GetSysEnv();
    bool manager = false, designer = false;
    if (!env.TryIsUserSpeManager(manager))
        return BuildFailureReply();
    if (manager || env.GetCurrentUserID().empty())
        return BuildSuccessReply();
    std::string content;
    bool found = false;
    StringList columns;
    RowList rows, form;
    // The system user, and the form's own creator, design it too.
    if (!env.tryGetFirstCell("select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID = " +
                                 QuoteSqlText(env.GetUserRoleId()) +
                                 " and RIGHT_CLS_ID = " + std::to_string(kRightClassDesign),
                             content, found) ||
        !env.tryHasRow("select 1 from US_USER where USR_CLS_CODE=1 and USR_ID=" + QuoteSqlText(env.GetCurrentUserID()) +
                           " union all select 1 from RE_FORM where FORM_ID=" + QuoteSqlText(formId) +
                           " and CREATOR=" + QuoteSqlText(env.GetCurrentUserID()),
                       designer) ||
        !env.tryGetRows("select FORM_CODE, ifnull(FORM_NAME,'') from RE_FORM where FORM_ID=" + QuoteSqlText(formId), form))
        return BuildFailureReply();
    if (designer)
        return BuildSuccessReply();
    // A row holds the form id first and the level second, and only level "2" admits: rows 15,1 and
    // 27,2 let form 27 through but not 15. Content that is empty or does not parse grants nothing
    // and ends in the refusal.
    if (!content.empty() && ParseJsonTable(columns, rows, content))
        for (const StringList& row : rows)
            if (row.size() >= 2 && row[1] == "2" && row[0] == formId)
                return BuildSuccessReply();
    // What the user may do instead, since a change of the set sends the form back to design.
    const std::string named = form.empty() ? formId : form[0][0] + (form[0][1].empty() ? "" : " " + form[0][1]);
    return BuildFailureReply("表式“" + named +
                             "”用到这个指标集，而您的角色不能设计它：指标集提交或删除后它须重新设计，所以请由能设计它的"
                             "用户或专业管理员提交或删除；您的修改仍在工作副本中，可以继续修改或取消修改。");
}

int DeleteWorkingSetByOldCode(const std::string& oldCode) {
    return Succeeded(GetSysEnv().deleteDB(
               " delete from IN_INDICATOR_SET2 where ISET_CODE_OLD=" + QuoteSqlText(oldCode) + " "))
               ? 1
               : 0;
}

// Only the set's own row goes; its indicators in IN_INDICATOR have to be deleted separately.
int DeleteIndicatorSetRecord(const std::string& setCode) {
    return Succeeded(GetSysEnv().deleteDB(
               " delete from IN_INDICATOR_SET where ISET_CODE=" + QuoteSqlText(setCode) + " "))
               ? 1
               : 0;
}

int ClearSetComparison() {
    return Succeeded(GetSysEnv().deleteDB("delete from IN_COMP_ISET")) ? 1 : 0;
}

std::string IndicatorSetFindSetModifyState(const std::string& parameter) {
    std::string code;
    if (!ReadKey(parameter, "iset_code#", code))
        return BuildFailureReply(kReplyFailed);
    RowList rows;
    if (!GetSysEnv().tryGetRows(" select a.EDITOR, b.USR_NAME, b.LOGIN_NAME from in_indicator_set2 a, "
                                "us_user b where a.iset_code=" +
                                    QuoteSqlText(code) + " and a.EDITOR=b.USR_ID limit 1 ",
                                rows))
        return BuildFailureReply(kReplyFailed);
    // No row found is a successful answer, not a failure: is_modifed is 0 and the other fields are
    // empty texts, so a reader finds the same keys in both cases.
    if (rows.empty() || rows[0].size() < 3)
        return "{\"state\":\"1\",\"value\":{\"is_modifed\":\"0\",\"is_me\":\"\",\"modify_user_name\":\"\","
               "\"modify_user_login_name\":\"\"}}";
    const StringList& row = rows[0];
    const bool isMe = row[0] == GetSysEnv().GetCurrentUserID();
    return std::string("{\"state\":\"1\",\"value\":{\"is_modifed\":\"1\",\"is_me\":\"") + (isMe ? "1" : "0") +
           "\",\"modify_user_name\":" + QuoteJsonText(row[1]) +
           ",\"modify_user_login_name\":" + QuoteJsonText(row[2]) + "}}";
}

std::string IndicatorSetFindOldSetCode(const std::string& parameter) {
    std::string code;
    if (!ReadKey(parameter, "iset_code#", code) || code.empty())
        return BuildFailureReply(kReplyFailed);
    std::string oldCode;
    if (!GetOldSetCode(code, oldCode))
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply(oldCode);
}

std::string IndicatorSetCancelModify(const std::string& parameter) {
    std::string code;
    if (!ReadKey(parameter, "iset_code#", code) || code.empty())
        return BuildFailureReply(kReplyFailed);
    // Looked up before the deletes, since the row that ties the working code to the old one is
    // among what they remove. The rights test below also needs the live set's code.
    std::string oldCode;
    if (!GetOldSetCode(code, oldCode))
        return BuildFailureReply(kReplyFailed);
    if (std::string refused = RefuseSetWithoutRight(oldCode); !refused.empty())
        return refused;
    // The copy's indicators are found through its set row, so they go first.
    if (DeleteWorkingCopyIndicators(oldCode, 0, "") != 1 || DeleteWorkingSetByOldCode(oldCode) != 1 ||
        ClearSetComparison() != 1)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply(kCancelled);
}

std::string IndicatorSetCancelDelete(const std::string& /*parameter*/) {
    return BuildSuccessReply(kCancelled);
}
