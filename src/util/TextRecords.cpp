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

std::string_view SkipBlanks(std::string_view text) {
    for (size_t n = BlankAt(text); n > 0; n = BlankAt(text))
        text.remove_prefix(n);
    return text;
}

// A field in double quotes at the line's start (blanks around them allowed, a doubled quote inside
// standing for one): its text inside them as it stands, the separator included, and the line after the
// separator that ends it; `last` when the line's end ends it. False, the line untouched, when the line
// opens no quote there or does not close it right before a separator or the line's end.
bool TakeQuotedField(std::string_view& line, char separator, std::string& text, bool& last) {
    std::string_view rest = SkipBlanks(line);
    if (!rest.starts_with('"'))
        return false;
    text.clear();
    for (size_t at = 1;;) {
        const size_t close = rest.find('"', at);
        if (close == std::string_view::npos)
            return false;
        text.append(rest.substr(at, close - at));
        if (close + 1 < rest.size() && rest[close + 1] == '"') {
            text += '"';
            at = close + 2;
            continue;
        }
        const std::string_view after = SkipBlanks(rest.substr(close + 1));
        last = after.empty();
        if (!last && after[0] != separator)
            return false;
        line = last ? after : after.substr(1);
        return true;
    }
}

}  // namespace

std::string TrimFieldBlanks(std::string_view text) {
    for (size_t n = BlankAt(text); n > 0; n = BlankAt(text))
        text.remove_prefix(n);
    for (size_t n = BlankBefore(text); n > 0; n = BlankBefore(text))
        text.remove_suffix(n);
    return std::string(text);
}

std::string QuoteDelimitedField(std::string_view text, char separator, bool blankEdges) {
    const bool quote = SkipBlanks(text).starts_with('"') ||
                       (separator != '\0' && text.find(separator) != std::string_view::npos) ||
                       (blankEdges && (BlankAt(text) != 0 || BlankBefore(text) != 0));
    if (!quote)
        return std::string(text);
    std::string quoted(1, '"');
    for (const char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

bool SplitTextRecords(std::string_view text, char separator, std::vector<CTextRecord>& records,
                      int& badLine) {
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
            std::string quoted;
            bool last = false;
            if (TakeQuotedField(line, separator, quoted, last)) {
                record.fields.push_back(std::move(quoted));
                if (last)
                    break;
                continue;
            }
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
