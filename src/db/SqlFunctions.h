#pragma once
// The two SQL functions every connection of ours offers besides SQLite's own:
//   charindex(needle, text [, start])  1-based character position of needle in text, 0 when absent
//   decode(value, match, then, else)   then when value equals match (same storage class), else else
// Both answer NULL when one of their first two arguments is NULL.

struct sqlite3;

// Registers charindex (2 and 3 arguments) and decode (4 arguments) on the connection.
// Answers the engine's result code (SQLITE_OK when both are in place).
int RegisterSqlFunctions(sqlite3* connection);
