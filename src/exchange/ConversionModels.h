#pragma once
// Conversion models: the page's settings of one conversion saved under a code, one file per model in a
// folder per speciality with an index of codes and names; and the two file dialogs of the conversion
// pages.

#include <string>

std::string RuleTransferGetModel(const std::string& parameter);
std::string RuleTransferSaveModel(const std::string& parameter);
std::string RuleTransferDeleteModel(const std::string& parameter);
std::string RuleTransferGetAllModel(const std::string& parameter);
// Chooses a package file: {"state":"1","file_name":"<path>"}, an empty path when cancelled.
std::string RuleTransferSelectFile(const std::string& parameter);
// Names the result package: the chosen path, or "old_file_name" when cancelled, ending in ".zip".
std::string RuleTransferNameSaveFile(const std::string& parameter);
