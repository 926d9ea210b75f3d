/*
 * Turns a placement's list of changes into journal text and back, writes and removes the journal
 * files, tells whether a file on the disk is still the one recorded, and holds the lock on the
 * journal folder. SetPlacementJournalFolder comes first: journal paths, the folder identity and
 * CTargetsLock all read the folder from the shared placement state. Parsing marks each change with
 * how far its recorded identity can be relied on, and undo later passes that mark to IsSameFile.
 * Within the process the lock is one shared hold, counted by depth; between processes it is a
 * flock on the folder.
 */
#include "placement/PlacementJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>

#include "util/DatabaseFiles.h"
#include "util/FileIo.h"
#include "util/PathNames.h"
#include "util/SideFiles.h"

using namespace placing;

namespace {

// The writer uses this header alone, while the parser takes all three. The header decides whether
// a folder line is expected and how many fields a change line has, so a change of layout needs a
// header of its own.
constexpr const char* kJournalHeader = "tabron placement 3";
constexpr const char* kSecondJournalHeader = "tabron placement 2";  // no folder identity
constexpr const char* kFirstJournalHeader = "tabron placement 1";   // absolute paths, no identities

// A digest of a file's bytes: no guard against a forger, only a way to know a copy from another file.
unsigned long long DigestBytes(const unsigned char* bytes, size_t size) {
    // The size is mixed in first, so contents of different lengths start from different values.
    // With size 0 neither loop runs, which is why a null pointer may be passed.
    unsigned long long hash = 0x9E3779B97F4A7C15ull ^ size;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        unsigned long long word;
        // Copied rather than cast, since the bytes need not be aligned for a word. The word takes
        // the machine's byte order, so a digest compares only between machines of the same order.
        std::memcpy(&word, bytes + at, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    // The bytes that fill no whole word: a file of 13 bytes gives one word above and five single
    // bytes here.
    for (; at < size; ++at)
        hash = (hash ^ bytes[at]) * 0x100000001B3ull;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 29);
}

// The digest of the open regular file of `size` bytes, read through a mapping.
bool DigestFile(int descriptor, long long size, unsigned long long& digest) {
    // mmap refuses a length of zero, so an empty file gets its digest without a mapping instead of
    // counting as unreadable.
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
        // The percent sign is escaped too, or a name that really contains "%09" would be read back
        // with a tab in it.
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
    // "a%09b" gives 'a', then a tab from the digits "09", then 'b'. A percent sign without two
    // hexadecimal digits after it, as in "a%4", makes the whole field invalid; that check also
    // keeps std::stoi from throwing.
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

// The program folder's device and inode, "" when unknown: what tells a journal's own folder from a copy.
std::string FormatRootIdentity() {
    // An empty result is written as it is, and the parser then takes the journal as coming from
    // elsewhere, so files are also compared by their contents.
    struct stat info;
    const std::string& root = GetPlacementState().GetProgramFolder();
    if (root.empty() || stat(root.c_str(), &info) != 0)
        return std::string();
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// Empty fields are kept, since the parser counts fields and finds them by position: "a\t\tb" gives
// three, and an empty line gives one empty field.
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

// These words are part of the journal's format: renaming one makes journals already on the disk
// unreadable. A new kind needs a case here, or it is written as "keep", and a place in ReadKind's
// list.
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

constexpr int kTargetsPollMs = 5;

// The flock belongs to the open folder, not to a thread, so the process opens it once and counts
// nested holds. The mutex keeps other threads out and guards the two other members.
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

// Numbers the names journals are written under, so that two writes in this process do not share
// one.
std::atomic<unsigned> g_journalWrites{0};

}  // namespace

std::string CFileIdentity::Format() const {
    if (!known)
        return std::string();
    // The longest text is 100 characters: three numbers of 20, the digest's 16, the time's 20 and
    // four colons. An unknown identity is an empty field, which Parse accepts as unknown.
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
    // %n stores how many characters were read so far and does not count in sscanf's result.
    // "5:ff:1:2" reads four values and sets used to 8, the whole length; "5:ff:1:2:x" also reads
    // four with used at 8, but is 10 long and is refused.
    int used = 0, usedWithTime = 0;
    // Written with the time of writing since it was kept, without it before.
    const int read = std::sscanf(text.c_str(), "%lld:%16llx:%llu:%llu%n:%lld%n", &size, &digest, &device,
                                 &inode, &used, &modified, &usedWithTime);
    if (read == 5)
        used = usedWithTime;
    if (read < 4 || used != static_cast<int>(text.size()) || size < 0 || modified < 0)
        return false;
    identity = CFileIdentity{true, size, digest, device, inode, modified};
    return true;
}

bool ReadFileIdentity(const std::string& path, CFileIdentity& identity) {
    identity = CFileIdentity();
    // A symbolic link is refused here and anything but a regular file below, so an identity never
    // describes what a link points to.
    const int descriptor = OpenUnheldFile(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    struct stat info;
    const bool read = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                      DigestFile(descriptor, info.st_size, identity.digest);
    close(descriptor);
    if (!read)
        return false;
    // Set once the digest is read: after any failure the identity stays unknown, and IsSameFile
    // matches nothing against it.
    identity.known = true;
    identity.size = info.st_size;
    identity.device = static_cast<unsigned long long>(info.st_dev);
    identity.inode = static_cast<unsigned long long>(info.st_ino);
    identity.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return true;
}

bool IsSameFile(const std::string& path, const CFileIdentity& identity, bool copyCounts) {
    // The cheap tests come first: type and size, then device, inode and time. The contents are
    // read only when a copy may count and those do not settle it.
    struct stat info;
    if (!identity.known || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != identity.size)
        return false;
    const long long modified =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    // A recorded time of 0 means none was recorded, and then device and inode are enough. With a
    // time, a file rewritten in place at the same size no longer matches here.
    if (static_cast<unsigned long long>(info.st_dev) == identity.device &&
        static_cast<unsigned long long>(info.st_ino) == identity.inode &&
        (identity.modified == 0 || identity.modified == modified))
        return true;
    if (!copyCounts)
        return false;
    // In a copied folder the inodes and perhaps the times differ, so equal size and digest stand
    // for the same file.
    CFileIdentity now;
    return ReadFileIdentity(path, now) && now.size == identity.size && now.digest == identity.digest;
}

// ---- the journal folder ----

void SetPlacementJournalFolder(const std::string& folder) {
    CPlacementState& state = GetPlacementState();
    if (folder != state.GetJournalFolder()) {
        // The list belongs to the folder it lies in; a new one is made in the new folder when needed.
        CloseOwnSideList();
    }
    // The program folder is taken to be the parent of the journal folder. "/" and "." are no
    // usable root and become empty, which leaves the folder identity empty as well.
    std::string root = folder.empty() ? std::string() : GetParentFolder(folder);
    if (root == "/" || root == ".")
        root.clear();
    state.SetFolders(folder, root);
}

const std::string& GetPlacementJournalFolder() {
    return GetPlacementState().GetJournalFolder();
}

// ---- the journal ----

std::string FormatPlacementJournal(const std::string& id, EPlacementDecider decider,
                                   const std::vector<CPlacedFile>& files) {
    // The order of lines is fixed, as the parser finds the first ones by position: header, id,
    // decider, folder, the changes, then "end". The id is written unescaped, so it must hold no
    // tab or line end.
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

bool ParsePlacementJournal(const std::string& text, std::string& id, EPlacementDecider& decider,
                           std::vector<CPlacedFile>& files) {
    // On false the results may be partly filled, for instance with the changes before a bad line,
    // so a caller must not use them then.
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
    // Four lines are the least an older format can have: header, id, decider and "end". The last
    // one shows that the list was not cut short between two lines.
    if (lines.size() < 4 ||
        (lines[0] != kJournalHeader && lines[0] != kSecondJournalHeader && lines[0] != kFirstJournalHeader) ||
        lines.back() != "end")
        return false;
    const bool first = lines[0] == kFirstJournalHeader;
    // The index of the first change line: 3 after header, id and decider, 4 when a folder line
    // follows them.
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
    // Stops before the closing "end". One bad change line refuses the whole journal, so no part of
    // a list is acted upon.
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
        // A first-format journal has no identities, so undo can judge only by whether the new file
        // has left its temporary name.
        file.legacy = first;
        file.elsewhere = elsewhere;
        files.push_back(file);
    }
    return true;
}

std::vector<std::string> ListPlacementJournalIds() {
    // The whole name must match, so a journal still under its ".writing" name is not listed. An id
    // whose ".journal" and ".decided" files both stand is listed twice.
    static const std::regex journal(R"(placing-([0-9a-f]{16})\.(journal|decided))");
    std::vector<std::string> ids;
    const std::string& journalFolder = GetPlacementJournalFolder();
    if (DIR* folder = journalFolder.empty() ? nullptr : opendir(journalFolder.c_str())) {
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

CTargetsLock::CTargetsLock(int waitMs) {
    CTargetsHold& hold = TargetsHold();
    // Taken before the depth is looked at. It waits without limit for another thread of this
    // process; waitMs bounds only the wait for another process. The same thread may enter again.
    hold.lock.lock();
    const std::string& journalFolder = GetPlacementJournalFolder();
    if (hold.depth == 0 && !journalFolder.empty() && !IsBroken(EPlacementBreak::kTargetsLockSkipped)) {
        const int folder = open(journalFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool locked = false;
        // With waitMs at 12 the lock is tried at 0, 5, 10 and 15 ms, then given up; with 0 it is
        // tried once. An error other than a lock held elsewhere or an interrupted call ends the
        // loop at once.
        for (int waited = 0; folder >= 0 && !locked; waited += kTargetsPollMs) {
            locked = flock(folder, LOCK_EX | LOCK_NB) == 0;
            if (locked || (errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs)
                break;
            usleep(kTargetsPollMs * 1000);
        }
        // Also reached when the folder could not be opened. The mutex is given back here because
        // the destructor does nothing for a lock that is not held.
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
    // Only the outermost hold closes the folder, which releases the flock. The folder is -1 when
    // the hold was taken without one. The mutex goes last, so that the next thread finds the hold
    // already reset.
    if (--hold.depth == 0 && hold.folder >= 0) {
        close(hold.folder);
        hold.folder = -1;
    }
    hold.lock.unlock();
}

namespace placing {

// A new id: 16 hexadecimal digits.
std::string MakePlacementId() {
    return GetPlacementState().MakeId();
}

std::string MakeJournalPath(const std::string& id, const char* ending) {
    return GetPlacementJournalFolder() + "/" + kJournalPrefix + id + ending;
}

// On success the descriptor stays open and passes to the caller: its lock belongs to the file, not
// the name, and so outlives the rename. On failure it is -1 and a journal already at the path is
// untouched.
bool WriteJournalFile(const std::string& path, const std::string& text, int& descriptor) {
    descriptor = -1;
    std::string writing;
    const int file = MakeLockedFile(
        [&path] { return path + "." + std::to_string(++g_journalWrites) + ".writing"; }, 0, writing);
    if (file < 0)
        return false;
    int code = 0;
    // The bytes are synced before the rename, or a power cut could leave the journal's name on a
    // file without its text. A failed step skips those after it.
    if (!WriteAll(file, text.data(), text.size(), code) || fsync(file) != 0 ||
        rename(writing.c_str(), path.c_str()) != 0) {
        unlink(writing.c_str());
        close(file);
        return false;
    }
    // The rename itself lasts only once the folder is synced, and the changes listed must not
    // begin before that.
    SyncFolder(GetParentFolder(path));
    descriptor = file;
    return true;
}

bool ReadJournalFile(const std::string& path, std::string& id, EPlacementDecider& decider,
                     std::vector<CPlacedFile>& files) {
    std::string text;
    return ReadWholeFile(path, text) == FileReadFailure::kNone &&
           ParsePlacementJournal(text, id, decider, files);
}

bool RemoveJournal(const std::string& path, bool succeeded, bool undone) {
    if (IsBroken(EPlacementBreak::kJournalGoesAfterFailedStep))
        succeeded = UnlinkGone(path);
    // A journal that cannot be removed counts as a failure too, since the next opening will find
    // it and act on it again.
    if (succeeded && !UnlinkGone(path))
        succeeded = false;
    if (!succeeded) {
        Report("the files of the placement journal " + path + " could not all be " +
               (undone ? "put back" : "kept") + "; it stays for the next opening");
        return false;
    }
    // An undone journal that came back after a power cut would undo again what later commands made.
    if (undone)
        SyncFolder(GetPlacementJournalFolder());
    return true;
}

}  // namespace placing
