#pragma once
// Importing a set's indicators from a text file, first half: the upload registered as an import job,
// the preview of its first lines, and the validation by the script indicatorImport.lua, whose accepted
// lines are loaded into the user's table IN_INDICATOR_IMP_<user id>. The merge is in
// IndicatorImportLoad.h.
#include <string>

#include "util/Text.h"

// The column list of the import: the data file's fields and the table's columns.
inline constexpr const char* kIndicatorImportColumns =
    "ISET_CODE VARCHAR2(20),INDICATOR_ID INTEGER,SEQ_NUM INTEGER,CODE VARCHAR2(25),LAYER INTEGER,"
    "INDICATOR_NAME VARCHAR2(100),INDICATOR_GUID VARCHAR2(40),LOGIC_TYPE VARCHAR2(10),OTHERS VARCHAR2(1000)";

// "IN_INDICATOR_IMP_<user id>"
std::string GetIndicatorImportTable(const std::string& userId);

std::string IndicatorImportLoadFile(const std::string& parameter);
// The preview of the job's file: at most MAXCOUNT lines, read no further than the lines shown. A line
// longer than 64 KiB is cut there and ends the preview; so does a preview that has reached 4 MiB. Either
// way the reply gets a "message" saying so after "value".
std::string IndicatorImportFindData(const std::string& parameter);
std::string IndicatorImportSetSeparator(const std::string& parameter);
std::string IndicatorImportValidateData(const std::string& parameter);
std::string IndicatorImportGetImportInfo(const std::string& parameter);

// The data types as the guide carries them: an array of objects dt_cls_code, dt_len, dt_pre (numbers)
// and dt_code; {"state":"0"} when they cannot be read.
std::string GetIndicatorDataTypesJson();

// Runs the script on the job's file. {"state":"1"} with `files` = data file, error file, column list
// when every line was accepted; {"state":"1","value":"验证通过"} when lines were rejected (the job
// then records 3/4 and the error file); else a refusal.
std::string RunIndicatorImportScript(const std::string& parameter, bool ownWorkingCopy, StringList& files);

// Loads the data file of `files` into the user's import table (made anew). False on any failure.
bool LoadIndicatorImportTable(const std::string& parameter, const StringList& files);
