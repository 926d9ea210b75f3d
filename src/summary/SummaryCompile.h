#pragma once
// Compiling the style of a summary table into its Lua formula and its row and column items, through
// the compile scripts of the summary compile folder: the style's data sources are checked, their
// indicator dictionaries and the maps file written, stage 1 (totalJsonToLua.lua) compiles the items,
// stage 2 (the guide, Tal_GetStyleWord.lua, totalCalculate.lua) writes the formula and the word file.

#include <string>
#include <vector>

#include "util/Text.h"

// The summary compile folder, ending with "/".
std::string GetSummaryCompileFolder();

// The data sources of one layer of a style's "setting", in row order.
struct StyleLayer {
    std::string name;  // the member name of the layer
    StringList aliases, forms, periods, labels;
};

// Reads "iset_code" (first cells) and the layers of "setting" (member names in text order). Answers
// {"state":"1"} or {"state":"0","value":"传入参数不符要求"}.
std::string ReadStyleDataSources(const std::string& style, StringList& setCodes,
                                 std::vector<StyleLayer>& layers);

// The data-source entries that stand before a compiled formula, one "{layer,alias,period}," per source
// (the period resolved), as Lua text. Answers {"state":"1"} or a failure.
std::string BuildStyleSourceList(const std::string& style, std::string& entries);

// The form's sub-tables as a Lua table entry of the maps file; false (a failure reply in `entry`) when
// the form or its structure is missing or cannot be read.
[[nodiscard]] bool FormStruToLuaTable(const std::string& formCode, std::string& entry);

// Compiles the style of the summary table of the parameter {"table_id":"...","style":<style>} and
// answers the result as a reply. A failed compile also sets the table's COMPILE_STATE to 2.
void CompileSummaryStyle(std::string& answer, const std::string& parameter);
std::string RunSummaryStyleCompile(const std::string& parameter);

// Stores the style of a summary table: "table_id" (a whole number) and "style" (a JSON value), and
// marks the table to be compiled (state 3).
std::string CollectRptDesignSaveCollectRptStyle(const std::string& parameter);
