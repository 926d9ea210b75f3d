#pragma once
// Handlers of the rule package import run and of its task row.

#include <string>

std::string ruleImport_beginImport(std::string parameter);
std::string ruleImport_findImportStatus(std::string parameter);
std::string ruleImport_removeImport(std::string parameter);
std::string ruleImport_viewImportInfo(std::string parameter);
