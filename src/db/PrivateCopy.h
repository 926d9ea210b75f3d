#pragma once
// A database file that others could read, replaced by a copy of its user's alone: a descriptor another
// user opened on the file before (a folder laid out or restored open to others) keeps the old file, and
// reads nothing written from then on. Taking the rights away would not do: an open descriptor keeps
// them.

#include <string>

// A regular file that begins with the engine's header. Read before any connection of the process holds
// it (the file layer refuses a held one).
bool IsDatabaseFile(const std::string& path);

// Replaces the database at `path` by a copy made through the engine's backup (a hot journal beside it
// rolled back first), with its user's rights alone (a read-only one stays read-only), synced, then
// renamed over it, and its folder synced. The caller guarantees that no connection of this process and
// no other Tabron has the file open (it holds the program folder alone): the engine's locks are no
// guard against a process that keeps writing to the file it opened. False, the file as it was and no
// copy left, with the reason in `error`, when the copy cannot be made whole, or a journal or
// write-ahead log stays beside the file (another program's unfinished work, which belongs to the old
// file). A copy a killed start left is removed first.
bool ReplaceWithPrivateCopy(const std::string& path, std::string& error);
