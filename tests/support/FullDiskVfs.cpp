/*
 * Wraps SQLite's default file layer in a shim that a static object registers as the new default,
 * so connections opened afterwards use it without naming it. Open pairs each shim file with the
 * system's own, and the file methods pass calls on to that one. Two independent mechanisms can
 * step in first: a process-wide byte budget held in an atomic, and counted faults on files chosen
 * by name, held under a mutex. A write asks the fault first, then the budget, then the system. The
 * functions at the end set and read this shared state for the tests.
 */
#include "support/FullDiskVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace {

// Zero is still armed: a disk with nothing left, where rewriting in place works and growing a file
// fails.
std::atomic<long long> g_room{-1};  // bytes left to write; -1 when disarmed
sqlite3_vfs* g_system = nullptr;
sqlite3_vfs g_shim;

// The shim's file: the system's own file follows it in the same allocation.
struct CShimFile {
    // Must stay the first member: SQLite hands back a pointer to this base, and the functions
    // below cast it to the whole CShimFile.
    sqlite3_file base;
    // Points into the block SQLite allocated for the shim's file, so it must not be freed on its
    // own.
    sqlite3_file* real;
    const char* path;  // kept by SQLite until the file is closed; null for a nameless temporary file
};

// One set of faults for the whole process. The lock keeps a file call on one thread from seeing a
// half-changed set while another thread arms.
struct CFileFaults {
    std::mutex lock;
    bool armed = false;
    std::string name;
    FileFaultKind kind = FileFaultKind::Read;
    long long failAt = 0;
    CFileCallCounts counts;
    // For FullDisk this is also the latch that makes every later write fail; for the other kinds
    // it only reports.
    bool fired = false;
};

// The static is built at first use, so it is ready whichever static object makes the first file
// call.
CFileFaults& FileFaults() {
    static CFileFaults faults;
    return faults;
}

// Counts a call of a watched file; answers the failure the armed fault gives it (SQLITE_OK: none).
// `watched` tells whether the file is one the armed faults watch.
int CountCall(sqlite3_file* file, FileFaultKind call, bool* watched = nullptr) {
    const char* path = reinterpret_cast<CShimFile*>(file)->path;
    CFileFaults& faults = FileFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    // The name matches anywhere in the path, so "a.db" also watches "a.db-journal", and an empty
    // name watches every file that has a path.
    if (!faults.armed || !path || !std::strstr(path, faults.name.c_str()))
        return SQLITE_OK;
    // Set even when no failure is due, because Sync must know that the file is watched, not only
    // that its call fails.
    if (watched)
        *watched = true;
    long long& count = call == FileFaultKind::Read    ? faults.counts.reads
                       : call == FileFaultKind::Write ? faults.counts.writes
                                                      : faults.counts.syncs;
    // Counted before the comparison, so the first call is number 1, a failAt of 0 matches none,
    // and the failing call is counted too.
    ++count;
    if (faults.kind == FileFaultKind::FullDisk) {
        // With failAt 3, writes 1 and 2 pass, write 3 sets `fired`, and write 4 fails although its
        // number no longer matches. Reads and syncs are counted but still pass.
        if (call != FileFaultKind::Write || (!faults.fired && count != faults.failAt))
            return SQLITE_OK;
        faults.fired = true;
        return SQLITE_FULL;
    }
    // Comparing for equality makes the fault strike once: a retry has the next number and goes
    // through.
    if (call != faults.kind || count != faults.failAt)
        return SQLITE_OK;
    faults.fired = true;
    return call == FileFaultKind::Read    ? SQLITE_IOERR_READ
           : call == FileFaultKind::Write ? SQLITE_IOERR_WRITE
                                          : SQLITE_IOERR_FSYNC;
}

sqlite3_file* Real(sqlite3_file* file) {
    return reinterpret_cast<CShimFile*>(file)->real;
}

// Freed bytes (a file truncated or deleted) are room again, as on a disk.
void GiveRoom(long long amount) {
    long long room = g_room.load();
    // A failed exchange reloads `room`, so the loop sees a budget disarmed meanwhile and leaves
    // its -1 alone. A zero or negative amount, as when a truncation lengthens the file, adds
    // nothing.
    while (room >= 0 && amount > 0 && !g_room.compare_exchange_weak(room, room + amount)) {
    }
}

bool TakeRoom(long long amount) {
    long long room = g_room.load();
    while (room >= 0) {
        // All or nothing: with room 100, a request for 150 fails and takes nothing, and a
        // following one for 60 leaves 40. A request for 0 succeeds even at room 0.
        if (room < amount)
            return false;
        if (g_room.compare_exchange_weak(room, room - amount))
            return true;
    }
    return true;
}

int Close(sqlite3_file* f) {
    return Real(f)->pMethods->xClose(Real(f));
}
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    if (const int fault = CountCall(f, FileFaultKind::Read); fault != SQLITE_OK)
        return fault;
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
// Only the bytes that grow a file take room; rewriting its bytes in place takes none.
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    // Asked before the budget, so a write refused by a planted fault takes no room.
    if (const int fault = CountCall(f, FileFaultKind::Write); fault != SQLITE_OK)
        return fault;
    sqlite3_int64 size = 0;
    // An unreadable size counts as 0, which charges the write for everything up to its end.
    if (Real(f)->pMethods->xFileSize(Real(f), &size) != SQLITE_OK)
        size = 0;
    // In a file of 4096 bytes, 4096 bytes written at offset 2048 end at 6144 and take 2048. A
    // write that ends inside the file gives a negative growth, raised to 0.
    if (!TakeRoom(std::max<long long>(0, offset + amount - size)))
        return SQLITE_FULL;
    return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    sqlite3_int64 before = 0;
    // With no earlier size to compare, the difference below becomes 0 and no room is given back.
    if (Real(f)->pMethods->xFileSize(Real(f), &before) != SQLITE_OK)
        before = size;
    const int result = Real(f)->pMethods->xTruncate(Real(f), size);
    if (result == SQLITE_OK)
        GiveRoom(before - size);
    return result;
}
// A watched file is not flushed to the disk: the loops that fail its calls one by one run its command
// hundreds of times, and no test reads it after a power loss.
int Sync(sqlite3_file* f, int flags) {
    bool watched = false;
    if (const int fault = CountCall(f, FileFaultKind::Sync, &watched); fault != SQLITE_OK)
        return fault;
    return watched ? SQLITE_OK : Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
}

// Version 1 (no shared memory, no mapping) keeps SQLite from writing through a mapping we cannot count.
const sqlite3_io_methods kMethods = {1,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     Fetch,
                                     Unfetch};

// Builds the shim's file at the front of the block SQLite allocated, then has the system open its
// own file in the space behind it.
int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<CShimFile*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->base.pMethods = nullptr;
    shim->path = name;
    const int result = g_system->xOpen(g_system, name, shim->real, flags, outFlags);
    // SQLite calls xClose on a file whose pMethods is set even if opening failed, so the shim sets
    // its own exactly when the system's file has them.
    if (shim->real->pMethods != nullptr)
        shim->base.pMethods = &kMethods;
    return result;
}

int Delete(sqlite3_vfs*, const char* name, int syncDirectory) {
    // Measured before the removal, since afterwards there is nothing to measure. The error_code
    // form reports failure without throwing through SQLite's C frames, and then no room is given
    // back.
    std::error_code failure;
    const auto size = std::filesystem::file_size(name, failure);
    const int result = g_system->xDelete(g_system, name, syncDirectory);
    if (result == SQLITE_OK && !failure)
        GiveRoom(static_cast<long long>(size));
    return result;
}

struct CRegistrar {
    CRegistrar() {
        // Must come before the registration: once the shim is the default, this lookup would
        // return the shim, and Open would call itself without end.
        g_system = sqlite3_vfs_find(nullptr);
        // Copying the system's table keeps the entries not replaced below, along with the data
        // pointer they may rely on.
        g_shim = *g_system;
        g_shim.iVersion = g_system->iVersion;
        // SQLite allocates this many bytes for each file, so the sum has to hold both structures,
        // one behind the other.
        g_shim.szOsFile = static_cast<int>(sizeof(CShimFile)) + g_system->szOsFile;
        g_shim.zName = "tabron-full-disk";
        g_shim.pNext = nullptr;
        g_shim.xOpen = Open;
        g_shim.xDelete = Delete;
        // The 1 makes the shim the default.
        sqlite3_vfs_register(&g_shim, 1);
    }
} g_registrar;

}  // namespace

void ArmFullDisk(long long bytes) {
    // A negative amount would read as disarmed, so it becomes 0, a disk already full.
    g_room = bytes < 0 ? 0 : bytes;
}

void DisarmFullDisk() {
    g_room = -1;
}

void ArmFileFault(const std::string& fileName, FileFaultKind kind, long long failAt) {
    CFileFaults& faults = FileFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    faults.armed = true;
    faults.name = fileName;
    faults.kind = kind;
    faults.failAt = failAt;
    // Starting afresh lets a loop arm failAt 1, 2, 3 and so on, with each round counted from 1.
    faults.counts = CFileCallCounts();
    faults.fired = false;
}

void DisarmFileFault() {
    CFileFaults& faults = FileFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    // The counts and `fired` are left as they are, so a test can disarm first and ask afterwards.
    faults.armed = false;
}

CFileCallCounts CountFileCalls() {
    CFileFaults& faults = FileFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    return faults.counts;
}

bool HasFileFaultFired() {
    CFileFaults& faults = FileFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    return faults.fired;
}

long long CFileCallCounts::Of(FileFaultKind kind) const {
    // FullDisk falls to the last branch, since it is writes that it fails.
    return kind == FileFaultKind::Read ? reads : kind == FileFaultKind::Sync ? syncs : writes;
}
