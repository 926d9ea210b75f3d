#pragma once
// Small text helpers of report data editing: how page values are checked before they take part in a
// statement, and how codes become SQL lists.

#include <string>

#include "db/SqlText.h"
#include "util/AsciiText.h"
#include "util/Text.h"

// Digits only (no sign, no blank): a count or limit taken from a page.
inline bool IsDigitsText(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The codes as a comma list of quoted literals; the empty text for no code. A single code comes out
// as one quoted literal, which the store's builders read as that code.
inline std::string QuoteCodeList(const StringList& codes) {
    std::string list;
    for (const std::string& code : codes)
        list += (list.empty() ? "" : ",") + QuoteSqlText(code);
    return list;
}

// Whether a report-code text is a comma list (a comma after the first character) or a sub-select
// rather than one code.
inline bool IsCodeListText(const std::string& codes) {
    return codes.find(',', 1) != std::string::npos ||
           ToUpperAscii(codes).find("SELECT ") != std::string::npos;
}

// One code without the single, then the double quotation marks around it.
inline std::string StripCodeQuotes(std::string code) {
    for (char quote : {'\'', '"'}) {
        while (!code.empty() && code.front() == quote)
            code.erase(0, 1);
        while (!code.empty() && code.back() == quote)
            code.pop_back();
    }
    return code;
}
