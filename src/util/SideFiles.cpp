#include "util/SideFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <set>
#include <string>

#include "util/PathNames.h"
#include "util/PlacementState.h"

using namespace placing;

namespace {

constexpr const char* kSideListPrefix = "side-files-";
constexpr const char* kSideListEnding = ".list";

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
void ForgetSideListInChild() {
    CloseSideListLocked(false);
    g_sideOutstanding.clear();
    g_sideToken.clear();
}

void MakeSideToken() {
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, ForgetSideListInChild) == 0;
    (void)forkHandled;
    char token[16];
    std::snprintf(token, sizeof token, "%09llu", GetPlacementState().DrawNumber() % 1000000000ull);
    g_sideToken = token;
    g_sideCount = 0;
}

// Opens this process's list, locked; false when it cannot be made.
bool OpenSideList() {
    std::string path;
    const int file = MakeLockedFile(
        [] {
            CPlacementState& state = GetPlacementState();
            return state.GetJournalFolder() + "/" + kSideListPrefix + state.MakeId() + kSideListEnding;
        },
        O_APPEND, path);
    if (file < 0)
        return false;
    g_sideList = file;
    g_sideListPath = path;
    return true;
}

void EndSideFileListLocked() {
    for (const std::string& path : g_sideOutstanding)
        if (IsSideFileName(GetPathFileName(path)))
            unlink(path.c_str());
    g_sideOutstanding.clear();
    CloseSideListLocked(true);
}

}  // namespace

std::string MakeSideFileName(const std::string& target, const std::string& ending) {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    if (g_sideToken.empty())
        MakeSideToken();
    const std::string name = target + "." + g_sideToken + std::to_string(++g_sideCount) + "." + ending;
    g_sideOutstanding.insert(name);
    const CPlacementState& state = GetPlacementState();
    if (state.GetJournalFolder().empty() || name.find('\n') != std::string::npos ||
        (g_sideList < 0 && !OpenSideList()))
        return name;
    // Named as the journals name paths: a copied folder's start removes only its own side files.
    const std::string line = state.ToJournalPath(name) + "\n";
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

bool IsSideListName(const std::string& name) {
    return name.rfind(kSideListPrefix, 0) == 0 && EndsWith(name, kSideListEnding);
}

std::string GetOwnSideListPath() {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    return g_sideListPath;
}

void CloseOwnSideList() {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    CloseSideListLocked(true);
}
