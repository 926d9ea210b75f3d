#include "util/DatabaseFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace {

using CFileKey = std::pair<unsigned long long, unsigned long long>;  // device, inode

std::mutex g_heldMutex;
std::map<const void*, CFileKey> g_heldByHandle;
std::map<CFileKey, int> g_heldCount;

}  // namespace

void NoteDatabaseFileOpened(const void* handle, const std::string& path) {
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return;
    const CFileKey key{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    std::lock_guard<std::mutex> lock(g_heldMutex);
    if (g_heldByHandle.emplace(handle, key).second)
        ++g_heldCount[key];
}

void NoteDatabaseFileClosed(const void* handle) {
    if (!handle)
        return;
    std::lock_guard<std::mutex> lock(g_heldMutex);
    const auto at = g_heldByHandle.find(handle);
    if (at == g_heldByHandle.end())
        return;
    const auto count = g_heldCount.find(at->second);
    if (count != g_heldCount.end() && --count->second <= 0)
        g_heldCount.erase(count);
    g_heldByHandle.erase(at);
}

bool IsHeldDatabaseFile(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    const CFileKey key{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    std::lock_guard<std::mutex> lock(g_heldMutex);
    return g_heldCount.count(key) != 0;
}

int OpenUnheldFile(const std::string& path, int flags, int mode) {
    if (IsHeldDatabaseFile(path)) {
        std::fprintf(stderr, "tabron: %s is a database file a connection of this process holds: it is "
                             "read and written through the database only\n",
                     path.c_str());
        errno = EBUSY;
        return -1;
    }
    return open(path.c_str(), flags, mode);
}
