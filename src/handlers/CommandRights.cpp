#include "handlers/CommandRights.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "checks/CheckDefinitions.h"
#include "compute/CalcDefinitions.h"
#include "db/ListQuery.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/DesignRights.h"
#include "indicators/SetRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/ReportCells.h"
#include "summary/SummaryClasses.h"
#include "users/RightLookups.h"
#include "users/RoleRights.h"
#include "users/SessionRights.h"
#include "users/SpecialityScope.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kUnread = "读不出当前用户的权限";

// A rule: the refusal for the parameter, reading the member `key` when it names one.
using Rule = std::string (*)(const std::string& parameter, const char* key);

// ---- reading the parameter ----

// The values at `key`: an array's items (the first value of an item that is an array), or the one
// text; none when the member is missing or empty.
StringList Values(const std::string& parameter, const char* key) {
    std::string text;
    StringList values;
    if (!key || !ReadKey(parameter, key, text) || TrimAsciiSpace(text).empty())
        return values;
    RowList rows;
    if (TrimAsciiSpace(text)[0] == '[' && ParseJsonRows(rows, text)) {
        for (const StringList& row : rows)
            if (!row.empty() && !TrimAsciiSpace(row[0]).empty())
                values.push_back(TrimAsciiSpace(row[0]));
        return values;
    }
    values.push_back(TrimAsciiSpace(text));
    return values;
}

std::string Value(const std::string& parameter, const char* key) {
    std::string text;
    return ReadKey(parameter, key, text) ? TrimAsciiSpace(text) : std::string();
}

// The values of the list conditions on `column` ("=" or "in"; an IN list's items one by one).
StringList ConditionValues(const std::string& parameter, const char* column) {
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    StringList values;
    for (const QueryCondition& condition : spec.conditions) {
        if (!EqualsNoCaseAscii(TrimAsciiSpace(condition.field), column))
            continue;
        const std::string op = ToLowerAscii(TrimAsciiSpace(condition.op));
        if (op == "=" || op == "==" || op == "like") {
            values.push_back(TrimAsciiSpace(condition.value));
        } else if (op == "in") {
            std::string list = TrimAsciiSpace(condition.value);
            if (list.size() >= 2 && list.front() == '(' && list.back() == ')')
                list = list.substr(1, list.size() - 2);
            StringList items;
            SplitByComma(list, items);
            for (std::string item : items) {
                item = TrimAsciiSpace(item);
                if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'')
                    item = item.substr(1, item.size() - 2);
                values.push_back(item);
            }
        }
    }
    return values;
}

bool HasNoUser() {
    return GetSysEnv().GetCurrentUserID().empty();
}

// The first refusal of `refuse` over the values; "" when each may.
std::string RefuseEach(const StringList& values, const std::function<std::string(const std::string&)>& refuse) {
    for (const std::string& value : values)
        if (std::string refusal = refuse(value); !refusal.empty())
            return refusal;
    return std::string();
}

// The rule that asks `refuse` of each value the parameter gives under the key.
template <std::string (*refuse)(const std::string&)>
std::string Each(const std::string& parameter, const char* key) {
    return RefuseEach(Values(parameter, key), refuse);
}

// The first refusal of the two.
std::string Either(const std::string& first, const std::function<std::string()>& second) {
    return first.empty() ? second() : first;
}

// ---- who ----

std::string Open(const std::string&, const char*) {
    return std::string();
}

std::string SystemUser(const std::string&, const char*) {
    return RefuseUnlessSystemUser();
}

std::string Keeper(const std::string&, const char*) {
    return RefuseUnlessRightsKeeper();
}

// What a page makes under a speciality it names (a rule, an indicator system) belongs to the session's
// speciality: only the system user makes it in another (an administrator elsewhere has no hold there).
std::string MadeInSessionSpeciality(const std::string& parameter, const char* key) {
    if (HasNoUser())
        return std::string();
    bool system = false;
    if (!TryIsSystemUser(system))
        return BuildFailureReply(kUnread);
    const std::string named = Value(parameter, key);
    return system || named == GetSysEnv().GetSpecCode()
               ? std::string()
               : BuildFailureReply("只能在当前专业中新建：“" + named + "”不是当前专业");
}

// ---- levels ----

constexpr auto Level = Each<RefuseLevelOutsideUser>;

// A list whose reports a condition on the level bounds: the condition must name a level at or below
// the user's own (the list would otherwise reach every unit).
std::string LevelCondition(const std::string& parameter, const char* column) {
    if (HasNoUser())
        return std::string();
    const StringList levels = ConditionValues(parameter, column);
    if (levels.empty()) {
        // Only a user at the top level reaches every level.
        std::string top;
        if (!TryGetUserLevel(top))
            return BuildFailureReply(kUnread);
        return top.empty() ? std::string() : BuildFailureReply("请选定您的管理级别或其下的级别");
    }
    return RefuseEach(levels, [](const std::string& level) {
        std::string prefix = level;
        prefix.erase(std::remove(prefix.begin(), prefix.end(), '%'), prefix.end());
        return level.find('%') != std::string::npos && level.find('%') + 1 != level.size()
                   ? BuildFailureReply("请选定您的管理级别或其下的级别")
                   : RefuseLevelOutsideUser(prefix);
    });
}

// ---- forms and reports ----

constexpr auto FormData = Each<RefuseFormWithoutRight>;

constexpr auto FormCodeData = Each<RefuseFormCodeWithoutRight>;

// A list bound by a condition to values each of which `refuse` allows; without one, only the keeper's.
std::string BoundCondition(const std::string& parameter, const char* column,
                           std::string (*refuse)(const std::string&), const char* unbound) {
    const StringList values = ConditionValues(parameter, column);
    if (!values.empty() || HasNoUser())
        return RefuseEach(values, refuse);
    bool keeper = false;
    if (!TryIsRightsKeeper(keeper))
        return BuildFailureReply(kUnread);
    return keeper ? std::string() : BuildFailureReply(unbound);
}

std::string FormDataCondition(const std::string& parameter, const char* column) {
    return BoundCondition(parameter, column, RefuseFormWithoutRight, "请选定您的角色可用的报表");
}

// A form whose structure, checks or formulas the session works with: one its role holds or it may
// design.
std::string RefuseFormUnused(const std::string& formId) {
    const std::string refusal = RefuseFormWithoutRight(formId);
    return refusal.empty() || RefuseFormDesignWithoutRight(formId).empty() ? std::string() : refusal;
}

constexpr auto FormUse = Each<RefuseFormUnused>;

std::string RefuseFormCodeUnused(const std::string& formCode) {
    RowList forms;
    if (!GetSysEnv().tryGetRows("select FORM_ID from RE_FORM where FORM_CODE=" + QuoteSqlText(formCode), forms))
        return BuildFailureReply(kUnread);
    std::string refusal;
    for (const StringList& form : forms) {
        refusal = RefuseFormUnused(form[0]);
        if (refusal.empty())
            return refusal;
    }
    return refusal;
}

constexpr auto FormCodeUse = Each<RefuseFormCodeUnused>;

constexpr auto Design = Each<RefuseFormDesignWithoutRight>;

std::string DesignCode(const std::string& parameter, const char* key) {
    return RefuseEach(Values(parameter, key), [](const std::string& code) {
        RowList forms;
        if (!GetSysEnv().tryGetRows("select FORM_ID from RE_FORM where FORM_CODE=" + QuoteSqlText(code), forms))
            return BuildFailureReply(kUnread);
        for (const StringList& form : forms)
            if (std::string refusal = RefuseFormDesignWithoutRight(form[0]); !refusal.empty())
                return refusal;
        return std::string();
    });
}

constexpr auto TabType = Each<RefuseTabTypeWithoutFormRight>;

// One report named by its table type, period and code (members of the parameter, matched without
// regard to case), at or below the user's level.
std::string ReportAt(const std::string& parameter, const char* codeKey) {
    return RefuseReportsOutsideUser(Value(parameter, "tab_type_id#"), Value(parameter, "period#"),
                                    Values(parameter, codeKey));
}

// A report's step or state: its form held and the report within the user's level.
std::string ReportOfForm(const std::string& parameter, const char* codeKey) {
    return Either(FormData(parameter, "form_id#"), [&] { return ReportAt(parameter, codeKey); });
}

std::string ReportOfFormCode(const std::string& parameter, const char* codeKey) {
    return Either(FormCodeData(parameter, "form_code#"), [&] { return ReportAt(parameter, codeKey); });
}

// Reports of a form at a period by code: the form's type and period.
std::string ReportsOfFormById(const std::string& parameter, const char* codeKey) {
    const std::string formId = Value(parameter, "form_id#");
    std::string tabTypeId;
    bool found = false;
    if (!FormData(parameter, "form_id#").empty())
        return FormData(parameter, "form_id#");
    if (!GetSysEnv().tryGetFirstCell("select t.TAB_TYPE_ID from RE_FORM f, RE_TAB_TYPE t where "
                                     "f.TAB_TYPE_CODE=t.TAB_TYPE_CODE and f.FORM_ID=" +
                                         QuoteSqlText(formId),
                                     tabTypeId, found))
        return BuildFailureReply(kUnread);
    return found ? RefuseReportsOutsideUser(tabTypeId, Value(parameter, "period#"), Values(parameter, codeKey))
                 : std::string();
}

// Saving a report: its type held, a new report's level and the stored report at or below the user's
// own, and every cell on a form the role holds.
std::string ReportSave(const std::string& parameter, const char*) {
    const std::string tabTypeId = Value(parameter, "tab_type_id#");
    if (std::string refusal = RefuseTabTypeWithoutFormRight(tabTypeId); !refusal.empty())
        return refusal;
    if (std::string refusal = ReportAt(parameter, "rpt_code#"); !refusal.empty())
        return refusal;
    if (!HasNoUser() && !Value(parameter, "rpt_code#").empty())
        if (std::string refusal = RefuseLevelOutsideUser(Value(parameter, "mgt_level_code#")); !refusal.empty())
            return refusal;
    StringList dataTypes;
    CellRowMap replaceRows, deleteRows;
    ParseCellChanges(replaceRows, deleteRows, parameter, dataTypes);
    return Either(RefuseCellsOutsideHeldForms(tabTypeId, replaceRows),
                  [&] { return RefuseCellsOutsideHeldForms(tabTypeId, deleteRows); });
}

// The cells of the reports of a level (sid -2 the user's own, -1 the one given in val), or those whose
// cell holds a value under the session's level.
std::string TableData(const std::string& parameter, const char*) {
    if (std::string refusal = TabType(parameter, "tab_type_id#"); !refusal.empty())
        return refusal;
    if (Value(parameter, "sid#") != "-1" || HasNoUser())
        return std::string();
    const std::string level = Value(parameter, "val#");
    if (level.empty()) {
        std::string top;
        if (!TryGetUserLevel(top))
            return BuildFailureReply(kUnread);
        return top.empty() ? std::string() : BuildFailureReply("请选定您的管理级别或其下的级别");
    }
    return RefuseLevelOutsideUser(level);
}

// ---- rules, checks, formulas, summary tables ----

constexpr auto Rule_ = Each<RefuseRuleWithoutRight>;

constexpr auto CheckChange = Each<RefuseCheckWithoutRight>;

constexpr auto CheckRead = Each<RefuseCheckUnseen>;

std::string CheckReadCondition(const std::string& parameter, const char* column) {
    return RefuseEach(ConditionValues(parameter, column), RefuseCheckUnseen);
}

// A new check: on a form the session works with; a form's default check (its code the form's) only by
// the form's designers.
std::string CheckCreate(const std::string& parameter, const char*) {
    const std::string formCode = Value(parameter, "FORM_CODE#");
    if (std::string refusal = RefuseFormCodeUnused(formCode); !refusal.empty())
        return refusal;
    return Value(parameter, "CHECK_CODE#") == formCode ? DesignCode(parameter, "FORM_CODE#") : std::string();
}

// A check's data sources: the forms it reads, each one the session works with.
std::string CheckObject(const std::string& parameter, const char* key) {
    if (std::string refusal = CheckChange(parameter, key); !refusal.empty())
        return refusal;
    StringList columns;
    RowList rows;
    std::string sources;
    if (!ReadKey(parameter, "check_object#datasource#", sources) || !ParseJsonTable(columns, rows, sources))
        return std::string();
    const auto source = std::find_if(columns.begin(), columns.end(),
                                     [](const std::string& c) { return EqualsNoCaseAscii(c, "source"); });
    if (source == columns.end())
        return std::string();
    const size_t at = static_cast<size_t>(source - columns.begin());
    StringList codes;
    for (const StringList& row : rows)
        if (row.size() > at)
            codes.push_back(row[at]);
    return RefuseEach(codes, RefuseFormCodeUnused);
}

std::string CheckCopy(const std::string& parameter, const char*) {
    return Either(CheckRead(parameter, "src_check_code#"), [&] {
        // The copy's code may not be a form's: that would make the form's default check.
        RowList forms;
        const std::string code = Value(parameter, "tar_check_code#");
        if (!GetSysEnv().tryGetRows("select FORM_ID from RE_FORM where FORM_CODE=" + QuoteSqlText(code), forms))
            return BuildFailureReply(kUnread);
        return forms.empty() ? std::string() : DesignCode(parameter, "tar_check_code#");
    });
}

constexpr auto Formula = Each<RefuseFormulaWithoutRight>;

constexpr auto Summary = Each<RefuseSummaryTableWithoutRight>;

constexpr auto SummaryCode = Each<RefuseSummaryTableCodeWithoutRight>;

// A class of summary tables: the keeper's, or its creator's.
std::string SummaryClass(const std::string& parameter, const char* key) {
    return RefuseEach(Values(parameter, key), [](const std::string& classId) {
        if (HasNoUser())
            return std::string();
        KeeperReach reach = KeeperReach::kNone;
        bool own = false;
        // The administrator keeps its speciality's classes, anyone else those it made.
        if (!TryGetKeeperReach(reach) ||
            (reach != KeeperReach::kWhole &&
             !GetSysEnv().tryHasRow(
                 "select 1 where not exists (select 1 from SUMMARY_TABLE_CLASS where CLASS_ID=" + QuoteSqlText(classId) +
                     ") or exists (select 1 from SUMMARY_TABLE_CLASS where CLASS_ID=" + QuoteSqlText(classId) +
                     (reach == KeeperReach::kSpeciality
                          ? " and ifnull(SPE_CODE,'') in ('', " + QuoteSqlText(GetSysEnv().GetSpecCode()) + ")"
                          : " and CREATOR=" + QuoteSqlText(GetSysEnv().GetCurrentUserID())) +
                     ")",
                 own)))
            return BuildFailureReply(kUnread);
        if (reach == KeeperReach::kWhole || own)
            return std::string();
        return BuildFailureReply(reach == KeeperReach::kSpeciality ? "这个汇总表分类不属于当前专业"
                                                                   : "这个汇总表分类不是您建的");
    });
}

// A summary table named by its id, or else by its code.
std::string SummaryIdOrCode(const std::string& parameter, const char*) {
    return Values(parameter, "table_id#").empty() ? SummaryCode(parameter, "table_code#")
                                                  : Summary(parameter, "table_id#");
}

// ---- indicator systems and sets ----

constexpr auto Set = Each<RefuseSetWithoutRight>;

// A set the session may read: one it may change, or one a form uses that its role holds or it may
// design (its indicators label the form's cells); every set for the keeper of the roles.
std::string RefuseSetUnseen(const std::string& setCode) {
    const std::string refusal = RefuseSetWithoutRight(setCode);
    if (refusal.empty())
        return refusal;
    // The keeper of the roles reads every set of its reach, to grant it and to design with it (an
    // administrator its speciality's and the public systems').
    KeeperReach reach = KeeperReach::kNone;
    bool inReach = false;
    if (!TryGetKeeperReach(reach) ||
        (reach == KeeperReach::kSpeciality &&
         !GetSysEnv().tryHasRow("select 1 where " + QuoteSqlText(setCode) + " in (" + SelectSpecialitySetCodes() +
                                    ") or exists (select 1 from RL_ISET_ISYS l, IN_ISYS s where l.ISYS_CODE=s.ISYS_CODE "
                                    "and s.IF_PUBLIC=1 and l.ISET_CODE=" +
                                    QuoteSqlText(setCode) + ")",
                                inReach)))
        return BuildFailureReply(kUnread);
    if (reach == KeeperReach::kWhole || inReach)
        return std::string();
    RowList forms;
    if (!GetSysEnv().tryGetRows("select distinct FORM_ID from RL_FORM_INDICATOR where ISET_CODE=" +
                                    QuoteSqlText(setCode),
                                forms))
        return BuildFailureReply(kUnread);
    for (const StringList& form : forms)
        if (RefuseFormUnused(form[0]).empty())
            return std::string();
    return refusal;
}

constexpr auto SetRead = Each<RefuseSetUnseen>;

// A list of indicators: bound by a condition to sets the session may read.
std::string SetCondition(const std::string& parameter, const char* column) {
    return BoundCondition(parameter, column, RefuseSetUnseen, "请选定您可以使用的指标集");
}

constexpr auto IndicatorSystem = Each<RefuseSystemWithoutRight>;


// ---- roles ----

constexpr auto Role = Each<RefuseRoleWithoutRight>;

constexpr auto RoleRead = Each<RefuseRoleUnseen>;

constexpr auto RoleParent = Each<RefuseRoleParentWithoutRight>;

std::string RoleReadCondition(const std::string& parameter, const char* column) {
    return BoundCondition(parameter, column, RefuseRoleUnseen, "请选定您可以管理的角色");
}

// The roles of a speciality: one the user works in.
constexpr auto Speciality = Each<RefuseSpecialityNotHeld>;

// Only a role's name and description change but by the system user: its type, speciality and place
// make it another role.
std::string RoleModify(const std::string& parameter, const char* key) {
    if (std::string refusal = Role(parameter, key); !refusal.empty())
        return refusal;
    StringList values, names;
    if (!GetJsonObjectMembers(values, names, parameter))
        return std::string();
    for (const std::string& name : names)
        if (!EqualsNoCaseAscii(name, "ROLE_ID") && !EqualsNoCaseAscii(name, "ROLE_NAME") &&
            !EqualsNoCaseAscii(name, "ROLE_INFO"))
            return RefuseUnlessSystemUser().empty() ? std::string()
                                                    : BuildFailureReply("角色只能改名称和说明");
    return std::string();
}

// The users a role is given: each in the session's care, and never the session's own user but by the
// keeper of the roles' rights (a user of a role it manages would take that role's rights).
std::string RoleUsers(const std::string& parameter, const char* key) {
    if (std::string refusal = Role(parameter, "ROLE_ID#"); !refusal.empty())
        return refusal;
    return RefuseEach(Values(parameter, key), [](const std::string& userId) {
        bool keeper = false;
        if (!TryIsRightsKeeper(keeper))
            return BuildFailureReply(kUnread);
        if (!keeper && userId == GetSysEnv().GetCurrentUserID())
            return BuildFailureReply("不能把自己加入自己管理的角色");
        return keeper ? RefuseUserOutsideCare(userId) : RefuseUserUnseen(userId);
    });
}

// What a role is given in one class, beyond what it holds already: for any but the keeper of the
// roles' rights only what the session's own role may use in that class.
std::string RefuseItemBeyondOwn(int rightClass, const StringList& row) {
    const std::string& id = row[0];
    const std::string kind = row.size() > 1 ? row[1] : std::string();
    switch (rightClass) {
        case kRightForms:
            return RefuseFormWithoutRight(id);
        case kRightIndicators:
            return kind == "1" ? RefuseSystemWithoutRight(id) : RefuseSetWithoutRight(id);
        case kRightDesign:
            return kind == "1" ? RefuseRuleWithoutRight(id) : RefuseFormDesignWithoutRight(id);
        case kRightChecks:
            return RefuseCheckUnseen(id);
        case kRightSummaryTables:
            return RefuseSummaryTableWithoutRight(id);
        case kRightFormulas:
            return RefuseFormulaWithoutRight(id);
        case kRightRoles:
            return RefuseRoleWithoutRight(id);
        default:
            return std::string();
    }
}

// The item rows of a content (a menu's item ids as rows of one value).
void CollectMenuIds(const Json::Value& node, RowList& rows) {
    if (node.isArray()) {
        for (const Json::Value& item : node)
            CollectMenuIds(item, rows);
        return;
    }
    if (!node.isObject())
        return;
    for (const std::string& name : node.getMemberNames()) {
        if (EqualsNoCaseAscii(name, "id") && node[name].isString() && !node.isMember("submenu") &&
            !node.isMember("itemdata"))
            rows.push_back({ToLowerAscii(node[name].asString())});
        else if (node[name].isArray() || node[name].isObject())
            CollectMenuIds(node[name], rows);
    }
}

bool ReadContentRows(int rightClass, const std::string& content, RowList& rows) {
    rows.clear();
    if (rightClass == kRightMenu) {
        Json::Value menu;
        if (!ParseJson(content, menu))
            return false;
        CollectMenuIds(menu, rows);
        return true;
    }
    StringList columns;
    return TrimAsciiSpace(content).empty() || ParseJsonTable(columns, rows, content);
}

bool TryReadStoredContent(const std::string& roleId, int rightClass, std::string& content) {
    bool found = false;
    return GetSysEnv().tryGetFirstCell("select ifnull(RIGHT_CONTENT,'') from RL_ROLE_RIGHT_CLS where ROLE_ID=" +
                                           QuoteSqlText(roleId) + " and RIGHT_CLS_ID=" + std::to_string(rightClass),
                                       content, found);
}

std::string RoleContent(const std::string& parameter, const char* key, int rightClass) {
    if (std::string refusal = Role(parameter, "ROLE_ID#"); !refusal.empty())
        return refusal;
    bool keeper = false;
    if (HasNoUser())
        return std::string();
    if (!TryIsRightsKeeper(keeper))
        return BuildFailureReply(kUnread);
    if (keeper)
        return std::string();
    std::string content, stored, own;
    RowList rows, kept, mine;
    if (!ReadKey(parameter, key, content) || !ReadContentRows(rightClass, content, rows))
        return std::string();  // left to the command, which refuses what it cannot read
    bool held = false;
    if (!GetSysEnv().tryHasRow("select 1 from RL_ROLE_RIGHT_CLS where ROLE_ID=" +
                                   QuoteSqlText(Value(parameter, "ROLE_ID#")) +
                                   " and RIGHT_CLS_ID=" + std::to_string(rightClass),
                               held) ||
        !TryReadStoredContent(Value(parameter, "ROLE_ID#"), rightClass, stored) ||
        !TryReadStoredContent(GetSysEnv().GetUserRoleId(), rightClass, own))
        return BuildFailureReply(kUnread);
    // A content gives no class: the role's classes are chosen first, as the role page asks (a menu is
    // saved with its class).
    if (!held && rightClass != kRightMenu)
        return BuildFailureReply("角色还没有这类权限：请先在“权限”中勾选这个类别并保存");
    ReadContentRows(rightClass, stored, kept);
    ReadContentRows(rightClass, own, mine);
    const auto listed = [](const RowList& list, const StringList& row) {
        return std::any_of(list.begin(), list.end(), [&](const StringList& other) {
            return !other.empty() && other[0] == row[0] && (row.size() < 2 || other.size() < 2 || other[1] == row[1]);
        });
    };
    for (const StringList& row : rows) {
        if (row.empty() || listed(kept, row))
            continue;
        // A menu item the session's own role has, an item of any other class its role may use.
        const std::string refusal = rightClass == kRightMenu
                                        ? (listed(mine, row) ? std::string()
                                                             : BuildFailureReply("您的角色自己没有菜单项“" + row[0] +
                                                                                 "”，不能给别的角色"))
                                        : RefuseItemBeyondOwn(rightClass, row);
        if (!refusal.empty())
            return refusal;
    }
    return std::string();
}

template <int rightClass>
std::string Content(const std::string& parameter, const char* key) {
    return RoleContent(parameter, key, rightClass);
}

// The classes a role holds: for any but the keeper only classes the session's own role holds, beside
// those the role holds already.
std::string RoleClasses(const std::string& parameter, const char*) {
    if (std::string refusal = Role(parameter, "ROLE_ID#"); !refusal.empty())
        return refusal;
    bool keeper = false;
    if (HasNoUser())
        return std::string();
    if (!TryIsRightsKeeper(keeper))
        return BuildFailureReply(kUnread);
    if (keeper)
        return std::string();
    StringList columns;
    RowList rows, held;
    if (!ParseJsonTableWithoutColumns(columns, rows, parameter, {"role_id"}, {"right_cls_id"}))
        return std::string();
    if (!GetSysEnv().tryGetRows("select RIGHT_CLS_ID from RL_ROLE_RIGHT_CLS where ROLE_ID in (" +
                                    QuoteSqlText(Value(parameter, "ROLE_ID#")) + "," +
                                    QuoteSqlText(GetSysEnv().GetUserRoleId()) + ")",
                                held))
        return BuildFailureReply(kUnread);
    for (const StringList& row : rows) {
        const std::string cls = row.empty() ? std::string() : TrimAsciiSpace(row.back());
        if (!std::any_of(held.begin(), held.end(), [&](const StringList& h) { return h[0] == cls; }))
            return BuildFailureReply("您的角色自己没有第 " + cls + " 类权限，不能给别的角色");
    }
    return std::string();
}

// A new role's type is at most its maker's (type 1, the speciality's administrators, ranks highest):
// any but the system user gives a whole number no smaller than its own role's type.
std::string RoleCreate(const std::string& parameter, const char* key) {
    if (std::string refusal = RoleParent(parameter, key); !refusal.empty())
        return refusal;
    StringList values, names;
    if (HasNoUser() || !GetJsonObjectMembers(values, names, parameter) || RefuseUnlessSystemUser().empty())
        return std::string();
    std::string own;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select ifnull(ROLE_TYPE,'') from US_ROLE where ROLE_ID=" +
                                         QuoteSqlText(GetSysEnv().GetUserRoleId()),
                                     own, found))
        return BuildFailureReply(kUnread);
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (!EqualsNoCaseAscii(names[i], "ROLE_TYPE"))
            continue;
        const std::string type = TrimAsciiSpace(values[i]);
        if (type.empty())
            continue;
        if (!IsIntegerText(type) || !IsIntegerText(own) || std::stoll(type) < std::stoll(own))
            return BuildFailureReply("角色类型不能高于您自己的角色（类型" + (own.empty() ? std::string("未定") : own) +
                                     "）");
    }
    return std::string();
}

// ---- the work a role's menu gives ----

// 当前报告期, 用户管理 and 数据表拆分: the keepers', and a role's whose menu holds the page.
std::string PeriodPage(const std::string&, const char*) {
    return RefuseUnlessPageWork("ywgl15", "当前报告期");
}

std::string UserPage(const std::string&, const char*) {
    return RefuseUnlessPageWork(kUserManagementItem, "用户管理");
}

std::string DivisionPage(const std::string&, const char*) {
    return RefuseUnlessPageWork("sys16", "数据表拆分");
}

// A table type of the session's speciality (a type that is not there is left to the command): the
// periods of another speciality's types are not the work of its administrator nor of its roles.
std::string RefuseTabTypeOutsideSpeciality(const std::string& tabTypeId) {
    KeeperReach reach = KeeperReach::kNone;
    if (!TryGetKeeperReach(reach))
        return BuildFailureReply(kUnread);
    if (reach == KeeperReach::kWhole)
        return std::string();
    bool exists = false, inside = false;
    CGSysEnv& env = GetSysEnv();
    if (!env.tryHasRow("select 1 from RE_TAB_TYPE where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId), exists) ||
        !env.tryHasRow("select 1 from (" + SelectSpecialityTabTypeIds() + ") where TAB_TYPE_ID=" +
                           QuoteSqlText(tabTypeId),
                       inside))
        return BuildFailureReply(kUnread);
    return !exists || inside ? std::string() : BuildFailureReply("这类报表不属于当前专业");
}

// A period write: the period page's work, on table types of the session's speciality named by the
// member `key`, or by the parameter's own members (the periods saved per type).
std::string PeriodWrite(const std::string& parameter, const char* key) {
    if (std::string refusal = PeriodPage(parameter, key); !refusal.empty())
        return refusal;
    StringList types = key ? Values(parameter, key) : StringList();
    if (!key) {
        StringList values;
        if (!GetJsonObjectMembers(values, types, parameter))
            return std::string();  // left to the command, which refuses what it cannot read
    }
    return RefuseEach(types, RefuseTabTypeOutsideSpeciality);
}

// The header check's scope: one form the session reaches, or "*" for all of them (the command takes
// only those).
std::string HeaderScope(const std::string& parameter, const char* key) {
    const std::string form = Value(parameter, key);
    return form.empty() || form == "*" ? std::string() : RefuseFormCodeWithoutRight(form);
}

// A calculation run by the formula's code.
std::string FormulaCode(const std::string& parameter, const char* key) {
    return RefuseEach(Values(parameter, key), RefuseFormulaCodeWithoutRight);
}

// ---- users ----

std::string UserCreate(const std::string& parameter, const char*) {
    if (std::string refusal = UserPage(parameter, nullptr); !refusal.empty())
        return refusal;
    std::string userClass, level;
    const bool classGiven = ReadKey(parameter, "usr_cls_code#", userClass);
    const bool levelGiven = ReadKey(parameter, "mgt_level#", level);
    if (!HasNoUser() && !levelGiven)
        return RefuseLevelOutsideUser(std::string());
    return RefuseUserClassAndLevel(std::string(), classGiven ? &userClass : nullptr, levelGiven ? &level : nullptr);
}

// The columns a user changes of itself (its profile); the rest are its administrator's.
bool IsProfileColumn(const std::string& name) {
    for (const char* column :
         {"USR_ID", "USR_NAME", "UNIT_CODE", "UNIT_NAME", "FIX_TEL", "MOB_TEL", "USR_EMAIL", "POST_CODE", "spe_code"})
        if (EqualsNoCaseAscii(name, column))
            return true;
    return false;
}

std::string UserModify(const std::string& parameter, const char*) {
    StringList columns;
    RowList rows;
    if (HasNoUser() || !ParseJsonTable(columns, rows, parameter))
        return std::string();
    const auto at = [&](const char* name) {
        return std::find_if(columns.begin(), columns.end(), [&](const std::string& c) { return EqualsNoCaseAscii(c, name); });
    };
    const auto idColumn = at("USR_ID"), classColumn = at("USR_CLS_CODE"), levelColumn = at("MGT_LEVEL");
    for (const StringList& row : rows) {
        const auto cell = [&](StringList::const_iterator column) -> const std::string* {
            const size_t index = static_cast<size_t>(column - columns.begin());
            return column == columns.end() || index >= row.size() ? nullptr : &row[index];
        };
        const std::string userId = cell(idColumn) ? TrimAsciiSpace(*cell(idColumn)) : std::string();
        if (userId == GetSysEnv().GetCurrentUserID()) {
            // Its own profile; its login name, class and level are its administrator's.
            for (const std::string& name : columns)
                if (!IsProfileColumn(name) && !EqualsNoCaseAscii(name, "USR_CLS_CODE") &&
                    !EqualsNoCaseAscii(name, "MGT_LEVEL"))
                    if (std::string refusal = RefuseUnlessSystemUser(); !refusal.empty())
                        return BuildFailureReply("自己的登录名、用户类型和管理级别只能由系统用户修改");
        } else if (std::string refusal = RefuseUserOutsideCare(userId); !refusal.empty()) {
            return refusal;
        }
        if (std::string refusal = RefuseUserClassAndLevel(userId, cell(classColumn), cell(levelColumn));
            !refusal.empty())
            return refusal;
    }
    return std::string();
}

// Users named by the rows of the parameter's table (user_remove) or of a member.
std::string UsersInCare(const std::string& parameter, const char* key) {
    if (key)
        return RefuseEach(Values(parameter, key), RefuseUserOutsideCare);
    StringList columns;
    RowList rows;
    if (!ParseJsonTable(columns, rows, parameter))
        return std::string();
    StringList ids;
    for (const StringList& row : rows)
        if (!row.empty())
            ids.push_back(TrimAsciiSpace(row[0]));
    return Either(UserPage(parameter, nullptr), [&] { return RefuseEach(ids, RefuseUserOutsideCare); });
}

constexpr auto UserRead = Each<RefuseUserUnseen>;

// A command a user runs only for itself (the empty text names the session's user); the system user
// for anyone.
std::string Self(const std::string& parameter, const char* key) {
    const StringList users = Values(parameter, key);
    if (HasNoUser() || users.empty() || users[0] == GetSysEnv().GetCurrentUserID())
        return std::string();
    return RefuseUnlessSystemUser().empty() ? std::string() : BuildFailureReply("只能为自己做这项工作");
}

// A single-table task: the session's own, or one of a user at or below its level.
std::string Task(const std::string& parameter, const char* key) {
    return RefuseEach(Values(parameter, key), [](const std::string& taskId) {
        RowList owners;
        StringList ids;
        SplitByComma(taskId, ids);
        for (const std::string& id : ids) {
            if (!GetSysEnv().tryGetRows("select USR_ID from EX_TASK_QUEUE where TASK_ID=" + QuoteSqlText(TrimAsciiSpace(id)),
                                        owners))
                return BuildFailureReply(kUnread);
            for (const StringList& owner : owners)
                if (std::string refusal = RefuseUserUnseen(owner[0]); !refusal.empty())
                    return BuildFailureReply("这个任务不是您或您的下级的");
        }
        return std::string();
    });
}

// A data package's forms, a row each: the form (by id or code) at `formAt` one the role holds, the level at
// `levelAt` the user's own or one below it (a package's reports are chosen and placed under that level).
std::string RefusePackageRows(const std::string& parameter, const char* key, size_t formAt,
                              std::string (*refuseForm)(const std::string&), size_t levelAt) {
    std::string text;
    RowList rows;
    if (!ReadKey(parameter, key, text) || TrimAsciiSpace(text).empty())
        return std::string();
    if (!ParseJsonRows(rows, text))
        return BuildFailureReply("数据包表式的参数不正确");
    for (const StringList& row : rows) {
        if (row.size() <= std::max(formAt, levelAt))
            return BuildFailureReply("数据包表式的参数不正确");
        if (std::string refusal = refuseForm(TrimAsciiSpace(row[formAt])); !refusal.empty())
            return refusal;
        if (std::string refusal = RefuseLevelOutsideUser(TrimAsciiSpace(row[levelAt])); !refusal.empty())
            return refusal;
    }
    return std::string();
}

// An export's rows: [form id, period, level, query].
std::string DataPackageExport(const std::string& parameter, const char* key) {
    return RefusePackageRows(parameter, key, 0, RefuseFormWithoutRight, 2);
}

// An import's rows: [package index, form code, period, level, settings].
std::string DataPackageImport(const std::string& parameter, const char* key) {
    return RefusePackageRows(parameter, key, 1, RefuseFormCodeWithoutRight, 3);
}

// A single-table import or export: the session's task, of a form its role holds, at its level or below.
std::string SingleTableRun(const std::string& parameter, const char* side) {
    const std::string setting = std::string("setting#") + side + "#";
    return Either(Task(parameter, "task_id#"), [&] {
        return Either(FormCodeData(parameter, (setting + "form_code#").c_str()),
                      [&] { return Level(parameter, (setting + "mgt_Level#code#").c_str()); });
    });
}

// ---- the table ----

struct CommandRight {
    const char* command;
    Rule rule;
    const char* key = nullptr;  // the parameter member the rule reads
    Rule also = nullptr;        // a second rule, with its member
    const char* alsoKey = nullptr;
};

// Every command of the command table. Open: the command reaches no item (a fixed answer, the login, a
// file of the session's own work), or lists only what the session may see (its role's items, its
// level's reports and users), as its own work filters them.
constexpr CommandRight kCommandRights[] = {
    {"Test_test", Open},
    // Cleaning the installation's work files and script databases concerns every user.
    {"systemClean_cleanSynchTime", SystemUser},
    {"systemClean_cleanDeDaAll", SystemUser},
    {"systemClean_cleanGarbage", SystemUser},
    {"login_login", Open},
    {"login_logout", Open},
    {"login_login_local", Open},
    {"login_exit_local", Open},
    // Users: the system user looks after every user, a speciality's administrator and a role given the
    // user page those at or below its level who work only in its speciality, any user its own profile
    // and password; the import places users at or below the importer's level.
    {"user_create", UserCreate},
    {"user_modify", UserModify},
    {"user_remove", UsersInCare},
    {"user_list", Open},
    {"user_checkLoginName", Open},
    {"user_detail", UserRead, "USR_ID#"},
    {"user_modifyLoginPwd", Self, "usr_id#"},
    {"user_resetLoginPwd", UserPage, nullptr, UsersInCare, "value#"},
    {"user_importUsers", UserPage},
    {"user_exportUsers", Open},
    {"user_findReceiver", Open},
    // Specialities and their administrators are the system user's.
    {"Speciality_Modify", SystemUser},
    {"Speciality_Create", SystemUser},
    {"Speciality_Remove", SystemUser},
    {"Speciality_List", Open},
    {"Speciality_GetAllUsr", Open},
    {"Speciality_SaveAdmins", SystemUser},
    {"Speciality_DeleteSpeUsr", Open},
    {"Speciality_GetSpeUsrList", Open},
    {"Speciality_findAdmins", SystemUser},
    {"Speciality_findNoAssignUsers", SystemUser},
    // A period of a table type is every user's: it is opened, paused, closed, emptied and set by the
    // keepers and the roles given the period page, each for its speciality's types.
    {"reportPeriod_find", Open},
    {"reportPeriod_create", PeriodWrite, "TAB_TYPE_ID#"},
    {"reportPeriod_active", PeriodWrite, "TAB_TYPE_ID#"},
    {"reportPeriod_pause", PeriodWrite, "TAB_TYPE_ID#"},
    {"reportPeriod_close", PeriodWrite, "TAB_TYPE_ID#"},
    {"reportPeriod_remove", PeriodWrite, "tab_type_id#"},
    {"reportPeriod_findAllPeriod", Open},
    {"reportPeriod_savePeriods", PeriodWrite},
    {"reportPeriod_findCurPeriodByFormIds", Open},
    {"reportPeriod_findPreviousPeriod", Open},
    {"reportPeriod_findRelativePeriod", Open},
    {"reportPeriod_saveAndActivePeriod", PeriodWrite, "tab_type_id#"},
    {"reportPeriod_findPeriodSetting", Open},
    {"reportPeriod_savePeriodSetting", PeriodPage},
    // Checks.
    {"check_findByFormId", FormUse, "form_id#"},
    {"check_createBase", CheckCreate},
    {"check_remove", CheckChange, "CHECK_CODE#"},
    {"check_modifyBase", CheckChange, "CHECK_CODE#"},
    {"check_execute", CheckRead, "CHECK_CODE#"},
    {"check_modifyCheckObject", CheckObject, "CHECK_CODE#"},
    {"check_finish", CheckChange, "CHECK_CODE#"},
    {"check_findTextByCode", CheckRead, "check_code#"},
    {"check_begin", CheckChange, "CHECK_CODE#"},
    {"check_saveCheckTxt", CheckChange, "CHECK_CODE#"},
    {"check_findCheckJsUrl", FormCodeUse, "form_code#"},
    {"check_exeTblCheck", ReportOfFormCode, "rpt_code#"},
    {"check_queryCheckStatus", CheckRead, "check_code#"},
    {"check_exeMulTblCheck", FormCodeData, "form_code#", Level, "mgt_level#"},
    {"check_findKindredChecks", FormCodeUse, "form_code#"},
    {"check_copyMultiChecks", FormCodeUse, "form_code#"},
    {"check_copyOneCheck", CheckCopy},
    {"batchcheck_findCheckText", CheckRead, "CHECK_CODE#"},
    {"batchcheck_findCheckStates", CheckRead, "CHECK_CODE#"},
    {"batchcheck_exeFormula", CheckRead, "CHECK_CODE#"},
    {"batchcheck_findErrors", CheckReadCondition, "check_code", LevelCondition, "mgt_level"},
    {"batchcheck_findErrorUnits", CheckReadCondition, "check_code", LevelCondition, "mgt_level"},
    {"batchcheck_findErrAndFormula", CheckRead, "CHECK_CODE#"},
    {"batchcheck_findVRptName", Open},
    {"batchcheck_findCheckDateAndErrSum", CheckRead, "check_code#"},
    {"batchcheck_findCheckErrorMsg", CheckRead, "check_code#"},
    {"batchcheck_findComipleStates", CheckRead, "check_code#"},
    {"batchcheck_findCheckFormulaState", CheckRead, "check_code#"},
    {"batchcheck_exportErrors", CheckReadCondition, "check_code", LevelCondition, "mgt_level"},
    {"recode_submitAudit", FormData, "form_id#"},
    {"recode_findAuditState", FormData, "form_id#"},
    {"recode_findRecodeReport", FormDataCondition, "form_id"},
    {"recode_exportResults", FormData, "form_id#"},
    {"recode_submitModify", FormData, "form_id#"},
    {"otherCheck_exeCheck", FormData, "form_id#"},
    {"otherCheck_findCheckState", FormData, "form_id#"},
    {"otherCheck_findCheckNum", FormData, "form_id#"},
    {"otherCheck_clearTempTable", Open},
    {"otherCheck_insertToTempTable", FormData, "form_id#"},
    {"otherCheck_findCheckResult", Open},
    {"otherCheck_findRptByCode", ReportsOfFormById, "rpt_code#"},
    {"otherCheck_deleteOneReport", FormData, "form_id#"},
    {"otherCheck_deleteNoHostRpt", FormData, "form_id#"},
    {"otherCheck_exportReportInfo", FormData, "form_id#"},
    // Reports' levels and codes, by file.
    {"dataEdit_uploadAdjustMgtLevel", FormData, "form_id#"},
    {"dataEdit_findAdjustMgtLevel", Open},
    {"dataEdit_adjustMgtLevel", FormData, "form_id#"},
    {"dataEdit_adjustRptCode", FormData, "form_id#"},
    {"dataEdit_cleanImportTempFile", Open},
    // Role menus.
    {"roleRight_modifyRoleCurMenu", Role, "ROLE_ID#", Content<kRightMenu>, "MUROLE_CONTENT#"},
    {"roleRight_findRoleCurMenu", RoleRead, "ROLE_ID#"},
    {"roleRight_findMenusByRole", Open},
    // The login page's registries of this machine's servers and users.
    {"LocalUsrReg_DeleteClientUser", SystemUser},
    {"LocalUsrReg_UpdateClientUser", SystemUser},
    {"LocalUsrReg_InsertClientUser", SystemUser},
    {"LocalUsrReg_GetClientUserList", Open},
    {"SvrReg_DeleteSvrItems", SystemUser},
    {"SvrReg_UpdateSvrItems", SystemUser},
    {"SvrReg_InsertSvrItems", SystemUser},
    {"SvrReg_GetSvrList", Open},
    // Indicator systems and sets.
    {"indicatorSys_findIndicatorTreeForUpdate", Open},
    {"indicatorSys_createIndicatorSys", IndicatorSystem, "P_ISYS_CODE#", MadeInSessionSpeciality, "spe_code#"},
    {"indicatorSys_modifyIndicatorSys", IndicatorSystem, "ISYS_CODE#"},
    {"indicatorSys_remove", IndicatorSystem, "isys_code#"},
    {"indicatorSys_findfieldtype", Open},
    {"indicatorSys_findReportIndicatorTree", Open},
    {"indicatorSys_createReportIndicatorSys", IndicatorSystem, "P_ISYS_CODE#", MadeInSessionSpeciality, "spe_code#"},
    {"indicatorSet_getIndStruDesc", SetRead, "ISET_CODE#"},
    {"indicatorSet_findIndStruDesc2", SetRead, "ISET_CODE#"},
    {"indicatorSet_findAllIndicatorSet", Open},
    {"indicatorSet_createIndicatorSet", IndicatorSystem, "P_ISYS_CODE#"},
    {"indicatorSet_modifyIndicatorSet", Set, "old_iset_code#", IndicatorSystem, "p_isys_code#"},
    {"indicatorSet_findIndicatorSet", SetRead, "ISET_CODE#"},
    {"indicatorSet_findIndicatorSet2", SetRead, "ISET_CODE#"},
    {"indicatorSet_copyIndicatorSet", SetRead, "ISET_CODE#", IndicatorSystem, "P_ISYS_CODE#"},
    {"indicatorSet_createIndicatorSetBase", IndicatorSystem, "P_ISYS_CODE#"},
    {"indicatorSet_searchIndicatorSet", Open},
    {"indicatorSet_removeSet", Set, "iset_code#"},
    {"indicatorSet_findDifferOrContent", SetRead, "owner_code#"},
    {"indicatorSet_findOldSetCode", SetRead, "iset_code#"},
    {"indicatorSet_modifyISetStruDesc", Set, "iset_code#"},
    {"indicator_findIncicatorBySetCode", SetCondition, "iset_code"},
    {"indicator_findAllIndicatorBySetCode", SetRead, "ISET_CODE#"},
    {"indicator_searchIndicator", Open},
    {"indicator_findIndicator", SetCondition, "iset_code"},
    {"indicator_findIndicator2", SetCondition, "iset_code"},
    {"indicator_findIndicatorItem", SetRead, "iset_code#"},
    {"indicator_modifyIndicator", Set, "OLD_ISET_CODE#", Set, "ISET_CODE#"},
    {"indicator_createIndicator", Set, "iset_code#"},
    {"indicator_removeIndicator", Set, "ISET_CODE#"},
    {"indicator_removeAllIndicator", Set, "ISET_CODE#"},
    {"indicator_findIndicatorsOverLayer", SetRead, "iset_code#"},
    {"indicator_saveIndicator", Set, "iset_code#"},
    {"indicator_back", Set, "iset_code#"},
    {"indicator_indent", Set, "iset_code#"},
    {"indicator_findIndicatorCount", SetRead, "iset_code#"},
    {"indicator_findIndicatorByIds", SetRead, "iset_code#"},
    {"indicator_findIndicatorDetail", SetRead, "iset_code#"},
    {"indicator_findIndByForm", FormUse, "form_id#"},
    {"baseMetadata_createCol", Set, "iset_code#"},
    {"baseMetadata_removeCol", Set, "iset_code#"},
    {"reportDesign_findRptFormOfaKind", FormUse, "form_id#"},
    {"reportDesign_compareRptForms", FormUse, "source#form_id#", FormUse, "target#form_id#"},
    {"reportDesign_findRptFormValidateInfo", FormUse, "form_id#"},
    {"indicatorImport_loadFile", Open},
    {"indicatorImport_findData", Open},
    {"indicatorImport_setSeparator", Open},
    {"indicatorImport_loadData", Set, "ISET_CODE#"},
    {"indicatorImport_validateData", Set, "iset_code#"},
    {"indicatorImport_findDataCount", Open},
    {"indicatorImport_findImportStatus", Open},
    {"indicatorImport_cancelImport", Open},
    {"indicatorImport_completeImport", Open},
    {"indicatorImport_findImportSetting", Open},
    {"indicatorImport_getImportInfo", Open},
    {"indicatorExport_exportIndicator", SetRead, "iset_code#"},
    {"indicatorExport_findExportState", Open},
    {"indicatorExport_cancelExport", Open},
    {"indicatorExport_completeExport", Open},
    {"indicatorExport_findExportSetting", Open},
    {"indicatorExport_getExportInfo", Open},
    {"indicatorSet_findSetModifyState", SetRead, "iset_code#"},
    {"indicatorSet_compareSet", SetRead, "source_iset_code#", SetRead, "target_iset_code#"},
    {"indicatorSet_findSetValidateInfo", SetRead, "iset_code#"},
    {"indicatorSet_findRelativeRptForm", SetRead, "iset_code#"},
    {"indicatorSet_findRptFormValidateInfo", SetRead, "ISET_CODE#"},
    {"indicatorSet_findModifiedSetInfo", Open},
    {"indicatorSet_findOriginalSetInfo", Open},
    {"indicatorSet_findAlikeItems", SetRead, "owner_code#"},
    {"indicatorSet_submitModify", Set, "iset_code#"},
    {"indicatorSet_cancelModify", Set, "iset_code#"},
    {"indicatorSet_cancelDelete", Open},
    {"indicatorSet_findIndicatorsByIds", SetRead, "iset_code#"},
    {"indicatorSet_findIndicatorsByIds2", SetRead, "iset_code#"},
    // The division page's work; rebuilding the partitions rewrites the storage of every speciality's
    // reports at once: the keepers' work.
    {"tableDivide_findDivideInfo", DivisionPage},
    {"tableDivide_export", DivisionPage},
    {"tableDivide_divideStat", DivisionPage},
    {"tableDivide_divideData", Keeper},
    {"tableDivide_findStatus", DivisionPage},
    {"tableDivide_finishExport", DivisionPage},
    {"tableDivide_cancel", DivisionPage},
    // Report rules and forms.
    {"reportRule_findRuleAndForm", Open},
    {"reportRule_createSubrule", Rule_, "PARENT_ID#", MadeInSessionSpeciality, "spe_code#"},
    {"reportRule_findNoUseForm", Rule_, "rule_id#"},
    {"reportRule_createFormToRule", Rule_, "RULE_ID#", Design, "FORM_ID#"},
    {"reportRule_modifyRule", Rule_, "RULE_ID#"},
    {"reportRule_removeFormToRule", Rule_, "RULE_ID#", Design, "FORM_ID#"},
    {"reportRule_removeRule", Rule_, "RULE_ID#"},
    {"reportRule_findRuleAndFormByForm", Open},
    {"reportDesign_findRDTabType", Open},
    {"reportRule_modifyForm", Design, "FORM_ID#"},
    {"reportRule_createReportForm", Rule_, "rule_id#"},
    {"reportRule_undoFormDesign", Design, "form_id#"},
    {"reportRule_setFormDesign", Design, "form_id#"},
    {"reportRule_findFormPeriod", FormCodeUse, "form_code#"},
    {"reportRule_cutPasteForm", Rule_, "source_rule_id#", Rule_, "target_rule_id#"},
    {"reportDesign_findKindFormByTabTypeCode", Open},
    {"reportRule_findRelation", Open},
    {"reportRule_findRelationForEdit", Open},
    // Rule packages: what the session exports and imports is decided item by item by their own work.
    {"ruleExport_beginExp", Open},
    {"ruleExport_removeExport", Open},
    {"ruleExport_findExportState", Open},
    {"ruleExport_findExportFileUrl", Open},
    {"ruleExport_viewExportInfo", Open},
    {"ruleImport_getImportContent", Open},
    {"ruleImport_importSet", Open},
    {"ruleImport_beginImport", Open},
    {"ruleImport_uploadFile", Open},
    {"ruleImport_findImportStatus", Open},
    {"ruleImport_removeImport", Open},
    {"ruleImport_viewImportInfo", Open},
    {"ruleImport_validateCode", Open},
    // Roles and their rights.
    {"roleRight_findRoleBySpec", Speciality, "SPE_CODE#"},
    {"roleRight_findAllRightClass", Open},
    {"roleRight_findRightClassByRole", RoleRead, "ROLE_ID#"},
    {"roleRight_findRoleRight", RoleRead, "ROLE_ID#"},
    {"roleRight_saveRoleRightCls", RoleClasses},
    {"roleRight_createRole", RoleCreate, "parent_id#"},
    {"roleRight_modifyRole", RoleModify, "ROLE_ID#"},
    {"roleRight_removeRole", Role, "ROLE_ID#"},
    // Copying a class along the tree reaches roles beyond the one named: the keeper's work.
    {"roleRight_extendParentRight", Keeper, nullptr, Role, "ROLE_ID#"},
    {"roleRight_extendChildRight", Keeper, nullptr, Role, "ROLE_ID#"},
    {"roleRight_extendAllChildsRight", Keeper, nullptr, Role, "ROLE_ID#"},
    {"roleRight_findFormsByRole", Open},
    {"roleRight_findFormInfos", Open},
    {"roleRight_saveFormRight", Content<kRightForms>, "RIGHT#"},
    {"roleRight_saveCheck", Content<kRightChecks>, "RIGHT#"},
    {"roleRight_saveCollect", Content<kRightSummaryTables>, "RIGHT#"},
    {"roleRight_saveCompute", Content<kRightFormulas>, "RIGHT#"},
    {"roleRight_saveIndicatorRight", Content<kRightIndicators>, "RIGHT#"},
    {"roleRight_saveReportRuleRight", Content<kRightDesign>, "RIGHT#"},
    {"roleRight_saveRoleRight", Content<kRightRoles>, "RIGHT#"},
    {"roleRight_findUsersByRole", RoleReadCondition, "role_id"},
    {"roleRight_createUsers", RoleUsers, "USR_ID#"},
    // Adding every user a list condition selects reaches users beyond the session's care.
    {"roleRight_createAllUsers", SystemUser},
    {"roleRight_removeUsers", RoleUsers, "USR_ID#"},
    {"roleRight_findNoAssignUsers", RoleReadCondition, "role_id"},
    {"roleRight_removeAllUsers", Role, "ROLE_ID#"},
    // The session: the command asks for the speciality, role and level it is given.
    {"mainPage_findUserName", Open},
    {"mainPage_findSpecs", Open},
    {"dataEdit_findMgtLevel", Open},
    {"mainPage_findServerIP", Open},
    {"mainPage_changeSpec", Open},
    {"mainPage_changeMgtLevel", Open},
    {"mainPage_findRoles", Open},
    {"mainPage_changeRole", Open},
    {"mainPage_trackSession", Open},
    {"mainPage_isSystemInIntial", Open},
    {"mgtlevel_findMgtLevelsByLoginUser", Open},
    {"mgtlevel_findMgtLevelslOverLayerByCurMgtLevel", Open},
    {"mgtlevel_findMgtLevelslOverLayerByLoginUser", Open},
    // Data packages: the export takes the reports of the session's level, the import the forms of its
    // role, as their own work decides.
    {"dataExport_getExportSet", Open},
    {"dataExport_cancel", Open},
    {"dataExport_finishExport", Open},
    {"dataExport_findStatus", Open},
    {"dataExport_saveTemplate", Open},
    {"dataExport_createDataPackage", DataPackageExport, "tabs#value#", Task, "task_id#"},
    {"dataExport_findExportTable", Open},
    {"dataExport_findTemplates", Open},
    {"dataExport_findTemplate", Open},
    {"dataImport_getImportSet", Open},
    {"dataImport_cancel", Open},
    {"dataImport_finishImport", Open},
    {"dataImport_findStatus", Open},
    {"dataImport_findImportReport", Open},
    {"dataImport_importData", DataPackageImport, "tabs#value#", Task, "task_id#"},
    {"dataImport_findValidateReport", Open},
    {"dataImport_findValidateInfo", Open},
    {"dataImport_validateData", Open},
    {"mgtlevel_findMgtLevels", Open},
    // A data package task is read, run and reset by its user, or a user above it, as the job list shows it.
    {"dataImport_findDescribe", Task, "task_id#"},
    {"dataImport_loadFile", Open},
    {"dataImport_uploadFile", Open},
    {"dataImport_findAKindForm", Open},
    {"dataImport_viewExpInfo", Task, "task_id#"},
    {"dataImport_viewImportInfo", Task, "task_id#"},
    {"dataImport_findSucImpRptSum", Task, "task_id#"},
    {"dataImport_findValRes", Task, "task_id#"},
    {"dataImport_findValInfo", Task, "task_id#"},
    {"dataImport_expValidInfo", Task, "task_id#"},
    {"dataImport_ResetTask", Task, "task_id#"},
    // Report editing.
    {"reportEdit_modifyOrder", Open},
    {"reportEdit_findReportInfo", Open},
    {"reportEdit_findMgtLevelName", Open},
    {"reportEdit_sumValue", FormData, "form_id#"},
    {"dataEdit_removeReport", Open},
    {"dataEdit_getAuditJSURL", Open},
    {"dataEdit_getPageURL", FormCodeUse, "form_code#"},
    {"dataEdit_saveStatus", Open},
    {"dataEdit_saveData", ReportSave},
    {"dataEdit_getStatus", Open},
    {"indicator_findIndicatorInfo", SetRead, "iset_code#"},
    {"dataEdit_getTabData", ReportOfForm, "rpt_code#"},
    {"dataEdit_getTabDes", FormUse, "FORM_ID#"},
    {"dataEdit_getQueryCondition", Open},
    {"mgtLevel_checkAndGetMgt", Open},
    {"dataEdit_findReportList", Open},
    {"dataEdit_findReportPos", Open},
    {"dataEdit_findRecordCount", Open},
    {"dataEdit_removeRpt", ReportsOfFormById, "rpt_code#"},
    {"dataEdit_removeReports", Open},
    {"dataEdit_findCodeAndMgtList", TabType, "tab_type_id#", Level, "mgt_level#"},
    {"dataEdit_modifyRptcodeAndMgtLevel", TabType, "tab_type_id#"},
    {"check_findScriptChk", FormCodeUse, "form_code#"},
    {"dataEdit_validateInputed", FormCodeData, "form_code#"},
    {"dataEdit_getTableData", TableData},
    {"dataEdit_findDataByIndicator", FormCodeData, "form_code#"},
    // Form design.
    {"reportdesign_insertReportTableByID", Keeper, nullptr, Design, "VALUE#"},
    {"reportdesign_findReportTableByID", FormUse, "form_id#"},
    {"reportdesign_findAllReportTable", Keeper},
    {"reportdesign_removeReportTableByID", Keeper, nullptr, Design, "form_id#"},
    {"reportdesign_modifyReportTableByID", Design, "form_id#"},
    {"reportdesign_outputRDstrufile", DesignCode, "filename#"},
    {"reportdesign_inputRDstrufile", DesignCode, "filename#"},
    {"reportdesign_inputRDhtmlfile", DesignCode, "filename#"},
    {"reportDesign_replaceReportTableByID", Design, "FORM_ID#"},
    // Summary tables, their results and the user's own archive.
    {"collectRptBrowse_exportDBF", Open},
    {"collectRptBrowse_findCollectRptInfo", Open},
    {"collectRptBrowse_findCollectRptForm", Summary, "table_id#"},
    {"collectRptBrowse_createClass", Open},
    {"collectRptBrowse_modifyClass", SummaryClass, "class_id#"},
    {"collectRptBrowse_removeClass", SummaryClass, "class_id#"},
    {"collectRptBrowse_createCollectRpt", Open},
    {"collectRptBrowse_modifyCollectRpt", Summary, "table_id#"},
    {"collectRptBrowse_removeCollectRpt", Summary, "table_id#"},
    {"collectRptBrowse_findCollectUnitInfo", SummaryIdOrCode},
    {"collectRptBrowse_findYidInfo", SummaryIdOrCode},
    {"collectRptBrowse_findXidInfo", SummaryIdOrCode},
    {"collectRptBrowse_findResult", SummaryIdOrCode},
    {"collectRptBrowse_findMaxPageCount", SummaryIdOrCode},
    {"collectRptBrowse_findCollectStatus", SummaryCode, "rpt_code#"},
    {"collectRptBrowse_exeCollectRpt", Summary, "table_id#"},
    {"collectRptBrowse_setPages", SummaryCode, "table_code#"},
    {"collectRptBrowse_findUnitInfoByPageNum", SummaryIdOrCode},
    {"collectRptBrowse_findLeftTopInfo", SummaryIdOrCode},
    {"collectRptBrowse_findErrMsg", SummaryCode, "table_code#"},
    {"collectRptBrowse_findCompileState", SummaryCode, "rpt_code#"},
    {"collectRptBrowse_findTaskCount", Open},
    {"collectRptBrowse_createHtml", SummaryIdOrCode},
    {"collectRptBrowse_exportExcel", SummaryIdOrCode},
    {"collectRptBrowse_exportCollectData", SummaryIdOrCode},
    {"collectRptBrowse_publishCollect", SummaryCode, "table_code#"},
    {"collectRptBrowse_cutPasteCollectReport", Summary, "source_table_id#"},
    {"collectRptBrowse_findAllYidInfo", SummaryIdOrCode},
    {"collectRptBrowse_findXidAndResult", SummaryIdOrCode},
    {"collectRptBrowse_findCollectDataSource", Open},
    {"collectRptBrowse_findSummaryTableExeName", SummaryCode, "rpt_code#"},
    {"collectRptManage_findCollectInfo", Open},
    {"collectRptManage_addCollectRptClass", Open},
    {"collectRptManage_findPublishCollectRpt", Open},
    {"collectRptManage_addCollectRpt", Open},
    {"collectRptManage_autoAddCollectRpt", Open},
    {"collectRptManage_clearPublishCollectRpt", Open},
    {"collectRptManage_findCollectUnitInfo", Open},
    {"collectRptManage_findYidInfo", Open},
    {"collectRptManage_findResult", Open},
    {"collectRptManage_findMaxPageCount", Open},
    {"collectRptManage_findLeftTopInfo", Open},
    {"collectRptManage_findXidInfo", Open},
    {"collectRptManage_findUnitInfoByPageNum", Open},
    {"collectRptManage_createHtml", Open},
    {"collectRptManage_exportCollectData", Open},
    {"collectRptManage_exportExcel", Open},
    {"collectRptManage_exportDBF", Open},
    {"collectRptManage_modifyCollectClass", Open},
    {"collectRptManage_modifyCollectRpt", Open},
    {"collectRptManage_pasteCollectRpt", Open},
    {"collectRptManage_shareCollectRpt", Open},
    {"collectRptManage_deleteCollectRpt", Open},
    {"collectRptManage_deleteClass", Open},
    // The query catalogue names query tables that hold no report data, shared by the installation's users.
    {"queryBrowse_findQueryInfo", Open},
    {"queryBrowse_createQuery", Open},
    {"queryBrowse_modifyQuery", Open},
    {"queryBrowse_removeQuery", Open},
    {"queryBrowse_createClass", Open},
    {"queryBrowse_modifyClass", Open},
    {"queryBrowse_removeClass", Open},
    {"queryBrowse_findQueryStatus", Open},
    {"queryBrowse_findQueryResult", Open},
    {"queryBrowse_findQueryForm", Open},
    {"queryBrowse_findClassInfo", Open},
    // Calculation formulas.
    {"compute_saveFormulaDesc", Formula, "calc_formula_id#"},
    {"compute_findFormulaDesc", Formula, "calc_formula_id#"},
    {"compute_saveFormulaText", Formula, "calc_formula_id#"},
    {"compute_finishFormula", Formula, "calc_formula_id#"},
    {"compute_beginFormula", Formula, "calc_formula_id#"},
    {"compute_removeFormula", Formula, "Calc_formula_id#"},
    {"compute_modifyFormula", Formula, "calc_formula_ID#", FormUse, "Form_id#"},
    {"compute_createFormula", FormUse, "Form_id#"},
    {"compute_findFormula", FormUse, "Form_id#"},
    {"compute_findFormulaText", Formula, "calc_formula_id#"},
    {"compute_findCalcByFormId", FormUse, "form_id#"},
    {"compute_execute", FormulaCode, "calc_formula_code#"},
    {"compute_exeCompute", Formula, "calc_formula_id#", Level, "mgt_level#"},
    {"compute_findExeState", Open},
    {"compute_findComputeJsUrl", FormUse, "form_id#"},
    {"compute_getComputedData", Open},
    {"collectRptDesign_findDatasources", Open},
    {"collectRptDesign_findReportForm", FormCodeUse, "form_code#"},
    {"collectRptDesign_saveCollectRptStyle", Summary, "table_id#"},
    {"collectRptDesign_findValueScope", SetRead, "iset_code#"},
    // Single-table exchange: the tasks of the session's level.
    {"oneTabImport_findPeriods", FormUse, "form_id#"},
    {"oneTabImport_findFormStruDesc", FormCodeUse, "form_code#"},
    {"oneTabImport_findTaskList", Open},
    {"oneTabImport_uploadFile", Open},
    {"oneTabImport_findImportStatus", Task, "task_id#"},
    {"oneTabImport_findfileData", Task, "task_id#"},
    {"oneTabImport_modifyTemplate", Open},
    {"oneTabImport_findTemplateList", Open},
    {"oneTabImport_findTemplate", Open},
    {"oneTabImport_removeImport", Task, "task_id#"},
    {"oneTabImport_beginImport", SingleTableRun, "target"},
    {"oneTabImport_clearAll", Open},
    {"oneTabExport_clearAll", Open},
    {"reportDesign_findYIndicators", FormCodeUse, "form_code#"},
    {"oneTabExport_findTaskList", Open},
    {"oneTabExport_findExportState", Task, "task_id#"},
    {"oneTabExport_create", Open},
    {"oneTabExport_pauseTask", Open},
    {"oneTabExport_resumeTask", Open},
    {"oneTabExport_remove", Task, "task_id#"},
    {"oneTabExport_findExportFileUrl", Task, "task_id#"},
    {"oneTabExport_findTemplateByCode", Open},
    {"oneTabExport_saveTemplate", Open},
    {"oneTabExport_findTemplateList", Open},
    {"oneTabExport_findTemplate", Open},
    {"oneTabExport_removeTemplate", Open},
    {"oneTabExport_beginExport", SingleTableRun, "source"},
    {"oneTabExport_expModel", Open},
    {"oneTabExport_impModel", Open},
    {"mainPage_download", Open},
    {"query_findQuery", Open},
    {"reportDealwith_findStatus", Open},
    {"reportDealwith_findCheckStatus", Open},
    {"oneTabExport_delModelFile", Open},
    // Report states: the report within the user's level, of a form its role holds.
    {"reportState_findStateByGrade", ReportOfForm, "rpt_code#"},
    {"reportState_findCheckStates", ReportOfFormCode, "rpt_code#"},
    {"reportState_findReportStates", ReportAt, "rpt_code#"},
    {"reportState_findAcceptState", ReportAt, "code#"},
    {"reportState_findAffirmState", ReportAt, "code#"},
    {"reportState_reportOneVRpt", ReportOfForm, "rpt_code#"},
    {"reportState_unreportOneVRpt", ReportOfForm, "rpt_code#"},
    {"reportState_acceptOneVRpt", ReportOfForm, "rpt_code#"},
    {"reportState_unacceptOneVRpt", ReportOfForm, "rpt_code#"},
    {"reportState_reportAllVRpt", FormData, "form_id#", LevelCondition, "mgt_level"},
    {"reportState_unreportAllVRpt", FormData, "form_id#", LevelCondition, "mgt_level"},
    {"reportState_acceptAllVRpt", FormData, "form_id#", LevelCondition, "mgt_level"},
    {"reportState_unacceptAllVRpt", FormData, "form_id#", LevelCondition, "mgt_level"},
    {"reportState_unreportRecurOneVRpt", ReportOfForm, "rpt_code#"},
    {"reportState_unacceptRecurOneVRpt", ReportOfForm, "rpt_code#"},
    {"reportState_unreportRecurAllVRpt", FormData, "form_id#", LevelCondition, "mgt_level"},
    {"reportState_unacceptRecurAllVRpt", FormData, "form_id#", LevelCondition, "mgt_level"},
    {"mgtlevel_findMgtLevelByCurMgtLevel", Open},
    {"oneTabImport_findFormsByRole", Open},
    {"reportPeriod_findCurPeriod", Open},
    {"reportPeriod_findCurPeriodByFormCode", Open},
    {"reportStat_findStatInfo", FormData, "form_id#"},
    {"reportStat_findLastResult", FormData, "form_id#"},
    {"reportStat_findWatchIndicator", FormData, "form_id#"},
    {"reportStat_saveWatchIndicator", FormData, "form_id#"},
    // The management levels are the system user's.
    {"mgtlevel_init", SystemUser},
    {"mgtlevel_createMgtLevel", SystemUser},
    {"mgtlevel_modifyMgtLevel", SystemUser},
    {"mgtlevel_removeMgtLevelAndChildren", SystemUser},
    {"mgtlevel_importMgtLevel", SystemUser},
    {"mgtlevel_exportMgtLevel", Open},
    {"mgtlevel_completeExport", Open},
    // Queries: the user's own saved queries over the forms of its role and the reports of its level.
    {"query_findLastTimeForOne", Open},
    {"query_executeForOne", Open},
    {"query_exeMultiReportQuery", Open},
    {"query_findLastTimeForMany", Open},
    {"query_findLastTimeForMulti", Open},
    {"query_findResult", Open},
    {"query_findQueryFormulaDesc", Self, "user_id#"},
    {"query_deleteQuery", Self, "user_id#"},
    {"query_exportResult", Open},
    {"query_executeForMany", Open},
    {"query_findErrors", Self, "user_id#"},
    {"query_saveDataQuery", Open},
    {"query_saveSqlQuery", Open},
    {"query_saveMultiReportQuery", Open},
    {"query_clearLastQuery", Open},
    {"query_findState", Self, "user_id#"},
    {"historyData_findOneDemRpt", FormDataCondition, "form_id"},
    {"historyData_findTwoDemRpt", FormDataCondition, "form_id"},
    {"historyData_findOneDemRptByCode", FormDataCondition, "form_id"},
    {"historyData_findTwoDemRptByCode", FormDataCondition, "form_id"},
    {"historyData_findOneDemDatas", FormData, "form_id#"},
    {"historyData_findTwoDemDatas", FormData, "form_id#"},
    // Converting rule and data packages works on files; the server exchange on the session's own
    // packages.
    {"ruleTransfer_getModel", Open},
    {"ruleTransfer_saveModel", Open},
    {"ruleTransfer_deleteModel", Open},
    {"ruleTransfer_getAllModel", Open},
    {"ruleTransfer_selectFile", Open},
    {"ruleTransfer_nameSaveFile", Open},
    {"ruleTransfer_getRuleContent", Open},
    {"ruleTransfer_getDataZipContent", Open},
    {"ruleTransfer_compareRule", Open},
    {"ruleTransfer_getFormlook", Open},
    {"ruleTransfer_getFormStru", Open},
    {"ruleTransfer_getIsetInfo", Open},
    {"ruleTransfer_getRuleDiff", Open},
    {"ruleTransfer_exeTransfer", Open},
    {"reportData_getReportZipList", Open},
    {"reportData_getReportURL", Open},
    {"reportData_saveReportURL", Open},
    {"reportData_getSrcRuleZipUrl", Open},
    {"reportData_recordReportDataZip", Open},
    {"reportData_getSRand", Open},
    {"reportData_login", Open},
    {"reportData_verifyReportRight", Open},
    {"reportData_uploadDataZip", Open},
    {"reportData_getTargetRuleZipList", Open},
    {"reportData_downloadRuleZip", Open},
    {"reportData_clearAllRecord", Open},
    {"reportData_deleteReportRecord", Open},
    // Analysing the store's header cells is the division page's work, over the forms the session
    // reaches; repairing them rewrites the reports of every level: the keepers' work.
    {"config_anayAllDataPart", DivisionPage, nullptr, HeaderScope, "form_id#"},
    {"config_anayAllDataPartModify", Keeper, nullptr, HeaderScope, "form_id#"},
    {"batchDealTask_getAllTasks", Open},
    {"batchDealTask_getTaskInfo", Open},
};

const CommandRight* FindCommandRight(const std::string& name) {
    // Every page call asks: the rows by name folded to lower case, the first row of a name kept.
    static const std::unordered_map<std::string, const CommandRight*> index = [] {
        std::unordered_map<std::string, const CommandRight*> rows;
        for (const CommandRight& right : kCommandRights)
            rows.emplace(ToLowerAscii(right.command), &right);
        return rows;
    }();
    const auto row = index.find(ToLowerAscii(name));
    return row == index.end() ? nullptr : row->second;
}

}  // namespace

std::string RefuseCommandRights(const std::string& name, const std::string& parameter) {
    const CommandRight* right = FindCommandRight(name);
    if (!right)
        return HasNoUser() ? std::string() : BuildFailureReply("这个命令没有定出权限");
    if (HasNoUser())
        return std::string();
    if (std::string refusal = right->rule(parameter, right->key); !refusal.empty())
        return refusal;
    return right->also ? right->also(parameter, right->alsoKey) : std::string();
}

StringList ListCommandRightNames() {
    StringList names;
    for (const CommandRight& right : kCommandRights)
        names.push_back(right.command);
    return names;
}
