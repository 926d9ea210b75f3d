#pragma once
// The rule package container: its two work folders, its version file, and the writers every section
// uses for its data, clob and index files. A package leaves the installation: every file is text in the
// system code page, LF line ends, no byte-order mark. A value that a data file cannot carry (a TAB or a
// line break) or that the code page cannot hold refuses the file, naming the object, rather than
// travelling damaged.

#include <string>

#include "db/DatabaseHolder.h"
#include "forms/FormFiles.h"
#include "util/Text.h"

inline constexpr const char* kPackageVersionFile = "zipVerDesc.txt";
inline constexpr const char* kPackageGuideFile = "reportruleExp_index.txt";
inline constexpr const char* kReplySuccessState = "{\"state\":\"1\"}";

// <program folder>/Export/RuleExpTemp/<speciality>/ and <program folder>/Export/RuleImpTemp/<speciality>/,
// each ending with "/".
std::string GetRuleExportFolder(const std::string& specCode);
std::string GetRuleImportFolder(const std::string& specCode);

// Codes and names from a database or a package become part of a path only when IsPlainFileName
// (forms/FormFiles.h) holds for the whole name.

// The text in the system code page, when every character of it has a place there.
bool ConvertToCodePageExactly(const std::string& wide, std::string& narrow);

// Writes the text in the system code page ("wb"). True when written. Otherwise `refusal` says why the
// text cannot travel (a character the code page lacks; `object` names what the text belongs to), or is
// empty when the file could not be written (a full disk, an unwritable place): the caller's own failure
// message then says it all.
bool WritePackageText(const std::string& path, const std::string& wide, const std::string& object,
                      std::string& refusal);

// Writes the rows of the SELECT as a data file: values TAB-separated in column order, each row ended by
// LF, NULL as the empty text, no header; no rows give an empty file. True when written. Otherwise
// `refusal` says why a value cannot travel, naming the row by its first column, or is empty when the
// selection failed or the file could not be written. The statement's "?" take `parameters`.
[[nodiscard]] bool WritePackageDataFile(CDatabaseHolder& database, const std::string& sql,
                                        const StringList& parameters, const std::string& path,
                                        std::string& refusal);

// Rows of a SELECT with bound parameters, NULL as "". False when the statement fails.
[[nodiscard]] bool SelectRows(CDatabaseHolder& database, const std::string& sql, const StringList& parameters,
                              RowList& rows);

// Runs one statement with bound parameters; parameters the statement does not number are left out.
// False when it fails.
[[nodiscard]] bool ExecuteBound(CDatabaseHolder& database, const std::string& sql,
                                const StringList& parameters);

// The column names and rows of a SELECT with bound parameters as "field":[...],"value":[[...]] (names
// lowercased, every value a JSON string, escaped); "\"field\":[],\"value\":[]" without rows; the empty
// text when the statement fails.
std::string SelectFieldValueJson(CDatabaseHolder& database, const std::string& sql,
                                 const StringList& parameters);
// Only the "value":[...] member of the same.
std::string SelectValueJson(CDatabaseHolder& database, const std::string& sql, const StringList& parameters);

// A one-column working table of codes on the connection (a temporary table, so it is the connection's
// own and never reaches the database file), filled with the codes bound: code lists are never pasted
// into SQL. True when made; the table is replaced when it exists.
// `columnType` is the type of every column ("TEXT" for codes, "INTEGER" for ids, so that they compare
// with the stored ids as numbers).
bool LoadCodeTable(CDatabaseHolder& database, const std::string& table, const StringList& codes,
                   const char* columnType = "TEXT");
bool LoadCodeTable(CDatabaseHolder& database, const std::string& table, const StringList& columns,
                   const RowList& rows, const char* columnType = "TEXT");
void DropCodeTable(CDatabaseHolder& database, const std::string& table);

// The version file written into the folder (which ends with "/") and appended to the list whether or
// not it was written. {"state":"1"}, or {"state":"0","value":"生成版本描述文件失败"}.
std::string WriteZipVerDesc(StringList& files, const std::string& folder);

// Every trailing comma removed.
std::string TrimTrailingCommas(std::string text);
// Every comma at either end removed.
std::string TrimEndCommas(std::string text);
// A clob entry ["a","b",...], each item a JSON string.
std::string FormatClobEntry(const StringList& items);
