#include "platform/OpeningPage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "summary/SummaryPrintPage.h"
#include "util/FileIo.h"
#include "util/Files.h"

namespace {

bool IsUsableRoot(const char* path) {
    struct stat status {};
    return path && path[0] == '/' && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder as the user's alone: made when missing; a folder of another user, or a link, is refused.
bool MakePrivateFolder(const std::string& folder, std::string& error) {
    if (!MakeDirectoryPath(folder)) {
        error = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        error = folder + " is not a folder of this user";
        return false;
    }
    if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        error = "cannot make " + folder + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string GetOpeningPageFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsUsableRoot(runtime))
        return std::string(runtime) + "/tabron";
    const char* home = std::getenv("HOME");
    if (IsUsableRoot(home))
        return std::string(home) + "/.local/share/tabron/run";
    return "/tmp/tabron-" + std::to_string(::geteuid());
}

std::string WriteOpeningPage(const std::string& address, std::string& error) {
    const std::string folder = GetOpeningPageFolder();
    if (!MakePrivateFolder(folder, error))
        return "";
    const std::string path = folder + "/open-" + std::to_string(::getpid()) + ".htm";
    const std::string attribute = EscapeHtmlText(address);
    const std::string page =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"0;url=" + attribute + "\"><title>打开 Tabron</title></head>"
        "<body><p>正在打开 Tabron……如果没有自动打开，请点击<a href=\"" + attribute + "\">这里</a>。</p>"
        // The address is encoded: no quote, backslash or '<' ends the script's text.
        "<script>location.replace(\"" + address + "\");</script></body></html>\n";
    // The folder is the user's alone before the file is there; the file is too once it is.
    if (!WriteWholeFile(path, page) || ::chmod(path.c_str(), 0600) != 0) {
        error = "cannot write " + path;
        ::unlink(path.c_str());
        return "";
    }
    return path;
}
