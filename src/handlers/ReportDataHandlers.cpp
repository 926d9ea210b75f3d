/*
 * Routes the report package, upload record and rule package commands to the exchange code. No
 * handler here inspects a reply, so a server or file failure reaches the page just as the
 * implementation words it.
 */
#include "handlers/ReportDataHandlers.h"

#include "exchange/ServerExchange.h"
#include "exchange/SrcRulePackage.h"
#include "exchange/UploadRecords.h"

std::string reportData_getReportZipList(std::string parameter) {
    return ReportDataGetReportZipList(parameter);
}

std::string reportData_getReportURL(std::string parameter) {
    return ReportDataGetReportURL(parameter);
}

std::string reportData_saveReportURL(std::string parameter) {
    return ReportDataSaveReportURL(parameter);
}

std::string reportData_recordReportDataZip(std::string parameter) {
    return ReportDataRecordReportDataZip(parameter);
}

// Adds nothing specific to this command, which is what lets a second command share the handler.
std::string reportData_getSRand(std::string parameter) {
    return RelayServerRequest(parameter);
}

// Uses a different relay from reportData_getSRand, so the two handlers, and the commands bound to
// them, are not interchangeable.
std::string reportData_login(std::string parameter) {
    return RelayServerRequestWithSpeciality(parameter);
}

std::string reportData_uploadDataZip(std::string parameter) {
    return ReportDataUploadDataZip(parameter);
}

std::string reportData_downloadRuleZip(std::string parameter) {
    return ReportDataDownloadRuleZip(parameter);
}

std::string reportData_clearAllRecord(std::string parameter) {
    return ReportDataClearAllRecord(parameter);
}

std::string reportData_deleteReportRecord(std::string parameter) {
    return ReportDataDeleteReportRecord(parameter);
}

std::string reportData_getSrcRuleZipUrl(std::string parameter) {
    return ReportDataGetSrcRuleZipUrl(parameter);
}
