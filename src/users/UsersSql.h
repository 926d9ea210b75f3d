#pragma once
// Small helpers shared by the commands of users, specialities, roles and rights.

#include <string>

#include "util/AsciiText.h"

#include "util/Text.h"

// Reads the member at a key path of the parameter, names matched without regard to case. False when it
// cannot be read (a missing member, a parameter that is no JSON object); `out` is then the empty text.
bool ReadKey(const std::string& parameter, const std::string& path, std::string& out);

// The first cell of the first row of a query on the main database (NULL as the empty text). False when
// the query gives no row or fails.
bool QueryFirstCell(const std::string& sql, std::string& cell);

// The texts with the separator between each two.
std::string JoinTexts(const StringList& texts, const std::string& separator);

// "?,?,...": one statement parameter per value.
std::string JoinPlaceholders(size_t count);

// "name1 = ?,name2 = ?,...": one assignment per column, each taking a statement parameter.
std::string JoinAssignments(const StringList& columns);

// The first text of every row (rows without texts give nothing).
StringList FirstTexts(const RowList& rows);

// {"state":"1"} joined with a JSON object text into one object: "state" first, then the members of the
// object as the text writes them. A text that is no object (after blanks) is answered as
// {"state":"1"} alone.
std::string JoinStateOne(const std::string& objectText);

// The text as a LIKE pattern that matches it literally: "\", "%" and "_" escaped with "\". Use it
// with the clause escape '\'.
std::string EscapeLikeText(const std::string& text);
