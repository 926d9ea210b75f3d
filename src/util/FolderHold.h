#pragma once
// Processes that work in the same folder knowing of each other: each holds the folder for its life, a
// hold shared with the others; one that must be alone there (to end what earlier processes left)
// first tries to hold it alone. The hold is an advisory lock on the folder itself, let go by the system
// when the process ends, however it ends.

#include <string>

enum class EFolderHold {
    kAlone,    // no other process held the folder: it is held alone until ShareFolderHold
    kShared,   // held together with the other processes
    kUnknown,  // not held (see the error): whether others hold it is unknown
};

// Lets go of an earlier hold of this process, then holds the folder: alone when tryAlone and no other
// process holds it, else shared. A process holding it alone (while it ends an earlier process's work) is
// waited for a few seconds at most; kUnknown, with the reason in error, when the folder cannot be
// opened or locked or the wait ran out.
EFolderHold HoldFolder(const std::string& folder, bool tryAlone, std::string& error);

// The hold taken alone becomes shared, so that the processes started meanwhile may go on. False, with
// the reason in error, when the shared hold could not be taken back (the folder is then not held).
bool ShareFolderHold(std::string& error);

// Lets go of the hold.
void ReleaseFolderHold();
