#pragma once
// The journal of a placement: the lowest layer of the placement (placement/FilePlacement.h), above
// util/FileIo.h. It knows what one change of a placement is, how a journal lists the changes, under which
// name and id it lies in the journal folder, how one is written, read and removed, and the lock of that
// folder; nothing of what the journals mean (placement/PlacedFiles.h, placement/PlacementRecovery.h).
//
// Format: lines ending in '\n', the last "end"; a text that stops before it is no journal.
//   tabron placement 3            (2: no folder line; 1: no folder line, absolute paths, no identities)
//   id      <16 hexadecimal digits>
//   decider database|self
//   folder  <device>:<inode> of the program folder, empty when unknown
//   change  <kind> <path> <temporary> <kept> <existed 0|1> <earlier 0|1> <identity>   (one a change)
//   end
// Fields are separated by tabs; '%', tab, '\r' and '\n' in a path are written %XX. Paths inside the
// program folder are written relative to it (CPlacementState::ToJournalPath), any other absolute.
//
// Names: "placing-<id>.journal" while undecided, "placing-<id>.decided" once a kSelf placement is decided;
// "placing-<id>.journal.<n>.writing" while a version of it is written.

#include <string>
#include <vector>

#include "util/PlacementState.h"

// Who decides a placement:
//   kDatabase  the main database: the placement's id is written in the command's transaction, so the
//              changes stand exactly when that transaction committed;
//   kSelf      the placement itself: Finish marks its journal decided before anything of it goes.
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

// The folder the journals are written in (the databases' folder, directly below the program folder,
// whose paths the journals name relative to it), set when the databases are opened. Until it is set,
// nothing is journaled. This process's list of side files belongs to the folder it lies in: it is closed
// and removed when the folder changes.
void SetPlacementJournalFolder(const std::string& folder);
const std::string& GetPlacementJournalFolder();

// The journal's text, and the changes a journal's text lists (false when it is no whole journal).
std::string FormatPlacementJournal(const std::string& id, EPlacementDecider decider,
                                   const std::vector<CPlacedFile>& files);
bool ParsePlacementJournal(const std::string& text, std::string& id, EPlacementDecider& decider,
                           std::vector<CPlacedFile>& files);

// The ids of the journals that stand in the journal folder (decided or not).
std::vector<std::string> ListPlacementJournalIds();

// One placement of all the processes at a time changes targets: from its first look at a target to the
// change that follows (Place), while it puts its files back (Undo), and while what others abandoned is
// finished, the journal folder is held locked, so that no other process places, puts back or finishes at
// the same name in between (a check of what stands at a name and the change it decides are never apart).
// Re-entrant within the process; waits up to `waitMs` for another process, and is not held when that ran
// out (or the folder cannot be locked). With no journal folder set, it is held at once.
class CTargetsLock {
  public:
    static constexpr int kPlacingWaitMs = 60000;  // a placement waits out another's few renames and syncs
    explicit CTargetsLock(int waitMs = kPlacingWaitMs);
    ~CTargetsLock();
    CTargetsLock(const CTargetsLock&) = delete;
    CTargetsLock& operator=(const CTargetsLock&) = delete;
    bool IsHeld() const { return held; }

  private:
    bool held = false;
};

namespace placing {

inline constexpr const char* kJournalPrefix = "placing-";
inline constexpr const char* kUndecidedEnding = ".journal";
inline constexpr const char* kDecidedEnding = ".decided";

// A new placement id: 16 hexadecimal digits.
std::string MakePlacementId();
// The journal of the placement `id` in the journal folder, under `ending`.
std::string MakeJournalPath(const std::string& id, const char* ending);
// Writes a journal's text whole under `path`, locked: a file of its own, locked before a byte is in it,
// synced, then renamed over the name with the folder synced, so that the name stands for a whole,
// locked journal at every moment. `descriptor` holds the lock then. False, nothing changed, when it
// cannot be written.
bool WriteJournalFile(const std::string& path, const std::string& text, int& descriptor);
// Reads and parses the journal at `path`; false when it cannot be read or is no whole journal.
bool ReadJournalFile(const std::string& path, std::string& id, EPlacementDecider& decider,
                     std::vector<CPlacedFile>& files);
// The journal goes once every step of it succeeded; else it stays for the next opening, and the user is
// told. True when it is gone (an undone one synced gone: back after a power cut, it would undo again
// what later commands made).
bool RemoveJournal(const std::string& path, bool succeeded, bool undone);

}  // namespace placing
