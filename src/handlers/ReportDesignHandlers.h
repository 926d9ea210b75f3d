#pragma once
// Handlers of the form designer and the form pages of the report-rule page: design copies and their
// files, publishing, comparison and same-kind forms, form creation and basic information, placement in
// rules, the design lock, and the data-entry pages' page files and structure. Each writing command runs
// in a transaction of its own.
#include <string>

std::string reportdesign_insertReportTableByID(std::string parameter);
std::string reportdesign_findReportTableByID(std::string parameter);
std::string reportdesign_findAllReportTable(std::string parameter);
std::string reportdesign_removeReportTableByID(std::string parameter);
std::string reportdesign_modifyReportTableByID(std::string parameter);
std::string reportdesign_outputRDstrufile(std::string parameter);
std::string reportdesign_inputRDstrufile(std::string parameter);
std::string reportdesign_inputRDhtmlfile(std::string parameter);
std::string reportDesign_replaceReportTableByID(std::string parameter);
std::string reportDesign_findRptFormOfaKind(std::string parameter);
std::string reportDesign_compareRptForms(std::string parameter);
std::string reportDesign_findRptFormValidateInfo(std::string parameter);
std::string reportRule_modifyForm(std::string parameter);
std::string reportRule_createReportForm(std::string parameter);
std::string reportRule_undoFormDesign(std::string parameter);
std::string reportRule_setFormDesign(std::string parameter);
std::string reportRule_findFormPeriod(std::string parameter);
std::string reportRule_cutPasteForm(std::string parameter);
std::string dataEdit_getPageURL(std::string parameter);
std::string dataEdit_getTabDes(std::string parameter);
