#include "reportdata/StateFilters.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "reportdata/CheckOutcomeSelections.h"
#include "reportdata/ReportQueries.h"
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

// The state rows (st) and index rows (ri) of the condition's forms, period, code and level prefix;
// `built` false when a value is refused or no partition matches. False when a read fails.
bool BuildStateAndIndex(const std::string& condition, StateCondition& c, std::string& st, std::string& ri,
                        bool& built) {
    built = false;
    if (!ReadStateCondition(condition, c))
        return true;
    const CMainReadWatch watch;
    st = BuildReportStateQueryForForms(c.forms, c.period, c.rptCode, c.mgtLevel);
    ri = BuildReportIndexQueryForForms(c.forms, c.period, c.rptCode, c.mgtLevel, 1, "", "", 0);
    built = !st.empty() && !ri.empty();
    return !watch.failed();
}

}  // namespace

bool BuildErrType1VidSql(const std::string& condition, std::string& sql) {
    sql = kNoVidSelection;
    StateCondition c;
    if (!ReadStateCondition(condition, c))
        return true;
    const CMainReadWatch watch;
    const std::string ri =
        BuildReportIndexQuery(c.tabTypeId, c.period, c.rptCode, TrimAsciiSpace(c.mgtLevel), 1, "", "", 0);
    const std::string checkList = "select CHECK_CODE from CK_CHECK where CHECK_OBJECT in (" + c.forms + ")";
    RowList checks;
    if (!GetSysEnv().tryGetRows(checkList, checks) || watch.failed())
        return false;
    if (checks.empty()) {
        sql = checkList;
        return true;
    }
    if (ri.empty())
        return true;
    sql.clear();
    for (const StringList& check : checks) {
        sql += std::string(sql.empty() ? "" : " UNION ") + "select c.VID as VID from " +
               QuoteSqlName("CK_VID_" + (check.empty() ? std::string() : check[0]) + "_CONTENT") + " c,(" +
               ri + ") ri where c.ERR_TYPE=1 and c.VID = ri.VID ";
    }
    return true;
}

bool BuildAcceptedNotReportedVidSql(const std::string& condition, std::string& sql) {
    sql = kNoVidSelection;
    StateCondition c;
    std::string st;
    std::string ri;
    bool built = false;
    if (!BuildStateAndIndex(condition, c, st, ri, built))
        return false;
    if (!built)
        return true;
    const std::string userId = GetSysEnv().GetCurrentUserID();
    const std::string user = IsIntegerText(userId) ? userId : QuoteSqlText(userId);
    sql = "select vid from (" + ri + ") a where vid not in(select distinct vid from (" + st +
          ") where sid =99 and YID=1 and xid=" + user + " ) and vid in(select distinct vid from (" + st +
          ") where sid =99 and YID=2 and xid=" + user + " )";
    return true;
}

bool BuildNotAffirmedVidSql(const std::string& condition, std::string& sql) {
    sql = kNoVidSelection;
    StateCondition c;
    std::string st;
    std::string ri;
    bool built = false;
    if (!BuildStateAndIndex(condition, c, st, ri, built))
        return false;
    if (!built)
        return true;
    std::string formId;
    bool found = false;
    std::string affirmLevel;
    std::string passed;
    if (!GetSysEnv().tryGetFirstCell(
            "select form_id from re_form where form_code = " + QuoteSqlText(c.formCode), formId, found) ||
        !TryGetRoleFormRight(GetSysEnv().GetUserRoleId(), formId, "affirm_right", affirmLevel) ||
        !BuildCheckPassedVidSql(condition, passed))
        return false;
    sql = "select vid from (" + ri + ") a where vid not in (select distinct vid from (" + st +
          ") where sid =99 and YID=1 and val=" + QuoteSqlText(affirmLevel) + ") and vid in (" + passed + ")";
    return true;
}
