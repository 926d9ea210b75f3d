/*
 * Links users to roles in RL_USR_ROLE and lists the users who hold a role or could still be given
 * it. Commands for named users work from an id list, while those for all users turn the page's
 * conditions into a where clause through ReadUserConditions. Both listings go through
 * RunUserListing, which renames the page's columns, reads the columns of the joined tables and
 * builds the select. The aliases a, b and c tie the rename lists to the join texts, so a change to
 * one needs the same change in the other.
 */
#include "users/RoleUsers.h"

#include <json/json.h>

#include <optional>
#include <set>

#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/ListColumns.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// The user columns that the joins must name with their table's alias.
const ColumnRenames kUserColumns = {{"usr_id", "a.usr_id"},       {"login_name", "a.login_name"},
                                    {"usr_name", "a.usr_name"},   {"unit_code", "a.unit_code"},
                                    {"unit_name", "a.unit_name"}, {"fix_tel", "a.fix_tel"}};

// Takes the list by value, so the shared constants stay as they are. kShownColumns is built from
// kUserColumns through it at start-up, so kUserColumns must stay defined above it.
ColumnRenames WithColumn(ColumnRenames renames, const std::string& column, const std::string& expression) {
    renames.emplace_back(column, expression);
    return renames;
}

// The columns a listing shows.
const ColumnRenames kShownColumns = WithColumn(kUserColumns, "mgt_level_name", "c.mgt_level_name");

// Ends inside the ON condition, which lets a caller append further terms with " and".
const char* const kUsersAndLevels = "US_USER a INNER JOIN US_MGT_LEVEL c on a.MGT_LEVEL=c.MGT_LEVEL_CODE";

// The user class filter of a role: class 4 for roles of type 4, classes 2 and 3 for any other.
bool ReadUserClasses(const std::string& roleId, std::string& classes) {
    std::string roleType;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            " select ROLE_TYPE from US_ROLE where ROLE_ID=" + QuoteSqlText(roleId) + " ", roleType, found) ||
        !found)
        return false;
    // The text is ready to stand after "in". Any type other than exactly "4", an empty one
    // included, gives classes 2 and 3.
    classes = roleType == "4" ? "( 4 )" : "( 2,3 )";
    return true;
}

// " WHERE ..." of the parameter's conditions other than those on "role_id", every value quoted, in
// `where`; the empty text without conditions; nullopt when a column, operator or value is refused.
// False when the table's columns cannot be read.
[[nodiscard]] bool ReadUserConditions(const std::string& parameter, const std::string& table,
                                      const ColumnRenames& renames, std::optional<std::string>& where) {
    where = std::nullopt;
    // A refusal returns true with `where` unset, so callers have to test both before they use the
    // text.
    std::string rewritten;
    if (!RenameListColumns(parameter, {}, renames, "role_id", rewritten))
        return true;
    StringList columns;
    if (!ReadListColumns(table, columns))
        return false;
    // After the renaming, conditions name expressions such as "a.usr_id" instead of plain columns,
    // so these expressions have to be in the list as well.
    StringList quoted = columns;
    for (const auto& rename : renames)
        quoted.push_back(rename.second);
    where = BuildWhereClause(rewritten, quoted, columns);
    return true;
}

// Takes two rename lists: kShownColumns for the columns shown and tailRenames for the rest of the
// select, such as its conditions. `shape` goes to queryToJson and sets the form of the reply.
std::string RunUserListing(const std::string& parameter, const ColumnRenames& tailRenames,
                           const std::string& table, const StringList& quotedColumns, int shape) {
    std::string rewritten;
    if (!RenameListColumns(parameter, kShownColumns, tailRenames, "", rewritten))
        return BuildFailureReply();
    StringList columns;
    if (!ReadListColumns(table, columns))
        return BuildFailureReply();
    std::optional<std::string> sql = BuildSelectSql(rewritten, table, quotedColumns, columns);
    return sql ? GetSysEnv().queryToJson(*sql, shape, 0) : BuildFailureReply();
}

// The role "ROLE_ID" and the user ids of the array "USR_ID"; false when either is no whole number.
bool ReadRoleUsers(const std::string& parameter, std::string& roleId, StringList& userIds) {
    return ReadJsonId(parameter, "ROLE_ID#", roleId) && ReadJsonIdList(parameter, "USR_ID#", userIds);
}

}  // namespace

std::string RoleRightCreateUsers(const std::string& parameter) {
    std::string roleId;
    StringList users;
    if (!ReadRoleUsers(parameter, roleId, users))
        return BuildFailureReply();
    // An empty list is a success with nothing to write.
    if (users.empty())
        return BuildSuccessReply();
    // One insert per distinct id: a union of selects, one per id, stops at the engine's 500 terms.
    RowList rows;
    // For the ids 7, 9, 7 the set lets the first 7 and the 9 through, so a repeated id in one
    // request does not link the user twice.
    std::set<std::string> seen;
    for (const std::string& userId : users)
        if (seen.insert(userId).second)
            rows.push_back({roleId, userId});
    if (GetSysEnv().compileMulDB(" insert into RL_USR_ROLE( ROLE_ID, USR_ID ) values ( ?, ? ) ", rows) != 0)
        return BuildFailureReply();
    return BuildSuccessReply("成功");
}

std::string RoleRightCreateAllUsers(const std::string& parameter) {
    std::string roleId;
    std::string condition;
    std::string classes;
    // The text of `condition` is not used further, as ReadUserConditions reads the parameter
    // itself. Asking for the key refuses a request without it, which would otherwise link all
    // users of the role's classes.
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId) || !ReadKey(parameter, "condition#", condition) ||
        !ReadUserClasses(roleId, classes))
        return BuildFailureReply();
    std::optional<std::string> where;
    if (!ReadUserConditions(parameter, kUsersAndLevels, kShownColumns, where) || !where)
        return BuildFailureReply();
    const std::string role = QuoteSqlText(roleId);
    // The "not in" leaves out users who already hold the role, so a second run adds no duplicate
    // links. The statement has its own where clause, so the conditions lose their leading "
    // WHERE": " WHERE a.unit_code='01'" is added as " and a.unit_code='01'".
    std::string insert =
        " insert into RL_USR_ROLE( ROLE_ID, USR_ID ) select " + role +
        ", a.usr_id from US_USER a INNER JOIN US_MGT_LEVEL c on a.MGT_LEVEL=c.MGT_LEVEL_CODE and "
        "a.USR_ID not in ( select distinct USR_ID from RL_USR_ROLE where ROLE_ID=" +
        role + " ) where a.usr_cls_code in " + classes;
    // The conditions join the class filter.
    if (!where->empty())
        insert += " and" + where->substr(std::string(" WHERE").size());
    if (GetSysEnv().insertDB(insert) != 0)
        return BuildFailureReply();
    return BuildSuccessReply("成功");
}

std::string RoleRightRemoveUsers(const std::string& parameter) {
    std::string roleId;
    StringList users;
    if (!ReadRoleUsers(parameter, roleId, users))
        return BuildFailureReply();
    // The ids are quoted one by one because they stand in the statement text. A repeated id does
    // no harm in an "in" list.
    StringList ids;
    for (const std::string& userId : users)
        ids.push_back(QuoteSqlText(userId));
    if (GetSysEnv().deleteDB(" delete from RL_USR_ROLE where ROLE_ID=" + QuoteSqlText(roleId) +
                             " and USR_ID in ( " + JoinTexts(ids, ",") + " ) ") != 0)
        return BuildFailureReply();
    return BuildSuccessReply("成功");
}

std::string RoleRightRemoveAllUsers(const std::string& parameter) {
    std::string roleId;
    if (!ReadJsonId(parameter, "role_id#", roleId))
        return BuildBadParameterReply();
    std::optional<std::string> where;
    // US_USER stands alone and without an alias here, so no column is renamed.
    if (!ReadUserConditions(parameter, "US_USER", {}, where))
        return BuildFailureReply("撤销用户失败！");
    // Refused conditions must stop here: `where` then holds no text to narrow the delete.
    // Conditions that are merely absent give an empty text, and the role loses its links to all
    // users in US_USER.
    if (!where)
        return BuildBadParameterReply();
    if (GetSysEnv().deleteDB(" delete from RL_USR_ROLE where ROLE_ID=" + QuoteSqlText(roleId) +
                             " and USR_ID in ( select USR_ID from US_USER " + *where + " )") != 0)
        return BuildFailureReply("撤销用户失败！");
    return BuildSuccessReply("成功");
}

// The role arrives as a condition on role_id, renamed to b.role_id. Without it the join gives a
// user one row per role held.
std::string RoleRightFindUsersByRole(const std::string& parameter) {
    return RunUserListing(
        parameter, WithColumn(kUserColumns, "role_id", "b.role_id"),
        "US_USER a INNER JOIN RL_USR_ROLE b INNER JOIN US_MGT_LEVEL c ON a.USR_ID=b.USR_ID and "
        "a.MGT_LEVEL=c.MGT_LEVEL_CODE",
        {"a.login_name", "a.usr_name", "a.unit_code", "a.unit_name", "a.fix_tel", "mgt_level_name",
         "mgt_level"},
        2);
}

// Rewrites the page's condition on the role before the listing runs, because users without the
// role have no link row to compare with. The role moves into a "not in" subquery, and its place in
// the conditions goes to the user classes that suit the role.
std::string RoleRightFindNoAssignUsers(const std::string& parameter) {
    Json::Value root;
    if (!ParseJson(parameter, root) || !root.isObject())
        return BuildFailureReply();
    // The condition on the role chooses the membership to leave out and the user classes that suit it.
    std::string membership;
    // Member names are compared without regard to case, and `triple` is a reference, so the
    // changes below land in `root` itself.
    for (const std::string& name : root.getMemberNames()) {
        if (!EqualsNoCaseAscii(name, "condition") || !root[name].isArray())
            continue;
        for (Json::Value& triple : root[name]) {
            std::string field;
            std::string op;
            std::string roleId;
            // Conditions on other columns, and entries that are no triple, stay as the page sent
            // them.
            if (!triple.isArray() || triple.size() != 3 || !FormatJsonValue(field, triple[0]) ||
                !EqualsNoCaseAscii(TrimAsciiSpace(field), "role_id"))
                continue;
            FormatJsonValue(op, triple[1]);
            FormatJsonValue(roleId, triple[2]);
            std::string classes;
            long long role = 0;
            // Just "=" with a whole-number id is accepted, since one role has to be known to look
            // up its classes.
            if (TrimAsciiSpace(op) != "=" || !ReadIdText(roleId, role) ||
                !ReadUserClasses(std::to_string(role), classes))
                return BuildFailureReply();
            // ["role_id","=","12"] for a role of type 4 becomes ["usr_cls_code","in","( 4 )"],
            // with " where role_id = 12 " as the membership. Without a condition on the role the
            // membership stays empty, and users who hold any role at all are left out.
            membership = " where role_id = " + std::to_string(role) + " ";
            triple = Json::Value(Json::arrayValue);
            triple.append("usr_cls_code");
            triple.append("in");
            triple.append(classes);
        }
    }
    // The listing reads its parameter as text, so the changed conditions are written out again.
    std::string withClasses;
    WriteJsonStyled(root, withClasses);
    std::string level = GetSysEnv().GetManagementLevelCode();
    // A code of blanks alone becomes empty, as erase then removes the whole text.
    level.erase(0, level.find_first_not_of(' '));
    // The level is matched as a prefix: "01" gives the pattern "01%", which takes in "01" and
    // "0102", and an empty level matches all codes. Escaping makes a "%" or "_" within the code
    // match just itself.
    return RunUserListing(withClasses, WithColumn(kShownColumns, "usr_cls_code", "a.usr_cls_code"),
                          std::string(kUsersAndLevels) +
                              " and a.USR_ID not in ( select distinct USR_ID from RL_USR_ROLE" + membership +
                              " ) and c.MGT_LEVEL_CODE like " + QuoteSqlPattern(EscapeLikeText(level) + "%") +
                              " escape '\\'",
                          {"a.login_name", "a.usr_name", "a.unit_code", "a.unit_name", "a.fix_tel",
                           "a.usr_cls_code", "c.mgt_level_name", "mgt_level"},
                          0);
}
