#pragma once
// The lowest layer of the file placement (placement/): its state, one object for the whole process, and
// the locked files its journals and lists are made of. Above it, from the bottom: util/SideFiles.h (the
// files written beside their targets, listed in the journal folder), util/FileIo.h (whose writers name
// their files so), then placement/PlacementJournal.h, placement/PlacedFiles.h,
// placement/PlacementRecovery.h and placement/FilePlacement.h.
//
// The state is set at start: the journal folder when the databases are opened
// (SetPlacementJournalFolder, placement/PlacementJournal.h), the reporter with the program's log
// (SetPlacementReporter). Until the journal folder is set, nothing is journaled or listed. Reading it
// takes no lock: it is set before the commands that read it run.

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// For the tests of the recovery sweeps only: one rule of the placement broken on purpose, so that they
// show the sweep finds it.
enum class EPlacementBreak {
    kNone,
    kUndoIgnoresIdentity,         // undo takes whatever stands at a target for the file it placed
    kSharedSetAsideName,          // what is set aside is named without the placement's id
    kJournalGoesAfterFailedStep,  // the journal goes though a step of its ending failed
    kAbsolutePaths,               // paths inside the program folder are journaled absolute
    kNoFolderSyncAfterRename,     // the folders of the new files are not synced after they take their names
    kLockLoss,                    // the main database's file opened and closed with a plain descriptor before
                                  // a journal is decided, dropping the locks of the process's connections
    kLookBeforeSettle,          // a placement looks at its targets before it finishes the abandoned journals
    kCannotTellIsNotCommitted,  // a journal whose decider cannot tell is undone, as if not committed
    kNoFolderSyncInRecovery,    // recovery's journal goes before the folders it changed are synced
    kSweepLiveSideLists,        // a side-file list is swept without taking its lock, a live process's too
    kTargetsLockSkipped,        // the journals' folder lock (CTargetsLock) answers held without being taken
};
void BreakPlacementRule(EPlacementBreak rule);

// Where a step of recovery that failed, or a change left as another command made it, is told (the
// program's log); standard error too, always.
void SetPlacementReporter(std::function<void(const std::string& message)> reporter);

class CPlacementState {
  public:
    // The folder the journals and the side-file lists lie in (the databases' folder), and the program
    // folder, its parent, whose paths they name relative to it; empty when not set (a root-level
    // folder has no program folder).
    const std::string& GetJournalFolder() const { return journalFolder; }
    const std::string& GetProgramFolder() const { return programFolder; }
    void SetFolders(const std::string& journal, const std::string& program);

    // A number of the process's random source; a process made by fork draws numbers of its own, so
    // that its ids and side names never meet its parent's.
    unsigned long long DrawNumber();
    // A new id: 16 hexadecimal digits.
    std::string MakeId();

    // Tells the user: standard error, and the program's log through the reporter.
    void Report(const std::string& message);
    void SetReporter(std::function<void(const std::string& message)> reporter);

    bool IsBroken(EPlacementBreak rule) const { return broken.load(std::memory_order_relaxed) == rule; }
    void Break(EPlacementBreak rule) { broken.store(rule); }

    // A path as a journal or a side-file list names it: relative to the program folder when inside it,
    // so that the folder may move; absolute when outside (a path the user chose).
    std::string ToJournalPath(const std::string& path) const;
    // A path so named, where the program folder now lies; false for a relative one with no folder known.
    bool FromJournalPath(const std::string& named, std::string& path) const;

  private:
    std::string journalFolder;
    std::string programFolder;
    std::mutex randomMutex;
    std::mutex reporterMutex;
    std::function<void(const std::string&)> reporter;
    std::atomic<EPlacementBreak> broken{EPlacementBreak::kNone};
};

// The one state of the process. Never destroyed: a placement may be undone while the program ends.
CPlacementState& GetPlacementState();

namespace placing {

inline bool IsBroken(EPlacementBreak rule) {
    return GetPlacementState().IsBroken(rule);
}
inline void Report(const std::string& message) {
    GetPlacementState().Report(message);
}
inline std::string ToJournalPath(const std::string& path) {
    return GetPlacementState().ToJournalPath(path);
}
inline bool FromJournalPath(const std::string& named, std::string& path) {
    return GetPlacementState().FromJournalPath(named, path);
}
bool EndsWith(const std::string& text, const std::string& ending);
// Removes a name; true when it is gone (it may never have been there).
bool UnlinkGone(const std::string& path);
// Whether two files' states name the same file.
bool IsSameInode(const struct stat& a, const struct stat& b);
// Takes the lock of the open file without waiting: false when another holds it, or when `path` no
// longer names the file locked (an opening removed it, taking it for one a dead process left).
bool LockWhileNamed(int descriptor, const std::string& path);
// Makes a file under the first name `nextName` gives that none holds yet (`extraFlags` added to the
// open), locked while it holds that name; its descriptor, or -1 when none can be made.
int MakeLockedFile(const std::function<std::string()>& nextName, int extraFlags, std::string& path);

}  // namespace placing
