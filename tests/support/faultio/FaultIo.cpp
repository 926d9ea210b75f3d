// The file-call layer of support/IoFaults.h. Loaded before the C library, its definitions of the file
// calls take the place of the C library's for every object of the process (the shared libraries'
// calls included) and pass each call on to the C library's own (dlsym RTLD_NEXT).
//
// The C library's buffered streams call its internal read and write, which nothing can take the place
// of; so a stream of a counted file is made here with fopencookie over the file's descriptor, its
// callbacks making the calls this layer counts, and fileno answers that descriptor.

#include "support/IoFaults.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#define FAULTIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---- the C library's own calls ----

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define REAL(name)                                               \
    ([] {                                                        \
        static const auto real = Next<decltype(&::name)>(#name); \
        return real;                                             \
    }())

// ---- the state ----

// Descriptors above this are passed on uncounted.
constexpr int kSlots = 1 << 16;

// What the layer knows of one descriptor, readable without the lock.
struct CSlot {
    std::atomic<int> file{-1};  // the counted file's number in the registry; -1: not counted
    std::atomic<bool> written{false};
    std::atomic<bool> cut{false};  // a short read met it: every later read gives nothing
};
CSlot g_slots[kSlots];

std::atomic<bool> g_armed{false};
std::atomic<bool> g_namesToo{false};  // the calls that link or remove a name count as writes too
std::mutex g_lock;                    // guards everything below but the slots

struct CState {
    // The paths ever counted (never shrinks: a descriptor's number stays valid), and their numbers.
    std::vector<std::string> paths;
    std::unordered_map<std::string, int> numbers;
    // Since arming.
    IoFaultKind kind = IoFaultKind::ReadError;
    long long failAt = 0;
    CIoCallCounts counts;
    bool fired = false;
    std::map<int, CIoFile> files;
    // Exclusions: a folder or file and the name endings below it (none: every file).
    std::vector<std::pair<std::string, std::vector<std::string>>> exclusions;
};

// Never destroyed: calls may come while the process ends.
CState& State() {
    static CState* state = new CState;
    return *state;
}

CSlot* SlotOf(int fd) {
    return fd > 2 && fd < kSlots ? &g_slots[fd] : nullptr;
}

// The counted file of a descriptor, -1 when none.
int FileOf(int fd) {
    const CSlot* slot = SlotOf(fd);
    return slot ? slot->file.load(std::memory_order_acquire) : -1;
}

// ---- who calls ----

std::string BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string ObjectOf(const void* address) {
    Dl_info info;
    if (address && dladdr(address, &info) && info.dli_fname)
        return BaseName(info.dli_fname);
    return "?";
}

const std::string& OwnObject() {
    static const std::string own = ObjectOf(reinterpret_cast<const void*>(&OwnObject));
    return own;
}

// Whether SQLite makes the call: its files keep their own faults, whatever their names.
bool IsFromSqlite(const void* caller) {
    return ObjectOf(caller).rfind("libsqlite3", 0) == 0;
}

// The first object on the stack that is neither this layer nor the C library: who met the fault.
std::string StackObject() {
    void* frames[40];
    const int count = backtrace(frames, 40);
    for (int i = 0; i < count; ++i) {
        const std::string object = ObjectOf(frames[i]);
        if (object != OwnObject() && object.rfind("libc.so", 0) != 0)
            return object;
    }
    return "?";
}

bool IsTraced() {
    static const bool traced = std::getenv("TABRON_SWEEP_TRACE") != nullptr;
    return traced;
}

void Trace(const char* call, int file, int error) {
    if (!IsTraced())
        return;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (file >= 0 && file < static_cast<int>(State().paths.size()))
            path = State().paths[file];
    }
    dprintf(2, "faultio: %s %s: %s (from %s)\n", call, path.c_str(),
            error ? std::strerror(error) : "cut short", StackObject().c_str());
}

// ---- which files count ----

// The path made absolute against the folder of `dirfd` (AT_FDCWD: the working folder), "." and ".."
// taken out; empty when it cannot be.
std::string AbsolutePath(int dirfd, const char* path) {
    if (!path || !*path)
        return "";
    std::string joined;
    if (path[0] != '/') {
        char base[4096];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return "";
            joined = base;
        } else {
            const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
            const ssize_t length = readlink(link.c_str(), base, sizeof base - 1);
            if (length <= 0)
                return "";
            joined.assign(base, static_cast<size_t>(length));
        }
        joined += "/";
    }
    joined += path;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= joined.size()) {
        size_t end = joined.find('/', at);
        if (end == std::string::npos)
            end = joined.size();
        const std::string part = joined.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string normal;
    for (const std::string& part : parts)
        normal += "/" + part;
    return normal.empty() ? "/" : normal;
}

bool EndsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool IsBelow(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.rfind(folder, 0) == 0 && path.size() > folder.size() && path[folder.size()] == '/');
}

// Whether calls on `path` count; called with the lock held.
bool IsCountedLocked(const std::string& path) {
    if (path.empty())
        return false;
    for (const char* system : {"/proc", "/sys", "/dev", "/etc", "/usr"})
        if (IsBelow(path, system))
            return false;
    const std::string name = BaseName(path.c_str());
    for (const char* database : {".db", "-journal", "-wal", "-shm"})
        if (EndsWith(name, database))
            return false;
    if (name.find("etilqs_") != std::string::npos || name.find(".db-mj") != std::string::npos)
        return false;
    // The placement journals and side-file lists belong to the commit, as the databases' journals do.
    if (name.rfind("placing-", 0) == 0 || name.rfind("side-files-", 0) == 0)
        return false;
    for (const auto& [folder, endings] : State().exclusions) {
        if (!IsBelow(path, folder))
            continue;
        if (endings.empty())
            return false;
        for (const std::string& ending : endings)
            if (EndsWith(name, ending))
                return false;
    }
    return true;
}

bool IsCounted(const std::string& path, const void* caller) {
    if (path.empty() || IsFromSqlite(caller))
        return false;
    std::lock_guard<std::mutex> guard(g_lock);
    return IsCountedLocked(path);
}

// The registry number of a path; with the lock held.
int NumberOfLocked(const std::string& path) {
    CState& state = State();
    auto found = state.numbers.find(path);
    if (found != state.numbers.end())
        return found->second;
    const int number = static_cast<int>(state.paths.size());
    state.paths.push_back(path);
    state.numbers[path] = number;
    return number;
}

// The record since arming of a file; with the lock held.
CIoFile& RecordLocked(int file, const std::string& opener) {
    CState& state = State();
    auto found = state.files.find(file);
    if (found != state.files.end())
        return found->second;
    CIoFile& record = state.files[file];
    record.path = state.paths[file];
    record.opener = opener;
    return record;
}

// What a file holds before a call may change it, read past this layer. Too big a file stays Unknown.
void ReadBefore(const std::string& path, CIoFile::Before& before, std::string& bytes) {
    constexpr long long kMostBytes = 64LL << 20;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        before = errno == ENOENT ? CIoFile::Before::Absent : CIoFile::Before::Unknown;
        return;
    }
    before = CIoFile::Before::Unknown;
    if (!S_ISREG(info.st_mode) || info.st_size > kMostBytes)
        return;
    const int fd = REAL(open)(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string content;
    char buffer[65536];
    ssize_t got;
    while ((got = REAL(read)(fd, buffer, sizeof buffer)) > 0 &&
           static_cast<long long>(content.size()) <= kMostBytes)
        content.append(buffer, static_cast<size_t>(got));
    REAL(close)(fd);
    if (got == 0) {
        before = CIoFile::Before::Present;
        bytes = std::move(content);
    }
}

// Marks a counted path as about to be written, keeping what it held the first time since arming (none,
// when the call has just `created` it).
int NoteWrite(const std::string& path, const std::string& opener, bool created = false) {
    int file;
    bool known;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        file = NumberOfLocked(path);
        CIoFile& record = RecordLocked(file, opener);
        known = record.written;
        record.written = true;
    }
    if (known)
        return file;
    CIoFile::Before before = CIoFile::Before::Absent;
    std::string bytes;
    if (!created)
        ReadBefore(path, before, bytes);
    std::lock_guard<std::mutex> guard(g_lock);
    CIoFile& record = RecordLocked(file, opener);
    record.before = before;
    record.bytes = std::move(bytes);
    return file;
}

// Gives an opened descriptor its counted file (or none): only a regular file counts.
void Track(int fd, const std::string& path, const std::string& opener) {
    CSlot* slot = SlotOf(fd);
    if (!slot)
        return;
    struct stat info;
    int file = -1;
    if (!path.empty() && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::lock_guard<std::mutex> guard(g_lock);
        file = NumberOfLocked(path);
        RecordLocked(file, opener);
    }
    slot->written.store(false);
    slot->cut.store(false);
    slot->file.store(file, std::memory_order_release);
}

bool IsWriteIntent(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

// ---- kill mode ----

// Every write-like call on a regular file counts here, whoever makes it (SQLite on the databases and
// their journals too), and the chosen one is the process's last: SIGKILL just before it, or just after.
std::atomic<bool> g_killArmed{false};
std::atomic<bool> g_killWritten[kSlots];  // a descriptor written since it was opened, for its close
std::mutex g_killLock;
long long g_killAt = 0;
bool g_killAfter = false;
std::set<long long> g_killStops;  // the calls the process stops at: just after k, or just before (-k)
long long g_killCount = 0;
std::vector<CIoKillCall>* g_killCalls = nullptr;  // recorded when no call is chosen
// The stop at a refused folder lock (SetIoKillLockStop): the folder (resolved), the folder a counted call
// must have been made in first, and whether one was since arming. Cleared once it stopped.
std::string g_lockStopFolder;
std::string g_lockStopAfterIn;
bool g_lockStopReady = false;

bool IsSystemPath(const std::string& path) {
    for (const char* system : {"/proc", "/sys", "/dev"})
        if (IsBelow(path, system))
            return true;
    return false;
}

std::string PathOfDescriptor(int fd) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("?");
}

// The folder a path lies in, its links resolved; empty when it cannot be told.
std::string ResolvedFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos)
        return "";
    char resolved[PATH_MAX];
    return realpath(path.substr(0, slash == 0 ? 1 : slash).c_str(), resolved) ? resolved : "";
}

[[noreturn]] void KillNow() {
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

// What a call asks of the process just after it is made.
enum class EAfterCall { kGoOn, kDie, kStop };

// Stops the process until it is continued (SIGCONT).
void StopNow() {
    kill(getpid(), SIGSTOP);
}

void ActAfterCall(EAfterCall action) {
    if (action == EAfterCall::kDie)
        KillNow();
    if (action == EAfterCall::kStop)
        StopNow();
}

// Counts one call (its paths named by `name` only when recorded); what the process does right after it.
// In the before mode it dies here, and it stops here at a call chosen to stop before. `recorded`
// receives its place in the record, -1 when none.
template <typename Name>
EAfterCall CountKillCall(const char* call, Name name, long long& recorded) {
    bool dies = false, diesAfter = false, stopBefore = false, stopAfter = false;
    recorded = -1;
    {
        std::lock_guard<std::mutex> guard(g_killLock);
        const long long count = ++g_killCount;
        if (g_killCalls) {
            CIoKillCall entry;
            entry.call = call;
            name(entry);
            recorded = static_cast<long long>(g_killCalls->size());
            g_killCalls->push_back(std::move(entry));
        }
        if (!g_lockStopFolder.empty() && !g_lockStopReady) {
            CIoKillCall named;
            name(named);
            g_lockStopReady = ResolvedFolderOf(named.path) == g_lockStopAfterIn ||
                              (!named.other.empty() && ResolvedFolderOf(named.other) == g_lockStopAfterIn);
        }
        dies = count == g_killAt;
        diesAfter = g_killAfter;
        stopBefore = g_killStops.count(-count) > 0;
        stopAfter = g_killStops.count(count) > 0;
        if (!dies && !stopBefore && !stopAfter)
            return EAfterCall::kGoOn;
    }
    if (stopBefore)
        StopNow();
    if (dies && !diesAfter)
        KillNow();
    if (dies)
        return EAfterCall::kDie;
    return stopAfter ? EAfterCall::kStop : EAfterCall::kGoOn;
}

template <typename Result>
bool IsFailedResult(Result result) {
    if constexpr (std::is_pointer_v<Result>)
        return result == nullptr;
    else
        return result < 0;
}

// Records whether the call recorded at `recorded` failed; errno stays as the call left it.
template <typename Result>
void NoteKillOutcome(long long recorded, Result result) {
    if (recorded < 0)
        return;
    const int saved = errno;
    {
        std::lock_guard<std::mutex> guard(g_killLock);
        if (g_killCalls && recorded < static_cast<long long>(g_killCalls->size()))
            (*g_killCalls)[static_cast<size_t>(recorded)].failed = IsFailedResult(result);
    }
    errno = saved;
}

// A folder's sync, recorded (not counted: no kill comes at it) when the calls are; its place in the
// record, -1 when none.
long long RecordFolderSync(const char* call, int fd) {
    struct stat info;
    if (!g_killArmed.load(std::memory_order_relaxed) || fd < 0 || fstat(fd, &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return -1;
    std::lock_guard<std::mutex> guard(g_killLock);
    if (!g_killCalls)
        return -1;
    CIoKillCall entry;
    entry.call = call;
    entry.path = PathOfDescriptor(fd);
    entry.counted = false;
    g_killCalls->push_back(std::move(entry));
    return static_cast<long long>(g_killCalls->size()) - 1;
}

bool IsRegularDescriptor(int fd) {
    struct stat info;
    return fd > 2 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// A write-like call on a descriptor, under kill mode.
template <typename Call>
auto KillDescriptorCall(const char* name, int fd, bool marksWritten, Call call) -> decltype(call()) {
    if (!g_killArmed.load(std::memory_order_relaxed) || !IsRegularDescriptor(fd))
        return call();
    if (marksWritten && fd < kSlots)
        g_killWritten[fd].store(true);
    long long recorded = -1;
    const EAfterCall after = CountKillCall(
        name, [&](CIoKillCall& entry) { entry.path = PathOfDescriptor(fd); }, recorded);
    auto result = call();
    NoteKillOutcome(recorded, result);
    ActAfterCall(after);
    return result;
}

// A write-like call on a path (a rename, a link, an unlink, a folder made or removed), under kill mode;
// `other` is a rename's new name or the file a link names anew.
template <typename Call>
auto KillPathCall(const char* name, int dirfd, const char* path, Call call, int otherDir = AT_FDCWD,
                  const char* other = nullptr) -> decltype(call()) {
    if (!g_killArmed.load(std::memory_order_relaxed))
        return call();
    const std::string full = AbsolutePath(dirfd, path);
    if (full.empty() || IsSystemPath(full))
        return call();
    long long recorded = -1;
    const EAfterCall after = CountKillCall(
        name,
        [&](CIoKillCall& entry) {
            entry.path = full;
            if (other)
                entry.other = AbsolutePath(otherDir, other);
        },
        recorded);
    auto result = call();
    NoteKillOutcome(recorded, result);
    ActAfterCall(after);
    return result;
}

// The close of a descriptor written since it was opened, under kill mode.
template <typename Call>
int KillCloseCall(int fd, Call call) {
    if (!g_killArmed.load(std::memory_order_relaxed) || fd < 0 || fd >= kSlots ||
        !g_killWritten[fd].exchange(false))
        return call();
    long long recorded = -1;
    const EAfterCall after = CountKillCall(
        "close", [&](CIoKillCall& entry) { entry.path = PathOfDescriptor(fd); }, recorded);
    const int result = call();
    NoteKillOutcome(recorded, result);
    ActAfterCall(after);
    return result;
}

// ---- the faults ----

enum class Verdict { Pass, Fail, Cut };

// Counts a read-like call on a counted file and says what it meets.
Verdict CountRead(int file, int& error) {
    std::lock_guard<std::mutex> guard(g_lock);
    CState& state = State();
    if (!g_armed.load())
        return Verdict::Pass;
    RecordLocked(file, "?");
    const long long count = ++state.counts.reads;
    if (count != state.failAt)
        return Verdict::Pass;
    if (state.kind == IoFaultKind::ReadError) {
        state.fired = true;
        error = EIO;
        return Verdict::Fail;
    }
    if (state.kind == IoFaultKind::ShortRead) {
        state.fired = true;
        return Verdict::Cut;
    }
    return Verdict::Pass;
}

// Counts a write-like call on a counted file; the error it fails with, 0 when it passes.
int CountWrite(int file, bool isClose) {
    std::lock_guard<std::mutex> guard(g_lock);
    CState& state = State();
    if (!g_armed.load())
        return 0;
    CIoFile& record = RecordLocked(file, "?");
    if (!isClose)
        record.written = true;
    const long long count = ++state.counts.writes;
    if (state.kind == IoFaultKind::WriteError && count == state.failAt) {
        state.fired = true;
        return EIO;
    }
    if (state.kind == IoFaultKind::FullDisk && (count == state.failAt || (state.fired && !isClose))) {
        state.fired = true;
        return ENOSPC;
    }
    return 0;
}

// Counts a write-like call on a counted file: it fails as the armed fault says, or is made.
template <typename Call>
auto CountedWriteCall(const char* name, int file, Call call) -> decltype(call()) {
    if (const int error = CountWrite(file, false)) {
        Trace(name, file, error);
        errno = error;
        return -1;
    }
    return call();
}

template <typename Call>
ssize_t ReadCall(const char* name, int fd, Call call) {
    if (!g_armed.load(std::memory_order_relaxed))
        return call();
    const int file = FileOf(fd);
    if (file < 0)
        return call();
    CSlot& slot = g_slots[fd];
    if (slot.cut.load())
        return 0;
    int error = 0;
    const Verdict verdict = CountRead(file, error);
    if (verdict == Verdict::Fail) {
        Trace(name, file, error);
        errno = error;
        return -1;
    }
    ssize_t got = call();
    if (verdict == Verdict::Cut) {
        slot.cut.store(true);
        if (got > 0)
            got /= 2;
        const int saved = errno;
        Trace(name, file, 0);
        errno = saved;
    }
    return got;
}

// A write-like call on `fd` (and on `other`, the source of a copy, when `fd` is not counted).
template <typename Call>
auto FaultWriteCall(const char* name, int fd, int other, bool marksWritten, Call call) -> decltype(call()) {
    if (!g_armed.load(std::memory_order_relaxed))
        return call();
    int file = FileOf(fd);
    if (file >= 0 && marksWritten)
        g_slots[fd].written.store(true);
    if (file < 0)
        file = FileOf(other);
    if (file < 0)
        return call();
    return CountedWriteCall(name, file, call);
}

template <typename Call>
auto WriteCall(const char* name, int fd, int other, bool marksWritten, Call call) -> decltype(call()) {
    return KillDescriptorCall(name, fd, marksWritten,
                              [&] { return FaultWriteCall(name, fd, other, marksWritten, call); });
}

// Closes a descriptor, counting the close of a counted file written since it was opened.
int FaultCloseCall(int fd) {
    CSlot* slot = SlotOf(fd);
    if (!slot || slot->file.load(std::memory_order_relaxed) < 0)
        return REAL(close)(fd);
    // Forgotten before the close, so that a descriptor opened on the number at once starts afresh.
    const int file = slot->file.exchange(-1);
    const bool written = slot->written.exchange(false);
    slot->cut.store(false);
    const int error = file >= 0 && written && g_armed.load() ? CountWrite(file, true) : 0;
    const int closed = REAL(close)(fd);
    if (error) {
        // Linux releases the descriptor whatever close answers.
        Trace("close", file, error);
        errno = error;
        return -1;
    }
    return closed;
}

int CloseCall(int fd) {
    return KillCloseCall(fd, [&] { return FaultCloseCall(fd); });
}

// ---- opens ----

template <typename Open>
int OpenCall(int dirfd, const char* path, int flags, const void* caller, Open open) {
    if (!g_armed.load(std::memory_order_relaxed))
        return open();
    std::string full = AbsolutePath(dirfd, path);
    const std::string opener = ObjectOf(caller);
    if (!IsCounted(full, caller))
        full.clear();
    else if ((flags & O_TMPFILE) == O_TMPFILE)
        full += "/<O_TMPFILE>";
    else if (IsWriteIntent(flags))
        NoteWrite(full, opener);
    const int fd = open();
    if (fd >= 0) {
        const int saved = errno;
        Track(fd, full, opener);
        errno = saved;
    }
    return fd;
}

mode_t ModeArgument(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int))
                                                                 : 0;
}

// The mode an open's variable arguments hold after `flags`.
#define MODE_ARGUMENT(flags)                                \
    ({                                                      \
        va_list arguments;                                  \
        va_start(arguments, flags);                         \
        const mode_t mode = ModeArgument(flags, arguments); \
        va_end(arguments);                                  \
        mode;                                               \
    })

// Every open as an openat: on this system open64 and openat64 are the same calls as open and openat.
int OpenPath(int dirfd, const char* path, int flags, mode_t mode, const void* caller) {
    const auto call = [&] {
        return OpenCall(dirfd, path, flags, caller, [&] { return REAL(openat)(dirfd, path, flags, mode); });
    };
    // A file made or emptied changes what a kill leaves.
    if (flags & (O_CREAT | O_TRUNC))
        return KillPathCall("create", dirfd, path, call);
    return call();
}

// ---- streams ----

struct CCookie {
    int fd;
    FILE* stream = nullptr;
};

std::mutex g_streamLock;
std::unordered_map<FILE*, CCookie*>& Streams() {
    static auto* streams = new std::unordered_map<FILE*, CCookie*>;
    return *streams;
}

ssize_t ReadFd(int fd, void* buffer, size_t count) {
    return ReadCall("read", fd, [&] { return REAL(read)(fd, buffer, count); });
}

ssize_t WriteFd(int fd, const void* buffer, size_t count) {
    return WriteCall("write", fd, -1, true, [&] { return REAL(write)(fd, buffer, count); });
}

ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
    ssize_t got;
    do
        got = ReadFd(static_cast<CCookie*>(cookie)->fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// The C library takes a count short of `size` as a failure; the bytes before it are written.
ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = WriteFd(static_cast<CCookie*>(cookie)->fd, buffer + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    return static_cast<ssize_t>(done);
}

int CookieSeek(void* cookie, off64_t* offset, int whence) {
    const off64_t at = lseek64(static_cast<CCookie*>(cookie)->fd, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

void ForgetStream(FILE* stream);

int CookieClose(void* cookie) {
    CCookie* own = static_cast<CCookie*>(cookie);
    ForgetStream(own->stream);
    const int closed = CloseCall(own->fd);
    delete own;
    return closed;
}

// A stream's mode: the open flags and the mode fopencookie takes. False for what the layer leaves to
// the C library (a coded character set).
struct CMode {
    int flags = 0;
    const char* cookieMode = "r";
};

bool ReadMode(const char* mode, CMode& read) {
    if (!mode || std::strchr(mode, ','))
        return false;
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
        case 'r':
            read.flags = plus ? O_RDWR : O_RDONLY;
            read.cookieMode = plus ? "r+" : "r";
            break;
        case 'w':
            read.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            read.cookieMode = plus ? "w+" : "w";
            break;
        case 'a':
            read.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            read.cookieMode = plus ? "a+" : "a";
            break;
        default:
            return false;
    }
    if (std::strchr(mode, 'x'))
        read.flags |= O_EXCL;
    if (std::strchr(mode, 'e'))
        read.flags |= O_CLOEXEC;
    return true;
}

// A stream over the descriptor whose reads and writes pass this layer; null (the descriptor left
// open) when none can be made.
FILE* MakeStream(int fd, const CMode& mode) {
    CCookie* cookie = new CCookie{fd};
    const cookie_io_functions_t calls{CookieRead, CookieWrite, CookieSeek, CookieClose};
    FILE* stream = fopencookie(cookie, mode.cookieMode, calls);
    if (!stream) {
        delete cookie;
        return nullptr;
    }
    if (mode.flags & O_APPEND)
        lseek64(fd, 0, SEEK_END);  // so that ftell answers the end before the first write
    cookie->stream = stream;
    std::lock_guard<std::mutex> guard(g_streamLock);
    Streams()[stream] = cookie;
    return stream;
}

// The cookie of a stream this layer made, null for any other.
CCookie* CookieOf(FILE* stream) {
    // fopencookie marks its streams with a descriptor of -2; any other stream is the C library's own.
    if (!stream || stream->_fileno != -2)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_streamLock);
    auto found = Streams().find(stream);
    return found == Streams().end() ? nullptr : found->second;
}

void ForgetStream(FILE* stream) {
    std::lock_guard<std::mutex> guard(g_streamLock);
    Streams().erase(stream);
}

// A stream over a descriptor just opened, closed when no stream can be made.
FILE* MakeStreamOrClose(int fd, const CMode& mode) {
    FILE* stream = MakeStream(fd, mode);
    if (!stream) {
        const int error = errno;
        CloseCall(fd);
        errno = error;
    }
    return stream;
}

template <typename Real>
FILE* OpenUncountedStream(const char* path, const char* mode, const void* caller, Real real) {
    CMode parsed;
    if (!g_armed.load(std::memory_order_relaxed) || !path || !ReadMode(mode, parsed))
        return real(path, mode);
    const std::string full = AbsolutePath(AT_FDCWD, path);
    if (!IsCounted(full, caller))
        return real(path, mode);
    const std::string opener = ObjectOf(caller);
    if (IsWriteIntent(parsed.flags))
        NoteWrite(full, opener);
    const int fd = REAL(open)(path, parsed.flags, 0666);
    if (fd < 0)
        return nullptr;
    Track(fd, full, opener);
    return MakeStreamOrClose(fd, parsed);
}

template <typename Real>
FILE* OpenStream(const char* path, const char* mode, const void* caller, Real real) {
    CMode parsed;
    if (path && ReadMode(mode, parsed) && (parsed.flags & (O_CREAT | O_TRUNC)) &&
        g_killArmed.load(std::memory_order_relaxed))
        return KillPathCall("create", AT_FDCWD, path,
                            [&] { return OpenUncountedStream(path, mode, caller, real); });
    return OpenUncountedStream(path, mode, caller, real);
}

// A temporary file without a name, as tmpfile makes it, counted.
FILE* OpenTemporaryStream(const void* caller) {
    const char* folder = P_tmpdir;
    int fd = REAL(open)(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = std::string(folder) + "/tmpfXXXXXX";
        fd = REAL(mkstemp)(name.data());
        if (fd < 0)
            return nullptr;
        unlink(name.c_str());
    }
    const std::string path = std::string(folder) + "/<tmpfile>";
    Track(fd, IsCounted(path, caller) ? path : "", ObjectOf(caller));
    CMode mode;
    ReadMode("w+", mode);
    return MakeStreamOrClose(fd, mode);
}

template <typename Make>
int MakeTemporary(char* name, const void* caller, Make make) {
    const int fd = KillPathCall("create", AT_FDCWD, name, make);
    if (fd >= 0 && g_armed.load(std::memory_order_relaxed)) {
        const int saved = errno;
        const std::string full = AbsolutePath(AT_FDCWD, name);
        const std::string opener = ObjectOf(caller);
        if (IsCounted(full, caller)) {
            NoteWrite(full, opener, true);
            Track(fd, full, opener);
        } else {
            Track(fd, "", opener);
        }
        errno = saved;
    }
    return fd;
}

// A rename counts as a write of both its paths when either counts.
template <typename Rename>
int FaultRenameCall(int fromDir, const char* from, int toDir, const char* to, const void* caller,
                    Rename rename) {
    if (!g_armed.load(std::memory_order_relaxed))
        return rename();
    const std::string fromPath = AbsolutePath(fromDir, from);
    const std::string toPath = AbsolutePath(toDir, to);
    const bool fromCounted = IsCounted(fromPath, caller);
    const bool toCounted = IsCounted(toPath, caller);
    if (!fromCounted && !toCounted)
        return rename();
    const std::string opener = ObjectOf(caller);
    int file = -1;
    if (fromCounted)
        file = NoteWrite(fromPath, opener);
    if (toCounted)
        file = NoteWrite(toPath, opener);
    return CountedWriteCall("rename", file, rename);
}

template <typename Rename>
int RenameCall(int fromDir, const char* from, int toDir, const char* to, const void* caller, Rename rename) {
    return KillPathCall(
        "rename", fromDir, from, [&] { return FaultRenameCall(fromDir, from, toDir, to, caller, rename); },
        toDir, to);
}

// A call that links or removes a name: with the faults armed on names too, a write-like call on its
// path when that counts.
template <typename Call>
int FaultNameCall(const char* name, int dirfd, const char* path, const void* caller, Call call) {
    if (!g_armed.load(std::memory_order_relaxed) || !g_namesToo.load(std::memory_order_relaxed))
        return call();
    const std::string full = AbsolutePath(dirfd, path);
    if (!IsCounted(full, caller))
        return call();
    return CountedWriteCall(name, NoteWrite(full, ObjectOf(caller)), call);
}

// A name removed or linked, under kill mode and the faults.
template <typename Call>
int NameCall(const char* name, int dirfd, const char* path, const void* caller, Call call,
             int otherDir = AT_FDCWD, const char* other = nullptr) {
    return KillPathCall(
        name, dirfd, path, [&] { return FaultNameCall(name, dirfd, path, caller, call); }, otherDir, other);
}

void CopySlot(int from, int to) {
    CSlot* target = SlotOf(to);
    if (!target)
        return;
    target->written.store(false);
    target->cut.store(false);
    target->file.store(FileOf(from), std::memory_order_release);
}

}  // namespace

// ---- the calls taken over ----

FAULTIO_EXPORT int open(const char* path, int flags, ...) {
    return OpenPath(AT_FDCWD, path, flags, MODE_ARGUMENT(flags), __builtin_return_address(0));
}

FAULTIO_EXPORT int open64(const char* path, int flags, ...) {
    return OpenPath(AT_FDCWD, path, flags, MODE_ARGUMENT(flags), __builtin_return_address(0));
}

FAULTIO_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    return OpenPath(dirfd, path, flags, MODE_ARGUMENT(flags), __builtin_return_address(0));
}

FAULTIO_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    return OpenPath(dirfd, path, flags, MODE_ARGUMENT(flags), __builtin_return_address(0));
}

// The checked forms a fortified build calls.
FAULTIO_EXPORT int __open_2(const char* path, int flags) {
    return OpenPath(AT_FDCWD, path, flags, 0, __builtin_return_address(0));
}

FAULTIO_EXPORT int __open64_2(const char* path, int flags) {
    return OpenPath(AT_FDCWD, path, flags, 0, __builtin_return_address(0));
}

FAULTIO_EXPORT int __openat_2(int dirfd, const char* path, int flags) {
    return OpenPath(dirfd, path, flags, 0, __builtin_return_address(0));
}

FAULTIO_EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
    return OpenPath(dirfd, path, flags, 0, __builtin_return_address(0));
}

FAULTIO_EXPORT int creat(const char* path, mode_t mode) {
    return OpenPath(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, __builtin_return_address(0));
}

FAULTIO_EXPORT int creat64(const char* path, mode_t mode) {
    return OpenPath(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, __builtin_return_address(0));
}

FAULTIO_EXPORT FILE* fopen(const char* path, const char* mode) {
    return OpenStream(path, mode, __builtin_return_address(0), REAL(fopen));
}

FAULTIO_EXPORT FILE* fopen64(const char* path, const char* mode) {
    return OpenStream(path, mode, __builtin_return_address(0), REAL(fopen64));
}

FAULTIO_EXPORT FILE* fdopen(int fd, const char* mode) noexcept {
    CMode parsed;
    if (FileOf(fd) < 0 || !ReadMode(mode, parsed))
        return REAL(fdopen)(fd, mode);
    // As the C library's fdopen: an appending stream appends on its descriptor.
    if (parsed.flags & O_APPEND) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || (!(flags & O_APPEND) && fcntl(fd, F_SETFL, flags | O_APPEND) < 0))
            return nullptr;
    }
    parsed.flags &= ~(O_CREAT | O_TRUNC);
    return MakeStream(fd, parsed);
}

FAULTIO_EXPORT FILE* freopen(const char* path, const char* mode, FILE* stream) {
    CCookie* cookie = CookieOf(stream);
    if (!cookie)
        return REAL(freopen)(path, mode, stream);
    if (!path)
        return stream;  // a change of mode alone: the descriptor stays as it is
    CMode parsed;
    fflush(stream);
    int fd = -1;
    if (ReadMode(mode, parsed)) {
        const std::string full = AbsolutePath(AT_FDCWD, path);
        const void* caller = __builtin_return_address(0);
        const bool counted = IsCounted(full, caller);
        if (counted && IsWriteIntent(parsed.flags))
            NoteWrite(full, ObjectOf(caller));
        fd = REAL(open)(path, parsed.flags, 0666);
        if (fd >= 0)
            Track(fd, counted ? full : "", ObjectOf(caller));
    } else {
        errno = EINVAL;
    }
    if (fd < 0) {
        fclose(stream);  // as the C library does when the new file cannot be opened
        return nullptr;
    }
    const int old = cookie->fd;
    cookie->fd = fd;
    CloseCall(old);
    clearerr(stream);
    fseeko64(stream, 0, SEEK_SET);
    return stream;
}

FAULTIO_EXPORT FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    if (!CookieOf(stream))
        return REAL(freopen64)(path, mode, stream);
    return freopen(path, mode, stream);
}

FAULTIO_EXPORT FILE* tmpfile() {
    if (!g_armed.load(std::memory_order_relaxed))
        return REAL(tmpfile)();
    return OpenTemporaryStream(__builtin_return_address(0));
}

FAULTIO_EXPORT FILE* tmpfile64() {
    if (!g_armed.load(std::memory_order_relaxed))
        return REAL(tmpfile64)();
    return OpenTemporaryStream(__builtin_return_address(0));
}

FAULTIO_EXPORT int mkstemp(char* name) {
    return MakeTemporary(name, __builtin_return_address(0), [&] { return REAL(mkstemp)(name); });
}

FAULTIO_EXPORT int mkstemp64(char* name) {
    return MakeTemporary(name, __builtin_return_address(0), [&] { return REAL(mkstemp64)(name); });
}

FAULTIO_EXPORT int mkostemp(char* name, int flags) {
    return MakeTemporary(name, __builtin_return_address(0), [&] { return REAL(mkostemp)(name, flags); });
}

FAULTIO_EXPORT int mkostemp64(char* name, int flags) {
    return MakeTemporary(name, __builtin_return_address(0), [&] { return REAL(mkostemp64)(name, flags); });
}

FAULTIO_EXPORT int fileno(FILE* stream) noexcept {
    if (CCookie* cookie = CookieOf(stream))
        return cookie->fd;
    return REAL(fileno)(stream);
}

FAULTIO_EXPORT int fileno_unlocked(FILE* stream) noexcept {
    if (CCookie* cookie = CookieOf(stream))
        return cookie->fd;
    return REAL(fileno_unlocked)(stream);
}

FAULTIO_EXPORT ssize_t read(int fd, void* buffer, size_t count) {
    return ReadFd(fd, buffer, count);
}

FAULTIO_EXPORT ssize_t __read_chk(int fd, void* buffer, size_t count, size_t room) {
    if (count > room)
        std::abort();
    return ReadFd(fd, buffer, count);
}

FAULTIO_EXPORT ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return ReadCall("pread", fd, [&] { return REAL(pread)(fd, buffer, count, offset); });
}

FAULTIO_EXPORT ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    return ReadCall("pread64", fd, [&] { return REAL(pread64)(fd, buffer, count, offset); });
}

FAULTIO_EXPORT ssize_t readv(int fd, const struct iovec* vector, int count) {
    return ReadCall("readv", fd, [&] { return REAL(readv)(fd, vector, count); });
}

FAULTIO_EXPORT ssize_t preadv(int fd, const struct iovec* vector, int count, off_t offset) {
    return ReadCall("preadv", fd, [&] { return REAL(preadv)(fd, vector, count, offset); });
}

FAULTIO_EXPORT ssize_t preadv64(int fd, const struct iovec* vector, int count, off64_t offset) {
    return ReadCall("preadv64", fd, [&] { return REAL(preadv64)(fd, vector, count, offset); });
}

FAULTIO_EXPORT ssize_t preadv2(int fd, const struct iovec* vector, int count, off_t offset, int flags) {
    return ReadCall("preadv2", fd, [&] { return REAL(preadv2)(fd, vector, count, offset, flags); });
}

FAULTIO_EXPORT ssize_t write(int fd, const void* buffer, size_t count) {
    return WriteFd(fd, buffer, count);
}

FAULTIO_EXPORT ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return WriteCall("pwrite", fd, -1, true, [&] { return REAL(pwrite)(fd, buffer, count, offset); });
}

FAULTIO_EXPORT ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    return WriteCall("pwrite64", fd, -1, true, [&] { return REAL(pwrite64)(fd, buffer, count, offset); });
}

FAULTIO_EXPORT ssize_t writev(int fd, const struct iovec* vector, int count) {
    return WriteCall("writev", fd, -1, true, [&] { return REAL(writev)(fd, vector, count); });
}

FAULTIO_EXPORT ssize_t pwritev(int fd, const struct iovec* vector, int count, off_t offset) {
    return WriteCall("pwritev", fd, -1, true, [&] { return REAL(pwritev)(fd, vector, count, offset); });
}

FAULTIO_EXPORT ssize_t pwritev64(int fd, const struct iovec* vector, int count, off64_t offset) {
    return WriteCall("pwritev64", fd, -1, true, [&] { return REAL(pwritev64)(fd, vector, count, offset); });
}

FAULTIO_EXPORT ssize_t pwritev2(int fd, const struct iovec* vector, int count, off_t offset, int flags) {
    return WriteCall("pwritev2", fd, -1, true,
                     [&] { return REAL(pwritev2)(fd, vector, count, offset, flags); });
}

// A regular file's or a folder's sync is answered without waiting for the disk: the tests observe the
// calls and their failures, never a power cut (a killed process keeps what it wrote; the power-cut check
// reads the order of the calls), and a real sync at every call made the sweeps spend most of their time
// waiting. A closed descriptor or another kind of file gets the real call and its answer.
namespace {
int SyncWithoutWaiting(int fd, int (*real)(int)) {
    struct stat info;
    if (fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
        return 0;
    return real(fd);
}
}  // namespace

FAULTIO_EXPORT int fsync(int fd) {
    const long long folder = RecordFolderSync("fsync", fd);
    const int result = WriteCall("fsync", fd, -1, false, [&] { return SyncWithoutWaiting(fd, REAL(fsync)); });
    NoteKillOutcome(folder, result);
    return result;
}

FAULTIO_EXPORT int fdatasync(int fd) {
    const long long folder = RecordFolderSync("fdatasync", fd);
    const int result =
        WriteCall("fdatasync", fd, -1, false, [&] { return SyncWithoutWaiting(fd, REAL(fdatasync)); });
    NoteKillOutcome(folder, result);
    return result;
}

FAULTIO_EXPORT ssize_t sendfile(int out, int in, off_t* offset, size_t count) noexcept {
    return WriteCall("sendfile", out, in, true, [&] { return REAL(sendfile)(out, in, offset, count); });
}

FAULTIO_EXPORT ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) noexcept {
    return WriteCall("sendfile64", out, in, true, [&] { return REAL(sendfile64)(out, in, offset, count); });
}

FAULTIO_EXPORT ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count,
                                       unsigned int flags) {
    return WriteCall("copy_file_range", out, in, true,
                     [&] { return REAL(copy_file_range)(in, inOffset, out, outOffset, count, flags); });
}

FAULTIO_EXPORT int close(int fd) {
    return CloseCall(fd);
}

// Passed on; under kill mode, the lock stop comes at the folder's lock refused.
FAULTIO_EXPORT int flock(int fd, int operation) noexcept {
    const int result = REAL(flock)(fd, operation);
    if (result == 0 || errno != EWOULDBLOCK || (operation & LOCK_EX) == 0 ||
        !g_killArmed.load(std::memory_order_relaxed))
        return result;
    const int saved = errno;
    bool stops = false;
    {
        std::lock_guard<std::mutex> guard(g_killLock);
        if (g_lockStopReady && !g_lockStopFolder.empty()) {
            char resolved[PATH_MAX];
            stops = realpath(PathOfDescriptor(fd).c_str(), resolved) && g_lockStopFolder == resolved;
            if (stops)
                g_lockStopFolder.clear();
        }
    }
    if (stops)
        StopNow();
    errno = saved;
    return result;
}

FAULTIO_EXPORT int rename(const char* from, const char* to) noexcept {
    return RenameCall(AT_FDCWD, from, AT_FDCWD, to, __builtin_return_address(0),
                      [&] { return REAL(rename)(from, to); });
}

FAULTIO_EXPORT int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    return RenameCall(fromDir, from, toDir, to, __builtin_return_address(0),
                      [&] { return REAL(renameat)(fromDir, from, toDir, to); });
}

FAULTIO_EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to,
                             unsigned int flags) noexcept {
    return RenameCall(fromDir, from, toDir, to, __builtin_return_address(0),
                      [&] { return REAL(renameat2)(fromDir, from, toDir, to, flags); });
}

FAULTIO_EXPORT int dup(int fd) noexcept {
    const int copy = REAL(dup)(fd);
    if (copy >= 0 && (FileOf(fd) >= 0 || FileOf(copy) >= 0))
        CopySlot(fd, copy);
    return copy;
}

FAULTIO_EXPORT int dup2(int fd, int target) noexcept {
    const int copy = REAL(dup2)(fd, target);
    if (copy >= 0 && copy != fd && (FileOf(fd) >= 0 || FileOf(copy) >= 0))
        CopySlot(fd, copy);
    return copy;
}

FAULTIO_EXPORT int dup3(int fd, int target, int flags) noexcept {
    const int copy = REAL(dup3)(fd, target, flags);
    if (copy >= 0 && (FileOf(fd) >= 0 || FileOf(copy) >= 0))
        CopySlot(fd, copy);
    return copy;
}

// Calls that kill mode counts, and the faults only when armed on names too: they change what a folder
// holds.
FAULTIO_EXPORT int unlink(const char* path) noexcept {
    return NameCall("unlink", AT_FDCWD, path, __builtin_return_address(0),
                    [&] { return REAL(unlink)(path); });
}

FAULTIO_EXPORT int unlinkat(int dirfd, const char* path, int flags) noexcept {
    return NameCall("unlinkat", dirfd, path, __builtin_return_address(0),
                    [&] { return REAL(unlinkat)(dirfd, path, flags); });
}

FAULTIO_EXPORT int remove(const char* path) noexcept {
    return NameCall("remove", AT_FDCWD, path, __builtin_return_address(0),
                    [&] { return REAL(remove)(path); });
}

FAULTIO_EXPORT int rmdir(const char* path) noexcept {
    return NameCall("rmdir", AT_FDCWD, path, __builtin_return_address(0), [&] { return REAL(rmdir)(path); });
}

FAULTIO_EXPORT int link(const char* from, const char* to) noexcept {
    return NameCall(
        "link", AT_FDCWD, to, __builtin_return_address(0), [&] { return REAL(link)(from, to); }, AT_FDCWD,
        from);
}

FAULTIO_EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
    return NameCall(
        "linkat", toDir, to, __builtin_return_address(0),
        [&] { return REAL(linkat)(fromDir, from, toDir, to, flags); }, fromDir, from);
}

// Calls that only kill mode counts: they change what a folder holds, or a file's size.

FAULTIO_EXPORT int mkdir(const char* path, mode_t mode) noexcept {
    return KillPathCall("mkdir", AT_FDCWD, path, [&] { return REAL(mkdir)(path, mode); });
}

FAULTIO_EXPORT int mkdirat(int dirfd, const char* path, mode_t mode) noexcept {
    return KillPathCall("mkdirat", dirfd, path, [&] { return REAL(mkdirat)(dirfd, path, mode); });
}

FAULTIO_EXPORT int symlink(const char* target, const char* path) noexcept {
    return KillPathCall("symlink", AT_FDCWD, path, [&] { return REAL(symlink)(target, path); });
}

FAULTIO_EXPORT int truncate(const char* path, off_t length) noexcept {
    return KillPathCall("truncate", AT_FDCWD, path, [&] { return REAL(truncate)(path, length); });
}

FAULTIO_EXPORT int ftruncate(int fd, off_t length) noexcept {
    return KillDescriptorCall("ftruncate", fd, true, [&] { return REAL(ftruncate)(fd, length); });
}

FAULTIO_EXPORT int ftruncate64(int fd, off64_t length) noexcept {
    return KillDescriptorCall("ftruncate64", fd, true, [&] { return REAL(ftruncate64)(fd, length); });
}

// ---- the tests' side ----

__attribute__((visibility("default"))) void ArmIoFault(IoFaultKind kind, long long failAt, bool namesToo) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_namesToo.store(namesToo);
    CState& state = State();
    state.kind = kind;
    state.failAt = failAt;
    state.counts = {};
    state.fired = false;
    state.files.clear();
    g_armed.store(true);
}

__attribute__((visibility("default"))) void DisarmIoFault() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_armed.store(false);
}

__attribute__((visibility("default"))) CIoCallCounts CountIoCalls() {
    std::lock_guard<std::mutex> guard(g_lock);
    return State().counts;
}

__attribute__((visibility("default"))) bool HasIoFaultFired() {
    std::lock_guard<std::mutex> guard(g_lock);
    return State().fired;
}

__attribute__((visibility("default"))) std::vector<CIoFile> ListIoFaultFiles() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<CIoFile> files;
    for (const auto& [number, file] : State().files)
        files.push_back(file);
    return files;
}

__attribute__((visibility("default"))) void ExcludeFromIoFaults(const std::string& folderOrFile,
                                                                const std::vector<std::string>& endings) {
    const std::string path = AbsolutePath(AT_FDCWD, folderOrFile.c_str());
    std::lock_guard<std::mutex> guard(g_lock);
    State().exclusions.emplace_back(path, endings);
}

__attribute__((visibility("default"))) void ClearIoFaultExclusions() {
    std::lock_guard<std::mutex> guard(g_lock);
    State().exclusions.clear();
}

__attribute__((visibility("default"))) void ArmIoKill(long long killAt, bool after) {
    {
        std::lock_guard<std::mutex> guard(g_killLock);
        g_killAt = killAt;
        g_killAfter = after;
        g_killCount = 0;
        g_lockStopReady = false;
        delete g_killCalls;
        g_killCalls = killAt == 0 ? new std::vector<CIoKillCall> : nullptr;
        for (auto& written : g_killWritten)
            written.store(false);
    }
    // The streams of the files opened from now on are made by this layer, so that their writes count.
    ArmIoFault(IoFaultKind::WriteError, 0);
    g_killArmed.store(true);
}

__attribute__((visibility("default"))) std::vector<CIoKillCall> DisarmIoKill(
    std::vector<CIoKillCall>* trace) {
    g_killArmed.store(false);
    DisarmIoFault();
    std::lock_guard<std::mutex> guard(g_killLock);
    std::vector<CIoKillCall> calls;
    if (!g_killCalls)
        return calls;
    for (const CIoKillCall& call : *g_killCalls)
        if (call.counted)
            calls.push_back(call);
    if (trace)
        trace->swap(*g_killCalls);
    g_killCalls->clear();
    return calls;
}

__attribute__((visibility("default"))) void SetIoKillStops(const std::vector<long long>& calls) {
    std::lock_guard<std::mutex> guard(g_killLock);
    g_killStops = std::set<long long>(calls.begin(), calls.end());
}

__attribute__((visibility("default"))) void SetIoKillLockStop(const std::string& folder,
                                                              const std::string& afterWritingIn) {
    char lockResolved[PATH_MAX], afterResolved[PATH_MAX];
    const bool known = !folder.empty() && realpath(folder.c_str(), lockResolved) &&
                       realpath(afterWritingIn.c_str(), afterResolved);
    std::lock_guard<std::mutex> guard(g_killLock);
    g_lockStopFolder = known ? lockResolved : "";
    g_lockStopAfterIn = known ? afterResolved : "";
    g_lockStopReady = false;
}

__attribute__((visibility("default"))) long long CountIoKillCalls() {
    std::lock_guard<std::mutex> guard(g_killLock);
    return g_killCount;
}
