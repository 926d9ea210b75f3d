#include "util/FilePlacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <regex>
#include <set>

#include "util/DatabaseFiles.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/PlacementShared.h"


namespace {

constexpr const char* kJournalHeader = "tabron placement 3";
constexpr const char* kSecondJournalHeader = "tabron placement 2";  // no folder identity
constexpr const char* kFirstJournalHeader = "tabron placement 1";   // absolute paths, no identities
constexpr const char* kOldEnding = ".tabron-old";
constexpr const char* kKeptEnding = ".kept";
constexpr const char* kLinkingSuffix = ".linking";  // a kept name's folder while its links are made

}  // namespace

namespace placing {

std::string g_journalFolder;
std::string g_root;  // the program folder: the journal folder's parent

std::atomic<EPlacementBreak> g_break{EPlacementBreak::kNone};

bool IsBroken(EPlacementBreak rule) {
    return g_break.load(std::memory_order_relaxed) == rule;
}

bool IsPresent(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool EndsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

void SyncFolders(std::vector<std::string>& folders) {
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders)
        SyncFolder(folder);
    folders.clear();
}

bool UnlinkGone(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Removes the file, or the folder with everything below it, never following a link; true when it is
// gone.
bool RemoveTree(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return UnlinkGone(path);
    bool removed = true;
    if (DIR* folder = opendir(path.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                removed = RemoveTree(path + "/" + name) && removed;
        }
        closedir(folder);
    }
    return (rmdir(path.c_str()) == 0 || errno == ENOENT) && removed;
}

// Links every file below `from` to the same place below `to`, making the folders, each of which goes
// to `folders` to be synced. False when one cannot be linked.
bool LinkTree(const std::string& from, const std::string& to, std::vector<std::string>& folders) {
    if (mkdir(to.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    folders.push_back(to);
    DIR* folder = opendir(from.c_str());
    if (!folder)
        return false;
    bool linked = true;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        const std::string source = from + "/" + name, target = to + "/" + name;
        if (lstat(source.c_str(), &info) != 0)
            linked = false;
        else if (S_ISDIR(info.st_mode))
            linked = LinkTree(source, target, folders) && linked;
        else
            linked = link(source.c_str(), target.c_str()) == 0 && linked;
    }
    closedir(folder);
    return linked;
}

// Keeps the file at `path` under `kept` as well, the name never left empty: a hard link, or a checked
// copy where the file system has none.
bool KeepBeside(const std::string& path, const std::string& kept) {
    unlink(kept.c_str());  // one a killed try of this placement left
    return link(path.c_str(), kept.c_str()) == 0 ||
           CopyWholeFile(path, kept, std::numeric_limits<long long>::max());
}

bool IsSameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts a file or folder set aside back at its name, replacing whatever stands there. True when it is
// back (or was never set aside).
bool PutBack(const std::string& kept, const std::string& path, std::vector<std::string>& folders) {
    struct stat info, standing;
    if (lstat(kept.c_str(), &info) != 0)
        return errno == ENOENT;
    folders.push_back(GetParentFolder(path));
    // Still the same file (kept by a link, nothing placed over it): a rename would leave both names.
    if (lstat(path.c_str(), &standing) == 0 && IsSameInode(standing, info))
        return UnlinkGone(kept);
    if (S_ISDIR(info.st_mode) && !RemoveTree(path))
        return false;
    if (rename(kept.c_str(), path.c_str()) == 0)
        return true;
    // A full disk may refuse the rename where links still go; a kill on the way leaves the kept name
    // whole for the next try.
    const int renameError = errno;
    NoteFileFault();
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> made;
        if (RemoveTree(path) && LinkTree(kept, path, made)) {
            SyncFolders(made);
            return RemoveTree(kept);
        }
    } else if (UnlinkGone(path) && link(kept.c_str(), path.c_str()) == 0) {
        return UnlinkGone(kept);
    }
    Report(path + " could not be put back as it was: " + std::strerror(renameError));
    return false;
}

// ---- identities ----

// A digest of a file's bytes: no guard against a forger, only a way to know a copy from another file.
unsigned long long DigestBytes(const unsigned char* bytes, size_t size) {
    unsigned long long hash = 0x9E3779B97F4A7C15ull ^ size;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        unsigned long long word;
        std::memcpy(&word, bytes + at, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    for (; at < size; ++at)
        hash = (hash ^ bytes[at]) * 0x100000001B3ull;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 29);
}

// The digest of the open regular file of `size` bytes, read through a mapping.
bool DigestFile(int descriptor, long long size, unsigned long long& digest) {
    if (size == 0) {
        digest = DigestBytes(nullptr, 0);
        return true;
    }
    void* mapped = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED)
        return false;
    digest = DigestBytes(static_cast<const unsigned char*>(mapped), static_cast<size_t>(size));
    munmap(mapped, static_cast<size_t>(size));
    return true;
}

// ---- journal fields ----

// A journal field: the characters that end a field or a line written as %XX.
std::string EscapeField(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

bool UnescapeField(const std::string& text, std::string& plain) {
    plain.clear();
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            plain += text[at];
            continue;
        }
        if (at + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[at + 2])))
            return false;
        plain += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
        at += 2;
    }
    return true;
}

// A path as the journal names it: relative to the program folder when inside it, so that the folder may
// move; absolute when outside (a path the user chose).
std::string ToJournalPath(const std::string& path) {
    if (!IsBroken(EPlacementBreak::kAbsolutePaths) && !g_root.empty() && path.size() > g_root.size() + 1 &&
        path.compare(0, g_root.size(), g_root) == 0 && path[g_root.size()] == '/')
        return path.substr(g_root.size() + 1);
    return path;
}

// A journal's path where the program folder now lies; false for a relative one with no folder known.
bool FromJournalPath(const std::string& named, std::string& path) {
    if (named.empty() || named[0] == '/') {
        path = named;
        return true;
    }
    if (g_root.empty())
        return false;
    path = g_root + "/" + named;
    return true;
}

// The program folder's device and inode, "" when unknown: what tells a journal's own folder from a copy.
std::string FormatRootIdentity() {
    struct stat info;
    if (g_root.empty() || stat(g_root.c_str(), &info) != 0)
        return std::string();
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (true) {
        const size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

const char* KindName(CPlacedFile::EKind kind) {
    switch (kind) {
        case CPlacedFile::EKind::kReplace:
            return "replace";
        case CPlacedFile::EKind::kRemove:
            return "remove";
        case CPlacedFile::EKind::kMadeInPlace:
            return "made";
        default:
            return "keep";
    }
}

bool ReadKind(const std::string& name, CPlacedFile::EKind& kind) {
    for (CPlacedFile::EKind each : {CPlacedFile::EKind::kReplace, CPlacedFile::EKind::kRemove,
                                    CPlacedFile::EKind::kMadeInPlace, CPlacedFile::EKind::kKeep})
        if (name == KindName(each)) {
            kind = each;
            return true;
        }
    return false;
}

std::mutex g_randomMutex;

namespace {

constexpr int kTargetsPollMs = 5;

struct CTargetsHold {
    std::recursive_mutex lock;
    int depth = 0;
    int folder = -1;  // the journal folder, flock-ed while depth > 0
};

// Never destroyed: a placement may be undone while the program ends.
CTargetsHold& TargetsHold() {
    static CTargetsHold* hold = new CTargetsHold;
    return *hold;
}

}  // namespace

CTargetsLock::CTargetsLock(int waitMs) {
    CTargetsHold& hold = TargetsHold();
    hold.lock.lock();
    if (hold.depth == 0 && !g_journalFolder.empty() && !IsBroken(EPlacementBreak::kTargetsLockSkipped)) {
        const int folder = open(g_journalFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool locked = false;
        for (int waited = 0; folder >= 0 && !locked; waited += kTargetsPollMs) {
            locked = flock(folder, LOCK_EX | LOCK_NB) == 0;
            if (locked || (errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs)
                break;
            usleep(kTargetsPollMs * 1000);
        }
        if (!locked) {
            if (folder >= 0)
                close(folder);
            hold.lock.unlock();
            return;
        }
        hold.folder = folder;
    }
    ++hold.depth;
    held = true;
}

CTargetsLock::~CTargetsLock() {
    if (!held)
        return;
    CTargetsHold& hold = TargetsHold();
    if (--hold.depth == 0 && hold.folder >= 0) {
        close(hold.folder);
        hold.folder = -1;
    }
    hold.lock.unlock();
}

unsigned long long MakeSeed() {
    std::random_device source;
    return (static_cast<unsigned long long>(source()) << 32) ^ source() ^
           static_cast<unsigned long long>(getpid());
}

std::mt19937_64& RandomNumbers() {
    static std::mt19937_64 numbers(MakeSeed());
    // A process made by fork draws numbers of its own: ids and side names never meet its parent's.
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, ForgetSideListInChild) == 0;
    (void)forkHandled;
    return numbers;
}

// A new id: 16 hexadecimal digits.
std::string MakePlacementId() {
    std::lock_guard<std::mutex> lock(g_randomMutex);
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(RandomNumbers()()));
    return id;
}

std::string JournalPath(const std::string& id, const char* ending) {
    return g_journalFolder + "/" + kJournalPrefix + id + ending;
}

// What a placement sets aside for `path`: "<path>.<id><ending>".
std::string SetAsideName(const std::string& path, const std::string& id, const char* ending) {
    if (IsBroken(EPlacementBreak::kSharedSetAsideName))
        return path + ending;
    return path + "." + id + ending;
}

// Takes the lock of the open file without waiting: false when another holds it, or when `path` no
// longer names the file locked (an opening removed it, taking it for one a dead process left).
bool LockWhileNamed(int descriptor, const std::string& path) {
    struct stat locked, named;
    return flock(descriptor, LOCK_EX | LOCK_NB) == 0 && fstat(descriptor, &locked) == 0 &&
           lstat(path.c_str(), &named) == 0 && IsSameInode(locked, named);
}

std::atomic<unsigned> g_journalWrites{0};

// Makes a file under the first name `nextName` gives that none holds yet (`extraFlags` added to the
// open), locked while it holds that name; its descriptor, or -1 when none can be made.
int MakeLockedFile(const std::function<std::string()>& nextName, int extraFlags, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = nextName();
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | extraFlags, 0666);
        if (file < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        if (LockWhileNamed(file, path))
            return file;
        close(file);
    }
    return -1;
}

// Writes a journal's text whole under `path`, locked: a file of its own, locked before a byte is in it,
// synced, then renamed over the name with the folder synced, so that the name stands for a whole,
// locked journal at every moment. `descriptor` holds the lock then. False, nothing changed, when it
// cannot be written.
bool WriteLockedFile(const std::string& path, const std::string& text, int& descriptor) {
    descriptor = -1;
    std::string writing;
    const int file = MakeLockedFile(
        [&path] { return path + "." + std::to_string(++g_journalWrites) + ".writing"; }, 0, writing);
    if (file < 0)
        return false;
    int code = 0;
    if (!WriteAll(file, text.data(), text.size(), code) || fsync(file) != 0 ||
        rename(writing.c_str(), path.c_str()) != 0) {
        unlink(writing.c_str());
        close(file);
        return false;
    }
    SyncFolder(GetParentFolder(path));
    descriptor = file;
    return true;
}


// Keeps the changes (what was set aside goes) or puts them back in reverse order, the folders changed
// synced before the journal can go: a copy set aside that a power cut brought back after its journal
// went would stay for good. True when every step succeeded.
bool SettlePlacedFiles(const std::vector<CPlacedFile>& files, bool keep, bool syncFolders) {
    std::vector<std::string> folders;
    bool done = true;
    if (keep) {
        for (const CPlacedFile& file : files)
            done = FinishPlacedFile(file, folders) && done;
    } else {
        for (auto file = files.rbegin(); file != files.rend(); ++file)
            done = UndoPlacedFile(*file, folders) && done;
    }
    if (!syncFolders)
        folders.clear();
    SyncFolders(folders);
    return done;
}

// The journal goes once every step of it succeeded; else it stays for the next opening, and the user
// is told. True when it is gone.
bool RemoveJournal(const std::string& path, bool succeeded, bool undone) {
    if (IsBroken(EPlacementBreak::kJournalGoesAfterFailedStep))
        succeeded = UnlinkGone(path);
    if (succeeded && !UnlinkGone(path))
        succeeded = false;
    if (!succeeded) {
        Report("the files of the placement journal " + path + " could not all be " +
               (undone ? "put back" : "kept") + "; it stays for the next opening");
        return false;
    }
    // An undone journal that came back after a power cut would undo again what later commands made.
    if (undone)
        SyncFolder(g_journalFolder);
    return true;
}

}  // namespace placing

using namespace placing;

void BreakPlacementRule(EPlacementBreak rule) {
    g_break.store(rule);
}

// ---- identities ----

std::string CFileIdentity::Format() const {
    if (!known)
        return std::string();
    char text[128];
    std::snprintf(text, sizeof text, "%lld:%016llx:%llu:%llu:%lld", size, digest, device, inode, modified);
    return text;
}

bool CFileIdentity::Parse(const std::string& text, CFileIdentity& identity) {
    identity = CFileIdentity();
    if (text.empty())
        return true;
    long long size = -1, modified = 0;
    unsigned long long digest = 0, device = 0, inode = 0;
    int used = 0, usedWithTime = 0;
    // Written with the time of writing since it was kept, without it before.
    const int read = std::sscanf(text.c_str(), "%lld:%16llx:%llu:%llu%n:%lld%n", &size, &digest, &device, &inode,
                                 &used, &modified, &usedWithTime);
    if (read == 5)
        used = usedWithTime;
    if (read < 4 || used != static_cast<int>(text.size()) || size < 0 || modified < 0)
        return false;
    identity.modified = modified;
    identity.known = true;
    identity.size = size;
    identity.digest = digest;
    identity.device = device;
    identity.inode = inode;
    return true;
}

bool ReadFileIdentity(const std::string& path, CFileIdentity& identity) {
    identity = CFileIdentity();
    const int descriptor = OpenUnheldFile(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    struct stat info;
    const bool read = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                      DigestFile(descriptor, info.st_size, identity.digest);
    close(descriptor);
    if (!read)
        return false;
    identity.known = true;
    identity.size = info.st_size;
    identity.device = static_cast<unsigned long long>(info.st_dev);
    identity.inode = static_cast<unsigned long long>(info.st_ino);
    identity.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return true;
}

bool IsSameFile(const std::string& path, const CFileIdentity& identity, bool copyCounts) {
    struct stat info;
    if (!identity.known || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != identity.size)
        return false;
    const long long modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    if (static_cast<unsigned long long>(info.st_dev) == identity.device &&
        static_cast<unsigned long long>(info.st_ino) == identity.inode &&
        (identity.modified == 0 || identity.modified == modified))
        return true;
    if (!copyCounts)
        return false;
    CFileIdentity now;
    return ReadFileIdentity(path, now) && now.size == identity.size && now.digest == identity.digest;
}

// ---- hooks and folders ----

void SetPlacementJournalFolder(const std::string& folder) {
    if (folder != g_journalFolder) {
        // The list belongs to the folder it lies in; a new one is made in the new folder when needed.
        CloseOwnSideList();
    }
    g_journalFolder = folder;
    g_root = folder.empty() ? std::string() : GetParentFolder(folder);
    if (g_root == "/" || g_root == ".")
        g_root.clear();
}

const std::string& GetPlacementJournalFolder() {
    return g_journalFolder;
}

// ---- one change ----

bool UndoPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders) {
    switch (file.kind) {
        case CPlacedFile::EKind::kReplace: {
            // Still under its own name, the new file never took the target's.
            const bool temporaryStood = IsPresent(file.temporary);
            if (temporaryStood) {
                folders.push_back(GetParentFolder(file.temporary));
                if (!UnlinkGone(file.temporary))
                    return false;
            }
            if (file.earlier)
                return true;
            // The target is this placement's only while it is still the new file; a journal from
            // before identities were kept can only tell that the new file left its own name.
            const bool ours = file.placed.known && !IsBroken(EPlacementBreak::kUndoIgnoresIdentity)
                                  ? IsSameFile(file.path, file.placed, file.elsewhere)
                                  : (file.legacy || IsBroken(EPlacementBreak::kUndoIgnoresIdentity)) &&
                                        !temporaryStood && IsPresent(file.path);
            if (!file.kept.empty()) {
                struct stat kept, standing;
                if (lstat(file.kept.c_str(), &kept) != 0)
                    return errno == ENOENT;  // back already
                const bool stands = lstat(file.path.c_str(), &standing) == 0;
                // Ours, or nothing there (a put-back cut short): the old file comes back.
                if (ours || !stands)
                    return PutBack(file.kept, file.path, folders);
                folders.push_back(GetParentFolder(file.kept));
                // Never replaced, the old file stands under both names; else another command's file
                // stands there now.
                if (!IsSameInode(standing, kept))
                    Report(file.path + " changed after this placement; it is left as it stands");
                return UnlinkGone(file.kept);
            }
            if (ours) {
                folders.push_back(GetParentFolder(file.path));
                return UnlinkGone(file.path);  // it took a name where nothing stood
            }
            if (!temporaryStood && file.placed.known && IsPresent(file.path))
                Report(file.path + " changed after this placement; it is left as it stands");
            return true;
        }
        case CPlacedFile::EKind::kRemove: {
            if (file.earlier || file.kept.empty())
                return true;
            struct stat kept, standing;
            if (lstat(file.kept.c_str(), &kept) != 0)
                return errno == ENOENT;  // back already, or never set aside
            if (lstat(file.path.c_str(), &standing) == 0 && !IsSameInode(standing, kept)) {
                // Made anew by another command since: it stays, and this placement's copy goes.
                Report(file.path + " was made again after this placement; it is left as it stands");
                folders.push_back(GetParentFolder(file.kept));
                return RemoveTree(file.kept);
            }
            return PutBack(file.kept, file.path, folders);
        }
        case CPlacedFile::EKind::kMadeInPlace:
            if (file.placed.known && !IsBroken(EPlacementBreak::kUndoIgnoresIdentity)) {
                if (IsSameFile(file.path, file.placed, file.elsewhere)) {
                    folders.push_back(GetParentFolder(file.path));
                    return UnlinkGone(file.path);
                }
                if (IsPresent(file.path))
                    Report(file.path + " changed after this placement; it is left as it stands");
                return true;
            }
            folders.push_back(GetParentFolder(file.path));
            return RemoveTree(file.path);
        case CPlacedFile::EKind::kKeep: {
            folders.push_back(GetParentFolder(file.path));
            const bool linking = RemoveTree(file.kept + kLinkingSuffix);
            // A keep whose links were never whole left the path as it stood: nothing to put back.
            if (!file.existed)
                return RemoveTree(file.path) && linking;
            return PutBack(file.kept, file.path, folders) && linking;
        }
    }
    return true;
}

bool FinishPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders) {
    switch (file.kind) {
        case CPlacedFile::EKind::kReplace: {
            bool done = true;
            if (IsPresent(file.temporary)) {
                folders.push_back(GetParentFolder(file.temporary));
                done = UnlinkGone(file.temporary);
            }
            if (!file.kept.empty()) {
                folders.push_back(GetParentFolder(file.kept));
                done = UnlinkGone(file.kept) && done;
            }
            return done;
        }
        case CPlacedFile::EKind::kRemove:
            if (file.kept.empty())
                return true;
            folders.push_back(GetParentFolder(file.kept));
            return RemoveTree(file.kept);
        case CPlacedFile::EKind::kMadeInPlace:
            return true;
        case CPlacedFile::EKind::kKeep: {
            folders.push_back(GetParentFolder(file.path));
            const bool linking = RemoveTree(file.kept + kLinkingSuffix);
            return RemoveTree(file.kept) && linking;
        }
    }
    return true;
}

// ---- the placement ----

CFilePlacement::~CFilePlacement() {
    if (!files.empty() || lock >= 0)
        Undo();
}

void CFilePlacement::AddReplace(const std::string& temporary, const std::string& path) {
    CPlacedFile file;
    file.kind = CPlacedFile::EKind::kReplace;
    file.temporary = temporary;
    file.path = path;
    files.push_back(file);
}

void CFilePlacement::AddRemove(const std::string& path) {
    CPlacedFile file;
    file.kind = CPlacedFile::EKind::kRemove;
    file.path = path;
    files.push_back(file);
}

bool CFilePlacement::AddMadeInPlace(const std::string& path) {
    CPlacedFile file;
    file.kind = CPlacedFile::EKind::kMadeInPlace;
    file.path = path;
    file.path = TrimTrailingSlashes(file.path);  // a folder's name, so that undo syncs the folder it lies in
    // A new file of this placement takes that name already: its undo is the file's, and one journaled
    // now, before the file is there, could only be undone by removing whatever stands there then.
    for (const CPlacedFile& placing : files)
        if (placing.kind == CPlacedFile::EKind::kReplace && placing.path == file.path)
            return true;
    files.push_back(file);
    if (WriteJournal())
        return true;
    files.pop_back();
    return false;
}

bool CFilePlacement::AddKeep(const std::string& given) {
    CPlacedFile file;
    file.kind = CPlacedFile::EKind::kKeep;
    file.path = given;
    file.path = TrimTrailingSlashes(file.path);  // a folder's name, so that what is kept lies beside it
    // Only a named file or folder below the root: the root, or a name relative to wherever the program
    // runs, is no set of files a command changes.
    if (file.path.size() < 2 || file.path[0] != '/')
        return false;
    if (id.empty())
        id = MakePlacementId();
    // What stands at the path is looked at and kept while no other process changes it.
    CTargetsLock targets;
    if (!targets.IsHeld())
        return false;
    if (!othersFinished)
        FinishOthersFirst();
    file.kept = SetAsideName(file.path, id, kKeptEnding);
    const std::string linking = file.kept + kLinkingSuffix;
    struct stat info;
    bool folder = false;
    if (lstat(file.path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return false;
    } else {
        file.existed = true;
        folder = S_ISDIR(info.st_mode);
    }
    files.push_back(file);
    if (!WriteJournal()) {
        files.pop_back();
        return false;
    }
    if (!file.existed)
        return true;
    // A folder is linked under a name of its own first: the kept name stands only for a whole copy,
    // every link of it synced before the command changes a file it keeps.
    std::vector<std::string> folders;
    bool kept = false;
    if (folder) {
        kept = LinkTree(file.path, linking, folders);
        SyncFolders(folders);
        kept = kept && rename(linking.c_str(), file.kept.c_str()) == 0;
    } else {
        kept = link(file.path.c_str(), file.kept.c_str()) == 0;
    }
    if (kept) {
        SyncFolder(GetParentFolder(file.path));
        return true;
    }
    NoteFileFault();
    RemoveTree(linking);
    RemoveTree(file.kept);
    files.pop_back();
    return false;
}

bool CFilePlacement::Place(std::string& error) {
    if (id.empty())
        id = MakePlacementId();
    // From the first look at a target until every new file took its name, no other process changes one.
    CTargetsLock targets;
    if (!targets.IsHeld()) {
        error = "the placement journals' folder " + g_journalFolder + " cannot be locked";
        Undo();
        return false;
    }
    // What others abandoned is finished before a target is looked at: finishing it may put back or
    // remove the very files this placement would set aside.
    const bool lookFirst = IsBroken(EPlacementBreak::kLookBeforeSettle);
    if (!lookFirst)
        FinishOthersFirst();
    for (size_t k = 0; k < files.size(); ++k) {
        CPlacedFile& file = files[k];
        if (file.kind == CPlacedFile::EKind::kMadeInPlace) {
            // Made by now: undo removes it only while it is still this file.
            struct stat info;
            if (lstat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                (void)ReadFileIdentity(file.path, file.placed);
            continue;
        }
        if (file.kind != CPlacedFile::EKind::kReplace && file.kind != CPlacedFile::EKind::kRemove)
            continue;
        // A second change of the same path: the first keeps what stood there before.
        file.earlier = false;
        for (size_t before = 0; before < k; ++before)
            file.earlier = file.earlier || files[before].path == file.path;
        file.kept =
            !file.earlier && IsPresent(file.path) ? SetAsideName(file.path, id, kOldEnding) : std::string();
        if (file.kind == CPlacedFile::EKind::kReplace && !ReadFileIdentity(file.temporary, file.placed)) {
            error = file.temporary + ": " + std::strerror(errno);
            NoteFileFault();
            Undo();
            return false;
        }
    }
    // A file made in place that a new file of this placement replaces is that new file: what stands
    // there now may be another process's, which undo must leave alone.
    for (CPlacedFile& made : files)
        if (made.kind == CPlacedFile::EKind::kMadeInPlace)
            for (const CPlacedFile& file : files)
                if (file.kind == CPlacedFile::EKind::kReplace && file.path == made.path)
                    made.placed = file.placed;
    if (lookFirst)
        othersFinished = false;
    if (!WriteJournal()) {
        error = "the placement journal cannot be written in " + g_journalFolder;
        Undo();
        return false;
    }
    // Every old file set aside, and durable so, before the first original is replaced.
    std::vector<std::string> folders;
    for (const CPlacedFile& file : files)
        if (file.kind == CPlacedFile::EKind::kReplace && !file.kept.empty()) {
            folders.push_back(GetParentFolder(file.kept));
            if (!KeepBeside(file.path, file.kept)) {
                error = file.path + ": " + std::strerror(errno);
                NoteFileFault();
                Undo();
                return false;
            }
        }
    SyncFolders(folders);
    for (const CPlacedFile& file : files) {
        bool placed = true;
        if (file.kind == CPlacedFile::EKind::kReplace) {
            folders.push_back(GetParentFolder(file.path));
            placed = rename(file.temporary.c_str(), file.path.c_str()) == 0;
        } else if (file.kind == CPlacedFile::EKind::kRemove) {
            folders.push_back(GetParentFolder(file.path));
            if (!file.kept.empty())
                placed = rename(file.path.c_str(), file.kept.c_str()) == 0;
            else if (file.earlier && IsPresent(file.path))
                placed = unlink(file.path.c_str()) == 0;
        }
        if (!placed) {
            error = file.path + ": " + std::strerror(errno);
            NoteFileFault();
            folders.clear();
            Undo();
            return false;
        }
    }
    if (IsBroken(EPlacementBreak::kNoFolderSyncAfterRename))
        folders.clear();
    SyncFolders(folders);
    // Journaled now: the list of side files need not name them any more.
    EndTemporaries();
    return true;
}

bool CFilePlacement::Finish() {
    bool done = true;
    if (!journal.empty()) {
        if (decider == EPlacementDecider::kDatabase) {
            // The commit removed the database's own journal: synced, it cannot come back undone once
            // the files it decided are past putting back.
            SyncFolder(g_journalFolder);
        } else {
            // Marked decided first: from then on a kill finishes it rather than undoing it.
            const std::string decided = JournalPath(id, kDecidedEnding);
            if (RenameFileOver(journal, decided))
                journal = decided;
            else
                done = false;
        }
    }
    if (done)
        done = SettlePlacedFiles(files, true);
    EndTemporaries();
    files.clear();
    return EndJournal(done, false);
}

bool CFilePlacement::Undo() {
    CTargetsLock targets;
    if (!targets.IsHeld() && !journal.empty()) {
        // Another process changes the targets for longer than any change takes: the journal is left
        // for the next opening, which puts the files back once nobody else is at them.
        Report("the placement " + id + " cannot be put back now; its journal stays for the next opening");
        Abandon();
        return false;
    }
    const bool done = SettlePlacedFiles(files, false);
    EndTemporaries();
    files.clear();
    return EndJournal(done, true);
}

void CFilePlacement::Abandon() {
    files.clear();
    if (lock >= 0)
        close(lock);
    lock = -1;
    journal.clear();
}

void CFilePlacement::EndTemporaries() const {
    for (const CPlacedFile& file : files)
        if (file.kind == CPlacedFile::EKind::kReplace)
            NoteSideFileEnded(file.temporary);
}

bool CFilePlacement::EndJournal(bool succeeded, bool undone) {
    if (!journal.empty())
        succeeded = RemoveJournal(journal, succeeded, undone);
    // Let go: a journal left is now the next opening's to finish.
    if (lock >= 0)
        close(lock);
    lock = -1;
    journal.clear();
    return succeeded;
}

std::string CFilePlacement::FormatJournal() const {
    std::string text = std::string(kJournalHeader) + "\n";
    text += "id\t" + id + "\n";
    text += std::string("decider\t") + (decider == EPlacementDecider::kDatabase ? "database" : "self") + "\n";
    text += "folder\t" + FormatRootIdentity() + "\n";
    for (const CPlacedFile& file : files)
        text += std::string("change\t") + KindName(file.kind) + "\t" + EscapeField(ToJournalPath(file.path)) +
                "\t" + EscapeField(ToJournalPath(file.temporary)) + "\t" +
                EscapeField(ToJournalPath(file.kept)) + "\t" + (file.existed ? "1" : "0") + "\t" +
                (file.earlier ? "1" : "0") + "\t" + file.placed.Format() + "\n";
    return text + "end\n";
}

bool CFilePlacement::ParseJournal(const std::string& text, std::string& id, EPlacementDecider& decider,
                                  std::vector<CPlacedFile>& files) {
    files.clear();
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;  // a line without its end: no whole journal
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() < 4 ||
        (lines[0] != kJournalHeader && lines[0] != kSecondJournalHeader && lines[0] != kFirstJournalHeader) ||
        lines.back() != "end")
        return false;
    const bool first = lines[0] == kFirstJournalHeader;
    size_t changes = 3;
    // Written in this very folder (moved on its disk counts: its files keep their inodes) or elsewhere.
    bool elsewhere = true;
    if (lines[0] == kJournalHeader) {
        const std::vector<std::string> folderLine = SplitFields(lines[3]);
        if (lines.size() < 5 || folderLine.size() != 2 || folderLine[0] != "folder")
            return false;
        elsewhere = folderLine[1].empty() || folderLine[1] != FormatRootIdentity();
        changes = 4;
    }
    const std::vector<std::string> idLine = SplitFields(lines[1]), deciderLine = SplitFields(lines[2]);
    if (idLine.size() != 2 || idLine[0] != "id" || idLine[1].empty() || deciderLine.size() != 2 ||
        deciderLine[0] != "decider" || (deciderLine[1] != "database" && deciderLine[1] != "self"))
        return false;
    id = idLine[1];
    decider = deciderLine[1] == "database" ? EPlacementDecider::kDatabase : EPlacementDecider::kSelf;
    for (size_t k = changes; k + 1 < lines.size(); ++k) {
        const std::vector<std::string> fields = SplitFields(lines[k]);
        CPlacedFile file;
        std::string path, temporary, kept;
        if (fields.size() != (first ? 7u : 8u) || fields[0] != "change" || !ReadKind(fields[1], file.kind) ||
            !UnescapeField(fields[2], path) || !UnescapeField(fields[3], temporary) ||
            !UnescapeField(fields[4], kept) || path.empty() || !FromJournalPath(path, file.path) ||
            !FromJournalPath(temporary, file.temporary) || !FromJournalPath(kept, file.kept) ||
            (!first && !CFileIdentity::Parse(fields[7], file.placed)))
            return false;
        file.existed = fields[5] == "1";
        file.earlier = fields[6] == "1";
        file.legacy = first;
        file.elsewhere = elsewhere;
        files.push_back(file);
    }
    return true;
}

bool CFilePlacement::WriteJournal() {
    if (id.empty())
        id = MakePlacementId();
    if (g_journalFolder.empty())
        return true;  // no databases' folder: nothing survives a kill but what the changes leave
    if (!othersFinished)
        FinishOthersFirst();
    const std::string path = journal.empty() ? JournalPath(id, kUndecidedEnding) : journal;
    int written = -1;
    if (!WriteLockedFile(path, FormatJournal(), written))
        return false;
    if (lock >= 0)
        close(lock);  // the earlier version, no longer under the name
    lock = written;
    journal = path;
    return true;
}

void CFilePlacement::FinishOthersFirst() {
    othersFinished = true;
    if (g_journalFolder.empty())
        return;
    std::vector<std::string> unfinished;
    FinishAbandonedPlacements(GetPlacementDecider(), unfinished);
}

// ---- several files changed together ----

CFilesSnapshot::~CFilesSnapshot() {
    Drop();
}

bool CFilesSnapshot::Take(const std::string& path) {
    return placement.AddKeep(path);
}

void CFilesSnapshot::Restore() {
    placement.Undo();
}

void CFilesSnapshot::Drop() {
    placement.Finish();
}
