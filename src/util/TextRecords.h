#pragma once
// Delimited text files as a user's editor or spreadsheet writes them: the lines of the decoded text
// (ReadTextFileDecoded: UTF-8 with or without a byte-order mark, else the system code page), ended by
// LF or CR LF, each cut at the separator into fields that lose the blanks around them; a field in double
// quotes (blanks around them allowed, a doubled quote inside standing for one) is its text inside them as
// it stands, the separator included, as QuoteDelimitedField writes it and a spreadsheet does. A quote
// that does not close right before a separator or the line's end is plain text. Every record
// keeps the number of its line in the file (1 for the first), the number an editor shows, so that a
// refusal names the line and column the user can find.

#include <string>
#include <string_view>
#include <vector>

#include "util/Text.h"

struct CTextRecord {
    int line = 0;
    StringList fields;
};

// The records of the text; a line holding only blanks is skipped. False when a line holds a zero byte
// (no text file does: a cut download leaves zeros), `badLine` then its number.
bool SplitTextRecords(std::string_view text, char separator, std::vector<CTextRecord>& records, int& badLine);

// The text without the blanks (space, tab, full-width space) at either end.
std::string TrimFieldBlanks(std::string_view text);

// The field as a delimited line carries it to a reader that cuts at `separator` ('\0': none) and trims
// the blanks of a field not quoted: in double quotes, its own doubled, when it holds the separator,
// begins with a double quote (after blanks), or (with `blankEdges`) begins or ends with a blank; as it
// stands otherwise, so that a file of plain fields reads as it always did.
std::string QuoteDelimitedField(std::string_view text, char separator, bool blankEdges);

// "第N行" and "第N行第M列" as every refusal of such a file names a place.
std::string NameTextLine(int line);
std::string NameTextCell(int line, int column);
