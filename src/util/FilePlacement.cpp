#include "util/FilePlacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <regex>

#include "util/FileIo.h"

namespace {

std::string g_journalFolder;

constexpr const char* kJournalHeader = "tabron placement 1";
constexpr const char* kJournalPrefix = "placing-";
constexpr const char* kUndecidedEnding = ".journal";
constexpr const char* kDecidedEnding = ".decided";
constexpr const char* kOldEnding = ".tabron-old";
constexpr const char* kKeptEnding = ".kept";
constexpr const char* kLinkingEnding = ".kept.linking";

bool IsPresent(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool EndsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Removes the file, or the folder with everything below it, never following a link.
void RemoveTree(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        unlink(path.c_str());
        return;
    }
    if (DIR* folder = opendir(path.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                RemoveTree(path + "/" + name);
        }
        closedir(folder);
    }
    rmdir(path.c_str());
}

// Links every file below `from` to the same place below `to`, making the folders. False when one
// cannot be linked.
bool LinkTree(const std::string& from, const std::string& to) {
    if (mkdir(to.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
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
            linked = LinkTree(source, target) && linked;
        else
            linked = link(source.c_str(), target.c_str()) == 0 && linked;
    }
    closedir(folder);
    return linked;
}

// Keeps the file at `path` under `kept` as well, the name never left empty: a hard link, or a checked
// copy where the file system has none.
bool KeepBeside(const std::string& path, const std::string& kept) {
    unlink(kept.c_str());  // one a run before the journals left
    return link(path.c_str(), kept.c_str()) == 0 ||
           CopyWholeFile(path, kept, std::numeric_limits<long long>::max());
}

// Puts a file or folder set aside back at its name, replacing whatever stands there.
void PutBack(const std::string& kept, const std::string& path) {
    struct stat info, standing;
    if (lstat(kept.c_str(), &info) != 0)
        return;
    // Still the same file (kept by a link, nothing placed over it): a rename would leave both names.
    if (lstat(path.c_str(), &standing) == 0 && standing.st_dev == info.st_dev &&
        standing.st_ino == info.st_ino) {
        unlink(kept.c_str());
        return;
    }
    if (S_ISDIR(info.st_mode))
        RemoveTree(path);
    if (RenameFileOver(kept, path))
        return;
    // A full disk may refuse the rename where links still go; a kill on the way leaves the kept name
    // whole for the next try.
    const int renameError = errno;
    if (S_ISDIR(info.st_mode)) {
        RemoveTree(path);
        if (LinkTree(kept, path)) {
            RemoveTree(kept);
            return;
        }
    } else {
        unlink(path.c_str());
        if (link(kept.c_str(), path.c_str()) == 0) {
            unlink(kept.c_str());
            return;
        }
    }
    std::fprintf(stderr, "tabron: %s could not be put back as it was: %s\n", path.c_str(),
                 std::strerror(renameError));
}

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

// A new id: 16 hexadecimal digits, unlike any a journal of the folder holds.
std::string MakePlacementId() {
    static std::random_device source;
    static std::mt19937_64 numbers((static_cast<unsigned long long>(source()) << 32) ^ source() ^
                                   static_cast<unsigned long long>(getpid()));
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(numbers()));
    return id;
}

std::string JournalPath(const std::string& id, const char* ending) {
    return g_journalFolder + "/" + kJournalPrefix + id + ending;
}

// ---- the side files of this process ----

constexpr const char* kSideListPrefix = "side-files-";

std::mutex g_sideMutex;
int g_sideList = -1;         // the list's descriptor, opened at the first side file
std::string g_sideListName;  // its name in the journal folder
int g_sideWriters = 0;       // the writers at work now

// Removes the side files a list of a killed process names: only a writer's own "<name>.<n>.writing".
void RemoveListedSideFiles(const std::string& list) {
    static const std::regex writing(R"(.+\.[0-9]+\.writing)");
    std::string text;
    if (ReadWholeFile(list, text) != FileReadFailure::kNone)
        return;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string path = text.substr(at, end - at);
        if (!path.empty() && path[0] == '/' && std::regex_match(path, writing))
            unlink(path.c_str());
    }
    unlink(list.c_str());
}

}  // namespace

// A process made by fork keeps a list of its own: what it writes is its own to remove after a kill.
void ForgetSideListInChild() {
    if (g_sideList >= 0)
        close(g_sideList);
    g_sideList = -1;
    g_sideListName.clear();
    g_sideWriters = 0;
}

void NoteSideFileMade(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    ++g_sideWriters;
    if (g_journalFolder.empty() || path.find('\n') != std::string::npos)
        return;
    if (g_sideList < 0) {
        static const bool forkHandled = pthread_atfork(nullptr, nullptr, ForgetSideListInChild) == 0;
        (void)forkHandled;
        g_sideListName = kSideListPrefix + MakePlacementId() + ".list";
        g_sideList = open((g_journalFolder + "/" + g_sideListName).c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (g_sideList < 0)
            return;
    }
    const std::string line = path + "\n";
    // One write: a kill leaves the line whole or absent. A list that cannot be written only loses the
    // chance to remove this file after a kill.
    (void)write(g_sideList, line.data(), line.size());
}

void NoteSideFileEnded() {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    if (g_sideWriters > 0 && --g_sideWriters == 0 && g_sideList >= 0)
        (void)ftruncate(g_sideList, 0);
}

void SetPlacementJournalFolder(const std::string& folder) {
    g_journalFolder = folder;
}

const std::string& GetPlacementJournalFolder() {
    return g_journalFolder;
}

// ---- one change ----

void UndoPlacedFile(const CPlacedFile& file) {
    switch (file.kind) {
        case CPlacedFile::EKind::kReplace: {
            // Still under its own name, the new file never took the target's.
            const bool temporaryStood = IsPresent(file.temporary);
            if (temporaryStood)
                unlink(file.temporary.c_str());
            if (file.earlier)
                return;
            if (!file.kept.empty())
                PutBack(file.kept, file.path);
            else if (!temporaryStood && IsPresent(file.path))
                unlink(file.path.c_str());  // it took a name where nothing stood
            return;
        }
        case CPlacedFile::EKind::kRemove:
            if (!file.earlier && !file.kept.empty())
                PutBack(file.kept, file.path);
            return;
        case CPlacedFile::EKind::kMadeInPlace:
            RemoveTree(file.path);
            return;
        case CPlacedFile::EKind::kKeep:
            RemoveTree(file.path + kLinkingEnding);
            // A keep whose links were never whole left the path as it stood: nothing to put back.
            if (!file.existed)
                RemoveTree(file.path);
            else
                PutBack(file.kept, file.path);
            return;
    }
}

void FinishPlacedFile(const CPlacedFile& file) {
    switch (file.kind) {
        case CPlacedFile::EKind::kReplace:
            if (IsPresent(file.temporary))
                unlink(file.temporary.c_str());
            if (!file.kept.empty())
                unlink(file.kept.c_str());
            return;
        case CPlacedFile::EKind::kRemove:
            if (!file.kept.empty())
                RemoveTree(file.kept);
            return;
        case CPlacedFile::EKind::kMadeInPlace:
            return;
        case CPlacedFile::EKind::kKeep:
            RemoveTree(file.path + kLinkingEnding);
            RemoveTree(file.kept);
            return;
    }
}

// ---- the placement ----

CFilePlacement::~CFilePlacement() {
    if (!files.empty())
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

bool CFilePlacement::AddMadeInPlace(const std::string& path, bool synced) {
    CPlacedFile file;
    file.kind = CPlacedFile::EKind::kMadeInPlace;
    file.path = path;
    files.push_back(file);
    if (WriteJournal(synced))
        return true;
    files.pop_back();
    return false;
}

bool CFilePlacement::AddKeep(const std::string& given) {
    CPlacedFile file;
    file.kind = CPlacedFile::EKind::kKeep;
    file.path = given;
    while (file.path.size() > 1 && file.path.back() == '/')
        file.path.pop_back();  // a folder's name, so that what is kept lies beside it
    // Only a named file or folder below the root: the root, or a name relative to wherever the program
    // runs, is no set of files a command changes.
    if (file.path.size() < 2 || file.path[0] != '/')
        return false;
    file.kept = file.path + kKeptEnding;
    const std::string linking = file.path + kLinkingEnding;
    RemoveTree(file.kept);  // a run before the journals left them
    RemoveTree(linking);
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
    // A folder is linked under a name of its own first: the kept name stands only for a whole copy.
    const bool kept = folder ? LinkTree(file.path, linking) && RenameFileOver(linking, file.kept)
                             : link(file.path.c_str(), file.kept.c_str()) == 0;
    if (kept)
        return true;
    RemoveTree(linking);
    RemoveTree(file.kept);
    files.pop_back();
    return false;
}

bool CFilePlacement::Place(std::string& error) {
    for (size_t k = 0; k < files.size(); ++k) {
        CPlacedFile& file = files[k];
        if (file.kind != CPlacedFile::EKind::kReplace && file.kind != CPlacedFile::EKind::kRemove)
            continue;
        // A second change of the same path: the first keeps what stood there before.
        file.earlier = false;
        for (size_t before = 0; before < k; ++before)
            file.earlier = file.earlier || files[before].path == file.path;
        file.kept = !file.earlier && IsPresent(file.path) ? file.path + kOldEnding : std::string();
    }
    if (!WriteJournal()) {
        error = "the placement journal cannot be written in " + g_journalFolder;
        Undo();
        return false;
    }
    for (const CPlacedFile& file : files) {
        bool placed = true;
        if (file.kind == CPlacedFile::EKind::kReplace) {
            placed = (file.kept.empty() || KeepBeside(file.path, file.kept)) &&
                     RenameFileOver(file.temporary, file.path);
        } else if (file.kind == CPlacedFile::EKind::kRemove) {
            if (!file.kept.empty())
                placed = RenameFileOver(file.path, file.kept);
            else if (file.earlier && IsPresent(file.path))
                placed = unlink(file.path.c_str()) == 0;
        }
        if (!placed) {
            error = file.path + ": " + std::strerror(errno);
            Undo();
            return false;
        }
    }
    return true;
}

void CFilePlacement::Finish() {
    // Marked decided first: from then on a kill finishes it rather than undoing it.
    if (decider == EPlacementDecider::kSelf && !journal.empty()) {
        const std::string decided = JournalPath(id, kDecidedEnding);
        if (RenameFileOver(journal, decided))
            journal = decided;
    }
    for (const CPlacedFile& file : files)
        FinishPlacedFile(file);
    files.clear();
    RemoveJournal();
}

void CFilePlacement::Undo() {
    for (auto file = files.rbegin(); file != files.rend(); ++file)
        UndoPlacedFile(*file);
    files.clear();
    RemoveJournal();
}

std::string CFilePlacement::FormatJournal() const {
    std::string text = std::string(kJournalHeader) + "\n";
    text += "id\t" + id + "\n";
    text += std::string("decider\t") + (decider == EPlacementDecider::kDatabase ? "database" : "self") + "\n";
    for (const CPlacedFile& file : files)
        text += std::string("change\t") + KindName(file.kind) + "\t" + EscapeField(file.path) + "\t" +
                EscapeField(file.temporary) + "\t" + EscapeField(file.kept) + "\t" +
                (file.existed ? "1" : "0") + "\t" + (file.earlier ? "1" : "0") + "\n";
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
    if (lines.size() < 4 || lines[0] != kJournalHeader || lines.back() != "end")
        return false;
    const std::vector<std::string> idLine = SplitFields(lines[1]), deciderLine = SplitFields(lines[2]);
    if (idLine.size() != 2 || idLine[0] != "id" || idLine[1].empty() || deciderLine.size() != 2 ||
        deciderLine[0] != "decider" || (deciderLine[1] != "database" && deciderLine[1] != "self"))
        return false;
    id = idLine[1];
    decider = deciderLine[1] == "database" ? EPlacementDecider::kDatabase : EPlacementDecider::kSelf;
    for (size_t k = 3; k + 1 < lines.size(); ++k) {
        const std::vector<std::string> fields = SplitFields(lines[k]);
        CPlacedFile file;
        if (fields.size() != 7 || fields[0] != "change" || !ReadKind(fields[1], file.kind) ||
            !UnescapeField(fields[2], file.path) || !UnescapeField(fields[3], file.temporary) ||
            !UnescapeField(fields[4], file.kept) || file.path.empty())
            return false;
        file.existed = fields[5] == "1";
        file.earlier = fields[6] == "1";
        files.push_back(file);
    }
    return true;
}

bool CFilePlacement::WriteJournal(bool synced) {
    if (id.empty()) {
        do
            id = MakePlacementId();
        while (!g_journalFolder.empty() &&
               (IsPresent(JournalPath(id, kUndecidedEnding)) || IsPresent(JournalPath(id, kDecidedEnding))));
    }
    if (g_journalFolder.empty())
        return true;  // no databases' folder: nothing survives a kill but what the changes leave
    const std::string path = JournalPath(id, kUndecidedEnding);
    CFileWriter writer;
    if (!writer.Open(path))
        return false;
    if (!synced)
        writer.SkipSync();
    if (!writer.Write(FormatJournal()) || !writer.Close())
        return false;
    journal = path;
    return true;
}

void CFilePlacement::RemoveJournal() {
    if (!journal.empty())
        unlink(journal.c_str());
    journal.clear();
}

// ---- at start ----

int FinishLeftPlacements(const std::function<bool(const std::string& id, bool& committed)>& isCommitted,
                         std::vector<std::string>& unfinished) {
    unfinished.clear();
    if (g_journalFolder.empty())
        return 0;
    std::vector<std::string> names;
    if (DIR* folder = opendir(g_journalFolder.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.rfind(kSideListPrefix, 0) == 0 && EndsWith(name, ".list") && name != g_sideListName) {
                RemoveListedSideFiles(g_journalFolder + "/" + name);
                continue;
            }
            if (name.rfind(kJournalPrefix, 0) != 0)
                continue;
            if (EndsWith(name, kUndecidedEnding) || EndsWith(name, kDecidedEnding))
                names.push_back(name);
            else if (EndsWith(name, ".writing"))
                unlink((g_journalFolder + "/" + name)
                           .c_str());  // a journal never written whole: nothing it lists changed
        }
        closedir(folder);
    }
    int finished = 0;
    for (const std::string& name : names) {
        const std::string path = g_journalFolder + "/" + name;
        const bool decided = EndsWith(name, kDecidedEnding);
        const std::string named = name.substr(std::strlen(kJournalPrefix),
                                              name.size() - std::strlen(kJournalPrefix) -
                                                  std::strlen(decided ? kDecidedEnding : kUndecidedEnding));
        std::string text, id;
        EPlacementDecider decider = EPlacementDecider::kSelf;
        std::vector<CPlacedFile> files;
        if (ReadWholeFile(path, text) != FileReadFailure::kNone ||
            !CFilePlacement::ParseJournal(text, id, decider, files) || id != named) {
            std::fprintf(stderr, "tabron: the placement journal %s cannot be read; it stays\n", path.c_str());
            unfinished.push_back(named);
            continue;
        }
        bool committed = decided;
        if (!decided && decider == EPlacementDecider::kDatabase && !isCommitted(id, committed)) {
            unfinished.push_back(id);
            continue;
        }
        if (committed) {
            for (const CPlacedFile& file : files)
                FinishPlacedFile(file);
        } else {
            for (auto file = files.rbegin(); file != files.rend(); ++file)
                UndoPlacedFile(*file);
        }
        unlink(path.c_str());
        ++finished;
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
