#include "users/RoleInherit.h"

#include <vector>

#include "db/DatabaseHolder.h"
#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RoleTree.h"
#include "util/Text.h"

namespace {

// The role, its class and its place in the tree, as every copy starts; false for a bad parameter, an
// unknown role or a role that cannot be read (each fails the copy alike).
struct RightCopy {
    std::string role;        // ROLE_ID as an SQL literal
    std::string rightClass;  // RIGHT_CLS_ID as an SQL literal
    int order = 0;
};

bool ReadRightCopy(const std::string& parameter, RightCopy& copy) {
    std::string roleId;
    std::string rightClass;
    bool found = false;
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId) || !ReadJsonId(parameter, "RIGHT_CLS_ID#", rightClass) ||
        !TryGetRoleOrder(roleId, copy.order, found) || !found)
        return false;
    copy.role = QuoteSqlText(roleId);
    copy.rightClass = QuoteSqlText(rightClass);
    return true;
}

// The giver's row of the class, read by the insert itself.
std::string GiverRow(const RightCopy& copy) {
    return " RIGHT_CONTENT, IF_DESIGNER from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=" + copy.rightClass +
           " and ROLE_ID=" + copy.role + " ";
}

const char* const kInsertRight =
    " insert into RL_ROLE_RIGHT_CLS( ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT, IF_DESIGNER ) ";

}  // namespace

std::string RoleRightExtendParentRight(const std::string& parameter) {
    RightCopy copy;
    int parentOrder = 0;
    if (!ReadRightCopy(parameter, copy) ||
        !TreeParentOrder(copy.order, parentOrder, kRoleTable, kOrderColumn, kLayerColumn) || parentOrder == 0)
        return BuildFailureReply();
    // The role's own row of the class goes first (deleting none is no failure), so the copy stays single.
    StringList statements{" delete from RL_ROLE_RIGHT_CLS where ROLE_ID=" + copy.role +
                          " and RIGHT_CLS_ID=" + copy.rightClass + " "};
    statements.push_back(
        kInsertRight + std::string("select ") + copy.role + ", " + copy.rightClass +
        ", RIGHT_CONTENT, IF_DESIGNER from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=" + copy.rightClass +
        " and ROLE_ID in ( select ROLE_ID from US_ROLE where ORDER_NUM=" + std::to_string(parentOrder) +
        " ) ");
    if (GetSysEnv().compileDB(statements) != 0)
        return BuildFailureReply();
    return BuildSuccessReply("继承上级用户组成功");
}

std::string RoleRightExtendChildRight(const std::string& parameter) {
    RightCopy copy;
    std::vector<int> children;
    bool found = false;
    if (!ReadRightCopy(parameter, copy) ||
        !TreeLayerNodes(copy.order, found, children, kRoleTable, kOrderColumn, kLayerColumn) || !found)
        return BuildFailureReply();
    StringList orders;
    StringList selects;
    for (int child : children) {
        orders.push_back(std::to_string(child));
        selects.push_back(" select ( select ROLE_ID from US_ROLE where ORDER_NUM=" + std::to_string(child) +
                          " ), " + copy.rightClass + "," + GiverRow(copy));
    }
    CGSysEnv& env = GetSysEnv();
    // Without children the insert below selects from nothing and fails, as it always has.
    if (env.deleteDB(" delete from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=" + copy.rightClass +
                     " and ROLE_ID in ( select ROLE_ID from US_ROLE where ORDER_NUM in (" +
                     JoinTexts(orders, ",") + ") ) ") != 0 ||
        env.insertDB(kInsertRight + std::string("select * from (") + JoinTexts(selects, " union") + " )") !=
            0)
        return BuildFailureReply();
    return BuildSuccessReply("成功");
}

std::string RoleRightExtendAllChildsRight(const std::string& parameter) {
    RightCopy copy;
    int layer = 0;
    int end = 0;
    bool found = false;
    if (!ReadRightCopy(parameter, copy) ||
        !TreeSubtreeEnd(copy.order, found, layer, end, kRoleTable, kOrderColumn, kLayerColumn) || !found)
        return BuildFailureReply();
    const std::string range =
        " where ORDER_NUM>" + std::to_string(copy.order) + " and ORDER_NUM<=" + std::to_string(end) + " ";
    CGSysEnv& env = GetSysEnv();
    RowList descendants;
    if (!env.tryGetRows(" select ROLE_ID from US_ROLE" + range, descendants) ||
        env.deleteDB(" delete from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=" + copy.rightClass +
                     " and ROLE_ID in ( select ROLE_ID from US_ROLE" + range + ") ") != 0 ||
        env.compileMulDB(kInsertRight + std::string("select ?, ") + copy.rightClass + "," + GiverRow(copy),
                         descendants) != 0)
        return BuildFailureReply();
    return BuildSuccessReply("成功");
}
