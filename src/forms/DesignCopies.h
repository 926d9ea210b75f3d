#pragma once
// The designer's storage: design copies of forms in RE_FORM2, and the files exchanged with the designer
// in the web folder's temp/tableform.

#include <string>

// "reportdesign_insertReportTableByID": a free-standing design row below every existing FORM_ID.
std::string ReportdesignInsertReportTableByID(const std::string& parameter);
// "reportdesign_modifyReportTableByID": saves the designer's work into the design row and rewrites its
// design page file; answers the file's location.
std::string ReportdesignModifyReportTableByID(const std::string& parameter);
// "reportdesign_findReportTableByID": one design row with its design page file written.
std::string ReportdesignFindReportTableByID(const std::string& parameter);
// "reportdesign_findAllReportTable": every design row.
std::string ReportdesignFindAllReportTable();
// "reportdesign_removeReportTableByID": deletes one design row.
std::string ReportdesignRemoveReportTableByID(const std::string& parameter);
// "reportdesign_inputRDhtmlfile": stores a chosen page as the designer's UTF-8 page "RD_<filename>.htm".
std::string ReportdesignInputRDhtmlfile(const std::string& parameter);
// "reportdesign_inputRDstrufile": the text of a structure file.
std::string ReportdesignInputRDstrufile(const std::string& parameter);
// "reportdesign_outputRDstrufile": writes a structure text to a dated file.
std::string ReportdesignOutputRDstrufile(const std::string& parameter);

// The path of the form's design page file for today ("RD_<code>_<yyyymmdd>.htm"). False when the folder
// is missing or the code is no plain file name.
bool GetDesignPagePath(const std::string& formCode, std::string& path);

// The form's page text as saved: the title element moved just before the style block, then the tidying
// replacements (the text is JSON-escaped: line breaks are the literal pairs \r and \n).
std::string ArrangeDesignPageText(const std::string& pageText);
