/*
 * Connects the commands on report cells, removal, recoding and lookups to their implementations.
 * Apart from the fixed status reply, a handler hands over the request text as it came and returns
 * the reply text. The commands that save, remove, recode or clean, and the lookup by report code,
 * make the call inside RunTransaction; the other handlers call directly. The request is held by
 * value, so the lambdas can capture it by reference: it lives until the handler returns.
 */
#include "handlers/ReportEditHandlers.h"

#include "handlers/HandlerFamily.h"
#include "json/JsonReply.h"
#include "reportdata/CellSelections.h"
#include "reportdata/CodeLevelChange.h"
#include "reportdata/ReportCells.h"
#include "reportdata/ReportLookups.h"
#include "reportdata/ReportRemoval.h"
#include "rulepackage/RuleImportRun.h"

// The page's order of reports is not stored.
std::string reportEdit_modifyOrder(std::string parameter) {
    return ReturnSuccessState(parameter);
}

std::string reportEdit_findMgtLevelName(std::string parameter) {
    return ReportEditFindMgtLevelName(parameter);
}

std::string reportEdit_sumValue(std::string parameter) {
    return ReportEditSumValue(parameter);
}

std::string dataEdit_saveData(std::string parameter) {
    return RunTransaction([&] { return DataEditSaveData(parameter); });
}

// The request is not read: the reply is state 1 and saveState 1 with an empty value, whichever
// report is asked about.
std::string dataEdit_getStatus(std::string) {
    return R"({"state":"1","saveState":"1","value":""})";
}

std::string dataEdit_getTabData(std::string parameter) {
    return DataEditGetTabData(parameter);
}

std::string dataEdit_removeRpt(std::string parameter) {
    return RunTransaction([&] { return RemoveRpt(parameter); });
}

std::string dataEdit_removeReports(std::string parameter) {
    return RunTransaction([&] { return DelRptByCondition(parameter); });
}

std::string dataEdit_findCodeAndMgtList(std::string parameter) {
    return DataEditFindCodeAndMgtList(parameter);
}

std::string dataEdit_modifyRptcodeAndMgtLevel(std::string parameter) {
    return RunTransaction([&] { return DataEditModifyRptcodeAndMgtLevel(parameter); });
}

std::string check_findScriptChk(std::string parameter) {
    return CheckFindScriptChk(parameter);
}

std::string dataEdit_validateInputed(std::string parameter) {
    return DataEditValidateInputed(parameter);
}

std::string dataEdit_getTableData(std::string parameter) {
    return DataEditGetTableData(parameter);
}

std::string dataEdit_findDataByIndicator(std::string parameter) {
    return DataEditFindDataByIndicator(parameter);
}

// The one lookup of this file that runs in a transaction, so keep the wrapper when changing it.
std::string otherCheck_findRptByCode(std::string parameter) {
    return RunTransaction([&] { return OtherCheckFindRptByCode(parameter); });
}

std::string systemClean_cleanSynchTime(std::string parameter) {
    return RunTransaction([&] { return SystemCleanCleanSynchTime(parameter); });
}

std::string systemClean_cleanDeDaAll(std::string parameter) {
    return RunTransaction([&] { return SystemCleanCleanDeDaAll(parameter); });
}
