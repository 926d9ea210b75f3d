#pragma once
// The start of every way the program runs commands (window, headless, --run): the databases opened as
// CGSysEnv::PrepareForCommands opens them, then a store made by an earlier version brought up to the
// indexes the commands read. No row and no reply changes.

#include <string>

// The empty text when commands can run; otherwise why not (the databases cannot be used). A missing
// index that cannot be made is told on standard error and does not stop the program: it only costs
// time.
std::string OpenStoreForCommands();
