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
    bool isMainSubTable = false;
    std::string errMsg;
    long long importedCount = 0;
    long long keyId = 0;
};
using MuTabImportStructs = std::vector<MuTabImportStruct>;
