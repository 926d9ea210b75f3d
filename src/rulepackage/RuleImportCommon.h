#pragma once
// What the steps of a rule package import share: the staging tables of the loaded package, its work
// folder, the step answer, the import report and the rule that tells where a package object goes.

#include <json/json.h>

#include <cstddef>
#include <string>

#include "util/Text.h"

// Staging table names, each followed by the current speciality code.
inline constexpr const char* kStagedIndicators = "Temp_RuleImp_Ind_";
inline constexpr const char* kStagedSets = "Temp_RuleImp_Iset_";
inline constexpr const char* kStagedForms = "Temp_RuleImp_Rule_";
inline constexpr const char* kStagedSummaryTables = "Temp_RuleImp_Summary_";
inline constexpr const char* kStagedCalcFormulas = "Temp_RuleImp_Calc_";
inline constexpr const char* kStagedChecks = "Temp_RuleImp_Check_";
inline constexpr const char* kStagedCheckFormulas = "Temp_RuleImp_CheckFormula_";
inline constexpr const char* kStagedRelations = "Temp_RuleImp_PriUni_";

// The staging table of the current speciality, as a quoted name ready for SQL text.
std::string StagingTable(const char* prefix);
// Whether the staging table of the current speciality exists (a package without the section has none);
// false when that cannot be read.
bool FindStagingTable(const char* prefix, bool& staged);

// A step goes on only on exactly this answer.
bool IsStepSuccess(const std::string& answer);

// The member of a section text (key without regard to case), or the empty text when it cannot be read.
std::string ReadSectionMember(const std::string& section, const std::string& path);
// A JsonTable member of a section; false when the member is missing or no table.
bool ReadSectionTable(const std::string& section, const std::string& path, RowList& rows);

// Appends "<prefix><count><suffix>" to the import report (prefix "\n" for most sections).
// The check section of the page: its root object and the check codes (its member names). False when
// it names no check ("{}", text that does not parse, an object without members).
bool ReadCheckSection(const std::string& page, Json::Value& root, StringList& codes);

void AppendReportCount(std::string& report, const char* prefix, std::size_t count, const char* suffix);

// The value of a query for the next free key or order number ("select ifnull(max(..),0)+1 ..."). False
// when the read fails, so that no row takes a key made of nothing.
bool ReadNextNumber(const std::string& sql, std::string& next);

// Milliseconds since 1970 as decimal digits.
std::string NowMsText();
// The current user id and speciality code of the session.
std::string ImportUserId();
std::string ImportSpecCode();

// The value of a row, or the empty text when the row is shorter.
const std::string& RowValue(const StringList& row, std::size_t index);
// Items as a single-quoted SQL list ("'a','b'"); the empty list gives "NULL", which matches nothing.
std::string SqlInList(const StringList& items);
// A value that a statement places bare (a date, a layer, a flag): a whole or decimal number.
bool IsBareNumber(const std::string& text);

// Where a package object goes. Checks, calculation formulas and summary tables carry impFlag: 1 writes
// the object under the new code of its sys_ column, 0 onto the system object named there, or under the
// package's own code when that column is empty; any other flag leaves it out. Rules and forms carry
// RENEWED instead, where anything but 1 reads as 0.
enum class ImportFlag { ImpFlag, Renewed };
enum class ImportTargetKind { Any, Mapped, New };
struct ImportTarget {
    bool chosen = false;  // the flag takes part at all
    bool mapped = false;  // written onto an existing system object
    std::string code;     // the code the object has in the system
};
ImportTarget ClassifyImportTarget(ImportFlag flag, const std::string& flagValue, const std::string& code,
                                  const std::string& sysCode);
// The same rule over a staging table's columns: the target code as an SQL expression, and the
// condition that selects the objects of a kind.
std::string ImportTargetCodeSql(ImportFlag flag, const std::string& codeColumn, const std::string& sysColumn);
std::string ImportTargetConditionSql(ImportFlag flag, const std::string& sysColumn, ImportTargetKind kind);

// The path of a file of the unzipped package named by the package itself. False for a name that is
// empty or would leave the work folder (a separator, "." or "..").
bool PackageFilePath(const std::string& name, std::string& path);
// ReadFileToString of a package file named by the package (its answer; a name that would leave the
// work folder answers as a file that does not exist).
std::string ReadPackageFile(const std::string& name, std::string& content);
