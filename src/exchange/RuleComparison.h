#pragma once
// The comparison of paired forms of rule packages A and B by the comparison script, and the conversion
// items stored for the conversion script.

#include <string>

// Compares each pair of "relation" ({"<form in A>":"<form in B>",...}); {"state":"1","value":{...}} with
// the members the script reported for all pairs, or the first pair's failure.
std::string RuleTransferCompareRule(const std::string& parameter);
// Stores "data" as the item description file and answers one entry per item.
std::string RuleTransferGetRuleDiff(const std::string& parameter);

// "<rule transfer folder>Lua/", where the conversion scripts are installed.
std::string GetRuleTransferScriptFolder();
// The item description file "<work folder>demo.js".
std::string GetItemDescriptionPath();
// Copies a package file (system code page) as UTF-8 for a script; false when it cannot be written.
bool CopyNarrowFileAsUtf8(const std::string& from, const std::string& to);
