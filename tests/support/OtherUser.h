#pragma once
// A child process standing for another user of the machine beside the program: where the test runs as
// root it becomes the user nobody; else it stays this user, whose descriptors and connections act alike
// (what needs a second user indeed is asked of RunsAsOtherUser). The test program has threads when it
// forks: the child makes system calls only, then ends with _exit.

#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <vector>

// Whether a child of ForkOtherUser is another user (the test runs as root).
inline bool RunsAsOtherUser() {
    return geteuid() == 0;
}

// Forks. The child gives up root for the user nobody (groups included) where the test runs as root,
// takes as many open files as it may, and closes every descriptor from 3 on but those in `keep` (its
// pipe ends: none of the parent's sockets or files stays open through it); a child that cannot give up
// root ends at once with 127. Answers the child's id to the parent, 0 to the child, -1 on failure.
inline pid_t ForkOtherUser(std::initializer_list<int> keep) {
    std::vector<int> kept(keep);  // before the fork: the child allocates nothing
    std::sort(kept.begin(), kept.end());
    const pid_t child = fork();
    if (child != 0)
        return child;
    if (RunsAsOtherUser() && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(127);
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    unsigned first = 3;
    for (int fd : kept) {
        if (fd >= static_cast<int>(first)) {
            if (fd > static_cast<int>(first))
                close_range(first, static_cast<unsigned>(fd) - 1, 0);
            first = static_cast<unsigned>(fd) + 1;
        }
    }
    close_range(first, UINT_MAX, 0);
    return 0;
}
