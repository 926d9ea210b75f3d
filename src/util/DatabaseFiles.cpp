/*
 * Keeps a process-wide record of the files that noted database connections hold, and refuses to
 * open such a file directly. Files are told apart by device and inode, so another spelling, a
 * symbolic link or a hard link still matches. The opening and closing notes keep the counts under
 * one mutex, and the open helper consults them before it touches the file.
 */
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

// Never destroyed: connections may close while the program ends.
struct CHeldFiles {
    std::mutex lock;
    std::map<const void*, CFileKey> byHandle;
    // An entry is erased when its count reaches zero, so presence alone means held.
    std::map<CFileKey, int> count;
};

CHeldFiles& HeldFiles() {
    static CHeldFiles* held = new CHeldFiles;
    return *held;
}

// The device and inode of the file at `path` (a link followed); false when it does not stand.
bool ReadFileKey(const std::string& path, CFileKey& key) {
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return false;
    key = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    return true;
}

}  // namespace

void NoteDatabaseFileOpened(const void* handle, const std::string& path) {
    CFileKey key;
    if (!ReadFileKey(path, key))
        return;
    CHeldFiles& held = HeldFiles();
    std::lock_guard<std::mutex> lock(held.lock);
    // A handle noted twice counts once, as emplace then inserts nothing; two handles on one file
    // make 2.
    if (held.byHandle.emplace(handle, key).second)
        ++held.count[key];
}

void NoteDatabaseFileClosed(const void* handle) {
    if (!handle)
        return;
    CHeldFiles& held = HeldFiles();
    std::lock_guard<std::mutex> lock(held.lock);
    const auto at = held.byHandle.find(handle);
    if (at == held.byHandle.end())
        return;
    // Uses the key stored at opening, so the count falls even if the file was renamed or deleted
    // since.
    const auto count = held.count.find(at->second);
    if (count != held.count.end() && --count->second <= 0)
        held.count.erase(count);
    held.byHandle.erase(at);
}

bool IsHeldDatabaseFile(const std::string& path) {
    CFileKey key;
    if (!ReadFileKey(path, key))
        return false;
    CHeldFiles& held = HeldFiles();
    std::lock_guard<std::mutex> lock(held.lock);
    return held.count.count(key) != 0;
}

int OpenUnheldFile(const std::string& path, int flags, int mode) {
    if (IsHeldDatabaseFile(path)) {
        std::fprintf(stderr, "tabron: %s is a database file a connection of this process holds: it is "
                             "read and written through the database only\n",
                     path.c_str());
        // Set after the message, because fprintf may change errno.
        errno = EBUSY;
        return -1;
    }
    return open(path.c_str(), flags, mode);
}
