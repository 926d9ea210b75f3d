#pragma once
// The SQL functions every connection of ours offers besides SQLite's own:
//   charindex(needle, text [, start])  1-based character position of needle in text, 0 when absent
//   decode(value, match, then, else)   then when value equals match (same storage class), else else
//   round_places(value, places)        a number rounded as RoundNumberTextToPlaces (util/NumberText.h)
//                                      rounds its text, keeping its storage class; any other value as is
//   fits_real_digits(value, places)    1 when a real keeps its digits at its places (FitsRealDigits), else 0
// The first two answer NULL when one of their first two arguments is NULL.

struct sqlite3;

// Registers charindex (2 and 3 arguments), decode (4 arguments), round_places and fits_real_digits (2)
// on the connection.
// Answers the engine's result code (SQLITE_OK when all are in place).
int RegisterSqlFunctions(sqlite3* connection);
