#pragma once
// Handlers of the login group, each with logic of its own and none in a transaction.

#include <string>

// The first-login question: when the session's registration row in CL_USERS_LOGIN is not initialised,
// asks "是否进入系统初始化？" and on OK runs the first-login initialisation. Always {"state":"1"}.
std::string login_login(std::string parameter);
// Back to the local login page: {"state":"1"}.
std::string login_logout(std::string parameter);
// The local login page's command: brings an older main database up to date, checks the user and, for
// the system class, installs the system menu. Answers the login check's reply, or the version failure.
std::string login_login_local(std::string parameter);
// Minimises the main window (the program goes on); the empty text.
std::string login_exit_local(std::string parameter);

// The upgrade due for the newest csversion row: the empty text when the database may be used, else
// the failure reply.
std::string UpgradeMainDatabase();
