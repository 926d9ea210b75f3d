#pragma once
// The Lua dictionary files of an indicator set: a Lua source that adds the set to the scripts' table
// DIC (fields, name, and one row of eight values per indicator in SEQ_NUM order), with the rows of a
// large set in a TAB-separated side file (".luatxt") that the source loads through LoadBigDic.
//
// Both writers write UTF-8 (our scripts read UTF-8). Values are escaped: in the Lua source as Lua
// string literals, in the side file by a backslash escape (\\ \t \n \r) that LoadBigDic undoes.
#include <string>

// The escape of one side-file value.
std::string EscapeSideFileValue(const std::string& value);

// The dictionary of the compilers: "<base>.lua" in the folder (which ends with "/"), rows in the source
// up to 5000 indicators, above that in "<base>.luatxt"; CR LF line ends; the measure from the extra
// column named MEASURE (any case). 1 when written, 0 on any failure.
int WriteIndicatorSetDic(const std::string& setCode, const std::string& baseName, const std::string& folder);

// The dictionary of single-table import and export: the Lua source at the path and the side file
// beside it (always created; rows in it from 5000 indicators on); LF line ends; the measure from the
// 0-based position among the OTHERS values (negative: none). 0 when a count cannot be read or a file
// cannot be created, else 1.
int WriteIndicatorDictionary(const std::string& setCode, const std::string& luaPath, int measurePosition);

// Whether folder + name (joined as they are) names no existing file.
bool IsFileMissing(const std::string& folder, const std::string& name);
