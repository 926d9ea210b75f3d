#pragma once
// Text and code pages. The system's "wide text" is Unicode held as UTF-8 in std::string; "narrow text"
// is bytes in the system code page (GBK, code page 936), used only at the boundaries that need it
// (files, DBF, delimited text, Lua strings and guides, exchange packages).

#include <string>
#include <string_view>
#include <vector>

// An ordered list of texts, and a list of such lists (one per row).
using StringList = std::vector<std::string>;
using RowList = std::vector<StringList>;

// The system code page, as iconv names it.
inline constexpr const char* kSystemCodePage = "CP936";

// Wide (UTF-8) to narrow (system code page). A character the code page cannot hold, and each malformed
// byte, becomes "?" and the conversion goes on. Both directions use the same code page, so a text the
// code page can hold comes back as it was. Throws std::runtime_error only when the system has no
// converter for the code page.
std::string ConvertWideToNarrow(const std::string& wide);
// Narrow (system code page) to wide (UTF-8); a null pointer gives the empty text. Bytes that are no
// character of the code page become "?". The pointer form stops at the terminator; the other reads
// every byte.
std::string ConvertNarrowToWide(const char* narrow);
std::string ConvertNarrowToWide(const std::string& narrow);

// Bytes below 0x80 only (the empty text too): they read the same in UTF-8 and the system code page.
bool IsAsciiText(std::string_view text);
// Whether the bytes hold a zero byte anywhere. No text file holds one: a reader of outside text refuses
// such a file whole, rather than read it up to the zero, skip its line or store it.
bool HoldsZeroByte(std::string_view bytes);
// Well-formed UTF-8 holding at least one non-ASCII byte.
bool IsUtf8Bytes(const unsigned char* bytes, int count);
// Whether the whole text is well-formed UTF-8 (ASCII and the empty text are): no stray or missing
// continuation byte, no overlong form, no encoded surrogate, nothing above U+10FFFF.
bool IsWellFormedUtf8(const std::string& text);
// Digits only, no leading zero ("0" itself is one); the empty text is true, a null pointer false.
bool IsDigitText(const char* text);
// Digits with exactly one point, no leading zero unless a point follows it ("0.5", ".5", "5.").
bool IsDecimalText(const char* text);
// A number a statement may compute with as written: a whole number (signed or not) or a decimal.
bool IsIntegerOrDecimalText(const std::string& text);

// Escapes backslash, quote, LF, TAB, BS, FF, CR for a JSON string value; nothing else.
std::string JsonEscapeWide(const std::string& text);
// Undoes \" \/ \\ \b \f \n \r \t; other escapes (\u too) stay as written. A text holding a raw
// double quote is not an escaped value and comes back unchanged.
std::string JsonUnescapeWide(const std::string& text);
std::string JsonUnescapeNarrow(const std::string& text);

// Splitting appends to the list; it never clears it. An empty field between separators is kept, a
// trailing one is not ("a," gives one field; CountFields gives 2). A null or empty separator makes the
// whole text one field.
// The texts with the separator between each two.
std::string JoinTexts(const StringList& texts, const std::string& separator);
void SplitByComma(const std::string& text, StringList& list);
void SplitBySeparator(const std::string& text, const char* separator, StringList& list);
int CountFields(const std::string& text, const std::string& separator);
// One line of comma-separated values. Quotes group, "" is a quote,
// blanks outside quotes are dropped, a field whose quote is never closed is lost. `quoted`, when given,
// receives for each field whether it was written between quotes (a text that reads as a number is).
StringList ParseCsvLine(const std::string& line, std::vector<bool>* quoted = nullptr);
// A value of such a line as written: quoted when it holds a comma, a quote or a line break.
std::string QuoteCsvField(const std::string& text);

// UTF-8 and UTF-16 code units. DecodeUtf8 answers the units written (it stops without error when the
// output is full) or -1 for malformed or overlong input; EncodeUtf8 the bytes (0 when a given buffer is
// too small; with no buffer it only counts). Lone surrogates pass both ways in their three-byte form.
int DecodeUtf8(const unsigned char* bytes, int count, char16_t* out, int capacity);
int EncodeUtf8(const char16_t* units, int count, unsigned char* out, int capacity);

// Wide text to UTF-8 bytes (wide text already is UTF-8: a copy).
std::string WideToUtf8(const std::string& wide);
// UTF-8 bytes to wide text; bytes that are not UTF-8 (or no bytes) are read in the system code page
// instead.
std::string Utf8ToWide(const std::string& bytes);
// UTF-16 bytes (no byte-order mark) in the given byte order as wide text, up to the first zero unit;
// an odd last byte is dropped and a lone surrogate reads as "?".
std::string DecodeUtf16Text(std::string_view bytes, bool bigEndian);
// UTF-8 bytes as DecodeUtf8 reads them, as wide text: an encoded surrogate pair (ED A0..AF .. ED B0..BF
// ..) is the character it encodes, a lone encoded surrogate reads as "?". False when the bytes are not
// UTF-8 (overlong forms, stray or missing continuation bytes, above U+10FFFF).
bool DecodeUtf8Text(const std::string& bytes, std::string& text);
// Repairs a text whose bytes were widened one byte per character: when every character is below 256,
// the characters are taken as bytes and read by Utf8ToWide; otherwise the text comes back unchanged.
std::string FixWidenedUtf8(const std::string& wide);

// The C library's atoi on a text: blanks, an optional sign, leading digits; none read as 0.
long long ReadLeadingInteger(const std::string& text);
