#pragma once
// Replacing every occurrence of a text within a text.

#include <string>

// Every occurrence of `from`, left to right and without overlapping, replaced by `to`; what a
// replacement writes is not searched again. An empty `from` changes nothing.
inline std::string ReplaceAllText(std::string text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
