#pragma once
// The JSON parameter layer: every command's parameter is one JSON document, read and edited here one
// value at a time through a key path. Each thread keeps the last document it parsed for reading, so
// reading a parameter member by member parses it once; edits parse a copy of their own.
//
// A key path (`JsonPath`) is a chain of segments, each ended by "#"; text after the last "#" is ignored,
// so the empty path and a path without "#" address the root. At an array a segment's first character
// is skipped and the rest read as a decimal index ("!0", "!12"); at an object a segment names a member;
// at any other value a segment is ignored. A member name holding "#" cannot be addressed.
//
// Member names "without regard to case" fold ASCII letters only; the members are tried in ascending
// byte order of their names, and the first match wins (of "A" and "a", "A").
//
// No call lets an exception out, whatever the texts: bad input answers false.

#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "util/Text.h"

// Edit operations of SetJsonPathValue.
enum JsonEditOp {
    JsonInsert = 1213,
    JsonReplace = 1214,
    JsonRemove = 1215,
};

// What a value holds: an array its size, an object its member names in ascending byte order.
struct JsonNodeInfo {
    StringList names;  // object member names; empty for anything else
    int count = 0;     // array size; 0 for anything else
    int isArray = 0;   // 1 for an array
};

// One array item or object member of a JsonListEntry.
struct JsonListItem {
    int isIndexed = 0;  // 1 for an array item, 0 for an object member
    std::string key;    // the member name; empty for an array item
    int index = 0;      // the array index; 0 for a member
    std::string value;  // the text of the value (FormatJsonValue)
};

// One top-level member of an object with the items of its value.
struct JsonListEntry {
    std::string name;
    int isIndexed = 0;  // always 0
    int index = 0;      // always 0
    std::vector<JsonListItem> items;
};

// Reads the value at `path` as text (see FormatJsonValue). Mode 0 matches member names exactly and
// reads a missing member as null (empty text, true); mode 1 matches without regard to case and fails on
// a missing member; any other mode gives the empty text without reading. False, `out` untouched, when
// the document does not parse, an array index is out of range or (mode 1) a member is missing.
bool GetJsonPathValue(std::string& out, std::string path, std::string document, int mode);
bool GetJsonPathValueRef(std::string& out, const std::string& path, const std::string& document, int mode);
// The value at `path` read in mode 1, or the empty text when it cannot be read.
std::string ReadJsonPathText(const std::string& document, const std::string& path);

// The rows of the value at `path` read in mode 1, as ParseJsonRows of its text gives them (an array's
// items, a string's text read as JSON), without writing the value out and parsing it again: `rows` is
// cleared first and stays empty when the path cannot be read.
void ReadJsonPathRows(const std::string& document, const std::string& path, RowList& rows);
// The member names and value texts of the object at `path` read in mode 1, as GetJsonObjectMembers of
// its text appends them; nothing when the path cannot be read.
void ReadJsonPathMembers(const std::string& document, const std::string& path, StringList& values,
                         StringList& names);
// Hands the document's root, read only, to `use`, through the thread's kept parse (see above). False
// when the document does not parse or `use` answers false.
bool ReadParsedJson(const std::string& document, const std::function<bool(const Json::Value&)>& use);
// Drops the document the readers keep parsed for this thread (the last one read), so that a thread
// that runs commands only now and then holds no page's parameter between them.
void ForgetParsedJson();

// Whether the text parses as JSON whose root is an object, the form of every parameter with members. A
// key path walk would otherwise read a string root as every member and an array's first item as any.
bool IsJsonObjectText(const std::string& document);
// Reads the member at a key path of the parameter, names matched without regard to case. False when it
// cannot be read (a missing member, a parameter that is no JSON object); `out` is then the empty text.
bool ReadKey(const std::string& parameter, const std::string& path, std::string& out);

// A whole number as a page may send an id: a JSON integer, or a string of an optional "-" and decimal
// digits with blanks around, within 64 bits. False, `id` untouched, for anything else ("abc",
// "1 or 1=1", "", 1.5, "1.5", an array, a number of 60,000 digits).
bool ReadIdText(const std::string& text, long long& id);

// Reads the member at `path` of an object parameter (names without regard to case, as mode 1 of
// GetJsonPathValue) as a whole number (ReadIdText); `id` receives its decimal text. False, `id` the
// empty text, when the parameter is no object, the member is missing or it is no whole number: the
// command then refuses and writes nothing.
bool ReadJsonId(const std::string& document, const std::string& path, std::string& id);

// Reads the array at `path` of an object parameter as ids: each item a whole number (ReadIdText of its
// text) or an array whose first item is one; `ids` receives their decimal texts. False, `ids` empty,
// when the parameter is no object, the member is missing or no array, or any item is no whole number.
bool ReadJsonIdList(const std::string& document, const std::string& path, StringList& ids);

// Inserts, replaces or removes (JsonEditOp) at `path`; `value` is JSON text (for an insert into an
// object, member text such as "name":"1"). On success the whole document is rewritten in the styled
// layout (also for an operation code outside the three, which changes nothing). False, `document`
// untouched byte for byte, when a text does not parse or the path cannot be applied.
bool SetJsonPathValue(const std::string& path, int operation, const std::string& value,
                      std::string& document);

// The description of the value at `path`. A missing member leaves the walk on its object. False when
// the document does not parse or an array index is out of range.
bool GetJsonPathNodeInfo(const std::string& path, const std::string& document, JsonNodeInfo& info);

// Appends the root object's member names and the texts of their values, in ascending byte order of the
// names. Lists are not cleared. False when the document does not parse.
bool GetJsonObjectMembers(StringList& values, StringList& names, const std::string& document);

// Reads {"field":[names],"value":[[texts],...]} ("field" found without regard to case), or a flat object
// as its member names and one row of their values. Rows are as stored (a stored table may hold rows
// shorter than its columns): readers check a row's length. Outputs are cleared first; false when the
// document does not parse or its root is no object.
bool ParseJsonTable(StringList& columns, RowList& rows, const std::string& document);

// The table a page sends: ParseJsonTable, but a row that is no array or holds fewer values than the
// columns refuses the table (false). Then it drops each column of `dropColumns` (the first column whose
// name matches without regard to case) from the columns and from every row. Then, for each name of
// `repeatColumns`: when a
// column has that name, every row gets a copy of its value appended (the columns stay as they are);
// otherwise the name is appended to the columns and an empty text to every row.
bool ParseJsonTableWithoutColumns(StringList& columns, RowList& rows, const std::string& document,
                                  const StringList& dropColumns, const StringList& repeatColumns = {});

// One row per item of the root array: a non-empty array item gives the texts of its elements, any
// other item one text, its own ("[]" for an empty array). Rows are cleared first; a root that is not an
// array gives no rows. False when the document does not parse.
bool ParseJsonRows(RowList& rows, const std::string& document);
// The same rows of a value already parsed, appended to `rows`.
void ReadJsonRows(RowList& rows, const Json::Value& root);

// One entry per member of the root object (ascending byte order), its items the array items or object
// members of the member's value. Entries are cleared first; false when the document does not parse.
bool ParseJsonListMap(std::vector<JsonListEntry>& entries, const std::string& document);

// The first member whose name matches `name` without regard to case, read in place; nullptr when none
// matches or the value is not an object.
const Json::Value* FindJsonMemberNoCase(const Json::Value& object, const std::string& name);
// Item `index` of an array (null when out of range). False, `out` null, when the value is not an array.
bool GetJsonArrayItem(Json::Value& out, const Json::Value& array, int index);
// The member named exactly `name` (null when missing). False, `out` null, when the value is not an
// object.
bool GetJsonMember(Json::Value& out, const Json::Value& object, const std::string& name);
// The first member whose name matches `name` without regard to case. False, `out` untouched, when none
// matches or the value is not an object.
bool GetJsonMemberNoCase(Json::Value& out, const Json::Value& object, const std::string& name);

// The text of a value: a string as it is (no quotes, no escapes), an integer in decimal, a real by
// "%.16g", an array or object in the styled layout, null and booleans the empty text. Always true.
bool FormatJsonValue(std::string& out, const Json::Value& value);
// Always true.
bool GetJsonNodeInfo(JsonNodeInfo& info, const Json::Value& value);

// Reads a JSON text: comments allowed, any value as the root, text after the first complete value
// ignored. False, `value` null, on a syntax error or nesting deeper than the reader's limit.
bool ParseJson(const std::string& text, Json::Value& value);
// Reads a text that is exactly one JSON number, blanks around it allowed (no leading zeros, no "+", no
// bare "."). False, `number` null, for any other text.
bool ParseJsonNumber(const std::string& text, Json::Value& number);

// The styled layout: three spaces of indentation per level, "name" : value, short arrays of scalars on
// one line within a 74-column margin, no line break after the final bracket. Strings are written as
// their bytes, escaping only '"', '\' and control characters. Comments are not written. Always true.
bool WriteJsonStyled(const Json::Value& value, std::string& out);
// One line without blanks, strings escaped as the styled layout escapes them (non-ASCII text as it is);
// object members in ascending byte order of their names.
std::string WriteJsonCompact(const Json::Value& value);

// The segments of a key path (the list is cleared first).
void SplitJsonPath(const std::string& path, StringList& segments);

// Wide and narrow JSON texts are both UTF-8 here (JSON is no code-page boundary): copies. Always true.
bool ConvertWideToAnsi(std::string& out, const std::string& wide);
bool ConvertAnsiToWide(std::string& out, const std::string& narrow);

// The walk of GetJsonPathValue in mode 0 (exact names) and mode 1 (names without regard to case), on
// narrow texts.
bool GetJsonPathValueExact(std::string& out, const std::string& path, const std::string& document);
bool GetJsonPathValueNoCase(std::string& out, const std::string& path, const std::string& document);

// SetJsonPathValue on the narrow document, and its steps on the parsed root.
bool SetJsonPathValueNarrow(const std::string& path, int operation, const std::string& value,
                            std::string& document);
bool ApplyJsonPathEdit(Json::Value& root, const StringList& segments, int operation,
                       const std::string& value);
bool InsertAtJsonPath(Json::Value& root, const StringList& segments, const std::string& value);
bool ReplaceAtJsonPath(Json::Value& root, const StringList& segments, const std::string& value);
bool RemoveAtJsonPath(Json::Value& root, const StringList& segments);
