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

#include "util/FileIo.h"
#include "util/Files.h"

namespace {

std::string g_journalFolder;
std::string g_root;  // the program folder: the journal folder's parent

PlacementDecider g_decider;
std::function<void(const std::string&)> g_reporter;
std::mutex g_hooksMutex;

constexpr const char* kJournalHeader = "tabron placement 2";
constexpr const char* kFirstJournalHeader = "tabron placement 1";  // absolute paths, no identities
constexpr const char* kJournalPrefix = "placing-";
constexpr const char* kUndecidedEnding = ".journal";
constexpr const char* kDecidedEnding = ".decided";
constexpr const char* kOldEnding = ".tabron-old";
constexpr const char* kKeptEnding = ".kept";
constexpr const char* kLinkingSuffix = ".linking";  // a kept name's folder while its links are made
constexpr const char* kSideListPrefix = "side-files-";

std::atomic<EPlacementBreak> g_break{EPlacementBreak::kNone};

bool IsBroken(EPlacementBreak rule) {
    return g_break.load(std::memory_order_relaxed) == rule;
}

void Report(const std::string& message) {
    std::fprintf(stderr, "tabron: %s\n", message.c_str());
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        reporter = g_reporter;
    }
    if (reporter)
        reporter(message);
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

// Removes a name; true when it is gone (it may never have been there).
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

void ForgetSideListInChild();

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

// Opens the file at `path` and takes its lock: false when another holds it (a live placement or
// process, or another opening finishing it) or it is gone.
bool TakeAbandoned(const std::string& path, int& descriptor) {
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    if (LockWhileNamed(descriptor, path))
        return true;
    close(descriptor);
    descriptor = -1;
    return false;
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

// ---- the side files of this process ----

std::mutex g_sideMutex;
int g_sideList = -1;                      // the list's descriptor (locked), opened at the first side file
std::string g_sideListPath;               // its path
std::set<std::string> g_sideOutstanding;  // listed, neither placed nor removed yet
std::string g_sideToken;                  // this process's part of the side names
unsigned long long g_sideCount = 0;

const std::regex& SideNamePattern() {
    static const std::regex pattern(R"(.+\.[0-9]{10,}\.(writing|writing\.xlsx|tabron-new))");
    return pattern;
}

void MakeSideToken() {
    std::lock_guard<std::mutex> lock(g_randomMutex);
    char token[16];
    std::snprintf(token, sizeof token, "%09llu",
                  static_cast<unsigned long long>(RandomNumbers()() % 1000000000ull));
    g_sideToken = token;
    g_sideCount = 0;
}

// Opens this process's list, locked; false when it cannot be made.
bool OpenSideList() {
    std::string path;
    const int file = MakeLockedFile(
        [] { return g_journalFolder + "/" + kSideListPrefix + MakePlacementId() + ".list"; }, O_APPEND, path);
    if (file < 0)
        return false;
    g_sideList = file;
    g_sideListPath = path;
    return true;
}

// Removes the side files the list of an ended process names: only names MakeSideFileName gives, so
// nothing else can go. True when every one is gone.
bool RemoveListedSideFiles(const std::string& list) {
    std::string text;
    if (ReadWholeFile(list, text) != FileReadFailure::kNone)
        return false;
    bool removed = true;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string path = text.substr(at, end - at);
        if (!path.empty() && path[0] == '/' && IsSideFileName(GetPathFileName(path)))
            removed = UnlinkGone(path) && removed;
    }
    return removed;
}

// This process's list closed, and removed too when `remove`.
void CloseSideListLocked(bool remove) {
    if (g_sideList >= 0) {
        if (remove)
            unlink(g_sideListPath.c_str());
        close(g_sideList);
    }
    g_sideList = -1;
    g_sideListPath.clear();
}

// A process made by fork keeps a list of its own and names of its own: what it writes is its own to
// remove after a kill.
void ForgetSideListInChild() {
    RandomNumbers().seed(MakeSeed());
    CloseSideListLocked(false);
    g_sideOutstanding.clear();
    g_sideToken.clear();
}

void EndSideFileListLocked() {
    for (const std::string& path : g_sideOutstanding)
        if (IsSideFileName(GetPathFileName(path)))
            unlink(path.c_str());
    g_sideOutstanding.clear();
    CloseSideListLocked(true);
}

// Keeps the changes (what was set aside goes) or puts them back in reverse order, the folders changed
// synced before the journal can go: a copy set aside that a power cut brought back after its journal
// went would stay for good. True when every step succeeded.
bool SettlePlacedFiles(const std::vector<CPlacedFile>& files, bool keep) {
    std::vector<std::string> folders;
    bool done = true;
    if (keep) {
        for (const CPlacedFile& file : files)
            done = FinishPlacedFile(file, folders) && done;
    } else {
        for (auto file = files.rbegin(); file != files.rend(); ++file)
            done = UndoPlacedFile(*file, folders) && done;
    }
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

// Finishes one journal an ended placement left, its lock held; true when it is gone.
bool FinishJournal(const std::string& path, const std::string& named, bool decided,
                   const PlacementDecider& decide, std::string& id) {
    id = named;
    std::string text;
    EPlacementDecider decider = EPlacementDecider::kSelf;
    std::vector<CPlacedFile> files;
    if (ReadWholeFile(path, text) != FileReadFailure::kNone ||
        !CFilePlacement::ParseJournal(text, id, decider, files) || id != named) {
        id = named;
        Report("the placement journal " + path + " cannot be read; it stays");
        return false;
    }
    bool committed = decided;
    if (!decided && decider == EPlacementDecider::kDatabase && !(decide && decide(id, committed)))
        return false;
    return RemoveJournal(path, SettlePlacedFiles(files, committed), !committed);
}

}  // namespace

void BreakPlacementRule(EPlacementBreak rule) {
    g_break.store(rule);
}

// ---- identities ----

std::string CFileIdentity::Format() const {
    if (!known)
        return std::string();
    char text[96];
    std::snprintf(text, sizeof text, "%lld:%016llx:%llu:%llu", size, digest, device, inode);
    return text;
}

bool CFileIdentity::Parse(const std::string& text, CFileIdentity& identity) {
    identity = CFileIdentity();
    if (text.empty())
        return true;
    long long size = -1;
    unsigned long long digest = 0, device = 0, inode = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%lld:%16llx:%llu:%llu%n", &size, &digest, &device, &inode, &used) != 4 ||
        used != static_cast<int>(text.size()) || size < 0)
        return false;
    identity.known = true;
    identity.size = size;
    identity.digest = digest;
    identity.device = device;
    identity.inode = inode;
    return true;
}

bool ReadFileIdentity(const std::string& path, CFileIdentity& identity) {
    identity = CFileIdentity();
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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
    return true;
}

bool IsSameFile(const std::string& path, const CFileIdentity& identity) {
    struct stat info;
    if (!identity.known || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != identity.size)
        return false;
    if (static_cast<unsigned long long>(info.st_dev) == identity.device &&
        static_cast<unsigned long long>(info.st_ino) == identity.inode)
        return true;
    CFileIdentity now;
    return ReadFileIdentity(path, now) && now.size == identity.size && now.digest == identity.digest;
}

// ---- hooks and folders ----

void SetPlacementJournalFolder(const std::string& folder) {
    if (folder != g_journalFolder) {
        // The list belongs to the folder it lies in; a new one is made in the new folder when needed.
        std::lock_guard<std::mutex> lock(g_sideMutex);
        CloseSideListLocked(true);
    }
    g_journalFolder = folder;
    g_root = folder.empty() ? std::string() : GetParentFolder(folder);
    if (g_root == "/" || g_root == ".")
        g_root.clear();
}

const std::string& GetPlacementJournalFolder() {
    return g_journalFolder;
}

void SetPlacementDecider(PlacementDecider decider) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_decider = std::move(decider);
}

void SetPlacementReporter(std::function<void(const std::string& message)> reporter) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_reporter = std::move(reporter);
}

// ---- side files ----

std::string MakeSideFileName(const std::string& target, const std::string& ending) {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    if (g_sideToken.empty())
        MakeSideToken();
    const std::string name = target + "." + g_sideToken + std::to_string(++g_sideCount) + "." + ending;
    g_sideOutstanding.insert(name);
    if (g_journalFolder.empty() || name.find('\n') != std::string::npos ||
        (g_sideList < 0 && !OpenSideList()))
        return name;
    const std::string line = name + "\n";
    // One write: a kill leaves the line whole or absent. A list that cannot be written only loses the
    // chance to remove this file after a kill.
    (void)write(g_sideList, line.data(), line.size());
    return name;
}

bool IsSideFileName(const std::string& name) {
    return std::regex_match(name, SideNamePattern());
}

void NoteSideFileEnded(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    if (g_sideOutstanding.erase(path) == 0 || !g_sideOutstanding.empty() || g_sideList < 0)
        return;
    (void)ftruncate(g_sideList, 0);
}

bool RemoveSideFile(const std::string& path) {
    // One that stays is left listed, for the end of the process or the next opening to remove.
    if (!UnlinkGone(path))
        return false;
    NoteSideFileEnded(path);
    return true;
}

void EndSideFileList() {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    EndSideFileListLocked();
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
                                  ? IsSameFile(file.path, file.placed)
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
                if (IsSameFile(file.path, file.placed)) {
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
    const bool done = SettlePlacedFiles(files, false);
    EndTemporaries();
    files.clear();
    return EndJournal(done, true);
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
    if (lines.size() < 4 || (lines[0] != kJournalHeader && lines[0] != kFirstJournalHeader) ||
        lines.back() != "end")
        return false;
    const bool first = lines[0] == kFirstJournalHeader;
    const std::vector<std::string> idLine = SplitFields(lines[1]), deciderLine = SplitFields(lines[2]);
    if (idLine.size() != 2 || idLine[0] != "id" || idLine[1].empty() || deciderLine.size() != 2 ||
        deciderLine[0] != "decider" || (deciderLine[1] != "database" && deciderLine[1] != "self"))
        return false;
    id = idLine[1];
    decider = deciderLine[1] == "database" ? EPlacementDecider::kDatabase : EPlacementDecider::kSelf;
    for (size_t k = 3; k + 1 < lines.size(); ++k) {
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
        files.push_back(file);
    }
    return true;
}

bool CFilePlacement::WriteJournal() {
    if (id.empty())
        id = MakePlacementId();
    if (g_journalFolder.empty())
        return true;  // no databases' folder: nothing survives a kill but what the changes leave
    if (journal.empty()) {
        // Before this placement's first change, what others abandoned is finished: their files may be
        // the ones this one changes.
        PlacementDecider decide;
        {
            std::lock_guard<std::mutex> hooks(g_hooksMutex);
            decide = g_decider;
        }
        std::vector<std::string> unfinished;
        FinishAbandonedPlacements(decide, unfinished);
    }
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

// ---- what others left ----

std::vector<std::string> ListPlacementJournalIds() {
    static const std::regex journal(R"(placing-([0-9a-f]{16})\.(journal|decided))");
    std::vector<std::string> ids;
    if (DIR* folder = g_journalFolder.empty() ? nullptr : opendir(g_journalFolder.c_str())) {
        std::smatch match;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (std::regex_match(name, match, journal))
                ids.push_back(match[1]);
        }
        closedir(folder);
    }
    return ids;
}

int FinishAbandonedPlacements(const PlacementDecider& decide, std::vector<std::string>& unfinished) {
    unfinished.clear();
    if (g_journalFolder.empty())
        return 0;
    std::vector<std::string> names, others;
    std::string ownList;
    {
        std::lock_guard<std::mutex> lock(g_sideMutex);
        ownList = g_sideListPath;
    }
    if (DIR* folder = opendir(g_journalFolder.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            const std::string path = g_journalFolder + "/" + name;
            const bool list = name.rfind(kSideListPrefix, 0) == 0 && EndsWith(name, ".list");
            const bool journal = name.rfind(kJournalPrefix, 0) == 0;
            if ((!list && !journal) || path == ownList)
                continue;
            if (journal && (EndsWith(name, kUndecidedEnding) || EndsWith(name, kDecidedEnding))) {
                names.push_back(name);
                continue;
            }
            if (list || EndsWith(name, ".writing"))
                others.push_back(name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    int finished = 0;
    for (const std::string& name : names) {
        const std::string path = g_journalFolder + "/" + name;
        const bool decided = EndsWith(name, kDecidedEnding);
        const std::string named = name.substr(std::strlen(kJournalPrefix),
                                              name.size() - std::strlen(kJournalPrefix) -
                                                  std::strlen(decided ? kDecidedEnding : kUndecidedEnding));
        int held = -1;
        if (!TakeAbandoned(path, held))
            continue;  // a live placement's, or another opening's at work on it
        std::string id;
        if (FinishJournal(path, named, decided, decide, id))
            ++finished;
        else
            unfinished.push_back(id);
        close(held);
    }
    // Then the lists of ended processes, and the journals their writers never put under their names
    // (nothing they list changed): each goes once what it names is. A journal's new files still stood
    // under their own names while it was finished.
    for (const std::string& name : others) {
        const std::string path = g_journalFolder + "/" + name;
        int held = -1;
        if (!TakeAbandoned(path, held))
            continue;
        if (EndsWith(name, ".writing") || RemoveListedSideFiles(path))
            unlink(path.c_str());
        close(held);
    }
    return finished;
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
