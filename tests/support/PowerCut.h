#pragma once
// What a power cut may take from a run, judged over the calls it made (support/IoFaults.h, kill mode,
// the folders' syncs among them). The model is strict: any write or change of a folder (a name made,
// renamed or removed) not yet synced may be lost on its own, whatever came after it. So the order of
// syncs must be that no loss leaves the files apart from the databases:
//   - a file renamed onto a name that still stands at the run's end, or onto a placement journal's
//     name, was synced after its last write and before the rename;
//   - after a placement journal took its name, its folder is synced before anything outside the
//     databases' folder changes (a link, a rename, a removal, a write, a folder made);
//   - after a link (a copy set aside) its folder is synced, and after a folder set aside took its name
//     its parent is, before the original is next changed (renamed onto, removed, written);
//   - a folder made, and a name a rename or a link made, that still stand at the run's end: their
//     folder is synced after them, before the next commit of the main database or the run's end;
//   - after a commit of the main database (its journal removed) the databases' folder is synced before
//     a placement's copy set aside or a placement journal is removed or renamed;
//   - after a placement journal is removed, the databases' folder is synced before the main database is
//     next written (the engine syncs the folder once its own new journal is written, which counts).
// Failed calls changed nothing and are passed over.

#include <string>
#include <vector>

#include "support/IoFaults.h"

// The broken rules, each naming the rule and the call (numbered as the kill points number them).
std::vector<std::string> CheckPowerCutOrder(const std::vector<CIoKillCall>& trace,
                                            const std::string& mainDatabase);

// The ending of a placement journal (a command's, or recovery's of an abandoned one): every name it made,
// replaced or removed outside the databases' folder (a rename, a link, a removal, a folder made) is
// synced in its folder before the journal goes, so that no power cut leaves those changes undone with
// the journal that would redo them gone. The broken rules, as CheckPowerCutOrder names them.
std::vector<std::string> CheckJournalEndOrder(const std::vector<CIoKillCall>& trace,
                                              const std::string& mainDatabase);
