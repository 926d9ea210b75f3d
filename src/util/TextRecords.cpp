#include "util/TextRecords.h"

namespace {

// The length of the blank at the text's start (0 when none): ASCII space and tab, and the full-width
// space an input method leaves.
size_t BlankAt(std::string_view text) {
    if (!text.empty() && (text[0] == ' ' || text[0] == '\t'))
        return 1;
    return text.starts_with("\xE3\x80\x80") ? 3 : 0;
}

size_t BlankBefore(std::string_view text) {
    if (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        return 1;
    return text.ends_with("\xE3\x80\x80") ? 3 : 0;
}

}  // namespace

std::string TrimFieldBlanks(std::string_view text) {
    for (size_t n = BlankAt(text); n > 0; n = BlankAt(text))
        text.remove_prefix(n);
    for (size_t n = BlankBefore(text); n > 0; n = BlankBefore(text))
        text.remove_suffix(n);
    return std::string(text);
}

std::string QuoteBlankEdgedField(std::string_view text) {
    if (BlankAt(text) == 0 && BlankBefore(text) == 0 && !text.starts_with('"'))
        return std::string(text);
    std::string quoted(1, '"');
    for (const char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

bool SplitTextRecords(std::string_view text, char separator, std::vector<CTextRecord>& records, int& badLine) {
    records.clear();
    badLine = 0;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos) {
            badLine = number;
            return false;
        }
        if (TrimFieldBlanks(line).empty())
            continue;
        CTextRecord record;
        record.line = number;
        for (;;) {
            const size_t cut = line.find(separator);
            record.fields.push_back(TrimFieldBlanks(line.substr(0, cut)));
            if (cut == std::string_view::npos)
                break;
            line.remove_prefix(cut + 1);
        }
        records.push_back(std::move(record));
    }
    return true;
}

std::string NameTextLine(int line) {
    return "第" + std::to_string(line) + "行";
}

std::string NameTextCell(int line, int column) {
    return NameTextLine(line) + "第" + std::to_string(column) + "列";
}
