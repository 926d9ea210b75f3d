#pragma once
// POSIX record locks belong to the process and the file: closing any descriptor of a database's file
// drops every lock the process's connections hold on it, and the engine goes on as if it held them, so
// that another process may write the same pages at the same time. The database layer therefore notes
// every file its connections open, the databases' journals included, and the file layer opens none of
// them: a database's file is read, checked or copied only through the engine.

#include <string>

// A file a database connection of this process opened (named by the engine's handle of it), and closed.
void NoteDatabaseFileOpened(const void* handle, const std::string& path);
void NoteDatabaseFileClosed(const void* handle);
// Whether the file at `path` (a link followed) is one a database connection of this process holds open.
bool IsHeldDatabaseFile(const std::string& path);
// open(2) of `path`, refused when it names a file a database connection of this process holds: -1 then,
// errno EBUSY, and why on standard error.
int OpenUnheldFile(const std::string& path, int flags, int mode = 0);
