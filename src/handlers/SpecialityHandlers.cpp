/*
 * Binds three groups of commands (specialities, local users, servers) to the functions of users/.
 * A speciality command that writes hands its call as a lambda to RunTransaction, whose result
 * becomes the reply; the other handlers return the call's reply directly. The lambdas capture the
 * parameter by reference, which holds because the handler's own copy lives until the reply is
 * returned.
 */
#include "handlers/SpecialityHandlers.h"

#include "handlers/HandlerFamily.h"
#include "users/LoginRegistry.h"
#include "users/Speciality.h"

std::string Speciality_Modify(std::string parameter) {
    return RunTransaction([&] { return SpecialityModify(parameter); });
}

std::string Speciality_Create(std::string parameter) {
    return RunTransaction([&] { return SpecialityCreate(parameter); });
}

std::string Speciality_Remove(std::string parameter) {
    return RunTransaction([&] { return SpecialityRemove(parameter); });
}

// The parameter is not read: whatever the caller sends, the listing is asked for with the same
// fixed argument, so a filter sent by a page has no effect here.
std::string Speciality_List(std::string parameter) {
    return SpecialityList("");
}

std::string Speciality_SaveAdmins(std::string parameter) {
    return RunTransaction([&] { return SpecialitySaveAdmins(parameter); });
}

std::string Speciality_findAdmins(std::string parameter) {
    return SpecialityFindAdmins(parameter);
}

std::string Speciality_findNoAssignUsers(std::string parameter) {
    return SpecialityFindNoAssignUsers(parameter);
}

std::string LocalUsrReg_DeleteClientUser(std::string parameter) {
    return LocalUsrRegDeleteClientUser(parameter);
}

std::string LocalUsrReg_UpdateClientUser(std::string parameter) {
    return LocalUsrRegUpdateClientUser(parameter);
}

std::string LocalUsrReg_InsertClientUser(std::string parameter) {
    return LocalUsrRegInsertClientUser(parameter);
}

std::string LocalUsrReg_GetClientUserList(std::string parameter) {
    return LocalUsrRegGetClientUserList(parameter);
}

std::string SvrReg_DeleteSvrItems(std::string parameter) {
    return SvrRegDeleteSvrItems(parameter);
}

std::string SvrReg_UpdateSvrItems(std::string parameter) {
    return SvrRegUpdateSvrItems(parameter);
}

std::string SvrReg_InsertSvrItems(std::string parameter) {
    return SvrRegInsertSvrItems(parameter);
}

std::string SvrReg_GetSvrList(std::string parameter) {
    return SvrRegGetSvrList(parameter);
}
