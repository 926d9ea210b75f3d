#pragma once
// Texts going into JSON replies built by hand: a stored text as a JSON string that no byte of it can
// break, and a stored text that should already be JSON, embedded only when it really is.

#include <string>

// The text as a JSON string value, quotes included: JsonEscapeWide's escapes, and every other control
// character as \u00XX, so that a strict reader accepts it.
std::string QuoteJsonText(const std::string& text);

// Whether the whole text (blanks around it allowed) is exactly one JSON value as RFC 8259 writes it:
// no comments, no single quotes, no leading zeros, no raw control characters inside strings.
bool IsJsonValueText(const std::string& text);

// The text itself when it is one JSON value (IsJsonValueText), else the text as a JSON string.
std::string EmbedJsonText(const std::string& text);
