#include "util/SideFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <set>
#include <string>

#include "util/FileIo.h"
#include "util/Files.h"
#include "util/PlacementShared.h"

using namespace placing;

namespace {

std::mutex g_sideMutex;
int g_sideList = -1;                      // the list's descriptor (locked), opened at the first side file
std::string g_sideListPath;               // its path
std::set<std::string> g_sideOutstanding;  // listed, neither placed nor removed yet
std::string g_sideToken;                  // this process's part of the side names
unsigned long long g_sideCount = 0;

const std::regex& SideNamePattern() {
    static const std::regex pattern(R"(.+\.[0-9]{10,}\.(writing|writing\.xlsx|tabron-new))");
    return pattern;
}

void MakeSideToken() {
    std::lock_guard<std::mutex> lock(g_randomMutex);
    char token[16];
    std::snprintf(token, sizeof token, "%09llu",
                  static_cast<unsigned long long>(RandomNumbers()() % 1000000000ull));
    g_sideToken = token;
    g_sideCount = 0;
}

// Opens this process's list, locked; false when it cannot be made.
bool OpenSideList() {
    std::string path;
    const int file = MakeLockedFile(
        [] { return g_journalFolder + "/" + kSideListPrefix + MakePlacementId() + ".list"; }, O_APPEND, path);
    if (file < 0)
        return false;
    g_sideList = file;
    g_sideListPath = path;
    return true;
}


// This process's list closed, and removed too when `remove`.
void CloseSideListLocked(bool remove) {
    if (g_sideList >= 0) {
        if (remove)
            unlink(g_sideListPath.c_str());
        close(g_sideList);
    }
    g_sideList = -1;
    g_sideListPath.clear();
}

// A process made by fork keeps a list of its own and names of its own: what it writes is its own to
// remove after a kill.
}  // namespace

namespace placing {

std::string GetOwnSideListPath() {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    return g_sideListPath;
}

void CloseOwnSideList() {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    CloseSideListLocked(true);
}

void ForgetSideListInChild() {
    RandomNumbers().seed(MakeSeed());
    CloseSideListLocked(false);
    g_sideOutstanding.clear();
    g_sideToken.clear();
}

}  // namespace placing

namespace {

void EndSideFileListLocked() {
    for (const std::string& path : g_sideOutstanding)
        if (IsSideFileName(GetPathFileName(path)))
            unlink(path.c_str());
    g_sideOutstanding.clear();
    CloseSideListLocked(true);
}

}  // namespace

namespace placing {

// Removes the side files the list of an ended process names: only names MakeSideFileName gives, so
// nothing else can go. True when every one is gone.
bool RemoveListedSideFiles(const std::string& list) {
    std::string text;
    if (ReadWholeFile(list, text) != FileReadFailure::kNone)
        return false;
    bool removed = true;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string path;
        if (end > at && FromJournalPath(text.substr(at, end - at), path) && IsSideFileName(GetPathFileName(path)))
            removed = UnlinkGone(path) && removed;
    }
    return removed;
}

}  // namespace placing

std::string MakeSideFileName(const std::string& target, const std::string& ending) {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    if (g_sideToken.empty())
        MakeSideToken();
    const std::string name = target + "." + g_sideToken + std::to_string(++g_sideCount) + "." + ending;
    g_sideOutstanding.insert(name);
    if (g_journalFolder.empty() || name.find('\n') != std::string::npos ||
        (g_sideList < 0 && !OpenSideList()))
        return name;
    // Named as the journals name paths: a copied folder's start removes only its own side files.
    const std::string line = ToJournalPath(name) + "\n";
    // One write: a kill leaves the line whole or absent. A list that cannot be written only loses the
    // chance to remove this file after a kill.
    (void)write(g_sideList, line.data(), line.size());
    return name;
}

bool IsSideFileName(const std::string& name) {
    return std::regex_match(name, SideNamePattern());
}

void NoteSideFileEnded(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    if (g_sideOutstanding.erase(path) == 0 || !g_sideOutstanding.empty() || g_sideList < 0)
        return;
    (void)ftruncate(g_sideList, 0);
}

bool RemoveSideFile(const std::string& path) {
    // One that stays is left listed, for the end of the process or the next opening to remove.
    if (!UnlinkGone(path))
        return false;
    NoteSideFileEnded(path);
    return true;
}

void EndSideFileList() {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    EndSideFileListLocked();
}
