/*
 * Guards changes to roles before they start. The handlers that change a role, its rights, forms,
 * users or menus go through RunForRole, which asks whether the session may change the role named
 * in the request and only then runs the command. Most of these commands then open a transaction of
 * their own. The creation of a role is guarded through its parent, since the new role has no
 * number yet. The find handlers call their implementations directly, with the request passed
 * through unchanged.
 */
#include "handlers/RoleRightHandlers.h"

#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "users/RightLookups.h"
#include "users/RoleInherit.h"
#include "users/RoleMenus.h"
#include "users/RoleRights.h"
#include "users/RoleTree.h"
#include "users/RoleUsers.h"

namespace {

// Runs a command that changes the role named by the key once the session may change that role; a role
// that is no whole number is left to the command, which refuses it.
template <typename Command>
std::string RunForRole(const std::string& parameter, const char* key, Command command,
                       std::string (*refuse)(const std::string&) = RefuseRoleWithoutRight) {
    // Filled by ReadJsonId and used only when that returns true, so the refusal check is not given
    // an id that could not be read.
    std::string roleId;
    // The refusal text doubles as the verdict: empty means the session may go on, and anything
    // else is the finished reply, returned as it is. With a ROLE_ID# of 12, refuse is called with
    // "12" and an empty result lets the command run; with a ROLE_ID# of abc the check is skipped
    // and the command runs at once. A command passed in here must therefore reject an unreadable
    // id itself.
    if (ReadJsonId(parameter, key, roleId))
        if (std::string refusal = refuse(roleId); !refusal.empty())
            return refusal;
    // The command is called at most once, and its reply, whether success or failure, is returned
    // unchanged.
    return command();
}

}  // namespace

std::string roleRight_findRoleBySpec(std::string parameter) {
    return RoleRightFindRoleBySpec(parameter);
}

std::string roleRight_findAllRightClass(std::string parameter) {
    return RoleRightFindAllRightClass(parameter);
}

std::string roleRight_findRightClassByRole(std::string parameter) {
    return RoleRightFindRightClassByRole(parameter);
}

std::string roleRight_findRoleRight(std::string parameter) {
    return RoleRightFindRoleRight(parameter);
}

// The guard is the outer call and the transaction the inner one; turning them round would begin a
// transaction even for a request that is refused.
std::string roleRight_saveRoleRightCls(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightSaveRoleRightCls(parameter); }); });
}

// Reads parent_id# instead of ROLE_ID# and replaces the default refusal with
// RefuseRoleParentWithoutRight, because the right in question is the one over the parent under
// which the new role is placed.
std::string roleRight_createRole(std::string parameter) {
    return RunForRole(
        parameter, "parent_id#", [&] { return RunTransaction([&] { return RoleRightCreateRole(parameter); }); },
        RefuseRoleParentWithoutRight);
}

std::string roleRight_modifyRole(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightModifyRole(parameter); }); });
}

std::string roleRight_removeRole(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightRemoveRole(parameter); }); });
}

std::string roleRight_extendParentRight(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightExtendParentRight(parameter); }); });
}

std::string roleRight_extendChildRight(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightExtendChildRight(parameter); }); });
}

std::string roleRight_extendAllChildsRight(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#", [&] {
        return RunTransaction([&] { return RoleRightExtendAllChildsRight(parameter); });
    });
}

std::string roleRight_findFormsByRole(std::string parameter) {
    return RoleRightFindFormsByRole(parameter);
}

std::string roleRight_saveFormRight(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightSaveFormRight(parameter); }); });
}

std::string roleRight_saveCheck(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightSaveCheck(parameter); }); });
}

std::string roleRight_saveCollect(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightSaveCollect(parameter); }); });
}

std::string roleRight_saveCompute(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightSaveCompute(parameter); }); });
}

std::string roleRight_saveIndicatorRight(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightSaveIndicatorRight(parameter); }); });
}

std::string roleRight_saveReportRuleRight(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#", [&] {
        return RunTransaction([&] { return RoleRightSaveReportRuleRight(parameter); });
    });
}

std::string roleRight_saveRoleRight(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightSaveRoleRight(parameter); }); });
}

std::string roleRight_findUsersByRole(std::string parameter) {
    return RoleRightFindUsersByRole(parameter);
}

std::string roleRight_createUsers(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightCreateUsers(parameter); }); });
}

std::string roleRight_createAllUsers(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightCreateAllUsers(parameter); }); });
}

std::string roleRight_removeUsers(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#",
                      [&] { return RunTransaction([&] { return RoleRightRemoveUsers(parameter); }); });
}

std::string roleRight_findNoAssignUsers(std::string parameter) {
    return RoleRightFindNoAssignUsers(parameter);
}

// The guard applies, but no transaction is opened here, so this handler does not group the
// statements of RoleRightRemoveAllUsers.
std::string roleRight_removeAllUsers(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#", [&] { return RoleRightRemoveAllUsers(parameter); });
}

std::string roleRight_modifyRoleCurMenu(std::string parameter) {
    return RunForRole(parameter, "ROLE_ID#", [&] { return RoleRightModifyRoleCurMenu(parameter); });
}

std::string roleRight_findRoleCurMenu(std::string parameter) {
    return RoleRightFindRoleCurMenu(parameter);
}

std::string roleRight_findMenusByRole(std::string parameter) {
    return RoleRightFindMenusByRole(parameter);
}
