#include "reportdata/StateFilters.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "reportdata/CheckOutcomeSelections.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"

namespace {

struct StateCondition {
    std::string tabTypeId;
    std::string formCode;
    std::string period;
    std::string rptCode;
    std::string mgtLevel;
    std::string forms;  // the form code quoted, or the selection of every form
};

// False when a value could change the statement it is placed in.
bool ReadStateCondition(const std::string& condition, StateCondition& out) {
    out.tabTypeId = TrimAsciiSpace(ReadJsonPathText(condition, "tab_type_id#"));
    out.formCode = ReadJsonPathText(condition, "form_code#");
    out.period = ReadJsonPathText(condition, "period#");
    out.rptCode = ReadJsonPathText(condition, "rptcode#");
    out.mgtLevel = ReadJsonPathText(condition, "mgtlev#");
    out.forms = out.formCode.empty() ? "select form_code from re_form" : QuoteSqlText(out.formCode);
    if (!out.tabTypeId.empty() && !IsIdText(out.tabTypeId))
        return false;
    for (const std::string* code : {&out.formCode, &out.period, &out.rptCode, &out.mgtLevel})
        if (!IsPlainSqlCode(*code))
            return false;
    return true;
}

// The state rows (st) and index rows (ri) of the condition's forms, period, code and level prefix.
bool BuildStateAndIndex(const StateCondition& c, std::string& st, std::string& ri) {
    st = BuildReportStateQueryForForms(c.forms, c.period, c.rptCode, c.mgtLevel);
    ri = BuildReportIndexQueryForForms(c.forms, c.period, c.rptCode, c.mgtLevel, 1, "", "", 0);
    return !st.empty() && !ri.empty();
}

}  // namespace

std::string BuildErrType1VidSql(const std::string& condition) {
    StateCondition c;
    if (!ReadStateCondition(condition, c))
        return kNoVidSelection;
    const std::string ri =
        BuildReportIndexQuery(c.tabTypeId, c.period, c.rptCode, TrimAsciiSpace(c.mgtLevel), 1, "", "", 0);
    const std::string checkList = "select CHECK_CODE from CK_CHECK where CHECK_OBJECT in (" + c.forms + ")";
    const RowList checks = CDatabaseHolder::getTableRows(checkList);
    if (checks.empty())
        return checkList;
    if (ri.empty())
        return kNoVidSelection;
    std::string answer;
    for (const StringList& check : checks) {
        answer += std::string(answer.empty() ? "" : " UNION ") + "select c.VID as VID from " +
                  QuoteSqlName("CK_VID_" + (check.empty() ? std::string() : check[0]) + "_CONTENT") + " c,(" +
                  ri + ") ri where c.ERR_TYPE=1 and c.VID = ri.VID ";
    }
    return answer;
}

std::string BuildAcceptedNotReportedVidSql(const std::string& condition) {
    StateCondition c;
    std::string st;
    std::string ri;
    if (!ReadStateCondition(condition, c) || !BuildStateAndIndex(c, st, ri))
        return kNoVidSelection;
    const std::string userId = GetSysEnv().GetCurrentUserID();
    const std::string user = IsIntegerText(userId) ? userId : QuoteSqlText(userId);
    return "select vid from (" + ri + ") a where vid not in(select distinct vid from (" + st +
           ") where sid =99 and YID=1 and xid=" + user + " ) and vid in(select distinct vid from (" + st +
           ") where sid =99 and YID=2 and xid=" + user + " )";
}

std::string BuildNotAffirmedVidSql(const std::string& condition) {
    StateCondition c;
    std::string st;
    std::string ri;
    if (!ReadStateCondition(condition, c) || !BuildStateAndIndex(c, st, ri))
        return kNoVidSelection;
    const RowList form = CDatabaseHolder::getTableRows("select form_id from re_form where form_code = " +
                                                       QuoteSqlText(c.formCode));
    const std::string formId = form.empty() || form[0].empty() ? std::string() : form[0][0];
    std::string affirmLevel;
    // A right that cannot be read fails the statement rather than reads as no right.
    if (!TryGetRoleFormRight(GetSysEnv().GetUserRoleId(), formId, "affirm_right", affirmLevel))
        return std::string("select vid from (") + kUnreadRightsList + ")";
    return "select vid from (" + ri + ") a where vid not in (select distinct vid from (" + st +
           ") where sid =99 and YID=1 and val=" + QuoteSqlText(affirmLevel) + ") and vid in (" +
           BuildCheckPassedVidSql(condition) + ")";
}
