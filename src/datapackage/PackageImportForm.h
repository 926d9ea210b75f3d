#pragma once
// The record of one package form being imported, which the import run and each of its steps share.

#include <string>
#include <vector>

// One package form being imported: what the page chose, what the guide says, and its outcome.
struct MuTabImportStruct {
    std::string tabNum, tabCode, tabPeriod, tabMgtLevel, rptCount;
    std::string files[4];      // index, CCHAR, NINT, NFLOAT member paths; empty when missing
    std::string tmpTables[4];  // their staged tables
    std::string indFile;
    std::string formCode, tabTypeCode, period, mgtLevel, mainFormCode, packageIndex;
    std::string indicatorOption, mgtLevelOption, repeatSetting, likeMgtIsRecode, affirm;
    std::string taskId;
    bool isMainSubTable = false;
    std::string errMsg;
    long long importedCount = 0;
    long long keyId = 0;
    // The reports the package holds for the form as staged; -1 before staging (the guide's count then).
    long long packageCount = -1;
    // The written reports whose level this installation's level tree lacks: how many, and the first of
    // them as [code, level].
    long long unknownLevelCount = 0;
    std::vector<std::vector<std::string>> unknownLevels;
};
using MuTabImportStructs = std::vector<MuTabImportStruct>;
