/*
 * Asks the kernel anew on each call.
 */
#include "util/ProgramPath.h"

#include <unistd.h>

#include <climits>

std::string GetProgramFilePath() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return std::string();
    // readlink adds no terminating zero, so the length bounds the text.
    return std::string(buffer, static_cast<size_t>(length));
}
