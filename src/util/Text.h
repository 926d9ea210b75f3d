#pragma once
// Text and code pages. The system's "wide text" is Unicode held as UTF-8 in std::string; "narrow text"
// is bytes in the system code page (GBK, code page 936), used only at the boundaries that need it
// (files, DBF, delimited text, Lua strings and guides, exchange packages).

#include <string>
#include <vector>

// An ordered list of texts, and a list of such lists (one per row).
using StringList = std::vector<std::string>;
using RowList = std::vector<StringList>;

// The system code page, as iconv names it.
inline constexpr const char* kSystemCodePage = "CP936";

// Wide (UTF-8) to narrow (system code page). A character the code page cannot hold becomes "?".
std::string ConvertWideToNarrow(const std::string& wide);
// Narrow (system code page) to wide (UTF-8); a null pointer gives the empty text.
std::string ConvertNarrowToWide(const char* narrow);
std::string ConvertNarrowToWide(const std::string& narrow);

// Well-formed UTF-8 holding at least one non-ASCII byte.
bool IsUtf8Bytes(const unsigned char* bytes, int count);
bool IsDigitText(const char* text);
bool IsDecimalText(const char* text);

// Escapes backslash, quote, LF, TAB, BS, FF, CR for a JSON string value; nothing else.
std::string JsonEscapeWide(const std::string& text);
std::string JsonUnescapeWide(const std::string& text);
std::string JsonUnescapeNarrow(const std::string& text);

// Splitting appends to the list; it never clears it.
void SplitByComma(const std::string& text, StringList& list);
void SplitBySeparator(const std::string& text, const char* separator, StringList& list);
int CountFields(const std::string& text, const std::string& separator);
StringList ParseCsvLine(const std::string& line);

// UTF-8 and UTF-16 code units. DecodeUtf8 answers the units written or -1; EncodeUtf8 the bytes
// (0 when a given buffer is too small; with no buffer it only counts).
int DecodeUtf8(const unsigned char* bytes, int count, char16_t* out, int capacity);
int EncodeUtf8(const char16_t* units, int count, unsigned char* out, int capacity);

// Wide text to UTF-8 bytes (wide text already is UTF-8: a copy).
std::string WideToUtf8(const std::string& wide);
// UTF-8 bytes to wide text; bytes that are not UTF-8 are read in the system code page instead.
std::string Utf8ToWide(const std::string& bytes);
// Repairs a text whose UTF-8 bytes were widened one byte per character.
std::string FixWidenedUtf8(const std::string& wide);
