#pragma once
// Compiling the style of a summary table into Lua. The compiler comes with the summary formulas; until
// then a compile answers failure and records it, so no summary table is ever taken for compiled.

#include <string>

// Compiles the style of the summary table of the parameter {"table_id":"...","style":<style>} and
// answers the result as a reply. A failed compile also sets the table's COMPILE_STATE to 2.
void CompileSummaryStyle(std::string& answer, const std::string& parameter);
