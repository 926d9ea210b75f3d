#pragma once
// The test program's file-call layer (support/faultio, a shared library the test program loads before
// the C library): faults planted in the calls beneath a command's own files, whichever library makes
// them (our code, libzip, libxlsxwriter and its minizip, Lua's io, the C++ streams).
//
// Armed, the layer counts the read-like calls (read, pread, readv, preadv) and the write-like calls
// (write, pwrite, writev, pwritev, fsync, fdatasync, sendfile, copy_file_range, rename, and close of a
// file written since it was opened) on the files it counts, each class apart, and fails the chosen one.
// Buffered streams (fopen, fdopen, tmpfile) of counted files are made of those calls, so fread, fgets,
// fwrite and fclose meet the faults too.
//
// Counted are regular files opened by path while armed (temporary files from tmpfile and mkstemp
// included), but not: the standard descriptors, what lies under /proc, /sys, /dev, /etc and /usr, the
// databases and their journals (they keep their own faults, support/FullDiskVfs.h: a name ending in
// .db, -journal, -wal or -shm, SQLite's temporary files, any file SQLite opens), the commit's own
// placement journals and side-file lists (placement/PlacementJournal.h, util/SideFiles.h: "placing-*",
// "side-files-*"), and what the tests exclude. Disarmed, the layer only passes calls on.

#include <string>
#include <vector>

enum class IoFaultKind {
    ReadError,   // the failAt-th read-like call fails with EIO
    WriteError,  // the failAt-th write-like call fails with EIO (a failing close still closes)
    FullDisk,    // the failAt-th write-like call and every later one but close fails with ENOSPC
    ShortRead,   // the failAt-th read-like call gives half its bytes, every later read of it none
};

struct CIoCallCounts {
    long long reads = 0;
    long long writes = 0;
    // The calls of the class a fault counts.
    long long Of(IoFaultKind kind) const {
        return kind == IoFaultKind::ReadError || kind == IoFaultKind::ShortRead ? reads : writes;
    }
};

// A file counted since arming.
struct CIoFile {
    enum class Before { Unknown, Absent, Present };
    std::string path;      // absolute, as opened
    std::string opener;    // the file name of the library that first opened it or renamed it
    bool written = false;  // opened to write, written, renamed or renamed into
    // What the file was before its first write since arming (Unknown: never opened to write, or too big).
    Before before = Before::Unknown;
    std::string bytes;  // its content then, when Present
};

// From now on the counted calls are counted from zero and the `failAt`-th call of the kind's class (from
// 1; 0 never) meets the fault. With `namesToo`, the calls that link or remove a name (link, linkat,
// unlink, unlinkat, remove, rmdir) on a counted path are write-like calls too.
void ArmIoFault(IoFaultKind kind, long long failAt, bool namesToo = false);
// Ends counting and faults; streams opened while armed keep working.
void DisarmIoFault();
CIoCallCounts CountIoCalls();
// Whether the armed fault has met a call since arming.
bool HasIoFaultFired();
// The files counted since arming.
std::vector<CIoFile> ListIoFaultFiles();
// The file `folderOrFile`, or the files below the folder whose names end in one of `endings` (any file
// when none), are not counted from now on.
void ExcludeFromIoFaults(const std::string& folderOrFile, const std::vector<std::string>& endings = {});
void ClearIoFaultExclusions();

// ---- kill mode (the crash sweep) ----

// One write-like call as kill mode counts it: the call's name and the path it was made on (a rename's
// old name, a link's new one).
struct CIoKillCall {
    std::string call;
    std::string path;
    std::string other;    // a rename's new name, the file a link names anew; empty for the other calls
    bool failed = false;  // the call answered a failure, and so changed nothing
    bool counted = true;  // false: only recorded (a folder's sync), no call to kill at
};

// From now on every write-like call on a regular file, whoever makes it (the databases and their
// journals included), is counted from 1: writes, syncs, truncations, the close of a file written,
// renames, links, unlinks, and folders made or removed. The `killAt`-th ends the process with SIGKILL
// just before it is made, or with `after` just after; with `killAt` 0 none does, and the calls are
// recorded instead, each with its outcome, together with the syncs of folders (recorded, not counted).
// Meant for a child process the test forks.
void ArmIoKill(long long killAt, bool after);
// Ends kill mode; the calls counted (none unless `killAt` was 0). `trace`, when given, receives every
// call recorded in order, the folders' syncs among them.
std::vector<CIoKillCall> DisarmIoKill(std::vector<CIoKillCall>* trace = nullptr);
long long CountIoKillCalls();
// The calls of kill mode at which the process stops (SIGSTOP) and goes on once continued (SIGCONT): k
// just after the k-th, -k just before it. So a test looks at the process there, its locks held, and
// continues it or ends it. Set before ArmIoKill; none by default.
void SetIoKillStops(const std::vector<long long>& calls);
// With `stops`, the chosen call of kill mode stops the process (SIGSTOP) instead, just before or just
// after it, so that a test can look at it there (its locks held) and then continue it or end it.
void SetIoKillStops(bool stops);
// The process stops (SIGSTOP) once, just after an exclusive lock (flock) of the folder `folder` that
// another holder refuses, made once kill mode has counted a call on a file directly in the folder
// `afterWritingIn` (since ArmIoKill): so a test sees it wait for that lock at the step it chose, and
// continues it to wait on. An empty `folder` stops at none (the default). Set before ArmIoKill.
void SetIoKillLockStop(const std::string& folder, const std::string& afterWritingIn);

// Arms the faults for its scope.
class CIoFault {
  public:
    CIoFault(IoFaultKind kind, long long failAt, bool namesToo = false) {
        ArmIoFault(kind, failAt, namesToo);
    }
    ~CIoFault() { DisarmIoFault(); }
    CIoFault(const CIoFault&) = delete;
    CIoFault& operator=(const CIoFault&) = delete;
};
