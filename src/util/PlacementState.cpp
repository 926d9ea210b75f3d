#include "util/PlacementState.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "util/PathNames.h"

namespace {

unsigned long long MakeSeed() {
    std::random_device source;
    return (static_cast<unsigned long long>(source()) << 32) ^ source() ^
           static_cast<unsigned long long>(getpid());
}

std::mt19937_64& RandomNumbers() {
    static std::mt19937_64 numbers(MakeSeed());
    // A process made by fork draws numbers of its own: ids and side names never meet its parent's.
    static const bool forkHandled =
        pthread_atfork(nullptr, nullptr, [] { RandomNumbers().seed(MakeSeed()); }) == 0;
    (void)forkHandled;
    return numbers;
}

}  // namespace

CPlacementState& GetPlacementState() {
    static CPlacementState* state = new CPlacementState;
    return *state;
}

void BreakPlacementRule(EPlacementBreak rule) {
    GetPlacementState().Break(rule);
}

void SetPlacementReporter(std::function<void(const std::string& message)> reporter) {
    GetPlacementState().SetReporter(std::move(reporter));
}

void CPlacementState::SetFolders(const std::string& journal, const std::string& program) {
    journalFolder = journal;
    programFolder = program;
}

unsigned long long CPlacementState::DrawNumber() {
    std::lock_guard<std::mutex> lock(randomMutex);
    return RandomNumbers()();
}

std::string CPlacementState::MakeId() {
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", DrawNumber());
    return id;
}

void CPlacementState::Report(const std::string& message) {
    std::fprintf(stderr, "tabron: %s\n", message.c_str());
    std::function<void(const std::string&)> told;
    {
        std::lock_guard<std::mutex> lock(reporterMutex);
        told = reporter;
    }
    if (told)
        told(message);
}

void CPlacementState::SetReporter(std::function<void(const std::string& message)> given) {
    std::lock_guard<std::mutex> lock(reporterMutex);
    reporter = std::move(given);
}

std::string CPlacementState::ToJournalPath(const std::string& path) const {
    const std::string& root = programFolder;
    if (!IsBroken(EPlacementBreak::kAbsolutePaths) && !root.empty() && path.size() > root.size() + 1 &&
        path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
        return path.substr(root.size() + 1);
    return path;
}

bool CPlacementState::FromJournalPath(const std::string& named, std::string& path) const {
    if (named.empty() || named[0] == '/') {
        path = named;
        return true;
    }
    if (programFolder.empty())
        return false;
    path = programFolder + "/" + named;
    return true;
}

namespace placing {

bool EndsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool UnlinkGone(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool IsSameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool LockWhileNamed(int descriptor, const std::string& path) {
    struct stat locked, named;
    return flock(descriptor, LOCK_EX | LOCK_NB) == 0 && fstat(descriptor, &locked) == 0 &&
           lstat(path.c_str(), &named) == 0 && IsSameInode(locked, named);
}

int MakeLockedFile(const std::function<std::string()>& nextName, int extraFlags, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = nextName();
        const int file =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | extraFlags, kPrivateFileMode);
        if (file < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        if (LockWhileNamed(file, path))
            return file;
        close(file);
    }
    return -1;
}

}  // namespace placing
