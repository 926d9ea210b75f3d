/*
 * Declares one function for each step of an indicator import or export, all taking and returning
 * text. The two groups partly mirror each other, with commands for state, cancelling, completing,
 * settings and information. Import adds separator, data loading and validation steps. Results pass
 * between steps through what the implementations store, since the handlers themselves hold
 * nothing.
 */
#pragma once
// The handlers of the indicator import and export commands.
#include <string>

std::string indicatorImport_loadFile(std::string parameter);
std::string indicatorImport_findData(std::string parameter);
std::string indicatorImport_setSeparator(std::string parameter);
std::string indicatorImport_loadData(std::string parameter);
std::string indicatorImport_validateData(std::string parameter);
std::string indicatorImport_findDataCount(std::string parameter);
std::string indicatorImport_findImportStatus(std::string parameter);
std::string indicatorImport_cancelImport(std::string parameter);
std::string indicatorImport_completeImport(std::string parameter);
std::string indicatorImport_findImportSetting(std::string parameter);
std::string indicatorImport_getImportInfo(std::string parameter);

std::string indicatorExport_exportIndicator(std::string parameter);
std::string indicatorExport_findExportState(std::string parameter);
std::string indicatorExport_cancelExport(std::string parameter);
std::string indicatorExport_completeExport(std::string parameter);
std::string indicatorExport_findExportSetting(std::string parameter);
std::string indicatorExport_getExportInfo(std::string parameter);
