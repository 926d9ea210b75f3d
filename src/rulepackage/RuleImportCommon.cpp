/*
 * Reads the sections and files of an import package and decides which system code each package
 * object is written under. That decision exists twice, in ClassifyImportTarget for single values
 * and in the two SQL builders for whole staging tables, so a change to one must be made in the
 * other. Table names and folder paths take the speciality from the session at each call.
 */
#include "rulepackage/RuleImportCommon.h"

#include <optional>

#include "db/RuleFileReader.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "reportdata/ReportQueries.h"
#include "rulepackage/RuleImportUpload.h"
#include "rulepackage/RulePackageFiles.h"
#include "util/AsciiText.h"
#include "util/Time.h"

std::string StagingTable(const char* prefix) {
    return QuoteSqlName(RuleImportTableName(prefix, GetSysEnv().GetSpecCode()));
}

// The name is bound as a value and so stays unquoted, unlike the result of StagingTable; quotes
// would count as part of the compared text.
bool FindStagingTable(const char* prefix, bool& staged) {
    return GetSysEnv().tryHasRow("select 1 from sqlite_master where type='table' and name=?",
                                 {RuleImportTableName(prefix, GetSysEnv().GetSpecCode())}, staged);
}

bool IsStepSuccess(const std::string& answer) {
    return answer == BuildSuccessReply();
}

std::string ReadSectionMember(const std::string& section, const std::string& path) {
    std::string value;
    GetJsonPathValue(value, path, section, 1);
    return value;
}

bool ReadSectionTable(const std::string& section, const std::string& path, RowList& rows) {
    std::string text;
    StringList columns;
    rows.clear();
    return GetJsonPathValue(text, path, section, 1) && ParseJsonTable(columns, rows, text);
}

bool ReadCheckSection(const std::string& page, Json::Value& root, StringList& codes) {
    codes.clear();
    if (page == "{}")
        return false;
    JsonNodeInfo info;
    if (ParseJson(page, root))
        GetJsonNodeInfo(info, root);
    codes = info.names;
    return !codes.empty();
}

void AppendReportCount(std::string& report, const char* prefix, std::size_t count, const char* suffix) {
    report += prefix + std::to_string(count) + suffix;
}

bool ReadNextNumber(const std::string& sql, std::string& next) {
    std::string cell;
    bool found = false;
    // The caller's value is replaced only after the read, the row and the digits have all passed,
    // so a failure leaves it as it was.
    if (!GetSysEnv().tryGetFirstCell(sql, cell, found) || !found || !IsIntegerText(cell))
        return false;
    next = cell;
    return true;
}

std::string NowMsText() {
    return std::to_string(GetCurrentTimeMs());
}

std::string ImportUserId() {
    return GetSysEnv().GetCurrentUserID();
}

std::string ImportSpecCode() {
    return GetSysEnv().GetSpecCode();
}

const std::string& RowValue(const StringList& row, std::size_t index) {
    // The reference for a short row must outlive the call, hence the static; otherwise it points
    // into row and lasts only as long as row does.
    static const std::string empty;
    return index < row.size() ? row[index] : empty;
}

std::string SqlInList(const StringList& items) {
    std::string list;
    for (const std::string& item : items)
        list += (list.empty() ? "" : ",") + QuoteSqlText(item);
    // NULL also makes "not in (...)" true for no row, so an empty list cannot stand for "exclude
    // nothing".
    return list.empty() ? "NULL" : list;
}

bool IsBareNumber(const std::string& text) {
    return IsIntegerOrDecimalText(text);
}

// With ImpFlag, code A1 and sysCode S9, flag 0 gives S9 as mapped and flag 1 gives S9 as not
// mapped. Flag 0 with an empty sysCode gives A1, and flag -1 returns early with chosen false and
// no code.
ImportTarget ClassifyImportTarget(ImportFlag flag, const std::string& flagValue, const std::string& code,
                                  const std::string& sysCode) {
    ImportTarget target;
    const bool renewed = flagValue == "1";
    if (flag == ImportFlag::ImpFlag && !renewed && flagValue != "0")
        return target;
    target.chosen = true;
    target.mapped = !renewed && !sysCode.empty();
    target.code = renewed || target.mapped ? sysCode : code;
    return target;
}

// Rows that take no part still get a code here, so the expression belongs together with
// ImportTargetConditionSql.
std::string ImportTargetCodeSql(ImportFlag flag, const std::string& codeColumn,
                                const std::string& sysColumn) {
    const std::string flagColumn = flag == ImportFlag::ImpFlag ? "impFlag" : "RENEWED";
    return "(case when " + flagColumn + "=1 or ifnull(" + sysColumn + ",'')<>'' then " + sysColumn +
           " else " + codeColumn + " end)";
}

std::string ImportTargetConditionSql(ImportFlag flag, const std::string& sysColumn, ImportTargetKind kind) {
    // RENEWED other than 1 reads as 0; impFlag other than 0 and 1 leaves the object out.
    const bool impFlag = flag == ImportFlag::ImpFlag;
    const std::string renewed = impFlag ? "impFlag=1" : "RENEWED=1";
    const std::string notRenewed = impFlag ? "impFlag=0" : "ifnull(RENEWED,0)<>1";
    const std::string hasSys = "ifnull(" + sysColumn + ",'')<>''";
    switch (kind) {
        case ImportTargetKind::Mapped:
            return "(" + notRenewed + " and " + hasSys + ")";
        case ImportTargetKind::New:
            return "(" + renewed + " or (" + notRenewed + " and not " + hasSys + "))";
        case ImportTargetKind::Any:
            break;
    }
    // Mapped and New never overlap and together make up Any; the outer brackets let a caller join
    // the condition with "and".
    return "(" + renewed + " or " + notRenewed + ")";
}

bool PackageFilePath(const std::string& name, std::string& path) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    path = GetRuleImportFolder(GetSysEnv().GetSpecCode()) + name;
    return true;
}

std::string ReadPackageFile(const std::string& name, std::string& content) {
    std::string path;
    if (!PackageFilePath(name, path))
        return BuildFailureReply("文件不存在");
    return ReadFileToString(path, content);
}
