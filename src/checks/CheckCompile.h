#pragma once
// Compiling a check into its Lua and page scripts. The compiler comes with the check engine; until
// then a compile answers failure and records it, so no check is ever taken for compiled.

#include <string>

// Compiles the check named by the parameter {"check_code":"...","check_object":<data sources>} and
// answers the result as a reply. A failed compile also sets the check's COMPILE_STATE to 2.
void CompileCheck(std::string& answer, const std::string& parameter);
