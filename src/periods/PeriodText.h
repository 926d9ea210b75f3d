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

// Why a period code cannot be a period of the kind (NB yyyy, BNB yyyy01-02, JB yyyy01-04, YB yyyy01-12,
// any other kind a calendar day yyyymmdd, kinds without regard to case; years from 1900), in the period
// page's words; empty when it can.
std::string RefusePeriodCode(const std::string& kind, const std::string& code);
// Why a period's span cannot be stored: each date empty or a calendar date yyyy-mm-dd, the end not before
// the start; empty when it can.
std::string RefusePeriodSpan(const std::string& start, const std::string& end);
