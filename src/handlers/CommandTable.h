#pragma once
// The command table: every command name a page may send, bound to its handler, and the dispatcher
// that finds and runs a row.

#include <span>
#include <string>

// A command handler: the page's JSON parameter text in, the reply text out.
using CommandHandler = std::string (*)(std::string parameter);
// A hook asked before (0 refuses the command) or called after the handler.
using CommandHook = int (*)(std::string parameter);

struct CommandEntry {
    std::string name;                  // group + "_" + method, mixed case as the pages write it
    CommandHandler handler = nullptr;  // nullptr while the command's subsystem is not built
    CommandHook preHook = nullptr;
    CommandHook postHook = nullptr;
};

// Runs the command named group + "_" + method (case and surrounding blanks ignored) with the
// parameter. Answers 1 when a handler ran (reply set to its answer); 0 when no row with a handler
// matched or the pre-hook refused (reply untouched).
int DispatchCommand(std::string name, std::string parameter, std::string& reply);

// DispatchCommand for a parameter from outside the program (the page bridge, --run): a bound command
// given a parameter that is not well-formed UTF-8 answers {"state":"0","value":"传入参数不正确"} without
// running, so that no command stores such text or echoes it into a reply.
int DispatchOutsideCommand(std::string name, std::string parameter, std::string& reply);

// The same over a given table: the first row, in table order, whose name matches and which has a
// handler is run.
int DispatchCommandIn(std::span<const CommandEntry> table, std::string name, std::string parameter,
                      std::string& reply);

// The row of the command named group + "_" + method (case and surrounding blanks ignored) that has a
// handler, or nullptr.
const CommandEntry* FindBoundCommand(std::span<const CommandEntry> table, std::string name);

// The 524 rows in their fixed order; built on first use and never changed afterwards.
std::span<const CommandEntry> GetCommandTable();
