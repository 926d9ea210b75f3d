#include "util/Text.h"

#include "util/AsciiText.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <string_view>

namespace {

// ---- UTF-8 sequences ----

bool IsContinuationByte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length (1..4) of the UTF-8 sequence starting at `p` when its lead byte, the bytes available and its
// second byte allow one; 0 otherwise. Continuation bytes are checked by ReadUtf8Continuations.
int GetUtf8LeadLength(const unsigned char* p, size_t avail) {
    const unsigned char lead = p[0];
    int length;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    else
        return 0;  // a continuation byte where a sequence starts, or 11111xxx
    if (avail < static_cast<size_t>(length))
        return 0;
    const unsigned char second = p[1];
    // Overlong forms and values above U+10FFFF. Encoded surrogates are let through on purpose: they
    // stand for the surrogate code units themselves.
    if (lead == 0xC0 || lead == 0xC1)
        return 0;
    if (lead == 0xE0 && second < 0xA0)
        return 0;
    if (lead == 0xF0 && second < 0x90)
        return 0;
    if (lead > 0xF4 || (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

// Checks the continuation bytes of a sequence of `length` bytes and builds its value.
bool ReadUtf8Continuations(const unsigned char* p, int length, char32_t& value) {
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    value = p[0] & kLeadMask[length];
    for (int i = 1; i < length; ++i) {
        if (!IsContinuationByte(p[i]))
            return false;
        value = (value << 6) | (p[i] & 0x3F);
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at `p`, or 0.
int GetUtf8SequenceLength(const unsigned char* p, size_t avail) {
    const int length = GetUtf8LeadLength(p, avail);
    char32_t value;
    return length > 0 && ReadUtf8Continuations(p, length, value) ? length : 0;
}

// Bytes of the character at `p`: a malformed byte counts as a character of its own.
size_t GetUtf8CharLength(const unsigned char* p, size_t avail) {
    return std::max(1, GetUtf8SequenceLength(p, avail));
}

// Bytes that one "?" stands for when the code page text at `p` cannot be read.
size_t GetUnreadableGbkLength(const unsigned char* p, size_t avail) {
    // A lead byte with a proper trail byte is one character, even when it has no Unicode mapping
    // (the user-defined areas); otherwise the byte alone, so that an ASCII byte after it survives.
    if (avail >= 2 && p[0] >= 0x81 && p[0] <= 0xFE &&
        ((p[1] >= 0x40 && p[1] <= 0x7E) || (p[1] >= 0x80 && p[1] <= 0xFE)))
        return 2;
    return 1;
}

// ---- code pages ----

class CIconv {
  public:
    // A descriptor per conversion: iconv descriptors carry state and must not be shared by threads.
    CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("no iconv conversion from ") + from + " to " + to);
    }
    ~CIconv() { iconv_close(m_cd); }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    iconv_t Get() const { return m_cd; }

  private:
    iconv_t m_cd;
};

// Converts the whole input. A sequence that is malformed, cut short or missing from the target code
// page becomes one "?" (the same byte in UTF-8 and the code page) and the conversion goes on.
std::string ConvertCodePage(const char* to, const char* from, std::string_view in,
                            size_t (*refusedLength)(const unsigned char*, size_t)) {
    if (in.empty())
        return {};
    // ASCII reads the same in both code pages: most values of a delimited file or a store need no
    // converter, which costs more than the copy.
    if (IsAsciiText(in))
        return std::string(in);
    CIconv converter(to, from);
    std::string out(in.size() * 2 + 8, '\0');
    size_t used = 0;
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        if (out.size() - used < 8)
            out.resize(out.size() * 2);
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t result = iconv(converter.Get(), &inPtr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (result != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        const size_t skip =
            std::min(inLeft, refusedLength(reinterpret_cast<const unsigned char*>(inPtr), inLeft));
        inPtr += skip;
        inLeft -= skip;
        if (used == out.size())
            out.resize(out.size() * 2 + 1);
        out[used++] = '?';
    }
    out.resize(used);
    return out;
}

// ---- UTF-16 code units to wide text ----

std::string EncodeUnits(const char16_t* units, int count) {
    const int size = EncodeUtf8(units, count, nullptr, 0);
    if (size < 1)
        return {};
    std::string text(size, '\0');
    EncodeUtf8(units, count, reinterpret_cast<unsigned char*>(text.data()), size);
    return text;
}

// The units as text, a surrogate pair as the character it encodes. A surrogate without its partner is
// no character: it reads as "?", as an unmapped byte does.
std::string EncodeCharacters(std::u16string& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
        const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (high || low)
            units[i] = u'?';
    }
    return EncodeUnits(units.data(), static_cast<int>(units.size()));
}

// Decodes the whole text into code units; false when it is not UTF-8.
bool DecodeUnits(const std::string& bytes, std::u16string& units) {
    units.assign(bytes.size(), u'\0');
    const int count =
        DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                   units.data(), static_cast<int>(units.size()));
    if (count < 0)
        return false;
    units.resize(count);
    return true;
}

// The scan shared by the splitting functions: calls `onField` for each field and answers the number of
// separators met. Text after the last separator is a field only when it is not empty.
template <typename OnField>
int ScanFields(std::string_view text, std::string_view separator, OnField onField) {
    int separators = 0;
    while (!text.empty()) {
        const size_t pos = text.find(separator);
        if (pos == std::string_view::npos) {
            onField(text);
            break;
        }
        onField(text.substr(0, pos));
        ++separators;
        text.remove_prefix(pos + separator.size());
    }
    return separators;
}

}  // namespace

std::string ConvertWideToNarrow(const std::string& wide) {
    return ConvertCodePage(kSystemCodePage, "UTF-8", wide, GetUtf8CharLength);
}

std::string ConvertNarrowToWide(const char* narrow) {
    if (narrow == nullptr)
        return {};
    return ConvertNarrowToWide(std::string(narrow));
}

std::string ConvertNarrowToWide(const std::string& narrow) {
    return ConvertCodePage("UTF-8", kSystemCodePage, narrow, GetUnreadableGbkLength);
}

bool HoldsZeroByte(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos;
}

bool IsAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsUtf8Bytes(const unsigned char* bytes, int count) {
    if (bytes == nullptr || count <= 0)
        return false;
    int pending = 0;
    bool nonAscii = false;
    for (int i = 0; i < count; ++i) {
        const unsigned char byte = bytes[i];
        if (pending > 0) {
            if (!IsContinuationByte(byte))
                return false;
            --pending;
            continue;
        }
        if (byte < 0x80)
            continue;
        nonAscii = true;
        int ones = 0;
        for (unsigned char mask = 0x80; mask != 0 && (byte & mask); mask >>= 1)
            ++ones;
        if (ones == 1)
            return false;
        pending = ones - 1;
    }
    return pending == 0 && nonAscii;
}

bool IsWellFormedUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const int length = GetUtf8SequenceLength(bytes + i, text.size() - i);
        // Encoded surrogates (ED A0..BF) are no characters of their own in a text that leaves us.
        if (length == 0 || (bytes[i] == 0xED && bytes[i + 1] >= 0xA0))
            return false;
        i += static_cast<size_t>(length);
    }
    return true;
}

bool IsDigitText(const char* text) {
    if (text == nullptr)
        return false;
    if (text[0] == '0' && text[1] != '\0')
        return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

bool IsDecimalText(const char* text) {
    if (text == nullptr || text[0] == '\0')
        return false;
    if (text[0] == '0' && text[1] != '.')
        return false;
    int points = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '.')
            ++points;
        else if (*p < '0' || *p > '9')
            return false;
    }
    return points == 1;
}

bool IsIntegerOrDecimalText(const std::string& text) {
    return IsIntegerText(text) || IsDecimalText(text.c_str());
}

std::string JsonEscapeWide(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string JsonUnescapeWide(const std::string& text) {
    // Wide text is UTF-8, whose multi-byte characters hold no ASCII bytes, so it is unescaped as it is.
    // A detour through the code page would turn characters it lacks into "?" and could take the second
    // byte of a double-byte character for a backslash.
    return JsonUnescapeNarrow(text);
}

std::string JsonUnescapeNarrow(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            return text;  // not an escaped text: left as it came
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 == text.size()) {
            out += c;
            break;
        }
        const char next = text[++i];
        switch (next) {
            case '"':
                out += '"';
                break;
            case '/':
                out += '/';
                break;
            case '\\':
                out += '\\';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += '\\';
                out += next;
        }
    }
    return out;
}

void SplitByComma(const std::string& text, StringList& list) {
    SplitBySeparator(text, ",", list);
}

void SplitBySeparator(const std::string& text, const char* separator, StringList& list) {
    if (separator == nullptr || separator[0] == '\0') {
        list.push_back(text);
        return;
    }
    ScanFields(text, separator, [&list](std::string_view field) { list.emplace_back(field); });
}

int CountFields(const std::string& text, const std::string& separator) {
    if (separator.empty())
        return 1;
    return 1 + ScanFields(text, separator, [](std::string_view) {});
}

std::string QuoteCsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

StringList ParseCsvLine(const std::string& line, std::vector<bool>* quoted) {
    StringList fields;
    if (quoted)
        quoted->clear();
    if (line.empty())
        return fields;
    // Every character is read: skipping the first would cut each row's first value.
    const std::string text = line + "\r\n";
    const size_t end = line.size();  // the added carriage return; the line feed is never read
    std::string field;
    bool inQuotes = false;
    bool fieldQuoted = false;
    auto take = [&](std::string value) {
        fields.push_back(std::move(value));
        if (quoted)
            quoted->push_back(fieldQuoted);
        fieldQuoted = false;
    };
    for (size_t i = 0; i <= end; ++i) {
        const char c = text[i];
        switch (c) {
            case '"':
                if (!inQuotes) {
                    inQuotes = true;
                    fieldQuoted = true;
                } else if (text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
                break;
            case ',':
                if (inQuotes) {
                    field += c;
                } else {
                    take(field);
                    field.clear();
                }
                break;
            case ' ':
            case '\t':
                if (inQuotes)
                    field += c;
                break;
            case '\r':
            case '\n':
                if (inQuotes) {
                    field += '\r';
                } else if (!field.empty()) {
                    take(field);
                } else if (i > 0 && (text[i - 1] == '"' || text[i - 1] == ',')) {
                    // a trailing empty field after a final comma or an empty quoted value
                    take(std::string());
                }
                break;
            default:
                field += c;
        }
    }
    return fields;
}

int DecodeUtf8(const unsigned char* bytes, int count, char16_t* out, int capacity) {
    if (bytes == nullptr || out == nullptr || count <= 0)
        return 0;
    int written = 0;
    int i = 0;
    while (i < count && written < capacity) {
        const int length = GetUtf8LeadLength(bytes + i, static_cast<size_t>(count - i));
        if (length == 0)
            return -1;
        const int units = length == 4 ? 2 : 1;
        if (capacity - written < units)
            break;
        char32_t value;
        if (!ReadUtf8Continuations(bytes + i, length, value))
            return -1;
        if (value >= 0x10000) {
            out[written++] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            out[written++] = static_cast<char16_t>(value);
        }
        i += length;
    }
    return written;
}

int EncodeUtf8(const char16_t* units, int count, unsigned char* out, int capacity) {
    const bool countOnly = out == nullptr || capacity <= 0;
    int size = 0;
    auto put = [&](unsigned char byte) {
        if (!countOnly && size < capacity)
            out[size] = byte;
        ++size;
    };
    for (int i = 0; units != nullptr && i < count; ++i) {
        char32_t value = units[i];
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        // A surrogate without its partner is written as the three-byte form of the unit itself.
        if (value < 0x80) {
            put(static_cast<unsigned char>(value));
        } else if (value < 0x800) {
            put(static_cast<unsigned char>(0xC0 | (value >> 6)));
            put(static_cast<unsigned char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            put(static_cast<unsigned char>(0xE0 | (value >> 12)));
            put(static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F)));
            put(static_cast<unsigned char>(0x80 | (value & 0x3F)));
        } else {
            put(static_cast<unsigned char>(0xF0 | (value >> 18)));
            put(static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F)));
            put(static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F)));
            put(static_cast<unsigned char>(0x80 | (value & 0x3F)));
        }
    }
    if (!countOnly && size > capacity)
        return 0;
    return size;
}

std::string WideToUtf8(const std::string& wide) {
    return wide;
}

std::string Utf8ToWide(const std::string& bytes) {
    std::u16string units;
    if (DecodeUnits(bytes, units) && !units.empty())
        return EncodeUnits(units.data(), static_cast<int>(units.size()));
    return ConvertNarrowToWide(bytes);
}

std::string DecodeUtf16Text(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        const auto unit = static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return EncodeCharacters(units);
}

bool DecodeUtf8Text(const std::string& bytes, std::string& text) {
    std::u16string units;
    if (!DecodeUnits(bytes, units))
        return false;
    text = EncodeCharacters(units);
    return true;
}

std::string FixWidenedUtf8(const std::string& wide) {
    std::u16string units;
    if (!DecodeUnits(wide, units))
        return wide;
    std::string bytes;
    bytes.reserve(units.size());
    for (char16_t unit : units) {
        if (unit >= 256)
            return wide;
        bytes += static_cast<char>(unit);
    }
    return Utf8ToWide(bytes);
}

long long ReadLeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value > 100000000000000000LL)
            break;  // far beyond any value we read; stop before overflowing
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::string JoinTexts(const StringList& texts, const std::string& separator) {
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i)
        joined += (i ? separator : "") + texts[i];
    return joined;
}
