#pragma once
// The source rule package of the current speciality: the forms of its rules and the indicator sets they
// use, written with the rule package's section writers, zipped under a name that shows the user's
// management level and the speciality, and reused while nothing it was built from has changed.

#include <string>

// {"state":"1","file_name":"<package path>"}, or "state" "0" with why it could not be built.
std::string ReportDataGetSrcRuleZipUrl(const std::string& parameter);
