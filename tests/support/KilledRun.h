#pragma once
// A command killed in a child process just after the write-like call that made something new in a
// folder (support/IoFaults.h, kill mode), and what the next start leaves of it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/IoFaults.h"

namespace killed_run {

inline std::set<std::string> ListNames(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace killed_run

// Runs `command` in a child process killed just after its 1st, 2nd, ... write-like call, `start` run here
// after each kill, until a kill leaves a new entry directly in `folder`: answers what the start after that
// kill left of the new entries. A command that ends before it makes one fails the test.
inline std::vector<std::string> KillJustAfterMakingIn(const std::string& folder,
                                                      const std::function<void()>& command,
                                                      const std::function<void()>& start) {
    const std::set<std::string> before = killed_run::ListNames(folder);
    for (long long call = 1;; ++call) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            ArmIoKill(call, true);
            command();
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFSIGNALED(status) ||
            WTERMSIG(status) != SIGKILL) {
            ADD_FAILURE() << "the command ended before it made anything in " << folder;
            return {};
        }
        std::vector<std::string> made;
        for (const std::string& name : killed_run::ListNames(folder))
            if (!before.count(name))
                made.push_back(name);
        start();
        if (made.empty())
            continue;
        std::vector<std::string> left;
        for (const std::string& name : made)
            if (std::filesystem::exists(folder + "/" + name))
                left.push_back(name);
        return left;
    }
}
