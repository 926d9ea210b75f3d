/*
 * Runs the comparison script on each pair of forms from the two unzipped packages and gathers what
 * it reports into one reply. A compare request loads both sides' form rows first, then handles the
 * pairs in turn, each passing through the same copy folder and the same difference file, so pairs
 * cannot run side by side. The first pair that fails ends the request, and a snapshot taken before
 * the loop puts the shared files back. A separate command stores the conversion items and needs no
 * comparison before it.
 */
#include "exchange/RuleComparison.h"

#include <json/json.h>

#include <unistd.h>

#include "exchange/PackageContents.h"
#include "exchange/RuleTransferFiles.h"
#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "placement/FilePlacement.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"

namespace {

// File names as the package's form list gives them, without a folder. Both are empty when the form
// has no usable row.
struct FormFiles {
    std::string look;
    std::string structure;
};

// The look and structure file names of the first row of the form (without regard to case).
FormFiles FindFormFiles(const RowList& rows, const std::string& code) {
    // The first row with the code decides: if it has fewer than three columns the result is empty,
    // and later rows with the same code are not tried.
    for (const auto& row : rows)
        if (!row.empty() && EqualsNoCaseAscii(row[0], code))
            return row.size() >= 3 ? FormFiles{row[1], row[2]} : FormFiles{};
    return FormFiles{};
}

// False when a file of the side's package is there but cannot be read whole.
[[nodiscard]] bool ReadSideRows(bool sideA, std::string& folder, RowList& rows) {
    std::string guide;
    rows.clear();
    // The list is read only after the index has loaded, because it needs the guide text and the
    // folder the index call fills in.
    return LoadUnzippedRuleIndex(sideA ? R"({"isA":"1"})" : R"({"isA":"0"})", folder, guide) &&
           ReadPackageFormClobList(guide, folder, rows);
}

// The comparison of one pair: the members the script reported, or the failure reply.
std::string ComparePair(const std::string& codeA, const std::string& codeB, const std::string& folderA,
                        const std::string& folderB, const FormFiles& a, const FormFiles& b,
                        const std::string& copyFolder, const std::string& outFile, std::string& result) {
    const std::string desA = PackageFilePath(folderA, a.structure), htmlA = PackageFilePath(folderA, a.look);
    const std::string desB = PackageFilePath(folderB, b.structure), htmlB = PackageFilePath(folderB, b.look);
    // The message names one side only: when both packages lack a file, it says A.
    if (desA.empty() || htmlA.empty() || desB.empty() || htmlB.empty())
        return BuildFailureReply("比较原表式" + codeA + "与目标表式" + codeB + "失败：制度包" +
                                 (desA.empty() || htmlA.empty() ? "A" : "B") +
                                 "中缺少原表式的结构描述文件或表样文件");
    const std::string failed = "比较原表式" + codeA + "与目标表式" + codeB + "失败";
    // Every pair starts without the previous pair's copies and difference file. If the old file
    // stayed, a script that wrote nothing would pass off the last pair's differences as this
    // pair's; without it the read below fails and the pair is reported as failed.
    DeleteFolderTree(copyFolder);
    unlink(outFile.c_str());
    // Each side gets its own subfolder, so files with the same name in both packages do not
    // overwrite each other.
    if (!MakeDirectoryPath(copyFolder + "A") || !MakeDirectoryPath(copyFolder + "B") ||
        !CopyNarrowFileAsUtf8(desA, copyFolder + "A/" + a.structure) ||
        !CopyNarrowFileAsUtf8(htmlA, copyFolder + "A/" + a.look) ||
        !CopyNarrowFileAsUtf8(desB, copyFolder + "B/" + b.structure) ||
        !CopyNarrowFileAsUtf8(htmlB, copyFolder + "B/" + b.look))
        return BuildFailureReply(failed);
    const LuaRunOutcome outcome = RunLuaFile(GetRuleTransferScriptFolder() + "comparison.lua", false,
                                             {{"WorkPath", GetRuleTransferScriptFolder()},
                                              {"OutFile", outFile},
                                              {"DesFileA", copyFolder + "A/" + a.structure},
                                              {"DesFileB", copyFolder + "B/" + b.structure},
                                              {"HtmlFileA", copyFolder + "A/" + a.look},
                                              {"HtmlFileB", copyFolder + "B/" + b.look}},
                                             {});
    if (outcome.failed)
        return BuildFailureReply(failed);
    // The script's object, member by member, so that an empty one adds nothing.
    std::string text;
    Json::Value differences;
    if (!ReadFileBytes(outFile, text) || !ParseJson(text, differences) || !differences.isObject())
        return BuildFailureReply(failed);
    // The result grows across pairs without its outer braces. If it holds "x":1 and this script
    // reports {"y":2}, it becomes "x":1,"y":2. Names go through the JSON writer too, so quotes in
    // them are escaped.
    for (const auto& name : differences.getMemberNames())
        result += (result.empty() ? "" : ",") + WriteJsonCompact(Json::Value(name)) + ":" +
                  WriteJsonCompact(differences[name]);
    return BuildSuccessReply();
}

}  // namespace

std::string GetRuleTransferScriptFolder() {
    return GetRuleTransferFolder() + "Lua/";
}

std::string GetItemDescriptionPath() {
    return GetRuleTransferWorkFolder() + "demo.js";
}

// The target is not touched when the source cannot be read.
bool CopyNarrowFileAsUtf8(const std::string& from, const std::string& to) {
    std::string text;
    return ReadFileIntoString(from, text) && WriteUtf8FileRaw(to, text) != 0;
}

std::string RuleTransferCompareRule(const std::string& parameter) {
    const std::string workFolder = GetRuleTransferWorkFolder();
    const std::string outFile = workFolder + "ex1_diff.txt";
    // The script reads UTF-8: the forms' files are copied here converted.
    const std::string copyFolder = workFolder + "Compare/";
    StringList values, pairs;
    const std::string relation = ReadParameterText(parameter, "relation");
    // For {"F1":"G1"} the member name F1 goes into pairs and its value G1 into values, index for
    // index. A relation that is not an object leaves both lists empty, and the reply is then an
    // empty object.
    if (IsJsonObjectText(relation))
        GetJsonObjectMembers(values, pairs, relation);

    std::string folderA, folderB;
    RowList rowsA, rowsB;
    if (!ReadSideRows(true, folderA, rowsA) || !ReadSideRows(false, folderB, rowsB))
        return BuildFailureReply(kReplyFileUnreadable);

    // A failed comparison leaves the copies and the difference file as they were.
    CFilesSnapshot before;
    // Must come before the loop, since comparing a pair begins by deleting both the copies and the
    // difference file.
    if (!before.Take(copyFolder) || !before.Take(outFile))
        return BuildFailureReply(kReplyFileUnreadable);
    std::string result;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::string answer = ComparePair(pairs[i], values[i], folderA, folderB, FindFormFiles(rowsA, pairs[i]),
                                               FindFormFiles(rowsB, values[i]), copyFolder, outFile, result);
        // Success is recognised by the exact reply text, so ComparePair must return the plain
        // success reply and hand its findings over through the result argument.
        if (answer != BuildSuccessReply()) {
            before.Restore();
            return answer;
        }
    }
    // Only the copies go; the difference file of the last pair stays in the work folder.
    DeleteFolderTree(copyFolder);
    return BuildSuccessReplyJson("{" + result + "}");
}

std::string RuleTransferGetRuleDiff(const std::string& parameter) {
    const std::string data = ReadParameterText(parameter, "data");
    Json::Value items;
    std::string entries;
    // Written out by hand: the page reads the members in this order, which a JSON object would sort.
    if (ParseJson(data, items) && items.isObject())
        for (const auto& name : items.getMemberNames())
            entries += (entries.empty() ? "" : ",") + QuoteJsonText(name) +
                       ":{\"title\":\"制度A:【XXXXXX表1】 转换到 制度B:【XXXXXX表1】\",\"info\":\"需转换\","
                       "\"detail\":[]}";
    // Read by our conversion script, so UTF-8 like everything handed to a script.
    MakeDirectoryPath(GetRuleTransferWorkFolder());
    // The text is stored as received, even when it is not a JSON object; the reply then has no
    // entries. The folder call's result is not checked, so a missing folder shows up here as a
    // failed write.
    if (!WriteUtf8FileRaw(GetItemDescriptionPath(), data))
        return BuildFailureReply("生成文件" + GetItemDescriptionPath() + "失败");
    return BuildSuccessReplyJson("{" + entries + "}");
}
