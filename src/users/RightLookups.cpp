#include "users/RightLookups.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RoleRights.h"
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

RowList ReadRightRows(const std::string& roleId, int rightClass) {
    RowList rows;
    TryReadRightRows(roleId, rightClass, rows);
    return rows;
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
std::string ListRightItems(const std::string& roleId, int rightClass, const char* kind, ItemForm form,
                           Joining joining) {
    return JoinRightItems(ReadRightRows(roleId, rightClass), kind, form, joining);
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
// current user created, each as "'code',"; the empty text for a speciality manager.
bool ListIndicatorRights(const char* kind, const std::string& createdSql, std::string& list) {
    CGSysEnv& env = GetSysEnv();
    if (env.IsUserSpeManager())
        return false;
    for (const StringList& row : ReadRightRows(env.GetUserRoleId(), kRightIndicators)) {
        if (row.size() >= 2 && row[1] == kind)
            list += QuoteSqlText(row[0]) + ",";
    }
    for (const StringList& row :
         CDatabaseHolder::getTableRows(createdSql + QuoteSqlText(env.GetCurrentUserID())))
        list += QuoteSqlText(row[0]) + ",";
    list = TrimTrailingCommas(list);
    return true;
}

}  // namespace

std::string GetRoleFormIds(const std::string& roleId) {
    return ListRightItems(roleId, kRightForms, nullptr, ItemForm::Plain, Joining::Trimmed);
}

std::string GetCurrentRoleFormIds() {
    return GetRoleFormIds(CurrentRole());
}

bool TryGetCurrentRoleFormIds(std::string& ids) {
    RowList rows;
    if (!TryReadRightRows(CurrentRole(), kRightForms, rows))
        return false;
    ids = JoinRightItems(rows, nullptr, ItemForm::Plain, Joining::Trimmed);
    return true;
}

std::string GetRoleSummaryTableIds(const std::string& roleId) {
    return ListRightItems(roleId, kRightSummaryTables, nullptr, ItemForm::Plain, Joining::Separators);
}

std::string GetCurrentRoleSummaryTableIds() {
    return GetRoleSummaryTableIds(CurrentRole());
}

std::string GetPermittedSummaryTableIds() {
    return ListRightItems(CurrentRole(), kRightSummaryTables, nullptr, ItemForm::Plain, Joining::Trimmed);
}

std::string GetPermittedCalcFormulaIds() {
    return ListRightItems(CurrentRole(), kRightFormulas, nullptr, ItemForm::Plain, Joining::Trimmed);
}

std::string GetRoleCalcFormulaIds(const std::string& roleId) {
    return ListRightItems(roleId, kRightFormulas, nullptr, ItemForm::Quoted, Joining::Separators);
}

std::string GetCurrentRoleCalcFormulaIds() {
    return GetRoleCalcFormulaIds(CurrentRole());
}

std::string GetRoleCheckCodes(const std::string& roleId) {
    return ListRightItems(roleId, kRightChecks, nullptr, ItemForm::Quoted, Joining::Separators);
}

std::string GetCurrentRoleCheckCodes() {
    return GetRoleCheckCodes(CurrentRole());
}

std::string GetPermittedIndicatorSystemCodes() {
    return ListRightItems(CurrentRole(), kRightIndicators, "1", ItemForm::Quoted, Joining::Trimmed);
}

std::string GetPermittedIndicatorSetCodes() {
    return ListRightItems(CurrentRole(), kRightIndicators, "2", ItemForm::Quoted, Joining::Trimmed);
}

std::string GetPermittedRuleIds() {
    return ListRightItems(CurrentRole(), kRightDesign, "1", ItemForm::Plain, Joining::Trimmed);
}

std::string GetPermittedDesignFormIds() {
    return ListRightItems(CurrentRole(), kRightDesign, "2", ItemForm::Plain, Joining::Trimmed);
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

std::string GetRoleFormRight(const std::string& roleId, const std::string& formId,
                             const std::string& rightName) {
    return FormRightOfRows(ReadRightRows(roleId, kRightForms), formId, rightName);
}

bool TryGetRoleFormRight(const std::string& roleId, const std::string& formId, const std::string& rightName,
                         std::string& value) {
    value.clear();
    RowList rows;
    if (!TryReadRightRows(roleId, kRightForms, rows))
        return false;
    GetJsonPathValue(value, "value#", FormRightOfRows(rows, formId, rightName), 1);
    return true;
}

std::string GetPermittedFormIds(const std::string& roleIds, bool withRelated) {
    std::string result;
    for (const StringList& content :
         CDatabaseHolder::getTableRows("select right_content from RL_ROLE_RIGHT_CLS where role_id in(" +
                                       QuoteIdList(roleIds) + ") and RIGHT_CLS_ID =2 ")) {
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
    return result;
}

std::string GetPermittedFormCodes(const std::string& roleIds, bool withRelated) {
    StringList codes;
    for (const StringList& row :
         CDatabaseHolder::getTableRows("select form_code from re_form where form_id in (" +
                                       GetPermittedFormIds(roleIds, withRelated) + ")"))
        codes.push_back(QuoteSqlText(row[0]));
    return JoinTexts(codes, ",");
}

std::string GetIndicatorSystemRightCondition() {
    std::string list;
    if (!ListIndicatorRights("1", "select ISYS_CODE from IN_ISYS where CREATOR=", list))
        return "";
    return "ISYS_CODE in (" + list + ")";
}

std::string GetIndicatorSetRightList() {
    std::string list;
    if (!ListIndicatorRights("2", "select ISET_CODE from IN_INDICATOR_SET where CREATOR=", list))
        return "";
    return "(" + list + ")";
}

std::string GetSpecialityRoleIds() {
    return "select ROLE_ID from US_ROLE where SPE_CODE=" + QuoteSqlText(GetSysEnv().GetSpecCode());
}

void GetRolesHoldingForm(StringList& roles, const std::string& formId) {
    const std::string role = CurrentRole();
    roles.push_back(role);
    StringList forms;
    if (!formId.empty()) {
        forms.push_back(formId);
    } else {
        std::string content;
        StringList columns;
        RowList rows;
        bool found = false;
        GetSysEnv().tryGetFirstCell("select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=" +
                                        std::to_string(kRightForms) + " and ROLE_ID=" + QuoteSqlText(role),
                                    content, found);
        content = TrimAsciiSpace(content);
        if (content.empty() || !ParseJsonTable(columns, rows, content))
            return;
        forms = FirstTexts(rows);
    }
    for (const StringList& holder : CDatabaseHolder::getTableRows(
             "select RIGHT_CONTENT,ROLE_ID from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=" +
             std::to_string(kRightForms) + " and ROLE_ID in (" + GetSpecialityRoleIds() + ") and ROLE_ID<>" +
             QuoteSqlText(role))) {
        StringList columns;
        RowList rows;
        if (holder[0].empty() || !ParseJsonTable(columns, rows, holder[0]))
            continue;
        bool holds = std::any_of(rows.begin(), rows.end(), [&](const StringList& row) {
            return !row.empty() && std::find(forms.begin(), forms.end(), row[0]) != forms.end();
        });
        if (holds)
            roles.push_back(holder[1]);
    }
}

void GetFormReceiverUserIds(StringList& users, const std::string& formId) {
    StringList roles;
    GetRolesHoldingForm(roles, formId);
    for (std::string& role : roles)
        role = QuoteSqlText(role);
    for (const StringList& row : CDatabaseHolder::getTableRows(
             "select distinct USR_ID from RL_USR_ROLE where ROLE_ID in (" + JoinTexts(roles, ",") + ")"))
        users.push_back(row[0]);
}

std::string RoleRightFindFormsByRole(const std::string& parameter) {
    std::string field;
    RowList rows;
    if (!ReadKey(parameter, "FIELD#", field) || !ParseJsonRows(rows, field))
        return BuildFailureReply();
    StringList columns = FirstTexts(rows);
    bool named = false;
    if (!CheckTableColumns("RE_FORM", columns, named) || !named)
        return BuildFailureReply();
    return GetSysEnv().queryToJson(" select " + JoinTexts(columns, ",") + " from RE_FORM where FORM_ID in (" +
                                       GetPermittedFormIds(CurrentRole(), false) + ") ",
                                   2, 0);
}
