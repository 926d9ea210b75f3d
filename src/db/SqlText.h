#pragma once
// Putting an outside value into SQL text: the value as a single-quoted literal with its quotes doubled,
// so that no value can end the literal. Prefer binding ("?") where the statement allows it.

#include <string>

// The value between two quote characters, each quote character inside it doubled.
inline std::string QuoteSqlWith(const std::string& value, char quote) {
    std::string quoted(1, quote);
    for (char c : value) {
        quoted += c;
        if (c == quote)
            quoted += quote;
    }
    return quoted + quote;
}

inline std::string QuoteSqlText(const std::string& value) {
    return QuoteSqlWith(value, '\'');
}

// A table or column name as a grave-accent-quoted identifier with its accents doubled. Unlike a
// double-quoted word, which SQLite reads as a text when it names no column, it can only ever name
// something (still matched without regard to case).
inline std::string QuoteSqlName(const std::string& name) {
    return QuoteSqlWith(name, '`');
}
