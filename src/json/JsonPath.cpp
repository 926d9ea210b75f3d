#include "json/JsonPath.h"

#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// How the walk meets a member name and what it does when the object lacks it.
enum class MemberMatch {
    Exact,       // exact names; a missing member reads as null
    NoCase,      // names without regard to case; a missing member fails the walk
    NoCaseStay,  // names without regard to case; a missing member leaves the walk on its object
};

constexpr std::string_view kStyledIndent = "   ";
constexpr size_t kStyledRightMargin = 74;

// The members are visited in the object's own order, ascending bytes of the names, so the first match
// is the one callers have always got.
template <class Value>
Value* FindMember(Value& object, const std::string& name, bool noCase) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (noCase ? EqualsNoCaseAscii(it.name(), name) : it.name() == name)
            return &*it;
    }
    return nullptr;
}

// An array segment: its first character is skipped whatever it is, the rest read as atoi would (an
// empty segment reads as 0). Out-of-range numbers saturate instead of wrapping.
long long ReadArrayIndex(const std::string& segment) {
    if (segment.empty())
        return 0;
    return std::strtoll(segment.c_str() + 1, nullptr, 10);
}

// Whether a segment reads as an array index: empty, or a first character and then a number.
bool IsArrayIndexSegment(const std::string& segment) {
    return segment.size() < 2 || std::isdigit(static_cast<unsigned char>(segment[1])) || segment[1] == '-' ||
           segment[1] == '+';
}

bool IsArrayIndexInRange(long long index, const Json::Value& array) {
    return index >= 0 && index < static_cast<long long>(array.size());
}

// Walks the first `count` segments from `root`; nullptr when the walk fails. With MemberMatch::Exact a
// missing member makes `missing` (a null value) the value reached.
template <class Value>
Value* WalkJsonPath(Value& root, const StringList& segments, size_t count, MemberMatch match,
                    Value& missing) {
    Value* current = &root;
    for (size_t i = 0; i < count; ++i) {
        const std::string& segment = segments[i];
        // A member name at a root that is no object (a text or list sent where a command reads an
        // object's members) names nothing, rather than the root or its first item.
        if (i == 0 && !current->isObject() &&
            (current->isArray() ? !IsArrayIndexSegment(segment) : !segment.empty()))
            return nullptr;
        if (current->isArray()) {
            long long index = ReadArrayIndex(segment);
            if (!IsArrayIndexInRange(index, *current))
                return nullptr;
            current = &(*current)[static_cast<Json::ArrayIndex>(index)];
        } else if (current->isObject()) {
            Value* member = FindMember(*current, segment, match != MemberMatch::Exact);
            if (member != nullptr)
                current = member;
            else if (match == MemberMatch::Exact)
                current = &missing;
            else if (match == MemberMatch::NoCase)
                return nullptr;
        }
        // At any other value the segment is ignored.
    }
    return current;
}

// The edit walk: names without regard to case, a missing member fails.
Json::Value* WalkJsonPathForEdit(Json::Value& root, const StringList& segments, size_t count) {
    Json::Value unused;
    return WalkJsonPath(root, segments, count, MemberMatch::NoCase, unused);
}

// The edit walk over all segments but the last; nullptr for the empty path or a failed walk.
Json::Value* WalkJsonPathToParent(Json::Value& root, const StringList& segments) {
    if (segments.empty())
        return nullptr;
    return WalkJsonPathForEdit(root, segments, segments.size() - 1);
}

// The index an edit's last segment names in an array; it must hold a "!" somewhere (-1 when not).
long long ReadEditArrayIndex(const std::string& segment) {
    return segment.find('!') == std::string::npos ? -1 : ReadArrayIndex(segment);
}

// A value that is written on one line: a scalar, "[]" or "{}".
std::string WriteFlatJsonValue(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
            return "null";
        case Json::intValue:
            return Json::valueToString(value.asLargestInt());
        case Json::uintValue:
            return Json::valueToString(value.asLargestUInt());
        case Json::realValue:
            return Json::valueToString(value.asDouble());
        case Json::stringValue:
            return QuoteJsonText(value.asString());
        case Json::booleanValue:
            return value.asBool() ? "true" : "false";
        case Json::arrayValue:
            return "[]";
        case Json::objectValue:
            return "{}";
    }
    return "null";
}

// The styled layout, written without turning non-ASCII text into \u escapes.
class CStyledJsonWriter {
  public:
    std::string Write(const Json::Value& root) {
        WriteValue(root);
        return std::move(document_);
    }

  private:
    static bool IsNonEmptyContainer(const Json::Value& value) {
        return (value.isArray() || value.isObject()) && !value.empty();
    }

    static std::string WriteFlatValue(const Json::Value& value) { return WriteFlatJsonValue(value); }

    void WriteValue(const Json::Value& value) {
        if (!IsNonEmptyContainer(value))
            document_ += WriteFlatValue(value);
        else if (value.isArray())
            WriteArray(value);
        else
            WriteObject(value);
    }

    void WriteObject(const Json::Value& object) {
        WriteWithIndent("{");
        Indent();
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                document_ += ',';
            first = false;
            WriteWithIndent(QuoteJsonText(it.name()));
            document_ += " : ";
            WriteValue(*it);
        }
        Unindent();
        WriteWithIndent("}");
    }

    void WriteArray(const Json::Value& array) {
        StringList items;
        if (!FitsOnOneLine(array, items)) {
            WriteWithIndent("[");
            Indent();
            for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
                if (i > 0)
                    document_ += ',';
                WriteIndent();
                WriteValue(array[i]);
            }
            Unindent();
            WriteWithIndent("]");
            return;
        }
        document_ += "[ ";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                document_ += ", ";
            document_ += items[i];
        }
        document_ += " ]";
    }

    // Short arrays of scalars go on one line: "[ " + items joined by ", " + " ]" below the margin.
    static bool FitsOnOneLine(const Json::Value& array, StringList& items) {
        size_t size = array.size();
        if (size * 3 >= kStyledRightMargin)
            return false;
        for (const Json::Value& item : array) {
            if (IsNonEmptyContainer(item))
                return false;
        }
        size_t lineLength = 4 + (size - 1) * 2;
        for (const Json::Value& item : array) {
            items.push_back(WriteFlatValue(item));
            lineLength += items.back().size();
        }
        return lineLength < kStyledRightMargin;
    }

    // A new line at the current indentation, unless the text already stands indented (after " : " or
    // the indentation itself).
    void WriteIndent() {
        if (!document_.empty()) {
            char last = document_.back();
            if (last == ' ')
                return;
            if (last != '\n')
                document_ += '\n';
        }
        document_ += indent_;
    }

    void WriteWithIndent(const std::string& text) {
        WriteIndent();
        document_ += text;
    }

    void Indent() { indent_ += kStyledIndent; }
    void Unindent() { indent_.resize(indent_.size() - kStyledIndent.size()); }

    std::string document_;
    std::string indent_;
};

// Each member is paired with its own value, also when two names differ only in case.
void AppendObjectMembers(StringList& values, StringList& names, const Json::Value& root) {
    if (!root.isObject())
        return;
    std::string text;
    for (auto it = root.begin(); it != root.end(); ++it) {
        names.push_back(it.name());
        FormatJsonValue(text, *it);
        values.push_back(text);
    }
}

int FindColumnNoCase(const StringList& columns, const std::string& name) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (EqualsNoCaseAscii(columns[i], name))
            return static_cast<int>(i);
    }
    return -1;
}

// The last document parsed for reading on this thread, kept because a command reads its parameter
// member by member and a page may send megabytes: each read would otherwise parse it all again.
struct CParsedDocument {
    std::string text;
    Json::Value root;
};

// The parsed `document`, read only; nullptr when it does not parse. Shared, so that a reader still
// holds its document when a nested read replaces the one kept.
thread_local std::shared_ptr<const CParsedDocument> t_lastParsed;

std::shared_ptr<const CParsedDocument> ParseJsonCached(const std::string& document) {
    std::shared_ptr<const CParsedDocument>& last = t_lastParsed;
    if (last && last->text == document)
        return last;
    last.reset();
    auto parsed = std::make_shared<CParsedDocument>();
    if (!ParseJson(document, parsed->root))
        return nullptr;
    parsed->text = document;
    last = parsed;
    return last;
}

// Parses `document` and hands its root, read only, to `use`. False when it does not parse, when `use`
// answers false, or when anything throws: no input text may let an exception out.
template <class Use>
bool WithParsedJson(const std::string& document, Use use) {
    try {
        const std::shared_ptr<const CParsedDocument> parsed = ParseJsonCached(document);
        return parsed != nullptr && use(parsed->root);
    } catch (const std::exception&) {
        return false;
    }
}

// WithParsedJson on a root of its own that `use` may edit.
template <class Use>
bool WithParsedJsonForEdit(const std::string& document, Use use) {
    try {
        Json::Value root;
        return ParseJson(document, root) && use(root);
    } catch (const std::exception&) {
        return false;
    }
}

// The value at the end of the whole path; false when the document does not parse or the walk fails.
bool FindJsonPathValue(const std::string& path, const std::string& document, MemberMatch match,
                       Json::Value& found) {
    return WithParsedJson(document, [&](const Json::Value& root) {
        StringList segments;
        SplitJsonPath(path, segments);
        const Json::Value missing;
        const Json::Value* value = WalkJsonPath(root, segments, segments.size(), match, missing);
        if (value == nullptr)
            return false;
        found = *value;
        return true;
    });
}

}  // namespace

void ReadJsonRows(RowList& rows, const Json::Value& root) {
    if (!root.isArray())
        return;
    for (const Json::Value& item : root) {
        StringList row;
        std::string text;
        if (item.isArray() && !item.empty()) {
            for (const Json::Value& element : item) {
                FormatJsonValue(text, element);
                row.push_back(text);
            }
        } else {
            FormatJsonValue(text, item);
            row.push_back(text);
        }
        rows.push_back(std::move(row));
    }
}

bool ParseJson(const std::string& text, Json::Value& value) {
    try {
        Json::Reader reader;  // comments allowed, any root, trailing text ignored
        if (reader.parse(text.data(), text.data() + text.size(), value, false))
            return true;
    } catch (const std::exception&) {
        // The reader throws on nesting beyond its stack limit.
    }
    value = Json::Value();
    return false;
}

bool ParseJsonNumber(const std::string& text, Json::Value& number) {
    if (IsJsonValueText(text) && ParseJson(text, number) && number.isNumeric())
        return true;
    number = Json::Value();
    return false;
}

bool WriteJsonStyled(const Json::Value& value, std::string& out) {
    out = CStyledJsonWriter().Write(value);
    return true;
}

std::string WriteJsonCompact(const Json::Value& value) {
    if (value.empty() || !(value.isArray() || value.isObject()))
        return WriteFlatJsonValue(value);
    std::string text;
    if (value.isArray()) {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
            text += (i ? "," : "") + WriteJsonCompact(value[i]);
        return "[" + text + "]";
    }
    for (auto it = value.begin(); it != value.end(); ++it)
        text += (it == value.begin() ? "" : ",") + QuoteJsonText(it.name()) + ":" + WriteJsonCompact(*it);
    return "{" + text + "}";
}

bool FormatJsonValue(std::string& out, const Json::Value& value) {
    switch (value.type()) {
        case Json::stringValue:
            out = value.asString();
            break;
        case Json::intValue:
            out = std::to_string(value.asLargestInt());
            break;
        case Json::uintValue:
            out = std::to_string(value.asLargestUInt());
            break;
        case Json::realValue: {
            char text[40];
            std::snprintf(text, sizeof text, "%.16g", value.asDouble());
            out = text;
            break;
        }
        case Json::arrayValue:
        case Json::objectValue:
            WriteJsonStyled(value, out);
            break;
        case Json::nullValue:
        case Json::booleanValue:
            out.clear();
            break;
    }
    return true;
}

bool GetJsonNodeInfo(JsonNodeInfo& info, const Json::Value& value) {
    info = JsonNodeInfo();
    if (value.isArray()) {
        info.isArray = 1;
        info.count = static_cast<int>(value.size());
    } else if (value.isObject()) {
        info.names = value.getMemberNames();
    }
    return true;
}

bool GetJsonArrayItem(Json::Value& out, const Json::Value& array, int index) {
    if (!array.isArray()) {
        out = Json::Value();
        return false;
    }
    out = IsArrayIndexInRange(index, array) ? array[static_cast<Json::ArrayIndex>(index)] : Json::Value();
    return true;
}

bool GetJsonMember(Json::Value& out, const Json::Value& object, const std::string& name) {
    if (!object.isObject()) {
        out = Json::Value();
        return false;
    }
    const Json::Value* member = object.find(name.data(), name.data() + name.size());
    out = member != nullptr ? *member : Json::Value();
    return true;
}

bool GetJsonMemberNoCase(Json::Value& out, const Json::Value& object, const std::string& name) {
    if (!object.isObject())
        return false;
    const Json::Value* member = FindJsonMemberNoCase(object, name);
    if (member == nullptr)
        return false;
    out = *member;
    return true;
}

void SplitJsonPath(const std::string& path, StringList& segments) {
    segments.clear();
    size_t start = 0;
    for (size_t end = path.find('#'); end != std::string::npos; end = path.find('#', start)) {
        segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

bool ConvertWideToAnsi(std::string& out, const std::string& wide) {
    out = wide;
    return true;
}

bool ConvertAnsiToWide(std::string& out, const std::string& narrow) {
    out = narrow;
    return true;
}

bool GetJsonPathValueExact(std::string& out, const std::string& path, const std::string& document) {
    Json::Value value;
    return FindJsonPathValue(path, document, MemberMatch::Exact, value) && FormatJsonValue(out, value);
}

bool GetJsonPathValueNoCase(std::string& out, const std::string& path, const std::string& document) {
    Json::Value value;
    return FindJsonPathValue(path, document, MemberMatch::NoCase, value) && FormatJsonValue(out, value);
}

bool GetJsonPathValueRef(std::string& out, const std::string& path, const std::string& document, int mode) {
    std::string narrowPath, narrowDocument, result;
    ConvertWideToAnsi(narrowPath, path);
    ConvertWideToAnsi(narrowDocument, document);
    if (mode == 0 && !GetJsonPathValueExact(result, narrowPath, narrowDocument))
        return false;
    if (mode == 1 && !GetJsonPathValueNoCase(result, narrowPath, narrowDocument))
        return false;
    return ConvertAnsiToWide(out, result);
}

bool GetJsonPathValue(std::string& out, std::string path, std::string document, int mode) {
    return GetJsonPathValueRef(out, path, document, mode);
}

bool ReplaceAtJsonPath(Json::Value& root, const StringList& segments, const std::string& value) {
    Json::Value parsed;
    if (!ParseJson(value, parsed) || segments.empty())
        return false;
    Json::Value* target = WalkJsonPathForEdit(root, segments, segments.size());
    if (target == nullptr)
        return false;
    *target = std::move(parsed);
    return true;
}

bool InsertAtJsonPath(Json::Value& root, const StringList& segments, const std::string& value) {
    Json::Value parsed;
    if (!ParseJson(value, parsed))
        return false;
    Json::Value* parent = WalkJsonPathToParent(root, segments);
    if (parent == nullptr)
        return false;
    if (parent->isArray()) {
        long long index = ReadEditArrayIndex(segments.back());
        if (index < 0)
            return false;
        if (index >= static_cast<long long>(parent->size()))
            parent->append(std::move(parsed));
        else
            parent->insert(static_cast<Json::ArrayIndex>(index), std::move(parsed));
        return true;
    }
    if (parent->isObject()) {
        // The value is member text ("name":value,...): spliced before the closing brace and read back,
        // so a member that already exists takes the new value.
        std::string text;
        WriteJsonStyled(*parent, text);
        text.pop_back();
        if (text.size() > 2)
            text += ',';
        text += value;
        text += '}';
        Json::Value merged;
        if (!ParseJson(text, merged) || !merged.isObject())
            return false;
        *parent = std::move(merged);
    }
    return true;
}

bool RemoveAtJsonPath(Json::Value& root, const StringList& segments) {
    Json::Value* parent = WalkJsonPathToParent(root, segments);
    if (parent == nullptr)
        return false;
    const std::string& last = segments.back();
    if (parent->isArray()) {
        long long index = ReadEditArrayIndex(last);
        if (!IsArrayIndexInRange(index, *parent))
            return false;
        return parent->removeIndex(static_cast<Json::ArrayIndex>(index), nullptr);
    }
    if (parent->isObject()) {
        StringList matches;
        for (auto it = parent->begin(); it != parent->end(); ++it) {
            if (EqualsNoCaseAscii(it.name(), last))
                matches.push_back(it.name());
        }
        for (const std::string& name : matches)
            parent->removeMember(name.data(), name.data() + name.size(), nullptr);
    }
    return true;
}

bool ApplyJsonPathEdit(Json::Value& root, const StringList& segments, int operation,
                       const std::string& value) {
    switch (operation) {
        case JsonInsert:
            return InsertAtJsonPath(root, segments, value);
        case JsonReplace:
            return ReplaceAtJsonPath(root, segments, value);
        case JsonRemove:
            return RemoveAtJsonPath(root, segments);
        default:
            return true;  // an unknown operation changes nothing
    }
}

bool SetJsonPathValueNarrow(const std::string& path, int operation, const std::string& value,
                            std::string& document) {
    std::string written;
    bool edited = WithParsedJsonForEdit(document, [&](Json::Value& root) {
        StringList segments;
        SplitJsonPath(path, segments);
        return ApplyJsonPathEdit(root, segments, operation, value) && WriteJsonStyled(root, written);
    });
    if (edited)
        document = std::move(written);
    return edited;
}

bool SetJsonPathValue(const std::string& path, int operation, const std::string& value,
                      std::string& document) {
    std::string narrowPath, narrowValue, narrowDocument;
    ConvertWideToAnsi(narrowPath, path);
    ConvertWideToAnsi(narrowValue, value);
    ConvertWideToAnsi(narrowDocument, document);
    if (!SetJsonPathValueNarrow(narrowPath, operation, narrowValue, narrowDocument))
        return false;
    return ConvertAnsiToWide(document, narrowDocument);
}

bool IsJsonObjectText(const std::string& document) {
    return WithParsedJson(document, [](const Json::Value& root) { return root.isObject(); });
}

bool ReadIdText(const std::string& text, long long& id) {
    const std::string trimmed = TrimAsciiSpace(text);
    const bool negative = !trimmed.empty() && trimmed[0] == '-';
    const std::string_view digits = std::string_view(trimmed).substr(negative ? 1 : 0);
    // More than 18 digits could leave 64 bits; no id of ours comes near that.
    if (digits.empty() || digits.size() > 18)
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    long long value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    id = negative ? -value : value;
    return true;
}

bool ReadJsonId(const std::string& document, const std::string& path, std::string& id) {
    id.clear();
    Json::Value value;
    if (!IsJsonObjectText(document) || !FindJsonPathValue(path, document, MemberMatch::NoCase, value))
        return false;
    // A real (1.5, also 1.0) or a container is no id; a string is read as its text.
    long long number = 0;
    if ((value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt64())
        number = value.asInt64();
    else if (!value.isString() || !ReadIdText(value.asString(), number))
        return false;
    id = std::to_string(number);
    return true;
}

bool ReadJsonIdList(const std::string& document, const std::string& path, StringList& ids) {
    ids.clear();
    Json::Value value;
    if (!IsJsonObjectText(document) || !FindJsonPathValue(path, document, MemberMatch::NoCase, value) ||
        !value.isArray())
        return false;
    for (const Json::Value& item : value) {
        const Json::Value& first = item.isArray() && !item.empty() ? item[0] : item;
        std::string text;
        long long number = 0;
        if (!(first.isString() || first.type() == Json::intValue || first.type() == Json::uintValue) ||
            !FormatJsonValue(text, first) || !ReadIdText(text, number)) {
            ids.clear();
            return false;
        }
        ids.push_back(std::to_string(number));
    }
    return true;
}

bool GetJsonPathNodeInfo(const std::string& path, const std::string& document, JsonNodeInfo& info) {
    Json::Value value;
    return FindJsonPathValue(path, document, MemberMatch::NoCaseStay, value) && GetJsonNodeInfo(info, value);
}

bool GetJsonObjectMembers(StringList& values, StringList& names, const std::string& document) {
    return WithParsedJson(document, [&](const Json::Value& root) {
        AppendObjectMembers(values, names, root);
        return true;
    });
}

bool ParseJsonRows(RowList& rows, const std::string& document) {
    rows.clear();
    bool parsed = WithParsedJson(document, [&](const Json::Value& root) {
        ReadJsonRows(rows, root);
        return true;
    });
    if (!parsed)
        rows.clear();
    return parsed;
}

namespace {

// ParseJsonTable; with wholeRows a row that is no array, or holds fewer values than there are
// columns, refuses the table.
bool ReadJsonTable(StringList& columns, RowList& rows, const std::string& document, bool wholeRows) {
    columns.clear();
    rows.clear();
    bool parsed = WithParsedJson(document, [&](const Json::Value& root) {
        Json::Value field;
        if (!root.isObject())
            return false;
        if (!GetJsonMemberNoCase(field, root, "field")) {
            StringList values;
            AppendObjectMembers(values, columns, root);
            rows.push_back(std::move(values));
            return true;
        }
        // "field" and "value" go through their texts, so members sent as JSON inside a string are
        // read as well.
        std::string fieldText, valueText;
        FormatJsonValue(fieldText, field);
        Json::Value value;
        if (GetJsonMemberNoCase(value, root, "value"))
            FormatJsonValue(valueText, value);
        RowList fieldRows;
        ParseJsonRows(fieldRows, fieldText);
        for (const StringList& row : fieldRows)
            columns.push_back(row.front());
        ParseJsonRows(rows, valueText);
        if (wholeRows && !rows.empty() && !WithParsedJson(valueText, [&](const Json::Value& items) {
                for (const Json::Value& item : items)
                    if (!item.isArray() || item.size() < columns.size())
                        return false;
                return true;
            }))
            return false;
        return true;
    });
    if (!parsed) {
        columns.clear();
        rows.clear();
    }
    return parsed;
}

}  // namespace

bool ParseJsonTable(StringList& columns, RowList& rows, const std::string& document) {
    return ReadJsonTable(columns, rows, document, false);
}

bool ParseJsonTableWithoutColumns(StringList& columns, RowList& rows, const std::string& document,
                                  const StringList& dropColumns, const StringList& repeatColumns) {
    if (!ReadJsonTable(columns, rows, document, true))
        return false;
    for (const std::string& name : dropColumns) {
        int position = FindColumnNoCase(columns, name);
        if (position < 0)
            continue;
        columns.erase(columns.begin() + position);
        for (StringList& row : rows) {
            if (position < static_cast<int>(row.size()))
                row.erase(row.begin() + position);
        }
    }
    for (const std::string& name : repeatColumns) {
        int position = FindColumnNoCase(columns, name);
        if (position < 0)
            columns.push_back(name);
        for (StringList& row : rows) {
            std::string copy = position >= 0 && position < static_cast<int>(row.size()) ? row[position] : "";
            row.push_back(std::move(copy));
        }
    }
    return true;
}

bool ParseJsonListMap(std::vector<JsonListEntry>& entries, const std::string& document) {
    entries.clear();
    bool parsed = WithParsedJson(document, [&](const Json::Value& root) {
        if (!root.isObject())
            return true;
        for (auto member = root.begin(); member != root.end(); ++member) {
            JsonListEntry entry;
            entry.name = member.name();
            if (member->isArray()) {
                for (Json::ArrayIndex i = 0; i < member->size(); ++i) {
                    JsonListItem item;
                    item.isIndexed = 1;
                    item.index = static_cast<int>(i);
                    FormatJsonValue(item.value, (*member)[i]);
                    entry.items.push_back(std::move(item));
                }
            } else if (member->isObject()) {
                for (auto it = member->begin(); it != member->end(); ++it) {
                    JsonListItem item;
                    item.key = it.name();
                    FormatJsonValue(item.value, *it);
                    entry.items.push_back(std::move(item));
                }
            }
            entries.push_back(std::move(entry));
        }
        return true;
    });
    if (!parsed)
        entries.clear();
    return parsed;
}

namespace {

// Hands the value at `path` (mode 1) to `use` without copying it; false when it cannot be read.
template <class Use>
bool WithJsonPathValue(const std::string& document, const std::string& path, Use use) {
    return WithParsedJson(document, [&](const Json::Value& root) {
        StringList segments;
        SplitJsonPath(path, segments);
        const Json::Value missing;
        const Json::Value* value =
            WalkJsonPath(root, segments, segments.size(), MemberMatch::NoCase, missing);
        return value != nullptr && use(*value);
    });
}

}  // namespace

void ReadJsonPathRows(const std::string& document, const std::string& path, RowList& rows) {
    rows.clear();
    std::string text;
    WithJsonPathValue(document, path, [&](const Json::Value& value) {
        if (value.isString())
            text = value.asString();
        else
            ReadJsonRows(rows, value);
        return true;
    });
    // A text holding the list is read as the list; parsed here, outside the walk of the document.
    if (!text.empty())
        ParseJsonRows(rows, text);
}

void ReadJsonPathMembers(const std::string& document, const std::string& path, StringList& values,
                         StringList& names) {
    std::string text;
    WithJsonPathValue(document, path, [&](const Json::Value& value) {
        if (value.isString())
            text = value.asString();
        else
            AppendObjectMembers(values, names, value);
        return true;
    });
    if (!text.empty())
        GetJsonObjectMembers(values, names, text);
}

std::string ReadJsonPathText(const std::string& document, const std::string& path) {
    // GetJsonPathValue in mode 1, without copying the texts or the value found.
    std::string text;
    WithJsonPathValue(document, path, [&](const Json::Value& value) { return FormatJsonValue(text, value); });
    return text;
}

const Json::Value* FindJsonMemberNoCase(const Json::Value& object, const std::string& name) {
    return object.isObject() ? FindMember(object, name, true) : nullptr;
}

bool ReadParsedJson(const std::string& document, const std::function<bool(const Json::Value&)>& use) {
    return WithParsedJson(document, use);
}

bool ReadKey(const std::string& parameter, const std::string& path, std::string& out) {
    out.clear();
    // A parameter that is no object has no members (a walk would read a string root as any of them).
    return IsJsonObjectText(parameter) && GetJsonPathValue(out, path, parameter, 1);
}

void ForgetParsedJson() {
    t_lastParsed.reset();
}
