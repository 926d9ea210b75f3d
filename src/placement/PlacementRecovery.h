#pragma once
// What dead or failed placements (placement/FilePlacement.h) left, finished by whoever comes next. Above
// placement/PlacedFiles.h, which takes each step; it knows the journal and nothing of the placement.
//
// A placing process holds a lock on its journal for as long as the placement lives, and a process holds
// its list of side files (util/SideFiles.h) locked for as long as it lives. Only a lock that can be taken
// means abandoned: its process died, or a step of its ending failed. A journal that stands but cannot be
// opened or read is nobody's to finish: it stays, is told on standard error and in the program's log,
// and counts as unfinished, so that nothing it may name is swept while it stands.
//
// Whoever opens the program folder next, and every placement before it looks at its targets, finishes
// the abandoned journals one at a time, each under its lock: kept when its decider committed it, undone
// when it did not, left when the decider cannot tell (the database busy, locked or unreadable). Undo and
// finish sync the folders they changed before the journal goes. A step that fails leaves the journal for
// the next try; a journal goes only once every step of it succeeded.

#include <functional>
#include <string>
#include <vector>

#include "placement/PlacedFiles.h"

// Asks whether the transaction that recorded a kDatabase placement's id committed: false when that
// cannot be told now (the journal stays for a later try).
using PlacementDecider = std::function<bool(const std::string& id, bool& committed)>;

// The decider every placement asks before its first change, when it finishes what others abandoned.
void SetPlacementDecider(PlacementDecider decider);
PlacementDecider GetPlacementDecider();

// Finishes what dead or failed placements left in the journal folder, one at a time under its lock,
// leaving alone what a live placement holds: the side files the lists of ended processes name go, and
// each abandoned journal is finished. A kSelf journal marked decided is kept, any other kSelf journal
// undone; a kDatabase journal is kept when `decide` answers committed and undone when it answers not. A
// journal that cannot be read or decided, or whose step fails, stays for a later try and its id goes to
// `unfinished`. Answers the number of journals finished; 0 at once, every journal unfinished, while
// another process holds the journal folder's lock.
int FinishAbandonedPlacements(const PlacementDecider& decide, std::vector<std::string>& unfinished);
