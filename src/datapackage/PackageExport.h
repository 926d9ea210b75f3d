#pragma once
// Writing a data package: the stored reports of chosen forms, periods and levels as one flat zip in the
// program's Export folder, for other installations and the collection server.

#include <string>

class CProgressThreadDlg;

// "dataExport_createDataPackage": runs WriteDataPackage behind the progress dialog.
std::string DataExportCreateDataPackage(const std::string& parameter);

// The export run: task_id (a data-package export row), desc, tabs {field, value: rows of FORM_ID,
// period, level, saved-query selection}, inputquery. Writes the members into a registered work folder,
// zips them and records the task as finished; the package takes its name in Export/ when the command
// commits. {"state":"1","value":"成功"} or a failure reply; a failure leaves the task row as it was.
std::string WriteDataPackage(const std::string& request, CProgressThreadDlg* dialog);
