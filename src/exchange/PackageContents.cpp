#include "exchange/PackageContents.h"

#include <json/json.h>

#include <functional>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "exchange/RuleTransferFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "placement/FilePlacement.h"
#include "rulepackage/RuleImportUpload.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/InfoZip.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kNoRulePackage = "不是合法的制度压缩包，请重新选择制度压缩包";
constexpr const char* kNoDataPackage = "不是合法的数据压缩包，请重新选择数据压缩包";
constexpr const char* kFormsUnreadable = "读取表式信息失败";

// A column name that can go into CREATE TABLE as it is.
bool IsIdentifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Empties the folder and makes it again; false when it cannot be made.
bool ResetFolder(const std::string& folder) {
    DeleteFolderTree(folder);
    return MakeDirectoryPath(folder);
}

// Unzips the package into the folder; a package that does not unpack whole leaves the folder empty,
// so no later command reads part of it.
bool UnzipWhole(const std::string& file, const std::string& folder, UnzipFailure& failure) {
    if (UnzipToFolder(file, folder, &failure) == 1)
        return true;
    DeleteFolderTree(folder);
    return false;
}

// Opens a package into its side's folder; a package that cannot be opened leaves the folder as it was,
// with the package opened before it.
std::string KeepingFolderOnFailure(const std::string& folder, const char* notKept,
                                   const std::function<std::string()>& open) {
    CFilesSnapshot before;
    if (!before.Take(folder))
        return BuildFailureReply(notKept);
    const std::string reply = open();
    if (ReadJsonPathText(reply, "state#") != "1")
        before.Restore();
    return reply;
}

std::string OpenRulePackage(const std::string& file, const std::string& folder, const std::string& columns,
                            bool sideA);
std::string OpenDataPackage(const std::string& file, const std::string& folder);

}  // namespace

bool ReadPackageText(const std::string& path, std::string& text) {
    text.clear();
    return path.empty() || ReadNarrowFileIfAny(path, text);
}

std::string PackageFileRefusal(const std::string& file) {
    const FileReadFailure failure = ProbeFileForReading(file);
    if (failure == FileReadFailure::kNone)
        return std::string();
    return BuildFailureReply(failure == FileReadFailure::kMissing ? "文件" + file + "不存在"
                                                                  : std::string(kReplyFileUnreadable));
}

std::string GetRuleTransferWorkFolder() {
    return GetRuleTransferFolder() + "Tmp/";
}

std::string GetUnzippedRuleFolder(bool sideA) {
    return GetRuleTransferWorkFolder() + "UnzipRule/" + (sideA ? "Src" : "Target");
}

std::string GetUnzippedDataFolder() {
    return GetRuleTransferWorkFolder() + "UnzipData";
}

bool IsSideA(const std::string& parameter) {
    return ReadParameterText(parameter, "isA") == "1";
}

std::string PackageFilePath(const std::string& folder, const std::string& name) {
    return IsSafePathName(name) ? folder + "/" + name : std::string();
}

bool LoadUnzippedRuleIndex(const std::string& parameter, std::string& folder, std::string& guide) {
    folder = GetUnzippedRuleFolder(IsSideA(parameter));
    return ReadPackageText(folder + "/reportruleExp_index.txt", guide);
}

bool ReadPackageFormClobList(const std::string& guide, const std::string& folder, RowList& rows) {
    const std::string indexFile = ReadJsonPathText(guide, "rule#indexFile#");
    if (indexFile.empty())
        return true;
    rows.clear();
    std::string index;
    if (!ReadPackageText(PackageFilePath(folder, indexFile), index))
        return false;
    ParseJsonRows(rows, ReadJsonPathText(index, "clobFile#"));
    return true;
}

std::string RuleTransferGetRuleContent(const std::string& parameter) {
    const std::string file = ReadParameterText(parameter, "file_name");
    RowList fields;
    ParseJsonRows(fields, ReadParameterText(parameter, "field"));
    std::string columns;
    for (const auto& field : fields) {
        const std::string name = field.empty() ? std::string() : field[0];
        if (!IsIdentifier(name))
            return BuildBadParameterReply();
        columns += (columns.empty() ? "" : ",") + name;
    }
    if (const std::string refusal = PackageFileRefusal(file); !refusal.empty())
        return refusal;
    const bool sideA = IsSideA(parameter);
    const std::string folder = GetUnzippedRuleFolder(sideA);
    return KeepingFolderOnFailure(folder, "创建制度临时文件夹失败",
                                  [&] { return OpenRulePackage(file, folder, columns, sideA); });
}

namespace {

std::string OpenRulePackage(const std::string& file, const std::string& folder, const std::string& columns,
                            bool sideA) {
    if (!ResetFolder(folder))
        return BuildFailureReply("创建制度临时文件夹失败");
    UnzipFailure unzipped = UnzipFailure::kNone;
    if (!UnzipWhole(file, folder, unzipped))
        return BuildFailureReply(unzipped == UnzipFailure::kTooLarge ? kArchiveTooLargeText : kNoRulePackage);

    std::string guide, index;
    if (!ReadPackageText(folder + "/reportruleExp_index.txt", guide) || guide.empty())
        return BuildFailureReply(kNoRulePackage);
    const std::string indexFile = ReadJsonPathText(guide, "rule#indexFile#");
    if (indexFile.empty())
        return BuildSuccessReplyJson("[]");
    if (!ReadPackageText(PackageFilePath(folder, indexFile), index) || index.empty())
        return BuildFailureReply(kNoRulePackage);
    const std::string dataFile = PackageFilePath(folder, ReadJsonPathText(index, "dataFile#"));
    // The work table takes the columns the package names, so that a package with more columns than the
    // page asks for (the report type's name in the forms' file) still reads.
    std::string tableColumns;
    if (dataFile.empty() || !ReadColumnList(ReadJsonPathText(index, "inx#"), tableColumns))
        return BuildFailureReply(kNoRulePackage);

    CDatabaseHolder& db = GetMainDatabase();
    const std::string table = std::string("Tmp_RuleTransfer_Rule_") + (sideA ? "Src" : "Target");
    // The work table lives in a transaction that is never committed: however the command ends, a kill
    // included, it leaves nothing in the database.
    if (db.beginTransaction() != 0)
        return BuildFailureReply(kFormsUnreadable);
    std::string answer = BuildFailureReply(kFormsUnreadable);
    if (db.updateDB("drop table if exists " + table) == 0 && !columns.empty() &&
        db.updateDB("create table " + table + "(" + tableColumns + ")") == 0 &&
        db.importTextFile(dataFile, table, "\t", 0) == 0) {
        // A column the package lacks fails the query: that is no list of forms.
        const std::string forms =
            db.queryToJson("select distinct " + columns + " from " + table + " order by tab_type_code", 2, 0);
        if (ReadJsonPathText(forms, "state#") == "1")
            answer = forms;
    }
    db.rollbackTransaction();
    return answer;
}

std::string OpenDataPackage(const std::string& file, const std::string& folder) {
    if (!ResetFolder(folder))
        return BuildFailureReply("创建数据临时文件夹失败");
    UnzipFailure unzipped = UnzipFailure::kNone;
    if (!UnzipWhole(file, folder, unzipped))
        return BuildFailureReply(unzipped == UnzipFailure::kTooLarge ? kArchiveTooLargeText : kNoDataPackage);

    StringList guides;
    ListFilesRecursive(folder + "/*_MuTabExp_index.txt", guides, false);
    if (guides.size() != 1)
        return BuildFailureReply(kNoDataPackage);
    Json::Value guide;
    std::string text;
    if (!ReadPackageText(guides[0], text) || text.empty() || !ParseJson(text, guide))
        return BuildFailureReply(kNoDataPackage);
    Json::Value items(Json::arrayValue);
    const Json::Value tabs = guide.isObject() ? FindMemberNoCase(guide, "tabList") : Json::Value();
    for (const auto& tab : tabs.isArray() ? tabs : Json::Value(Json::arrayValue)) {
        std::string number, period, count;
        FormatJsonValue(number, FindMemberNoCase(tab, "tabNum"));
        FormatJsonValue(period, FindMemberNoCase(tab, "period"));
        FormatJsonValue(count, FindMemberNoCase(tab, "rptCount"));
        Json::Value item(Json::arrayValue);
        item.append(number);
        item.append(period);
        // The count goes in as a number; one that is none counts no report.
        item.append(Json::Value(static_cast<Json::Int64>(ReadLeadingInteger(count))));
        items.append(item);
    }
    return BuildSuccessReplyJson(WriteJsonCompact(items));
}

}  // namespace

std::string RuleTransferGetDataZipContent(const std::string& parameter) {
    const std::string file = ReadParameterText(parameter, "file_name");
    if (const std::string refusal = PackageFileRefusal(file); !refusal.empty())
        return refusal;
    const std::string folder = GetUnzippedDataFolder();
    return KeepingFolderOnFailure(folder, "创建数据临时文件夹失败", [&] { return OpenDataPackage(file, folder); });
}
