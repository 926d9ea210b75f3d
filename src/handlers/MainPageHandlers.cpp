/*
 * Connects the main page's session commands and the management-level queries to their
 * implementations. Nearly every handler hands its parameter down and returns the reply as it
 * comes, failures included, so checks and reply formats belong in the implementations. The
 * exceptions are one handler with a fixed answer and one that withholds the parameter. No state is
 * kept between calls here.
 */
#include "handlers/MainPageHandlers.h"

#include "json/JsonReply.h"
#include "mgtlevel/LevelWindows.h"
#include "mgtlevel/MgtLevelQueries.h"
#include "users/Receivers.h"
#include "users/Session.h"

std::string mainPage_findUserName(std::string parameter) {
    return MainPageFindUserName(parameter);
}

std::string mainPage_findSpecs(std::string parameter) {
    return MainPageFindSpecs(parameter);
}

std::string mainPage_findServerIP(std::string parameter) {
    return MainPageFindServerIP(parameter);
}

std::string mainPage_changeSpec(std::string parameter) {
    return MainPageChangeSpec(parameter);
}

std::string mainPage_changeMgtLevel(std::string parameter) {
    return MainPageChangeMgtLevel(parameter);
}

std::string mainPage_findRoles(std::string parameter) {
    return MainPageFindRoles(parameter);
}

std::string mainPage_changeRole(std::string parameter) {
    return MainPageChangeRole(parameter);
}

std::string mainPage_isSystemInIntial(std::string parameter) {
    return MainPageIsSystemInIntial(parameter);
}

std::string dataEdit_findMgtLevel(std::string parameter) {
    return DataEditFindMgtLevel(parameter);
}

// Touches no session state, so repeated calls have no effect and get the same answer.
std::string mainPage_trackSession(std::string parameter) {
    return BuildSuccessReply("成功");
}

// An empty text goes down instead of the parameter, so a filter sent by the page has no effect on
// this list.
std::string mgtlevel_findMgtLevels(std::string parameter) {
    return MgtlevelFindMgtLevels(std::string());
}

std::string mgtlevel_findMgtLevelsByLoginUser(std::string parameter) {
    return MgtlevelFindMgtLevelsByLoginUser(parameter);
}

std::string mgtlevel_findMgtLevelByCurMgtLevel(std::string parameter) {
    return MgtlevelFindMgtLevelByCurMgtLevel(parameter);
}

std::string mgtlevel_findMgtLevelslOverLayerByCurMgtLevel(std::string parameter) {
    return MgtlevelFindMgtLevelslOverLayerByCurMgtLevel(parameter);
}

std::string mgtlevel_findMgtLevelslOverLayerByLoginUser(std::string parameter) {
    return MgtlevelFindMgtLevelslOverLayerByLoginUser(parameter);
}

std::string mgtLevel_checkAndGetMgt(std::string parameter) {
    return MgtLevelCheckAndGetMgt(parameter);
}
