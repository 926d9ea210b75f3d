#pragma once
// Runs an outside program through the shell, as the tests use the outside readers (sqlite3, unzip,
// python3) to check our files.

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Answers the command's exit status (-1 when it could not run or did not exit) and collects its
// standard output.
inline int RunShell(const std::string& command, std::string* output = nullptr) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        if (output)
            output->append(buffer, count);
    }
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The standard output of a command.
inline std::string RunShellOutput(const std::string& command) {
    std::string output;
    RunShell(command, &output);
    return output;
}
