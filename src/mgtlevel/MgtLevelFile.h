#pragma once
// The management-level tree as a text file: one level a line, "code,name", in tree order (each level
// directly before its subtree), no header. A field is bare as peers read it, but for one holding a comma
// (a name stored before the level commands refused one) or beginning with a double quote: that one is
// in double quotes, its own doubled, as a spreadsheet writes it.

#include <string>

// "mgtlevel_importMgtLevel": replaces the whole tree by the levels of the file "url" (UTF-8, with or
// without a byte-order mark, or the system code page; LF or CR LF; blanks around a field and lines of
// blanks ignored). Every line is checked as the level page checks an added level, and a refusal names
// its line and column; the blank top level's line may be left out below it. Parents, layers and order
// come from the codes and the line order; the administrators move to the new top level, and the 'MGT_LEVEL' indicator
// rows are rebuilt. With `reset` (the default tree restored after the last level went) the file's top
// level need not be the current one and the indicator rows are left alone. Opens no transaction: a
// failure reply leaves the undoing to the caller's rollback. {"state":"1","value":"成功"} on success.
std::string MgtlevelImportMgtLevel(const std::string& parameter, bool reset);

// "mgtlevel_exportMgtLevel": writes the tree to "<program folder>/temp/MGT_LEVEL_<local time>.txt"
// (UTF-8, CR LF) and answers {"state":"1","value":"<path>"}; {"state":"0","value":"导出管理级别失败"}
// when the file cannot be written. The parameter is not read.
std::string MgtlevelExportMgtLevel(const std::string& parameter);
