/*
 * Answers the path of a zip with the current speciality's forms and the indicator sets they refer
 * to, building it only when the one on disk is out of date. The database gives the form codes,
 * their ids, the sets and the latest change stamp; these are checked against an index kept in the
 * speciality's work folder. A rebuild empties that folder, exports into it, writes the new index
 * and zips the result. A snapshot of folder and package undoes a rebuild that fails at any of
 * these steps.
 */
#include "exchange/SrcRulePackage.h"

#include <json/json.h>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "exchange/RuleTransferFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "placement/FilePlacement.h"
#include "rulepackage/RuleExportSections.h"
#include "rulepackage/RulePackageFiles.h"
#include "users/Speciality.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/InfoZip.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kWorkFolderFailed = "创建源制度临时文件夹失败";
constexpr const char* kPackageFolderFailed = "创建源制度压缩包文件存放目录失败";
constexpr const char* kLastChangeFailed = "获取相关表式、指标集的最后修改时间失败";
constexpr const char* kNamesRefused = "管理级次名称或专业名称含有路径分隔符或“..”，不能用作文件名";
// Also the answer when the index file cannot be written.
constexpr const char* kZipFailed = "生成源制度压缩包失败";

// Each text as an SQL literal, joined by ",".
std::string QuotedSqlList(const StringList& list) {
    // The items A and B give 'A','B', ready to stand between the brackets of an "in" condition.
    std::string text;
    for (const auto& item : list)
        text += (text.empty() ? "" : ",") + QuoteSqlText(item);
    return text;
}

// The first column of every row; false when the read fails.
[[nodiscard]] bool FirstColumn(const std::string& sql, StringList& values) {
    // The caller's list is replaced only after a successful read, and rows without columns are
    // skipped.
    RowList rows;
    if (!GetMainDatabase().tryGetRows(sql, rows))
        return false;
    values.clear();
    for (const auto& row : rows)
        if (!row.empty())
            values.push_back(row[0]);
    return true;
}

Json::Value TextArray(const StringList& list) {
    // Starting from an array value makes an empty list come out as [] rather than null.
    Json::Value array(Json::arrayValue);
    for (const auto& item : list)
        array.append(item);
    return array;
}

// The package's path for the current user's level and speciality; empty with the message otherwise.
std::string GetSrcRuleZipPath(std::string& message) {
    const std::string speciality = GetSpecialityName(GetSysEnv().GetSpecCode(), message);
    // A filled message is the sign of failure here and in the caller, so it must be empty on
    // entry.
    if (!message.empty())
        return std::string();
    long long user = 0;
    std::string level;
    // Only an id that reads as a number goes into the statement, where it stands unquoted. With
    // any other id, or a user without a level row, the level stays empty and the file name starts
    // with "()".
    if (ReadIdText(GetSysEnv().GetCurrentUserID(), user)) {
        StringList levels;
        if (!FirstColumn(
                "select MGT_LEVEL_NAME from US_MGT_LEVEL where MGT_LEVEL_CODE=(select MGT_LEVEL from "
                "US_USER where USR_ID=" +
                    std::to_string(user) + ")",
                levels)) {
            message = kReplyFailed;
            return std::string();
        }
        if (!levels.empty())
            level = levels[0];
    }
    // Both names become the package's file name.
    if (!IsSafePathName(speciality) || (!level.empty() && !IsSafePathName(level))) {
        message = kNamesRefused;
        return std::string();
    }
    // This is the parent of the speciality's work folder, so the package is neither deleted when
    // that folder is emptied nor packed into itself.
    const std::string folder = GetRuleTransferFolder() + "Tmp/ZipRule/Src/";
    if (!MakeDirectoryPath(folder)) {
        message = kPackageFolderFailed;
        return std::string();
    }
    return folder + "(" + level + ")" + speciality + "制度(仅表式和被表式引用的指标集).zip";
}

// Stamps compare as numbers ("999" is not later than "1000"); other texts by their bytes.
bool IsLater(const std::string& change, const std::string& stored) {
    long long a = 0, b = 0;
    if (ReadIdText(change, a) && ReadIdText(stored, b))
        return a > b;
    return change > stored;
}

bool ContainsNoCase(const Json::Value& stored, const std::string& code) {
    // Callers check that the value is an array first; items that are not strings never match.
    for (const auto& item : stored)
        if (item.isString() && EqualsNoCaseAscii(item.asString(), code))
            return true;
    return false;
}

// An index that cannot be read trusts nothing: the package is made again.
bool IsSrcRulePackageStale(const StringList& forms, const StringList& sets, const std::string& lastChange,
                           const std::string& workFolder, const std::string& packagePath) {
    Json::Value index;
    if (ProbeFileForReading(packagePath) != FileReadFailure::kNone ||
        !ReadJsonFileValue(workFolder + "srcRuleIndex.txt", index))
        return true;
    std::string stored;
    FormatJsonValue(stored, FindMemberNoCase(index, "MaxlastModify"));
    // An index without a stamp cannot show that the package is current, so it counts as out of
    // date.
    if (stored.empty() || IsLater(lastChange, stored))
        return true;
    const Json::Value storedForms = FindMemberNoCase(index, "form_code");
    const Json::Value storedSets = FindMemberNoCase(index, "iset_code");
    // The stamp alone is not enough: a form newly assigned to the speciality may have an old
    // change stamp, yet the package lacks it. The same holds for the sets below.
    for (const auto& form : forms)
        if (!storedForms.isArray() || !ContainsNoCase(storedForms, form))
            return true;
    for (const auto& set : sets)
        if (!storedSets.isArray() || !ContainsNoCase(storedSets, set))
            return true;
    return false;
}

// The package's files in the work folder; the message of the first failure.
std::string WriteSrcRulePackageFiles(const std::string& workFolder, const StringList& sets,
                                     const StringList& formIds) {
    DeleteFolderTree(workFolder);
    // Both exporters get the same selection, for example
    // {"indicator":{"iset_code":["S1"]},"rule":{"form":[12]}}. Sets go by code as text, forms by
    // id as numbers.
    Json::Value selection(Json::objectValue);
    selection["indicator"]["iset_code"] = TextArray(sets);
    Json::Value ids(Json::arrayValue);
    for (const auto& id : formIds)
        ids.append(Json::Value(static_cast<Json::Int64>(ReadLeadingInteger(id))));
    selection["rule"]["form"] = ids;
    const std::string selectionText = WriteJsonCompact(selection);
    // The guide is one JSON object put together as text: the brace opens here, the two export
    // calls work on the same string, and the closing brace comes with the fixed members at the
    // end. The order of the calls is therefore the order in the file.
    std::string guide = "{";
    if (ExportSpeIndicatorSection(selectionText, workFolder, guide) != BuildSuccessReply())
        return "生成源制度包_导出指标集失败";
    if (ExportSpeRuleSection(selectionText, workFolder, guide) != BuildSuccessReply())
        return "生成源制度包_导出表式失败";
    StringList files;
    if (WriteZipVerDesc(files, workFolder) != BuildSuccessReply())
        return "生成源制度包_生成版本描述文件失败";
    guide +=
        "\n\"check\":{},\n\"calc\":{},\n\"summary\":{},\n\"model\":{},\n\"query\":{}, \n\"readme\":\"\","
        "\"cur_spec\":" +
        QuoteJsonText(GetSysEnv().GetSpecCode()) + "}";
    if (WriteNarrowTextFile(workFolder + "reportruleExp_index.txt", guide) != 1)
        return "生成源制度包_生成向导文件失败";
    return std::string();
}

}  // namespace

std::string ReportDataGetSrcRuleZipUrl(const std::string& parameter) {
    const std::string spec = GetSysEnv().GetSpecCode();
    const std::string workFolder = GetRuleTransferFolder() + "Tmp/ZipRule/Src/" + spec + "/";
    // The speciality code is checked before any folder is made from it.
    if (!IsSafePathName(spec) || !MakeDirectoryPath(workFolder))
        return BuildFailureReply(kWorkFolderFailed);
    std::string message;
    const std::string packagePath = GetSrcRuleZipPath(message);
    if (!message.empty())
        return BuildFailureReply(message);

    // A failed read would build the package without forms or sets it should hold.
    StringList forms, formIds, sets;
    RowList last;
    // The reads build on each other and stop at the first failure. Form codes come from the
    // speciality's rules, then the ids of every form row with one of those codes, then the sets
    // those ids refer to, and last the later of the two tables' newest stamps.
    if (!FirstColumn("select FORM_CODE from RE_FORM where FORM_ID in (select FORM_ID from RL_FORM_RULE where "
                     "RULE_ID in (select RULE_ID from RL_RULE_SPE where SPE_CODE=" +
                         QuoteSqlText(spec) + "))",
                     forms) ||
        !FirstColumn("select FORM_ID from RE_FORM where FORM_CODE in (" + QuotedSqlList(forms) + ")",
                     formIds) ||
        !FirstColumn("select distinct ISET_CODE from RL_FORM_INDICATOR where FORM_ID in (" +
                         QuotedSqlList(formIds) + ")",
                     sets) ||
        !GetMainDatabase().tryGetRows(
            "select max(M_LAST_MODIFY) from ( select max(LAST_MODIFY) as M_LAST_MODIFY from RE_FORM where "
            "FORM_ID in (" +
                QuotedSqlList(formIds) +
                ") UNION ALL select max(LAST_MODIFY) as M_LAST_MODIFY from IN_INDICATOR_SET where ISET_CODE "
                "in (" +
                QuotedSqlList(sets) + ") )",
            last) ||
        last.empty() || last[0].empty())
        return BuildFailureReply(kLastChangeFailed);
    const std::string lastChange = last[0][0];

    if (IsSrcRulePackageStale(forms, sets, lastChange, workFolder, packagePath)) {
        // A package that fails leaves the work folder and the package as they were.
        CFilesSnapshot before;
        // Both snapshots must be taken before the export, whose first step deletes the work folder
        // together with the old index.
        if (!before.Take(ToSlashFolder(workFolder)) || !before.Take(packagePath))
            return BuildFailureReply(kWorkFolderFailed);
        const auto fail = [&before](const std::string& why) {
            before.Restore();
            return BuildFailureReply(why);
        };
        message = WriteSrcRulePackageFiles(workFolder, sets, formIds);
        if (!message.empty())
            return fail(message);
        // Written after the export, which would have deleted it, and before the zip, so the index
        // is packed as well. If zipping fails, the restore brings back the old index; a new one
        // left beside an old package would make that package look current.
        Json::Value index(Json::objectValue);
        index["MaxlastModify"] = lastChange;
        index["form_code"] = TextArray(forms);
        index["iset_code"] = TextArray(sets);
        if (!WriteJsonFileValue(workFolder + "srcRuleIndex.txt", index))
            return fail(kZipFailed);
        StringList files, folders;
        ListFolderTree(workFolder, files, folders);
        if (ZipFiles(packagePath, files) != 1)
            return fail(kZipFailed);
    }
    // Reached with a fresh package or one that was still current. The path is in "file_name", not
    // in the "value" member other replies use.
    return "{\"state\":\"1\",\"file_name\":" + QuoteJsonText(packagePath) + "}";
}
