#pragma once
// Files that change together, with a transaction of the databases or among themselves, and a kill or a
// power cut at any moment. Before the first of them changes, a journal in the databases' folder lists
// every change with what undoes it, synced with its folder. The changes are then decided as one: kept
// (the old files set aside go) or undone (the old files come back, the new ones go).
//
// A placing process holds a lock on its journal for as long as the placement lives. A journal whose
// lock can be taken was abandoned: its process died, or a step of its ending failed. Whoever opens the
// program folder next, and every placement before its first change, finishes the abandoned journals one
// at a time, each under its lock: kept when its decider committed it, undone when not. A step that fails
// leaves the journal for the next try; a journal goes only once every step of it succeeded.
//
// Recovery touches only what the placement made: a new file's identity (size, digest, device and inode)
// is journaled, and undo removes or replaces a target only while it is still that file. What a
// placement sets aside carries the placement's id in its name, so two placements never share one.
// Paths inside the program folder are journaled relative to it: a folder moved or copied after a kill
// is mended where it now lies, and never changes the files of another folder.
//
// Who decides a placement:
//   kDatabase  the main database: the placement's id is written in the command's transaction, so the
//              changes stand exactly when that transaction committed;
//   kSelf      the placement itself: Finish marks its journal decided before anything of it goes.

#include <functional>
#include <string>
#include <vector>

enum class EPlacementDecider { kDatabase, kSelf };

// What a file is: its size and a digest of its bytes (kept by a copy or a move), and the device and
// inode it lies on (kept by a rename).
struct CFileIdentity {
    bool known = false;
    long long size = 0;
    unsigned long long digest = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;

    std::string Format() const;  // empty when not known
    static bool Parse(const std::string& text, CFileIdentity& identity);
};

// The identity of the regular file at `path` (a link is not followed). False when there is none or it
// cannot be read.
bool ReadFileIdentity(const std::string& path, CFileIdentity& identity);
// Whether the regular file at `path` is the file `identity` names: the same device and inode and size,
// or the same size and digest (a copy of it).
bool IsSameFile(const std::string& path, const CFileIdentity& identity);

// One change of a placement. Paths are absolute in memory.
struct CPlacedFile {
    enum class EKind {
        kReplace,      // `temporary` takes the name `path`
        kRemove,       // `path` goes
        kMadeInPlace,  // the command makes `path` itself; it goes when the placement is undone
        kKeep,         // whatever stands at `path` (a file or a folder) comes back when undone
    };
    EKind kind = EKind::kReplace;
    std::string path;
    std::string temporary;  // kReplace: the new file until it takes its name
    // What stood at `path`, set aside while the placement is undecided; empty when nothing stood there
    // or an earlier change of the same path keeps it.
    std::string kept;
    bool existed = false;  // kKeep: something stood at `path`
    bool earlier = false;  // an earlier change of the same path puts back what stood there
    bool legacy = false;   // read from a journal written before identities were kept
    // kReplace: the new file; kMadeInPlace: the file made, once the placement is placed. Unknown for a
    // folder, and for a file made in place before then.
    CFileIdentity placed;
};

// The changes of one placement, in the order they are made.
class CFilePlacement {
  public:
    explicit CFilePlacement(EPlacementDecider decider) : decider(decider) {}
    // A placement neither finished nor undone is undone.
    ~CFilePlacement();
    CFilePlacement(const CFilePlacement&) = delete;
    CFilePlacement& operator=(const CFilePlacement&) = delete;

    bool IsEmpty() const { return files.empty(); }
    // The placement's id, given when its journal is first written (empty before).
    const std::string& Id() const { return id; }

    // A change to be made by Place: a file written under `temporary` that takes the name `path`, or (no
    // temporary) `path` that goes. Nothing is journaled yet.
    void AddReplace(const std::string& temporary, const std::string& path);
    void AddRemove(const std::string& path);
    // The command is about to make `path` (a file, or a folder with what it will hold) in place:
    // journaled before, so that a kill leaves no such file of an undone placement. False when the
    // journal cannot be written.
    [[nodiscard]] bool AddMadeInPlace(const std::string& path);
    // Keeps what stands at `path` (a file, a folder with everything below it, or nothing) so that Undo
    // brings it back: journaled first, then kept by hard links beside it ("<path>.<id>.kept"), synced.
    // False, nothing kept of it, when the journal or the links cannot be written or `path` is no
    // absolute name below the root.
    [[nodiscard]] bool AddKeep(const std::string& path);

    // Makes the replacements and removals: the journal is written (synced) listing every change with
    // the new files' identities, each old file is set aside ("<path>.<id>.tabron-old") and synced, then
    // each new one takes its name and the folders are synced. False, with `error` naming the file, when
    // one cannot: every change of the placement is undone then.
    [[nodiscard]] bool Place(std::string& error);
    // The changes stay: a kDatabase placement first makes its decider's commit durable (the databases'
    // folder synced), a kSelf journal is marked decided; the old files set aside go, then the journal.
    // False when a step failed: the journal is left for the next opening to finish.
    bool Finish();
    // The changes are undone in reverse order, their folders synced, then the journal goes. False when
    // a step failed: the journal is left for the next opening to finish.
    bool Undo();

    // The journal's text, and the changes a journal's text lists (false when it is no whole journal).
    std::string FormatJournal() const;
    static bool ParseJournal(const std::string& text, std::string& id, EPlacementDecider& decider,
                             std::vector<CPlacedFile>& files);

  private:
    bool WriteJournal();
    // The new files' side names no longer listed: journaled, placed or gone.
    void EndTemporaries() const;
    // Once every step succeeded: the journal goes (synced when `undone`); else it is left, abandoned.
    bool EndJournal(bool succeeded, bool undone);

    EPlacementDecider decider;
    std::vector<CPlacedFile> files;
    std::string id;
    std::string journal;  // its path once written
    int lock = -1;        // the open journal whose lock marks it as this process's
};

// The folder the journals are written in (the databases' folder, directly below the program folder,
// whose paths the journals name relative to it), set when the databases are opened. Until it is set,
// nothing is journaled.
void SetPlacementJournalFolder(const std::string& folder);
const std::string& GetPlacementJournalFolder();

// Asks whether the transaction that recorded a kDatabase placement's id committed: false when that
// cannot be told now (the journal stays for a later try).
using PlacementDecider = std::function<bool(const std::string& id, bool& committed)>;
// The decider every placement asks before its first change, when it finishes what others abandoned.
void SetPlacementDecider(PlacementDecider decider);
// Where a step of recovery that failed, or a change left as another command made it, is told (the
// program's log); standard error too, always.
void SetPlacementReporter(std::function<void(const std::string& message)> reporter);

// Undoes one change, or finishes it: idempotent, it looks at what stands on the disk. False when a
// step failed (what is left is for the next try). The folders touched are added to `folders`.
bool UndoPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders);
bool FinishPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders);

// Finishes what dead or failed placements left in the journal folder, one at a time under its lock,
// leaving alone what a live placement holds: the side files the lists of ended processes name go, and
// each abandoned journal is finished. A kSelf journal marked decided is kept, any other kSelf journal
// undone; a kDatabase journal is kept when `decide` answers committed and undone when it answers not. A
// journal that cannot be read or decided, or whose step fails, stays for a later try and its id goes to
// `unfinished`. Answers the number of journals finished.
int FinishAbandonedPlacements(const PlacementDecider& decide, std::vector<std::string>& unfinished);
// The ids of the journals that stand in the journal folder (decided or not).
std::vector<std::string> ListPlacementJournalIds();

// For the tests of the recovery sweeps only: one rule of the placement broken on purpose, so that they
// show the sweep finds it.
enum class EPlacementBreak {
    kNone,
    kUndoIgnoresIdentity,         // undo takes whatever stands at a target for the file it placed
    kSharedSetAsideName,          // what is set aside is named without the placement's id
    kJournalGoesAfterFailedStep,  // the journal goes though a step of its ending failed
    kAbsolutePaths,               // paths inside the program folder are journaled absolute
    kNoFolderSyncAfterRename,     // the folders of the new files are not synced after they take their names
    kLockLoss,                 // the main database's file opened and closed with a plain descriptor before
                               // a journal is decided, dropping the locks of the process's connections
    kLookBeforeSettle,         // a placement looks at its targets before it finishes the abandoned journals
    kCannotTellIsNotCommitted, // a journal whose decider cannot tell is undone, as if not committed
    kNoFolderSyncInRecovery,   // recovery's journal goes before the folders it changed are synced
    kSweepLiveSideLists,       // a side-file list is swept without taking its lock, a live process's too
};
void BreakPlacementRule(EPlacementBreak rule);

// ---- side files ----
// A file written beside its target to take its place later is named uniquely, across the processes too
// ("<target>.<n>.<ending>"), and listed, before it is made, in a list of this process's own in the
// journal folder: a list whose process has ended is read by the next opening, which removes what it
// names. A name goes from the list's count once it is placed or removed; the list is emptied whenever
// none is left, and removed when the process ends normally (EndSideFileList).
//
// A new unique side name for `target`, listed in this process's list of side files.
std::string MakeSideFileName(const std::string& target, const std::string& ending);
// Whether a file's name is a side name MakeSideFileName gives.
bool IsSideFileName(const std::string& name);
// A side file placed or removed: no longer counted in the list.
void NoteSideFileEnded(const std::string& path);
// Removes a side file that will not be placed, and ends it; one that cannot be removed stays listed.
// True when it is gone.
bool RemoveSideFile(const std::string& path);
// At the normal end of the process: the side files it still lists go, then its list.
void EndSideFileList();

// Files as they stand, kept by hard links beside them (no byte is copied), so that a command that
// changes several files outside any transaction and fails on the way can put every one back: it leaves
// them all as before or all as it made them, a kill included (a kSelf placement).
class CFilesSnapshot {
  public:
    CFilesSnapshot() : placement(EPlacementDecider::kSelf) {}
    ~CFilesSnapshot();  // the changes stay (as Drop)
    CFilesSnapshot(const CFilesSnapshot&) = delete;
    CFilesSnapshot& operator=(const CFilesSnapshot&) = delete;

    // Keeps the file at `path`, or every file below the folder at `path` ("<path>.<id>.kept"); a missing
    // path is kept as missing. False, nothing kept of it, when it cannot be kept or `path` is not an
    // absolute name below the root. Only for the program's own files and a file (never a folder) the
    // page names: Restore puts back what stood there, removing what stands there now.
    [[nodiscard]] bool Take(const std::string& path);
    // Puts every path taken back as it stood (what stands there now goes), in reverse order.
    void Restore();
    // The changes stay; what was kept goes.
    void Drop();

  private:
    CFilePlacement placement;
};
