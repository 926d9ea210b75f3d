#include "reportdata/FormDataRights.h"

#include <optional>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "users/RightLookups.h"
#include "users/SessionRights.h"
#include "users/SpecialityScope.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kUnread = "读不出角色的报表权限";

// The forms the role holds as an SQL list of whole numbers (only those go into a statement, whatever
// the stored rights hold), for a speciality's administrator the statement of its speciality's forms;
// `all` for the system user and the command line.
bool TryReadHeldForms(bool& all, std::string& list) {
    list.clear();
    KeeperReach reach = KeeperReach::kNone;
    if (!TryGetKeeperReach(reach))
        return false;
    all = reach == KeeperReach::kWhole;
    if (reach == KeeperReach::kSpeciality)
        list = SelectSpecialityFormIds();
    if (reach != KeeperReach::kNone)
        return true;
    std::string given;
    if (!TryGetCurrentRoleFormIds(given))
        return false;
    list = KeepWholeNumbers(given);
    return true;
}

// The forms the role holds in `held` (an SQL list); nullopt to go on with them, else the reply to stop
// with: the empty text for the keeper of the roles' rights and the command line (every form), a
// failure when the rights cannot be read.
std::optional<std::string> StopUnlessLimited(std::string& held) {
    bool all = false;
    if (!TryReadHeldForms(all, held))
        return BuildFailureReply(kUnread);
    if (all)
        return std::string();
    return std::nullopt;
}

// The refusal unless one of the forms that `formsSql` selects (a statement of FORM_IDs) is held; a
// statement that selects none is refused too when `noneRefused`, else left to the command.
std::string RefuseUnlessOneHeld(const std::string& formsSql, const char* item, const char* refusal,
                                bool noneRefused = false) {
    std::string held;
    if (std::optional<std::string> stop = StopUnlessLimited(held))
        return *stop;
    bool exists = false, granted = false;
    CGSysEnv& env = GetSysEnv();
    if (!env.tryHasRow(formsSql, exists) ||
        (exists && !held.empty() &&
         !env.tryHasRow("select 1 from (" + formsSql + ") where FORM_ID in (" + held + ")", granted)))
        return BuildFailureReply(kUnread);
    return (!exists && !noneRefused) || granted ? std::string()
                                                : BuildFailureReply(ChooseRefusalByReach(item, refusal));
}

// The stored levels of the reports of the type and period whose `column` is among the values.
std::string RefuseIndexedOutsideUser(const std::string& tabTypeId, const std::string& period,
                                     const char* column, const StringList& values) {
    if (GetSysEnv().GetCurrentUserID().empty() || values.empty())
        return std::string();
    std::string top;
    if (!TryGetUserLevel(top))
        return BuildFailureReply(kUnread);
    StringList quoted;
    for (const std::string& value : values)
        quoted.push_back(QuoteSqlText(value));
    const std::string index = BuildReportIndexQuery(tabTypeId, period, "", "", 0, "", "RPT_CODE,VID,MGT_LEVEL", 0);
    // No partition of the type and period: no report to reach.
    if (index.empty())
        return std::string();
    RowList rows;
    if (!GetSysEnv().tryGetRows("select RPT_CODE, ifnull(MGT_LEVEL,'') from (" + index + ") where " + column +
                                    " in (" + JoinTexts(quoted, ",") + ")",
                                rows))
        return BuildFailureReply(kUnread);
    for (const StringList& row : rows)
        if (row.size() >= 2 && !IsLevelWithin(row[1], top))
            return BuildFailureReply("报表“" + row[0] + "”在管理级别“" + TrimAsciiSpace(row[1]) +
                                     "”，不在您的管理级别之内");
    return std::string();
}

}  // namespace

bool TryReadSessionForms(bool& all, std::string& list) {
    return TryReadHeldForms(all, list);
}

std::string RefuseTabTypeWithoutFormRight(const std::string& tabTypeId) {
    return RefuseUnlessOneHeld("select f.FORM_ID from RE_FORM f, RE_TAB_TYPE t where f.TAB_TYPE_CODE = t.TAB_TYPE_CODE "
                               "and t.TAB_TYPE_ID = " +
                                   QuoteSqlText(tabTypeId),
                               "这类报表", "您的角色没有这类报表的权限", true);
}

std::string RefuseFormWithoutRight(const std::string& formId) {
    return RefuseUnlessOneHeld("select FORM_ID from RE_FORM where FORM_ID = " + QuoteSqlText(formId),
                               "这张报表", "您的角色没有这张报表的权限");
}

std::string RefuseFormCodeWithoutRight(const std::string& formCode) {
    return RefuseUnlessOneHeld("select FORM_ID from RE_FORM where FORM_CODE = " + QuoteSqlText(formCode),
                               "这张报表", "您的角色没有这张报表的权限");
}

std::string RefuseReportsOutsideUser(const std::string& tabTypeId, const std::string& period,
                                     const StringList& rptCodes) {
    return RefuseIndexedOutsideUser(tabTypeId, period, "RPT_CODE", rptCodes);
}

std::string RefuseVidsOutsideUser(const std::string& tabTypeId, const std::string& period,
                                  const StringList& vids) {
    return RefuseIndexedOutsideUser(tabTypeId, period, "VID", vids);
}

std::string BuildOwnReportsCondition() {
    // Fails when it runs: the rights were not read.
    static const std::string unread = " VID in (select * from \"unread rights\") ";
    std::string held;
    std::optional<std::string> stop = StopUnlessLimited(held);
    if (stop)
        return stop->empty() ? std::string() : unread;
    std::string top;
    RowList types;
    if (!TryGetUserLevel(top) ||
        (!held.empty() && !GetSysEnv().tryGetRows("select distinct t.TAB_TYPE_ID from RE_FORM f, RE_TAB_TYPE t where "
                                                  "f.TAB_TYPE_CODE = t.TAB_TYPE_CODE and f.FORM_ID in (" +
                                                      held + ")",
                                                  types)))
        return unread;
    StringList ids;
    for (const StringList& type : types)
        if (!type.empty() && IsIntegerText(type[0]))
            ids.push_back(type[0]);
    if (ids.empty())
        return " 0 ";
    return " TAB_TYPE_ID in (" + JoinTexts(ids, ",") + ") and " + BuildLevelWithinSql("MGT_LEVEL", top) + " ";
}

std::string RefuseCellsOutsideHeldForms(const std::string& tabTypeId, const std::map<std::string, RowList>& cells) {
    std::string held;
    if (std::optional<std::string> stop = StopUnlessLimited(held))
        return *stop;
    // The indicator links of the held forms of the type: a cell lies on a form when its column is one of
    // the sub-table's column indicators, or, in a sub-table without columns, its row one of the rows.
    RowList links;
    if (!held.empty() &&
        !GetSysEnv().tryGetRows("select distinct l.SID, l.XY_FLAG, l.INDICATOR_ID from RL_FORM_INDICATOR l, RE_FORM f, "
                                "RE_TAB_TYPE t where l.FORM_ID = f.FORM_ID and f.TAB_TYPE_CODE = t.TAB_TYPE_CODE and "
                                "t.TAB_TYPE_ID = " +
                                    QuoteSqlText(tabTypeId) + " and f.FORM_ID in (" + held + ")",
                                links))
        return BuildFailureReply(kUnread);
    auto has = [&](const std::string& sid, const char* axis, const std::string& id) {
        for (const StringList& link : links)
            if (link.size() >= 3 && link[0] == sid && link[1] == axis && (id.empty() || link[2] == id))
                return true;
        return false;
    };
    for (const auto& [type, rows] : cells)
        for (const StringList& row : rows) {
            if (row.size() < 3 || TrimAsciiSpace(row[0]) == "0")
                continue;
            const std::string sid = TrimAsciiSpace(row[0]), xid = TrimAsciiSpace(row[1]), yid = TrimAsciiSpace(row[2]);
            const bool onForm = has(sid, "1", "") ? has(sid, "1", yid) : has(sid, "2", xid);
            if (!onForm)
                return BuildFailureReply("单元格（子表" + sid + "，主栏" + xid + "，宾栏" + yid +
                                         "）不在您的角色可填报的表式上");
        }
    return std::string();
}
