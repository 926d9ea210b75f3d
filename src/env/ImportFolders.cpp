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

// A folder no earlier call made: mkdir fails on an existing one, so the next suffix is tried.
std::string MakeFreshStampFolder(const std::string& base) {
    if (!MakeDirectoryPath(base))
        return {};
    const std::string stamp = LocalStampName();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string folder = base + "/" + stamp + (attempt ? "_" + std::to_string(attempt) : "");
        if (mkdir(folder.c_str(), 0777) == 0)
            return folder + "/";
        if (errno != EEXIST)
            return {};
    }
    return {};
}

}  // namespace

std::string UnzipToTempFolder(const std::string& zipPath) {
    CGSysEnv& env = GetSysEnv();
    std::string folder = MakeFreshStampFolder(CGSysEnv::GetAppPath() + "/temp");
    if (folder.empty())
        return {};
    env.ReDeleteTempPathOrFile(folder, 1);
    // What a failed unzip wrote (up to the cap) goes at once, not with the next clean-up.
    if (UnzipToFolder(TrimAsciiSpace(zipPath), folder) != 1) {
        DeleteFolderRecursive(folder);
        return {};
    }
    return folder;
}
