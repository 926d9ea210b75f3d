#pragma once
// What is asked of a command from outside the program before it runs: through the page bridge, only
// the login page's commands before a user has logged in; through the bridge and --run, only the files a
// page may name in a command's file parameters (env/CommandFiles.h), and then what the session's user
// may do (handlers/CommandRights.h; --run has no user and may do everything).

#include <string>

// The refusal of a command whose file parameter names a file a page may not (in words, as a failure
// reply); the empty text when every file parameter of the command may be used.
std::string RefuseCommandFiles(const std::string& name, const std::string& parameter);

// Whether the command runs while no user is logged in (the login page's own commands).
bool RunsBeforeLogin(const std::string& name);

// DispatchOutsideCommand for the page bridge: before a login, a command other than the login page's
// answers {"state":"0","value":"请先登录"}, and a command whose file parameters name a file a page may
// not is answered with the refusal; neither runs. An unknown name stays unknown (0).
int DispatchPageCommand(const std::string& name, const std::string& parameter, std::string& reply);

// The same for --run, which needs no login.
int DispatchRunCommand(const std::string& name, const std::string& parameter, std::string& reply);
