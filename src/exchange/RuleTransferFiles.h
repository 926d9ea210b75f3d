#pragma once
// What the exchange commands share: the rule transfer folder under the program folder, the check that
// a name from a page, a server or the database can become one level of a path there, and a parameter
// member read as text.

#include <json/json.h>

#include <string>

#include "util/Text.h"

// "<program folder>/RuleTransfer/".
std::string GetRuleTransferFolder();

// Whether the name can be one file or folder name inside our folders: not empty, no "/" or "\", no
// "..", no control character. Anything else could climb out of the folder it is put in.
bool IsSafePathName(const std::string& name);

// The parameter's member (any case) as text: a string bare, an object or array as JSON text; the
// empty text when it is missing or the parameter does not parse.
std::string ReadParameterText(const std::string& parameter, const std::string& key);

// The file's text read whole in the system code page; the empty text when it is missing. False when
// it is there but cannot be read whole, or holds a zero byte.
[[nodiscard]] bool ReadNarrowFileIfAny(const std::string& path, std::string& text);

// The file's text read as a C text, up to its first zero byte (a file padded with zeros reads whole),
// in the system code page; the empty text when it is missing. `more` tells whether a byte other than
// zero follows that zero, which the text then leaves out. False when it is there but cannot be read.
[[nodiscard]] bool ReadNarrowTextBeforeZero(const std::string& path, std::string& text, bool& more);

// The file's text read in the system code page, parsed: null when it is missing, empty or no JSON.
// False when the file is there but cannot be read whole, or holds a zero byte.
[[nodiscard]] bool ReadJsonFileValue(const std::string& path, Json::Value& value);

// The value in the styled layout written in the system code page, replacing the file whole. False, the
// old file untouched, when it cannot be written.
bool WriteJsonFileValue(const std::string& path, const Json::Value& value);

// The member of the object whose name matches without regard to case (ASCII letters), or null.
Json::Value FindMemberNoCase(const Json::Value& object, const std::string& name);
