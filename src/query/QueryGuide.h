#pragma once
// The query guide: the Lua script written for one run of a saved query, which describes the run in a
// table `guide`, loads query_include.lua from the search folder and returns what its execSQL returns.
// Nothing read from a saved query becomes Lua code: texts are written as escaped literals and the row
// limit only as a whole number.

#include <string>

// The search folder under the program folder, "/" at the end.
std::string GetQuerySearchFolder();

// The guide's text for the parameter text (ORIGIN_FORMULA of types "1" and "2", COMPILE_FORMULA of
// type "3"), the run's task id, type and formula number, and the key the script's views over the store
// begin with under a read fence (none without). False (nothing to write) when a source entry
// is not [alias, table type id, period] with a plain alias or its period cannot be resolved.
bool BuildQueryGuideText(const std::string& parameter, const std::string& taskId,
                         const std::string& formulaType, const std::string& formulaName, std::string& guide,
                         const std::string& fenceKey = std::string());

// Writes the guide file "tmp_search_guide_<task>.lua" of the search folder as UTF-8, registering it and
// the script's result files "tmp_que_info_<task>.txt" and "tmp_que_<task>.txt" for deletion first.
// False when the text cannot be built, a file cannot be registered or the guide cannot be written.
bool WriteQueryGuide(const std::string& parameter, const std::string& taskId, const std::string& formulaType,
                     const std::string& formulaName, const std::string& fenceKey = std::string());

// Runs the guide of the task in the program folder with the global WorkPathParam. True only when it ran
// and returned a true value and an empty (or no) message; `message` gets the last result, or the
// interpreter's error, with "\" as "/" and '"' as "'".
bool RunQueryGuide(const std::string& taskId, std::string& message);
