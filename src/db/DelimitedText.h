#pragma once
// Delimited text files beyond the holder's own import and export (see CDatabaseHolder): the import of
// an indicator list into IN_INDICATOR and a reader that turns a file into JSON rows.

#include <string>
#include <vector>

#include "util/FileIo.h"
#include "util/Text.h"

// What importDelimitedFile and importDelimitedFileInCodePage (CDatabaseHolder) and ImportIndicatorFile
// answer for a file that could not be read whole (missing, unreadable, cut while read): no line of it
// was loaded. Their other failures answer 1.
inline constexpr int kImportFileUnread = 2;
// No text file holds a zero byte: the importers (importTextFile too) refuse a file that holds one
// anywhere as they refuse a malformed line (1; 927 for importTextFile), loading none of its lines, and
// ReadDelimitedFile refuses it as a file it cannot load.

// The fields of one line: the line ends at its first carriage return or line feed, and is cut at
// every occurrence of the separator, an empty last field included ("a\t" gives "a" and "").
// A line without text is one empty field.
StringList SplitDelimitedLine(const std::string& line, const std::string& separator);

// Loads an indicator list (CODE, INDICATOR_NAME, INDICATOR_GUID per line; UTF-8 when the file's bytes
// are, else the system code page) into IN_INDICATOR of the main database as indicators of the set, at
// LAYER 1, with SEQ_NUM and INDICATOR_ID numbered 1, 2, 3 ... in file order. With a code prefix only
// the lines that begin with it are read. All lines or none, in the caller's transaction.
// 0 success; 1 failure (empty separator, no IN_INDICATOR, a line without exactly three fields, an
// insert that failed); kImportFileUnread when the file cannot be read whole.
int ImportIndicatorFile(const std::string& path, const std::string& setCode, const std::string& separator,
                        const std::string& codePrefix);

// Reads a file in the system code page as JSON rows ["a","b",3],["c","d",4] (no brackets around them),
// each line of exactly `columns` fields. The fields whose 0-based index is listed go in bare when they
// are JSON values (numbers); every other field as a JSON string. With blockOnly and a prefix, only the
// first run of lines that begin with the prefix is read. On failure `message` receives the reason and
// the rows read before it are still answered; on success it is left alone. `readFailure`, when given,
// tells a file that could not be read (missing, or there but unreadable) from one that was; a file
// holding a zero byte is unreadable.
std::string ReadDelimitedFile(const std::string& path, const std::string& separator, int columns,
                              const std::string& prefix, const std::vector<int>& unquotedColumns,
                              bool blockOnly, std::string& message, FileReadFailure* readFailure = nullptr);
