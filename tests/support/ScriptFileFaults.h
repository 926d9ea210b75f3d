#pragma once
// The file-fault loop of the engine runs: one command run again and again from the same state, the k-th
// read, the k-th write or the k-th sync of the scripts' database files (every file whose path holds
// `fileName`, on any connection of the process, the scripts' own included) failing each time as an I/O
// error, and the k-th write and every later one failing as on a full disk (k = 1..N, N counted by a
// run without a fault). After each faulted run:
//   - `judge` says whether it ended in an allowed way (a failure with the results as before but for the
//     failure marks, or a success with the fault-free results);
//   - the holder of the main database is ready for the next command (no transaction open or lost);
//   - a run that succeeded left the scripts' databases as the fault-free run left them; after one that
//     failed, the command run once more without a fault answers the fault-free reply and leaves the
//     fault-free results and marks, and the scripts' databases as the fault-free run left them.
// Before each run the main database, the program folder's files and the scripts' databases are put
// back as they were.

#include <functional>
#include <string>
#include <vector>

struct CEngineOutcome {
    std::string reply;  // the command's reply ("" for the state before it)
    std::string marks;  // the marks of its units (done, failed, with or without a message)
    std::string data;   // its results: the rows it writes
};

struct CEngineRun {
    // Runs the command; answers its reply.
    std::function<std::string()> run;
    // What the command leaves in the main database, read after each run.
    std::function<std::string()> marks;
    std::function<std::string()> data;
    // "" when a faulted run ended in an allowed way; else what is wrong. Called while the main
    // database is as the faulted run left it.
    std::function<std::string(const CEngineOutcome& faulted, const CEngineOutcome& before,
                              const CEngineOutcome& faultFree)>
        judge;
    // Whether a failure mark stays after a later run succeeds (a check's state does): the next run's
    // marks are then not compared.
    bool failureMarksStay = false;
};

// The findings (at most `mostFindings`), each one line naming the fault; one when the fault-free run
// neither read nor wrote those files. `faultFree` receives the fault-free run's outcome. The state is
// left as the fault-free run leaves it.
std::vector<std::string> SweepScriptFileFaults(const CEngineRun& engine, CEngineOutcome& faultFree,
                                               const std::string& fileName = "data3_",
                                               size_t mostFindings = 12);

// The usual judge: the fault-free outcome, or a failure that left the data as before with its marks one
// of `failedMarks`. "" when it is one of them; else what the run left.
std::string JudgeEngineOutcome(const CEngineOutcome& faulted, const CEngineOutcome& before,
                               const CEngineOutcome& faultFree, const std::vector<std::string>& failedMarks);
