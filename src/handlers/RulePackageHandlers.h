/*
 * Declares the command handlers for rule packages; they share one signature, taking the command's
 * parameter as a text and returning the reply as a text, so a caller can treat them alike.
 */
#pragma once
// The handlers of the rule package export, upload and matching commands.
#include <string>

std::string ruleExport_beginExp(std::string parameter);
std::string ruleExport_removeExport(std::string parameter);
std::string ruleExport_findExportState(std::string parameter);
std::string ruleExport_findExportFileUrl(std::string parameter);
std::string ruleExport_viewExportInfo(std::string parameter);

std::string ruleImport_uploadFile(std::string parameter);
std::string ruleImport_getImportContent(std::string parameter);
std::string ruleImport_validateCode(std::string parameter);
std::string ruleImport_importSet(std::string parameter);
