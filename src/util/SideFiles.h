#pragma once
// The files written beside their targets, to take their places later: their names, and this process's
// list of them. Above util/PlacementState.h; util/FileIo.h's writers name their files here.
//
// A file written beside its target to take its place later is named uniquely, across the processes too
// ("<target>.<n>.<ending>"), and listed, before it is made, in a list of this process's own in the
// journal folder ("side-files-<id>.list"), held locked while the process lives and naming paths as the
// journals do (relative to the program folder when inside it): a list whose process has ended is read
// by the next opening (placement/PlacementRecovery.h), which removes what it names; a live process's
// list is never touched by another. A name goes from the list's count once it is placed or removed; the
// list is emptied whenever none is left, and removed when the process ends normally (EndSideFileList).
// A process made by fork keeps a list of its own and names of its own: what it writes is its own to
// remove after a kill. With no journal folder set, names are given and nothing is listed.

#include <string>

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

// Whether a file's name in the journal folder is a side-file list's (a live process's or an ended one's).
bool IsSideListName(const std::string& name);
// This process's list (empty before its first side file), which no sweep of ended lists may touch.
std::string GetOwnSideListPath();
// This process's list closed and removed: the journal folder changes, and a new list is made in the
// new folder when needed.
void CloseOwnSideList();
