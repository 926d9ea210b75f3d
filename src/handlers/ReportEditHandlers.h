#pragma once
// Handlers of the report cells, removal, recoding and lookup commands of the data-entry pages, and of
// the clean-up page's two synchronisation commands.

#include <string>

std::string reportEdit_modifyOrder(std::string parameter);
std::string reportEdit_findMgtLevelName(std::string parameter);
std::string reportEdit_sumValue(std::string parameter);
std::string dataEdit_saveData(std::string parameter);
std::string dataEdit_getStatus(std::string parameter);
std::string dataEdit_getTabData(std::string parameter);
std::string dataEdit_removeRpt(std::string parameter);
std::string dataEdit_removeReports(std::string parameter);
std::string dataEdit_findCodeAndMgtList(std::string parameter);
std::string dataEdit_modifyRptcodeAndMgtLevel(std::string parameter);
std::string check_findScriptChk(std::string parameter);
std::string dataEdit_validateInputed(std::string parameter);
std::string dataEdit_getTableData(std::string parameter);
std::string dataEdit_findDataByIndicator(std::string parameter);
std::string otherCheck_findRptByCode(std::string parameter);
std::string systemClean_cleanSynchTime(std::string parameter);
std::string systemClean_cleanDeDaAll(std::string parameter);
