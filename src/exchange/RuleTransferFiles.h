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

// The file's text read in the system code page, parsed; null when it is missing, empty or no JSON.
Json::Value ReadJsonFileValue(const std::string& path);

// The value in the styled layout written in the system code page through a temporary file renamed onto
// the path. False, the old file untouched, when it cannot be written.
bool WriteJsonFileValue(const std::string& path, const Json::Value& value);

// The text written in the system code page through a temporary file renamed onto the path. False, the
// old file untouched, when it cannot be written.
bool WriteNarrowFileInPlace(const std::string& path, const std::string& wide);

// Zips the files (flat, as ZipFiles stores them) to a temporary name beside the archive and renames it
// onto the archive; false, the old archive untouched, when the zip fails.
bool ZipFilesInPlace(const std::string& archivePath, const StringList& filePaths);

// The member of the object whose name matches without regard to case (ASCII letters), or null.
Json::Value FindMemberNoCase(const Json::Value& object, const std::string& name);
