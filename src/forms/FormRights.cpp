#include "forms/FormRights.h"

#include <set>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "users/RoleRights.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// Rewritten contents carry the names of the rows they hold, so rights read by name after a rewrite
// give the values of the row layout.
const char* const kFormRightFields[] = {"form_id",      "add_right",        "modify_right", "delete_right",
                                        "affirm_right", "acceptance_right", "rel_form"};

// (7 - layer) * 2 for the current user's management level; false when the user's level has no row.
bool ReadLevelValue(int& levelValue) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select a.LAYER as LAYER from US_MGT_LEVEL a,us_user b where a.MGT_LEVEL_CODE = "
            "b.MGT_LEVEL and b.USR_ID = " +
                QuoteSqlText(GetSysEnv().GetCurrentUserID()),
            rows) ||
        rows.empty())
        return false;
    int layer = IsIntegerText(rows[0][0]) ? std::atoi(rows[0][0].c_str()) : 0;
    levelValue = (7 - layer) * 2;
    return true;
}

Json::Value NewRightRow(const std::string& currentFormId, int levelValue, const StringList& relatedForms) {
    Json::Value row(Json::arrayValue);
    std::string level = std::to_string(levelValue);
    for (const char* value : {currentFormId.c_str(), "20", "1", "1", level.c_str(), level.c_str()})
        row.append(value);
    Json::Value related(Json::arrayValue);
    for (const std::string& id : relatedForms)
        related.append(id);
    row.append(related);
    return row;
}

Json::Value FieldList() {
    Json::Value fields(Json::arrayValue);
    for (const char* name : kFormRightFields)
        fields.append(name);
    return fields;
}

// The rows of the role's class-2 content; false when the role has none or its "value" holds no row,
// `unreadable` (when given) telling that the content could not be read at all.
bool ReadRightRows(const std::string& roleId, Json::Value& rows, bool* unreadable = nullptr) {
    std::string content;
    bool found = false;
    const bool read = GetSysEnv().tryGetFirstCell(
        "select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID = " + QuoteSqlText(roleId) +
            " and RIGHT_CLS_ID = 2",
        content, found);
    if (unreadable)
        *unreadable = !read;
    if (!found)
        return false;
    Json::Value root;
    if (!ParseJson(content, root) || !root.isObject())
        return false;
    rows = root.get("value", Json::Value());
    return rows.isArray() && !rows.empty();
}

std::string RowFormId(const Json::Value& row) {
    if (!row.isArray() || row.empty())
        return std::string();
    std::string id;
    FormatJsonValue(id, row[0]);
    return id;
}

// Keeps the rows whose form is not dropped, appends the new row when given and stores the content.
int RewriteRights(const std::string& roleId, const Json::Value& rows, const std::set<std::string>& dropped,
                  const Json::Value* newRow) {
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& row : rows)
        if (!dropped.count(RowFormId(row)))
            kept.append(row);
    if (newRow)
        kept.append(*newRow);
    Json::Value content(Json::objectValue);
    content["field"] = FieldList();
    content["value"] = kept;
    return GetSysEnv().compileDB(
        "update RL_ROLE_RIGHT_CLS set RIGHT_CONTENT = ? where ROLE_ID = ? and RIGHT_CLS_ID = 2",
        {WriteJsonCompact(content), roleId});
}

}  // namespace

int GrantFormRightToCreatorRole(const std::string& newFormId, const std::string& mgtLevelCode,
                                const std::string& roleId, const std::string& currentFormId) {
    // A session that has chosen no role has no rights row of its own: one under an empty role id would
    // hand the rights to every role-less session.
    if (!IsIdText(roleId))
        return -1;
    // Failed reads must not pass for "no other form", "no rights yet" or "no rows": the role's rights
    // would be written twice or lose the other forms' rows.
    RowList sameKind;
    if (!GetSysEnv().tryGetRows("select distinct b.FORM_ID from re_form a,re_form b where a.form_id = " +
                                    QuoteSqlText(newFormId) + " and a.TAB_TYPE_CODE = b.TAB_TYPE_CODE",
                                sameKind))
        return -1;
    const StringList related = FirstTexts(sameKind);
    int levelValue = 0;
    if (!ReadLevelValue(levelValue))
        return -1;
    Json::Value newRow = NewRightRow(currentFormId, levelValue, related);
    bool noRights = false;
    if (!GetSysEnv().tryIsCountZero("select count(*) from RL_ROLE_RIGHT_CLS where ROLE_ID = " +
                                        QuoteSqlText(roleId) + " and RIGHT_CLS_ID = 2",
                                    noRights))
        return -1;
    if (noRights) {
        Json::Value content(Json::objectValue);
        content["field"] = FieldList();
        content["value"].append(newRow);
        return GetSysEnv().compileDB(
            "insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT,IF_DESIGNER,"
            "LAST_MODIFY) values(?,2,?,1,0)",
            {roleId, WriteJsonCompact(content)});
    }
    Json::Value rows;
    bool unreadable = false;
    if (!ReadRightRows(roleId, rows, &unreadable)) {
        if (unreadable)
            return -1;
        rows = Json::Value(Json::arrayValue);
    }
    return RewriteRights(roleId, rows, std::set<std::string>(related.begin(), related.end()), &newRow);
}

int UpdateFormRightsOfTabType(const std::string& tabTypeCode, const std::string& mgtLevelCode,
                              const std::string& roleId, const std::string& currentFormId) {
    if (!IsIdText(roleId))
        return -1;
    RowList sameKind;
    if (!GetSysEnv().tryGetRows(
            "select distinct FORM_ID from RE_FORM where TAB_TYPE_CODE=" + QuoteSqlText(tabTypeCode),
            sameKind))
        return -1;
    const StringList related = FirstTexts(sameKind);
    Json::Value rows;
    if (!ReadRightRows(roleId, rows))
        return -1;
    for (const Json::Value& row : rows)
        if (RowFormId(row) == currentFormId)
            return 0;
    int levelValue = 0;
    if (!ReadLevelValue(levelValue))
        return -1;
    Json::Value newRow = NewRightRow(currentFormId, levelValue, related);
    return RewriteRights(roleId, rows, std::set<std::string>(related.begin(), related.end()), &newRow);
}

int UpdateFormRightsAfterFormRemoval(const std::string& removedFormId, const std::string& tabTypeCode,
                                     const std::string& mgtLevelCode, const std::string& roleId,
                                     const std::string& currentFormId) {
    if (!IsIdText(roleId))
        return -1;
    // A failed read must not pass for "the type's last form": the other forms' rights would go.
    RowList others;
    if (!GetSysEnv().tryGetRows(
            "select distinct FORM_ID from RE_FORM where TAB_TYPE_CODE=" + QuoteSqlText(tabTypeCode) +
                " and FORM_ID<>" + QuoteSqlText(removedFormId),
            others))
        return -1;
    StringList remaining = FirstTexts(others);
    std::set<std::string> dropped(remaining.begin(), remaining.end());
    dropped.insert(removedFormId);
    Json::Value rows;
    if (!ReadRightRows(roleId, rows))
        return -1;
    if (remaining.empty())
        return RewriteRights(roleId, rows, dropped, nullptr);
    int levelValue = 0;
    if (!ReadLevelValue(levelValue))
        return -1;
    Json::Value newRow = NewRightRow(currentFormId, levelValue, remaining);
    return RewriteRights(roleId, rows, dropped, &newRow);
}
