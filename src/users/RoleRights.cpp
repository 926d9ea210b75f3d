/*
 * Stores and reads the rights of a role as rows of RL_ROLE_RIGHT_CLS. The savers of single classes
 * hand their parameter to SaveRoleRightContent with a fixed class number, which writes the content
 * of one row. RoleRightSaveRoleRightCls instead settles which classes the role has rows for, and
 * the finders read classes and contents back for the page. Ids and column names from the page
 * become part of the statement text, so they are checked or quoted first, while contents are bound
 * as values.
 */
#include "users/RoleRights.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// The form listed twice in a content of form rights, or "": the lookups read a form's first row
// alone, so a second row would be stored and never apply.
std::string FindRepeatedForm(const std::string& content) {
    StringList columns;
    RowList rows;
    // A content that is no table object counts as having no repeat, so it goes on to be stored as
    // it was sent.
    if (!ParseJsonTable(columns, rows, content))
        return std::string();
    StringList seen;
    for (const StringList& row : rows) {
        // Rows without a form id name no form, so two of them are not a repeat.
        if (row.empty() || row[0].empty())
            continue;
        // Ids are compared as exact text: for rows with the ids 12, 15, 12 the third one ends the
        // search with "12".
        if (std::find(seen.begin(), seen.end(), row[0]) != seen.end())
            return row[0];
        seen.push_back(row[0]);
    }
    return std::string();
}

}  // namespace

std::string SaveRoleRightContent(const std::string& parameter, int rightClass) {
    std::string roleId;
    std::string content;
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId) || !ReadKey(parameter, "RIGHT#", content))
        return BuildFailureReply(kReplyFailed);
    // The check comes before any statement, so a refused content leaves the stored one as it was.
    if (rightClass == kRightForms) {
        const std::string repeated = FindRepeatedForm(content);
        if (!repeated.empty())
            return BuildFailureReply("报表 " + repeated + " 列了两次：每张报表只能有一行权限");
    }
    std::string cls = std::to_string(rightClass);
    // The lookup decides between update and insert, which keeps one row per role and class. A
    // lookup that fails must end here: taken as "not found" it could add a second row for the
    // class.
    bool found = false;
    if (!GetSysEnv().tryHasRow(" select ROLE_ID from RL_ROLE_RIGHT_CLS where ROLE_ID=" +
                                   QuoteSqlText(roleId) + " and RIGHT_CLS_ID=" + cls + " ",
                               found))
        return BuildFailureReply(kReplyFailed);
    // The placeholders differ in order: the update binds the content first and the role second,
    // the insert the role first. The class number comes from an int, so it can stand in the text
    // unquoted.
    int result =
        found ? compileSinDB(
                    " update RL_ROLE_RIGHT_CLS set RIGHT_CONTENT=? where ROLE_ID=? and RIGHT_CLS_ID=" + cls +
                        " ",
                    {content, roleId})
              : compileSinDB(" insert into RL_ROLE_RIGHT_CLS(RIGHT_CLS_ID,ROLE_ID,RIGHT_CONTENT) values(" +
                                 cls + ",?,?) ",
                             {roleId, content});
    return result == 0 ? BuildSuccessReply("成功") : BuildFailureReply(kReplyFailed);
}

std::string RoleRightSaveFormRight(const std::string& parameter) {
    return SaveRoleRightContent(parameter, kRightForms);
}

// Repeated rows pass here, since the search for them runs for kRightForms alone.
std::string RoleRightSaveIndicatorRight(const std::string& parameter) {
    return SaveRoleRightContent(parameter, kRightIndicators);
}

std::string RoleRightSaveReportRuleRight(const std::string& parameter) {
    return SaveRoleRightContent(parameter, kRightDesign);
}

std::string RoleRightSaveCheck(const std::string& parameter) {
    return SaveRoleRightContent(parameter, kRightChecks);
}

std::string RoleRightSaveCollect(const std::string& parameter) {
    return SaveRoleRightContent(parameter, kRightSummaryTables);
}

std::string RoleRightSaveCompute(const std::string& parameter) {
    return SaveRoleRightContent(parameter, kRightFormulas);
}

std::string RoleRightSaveRoleRight(const std::string& parameter) {
    return SaveRoleRightContent(parameter, kRightRoles);
}

// Brings the role's rows in line with the page's list in three steps: delete the classes not
// listed, update the listed ones, insert those still absent. A step that fails stops the ones
// after it.
std::string RoleRightSaveRoleRightCls(const std::string& parameter) {
    std::string roleId;
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId))
        return BuildFailureReply();
    StringList columns;
    RowList rows;
    // The insert below adds ROLE_ID itself, so a role_id column kept from the page would be named
    // twice.
    if (!ParseJsonTableWithoutColumns(columns, rows, parameter, {"role_id"}))
        return BuildFailureReply();
    CGSysEnv& env = GetSysEnv();
    const std::string role = QuoteSqlText(roleId);
    // An empty list takes all classes from the role. The columns stay unchecked on this path, as
    // no statement names them.
    if (rows.empty()) {
        if (env.deleteDB(" delete from RL_ROLE_RIGHT_CLS where ROLE_ID=" + role + " ") != 0)
            return BuildFailureReply();
        return BuildSuccessReply("成功");
    }
    // Each row: the values of the columns, then its class id, as the page sends them
    // ([class, flag, class] under "right_cls_id","if_designer"). A row without the trailing id takes
    // the value of its "right_cls_id" column; without that column there is no class to name.
    int classColumn = -1;
    for (size_t c = 0; c < columns.size(); ++c)
        if (EqualsNoCaseAscii(columns[c], "right_cls_id"))
            classColumn = static_cast<int>(c);
    StringList classes;
    for (StringList& row : rows) {
        // With the columns right_cls_id and if_designer, the row [3,1] becomes [3,1,3], while
        // [3,1,3] is already complete.
        if (row.size() == columns.size() && classColumn >= 0)
            row.push_back(row[classColumn]);
        long long number = 0;
        // The update and the insert have one placeholder per column and one for the class, so a
        // row of any other length is refused before anything is written.
        if (row.size() != columns.size() + 1 || !ReadIdText(row.back(), number) ||
            (classColumn >= 0 && !ReadIdText(row[classColumn], number)))
            return BuildFailureReply();
        // The condition above may have left the value of the class column in `number`, so the
        // trailing id is read again.
        ReadIdText(row.back(), number);
        // The id is written back from the parsed number, because the delete puts these texts into
        // its list unquoted.
        row.back() = std::to_string(number);
        classes.push_back(row.back());
    }
    // The update and the insert share the same bound rows: the column values fill the first
    // placeholders and the class id the last one, in the where clause.
    bool named = false;
    if (columns.empty() || !CheckTableColumns("RL_ROLE_RIGHT_CLS", columns, named) || !named)
        return BuildFailureReply();
    // The insert selects no table, so it adds the class also while no role holds any right yet.
    if (env.deleteDB(" delete from RL_ROLE_RIGHT_CLS where ROLE_ID=" + role + " and right_cls_id not in (" +
                     JoinTexts(classes, ",") + ") ") != 0 ||
        env.compileMulDB(" update RL_ROLE_RIGHT_CLS set " + JoinAssignments(columns) +
                             " where right_cls_id=? and ROLE_ID=" + role + " ",
                         rows) != 0 ||
        env.compileMulDB(
            " insert into RL_ROLE_RIGHT_CLS( " + JoinTexts(columns, ",") + ", ROLE_ID ) select " +
                JoinPlaceholders(columns.size()) + ", " + role +
                " where ? not in ( select distinct right_cls_id from RL_ROLE_RIGHT_CLS where ROLE_ID=" +
                role + " ) ",
            rows) != 0)
        return BuildFailureReply();
    return BuildSuccessReply("成功");
}

std::string RoleRightFindAllRightClass(const std::string& parameter) {
    std::string field;
    std::string roleType;
    if (!ReadKey(parameter, "FIELD#", field) || !ReadKey(parameter, "role_type#", roleType) ||
        roleType.empty())
        return BuildFailureReply();
    RowList rows;
    if (!ParseJsonRows(rows, field) || !IsIntegerText(roleType))
        return BuildFailureReply();
    StringList columns = FirstTexts(rows);
    for (std::string& column : columns) {
        if (EqualsNoCaseAscii(column, "if_designer"))
            column = "right_cls_id";
    }
    bool named = false;
    if (!CheckTableColumns("US_RIGHT_CLS", columns, named) || !named)
        return BuildFailureReply();
    // The added commas make the search match whole entries: "1,12" is searched as ",1,12,", which
    // holds ",12," but not ",2,". The role type passed the integer check, so it can stand
    // unquoted.
    return GetSysEnv().queryToJson(" select " + JoinTexts(columns, ",") +
                                       " from US_RIGHT_CLS where ','||TYPE_APPLY_ROLE||',' like '%," +
                                       roleType + ",%'",
                                   2, 0);
}

std::string RoleRightFindRightClassByRole(const std::string& parameter) {
    std::string roleId;
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId))
        return BuildFailureReply();
    return GetSysEnv().queryToJson(
        " select right_cls_id,if_designer from RL_ROLE_RIGHT_CLS where ROLE_ID=" + QuoteSqlText(roleId) + " ",
        0, 0);
}

std::string RoleRightFindRoleRight(const std::string& parameter) {
    std::string roleId;
    std::string rightClass;
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId) || !ReadJsonId(parameter, "RIGHT_CLS_ID#", rightClass))
        return BuildFailureReply();
    // `found` is not looked at: a missing row and an empty content both answer an empty string.
    std::string content;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            " select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID=" + QuoteSqlText(roleId) +
                " and RIGHT_CLS_ID=" + QuoteSqlText(rightClass) + " ",
            content, found))
        return BuildFailureReply();
    // A stored text that is no JSON still reaches the page intact, as a string.
    return BuildSuccessReplyJson(content.empty() ? "\"\"" : EmbedJsonText(content));
}
