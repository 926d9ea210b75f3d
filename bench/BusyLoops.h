#pragma once
// Busy loops beside a measurement, as on a machine whose every core is taken by other work: one spinning
// process a core, started before the measurement and ended after it. Processes rather than threads, so
// that the measured process's CPU time stays its own; they are waited for only once they are ended, so
// that their time never counts among the measured process's children either.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

class CBusyLoops {
  public:
    // `count` loops; none when 0.
    explicit CBusyLoops(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);  // a bench killed midway leaves no spinner behind
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;  // a statement of its own: the volatile store stays, its value unused
            }
            if (pid > 0)
                loops.push_back(pid);
        }
    }
    ~CBusyLoops() {
        for (const pid_t pid : loops)
            kill(pid, SIGKILL);
        for (const pid_t pid : loops)
            waitpid(pid, nullptr, 0);
    }
    CBusyLoops(const CBusyLoops&) = delete;
    CBusyLoops& operator=(const CBusyLoops&) = delete;

    double Count() const { return static_cast<double>(loops.size()); }

    // One loop a core of the machine.
    static int CoreCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

  private:
    std::vector<pid_t> loops;
};
