#include "placement/FilePlacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/FileIo.h"
#include "util/PathNames.h"
#include "util/SideFiles.h"

using namespace placing;

namespace {

constexpr const char* kOldEnding = ".tabron-old";
constexpr const char* kKeptEnding = ".kept";

// What a placement sets aside for `path`: "<path>.<id><ending>".
std::string SetAsideName(const std::string& path, const std::string& id, const char* ending) {
    if (IsBroken(EPlacementBreak::kSharedSetAsideName))
        return path + ending;
    return path + "." + id + ending;
}

}  // namespace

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
        error = "the placement journals' folder " + GetPlacementJournalFolder() + " cannot be locked";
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
        error = "the placement journal cannot be written in " + GetPlacementJournalFolder();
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
            SyncFolder(GetPlacementJournalFolder());
        } else {
            // Marked decided first: from then on a kill finishes it rather than undoing it.
            const std::string decided = MakeJournalPath(id, kDecidedEnding);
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

bool CFilePlacement::WriteJournal() {
    if (id.empty())
        id = MakePlacementId();
    if (GetPlacementJournalFolder().empty())
        return true;  // no databases' folder: nothing survives a kill but what the changes leave
    if (!othersFinished)
        FinishOthersFirst();
    const std::string path = journal.empty() ? MakeJournalPath(id, kUndecidedEnding) : journal;
    int written = -1;
    if (!WriteJournalFile(path, FormatJournal(), written))
        return false;
    if (lock >= 0)
        close(lock);  // the earlier version, no longer under the name
    lock = written;
    journal = path;
    return true;
}

void CFilePlacement::FinishOthersFirst() {
    othersFinished = true;
    if (GetPlacementJournalFolder().empty())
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
