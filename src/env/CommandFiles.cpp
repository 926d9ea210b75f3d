#include "env/CommandFiles.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include "env/SysEnv.h"
#include "util/CaseBlindPath.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_dialogMutex;
std::set<std::string> g_dialogAnswers;  // the paths the host's dialogs answered, resolved

// The folders below the program folder where it writes what it produced for its user.
constexpr const char* kProducedFolders[] = {"temp", "Export", "WEBAPP/temp", "RuleTransfer/Tmp/ZipRule"};

// What a command may do with the file a page names.
enum class EUse {
    kRead,         // read what the user chose
    kReadProduct,  // also read what the program produced
    kDelete,       // delete what the program produced, and nothing the user chose
};

// The path made absolute with its links followed (a part that is not there yet taken as written);
// empty when it cannot be, or when it has a ".." part, which might step out of where it seems to lie.
std::string ResolvePath(const std::string& path) {
    const fs::path given(path);
    for (const fs::path& part : given)
        if (part == "..")
            return std::string();
    std::error_code error;
    const fs::path absolute = fs::absolute(given, error);
    if (error)
        return std::string();
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? std::string() : resolved.lexically_normal().string();
}

bool HasParentStep(const std::string& path) {
    const fs::path given(path);
    return std::any_of(given.begin(), given.end(), [](const fs::path& part) { return part == ".."; });
}

// Whether `path` lies strictly below `folder` (both resolved).
bool LiesBelow(const std::string& path, const std::string& folder) {
    const fs::path inner(path), outer(folder);
    const auto [outerEnd, innerAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outerEnd == outer.end() && innerAt != inner.end() && !innerAt->empty();
}

// The program's folders are found without regard to case, as the page server finds its work folder.
bool LiesBelowProgramFolder(const std::string& resolved, const char* relative) {
    const std::string app = CGSysEnv::GetAppPath();
    std::string found;
    const std::string folder =
        ResolvePath(FindPathBelow(app, relative, found) ? found : app + "/" + relative);
    return !folder.empty() && LiesBelow(resolved, folder);
}

bool IsDialogAnswer(const std::string& resolved) {
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    return g_dialogAnswers.count(resolved) > 0;
}

bool IsExchangeFile(const std::string& resolved) {
    return LiesBelowProgramFolder(resolved, "temp/upload") || LiesBelowProgramFolder(resolved, "temp/download");
}

bool IsProducedFile(const std::string& resolved) {
    return std::any_of(std::begin(kProducedFolders), std::end(kProducedFolders),
                       [&](const char* folder) { return LiesBelowProgramFolder(resolved, folder); });
}

bool MayUse(const std::string& resolved, EUse use) {
    switch (use) {
        case EUse::kRead:
            return IsExchangeFile(resolved) || IsDialogAnswer(resolved);
        case EUse::kReadProduct:
            return IsExchangeFile(resolved) || IsDialogAnswer(resolved) || IsProducedFile(resolved);
        case EUse::kDelete:
            return IsProducedFile(resolved);
    }
    return false;
}

// Why the file may not be used, in the user's words, the path named as the page gave it.
std::string DescribeRefusal(const std::string& path, const std::string& resolved, EUse use) {
    const std::string named = "“" + path + "”";
    if (HasParentStep(path))
        return "不能使用" + named + "：文件的路径中不能有“..”";
    if (!resolved.empty() && LiesBelowProgramFolder(resolved, "DB"))
        return "不能使用" + named + "：这是本程序的数据库，不能当作导入或导出的文件";
    switch (use) {
        case EUse::kRead:
            return "不能使用" + named + "：只能使用您在本程序的对话框中选择或上传的文件";
        case EUse::kReadProduct:
            return "不能使用" + named + "：它既不是您选择或上传的文件，也不是本程序为您生成的文件";
        case EUse::kDelete:
            return "不能删除" + named + "：本程序只删除它为您生成的文件";
    }
    return "不能使用" + named;
}

std::string RefuseFor(const std::string& path, EUse use) {
    if (path.empty())
        return std::string();
    const std::string resolved = ResolvePath(path);
    return !resolved.empty() && MayUse(resolved, use) ? std::string() : DescribeRefusal(path, resolved, use);
}

}  // namespace

std::string RefuseOutsideFile(const std::string& path) {
    return RefuseFor(path, EUse::kRead);
}

std::string RefuseUnproducedFile(const std::string& path) {
    return RefuseFor(path, EUse::kReadProduct);
}

std::string RefuseUndeletableFile(const std::string& path) {
    return RefuseFor(path, EUse::kDelete);
}

std::string FindProducedFile(const std::string& named) {
    if (named.empty() || named[0] == '/')
        return named;
    const std::string app = CGSysEnv::GetAppPath();
    const bool bare = named.find_first_of("/\\") == std::string::npos;
    const std::string relative = bare ? "Export/" + named : named;
    std::string found;
    if (FindPathBelow(app, relative, found))
        return found;
    // Not there (yet): named below the program folder all the same, so that the command says so.
    std::string path = app + "/" + relative;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool AskFileDialog(const FileDialogRequest& request, std::string& path) {
    if (!GetHostUi().ShowFileDialog(request, path))
        return false;
    const std::string resolved = ResolvePath(path);
    if (!resolved.empty()) {
        std::lock_guard<std::mutex> lock(g_dialogMutex);
        g_dialogAnswers.insert(resolved);
    }
    return true;
}
