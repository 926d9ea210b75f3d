#include "exchange/ConversionRun.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "env/SysEnv.h"
#include "exchange/PackageContents.h"
#include "exchange/RuleComparison.h"
#include "exchange/RuleTransferFiles.h"
#include "indicators/LuaRun.h"
#include "json/JsonReply.h"
#include "placement/FilePlacement.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/HostUi.h"
#include "util/InfoZip.h"
#include "util/PathNames.h"

namespace {

constexpr const char* kNoResultFiles = "未生成转换结果文件，所以无法生成目标数据压缩包";

// Copies every file of the folder (one level: packages are flat) converted to UTF-8 into the target,
// with "_files.lst" naming them one a line: a script has no way of listing a folder.
bool CopyFolderAsUtf8(const std::string& from, const std::string& to) {
    DeleteFolderTree(to);
    if (!MakeDirectoryPath(to))
        return false;
    StringList files;
    ListFilesRecursive(from + "/*", files, false);
    std::string names;
    for (const auto& file : files) {
        names += GetPathFileName(file) + "\n";
        if (!CopyNarrowFileAsUtf8(file, to + GetPathFileName(file)))
            return false;
    }
    return WriteUtf8FileRaw(to + "_files.lst", names) != 0;
}

// The version file and the guide close a data package, the guide last, as its readers expect.
int MemberRank(const std::string& path) {
    const std::string name = GetPathFileName(path);
    if (name.size() >= 19 && name.compare(name.size() - 19, 19, "_MuTabExp_index.txt") == 0)
        return 2;
    return name == "zipVerDesc.txt" ? 1 : 0;
}

// Rewrites every file below the folder from UTF-8 into the system code page, as packages leave.
bool ConvertFolderToNarrow(const std::string& folder, StringList& files) {
    StringList folders;
    ListFolderTree(folder, files, folders);
    std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return MemberRank(a) != MemberRank(b) ? MemberRank(a) < MemberRank(b) : a < b;
    });
    for (const auto& file : files) {
        std::string bytes;
        if (!ReadFileBytes(file, bytes) || WriteNarrowTextFile(file, bytes) != 1)
            return false;
    }
    return true;
}

}  // namespace

std::string RuleTransferExeTransfer(const std::string& parameter) {
    const std::string work = GetRuleTransferWorkFolder();
    const std::string resultFolder = work + "TransResult/";
    const std::string errFile = work + "err.txt";
    const std::string utf8Folder = work + "Utf8/";
    const std::string target = ReadParameterText(parameter, "file_name");
    // The dialog names a full path; a relative one would land wherever the program was started.
    if (target.empty() || target[0] != '/')
        return BuildBadParameterReply();
    // The package is a file: a folder, a device or a link at the name is no place for it, and the run
    // would keep and put back whatever stands there.
    struct stat existing;
    if (lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return BuildBadParameterReply();

    // A run that fails leaves the result folder, the error file and the package as they were.
    CFilesSnapshot before;
    if (!before.Take(ToSlashFolder(resultFolder)) || !before.Take(errFile) ||
        !before.Take(ToSlashFolder(utf8Folder)) || !before.Take(target))
        return BuildFailureReply("创建数据临时文件夹失败");
    const auto fail = [&before](const std::string& message) {
        before.Restore();
        return BuildFailureReply(message);
    };
    DeleteFolderTree(resultFolder);
    if (!MakeDirectoryPath(resultFolder))
        return fail("创建数据临时文件夹失败");
    unlink(errFile.c_str());
    // The packages are in the system code page; the script reads UTF-8 copies of them.
    if (!CopyFolderAsUtf8(GetUnzippedRuleFolder(true), utf8Folder + "A/") ||
        !CopyFolderAsUtf8(GetUnzippedRuleFolder(false), utf8Folder + "B/") ||
        !CopyFolderAsUtf8(GetUnzippedDataFolder(), utf8Folder + "Data/"))
        return fail("创建数据临时文件夹失败");

    const LuaRunOutcome outcome = RunLuaFile(GetRuleTransferScriptFolder() + "createnewdata.lua", false,
                                             {{"WorkPath", GetRuleTransferScriptFolder()},
                                              {"PathA", utf8Folder + "A/"},
                                              {"PathB", utf8Folder + "B/"},
                                              {"ItemDesc", GetItemDescriptionPath()},
                                              {"SourcePath", utf8Folder + "Data/"},
                                              {"TargetPath", resultFolder},
                                              {"ErrFile", errFile}},
                                             {});
    DeleteFolderTree(utf8Folder);
    // The script's own message, intact: the reply's escaping keeps quotes, backslashes and line breaks.
    if (outcome.failed)
        return fail("转换失败：" + outcome.message);

    // A missing error file reads as no problem; one the script wrote and that cannot be read is no
    // success.
    std::string problems;
    const FileReadFailure read = ReadWholeFile(errFile, problems);
    if (read != FileReadFailure::kNone && read != FileReadFailure::kMissing)
        return fail("转换失败：转换结果文件无法读取");
    const std::string answer = BuildSuccessReply(problems.empty() ? " 转换成功 " : problems);
    StringList files;
    if (!ConvertFolderToNarrow(resultFolder, files))
        return fail("转换失败：转换结果文件无法写入");
    if (files.empty()) {
        if (unlink(target.c_str()) != 0 && errno != ENOENT)
            return fail("转换失败：生成目标数据压缩包失败");
        ShowMessage(kNoResultFiles);
        return answer;
    }
    // The package's folder may be missing yet (the export folder of a fresh program folder); made only
    // for a run that has something to write.
    if (!MakeDirectoryPath(GetPathFolder(target)) || ZipFiles(target, files) != 1)
        return fail("转换失败：生成目标数据压缩包失败");
    // A package in the program's Export folder is offered to the user from there: it stays while the page
    // offers it and goes at the latest with the end of the program.
    if (target.starts_with(CGSysEnv::GetAppPath() + "/Export/")) {
        GetSysEnv().ReDeleteTempPathOrFile(target, 0);
        CGSysEnv::HoldOfferedFile(target);
    }
    return answer;
}
