#pragma once
// One run of a Lua script: a fresh interpreter with the standard libraries only, the inputs as global
// strings (or written by the caller as the head of a generated script), the script file run in
// protected mode with all its results kept, the wanted results read from the stack, the interpreter
// closed. Scripts never call back into the program but to name the files they write beside their
// targets (side_file_name, side_file_ended: data/scripts/lib/files.lua); bulky data travels through files.
//
// Everything exchanged with our scripts is UTF-8 (paths, globals, generated Lua, results): no code-page
// conversion happens here.
#include <string>
#include <utility>
#include <vector>

#include "util/Text.h"

enum class LuaResultKind { Text, Truth };

// A result to read: its stack position counted from the top (-1 the last value returned) and its kind.
struct LuaResultSlot {
    int position = -1;
    LuaResultKind kind = LuaResultKind::Text;
};

using LuaGlobalList = std::vector<std::pair<std::string, std::string>>;

struct LuaRunOutcome {
    bool failed = false;
    // When failed: the error message, ready for a reply (see PrepareLuaErrorText).
    std::string errorText;
    // When failed: the same message as the interpreter gave it (or why the run was stopped), for the
    // replies that carry it unchanged, JSON-escaped.
    std::string message;
    // One entry per slot, in slot order: the text of a Text slot (empty for a value that is neither a
    // string nor a number, or a position past the results) and the truth of a Truth slot.
    StringList texts;
    std::vector<bool> truths;
};

// Runs the script file. With setDirectory the process's current folder is the program folder during
// the run and returns to the previous one afterwards. Runs are serialised by one process-wide lock
// (the current folder belongs to the whole process). Never throws.
//
// Every run is bounded: it fails, with a message saying why, when it runs longer than the preferences'
// [lua] runSeconds, asks for more memory than their memoryMB, or once RequestLuaRunsStop was called.
// The script file is read whole before it runs: a read that fails or ends early fails the run. A run
// whose error or returned texts tell a fault of a database (NoteEngineFaultText) or of a file the script
// read or wrote (the files library's "文件读写失败") counts that fault (CountDatabaseFaults for a
// database's, CountFileFaults for a file's): the caller fails as for a fault of its own, not as for the
// script's refusal.
LuaRunOutcome RunLuaFile(const std::string& scriptPath, bool setDirectory, const LuaGlobalList& globals,
                         const std::vector<LuaResultSlot>& results);

// Stops the run in progress, and refuses every later one, for the end of the program. Any thread.
void RequestLuaRunsStop();

// The limits a run is given (RunLuaFile takes them from the preferences).
struct LuaRunLimits {
    long long seconds = 600;
    long long megabytes = 1024;
};
// RunLuaFile with the limits given.
LuaRunOutcome RunLuaFileWithLimits(const std::string& scriptPath, bool setDirectory,
                                   const LuaGlobalList& globals, const std::vector<LuaResultSlot>& results,
                                   const LuaRunLimits& limits);

// An error text made safe for a JSON reply the way the pages expect: "\" becomes "/" and '"' becomes "'".
std::string PrepareLuaErrorText(const std::string& text);

// A Lua string literal with its double quotes: quotes, backslashes and control bytes escaped, other
// bytes (UTF-8 included) as they are.
std::string QuoteLuaString(const std::string& value);

// The head of a generated script: one line `name = "value"` per global, in order.
std::string BuildLuaAssignments(const LuaGlobalList& globals);
