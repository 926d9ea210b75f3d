#pragma once
// Small text-file functions used with the database holder: the lines of a text read whole for the
// delimited-text importers, a whole file's text decoded, and whole-file writing.

#include <string>
#include <string_view>

// Takes the next line from the front of a text read whole: `line` without its line feed (a carriage
// return before it stays), a last line without a line feed as it is. False when the text is used up.
bool TakeLine(std::string_view& text, std::string_view& line);

// A whole file's bytes as text, up to the first zero byte: UTF-8 when they are UTF-8 (an encoded
// surrogate pair read as its character, a lone one as "?"), else read in the system code page. Bytes
// that begin with a UTF-16 byte-order mark are decoded as UTF-16 in that order (the mark dropped, up to
// the first zero unit); a UTF-8 byte-order mark is not removed.
std::string DecodeFileText(std::string_view bytes);

// Write the text with a C library open mode ("w", "a", "wb", "ab"): as UTF-8, or in the system code
// page. The text modes "w" and "a" write each line feed as carriage return and line feed, as the
// files exchanged with other installations expect. True when every byte was written; false (nothing
// written) when the file cannot be opened.
bool WriteTextFileUtf8(const std::string& path, const std::string& mode, const std::string& text);
bool WriteTextFileAnsi(const std::string& path, const std::string& mode, const std::string& text);
