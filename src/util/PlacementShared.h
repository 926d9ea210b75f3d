#pragma once
// What the placement, its recovery and the side files share: for util/FilePlacement.cpp,
// util/PlacementRecovery.cpp and util/SideFiles.cpp only.

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "util/FilePlacement.h"

namespace placing {

extern std::string g_journalFolder;
extern std::string g_root;  // the program folder: the journal folder's parent

inline constexpr const char* kJournalPrefix = "placing-";
inline constexpr const char* kUndecidedEnding = ".journal";
inline constexpr const char* kDecidedEnding = ".decided";
inline constexpr const char* kSideListPrefix = "side-files-";

bool IsBroken(EPlacementBreak rule);
// Tells the user: standard error, and the program's log through the reporter.
void Report(const std::string& message);
bool EndsWith(const std::string& text, const std::string& ending);
// Removes a name; true when it is gone (it may never have been there).
bool UnlinkGone(const std::string& path);
bool IsSameInode(const struct stat& a, const struct stat& b);
// Takes the lock of the open file without waiting: false when another holds it, or when `path` no
// longer names the file locked.
bool LockWhileNamed(int descriptor, const std::string& path);
// Makes a file under the first name `nextName` gives that none holds yet, locked while it holds that
// name; its descriptor, or -1 when none can be made.
int MakeLockedFile(const std::function<std::string()>& nextName, int extraFlags, std::string& path);
// The process's numbers, drawn under g_randomMutex; a child made by fork draws its own.
extern std::mutex g_randomMutex;
std::mt19937_64& RandomNumbers();
unsigned long long MakeSeed();
// A new id: 16 hexadecimal digits.
std::string MakePlacementId();
// A path as a journal or a side-file list names it (relative to the program folder when inside it),
// and back where the program folder now lies.
std::string ToJournalPath(const std::string& path);
bool FromJournalPath(const std::string& named, std::string& path);
// Keeps the changes or puts them back in reverse order, the folders changed synced (unless
// `syncFolders` is false) before the journal can go. True when every step succeeded.
bool SettlePlacedFiles(const std::vector<CPlacedFile>& files, bool keep, bool syncFolders = true);
// The journal goes once every step of it succeeded; else it stays, and the user is told.
bool RemoveJournal(const std::string& path, bool succeeded, bool undone);

// One placement of all the processes at a time changes targets: from its first look at a target to the
// change that follows (Place), while it puts its files back (Undo), and while what others abandoned is
// finished, the journal folder is held locked, so that no other process places, puts back or finishes at
// the same name in between (a check of what stands at a name and the change it decides are never apart).
// Re-entrant within the process; waits up to `waitMs` for another process, and is not held when that ran
// out (or the folder cannot be locked).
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

// The side files (util/SideFiles.cpp).
std::string GetOwnSideListPath();
void CloseOwnSideList();  // closed and removed: the journal folder changes
// Removes the side files the list of an ended process names; true when every one is gone.
bool RemoveListedSideFiles(const std::string& list);
void ForgetSideListInChild();

// Recovery (util/PlacementRecovery.cpp): the decider every placement asks.
PlacementDecider GetPlacementDecider();

}  // namespace placing
