#include "placement/PlacementRecovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "util/FileIo.h"
#include "util/PathNames.h"
#include "util/SideFiles.h"

using namespace placing;

namespace {

// How long finishing what others abandoned waits for another process at the targets.
constexpr int kFinishWaitMs = 200;

PlacementDecider g_decider;
std::mutex g_deciderMutex;

// What taking an ended placement's file found.
enum class ETaken {
    kTaken,       // opened and locked: its process ended, and no other opening is at it
    kLive,        // another holds its lock (a live placement or process, or another opening finishing it)
    kGone,        // it went meanwhile (finished by another)
    kUnreadable,  // it stands but cannot be opened: nobody can tell whose it is
};

// Opens the file at `path` and takes its lock. Only a held lock means "live": a file that cannot be
// opened is no proof of a living owner.
ETaken TakeAbandoned(const std::string& path, int& descriptor) {
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno == ENOENT ? ETaken::kGone : ETaken::kUnreadable;
    if (LockWhileNamed(descriptor, path))
        return ETaken::kTaken;
    close(descriptor);
    descriptor = -1;
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? ETaken::kLive : ETaken::kGone;
}

// Removes the side files the list of an ended process names: only names MakeSideFileName gives, so
// nothing else can go. True when every one is gone.
bool RemoveListedSideFiles(const std::string& list) {
    std::string text;
    if (ReadWholeFile(list, text) != FileReadFailure::kNone)
        return false;
    const CPlacementState& state = GetPlacementState();
    bool removed = true;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string path;
        if (end > at && state.FromJournalPath(text.substr(at, end - at), path) &&
            IsSideFileName(GetPathFileName(path)))
            removed = UnlinkGone(path) && removed;
    }
    return removed;
}

// Finishes one journal an ended placement left, its lock held; true when it is gone.
bool FinishJournal(const std::string& path, const std::string& named, bool decided,
                   const PlacementDecider& decide, std::string& id) {
    id = named;
    EPlacementDecider decider = EPlacementDecider::kSelf;
    std::vector<CPlacedFile> files;
    if (!ReadJournalFile(path, id, decider, files) || id != named) {
        id = named;
        Report("the placement journal " + path + " cannot be read; it stays");
        return false;
    }
    bool committed = decided;
    if (!decided && decider == EPlacementDecider::kDatabase) {
        if (IsBroken(EPlacementBreak::kLockLoss)) {
            // A plain descriptor of the database's file, closed: the process's locks on it go with it.
            const int plain =
                open((GetPlacementJournalFolder() + "/tabron.db").c_str(), O_RDONLY | O_CLOEXEC);
            if (plain >= 0)
                close(plain);
        }
        // Cannot tell now (the database busy, locked or unreadable): the journal stays for a later try.
        if (!(decide && decide(id, committed))) {
            if (!IsBroken(EPlacementBreak::kCannotTellIsNotCommitted))
                return false;
            committed = false;
        }
    }
    return RemoveJournal(
        path, SettlePlacedFiles(files, committed, !IsBroken(EPlacementBreak::kNoFolderSyncInRecovery)),
        !committed);
}

}  // namespace

PlacementDecider GetPlacementDecider() {
    std::lock_guard<std::mutex> lock(g_deciderMutex);
    return g_decider;
}

void SetPlacementDecider(PlacementDecider decider) {
    std::lock_guard<std::mutex> lock(g_deciderMutex);
    g_decider = std::move(decider);
}

int FinishAbandonedPlacements(const PlacementDecider& decide, std::vector<std::string>& unfinished) {
    unfinished.clear();
    const std::string& journalFolder = GetPlacementJournalFolder();
    if (journalFolder.empty())
        return 0;
    // A journal is finished while no other process places at, puts back or finishes its names. Another
    // at work there now (or the placement that calls, holding the lock already) leaves the journals to a
    // later opening or placement: a start does not wait on another process's work.
    CTargetsLock targets(kFinishWaitMs);
    if (!targets.IsHeld()) {
        for (const std::string& id : ListPlacementJournalIds())
            unfinished.push_back(id);
        return 0;
    }
    std::vector<std::string> names, others;
    const std::string ownList = GetOwnSideListPath();
    if (DIR* folder = opendir(journalFolder.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            const std::string path = journalFolder + "/" + name;
            const bool list = IsSideListName(name);
            const bool journal = name.rfind(kJournalPrefix, 0) == 0;
            if ((!list && !journal) || path == ownList)
                continue;
            if (journal && (EndsWith(name, kUndecidedEnding) || EndsWith(name, kDecidedEnding))) {
                names.push_back(name);
                continue;
            }
            if (list || EndsWith(name, ".writing"))
                others.push_back(name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    int finished = 0;
    for (const std::string& name : names) {
        const std::string path = journalFolder + "/" + name;
        const bool decided = EndsWith(name, kDecidedEnding);
        const std::string named = name.substr(std::strlen(kJournalPrefix),
                                              name.size() - std::strlen(kJournalPrefix) -
                                                  std::strlen(decided ? kDecidedEnding : kUndecidedEnding));
        int held = -1;
        const ETaken taken = TakeAbandoned(path, held);
        if (taken == ETaken::kUnreadable) {
            // Whose it is cannot be told: it stays, and what it may name is not swept meanwhile.
            Report("the placement journal " + path + " cannot be opened (" + std::strerror(errno) +
                   "); it stays");
            unfinished.push_back(named);
            continue;
        }
        if (taken != ETaken::kTaken)
            continue;  // a live placement's, another opening's at work on it, or gone
        std::string id;
        if (FinishJournal(path, named, decided, decide, id))
            ++finished;
        else
            unfinished.push_back(id);
        close(held);
    }
    // Then the lists of ended processes, and the journals their writers never put under their names
    // (nothing they list changed): each goes once what it names is. A journal's new files still stood
    // under their own names while it was finished.
    for (const std::string& name : others) {
        const std::string path = journalFolder + "/" + name;
        int held = -1;
        const ETaken taken =
            IsBroken(EPlacementBreak::kSweepLiveSideLists) ? ETaken::kTaken : TakeAbandoned(path, held);
        if (taken == ETaken::kUnreadable)
            Report("the list " + path + " cannot be opened (" + std::strerror(errno) + "); it stays");
        if (taken != ETaken::kTaken)
            continue;
        if (EndsWith(name, ".writing") || RemoveListedSideFiles(path))
            unlink(path.c_str());
        if (held >= 0)
            close(held);
    }
    return finished;
}
