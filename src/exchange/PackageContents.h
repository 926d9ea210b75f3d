#pragma once
// The packages of a conversion: rule package A (side Src), rule package B (side Target) and the data
// package, each unzipped into its own work folder under the rule transfer folder, their forms listed,
// and what the other conversion commands read of an unzipped rule package.

#include <string>

#include "util/Text.h"

// Unzips the rule package "file_name" into the folder of the side "isA" and lists the distinct values
// of the columns "field" of its forms: {"state":"1","value":[[...],...]}.
std::string RuleTransferGetRuleContent(const std::string& parameter);
// Unzips the data package "file_name" and lists its forms: {"state":"1","value":[[tabNum,period,count]]}.
std::string RuleTransferGetDataZipContent(const std::string& parameter);

// "<rule transfer folder>Tmp/".
std::string GetRuleTransferWorkFolder();
// The folder of an unzipped rule package: "<work folder>UnzipRule/Src" for "isA" "1", else ".../Target".
std::string GetUnzippedRuleFolder(bool sideA);
// "<work folder>UnzipData".
std::string GetUnzippedDataFolder();

// Whether the parameter's "isA" chooses package A.
bool IsSideA(const std::string& parameter);

// The folder of the parameter's side and the text of its guide (empty when missing). False when the
// guide is there but cannot be read whole.
[[nodiscard]] bool LoadUnzippedRuleIndex(const std::string& parameter, std::string& folder, std::string& guide);

// The rule section's long-text rows of an unzipped package: form code, look file, structure file, check
// script file. No rows when the guide names no rule section or its index is missing; false when the
// index is there but cannot be read whole.
[[nodiscard]] bool ReadPackageFormClobList(const std::string& guide, const std::string& folder, RowList& rows);

// The text of a package file (system code page); empty when the path is empty or the file missing.
// False when the file is there but cannot be read whole.
[[nodiscard]] bool ReadPackageText(const std::string& path, std::string& text);

// The refusal of a package file named by the page: "文件<path>不存在" when it is missing, the
// unreadable-file reply when it is no regular file that can be read; the empty text when it can.
std::string PackageFileRefusal(const std::string& file);

// The path of a file the package names inside its folder; empty when the name could leave the folder.
std::string PackageFilePath(const std::string& folder, const std::string& name);
