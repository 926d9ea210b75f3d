#pragma once
// Handlers of the group "reportData": each forwards the parameter to its implementation in exchange/
// without a transaction (they work on files and the server) and answers its reply unchanged.
// "reportData_verifyReportRight" is served by reportData_getSRand and "reportData_getTargetRuleZipList"
// by reportData_login.

#include <string>

std::string reportData_getReportZipList(std::string parameter);
std::string reportData_getReportURL(std::string parameter);
std::string reportData_saveReportURL(std::string parameter);
std::string reportData_recordReportDataZip(std::string parameter);
std::string reportData_getSrcRuleZipUrl(std::string parameter);
std::string reportData_getSRand(std::string parameter);
std::string reportData_login(std::string parameter);
std::string reportData_uploadDataZip(std::string parameter);
std::string reportData_downloadRuleZip(std::string parameter);
std::string reportData_clearAllRecord(std::string parameter);
std::string reportData_deleteReportRecord(std::string parameter);
