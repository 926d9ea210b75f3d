#include "util/FolderHold.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// How long a shared hold waits for a process that holds the folder alone: its work at start is short.
constexpr auto kShareWait = std::chrono::seconds(10);
constexpr auto kShareRetry = std::chrono::milliseconds(50);

std::mutex holdMutex;
int heldFolder = -1;  // the open folder whose lock is the hold; -1: none

void CloseHeld() {
    if (heldFolder >= 0)
        close(heldFolder);
    heldFolder = -1;
}

// Takes the shared lock, waiting a while for a process holding the folder alone.
bool LockShared(std::string& error) {
    const auto until = std::chrono::steady_clock::now() + kShareWait;
    for (;;) {
        if (flock(heldFolder, LOCK_SH | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            error = std::string("the folder cannot be locked: ") + std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() >= until) {
            error = "another process keeps the folder to itself";
            return false;
        }
        std::this_thread::sleep_for(kShareRetry);
    }
}

}  // namespace

EFolderHold HoldFolder(const std::string& folder, bool tryAlone, std::string& error) {
    std::lock_guard<std::mutex> lock(holdMutex);
    // A lock of this process's own earlier open would stand against the new one.
    CloseHeld();
    heldFolder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (heldFolder < 0) {
        error = "the folder " + folder + " cannot be opened: " + std::strerror(errno);
        return EFolderHold::kUnknown;
    }
    if (tryAlone) {
        int result;
        do
            result = flock(heldFolder, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result == 0)
            return EFolderHold::kAlone;
        if (errno != EWOULDBLOCK) {
            error = std::string("the folder cannot be locked: ") + std::strerror(errno);
            CloseHeld();
            return EFolderHold::kUnknown;
        }
    }
    if (!LockShared(error)) {
        CloseHeld();
        return EFolderHold::kUnknown;
    }
    return EFolderHold::kShared;
}

bool ShareFolderHold(std::string& error) {
    std::lock_guard<std::mutex> lock(holdMutex);
    if (heldFolder < 0) {
        error = "the folder is not held";
        return false;
    }
    // The change is no single step: another start may take the folder alone in between, and is waited
    // for.
    if (!LockShared(error)) {
        CloseHeld();
        return false;
    }
    return true;
}

void ReleaseFolderHold() {
    std::lock_guard<std::mutex> lock(holdMutex);
    CloseHeld();
}
