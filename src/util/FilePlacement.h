#pragma once
// Files that change together, with a transaction of the databases or among themselves, and a kill at
// any moment. Before the first of them changes, a journal in the databases' folder lists every change
// with what undoes it, synced. The changes are then decided as one: kept (the old files set aside go)
// or undone (the old files come back, the new ones go). A journal a killed run left is finished at the
// next start: kept when its decider committed it, undone when not.
//
// Who decides a placement:
//   kDatabase  the main database: the placement's id is written in the command's transaction, so the
//              changes stand exactly when that transaction committed (the start-up asks the database);
//   kSelf      the placement itself: Finish marks its journal decided before anything of it goes.

#include <functional>
#include <string>
#include <vector>

enum class EPlacementDecider { kDatabase, kSelf };

// One change of a placement.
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
    // journaled before, so that a kill leaves no such file of an undone placement. With `synced` false
    // the journal is not synced for it (a work file whose loss in a power cut costs nothing). False when
    // the journal cannot be written.
    [[nodiscard]] bool AddMadeInPlace(const std::string& path, bool synced = true);
    // Keeps what stands at `path` (a file, a folder with everything below it, or nothing) so that Undo
    // brings it back: journaled first, then kept by hard links beside it ("<path>.kept"). False, nothing
    // kept of it, when the journal or the links cannot be written or `path` is no absolute name below
    // the root.
    [[nodiscard]] bool AddKeep(const std::string& path);

    // Makes the replacements and removals: the journal is written (synced) listing every change, then
    // each old file is set aside ("<path>.tabron-old") and each new one takes its name. False, with
    // `error` naming the file, when one cannot: every change of the placement is undone then.
    [[nodiscard]] bool Place(std::string& error);
    // The changes stay: a kSelf journal is marked decided, the old files set aside go, then the journal.
    void Finish();
    // The changes are undone in reverse order, then the journal goes.
    void Undo();

    // The journal's text, and the changes a journal's text lists (false when it is no whole journal).
    std::string FormatJournal() const;
    static bool ParseJournal(const std::string& text, std::string& id, EPlacementDecider& decider,
                             std::vector<CPlacedFile>& files);

  private:
    bool WriteJournal(bool synced = true);
    void RemoveJournal();

    EPlacementDecider decider;
    std::vector<CPlacedFile> files;
    std::string id;
    std::string journal;  // its path once written
};

// The folder the journals are written in (the databases' folder), set when the databases are opened.
// Until it is set, nothing is journaled.
void SetPlacementJournalFolder(const std::string& folder);
const std::string& GetPlacementJournalFolder();

// Undoes one change (idempotent: it looks at what stands on the disk), or finishes it.
void UndoPlacedFile(const CPlacedFile& file);
void FinishPlacedFile(const CPlacedFile& file);

// At start, alone in the program folder: removes the side files the lists of killed processes name,
// and finishes every journal of the journal folder a killed run left. A kSelf journal marked decided is kept, any other kSelf journal undone; a kDatabase journal is
// kept when `isCommitted` answers true for its id and undone when it answers false. A journal whose
// decider cannot answer (isCommitted returns false), or that cannot be read, stays for the next start
// and its id goes to `unfinished`. Answers the number of journals finished.
int FinishLeftPlacements(const std::function<bool(const std::string& id, bool& committed)>& isCommitted,
                         std::vector<std::string>& unfinished);

// The files the writers of util/FileIo.h write to replace their targets ("<name>.<n>.writing") are
// listed, each before it is made, in a list of this process's own in the journal folder, so that a start
// after a kill removes them wherever they lie, beside a file the user named too. The list is emptied
// whenever no such writer is at work. Not synced: a kill loses nothing the system wrote.
void NoteSideFileMade(const std::string& path);
void NoteSideFileEnded();

// Files as they stand, kept by hard links beside them (no byte is copied), so that a command that
// changes several files outside any transaction and fails on the way can put every one back: it leaves
// them all as before or all as it made them, a kill included (a kSelf placement).
class CFilesSnapshot {
  public:
    CFilesSnapshot() : placement(EPlacementDecider::kSelf) {}
    ~CFilesSnapshot();  // the changes stay (as Drop)
    CFilesSnapshot(const CFilesSnapshot&) = delete;
    CFilesSnapshot& operator=(const CFilesSnapshot&) = delete;

    // Keeps the file at `path`, or every file below the folder at `path` ("<path>.kept"); a missing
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
