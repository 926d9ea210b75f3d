#pragma once
// The single-table export run: the reports of one form and its periods written as staging files,
// pivoted by the script oneTabExp.lua into one line per report, and delivered into the Export folder as
// a GBK text, a DBF table or a zip holding the text; the export task row records the outcome.

#include <string>

class CProgressThreadDlg;

// Runs ExeExport under the progress dialog ("正在执行数据导出...", no cancel).
std::string OneTabExportBeginExport(const std::string& parameter);
// The export itself, on the dialog's worker (dialog may be null).
std::string ExeExport(CProgressThreadDlg* dialog, std::string parameter);
