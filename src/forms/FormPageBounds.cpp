/*
 * Refuses a form page that is too big or nested too deeply, by one pass over its text without
 * building a tree. RefuseFormPageText checks the size and then calls MeasureDepth, which walks
 * from "<" to "<", moves the depth up and down for the names IsCounted accepts, and uses
 * SkipRawText to jump over script-like content.
 */
#include "forms/FormPageBounds.h"

#include <algorithm>
#include <string_view>

#include "util/AsciiText.h"

namespace {

// Elements that hold nothing, and those whose end tag the page may leave out.
constexpr std::string_view kUncounted[] = {
    "area",   "base",     "br",  "col", "embed", "hr", "img",      "input",   "link",     "meta",  "param",
    "source", "track",    "wbr", "p",   "li",    "td", "th",       "tr",      "thead",    "tbody", "tfoot",
    "option", "optgroup", "dt",  "dd",  "rt",    "rp", "colgroup", "caption", "!doctype",
};

bool IsCounted(std::string_view name) {
    return std::none_of(std::begin(kUncounted), std::end(kUncounted),
                        [&](std::string_view uncounted) { return EqualsNoCaseAscii(name, uncounted); });
}

// The "!" lets "!doctype" be read as a name, which the list above then leaves uncounted.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '!';
}

// Where the text whose elements are not parsed ends (a script's, a style's): after its end tag.
size_t SkipRawText(const std::string& html, size_t from, std::string_view name) {
    const std::string end = "</" + ToLowerAscii(std::string(name));
    // The position returned is that of the end tag itself, so the caller's loop reads the tag and
    // takes the depth back down.
    for (size_t at = html.find("</", from); at != std::string::npos; at = html.find("</", at + 2))
        if (EqualsNoCaseAscii(std::string_view(html).substr(at, end.size()), end))
            return at;
    return html.size();
}

// The deepest nesting of counted elements, counted no further than `limit` + 1.
int MeasureDepth(const std::string& html, int limit) {
    int depth = 0, deepest = 0;
    size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos) {
        // Tags inside a comment do not count; a comment that is never closed swallows the rest of
        // the page.
        if (html.compare(at, 4, "<!--") == 0) {
            const size_t end = html.find("-->", at + 4);
            at = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        const bool closing = at + 1 < html.size() && html[at + 1] == '/';
        size_t nameEnd = at + (closing ? 2 : 1);
        while (nameEnd < html.size() && IsNameChar(html[nameEnd]))
            ++nameEnd;
        const std::string_view name =
            std::string_view(html).substr(at + (closing ? 2 : 1), nameEnd - at - (closing ? 2 : 1));
        const size_t tagEnd = html.find('>', nameEnd);
        // A "<" with no name after it, as in "a < b", or with no later ">" is plain text: step
        // over that one character and go on.
        if (name.empty() || tagEnd == std::string::npos) {
            ++at;
            continue;
        }
        at = tagEnd + 1;
        if (!IsCounted(name))
            continue;
        if (closing) {
            // Held at zero so that stray end tags cannot offset later nesting: "</div></div><div>"
            // still measures 1.
            depth = std::max(depth - 1, 0);
        } else if (html[tagEnd - 1] != '/') {
            // A tag ending in "/>" does not get here and adds no level. With a limit of 300 the
            // walk stops as soon as it reaches 301.
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
            if (EqualsNoCaseAscii(name, "script") || EqualsNoCaseAscii(name, "style") ||
                EqualsNoCaseAscii(name, "textarea") || EqualsNoCaseAscii(name, "title"))
                at = SkipRawText(html, at, name);
        }
    }
    return deepest;
}

}  // namespace

std::string RefuseFormPageText(const std::string& html) {
    // Both bounds are inclusive: exactly 4 MB and exactly 300 levels pass. The size goes first, so
    // an oversized page is never scanned.
    if (html.size() > kMaxFormPageBytes)
        return "表样页面过大（超过" + std::to_string(kMaxFormPageBytes / (1024 * 1024)) + "MB），不能保存";
    if (MeasureDepth(html, kMaxFormPageDepth) > kMaxFormPageDepth)
        return "表样页面的元素嵌套过深（超过" + std::to_string(kMaxFormPageDepth) + "层），不能保存";
    return std::string();
}
