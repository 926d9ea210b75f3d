#pragma once
// Putting an outside value into SQL text: the value as a single-quoted literal with its quotes doubled,
// so that no value can end the literal. Prefer binding ("?") where the statement allows it.

#include <string>

#include "util/Text.h"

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

// The value as a text literal. The engine reads a statement only up to a zero byte, so each zero byte of
// the value becomes char(0) joined into the literal: "('a'||char(0)||'b')", the same text with its zero
// byte, wherever an expression may stand.
inline std::string QuoteSqlText(const std::string& value) {
    if (value.find('\0') == std::string::npos)
        return QuoteSqlWith(value, '\'');
    std::string joined = "(";
    size_t start = 0;
    for (size_t zero = value.find('\0'); zero != std::string::npos; zero = value.find('\0', start)) {
        joined += QuoteSqlWith(value.substr(start, zero - start), '\'') + "||char(0)||";
        start = zero + 1;
    }
    return joined + QuoteSqlWith(value.substr(start), '\'') + ")";
}

// A LIKE or GLOB pattern as a text literal. The engine matches a pattern, and the text it tests, only up
// to the first zero byte: a pattern holding one would match texts it does not name (a cut "%a" matches
// any text ending in "a"), and no text stands in for it under both LIKE and NOT LIKE. Such a pattern
// becomes a call of a function that does not exist, so that the statement fails, naming the cause.
inline std::string QuoteSqlPattern(const std::string& pattern) {
    return pattern.find('\0') == std::string::npos ? QuoteSqlWith(pattern, '\'') : "zero_byte_in_pattern()";
}

// A table or column name as a grave-accent-quoted identifier with its accents doubled. Unlike a
// double-quoted word, which SQLite reads as a text when it names no column, it can only ever name
// something (still matched without regard to case).
inline std::string QuoteSqlName(const std::string& name) {
    return QuoteSqlWith(name, '`');
}

// A code of the store (a period, a management level, a report or form code) that can stand inside a
// quoted literal of a store builder as it is: no quote, backslash, comma, parenthesis, semicolon or
// control character, so it can neither end the literal nor read as a list or a sub-select.
inline bool IsPlainSqlCode(const std::string& code) {
    for (unsigned char c : code)
        if (c < 0x20 || c == '\'' || c == '"' || c == '\\' || c == ',' || c == '(' || c == ')' || c == ';' ||
            c == 0x7f)
            return false;
    return true;
}

// A VID selection that yields no row: what a report filter answers when its input cannot be used, so
// that a caller embedding it lists nothing rather than everything.
inline constexpr const char* kNoVidSelection = "select NULL as VID where 0";

// An SQL condition that holds for the codes in `column` that begin with the code (every code for the
// empty code), the code placed as a quoted literal. Blanks around the code are not removed.
inline std::string BuildCodePrefixCondition(const std::string& column, const std::string& code) {
    // A comparison rather than LIKE: no character of the code is a wildcard, and case counts.
    const std::string quoted = QuoteSqlText(code);
    return "substr(" + column + ",1,length(" + quoted + "))=" + quoted;
}

// "?,?,...": one statement parameter per value.
inline std::string JoinPlaceholders(size_t count) {
    return JoinTexts(StringList(count, "?"), ",");
}

// "name1 = ?,name2 = ?,...": one assignment per column, each taking a statement parameter.
inline std::string JoinAssignments(const StringList& columns) {
    StringList assignments;
    for (const std::string& column : columns)
        assignments.push_back(column + " = ?");
    return JoinTexts(assignments, ",");
}

// The text as a LIKE pattern that matches it literally: "\\", "%" and "_" escaped with "\\". Use it
// with the clause escape '\\'.
inline std::string EscapeLikeText(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}
