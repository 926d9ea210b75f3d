#pragma once
// The statement-fault sweep: one command run again and again from the same fixture, the k-th statement
// on the main database failing each time (k = 1..N, N counted by a run without a fault; a prepared
// statement counts at its preparation and at every later run), once as an I/O error (the statement
// alone fails) and once as a full disk (the engine also rolls the transaction back). Every run must end
// in one of two ways:
//   - a failure reply, the main database as before the command (or as at a commit the fault-free
//     run made part-way, for the runs that commit before their data transfer), but for the failure
//     marks a run writes after its roll-back, no run's queue row left queued or running
//     (support/QueueRows.h), and the program folder's files as before;
//   - a success reply, as the fault-free run's, with the main database and the files as the fault-free
//     run leaves them.
// Either way the holder of the main database must be left ready for the next command: no transaction
// open, none lost, a new one can begin. A failure reply must not carry the fault-free run's success text.
// Compared is a fingerprint of every table of the main database, leaving out the temporary-file
// registry, with the columns the code fills from the clock masked (support/FaultSweep.cpp lists them);
// the files by their names and contents (a zip by its members), and the replies, with the clock's values
// inside them masked (millisecond stamps, date-times).

#include <functional>
#include <string>
#include <vector>

// Every table of the main database file of the environment, rows sorted, read through a connection of
// its own (so the reads are not counted as the command's statements).
std::string FingerprintMainDatabase();
// The same of another database file.
std::string FingerprintDatabaseFile(const std::string& path);

// A copy of the main database and of the program folder's files, to put back before every run.
class CFixtureSnapshot {
  public:
    CFixtureSnapshot();
    ~CFixtureSnapshot();
    CFixtureSnapshot(const CFixtureSnapshot&) = delete;
    CFixtureSnapshot& operator=(const CFixtureSnapshot&) = delete;

    // False (with why) when the copy could not be put back.
    bool Restore(std::string& error);

  private:
    struct CState;
    CState* state;
};

struct CSweepFinding {
    std::string what;  // one line: the fault, the reply and what was found
};

// Runs `run` (which answers the command's reply) fault-free, then under every fault. `faultFreeReply`
// receives the fault-free run's reply; the database is left as the fault-free run leaves it.
// Findings are the runs that ended in neither allowed way (at most `mostFindings` of them). With
// TABRON_SWEEP_TRACE set in the environment, every run's fault and reply go to standard error.
std::vector<CSweepFinding> SweepStatementFaults(const std::function<std::string()>& run,
                                                std::string& faultFreeReply, size_t mostFindings = 12);
