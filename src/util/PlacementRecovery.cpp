#include "util/PlacementRecovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>

#include "util/FileIo.h"
#include "util/PlacementShared.h"

using namespace placing;

namespace {

// How long finishing what others abandoned waits for another process at the targets.
constexpr int kFinishWaitMs = 200;

PlacementDecider g_decider;
std::function<void(const std::string&)> g_reporter;
std::mutex g_hooksMutex;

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

// Finishes one journal an ended placement left, its lock held; true when it is gone.
bool FinishJournal(const std::string& path, const std::string& named, bool decided,
                   const PlacementDecider& decide, std::string& id) {
    id = named;
    std::string text;
    EPlacementDecider decider = EPlacementDecider::kSelf;
    std::vector<CPlacedFile> files;
    if (ReadWholeFile(path, text) != FileReadFailure::kNone ||
        !CFilePlacement::ParseJournal(text, id, decider, files) || id != named) {
        id = named;
        Report("the placement journal " + path + " cannot be read; it stays");
        return false;
    }
    bool committed = decided;
    if (!decided && decider == EPlacementDecider::kDatabase) {
        if (IsBroken(EPlacementBreak::kLockLoss)) {
            // A plain descriptor of the database's file, closed: the process's locks on it go with it.
            const int plain = open((g_journalFolder + "/tabron.db").c_str(), O_RDONLY | O_CLOEXEC);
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
    return RemoveJournal(path,
                         SettlePlacedFiles(files, committed, !IsBroken(EPlacementBreak::kNoFolderSyncInRecovery)),
                         !committed);
}

}  // namespace

namespace placing {

void Report(const std::string& message) {
    std::fprintf(stderr, "tabron: %s\n", message.c_str());
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        reporter = g_reporter;
    }
    if (reporter)
        reporter(message);
}

PlacementDecider GetPlacementDecider() {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    return g_decider;
}

}  // namespace placing

void SetPlacementDecider(PlacementDecider decider) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_decider = std::move(decider);
}

void SetPlacementReporter(std::function<void(const std::string& message)> reporter) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_reporter = std::move(reporter);
}

std::vector<std::string> ListPlacementJournalIds() {
    static const std::regex journal(R"(placing-([0-9a-f]{16})\.(journal|decided))");
    std::vector<std::string> ids;
    if (DIR* folder = g_journalFolder.empty() ? nullptr : opendir(g_journalFolder.c_str())) {
        std::smatch match;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (std::regex_match(name, match, journal))
                ids.push_back(match[1]);
        }
        closedir(folder);
    }
    return ids;
}

int FinishAbandonedPlacements(const PlacementDecider& decide, std::vector<std::string>& unfinished) {
    unfinished.clear();
    if (g_journalFolder.empty())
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
    if (DIR* folder = opendir(g_journalFolder.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            const std::string path = g_journalFolder + "/" + name;
            const bool list = name.rfind(kSideListPrefix, 0) == 0 && EndsWith(name, ".list");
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
        const std::string path = g_journalFolder + "/" + name;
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
        const std::string path = g_journalFolder + "/" + name;
        int held = -1;
        const ETaken taken = IsBroken(EPlacementBreak::kSweepLiveSideLists) ? ETaken::kTaken
                                                                            : TakeAbandoned(path, held);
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
