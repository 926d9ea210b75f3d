/*
 * Declares functions that turn a request text into a reply text for the data-entry pages. None of
 * them keeps state between calls. The adjusting and cleaning commands open their own transaction
 * and answer a failure when one is already open.
 */
#pragma once
// Handlers of the report-list, adjustment and report-information commands of the data-entry pages.

#include <string>

std::string dataEdit_findReportList(std::string parameter);
std::string dataEdit_getQueryCondition(std::string parameter);
std::string dataEdit_findReportPos(std::string parameter);
std::string dataEdit_findRecordCount(std::string parameter);
std::string dataEdit_uploadAdjustMgtLevel(std::string parameter);
std::string dataEdit_findAdjustMgtLevel(std::string parameter);
std::string dataEdit_adjustMgtLevel(std::string parameter);
std::string dataEdit_adjustRptCode(std::string parameter);
std::string dataEdit_cleanImportTempFile(std::string parameter);
std::string reportEdit_findReportInfo(std::string parameter);
