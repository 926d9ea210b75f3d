#pragma once
// The engine's locks of a database file (the unix VFS: a byte each for PENDING and RESERVED, then the
// readers' range) as another process sees them: a child asks, on a descriptor of its own, and exits.
// This process opens no descriptor of the file, which would drop its connections' locks when closed.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace database_locks {

constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kReservedByte = kPendingByte + 1;

// Whether a lock of `type` on `byte` of the file at `path` would be granted to the child (tried with
// F_SETLK, which does not wait; the child's locks go with it).
inline bool IsGrantedToChild(const std::string& path, off_t byte, short type) {
    const pid_t child = fork();
    if (child == 0) {
        const int file = open(path.c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        _exit(file >= 0 && fcntl(file, F_SETLK, &lock) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace database_locks

// Whether another process sees a write lock on the engine's RESERVED byte: a connection holds the
// database for writing.
inline bool IsWriteLockSeenFromAnotherProcess(const std::string& path) {
    return !database_locks::IsGrantedToChild(path, database_locks::kReservedByte, F_WRLCK);
}

// Whether another process could begin writing the database now: it may read (PENDING is free) and take
// RESERVED.
inline bool CanAnotherProcessBeginWriting(const std::string& path) {
    return database_locks::IsGrantedToChild(path, database_locks::kPendingByte, F_RDLCK) &&
           database_locks::IsGrantedToChild(path, database_locks::kReservedByte, F_WRLCK);
}
