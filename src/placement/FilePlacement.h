#pragma once
// Files that change together, with a transaction of the databases or among themselves, and a kill or a
// power cut at any moment. Before the first of them changes, a journal in the databases' folder lists
// every change with what undoes it, synced with its folder. The changes are then decided as one: kept
// (the old files set aside go) or undone (the old files come back, the new ones go).
//
// The top of the placement's layers, which the commands ask; from the bottom: util/PlacementState.h (the
// process's state), util/SideFiles.h (the files written beside their targets), util/FileIo.h,
// placement/PlacementJournal.h (the journal and the journal folder's lock), placement/PlacedFiles.h (each
// change undone or kept), placement/PlacementRecovery.h (what others abandoned, finished before a
// placement looks at any of its targets). A placing process holds a lock on its journal for as long as
// the placement lives.
//
// Recovery touches only what the placement made: a new file's identity (size, digest, device and inode)
// is journaled, and undo removes or replaces a target only while it is still that file. What a
// placement sets aside carries the placement's id in its name, so two placements never share one.
// Paths inside the program folder are journaled relative to it: a folder moved or copied after a kill
// is mended where it now lies, and never changes the files of another folder.

#include <string>
#include <vector>

#include "placement/PlacementRecovery.h"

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

    // The journal's text, and the changes a journal's text lists (false when it is no whole journal):
    // placement/PlacementJournal.h's format.
    std::string FormatJournal() const { return FormatPlacementJournal(id, decider, files); }
    static bool ParseJournal(const std::string& text, std::string& id, EPlacementDecider& decider,
                             std::vector<CPlacedFile>& files) {
        return ParsePlacementJournal(text, id, decider, files);
    }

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
