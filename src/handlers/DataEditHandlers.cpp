/*
 * Connects the report-list, adjustment and report-information commands to their implementations,
 * handing the request text on unchanged. Handlers that change data go through RunTransaction,
 * which commits only when the reply's state is "1". The others return the implementation's reply
 * directly, so nothing here would undo a write made by them.
 */
#include "handlers/DataEditHandlers.h"

#include "handlers/HandlerFamily.h"
#include "reportdata/MgtLevelAdjust.h"
#include "reportdata/ReportInfo.h"
#include "reportdata/ReportList.h"
#include "reportdata/RptCodeAdjust.h"

// The lists only read (but for the list's own work tables): no transaction.
std::string dataEdit_findReportList(std::string parameter) {
    return GetRptList(parameter);
}

std::string dataEdit_getQueryCondition(std::string parameter) {
    return DataEditGetQueryCondition(parameter);
}

std::string dataEdit_findReportPos(std::string parameter) {
    return DataEditFindReportPos(parameter);
}

std::string dataEdit_findRecordCount(std::string parameter) {
    return DataEditFindRecordCount(parameter);
}

std::string dataEdit_uploadAdjustMgtLevel(std::string parameter) {
    return RunTransaction([&] { return DataEditUploadAdjustMgtLevel(parameter); });
}

std::string dataEdit_findAdjustMgtLevel(std::string parameter) {
    return DataEditFindAdjustMgtLevel(parameter);
}

std::string dataEdit_adjustMgtLevel(std::string parameter) {
    return RunTransaction([&] { return DataEditAdjustMgtLevel(parameter); });
}

std::string dataEdit_adjustRptCode(std::string parameter) {
    return RunTransaction([&] { return AdjustRptCode(parameter); });
}

std::string dataEdit_cleanImportTempFile(std::string parameter) {
    // The plain wrapper is used, so it deletes no registered temporary files by itself; what goes
    // is decided by the implementation alone.
    return RunTransaction([&] { return DataEditCleanImportTempFile(parameter); });
}

std::string reportEdit_findReportInfo(std::string parameter) {
    return ReportEditFindReportInfo(parameter);
}
