#pragma once
// What an import or export left behind, read for the pages: counts and samples of the findings per
// package form, the findings file, and the text reports of import and export tasks.

#include <string>

// "task_id#" and "order#" (the form's position in the guide) for the four queries; "type#" the finding
// kind 1..5 for the samples and the file.
std::string DataImportFindSucImpRptSum(const std::string& parameter);
std::string DataImportFindValRes(const std::string& parameter);
std::string DataImportFindValInfo(const std::string& parameter);
std::string DataImportExpValidInfo(const std::string& parameter);

// "task_id#": the export report of a task and the import report of a data-package or single-table import.
std::string DataImportViewExpInfo(const std::string& parameter);
std::string DataImportViewImportInfo(const std::string& parameter);
