#include "users/RightLookups.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RoleRights.h"
#include "users/SpecialityScope.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

enum class ItemForm { Plain, Quoted };
enum class Joining { Separators, Trimmed };

// A stored item as it may stand in an SQL list.
std::string FormatItem(const std::string& item, ItemForm form) {
    if (form == ItemForm::Quoted)
        return QuoteSqlText(item);
    return item.empty() || IsIntegerText(item) ? item : QuoteSqlText(item);
}

// Every comma at the end removed.
std::string TrimTrailingCommas(std::string text) {
    text.erase(text.find_last_not_of(',') + 1);
    return text;
}

// The rows of the role's content of the class; no rows when there is none or it does not parse. False
// when the read fails.
bool TryReadRightRows(const std::string& roleId, int rightClass, RowList& rows) {
    std::string content;
    bool found = false;
    StringList columns;
    if (!GetSysEnv().tryGetFirstCell(
            "select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID = " + QuoteSqlText(roleId) +
                " and RIGHT_CLS_ID = " + std::to_string(rightClass),
            content, found))
        return false;
    if (found && !content.empty())
        ParseJsonTable(columns, rows, content);
    return true;
}

// Cell 0 of the rows, only of rows whose cell 1 is `kind` when a kind is given.
std::string JoinRightItems(const RowList& rows, const char* kind, ItemForm form, Joining joining) {
    StringList items;
    for (const StringList& row : rows) {
        if (row.empty() || (kind && (row.size() < 2 || row[1] != kind)))
            continue;
        items.push_back(FormatItem(row[0], form));
    }
    if (joining == Joining::Separators)
        return JoinTexts(items, ",");
    return TrimTrailingCommas(JoinTexts(items, ",") + ",");
}

// Cell 0 of the rows of a class, only of rows whose cell 1 is `kind` when a kind is given.
bool ListRightItems(const std::string& roleId, int rightClass, const char* kind, ItemForm form,
                    Joining joining, std::string& list) {
    RowList rows;
    if (!TryReadRightRows(roleId, rightClass, rows))
        return false;
    list = JoinRightItems(rows, kind, form, joining);
    return true;
}

std::string CurrentRole() {
    return GetSysEnv().GetUserRoleId();
}

// The role ids of a comma-separated list, each as an SQL text.
std::string QuoteIdList(const std::string& ids) {
    StringList items;
    SplitByComma(ids, items);
    for (std::string& item : items)
        item = QuoteSqlText(TrimAsciiSpace(item));
    return JoinTexts(items, ",");
}

// The indicator filter of the current role: kind "1" systems or "2" sets it may use and those the
// current user created, each as "'code',"; for a speciality manager the statement of its speciality's
// sets (of systems, none: the condition names the other specialities' systems), and `limited` false
// (no filter) when that manager is the system user.
bool ListIndicatorRights(const char* kind, const std::string& createdSql, bool& limited, std::string& list) {
    CGSysEnv& env = GetSysEnv();
    list.clear();
    bool manager = false;
    KeeperReach reach = KeeperReach::kNone;
    if (!env.TryIsUserSpeManager(manager) || (manager && !TryGetKeeperReach(reach)))
        return false;
    limited = !manager || reach != KeeperReach::kWhole;
    if (manager) {
        if (limited)
            list = std::string(kind) == "1" ? std::string() : SelectSpecialitySetCodes();
        return true;
    }
    RowList rights;
    RowList created;
    if (!TryReadRightRows(env.GetUserRoleId(), kRightIndicators, rights) ||
        !env.tryGetRows(createdSql + QuoteSqlText(env.GetCurrentUserID()), created))
        return false;
    for (const StringList& row : rights) {
        if (row.size() >= 2 && row[1] == kind)
            list += QuoteSqlText(row[0]) + ",";
    }
    for (const StringList& row : created)
        list += QuoteSqlText(row[0]) + ",";
    list = TrimTrailingCommas(list);
    return true;
}

}  // namespace

std::string KeepWholeNumbers(const std::string& ids) {
    StringList items, kept;
    SplitByComma(ids, items);
    for (const std::string& item : items)
        if (IsIntegerText(item))
            kept.push_back(item);
    return JoinTexts(kept, ",");
}

bool GetRoleFormIds(const std::string& roleId, std::string& ids) {
    return ListRightItems(roleId, kRightForms, nullptr, ItemForm::Plain, Joining::Trimmed, ids);
}

bool TryGetCurrentRoleFormIds(std::string& ids) {
    return GetRoleFormIds(CurrentRole(), ids);
}

bool GetRoleSummaryTableIds(const std::string& roleId, std::string& ids) {
    return ListRightItems(roleId, kRightSummaryTables, nullptr, ItemForm::Plain, Joining::Separators, ids);
}

bool GetCurrentRoleSummaryTableIds(std::string& ids) {
    return GetRoleSummaryTableIds(CurrentRole(), ids);
}

bool GetPermittedSummaryTableIds(std::string& ids) {
    return ListRightItems(CurrentRole(), kRightSummaryTables, nullptr, ItemForm::Plain, Joining::Trimmed,
                          ids);
}

bool GetPermittedCalcFormulaIds(std::string& ids) {
    return ListRightItems(CurrentRole(), kRightFormulas, nullptr, ItemForm::Plain, Joining::Trimmed, ids);
}

bool GetRoleCalcFormulaIds(const std::string& roleId, std::string& ids) {
    return ListRightItems(roleId, kRightFormulas, nullptr, ItemForm::Quoted, Joining::Separators, ids);
}

bool GetCurrentRoleCalcFormulaIds(std::string& ids) {
    return GetRoleCalcFormulaIds(CurrentRole(), ids);
}

bool GetRoleCheckCodes(const std::string& roleId, std::string& codes) {
    return ListRightItems(roleId, kRightChecks, nullptr, ItemForm::Quoted, Joining::Separators, codes);
}

bool GetCurrentRoleCheckCodes(std::string& codes) {
    return GetRoleCheckCodes(CurrentRole(), codes);
}

bool GetPermittedIndicatorSystemCodes(std::string& codes) {
    return ListRightItems(CurrentRole(), kRightIndicators, "1", ItemForm::Quoted, Joining::Trimmed, codes);
}

bool GetPermittedIndicatorSetCodes(std::string& codes) {
    return ListRightItems(CurrentRole(), kRightIndicators, "2", ItemForm::Quoted, Joining::Trimmed, codes);
}

bool GetPermittedRuleIds(std::string& ids) {
    return ListRightItems(CurrentRole(), kRightDesign, "1", ItemForm::Plain, Joining::Trimmed, ids);
}

bool GetPermittedDesignFormIds(std::string& ids) {
    return ListRightItems(CurrentRole(), kRightDesign, "2", ItemForm::Plain, Joining::Trimmed, ids);
}

std::string RefuseRowOutsideRights(const std::string& table, const std::string& keyColumn,
                                   const std::string& id, bool (*buildCondition)(std::string&),
                                   const char* refusal, const char* unread) {
    CGSysEnv& env = GetSysEnv();
    // The command line has no user: it arranges an installation and changes any.
    if (env.GetCurrentUserID().empty())
        return std::string();
    std::string condition;
    if (!buildCondition(condition))
        return BuildFailureReply(unread);
    if (condition.empty())
        return std::string();
    const std::string row = "select 1 from " + table + " where " + keyColumn + " = " + QuoteSqlText(id);
    bool granted = false, exists = true;
    if (!env.tryHasRow(row + " and " + condition, granted) || (!granted && !env.tryHasRow(row, exists)))
        return BuildFailureReply(unread);
    // A row that is gone is left to the command, which answers as it does for one.
    return granted || !exists ? std::string() : BuildFailureReply(refusal);
}

namespace {

// How a role stands to the session: the system user reaches every role; any other user only roles of
// the session's speciality, never the speciality's administrator role nor its own, and, but for the
// speciality's administrator, only those its role was given to manage.
enum class RoleReach { kAny, kGiven, kRefused };

// The reply when the role may not be reached as `reach` asks; "" when it may or is not there.
std::string RefuseRoleReach(const std::string& roleId, RoleReach reach) {
    CGSysEnv& env = GetSysEnv();
    constexpr const char* kUnread = "读不出角色的角色权限";
    // The command line has no user: it arranges an installation and changes any.
    if (env.GetCurrentUserID().empty())
        return std::string();
    bool system = false;
    if (!env.tryHasRow("select 1 from US_USER where USR_CLS_CODE=1 and USR_ID=" +
                           QuoteSqlText(env.GetCurrentUserID()),
                       system))
        return BuildFailureReply(kUnread);
    if (system)
        return std::string();
    RowList role;
    if (!env.tryGetRows("select ifnull(SPE_CODE,''), ifnull(ROLE_TYPE,'') from US_ROLE where ROLE_ID=" +
                            QuoteSqlText(roleId),
                        role))
        return BuildFailureReply(kUnread);
    // A role that is not there is left to the command.
    if (role.empty() || role[0].size() < 2)
        return std::string();
    if (role[0][0] != env.GetSpecCode())
        return BuildFailureReply("这个角色不属于当前专业");
    if (reach != RoleReach::kAny) {
        if (role[0][1] == "1")
            return BuildFailureReply("专业管理员角色只能由系统用户管理");
        if (roleId == CurrentRole())
            return BuildFailureReply("不能管理自己所在的角色");
    }
    bool keeper = false;
    std::string given;
    if (!TryIsRightsKeeper(keeper) ||
        (!keeper && !ListRightItems(CurrentRole(), kRightRoles, nullptr, ItemForm::Plain, Joining::Trimmed, given)))
        return BuildFailureReply(kUnread);
    StringList roles;
    SplitByComma(given, roles);
    const bool listed = std::find(roles.begin(), roles.end(), roleId) != roles.end();
    return keeper || listed || (reach == RoleReach::kAny && roleId == CurrentRole())
               ? std::string()
               : BuildFailureReply("您的角色没有管理这个角色的权限");
}

}  // namespace

std::string RefuseRoleWithoutRight(const std::string& roleId) {
    return RefuseRoleReach(roleId, RoleReach::kGiven);
}

bool TryBuildRoleListCondition(std::string& condition) {
    condition.clear();
    bool keeper = false;
    if (GetSysEnv().GetCurrentUserID().empty())
        return true;
    std::string given;
    if (!TryIsRightsKeeper(keeper) ||
        (!keeper && !ListRightItems(CurrentRole(), kRightRoles, nullptr, ItemForm::Plain, Joining::Trimmed, given)))
        return false;
    if (keeper)
        return true;
    StringList roles;
    SplitByComma(given, roles);
    for (std::string& role : roles)
        role = QuoteSqlText(TrimAsciiSpace(role));
    condition = "ROLE_ID in (" + JoinTexts(roles, ",") + ") and ROLE_ID<>" + QuoteSqlText(CurrentRole()) +
                " and ifnull(ROLE_TYPE,'')<>1";
    return true;
}

std::string RefuseRoleUnseen(const std::string& roleId) {
    return RefuseRoleReach(roleId, RoleReach::kAny);
}

std::string RefuseRoleParentWithoutRight(const std::string& parentId) {
    bool keeper = false;
    if (!GetSysEnv().GetCurrentUserID().empty() && !TryIsRightsKeeper(keeper))
        return BuildFailureReply("读不出角色的角色权限");
    // The keeper of the roles makes roles anywhere in the speciality, below its own role too.
    return RefuseRoleReach(parentId, keeper ? RoleReach::kAny : RoleReach::kGiven);
}

namespace {

// One right of one form among the rows of a role's form rights, as GetRoleFormRight answers it.
std::string FormRightOfRows(const RowList& rows, const std::string& formId, const std::string& rightName) {
    const std::string refused = "{\"state\":\"0\",\"value\":\"\"}";
    static const StringList rights = {"add_right", "modify_right", "delete_right", "affirm_right",
                                      "acceptance_right"};
    auto right = std::find(rights.begin(), rights.end(), rightName);
    if (right == rights.end())
        return refused;
    size_t cell = static_cast<size_t>(right - rights.begin()) + 1;
    for (const StringList& row : rows) {
        if (!row.empty() && row[0] == formId)
            return row.size() > cell ? BuildSuccessReply(row[cell]) : refused;
    }
    return refused;
}

}  // namespace

bool TryGetRoleFormRight(const std::string& roleId, const std::string& formId, const std::string& rightName,
                         std::string& value) {
    value.clear();
    RowList rows;
    if (!TryReadRightRows(roleId, kRightForms, rows))
        return false;
    GetJsonPathValue(value, "value#", FormRightOfRows(rows, formId, rightName), 1);
    return true;
}

bool GetPermittedFormIds(const std::string& roleIds, bool withRelated, std::string& ids) {
    ids.clear();
    RowList contents;
    if (!GetSysEnv().tryGetRows("select right_content from RL_ROLE_RIGHT_CLS where role_id in(" +
                                    QuoteIdList(roleIds) + ") and RIGHT_CLS_ID =2 ",
                                contents))
        return false;
    std::string result;
    for (const StringList& content : contents) {
        StringList columns;
        RowList rows;
        if (content[0].empty() || !ParseJsonTable(columns, rows, content[0]))
            continue;
        StringList related;
        for (const StringList& row : rows) {
            if (row.empty())
                continue;
            result += FormatItem(row[0], ItemForm::Plain) + ",";
            RowList relations;
            if (!withRelated || row.size() < 7 || !ParseJsonRows(relations, row[6]))
                continue;
            for (const StringList& relation : relations) {
                if (!relation.empty() && relation[0] != row[0])
                    related.push_back(FormatItem(relation[0], ItemForm::Plain));
            }
        }
        for (const std::string& id : related)
            result += id + ",";
    }
    if (!result.empty())
        result.pop_back();
    ids = result;
    return true;
}

bool GetPermittedFormCodes(const std::string& roleIds, bool withRelated, std::string& codes) {
    codes.clear();
    std::string ids;
    RowList rows;
    if (!GetPermittedFormIds(roleIds, withRelated, ids) ||
        !GetSysEnv().tryGetRows("select form_code from re_form where form_id in (" + ids + ")", rows))
        return false;
    StringList quoted;
    for (const StringList& row : rows)
        quoted.push_back(QuoteSqlText(row[0]));
    codes = JoinTexts(quoted, ",");
    return true;
}

bool GetIndicatorSystemRightCondition(std::string& condition) {
    std::string list;
    bool limited = false;
    if (!ListIndicatorRights("1", "select ISYS_CODE from IN_ISYS where CREATOR=", limited, list))
        return false;
    bool manager = false;
    if (limited && !GetSysEnv().TryIsUserSpeManager(manager))
        return false;
    // A speciality manager changes every system but the other specialities' (a new top system too).
    condition = !limited ? ""
                : manager ? "ISYS_CODE not in (" + SelectOtherSpecialitySystemCodes() + ")"
                          : "ISYS_CODE in (" + list + ")";
    return true;
}

bool GetIndicatorSetRightList(std::string& rights) {
    std::string list;
    bool limited = false;
    if (!ListIndicatorRights("2", "select ISET_CODE from IN_INDICATOR_SET where CREATOR=", limited, list))
        return false;
    rights = limited ? "(" + list + ")" : "";
    return true;
}

std::string RightsListOrUnread(bool (*lookup)(std::string&)) {
    std::string list;
    return lookup(list) ? list : kUnreadRightsList;
}

bool TryIsRightsKeeper(bool& keeper) {
    CGSysEnv& env = GetSysEnv();
    if (!env.TryIsUserSpeManager(keeper))
        return false;
    if (keeper)
        return true;
    return env.tryHasRow(
        "select 1 from US_USER where USR_CLS_CODE=1 and USR_ID=" + QuoteSqlText(env.GetCurrentUserID()),
        keeper);
}

std::string GetSpecialityRoleIds() {
    return "select ROLE_ID from US_ROLE where SPE_CODE=" + QuoteSqlText(GetSysEnv().GetSpecCode());
}

bool GetRolesHoldingForm(StringList& roles, const std::string& formId) {
    const std::string role = CurrentRole();
    StringList found = {role};
    StringList forms;
    if (!formId.empty()) {
        forms.push_back(formId);
    } else {
        std::string content;
        StringList columns;
        RowList rows;
        bool stored = false;
        if (!GetSysEnv().tryGetFirstCell("select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=" +
                                             std::to_string(kRightForms) +
                                             " and ROLE_ID=" + QuoteSqlText(role),
                                         content, stored))
            return false;
        content = TrimAsciiSpace(content);
        if (content.empty() || !ParseJsonTable(columns, rows, content)) {
            roles.insert(roles.end(), found.begin(), found.end());
            return true;
        }
        forms = FirstTexts(rows);
    }
    RowList holders;
    if (!GetSysEnv().tryGetRows("select RIGHT_CONTENT,ROLE_ID from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=" +
                                    std::to_string(kRightForms) + " and ROLE_ID in (" +
                                    GetSpecialityRoleIds() + ") and ROLE_ID<>" + QuoteSqlText(role),
                                holders))
        return false;
    for (const StringList& holder : holders) {
        StringList columns;
        RowList rows;
        if (holder[0].empty() || !ParseJsonTable(columns, rows, holder[0]))
            continue;
        bool holds = std::any_of(rows.begin(), rows.end(), [&](const StringList& row) {
            return !row.empty() && std::find(forms.begin(), forms.end(), row[0]) != forms.end();
        });
        if (holds)
            found.push_back(holder[1]);
    }
    roles.insert(roles.end(), found.begin(), found.end());
    return true;
}

bool GetFormReceiverUserIds(StringList& users, const std::string& formId) {
    StringList roles;
    if (!GetRolesHoldingForm(roles, formId))
        return false;
    for (std::string& role : roles)
        role = QuoteSqlText(role);
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select distinct USR_ID from RL_USR_ROLE where ROLE_ID in (" + JoinTexts(roles, ",") + ")", rows))
        return false;
    for (const StringList& row : rows)
        users.push_back(row[0]);
    return true;
}

std::string RoleRightFindFormsByRole(const std::string& parameter) {
    std::string field;
    RowList rows;
    if (!ReadKey(parameter, "FIELD#", field) || !ParseJsonRows(rows, field))
        return BuildFailureReply();
    StringList columns = FirstTexts(rows);
    bool named = false;
    std::string ids;
    if (!CheckTableColumns("RE_FORM", columns, named) || !named ||
        !GetPermittedFormIds(CurrentRole(), false, ids))
        return BuildFailureReply();
    return GetSysEnv().queryToJson(
        " select " + JoinTexts(columns, ",") + " from RE_FORM where FORM_ID in (" + ids + ") ", 2, 0);
}
