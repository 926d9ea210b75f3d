#pragma once
// The test program's file layer: a full disk, and chosen calls failing on chosen files.
//
// A full disk for tests without root: the test program registers, as SQLite's default, a file layer
// that passes every call to the system's own and, once armed, keeps a disk's room: a write that grows
// a file takes room, and fails with SQLITE_FULL when there is not enough; a file truncated or deleted
// gives its bytes back. Disarmed, it only passes calls on.

#include <string>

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

// File faults, as SQLite tests its own failure roads: from arming on, the reads, writes and syncs of the
// files whose path contains `fileName` (a database and its journal, on any connection of the process,
// the scripts' own included) are counted, each kind apart, and the `failAt`-th call of `kind` (from 1;
// 0 never) fails: a read or a sync with an I/O error, a write with an I/O error or, as on a full disk,
// with SQLITE_FULL and every later write of those files as well, until disarmed.
enum class FileFaultKind { Read, Write, Sync, FullDisk };
void ArmFileFault(const std::string& fileName, FileFaultKind kind, long long failAt);
// Ends the faults.
void DisarmFileFault();
// The calls counted since arming.
struct CFileCallCounts {
    long long reads = 0;
    long long writes = 0;
    long long syncs = 0;
    // The calls of the kind a fault counts (writes for a full disk).
    long long Of(FileFaultKind kind) const;
};
CFileCallCounts CountFileCalls();
// Whether the armed fault has fired since arming.
bool HasFileFaultFired();
