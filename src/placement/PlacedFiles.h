#pragma once
// The changes a journal lists (placement/PlacementJournal.h), undone or kept on the disk: the steps the
// placement (placement/FilePlacement.h) takes to end its own changes, and the recovery
// (placement/PlacementRecovery.h) to end what an ended process left. Each step is idempotent: it looks at
// what stands on the disk, so that a try cut short by a kill or a failure is taken again whole.
//
// A step touches only what the placement made: undo removes or replaces a target only while it is still
// the new file the journal names (CFileIdentity), and what another command made since stays, told
// (placing::Report). The caller holds the journal folder's lock (CTargetsLock) and, while any step
// failed, keeps the journal (placing::RemoveJournal).

#include <string>
#include <vector>

#include "placement/PlacementJournal.h"

// Undoes one change, or finishes it. False when a step failed (what is left is for the next try). The
// folders touched are added to `folders`, for the caller to sync before its journal goes.
bool UndoPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders);
bool FinishPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders);

namespace placing {

// A kept name's folder while its links are made ("<kept>.linking"): only a whole copy takes the kept name.
inline constexpr const char* kLinkingSuffix = ".linking";

// Keeps the changes or puts them back in reverse order, the folders changed synced (unless
// `syncFolders` is false) before the journal can go: a copy set aside that a power cut brought back after
// its journal went would stay for good. True when every step succeeded.
bool SettlePlacedFiles(const std::vector<CPlacedFile>& files, bool keep, bool syncFolders = true);

// Whether anything stands at `path` (a link is not followed).
bool IsPresent(const std::string& path);
// Syncs each folder once, and empties the list.
void SyncFolders(std::vector<std::string>& folders);
// Removes the file, or the folder with everything below it, never following a link; true when it is
// gone.
bool RemoveTree(const std::string& path);
// Links every file below `from` to the same place below `to`, making the folders, each of which goes
// to `folders` to be synced. False when one cannot be linked.
bool LinkTree(const std::string& from, const std::string& to, std::vector<std::string>& folders);
// Keeps the file at `path` under `kept` as well, the name never left empty: a hard link, or a checked
// copy where the file system has none.
bool KeepBeside(const std::string& path, const std::string& kept);

}  // namespace placing
