#include "env/ImportFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "env/SysEnv.h"
#include "util/Files.h"
#include "util/AsciiText.h"

namespace {

std::string LocalStampName() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d%H%M%S", &local);
    return name;
}

// A folder no earlier call made (a name that stands is passed over for the next suffix), registered for
// deletion and journaled before it is made: a kill in between leaves none behind.
std::string MakeFreshStampFolder(CGSysEnv& env, const std::string& base) {
    if (!MakeDirectoryPath(base))
        return {};
    const std::string stamp = LocalStampName();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string folder = base + "/" + stamp + (attempt ? "_" + std::to_string(attempt) : "");
        struct stat standing;
        if (lstat(folder.c_str(), &standing) == 0)
            continue;
        if (errno != ENOENT || env.ReDeleteTempPathOrFile(folder + "/", 1) != 1 || !MakeFolderSynced(folder))
            return {};
        return folder + "/";
    }
    return {};
}

}  // namespace

std::string UnzipToTempFolder(const std::string& zipPath) {
    CGSysEnv& env = GetSysEnv();
    std::string folder = MakeFreshStampFolder(env, CGSysEnv::GetAppPath() + "/temp");
    if (folder.empty())
        return {};
    // What a failed unzip wrote (up to the cap) goes at once, not with the next clean-up.
    if (UnzipToFolder(TrimAsciiSpace(zipPath), folder) != 1) {
        DeleteFolderRecursive(folder);
        return {};
    }
    return folder;
}
