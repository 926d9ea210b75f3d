#pragma once
// Where the running program file lives.

#include <string>

// Full path of the running executable ("/proc/self/exe" resolved); the empty text when unknown.
std::string GetProgramFilePath();
