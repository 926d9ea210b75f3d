#pragma once
// The result of a SELECT on the main database written as a separated text file in the system code
// page (UTF-8 when it must), one line per row, no header, NULL as the empty text, line ends CR LF.

#include <string>

// Writes the rows beside the target, each value converted from UTF-8 to the system code page (a value
// that is not UTF-8 is taken as it stands) -- or, when a value holds a character the code page lacks,
// the whole file in UTF-8 with its byte-order mark, which the importers read as such, rather than that
// character lost to "?" -- and puts the file in place whole with the command's commit
// (at once outside a transaction), replacing a file of that name. 0 on success; -1 when the query or a
// write fails, or the file cannot take its name: nothing is left beside the target then, and a file at
// the target is as it was. Nothing is shown.
// Each value is written as QuoteDelimitedField carries it for the separator (blanks at its ends kept
// bare): one holding the separator, or beginning with a double quote, in double quotes.
int ExportQueryToTxtFile(const std::string& sql, const std::string& target, char separator);
// The rows written as ExportQueryToTxtFile writes them, but always in the stored UTF-8 (no byte-order
// mark), beside the target and put in place whole with the command's commit. False as
// ExportQueryForCommit.
[[nodiscard]] bool ExportQuotedQueryForCommit(const std::string& sql, const std::string& target,
                                              char separator);
// The rows written as exportQueryToFile writes them (`raw`: the stored UTF-8; `binary`: line feeds kept),
// beside the target, and put in place whole with the command's commit (at once outside a transaction).
// False when the query or a write fails, or the file cannot take its name: nothing is left beside the
// target then, and a file at the target is as it was.
[[nodiscard]] bool ExportQueryForCommit(const std::string& sql, const std::string& target,
                                        const std::string& separator, bool raw, bool binary);
