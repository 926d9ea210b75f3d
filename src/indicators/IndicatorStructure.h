#pragma once
// The two formats of an indicator set's columns, read and written only here:
//
// STRU_DESC (IN_INDICATOR_SET, IN_INDICATOR_SET2): a JSON array of column objects with the string
// members typeName, width, orders, fields, name and dot. Seven entries name real columns of
// IN_INDICATOR (the fixed columns); every other entry is an extra column, in array order.
//
// OTHERS (IN_INDICATOR, IN_INDICATOR2): the values of one indicator's extra columns, each a JSON value,
// joined by "," without the enclosing brackets ("C","20",""). It is always read as the JSON array it
// makes with brackets around it, never by counting commas, so a value may hold a comma.

#include <string>

#include "db/DatabaseHolder.h"
#include "util/Text.h"

// The description every new set receives: the seven fixed columns, written compactly with the members
// in the order typeName, width, orders, fields, name, dot.
extern const char* const kDefaultStruDesc;

// Whether the name is one of the seven fixed columns (without regard to case).
bool IsFixedIndicatorColumn(const std::string& name);

// The values of an OTHERS text as their own JSON texts, byte for byte as stored (blanks around them
// dropped). An empty or blank text holds no value. False, `values` cleared, when the text with brackets
// around it is no JSON array.
bool SplitOthersValues(const std::string& others, StringList& values);
// The values as texts: a string as its characters, an integer in decimal, a real by "%.16g", null and
// booleans the empty text, an array or object as JSON text. False as SplitOthersValues.
bool ReadOthersTexts(const std::string& others, StringList& texts);
// JSON value texts joined into an OTHERS text.
std::string JoinOthersValues(const StringList& values);
// A text as the JSON string value that OTHERS stores for it.
std::string QuoteOthersText(const std::string& text);

// The extra column names of a set in order. Source 0 reads IN_INDICATOR_SET, any other IN_INDICATOR_SET2
// (by its own ISET_CODE). 1; -1 when the row is missing, its description does not parse, is an empty
// array or holds an entry that is no object (the names read so far stay in the list);
// kSetDescriptionUnread when the row cannot be read.
[[nodiscard]] int GetIndicatorSetOtherFields(const std::string& setCode, StringList& names, int source);
// The same names with, for each, the text ["typeName","width","dot"] of its entry.
[[nodiscard]] int GetIndicatorSetColumnDescs(const std::string& setCode, StringList& names, StringList& descs,
                                             int source);
inline constexpr int kSetDescriptionUnread = -2;
// The extra column names of a description text; false as GetIndicatorSetOtherFields.
bool ReadStruDescOtherFields(const std::string& struDesc, StringList& names, StringList* descs);

// The LOGIC_TYPE of an indicator from its DATA_TYPE, LENGTH and SCALE extra values: a DT_CODE of
// IN_DATA_TYPE, the empty text (no type, or OTHERS that does not match the names), or "-1", "-2", "-3"
// with the reason in `message` (left untouched otherwise; "-3" also when the data types cannot be read).
// The set code is not used.
std::string ResolveDataTypeCode(const std::string& setCode, const std::string& others,
                                const StringList& names, std::string& message);

// The position (0-based, over the whole description) of the first entry whose "fields" is the name
// without regard to case; -1 when there is none or the text is no JSON array.
int FindStruDescFieldIndex(const std::string& name, const std::string& struDesc);
// The text of the extra value that stands at a position of the whole description (the value of the
// extra column that entry is); the empty text for -1, a fixed column or a missing value.
std::string GetOthersValueAt(int position, const std::string& struDesc, const std::string& others);
