/*
 * Binds the user commands to the functions of users/, passing parameter and reply through
 * untouched. The list, the detail and the receiver search forward directly; the other commands are
 * wrapped, so that their statements stand or fall together. A command added here that writes more
 * than once needs the same wrapper, or a failure midway would leave its earlier writes in place.
 */
#include "handlers/UserHandlers.h"

#include "handlers/HandlerFamily.h"
#include "users/Receivers.h"
#include "users/UserAdmin.h"
#include "users/UserImport.h"

std::string user_create(std::string parameter) {
    return RunTransaction([&] { return UserCreate(parameter); });
}

std::string user_modify(std::string parameter) {
    return RunTransaction([&] { return UserModify(parameter); });
}

std::string user_remove(std::string parameter) {
    return RunTransaction([&] { return UserRemove(parameter); });
}

std::string user_list(std::string parameter) {
    return UserList(parameter);
}

std::string user_checkLoginName(std::string parameter) {
    return RunTransaction([&] { return UserCheckLoginName(parameter); });
}

std::string user_detail(std::string parameter) {
    return UserDetail(parameter);
}

std::string user_modifyLoginPwd(std::string parameter) {
    return RunTransaction([&] { return UserModifyLoginPwd(parameter); });
}

std::string user_resetLoginPwd(std::string parameter) {
    return RunTransaction([&] { return UserResetLoginPwd(parameter); });
}

std::string user_importUsers(std::string parameter) {
    return RunTransactionWithCleanup([&] { return UserImportUsers(parameter); });
}

// Runs in a transaction like the commands that write, although user_list forwards without one.
std::string user_exportUsers(std::string parameter) {
    return RunTransaction([&] { return UserExportUsers(parameter); });
}

std::string user_findReceiver(std::string parameter) {
    return UserFindReceiver(parameter);
}
