/*
 * Declares the text-in, text-out functions behind the package pages. The export status, export
 * settings, export table and cancel commands ignore their parameter but keep it so that the
 * signatures stay uniform. Creating a package and importing data can leave a failure record behind
 * although their own changes were rolled back, so a failed reply does not mean an unchanged
 * database.
 */
#pragma once
// Handlers of the data-package export and import pages.

#include <string>

std::string dataExport_getExportSet(std::string parameter);
std::string dataExport_cancel(std::string parameter);
std::string dataExport_findStatus(std::string parameter);
std::string dataExport_saveTemplate(std::string parameter);
std::string dataExport_createDataPackage(std::string parameter);
std::string dataExport_findExportTable(std::string parameter);
std::string dataExport_findTemplates(std::string parameter);
std::string dataImport_loadFile(std::string parameter);
std::string dataImport_findValidateInfo(std::string parameter);
std::string dataImport_ResetTask(std::string parameter);
std::string dataImport_findDescribe(std::string parameter);
std::string dataImport_findAKindForm(std::string parameter);
std::string dataImport_importData(std::string parameter);
std::string dataImport_findSucImpRptSum(std::string parameter);
std::string dataImport_findValRes(std::string parameter);
std::string dataImport_findValInfo(std::string parameter);
std::string dataImport_expValidInfo(std::string parameter);
std::string dataImport_viewExpInfo(std::string parameter);
std::string dataImport_viewImportInfo(std::string parameter);
