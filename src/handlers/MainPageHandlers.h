#pragma once
// Handlers of the main page's session commands and of the management-level lists and windows. All
// forward without a transaction; two commands share a fixed answer.

#include <string>

std::string mainPage_findUserName(std::string parameter);
std::string mainPage_findSpecs(std::string parameter);
std::string mainPage_findServerIP(std::string parameter);
std::string mainPage_changeSpec(std::string parameter);
std::string mainPage_changeMgtLevel(std::string parameter);
std::string mainPage_findRoles(std::string parameter);
std::string mainPage_changeRole(std::string parameter);
std::string mainPage_isSystemInIntial(std::string parameter);
std::string dataEdit_findMgtLevel(std::string parameter);
// Also the handler of "mgtlevel_completeExport": {"state":"1","value":"成功"}, the parameter unread.
std::string mainPage_trackSession(std::string parameter);

// Its implementation never sees the page's parameter.
std::string mgtlevel_findMgtLevels(std::string parameter);
std::string mgtlevel_findMgtLevelsByLoginUser(std::string parameter);
std::string mgtlevel_findMgtLevelByCurMgtLevel(std::string parameter);
std::string mgtlevel_findMgtLevelslOverLayerByCurMgtLevel(std::string parameter);
std::string mgtlevel_findMgtLevelslOverLayerByLoginUser(std::string parameter);
std::string mgtLevel_checkAndGetMgt(std::string parameter);
