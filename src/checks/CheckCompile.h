#pragma once
// Compiling a check into its Lua and page scripts through the shipped compile script: the check text,
// the map of its data-source forms and their indicator dictionaries go into the compile folder, the
// script writes Result.lua, and the result is stored in the check's CK_CHECK row.

#include <string>

// The compile folder, ending with "/".
std::string GetCheckCompileFolder();
// The folder of the data-entry pages' check scripts, ending with "/".
std::string GetCheckScriptFolder();

// Writes a set's missing dictionary ("<base>.lua", and its side file when large) into a compile folder.
// The file is a cache of that version of the set: written inside a command, it goes again when the
// command rolls back, as the version may never have been stored. False when it cannot be written.
bool WriteDictionaryCache(const std::string& set, const std::string& base, const std::string& folder);

// Appends one form's entries of a compiler's maps file (Comparison, Tablemode, NormList, each entry
// followed by a comma) from its STRU_DESC, writing the dictionaries of its sets that the folder lacks.
// False with the message when a set is unknown or its dictionary cannot be written.
bool AppendFormMapEntries(const std::string& form, const std::string& tabTypeId,
                          const std::string& structureText, const std::string& folder,
                          std::string& comparison, std::string& tablemode, std::string& normList,
                          std::string& message);

// Compiles the check named by the parameter {"check_code":"...","check_object":<data sources>} and
// answers the result as a reply. A failed compile also sets the check's COMPILE_STATE to 2.
void CompileCheck(std::string& answer, const std::string& parameter);
std::string CompileCheckByLua(const std::string& parameter);

// Writes the page script CHK_<code>_<time>.js (the text JSON-escaped as stored) and removes the
// check's older page scripts. 1 when written, 0 otherwise.
int WriteCheckJsFile(const std::string& checkCode, const std::string& script, const std::string& compileTime);
