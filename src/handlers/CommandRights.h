#pragma once
// What the session's user may do, asked of every command of the table before it reads or writes
// anything: each command names the items, reports, users, levels, roles or periods it reaches (the
// parameter members that carry them) and the right each needs, and the rights place answers
// (users/SessionRights.h, users/RightLookups.h and the rights of each kind of item). A command whose
// work lists only what the session may see, or reaches no item, is open. The command line (--run, no
// user) may do everything.

#include <string>

#include "util/Text.h"

// The refusal of the command for the session (in words, as a failure reply; a failure when the rights
// cannot be read); the empty text when it may run. A command the table does not know is refused.
std::string RefuseCommandRights(const std::string& name, const std::string& parameter);

// The names of the commands the rights table holds, in its order.
StringList ListCommandRightNames();
