#pragma once
// Handlers of the speciality page and of the login page's registries of servers and local users. The
// writing speciality commands run in a transaction of their own; the listings and the registries
// forward without one, so each registry statement takes effect on its own.
#include <string>

std::string Speciality_Modify(std::string parameter);
std::string Speciality_Create(std::string parameter);
std::string Speciality_Remove(std::string parameter);
std::string Speciality_List(std::string parameter);
std::string Speciality_SaveAdmins(std::string parameter);
std::string Speciality_findAdmins(std::string parameter);
std::string Speciality_findNoAssignUsers(std::string parameter);
std::string LocalUsrReg_DeleteClientUser(std::string parameter);
std::string LocalUsrReg_UpdateClientUser(std::string parameter);
std::string LocalUsrReg_InsertClientUser(std::string parameter);
std::string LocalUsrReg_GetClientUserList(std::string parameter);
std::string SvrReg_DeleteSvrItems(std::string parameter);
std::string SvrReg_UpdateSvrItems(std::string parameter);
std::string SvrReg_InsertSvrItems(std::string parameter);
std::string SvrReg_GetSvrList(std::string parameter);
