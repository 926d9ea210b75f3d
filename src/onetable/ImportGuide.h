#pragma once
// The guide that tells the import script what to read and where to write (global "jsonGuide").

#include <string>

class CCellPlaces;

// The beginning of every error the scripts' file library raises (data/scripts/lib/files.lua).
inline constexpr const char* kScriptFileFault = "文件读写失败";

// The guide of one import run from the command's parameter ("task_id", "setting" with its target and
// relation), the work folder (ending with "/"), the check and list file names and the input file. Built
// as JSON, so quotes in names stay valid. Writes the indicator dictionary into the work folder when the
// setting names an indicator set. The empty text when a key is missing, a relation member holds fewer
// than six rows or the form has no report type. With `places`, each relation member gains the places
// its cell declares (-1 for none), by which the script refuses a real beyond precision.
std::string BuildImportGuide(const std::string& parameter, const std::string& workFolder,
                             const std::string& checkFile, const std::string& listFile,
                             const std::string& inputFile, const CCellPlaces* places = nullptr);

// Runs the import script (a file name in the program's import script folder) with the guide; answers
// its last result as text, or {"state":"0", "value":"LUA数据转置失败"} when it cannot be loaded or raises.
// `fileFault`, when given, receives the script's error when it raised because a file could not be read
// or written (the scripts' file library), and is emptied otherwise.
std::string InvokeLuaExchange(const std::string& scriptName, const std::string& guide,
                              std::string* fileFault = nullptr);
