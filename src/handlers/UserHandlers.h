#pragma once
// Handlers of the user pages. The commands that write (and the name check) run in a transaction of
// their own; the import also deletes the temporary files it registered. The lists forward.

#include <string>

std::string user_create(std::string parameter);
std::string user_modify(std::string parameter);
std::string user_remove(std::string parameter);
std::string user_list(std::string parameter);
std::string user_checkLoginName(std::string parameter);
std::string user_detail(std::string parameter);
std::string user_modifyLoginPwd(std::string parameter);
std::string user_resetLoginPwd(std::string parameter);
std::string user_importUsers(std::string parameter);
std::string user_exportUsers(std::string parameter);
std::string user_findReceiver(std::string parameter);
