#include "env/CommandFiles.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include "env/SysEnv.h"
#include "util/CaseBlindPath.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOutsideRefused = "只能使用上传或下载的文件，不能使用：";

std::mutex g_dialogMutex;
std::set<std::string> g_dialogAnswers;  // the paths the host's dialogs answered, resolved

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

bool MayBeNamed(const std::string& resolved) {
    return LiesBelowProgramFolder(resolved, "temp/upload") ||
           LiesBelowProgramFolder(resolved, "temp/download") || IsDialogAnswer(resolved);
}

}  // namespace

std::string RefuseOutsideFile(const std::string& path) {
    if (path.empty())
        return std::string();
    const std::string resolved = ResolvePath(path);
    return !resolved.empty() && MayBeNamed(resolved) ? std::string() : kOutsideRefused + path;
}

std::string RefuseUnproducedFile(const std::string& path) {
    if (path.empty())
        return std::string();
    const std::string resolved = ResolvePath(path);
    if (!resolved.empty() && (MayBeNamed(resolved) || LiesBelowProgramFolder(resolved, "temp") ||
                              LiesBelowProgramFolder(resolved, "Export") ||
                              LiesBelowProgramFolder(resolved, "RuleTransfer/Tmp/ZipRule")))
        return std::string();
    return kOutsideRefused + path;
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
