#pragma once
// Period codes as the period commands accept them from a page: the digits of yyyy, yyyymm or yyyymmdd
// (no letters, no more than the eight characters of a PERIOD column).

#include <string>

#include "util/Text.h"

inline bool IsPeriodCodeText(const std::string& code) {
    if (code.empty() || code.size() > 8)
        return false;
    for (char c : code)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The first text of every row of a JSON list parameter (["5","7"] and [["5"],["7"]] alike); an empty list
// when the text is no JSON.
StringList ReadJsonList(const std::string& text);
