#include "db/PrivateCopy.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "util/FileIo.h"

namespace {

// The name the copy is made under, beside the file; fixed, so that a start killed while it copied
// leaves nothing the next one does not remove.
std::string GetCopyPath(const std::string& path) {
    return path + ".private-copy";
}

bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Copies the database into the file `copy` (made anew) through the engine's backup. False, with why.
bool BackUp(const std::string& path, const std::string& copy, std::string& error) {
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    const int sourceFlags = access(path.c_str(), W_OK) == 0 ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    int code = sqlite3_open_v2(path.c_str(), &source, sourceFlags, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(source, 2000);
        code = sqlite3_open_v2(copy.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    if (code == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        if (!backup) {
            code = sqlite3_errcode(target);
        } else {
            code = sqlite3_backup_step(backup, -1);
            const int finished = sqlite3_backup_finish(backup);
            code = code == SQLITE_DONE ? finished : code;
        }
    }
    if (code != SQLITE_OK)
        error = std::string("the copy failed: ") + sqlite3_errstr(code);
    // A connection that cannot close would keep its file: the copy is no copy then.
    if (sqlite3_close(target) != SQLITE_OK && code == SQLITE_OK) {
        code = SQLITE_ERROR;
        error = "the copy could not be closed";
    }
    if (sqlite3_close(source) != SQLITE_OK && code == SQLITE_OK) {
        code = SQLITE_ERROR;
        error = "the database could not be closed";
    }
    return code == SQLITE_OK;
}

}  // namespace

bool IsDatabaseFile(const std::string& path) {
    static const char kHeader[16] = "SQLite format 3";  // with its terminating zero
    CFileReader file;
    char header[sizeof kHeader];
    return file.Open(path, std::numeric_limits<long long>::max()) &&
           file.ReadExactly(header, sizeof header) == FileRead::kOk &&
           std::memcmp(header, kHeader, sizeof header) == 0;
}

bool ReplaceWithPrivateCopy(const std::string& path, std::string& error) {
    struct stat original;
    if (stat(path.c_str(), &original) != 0) {
        error = std::string("the file cannot be read: ") + std::strerror(errno);
        return false;
    }
    const std::string copy = GetCopyPath(path);
    RemoveFileSynced(copy + "-journal");
    if (!RemoveFileSynced(copy)) {
        error = "an earlier copy cannot be removed: " + copy;
        return false;
    }
    bool made = BackUp(path, copy, error);
    if (made && (Exists(path + "-journal") || Exists(path + "-wal"))) {
        error = "a journal of another program's work stays beside it";
        made = false;
    }
    if (made && chmod(copy.c_str(), original.st_mode & 0700) != 0) {
        error = std::string("the copy's rights cannot be set: ") + std::strerror(errno);
        made = false;
    }
    if (made && !SyncFile(copy)) {
        error = "the copy cannot be synced";
        made = false;
    }
    if (made && !RenameFileOver(copy, path)) {
        error = std::string("the copy cannot take the file's place: ") + std::strerror(errno);
        made = false;
    }
    if (!made) {
        RemoveFileSynced(copy + "-journal");
        RemoveFileSynced(copy);
    }
    return made;
}
