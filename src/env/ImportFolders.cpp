#include "env/ImportFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "env/SysEnv.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/InfoZip.h"
#include "util/Time.h"

namespace {

// A folder no earlier call made (a name that stands is passed over for the next suffix), registered for
// deletion and journaled before it is made: a kill in between leaves none behind. The processes of the
// program folder take these names one at a time, so that none can make the folder another journaled.
std::string MakeFreshStampFolder(CGSysEnv& env, const std::string& base) {
    if (!MakeDirectoryPath(base))
        return {};
    const int hold = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hold < 0)
        return {};
    std::string made;
    if (flock(hold, LOCK_EX) == 0) {
        const std::string stamp = FormatMsStamp(GetCurrentTimeMs());
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::string folder = base + "/" + stamp + (attempt ? "_" + std::to_string(attempt) : "");
            struct stat standing;
            if (lstat(folder.c_str(), &standing) == 0)
                continue;
            if (errno == ENOENT && env.MakeWorkFolder(folder + "/"))
                made = folder + "/";
            break;
        }
    }
    close(hold);
    return made;
}

}  // namespace

std::string UnzipToTempFolder(const std::string& zipPath, UnzipFailure* failure) {
    CGSysEnv& env = GetSysEnv();
    std::string folder = MakeFreshStampFolder(env, CGSysEnv::GetAppPath() + "/temp");
    if (folder.empty())
        return {};
    // What a failed unzip wrote (up to the cap) goes at once, not with the next clean-up.
    if (UnzipToFolder(TrimAsciiSpace(zipPath), folder, failure) != 1) {
        DeleteFolderRecursive(folder);
        return {};
    }
    return folder;
}
