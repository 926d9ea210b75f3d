#pragma once
// The small commands of the data-package export page: table types with default periods, export
// templates (EX_MODEL kind 2/3) and the 'DataExp' status row of TASK_STATUS, which only comes from
// outside and is read and cleared here.

#include <string>

std::string DataExportFindExportTable();
// "field#": rows whose first row names the EX_MODEL columns to list.
std::string DataExportFindTemplates(const std::string& parameter);
// "model_code#", "model_name#", "model_content#": replaces the data-package export template of that code.
std::string DataExportSaveTemplate(const std::string& parameter);
std::string DataExportGetExportSet();
std::string DataExportFindStatus();
// Deletes the 'DataExp' row and then the program folder's DataExp.rar; {"state":"1","value":""}.
std::string ResetDataExportStatus();
