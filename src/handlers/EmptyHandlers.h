#pragma once
// Handlers of commands that have a row in the command table but no work behind it, and the hooks of
// "Test_test".

#include <string>

// Shared by every command with nothing behind it: ignores the parameter and answers the empty text.
std::string EmptyCommandHandler(std::string parameter);

// The hooks of "Test_test": the pre-hook lets the command run (1), the post-hook answers 0, which the
// dispatcher ignores. Both ignore the parameter.
int TestPreHook(std::string parameter);
int TestPostHook(std::string parameter);
