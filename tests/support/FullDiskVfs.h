#pragma once
// A full disk for tests without root: the test program registers, as SQLite's default, a file layer
// that passes every call to the system's own and, once armed, keeps a disk's room: a write that grows
// a file takes room, and fails with SQLITE_FULL when there is not enough; a file truncated or deleted
// gives its bytes back. Disarmed, it only passes calls on.

// From now on the database files, journals and temporary files of the process may grow by `bytes`.
void ArmFullDisk(long long bytes);
// Writes succeed again.
void DisarmFullDisk();

// Arms the full disk for its scope.
class CFullDisk {
  public:
    explicit CFullDisk(long long bytes) { ArmFullDisk(bytes); }
    ~CFullDisk() { DisarmFullDisk(); }
    CFullDisk(const CFullDisk&) = delete;
    CFullDisk& operator=(const CFullDisk&) = delete;
};
