/*
 * Reads and writes the texts that describe a set's columns and hold an indicator's extra values,
 * and picks a data type from those values. The functions meet on position: the n-th description
 * entry that is no fixed column owns the n-th value of OTHERS, so both sides must count extra
 * columns alike. Texts are parsed anew on each call and nothing is kept between calls. Failed
 * reads, missing rows and unusable texts come back as result codes, false or empty texts.
 */
#include "indicators/IndicatorStructure.h"

#include <json/json.h>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

// The seven names must stay the ones that IsFixedIndicatorColumn knows. A name present only here
// would count as an extra column and shift the OTHERS values after it by one place.
const char* const kDefaultStruDesc =
    "[{\"typeName\":\"N\",\"width\":\"6\",\"orders\":\"-1\",\"fields\":\"INDICATOR_ID\",\"name\":"
    "\"内部编码\","
    "\"dot\":\"0\"},"
    "{\"typeName\":\"C\",\"width\":\"20\",\"orders\":\"-1\",\"fields\":\"LOGIC_TYPE\",\"name\":\"逻辑类型\","
    "\"dot\":\"0\"},"
    "{\"typeName\":\"N\",\"width\":\"6\",\"orders\":\"-1\",\"fields\":\"SEQ_NUM\",\"name\":\"顺序号\","
    "\"dot\":"
    "\"0\"},"
    "{\"typeName\":\"N\",\"width\":\"2\",\"orders\":\"-1\",\"fields\":\"LAYER\",\"name\":\"层次号\",\"dot\":"
    "\"0\"},"
    "{\"typeName\":\"C\",\"width\":\"20\",\"orders\":\"1\",\"fields\":\"CODE\",\"name\":\"指标编码\",\"dot\":"
    "\"0\"},"
    "{\"typeName\":\"C\",\"width\":\"80\",\"orders\":\"2\",\"fields\":\"INDICATOR_NAME\",\"name\":"
    "\"指标名称\","
    "\"dot\":\"0\"},"
    "{\"typeName\":\"C\",\"width\":\"40\",\"orders\":\"3\",\"fields\":\"INDICATOR_GUID\",\"name\":"
    "\"统一编码\","
    "\"dot\":\"0\"}]";

namespace {

constexpr const char* kNoDataType = "没有找到对应的数据类型";

// The text with brackets around it as a JSON array, read strictly: no comments, nothing after it.
bool ParseOthersArray(const std::string& others, Json::Value& array) {
    // The brackets turn an empty text into the valid empty array [], so having no values is a
    // success. A text such as 1],[2 becomes [1],[2] and is refused, because more text follows the
    // first array.
    const std::string text = "[" + others + "]";
    return IsJsonValueText(text) && ParseJson(text, array) && array.isArray();
}

// A member of a description entry, its name matched without regard to case; missing reads as empty.
std::string ReadEntryMember(const Json::Value& entry, const char* name) {
    Json::Value member;
    std::string text;
    if (GetJsonMemberNoCase(member, entry, name))
        FormatJsonValue(text, member);
    return text;
}

// Digits only: no sign, nothing else.
bool IsWholeNumber(const std::string& text) {
    return IsIntegerText(text) && text[0] != '+' && text[0] != '-';
}

// The first cell ("" without a row); false when the read fails.
bool ReadFirstCell(const std::string& sql, std::string& cell) {
    bool found = false;
    return GetSysEnv().tryGetFirstCell(sql, cell, found);
}

// Goes out with the same code "-3" as kNoDataType; only the message tells a failed read from a
// search without a match.
constexpr const char* kDataTypeUnread = "读取数据类型失败";

}  // namespace

// An empty name matches none of the seven, so an entry without a "fields" member counts as an
// extra column.
bool IsFixedIndicatorColumn(const std::string& name) {
    for (const char* fixed :
         {"indicator_id", "seq_num", "logic_type", "layer", "code", "indicator_name", "indicator_guid"})
        if (EqualsNoCaseAscii(name, fixed))
            return true;
    return false;
}

// Parses the text only to prove it valid and to learn the number of values, then cuts the original
// characters itself, so that a number like 1.50 keeps its spelling. In "a,b", 20 the comma inside
// the string is skipped and the pieces are "a,b" and 20.
bool SplitOthersValues(const std::string& others, StringList& values) {
    values.clear();
    Json::Value array;
    if (!ParseOthersArray(others, array))
        return false;
    // The text is valid JSON, so its top-level commas are the ones outside strings and brackets.
    int depth = 0;
    bool inString = false;
    size_t start = 0;
    // The loop runs one step past the last character, so that the end of the text closes the last
    // piece as a comma would.
    for (size_t i = 0; i <= others.size(); ++i) {
        if (i < others.size()) {
            char c = others[i];
            if (inString) {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
                ++depth;
            else if (c == ']' || c == '}')
                --depth;
            if (c != ',' || depth != 0)
                continue;
        }
        std::string piece = TrimAsciiSpace(std::string_view(others).substr(start, i - start));
        if (!(piece.empty() && values.empty() && i == others.size()))
            values.push_back(piece);
        start = i + 1;
    }
    // The parser's count checks the cutting: if the two disagree, the caller gets no values rather
    // than values in the wrong columns.
    if (values.size() != array.size()) {
        values.clear();
        return false;
    }
    return true;
}

bool ReadOthersTexts(const std::string& others, StringList& texts) {
    texts.clear();
    Json::Value array;
    if (!ParseOthersArray(others, array))
        return false;
    for (const Json::Value& value : array) {
        std::string text;
        FormatJsonValue(text, value);
        texts.push_back(text);
    }
    return true;
}

// The pieces must already be JSON texts, as SplitOthersValues and QuoteOthersText give them;
// nothing is quoted or checked here. An empty list gives the empty text.
std::string JoinOthersValues(const StringList& values) {
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i)
        joined += (i ? "," : "") + values[i];
    return joined;
}

std::string QuoteOthersText(const std::string& text) {
    return WriteJsonCompact(Json::Value(text));
}

// Appends to both lists without clearing them, one item in each per extra column, so they stay
// parallel if they start with equal length.
bool ReadStruDescOtherFields(const std::string& struDesc, StringList& names, StringList* descs) {
    Json::Value array;
    if (!ParseJson(struDesc, array) || !array.isArray() || array.empty())
        return false;
    for (const Json::Value& entry : array) {
        if (!entry.isObject())
            return false;
        std::string field = ReadEntryMember(entry, "fields");
        if (IsFixedIndicatorColumn(field))
            continue;
        names.push_back(field);
        if (descs)
            descs->push_back("[" + QuoteOthersText(ReadEntryMember(entry, "typeName")) + "," +
                             QuoteOthersText(ReadEntryMember(entry, "width")) + "," +
                             QuoteOthersText(ReadEntryMember(entry, "dot")) + "]");
    }
    return true;
}

namespace {

int ReadSetOtherFields(const std::string& setCode, StringList& names, StringList* descs, int source) {
    std::string description;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(std::string(" select STRU_DESC from ") +
                                         (source == 0 ? "IN_INDICATOR_SET" : "IN_INDICATOR_SET2") +
                                         " where ISET_CODE=" + QuoteSqlText(setCode),
                                     description, found))
        return kSetDescriptionUnread;
    if (!found)
        return -1;
    return ReadStruDescOtherFields(description, names, descs) ? 1 : -1;
}

}  // namespace

int GetIndicatorSetOtherFields(const std::string& setCode, StringList& names, int source) {
    return ReadSetOtherFields(setCode, names, nullptr, source);
}

int GetIndicatorSetColumnDescs(const std::string& setCode, StringList& names, StringList& descs, int source) {
    return ReadSetOtherFields(setCode, names, &descs, source);
}

std::string ResolveDataTypeCode(const std::string& /*setCode*/, const std::string& others,
                                const StringList& names, std::string& message) {
    StringList values;
    if (!ReadOthersTexts(others, values) || values.size() != names.size())
        return std::string();
    std::string type, length, scale;
    for (size_t i = 0; i < names.size(); ++i) {
        if (EqualsNoCaseAscii(names[i], "DATA_TYPE"))
            type = TrimAsciiSpace(values[i]);
        else if (EqualsNoCaseAscii(names[i], "LENGTH"))
            length = TrimAsciiSpace(values[i]);
        else if (EqualsNoCaseAscii(names[i], "SCALE"))
            scale = TrimAsciiSpace(values[i]);
    }
    if (type.empty())
        return std::string();
    if (length.empty()) {
        message = "若数据类型不为空则长度不允许为空！";
        return "-1";
    }
    // For type C even a scale of "0" is refused: the test is for any text at all, before the
    // default below is filled in.
    if (!scale.empty() && type == "C") {
        message = "数据类型为C时不允许输入小数位！";
        return "-2";
    }
    if (scale.empty())
        scale = "0";
    // A scale of 0 searches the types other than NFLOAT, any other scale only NFLOAT. Type N with
    // length 8 and no scale takes the smallest DT_LEN of at least 8 among the former; with scale 2
    // it needs an NFLOAT row whose DT_PRE is at least 2.
    const bool whole = scale == "0";
    const std::string typeLiteral = QuoteSqlText(type);
    const char* branch = whole ? " and DT_CODE <> 'NFLOAT' " : " and DT_CODE = 'NFLOAT' ";
    // Length and scale reach the statement only as whole numbers: anything else finds no type.
    if (IsWholeNumber(length) && IsWholeNumber(scale)) {
        std::string code;
        if (!ReadFirstCell(" select DT_CODE from IN_DATA_TYPE where DT_CLS_CODE=" + typeLiteral +
                               " and DT_LEN>=" + length + " and DT_PRE>=" + scale + branch +
                               "ORDER BY DT_LEN,DT_PRE LIMIT 1 ",
                           code)) {
            message = kDataTypeUnread;
            return "-3";
        }
        if (!code.empty())
            return code;
    }
    std::string limit;
    // Reached when no type was found or a number was malformed. This read only completes the
    // message: a row adds its limits, no row leaves the plain text.
    if (!ReadFirstCell(std::string(" select '长度不能大于'||DT_LEN") +
                           (whole ? "" : "||'，小数位不能大于'||DT_PRE") +
                           " from IN_DATA_TYPE where DT_CLS_CODE=" + typeLiteral + branch +
                           "ORDER BY DT_LEN,DT_PRE LIMIT 1 ",
                       limit)) {
        message = kDataTypeUnread;
        return "-3";
    }
    message = kNoDataType;
    if (!limit.empty())
        message += std::string("，") + (type == "C" ? "字符型" : whole ? "整型" : "浮点型") + limit;
    return "-3";
}

int FindStruDescFieldIndex(const std::string& name, const std::string& struDesc) {
    Json::Value array;
    if (!ParseJson(struDesc, array) || !array.isArray())
        return -1;
    // Entries that are no objects are passed over but still counted, so the result fits the
    // position that GetOthersValueAt takes.
    for (Json::ArrayIndex i = 0; i < array.size(); ++i)
        if (array[i].isObject() && EqualsNoCaseAscii(ReadEntryMember(array[i], "fields"), name))
            return static_cast<int>(i);
    return -1;
}

// The position counts all entries, OTHERS only the extra ones, so the extra entries before it are
// counted. With the seven fixed columns first and then DATA_TYPE, LENGTH and SCALE, position 8 is
// LENGTH; one extra entry stands before it, and from "N","20","" the result is 20.
std::string GetOthersValueAt(int position, const std::string& struDesc, const std::string& others) {
    Json::Value array;
    if (position < 0 || !ParseJson(struDesc, array) || !array.isArray() ||
        position >= static_cast<int>(array.size()))
        return std::string();
    // Must agree with the test in ReadStruDescOtherFields, or names and values would be paired
    // differently.
    auto isExtra = [](const Json::Value& entry) {
        return entry.isObject() && !IsFixedIndicatorColumn(ReadEntryMember(entry, "fields"));
    };
    if (!isExtra(array[position]))
        return std::string();
    size_t extraIndex = 0;
    for (int i = 0; i < position; ++i)
        if (isExtra(array[i]))
            ++extraIndex;
    StringList texts;
    if (!ReadOthersTexts(others, texts) || extraIndex >= texts.size())
        return std::string();
    return texts[extraIndex];
}
