/*
 * Creates, changes, removes and lists roles while keeping the single ORDER_NUM sequence of US_ROLE
 * intact. A role's subtree is the unbroken run of numbers that starts at its own, so creating a
 * role first opens a gap behind the parent's subtree, and removing one takes out a whole run. The
 * order of the statements matters, because they find their rows by these numbers. The writing
 * commands can fail after some statements have run and report that through the failure reply.
 */
#include "users/RoleTree.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// The columns a role's own statement sets; a page may not name them on creation.
bool IsPlacementColumn(const std::string& name) {
    // Case is ignored because SQL ignores it in column names: "layer" from a page would name LAYER
    // a second time in the insert.
    for (const char* column : {"LAYER", "ORDER_NUM", "SPE_CODE", "ROLE_ID"}) {
        if (EqualsNoCaseAscii(name, column))
            return true;
    }
    return false;
}

// The role's stored tree columns must not change through a plain modification.
bool KeepsTreePlace(const std::string& roleId, const StringList& names, const StringList& values) {
    RowList stored;
    if (!GetSysEnv().tryGetRows(
            "select LAYER, ORDER_NUM, SPE_CODE from US_ROLE where ROLE_ID=" + QuoteSqlText(roleId), stored))
        return false;
    // The order matches the select above, so index c stands for the same column in both.
    const char* treeColumns[] = {"LAYER", "ORDER_NUM", "SPE_CODE"};
    // Values are compared as text, so a stored 3 sent as "03" counts as a change. For a role that
    // does not exist any tree column is refused, while other columns pass and the update then
    // matches no row.
    for (size_t i = 0; i < names.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (EqualsNoCaseAscii(names[i], treeColumns[c]) && (stored.empty() || stored[0][c] != values[i]))
                return false;
        }
    }
    return true;
}

}  // namespace

// The return value tells whether the read worked, `found` whether there is a usable number.
// Callers must test both, as `order` keeps its old value when `found` is false.
bool TryGetRoleOrder(const std::string& roleId, int& order, bool& found) {
    std::string cell;
    found = false;
    if (!GetSysEnv().tryGetFirstCell("select ORDER_NUM from US_ROLE where ROLE_ID=" + QuoteSqlText(roleId),
                                     cell, found))
        return false;
    // An ORDER_NUM that is empty or no integer is treated like a missing role, which also keeps
    // std::stoi from throwing on such text.
    found = found && IsIntegerText(cell);
    if (found)
        order = std::stoi(cell);
    return true;
}

// Runs in a fixed order: check the name and columns, find the place, shift the later roles,
// insert, then read the new id back. Everything that can be refused from the parameter is refused
// before the first write.
std::string RoleRightCreateRole(const std::string& parameter) {
    std::string parentId;
    if (!ReadJsonId(parameter, "parent_id#", parentId))
        return BuildFailureReply();
    std::string roleName;
    ReadKey(parameter, "role_name#", roleName);
    CGSysEnv& env = GetSysEnv();
    bool taken = false;
    if (!env.tryHasRow("select 1 from US_ROLE where ROLE_NAME = " + QuoteSqlText(roleName) +
                           " and SPE_CODE = " + QuoteSqlText(env.GetSpecCode()),
                       taken))
        return BuildFailureReply();
    if (taken)
        return BuildFailureReply("角色名已存在");
    // Both keys leave the copy before its members are taken as columns: parent_id serves to find
    // the place, and spe_code would be refused below as a placement column.
    std::string columns = parameter;
    SetJsonPathValue("parent_id#", JsonRemove, "", columns);
    SetJsonPathValue("spe_code#", JsonRemove, "", columns);
    StringList values;
    StringList names;
    bool known = false;
    // Without any column left, the insert's column list would start with a comma, so an empty set
    // is refused too.
    if (!GetJsonObjectMembers(values, names, columns) || names.empty() ||
        !CheckTableColumns(kRoleTable, names, known) || !known ||
        std::any_of(names.begin(), names.end(), IsPlacementColumn))
        return BuildFailureReply();

    RowList parent;
    if (!env.tryGetRows(
            " select LAYER, ORDER_NUM, SPE_CODE from US_ROLE where ROLE_ID=" + QuoteSqlText(parentId) + " ",
            parent) ||
        parent.empty() || !IsIntegerText(parent[0][1]))
        return BuildFailureReply();
    // The new role takes its speciality from the parent, whatever the page sent.
    const std::string parentSpec = parent[0][2];
    int layer = 0;
    int position = 0;
    bool parentFound = false;
    if (!TreeInsertPosition(std::stoi(parent[0][1]), parentFound, layer, position, kRoleTable, kOrderColumn,
                            kLayerColumn) ||
        !parentFound)
        return BuildFailureReply();
    // Makes room before the insert. If the parent's subtree runs from 4 to 6, the position is 7:
    // the roles from 7 on move up by one and the new role gets 7. Inserted first, it would share
    // that number and be shifted along.
    if (env.updateDB(" update US_ROLE set ORDER_NUM = ORDER_NUM+1 where ORDER_NUM >= " +
                     std::to_string(position) + " ") != 0)
        return BuildFailureReply();

    // `layer` is the parent's, so a parent on layer 2 gives a child on layer 3.
    std::string layerText = std::to_string(layer + 1);
    std::string positionText = std::to_string(position);
    // The page's values are bound and the placement values quoted into the text. The id is the
    // highest one plus one, worked out by the insert itself: 1, 2 and 9 give 10.
    std::string insert = " insert into US_ROLE( " + JoinTexts(names, ",") +
                         ", LAYER, ORDER_NUM, SPE_CODE, ROLE_ID ) values ( " +
                         JoinPlaceholders(names.size()) + "," + QuoteSqlText(layerText) + "," +
                         QuoteSqlText(positionText) + "," + QuoteSqlText(parentSpec) +
                         ",( select ifnull(max(ROLE_ID),0)+1 from US_ROLE ) ) ";
    if (compileSinDB(insert, values) != 0)
        return BuildFailureReply();

    // The database chose the id, so the row is looked up by its place, which the shift above had
    // just freed.
    std::string roleId;
    bool found = false;
    if (!env.tryGetFirstCell(" select ROLE_ID from US_ROLE where LAYER=" + layerText + " and ORDER_NUM=" +
                                 positionText + " and SPE_CODE=" + QuoteSqlText(parentSpec) + " ",
                             roleId, found) ||
        !found)
        return BuildFailureReply();
    return "{\"state\":\"1\",\"value\":\"成功\",\"role_id\":" + QuoteJsonText(roleId) + "}";
}

std::string RoleRightModifyRole(const std::string& parameter) {
    std::string roleId;
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId))
        return BuildFailureReply();
    StringList values;
    StringList names;
    bool known = false;
    // The whole parameter is read as column values, ROLE_ID included, so a single member that is
    // no US_ROLE column refuses the change.
    if (!GetJsonObjectMembers(values, names, parameter) || !CheckTableColumns(kRoleTable, names, known) ||
        !known || !KeepsTreePlace(roleId, names, values))
        return BuildFailureReply();
    // The id goes last because the where clause holds the last placeholder.
    values.push_back(roleId);
    if (compileSinDB(" update US_ROLE set " + JoinAssignments(names) + " where ROLE_ID=? ", values) != 0)
        return BuildFailureReply();
    return BuildSuccessReply("成功");
}

std::string RoleRightRemoveRole(const std::string& parameter) {
    std::string roleId;
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId))
        return BuildFailureReply();
    CGSysEnv& env = GetSysEnv();
    const std::string role = QuoteSqlText(roleId);
    int order = 0;
    bool found = false;
    if (!TryGetRoleOrder(roleId, order, found))
        return BuildFailureReply();
    if (!found) {
        // No such role: only rights and links that name it can go.
        if (env.deleteDB(" delete from RL_ROLE_RIGHT_CLS where role_id=" + role + " ") != 0 ||
            env.deleteDB(" delete from RL_USR_ROLE where role_id=" + role + " ") != 0)
            return BuildFailureReply();
        return BuildSuccessReply("成功");
    }
    // The descendants go with the role: left behind, they would hang under whichever role precedes them.
    int layer = 0;
    // `end` is the last ORDER_NUM of the subtree, itself included: a role at 4 with two
    // descendants ends at 6, and a role without any ends at its own number.
    int end = 0;
    if (!TreeSubtreeEnd(order, found, layer, end, kRoleTable, kOrderColumn, kLayerColumn) || !found)
        return BuildFailureReply();
    const std::string subtree = "( select ROLE_ID from US_ROLE where ORDER_NUM>=" + std::to_string(order) +
                                " and ORDER_NUM<=" + std::to_string(end) + " )";
    // Rights and links go first, because the subquery finds their roles through US_ROLE. Once the
    // subtree is deleted and the gap closed, the same numbers would match the roles that followed
    // it.
    if (env.deleteDB(" delete from RL_ROLE_RIGHT_CLS where role_id in " + subtree) != 0 ||
        env.deleteDB(" delete from RL_USR_ROLE where role_id in " + subtree) != 0 ||
        !TreeDeleteSubtree(order, end, kRoleTable, kOrderColumn))
        return BuildFailureReply();
    return BuildSuccessReply("成功");
}

std::string RoleRightFindRoleBySpec(const std::string& parameter) {
    std::string specCode;
    std::string field;
    if (!ReadKey(parameter, "SPE_CODE#", specCode) || !ReadKey(parameter, "FIELD#", field))
        return BuildFailureReply();
    RowList rows;
    if (!ParseJsonRows(rows, field))
        return BuildFailureReply();
    StringList columns = FirstTexts(rows);
    bool known = false;
    std::string listed;
    // The column names enter the statement as text, so they must be known US_ROLE columns. An
    // empty `listed` means no restriction, and the " and " is then left out below.
    if (!CheckTableColumns(kRoleTable, columns, known) || !known || !TryBuildRoleListCondition(listed))
        return BuildFailureReply();
    return GetSysEnv().queryToJson(" select " + JoinTexts(columns, ",") + " from US_ROLE where SPE_CODE=" +
                                       QuoteSqlText(specCode) + (listed.empty() ? "" : " and " + listed) +
                                       " order by ORDER_NUM",
                                   2, 0);
}
