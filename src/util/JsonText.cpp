#include "util/JsonText.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "util/Text.h"

namespace {

// A small strict reader that only says whether the text is JSON; nothing is built.
class CJsonChecker {
  public:
    explicit CJsonChecker(const std::string& text) : text(text) {}

    bool CheckWhole() {
        SkipSpace();
        if (!CheckValue(0))
            return false;
        SkipSpace();
        return pos == text.size();
    }

  private:
    // Deep enough for any stored description; deeper texts are refused rather than recursed into.
    static constexpr int kMaxDepth = 256;

    char Peek() const { return pos < text.size() ? text[pos] : '\0'; }
    bool AtEnd() const { return pos >= text.size(); }

    void SkipSpace() {
        while (!AtEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    bool Take(char c) {
        if (Peek() != c || AtEnd())
            return false;
        ++pos;
        return true;
    }

    bool TakeWord(const char* word) {
        for (const char* w = word; *w; ++w)
            if (!Take(*w))
                return false;
        return true;
    }

    bool TakeDigits() {
        size_t start = pos;
        while (!AtEnd() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        return pos > start;
    }

    bool CheckNumber() {
        Take('-');
        if (Take('0')) {
            // no leading zeros
        } else if (!TakeDigits()) {
            return false;
        }
        if (Take('.') && !TakeDigits())
            return false;
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos;
            if (!Take('+'))
                Take('-');
            if (!TakeDigits())
                return false;
        }
        return true;
    }

    bool CheckString() {
        if (!Take('"'))
            return false;
        while (!AtEnd()) {
            unsigned char c = static_cast<unsigned char>(text[pos++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            char escape = Peek();
            ++pos;
            if (escape == 'u') {
                for (int i = 0; i < 4; ++i, ++pos)
                    if (AtEnd() || !std::isxdigit(static_cast<unsigned char>(text[pos])))
                        return false;
            } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

    // The items of an array or the members of an object, up to the closing bracket.
    bool CheckItems(char close, bool members, int depth) {
        SkipSpace();
        if (Take(close))
            return true;
        while (true) {
            SkipSpace();
            if (members) {
                if (!CheckString())
                    return false;
                SkipSpace();
                if (!Take(':'))
                    return false;
                SkipSpace();
            }
            if (!CheckValue(depth + 1))
                return false;
            SkipSpace();
            if (Take(close))
                return true;
            if (!Take(','))
                return false;
        }
    }

    bool CheckValue(int depth) {
        if (depth > kMaxDepth)
            return false;
        switch (Peek()) {
            case '{':
                ++pos;
                return CheckItems('}', true, depth);
            case '[':
                ++pos;
                return CheckItems(']', false, depth);
            case '"':
                return CheckString();
            case 't':
                return TakeWord("true");
            case 'f':
                return TakeWord("false");
            case 'n':
                return TakeWord("null");
            default:
                return CheckNumber();
        }
    }

    const std::string& text;
    size_t pos = 0;
};

}  // namespace

std::string QuoteJsonText(const std::string& text) {
    std::string escaped = JsonEscapeWide(text);
    std::string quoted = "\"";
    quoted.reserve(escaped.size() + 2);
    for (char c : escaped) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(c));
            quoted += unit;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

bool IsJsonValueText(const std::string& text) {
    return CJsonChecker(text).CheckWhole();
}

std::string EmbedJsonText(const std::string& text) {
    return IsJsonValueText(text) ? text : QuoteJsonText(text);
}
