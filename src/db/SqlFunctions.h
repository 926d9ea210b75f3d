#pragma once
// The SQL functions every connection of ours offers besides SQLite's own:
//   charindex(needle, text [, start])  1-based character position of needle in text, 0 when absent
//   decode(value, match, then, else)   then when value equals match (same storage class), else else
//   round_places(value, places)        a number rounded as RoundNumberTextToPlaces (util/NumberText.h)
//                                      rounds its text, keeping its storage class; any other value as is
//   fits_real_digits(value, places)    1 when a real keeps its digits at its places (FitsRealDigits), else 0
//   value_record(value, ...)           the values as one blob, each its storage class and every bit of it
//                                      (below): two records are equal exactly when their values are the
//                                      same values of the same classes, which one read of a row can compare
// The first two answer NULL when one of their first two arguments is NULL.

#include <cstddef>
#include <string_view>

struct sqlite3;

// A value_record element: its storage class (one byte, SQLITE_INTEGER … SQLITE_NULL), then an integer's
// or a real's 8 bytes, or a text's or a blob's length (4 bytes) and bytes; NULL nothing more (numbers in
// the machine's order: a record is compared in the process that made it).
// The size of the element at `at` of the record; 0 when the record ends there or is cut short.
size_t MeasureValueRecordElement(std::string_view record, size_t at);

// Registers charindex (2 and 3 arguments), decode (4 arguments), round_places and fits_real_digits (2)
// and value_record (any number) on the connection.
// Answers the engine's result code (SQLITE_OK when all are in place).
int RegisterSqlFunctions(sqlite3* connection);
