#pragma once
// Files that change together, with a transaction of the databases or among themselves, and a kill or a
// power cut at any moment. Before the first of them changes, a journal in the databases' folder lists
// every change with what undoes it, synced with its folder. The changes are then decided as one: kept
// (the old files set aside go) or undone (the old files come back, the new ones go).
//
// A placing process holds a lock on its journal for as long as the placement lives; what others
// abandoned is finished by util/PlacementRecovery.h, before a placement looks at any of its targets. The
// files written beside their targets are named and listed by util/SideFiles.h.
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
// inode it lies on with the time it was last written (kept by a rename: a file made after this one went
// may be given its inode again, never its time).
struct CFileIdentity {
    bool known = false;
    long long size = 0;
    unsigned long long digest = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long modified = 0;  // nanoseconds since the epoch; 0 when a journal from before did not keep it

    std::string Format() const;  // empty when not known
    static bool Parse(const std::string& text, CFileIdentity& identity);
};

// The identity of the regular file at `path` (a link is not followed). False when there is none or it
// cannot be read.
bool ReadFileIdentity(const std::string& path, CFileIdentity& identity);
// Whether the regular file at `path` is the file `identity` names: the same device, inode, size and time
// of writing, or, when `copyCounts`, the same size and digest (a copy of it).
bool IsSameFile(const std::string& path, const CFileIdentity& identity, bool copyCounts = true);

// Asks whether the transaction that recorded a kDatabase placement's id committed: false when that
// cannot be told now (the journal stays for a later try).
using PlacementDecider = std::function<bool(const std::string& id, bool& committed)>;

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
    // Read from a journal written where the program folder no longer lies (copied, or moved to another
    // disk), or before that was journaled: only there may a copy of a placed file stand for it. In its
    // own folder a placed file keeps its inode, and a file of the same bytes is another command's.
    bool elsewhere = false;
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
    // Whether its journal stands, written and held by this placement.
    bool IsJournaled() const { return !journal.empty(); }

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
    // Neither kept nor undone: its decider cannot tell now. The journal is let go as it stands, for the
    // next opening (or placement) to finish once the decider can tell.
    void Abandon();

    // The journal's text, and the changes a journal's text lists (false when it is no whole journal).
    std::string FormatJournal() const;
    static bool ParseJournal(const std::string& text, std::string& id, EPlacementDecider& decider,
                             std::vector<CPlacedFile>& files);

  private:
    // Finishes what other placements abandoned, before this one looks at a target or writes its journal.
    void FinishOthersFirst();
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
    bool othersFinished = false;
};

// The folder the journals are written in (the databases' folder, directly below the program folder,
// whose paths the journals name relative to it), set when the databases are opened. Until it is set,
// nothing is journaled.
void SetPlacementJournalFolder(const std::string& folder);
const std::string& GetPlacementJournalFolder();

// Undoes one change, or finishes it: idempotent, it looks at what stands on the disk. False when a
// step failed (what is left is for the next try). The folders touched are added to `folders`.
bool UndoPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders);
bool FinishPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders);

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
    kTargetsLockSkipped,       // the journals' folder lock (CTargetsLock) answers held without being taken
};
void BreakPlacementRule(EPlacementBreak rule);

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

#include "util/PlacementRecovery.h"  // what others abandoned, finished
#include "util/SideFiles.h"          // the files written beside their targets
