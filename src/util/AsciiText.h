#pragma once
// Case folding and trimming that touch ASCII only: names of tables, columns and JSON members are
// compared this way, and every other byte (a UTF-8 character included) must match exactly.

#include <string>
#include <string_view>

inline char ToUpperAsciiChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char ToLowerAsciiChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ToUpperAscii(std::string text) {
    for (char& c : text)
        c = ToUpperAsciiChar(c);
    return text;
}

inline std::string ToLowerAscii(std::string text) {
    for (char& c : text)
        c = ToLowerAsciiChar(c);
    return text;
}

inline bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToUpperAsciiChar(a[i]) != ToUpperAsciiChar(b[i]))
            return false;
    return true;
}

// The text without blanks, tabs and line ends at either end.
inline std::string TrimAsciiSpace(std::string_view text) {
    const std::string_view spaces = " \t\r\n\v\f";
    size_t begin = text.find_first_not_of(spaces);
    if (begin == std::string_view::npos)
        return std::string();
    return std::string(text.substr(begin, text.find_last_not_of(spaces) - begin + 1));
}

// A whole decimal integer: an optional sign and at least one digit, nothing else.
inline bool IsIntegerText(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// An id as it is stored and compared: an optional "-" and at most 18 digits (so within 64 bits), no
// leading zero, no blank or "+" ("12", "-1", "0"; not "012", "+1", "1.5", "1e3", a number of 300 digits).
inline bool IsIdText(std::string_view text) {
    if (!text.empty() && text[0] == '-')
        text.remove_prefix(1);
    if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1))
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}
