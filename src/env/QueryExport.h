#pragma once
// The result of a SELECT on the main database written as a separated text file in the system code
// page, one line per row, no header, NULL as the empty text, line ends CR LF.

#include <string>

// Writes the rows first as UTF-8 into target + "Temp", converts that into target + "Tmp" in the
// system code page (an export of pure ASCII needs no conversion) and renames the result to the target.
// 0 on success; -1 when the query fails, the conversion fails, or the target cannot take the file —
// an existing target is never replaced, and the intermediate file then stays beside it. Nothing is
// shown.
int ExportQueryToTxtFile(const std::string& sql, const std::string& target, const std::string& separator);
