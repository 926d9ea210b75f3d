#pragma once
// Small text-file functions used with the database holder: a line reader for the delimited-text
// importers and whole-file reading and writing.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The next line of an open stream without its line feed (a carriage return before it is kept), of
// any length; a last line without a line feed comes back as it is. A zero byte ends the line's text;
// the line itself ends only at its line feed. nullopt at the end of the file.
std::optional<std::string> ReadLine(std::FILE* file);
// The same into `line`, whose storage is reused from line to line; false (line empty) at the end.
bool ReadLine(std::FILE* file, std::string& line);

// Takes the next line from the front of a text read whole: `line` without its line feed (a carriage
// return before it stays), a last line without a line feed as it is. False when the text is used up.
bool TakeLine(std::string_view& text, std::string_view& line);

// Reads a whole file into text: UTF-8 when its bytes are UTF-8, else read in the system code page
// up to the first zero byte; a file marked as UTF-16 gives the empty text. A byte-order mark is not
// removed. False (text unchanged) when the file cannot be opened or read.
bool ReadTextFile(const std::string& path, std::string& text);

// Write the text with a C library open mode ("w", "a", "wb", "ab"): as UTF-8, or in the system code
// page. The text modes "w" and "a" write each line feed as carriage return and line feed, as the
// files exchanged with other installations expect. True when every byte was written; false (nothing
// written) when the file cannot be opened.
bool WriteTextFileUtf8(const std::string& path, const std::string& mode, const std::string& text);
bool WriteTextFileAnsi(const std::string& path, const std::string& mode, const std::string& text);
