#pragma once
// The fault sweeps: one command run again and again from the same fixture, a fault planted at a
// different place each time, every run judged by what it answered and what it left.
//
// The statement sweep fails the k-th statement on the main database (k = 1..N, N counted by a run
// without a fault; a prepared statement counts at its preparation and at every later run), once as an
// I/O error (the statement alone fails) and once as a full disk (the engine also rolls the transaction
// back); then the k-th later step of a statement (a next row, k = 1..M), which the engine fails itself.
// The file sweep fails, on the files whose path holds a name (the scripts' database of the engine
// runs, reached by every connection of the process), the k-th read, write and sync with an I/O error,
// and the k-th write onwards as a full disk; after each faulted run it runs the command once more
// without a fault, and that run must give what a fault-free run gives from there.
// The file sweep of a command's own files does the same with the calls beneath the other files it reads
// and writes, whichever library makes them (support/IoFaults.h): the k-th read fails or gives half its
// bytes and then none (a file cut underneath), the k-th write fails, or every write from the k-th on
// fails as on a full disk.
//
// Every faulted run must end in one of two ways:
//   - a failure reply, the main database as before the command or as at one of the commits declared
//     as the command's stops (`CSweepOptions::stops`), but for the failure marks a run writes after
//     its roll-back, no run's queue row left queued or running (support/QueueRows.h), and the program
//     folder's files as before;
//   - a success reply, as the fault-free run's, with the main database and the files as the fault-free
//     run leaves them.
// Either way the holder of the main database must be left ready for the next command: no transaction
// open, none lost, a new one can begin. A failure reply must not
// carry the fault-free run's success text. The fault-free run must commit only at its declared stops and at
// its end.
//
// The test command runs a sample of each fault kind's points k (CSweepSampling below).
//
// Compared is a fingerprint of every table of the main database, leaving out the temporary-file
// registry. A time the code takes from the clock during the sweep is told apart by its value, whatever
// the column: the sweep starts on a fresh second, and a time stamp from then on (milliseconds, or a
// date-time or compact time text) reads as "clock". So a cell compares as NULL, as the value it had
// before, or as newly set, and a stamp that a faulted run failed to renew shows. Files are compared by
// their names and contents (a zip by its members) and replies as they are, both with every clock value
// inside them masked.

#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "support/IoFaults.h"

// Whether this is a crash run of the tests (TABRON_CRASH_RUN set; the build registers the tests that
// sweep file faults a second time so): then every file sweep (SweepIoFaults) is a crash sweep
// (SweepKills), and every other sweep runs its command once, as a run without a fault.
bool IsCrashRun();

// Every table of the main database file of the environment, rows sorted, read through a connection of
// its own (so the reads are not counted as the command's statements).
std::string FingerprintMainDatabase();
// The same of another database file; with `withoutRunMarks`, the queue states and failure marks of
// the runs (support/QueueRows.h) read as NULL.
std::string FingerprintDatabaseFile(const std::string& path, bool withoutRunMarks = false);

// Every database of the program folder that fails the engine's integrity check, with what it says, each
// read through a connection of its own; those in `known` (bytes as checked before) are passed over.
std::string CheckDatabasesIntegrity(const std::set<std::string>& known = {});

// The calls of a kill-mode trace (support/IoFaults.h) written to a stream and read back: a child
// process's calls handed to its parent.
void WriteKillTrace(std::ostream& out, const std::vector<CIoKillCall>& trace);
std::vector<CIoKillCall> ReadKillTrace(std::istream& in);

// A copy of the main database, of the other databases of the program folder whose names hold
// `databaseName` (none when empty) and of the program folder's other files, to put back before every
// run.
class CFixtureSnapshot {
  public:
    explicit CFixtureSnapshot(const std::string& databaseName = "");
    ~CFixtureSnapshot();
    CFixtureSnapshot(const CFixtureSnapshot&) = delete;
    CFixtureSnapshot& operator=(const CFixtureSnapshot&) = delete;

    // False (with why) when the copy could not be put back.
    bool Restore(std::string& error);

  private:
    struct CState;
    CState* state;
};

// Which points the long sweeps run. The test command samples them: of the points 1..count of one fault
// kind, every one when they are at most 12, else the first, the last and every third between from an
// offset the seed picks, so that runs with other seeds cover the others and together all. The statement
// sweep also runs, whatever the seed, the statement of the last write of every table the fault-free run
// writes more than once: a record written again at the end (a job's end, a run's state). The crash
// sweep keeps its kill points at the commits and the placement journals and samples the rest of its
// spread so, from 3 points on (each of its points costs a process and a start). TABRON_SWEEP_FULL=1 runs
// every point; the seed is TABRON_SWEEP_SEED, else a fresh one for the process. Each sampling sweep prints
// the seed and how many points it runs of how many to standard error, and its findings name the seed.
struct CSweepSampling {
    bool full = false;
    unsigned seed = 0;
};
// From the environment, the seed drawn once for the process.
CSweepSampling ReadSweepSampling();
// The points of 1..count to run, ascending; `salt` gives each fault kind its own offset. All are run
// when count is at most `keepAllUpTo`.
std::vector<long long> SampleSweepPoints(long long count, const CSweepSampling& sampling, unsigned salt,
                                         long long keepAllUpTo = 12);

struct CSweepFinding {
    std::string what;  // one line: the fault, the reply and what was found
};

struct CSweepOptions {
    // The commits of the fault-free run (counted from 1, on the main database) at which a failed run may
    // stop: the ones the command's own design places before its end (a run's queued rows, its data
    // transfer). Any other commit before the end is a finding.
    std::vector<int> stops;
    size_t mostFindings = 12;
    // For the refusal sweep: a step the data refuses fails the whole command (the command stops at a
    // failed step), rather than failing alone while the command goes on.
    bool refusalFailsCommand = false;
    // For the file sweep: each step (what runs between a SAVEPOINT and its RELEASE) fails alone for a
    // file fault met within it and records its failure, while the command goes on. A faulted run whose
    // fault fired in a step is judged as the refusal sweep judges a step refused at its first write,
    // and its step's failure must be recorded (a run marked failed, support/QueueRows.h, or a table
    // written outside every step); a full disk, which stays, may fail every later step too. A fault
    // outside every step is judged as without this.
    bool unitsFailAlone = false;
    // Every point, whatever the sampling: for a sweep whose planted faults stand at chosen points.
    bool everyPoint = false;
};

// Runs `run` (which answers the command's reply) fault-free, then under every statement and step fault.
// `faultFreeReply` receives the fault-free run's reply; the database is left as the fault-free run
// leaves it. Findings are the runs that ended in neither allowed way (at most `mostFindings` of them).
// With TABRON_SWEEP_TRACE set in the environment, every run's fault and reply go to standard error.
std::vector<CSweepFinding> SweepStatementFaults(const std::function<std::string()>& run,
                                                std::string& faultFreeReply,
                                                const CSweepOptions& options = {});

// Runs `run` fault-free, then under every read, write and sync fault on the files whose path holds
// `fileName`, each faulted run followed by a fault-free one. As SweepStatementFaults otherwise.
std::vector<CSweepFinding> SweepFileFaults(const std::function<std::string()>& run,
                                           const std::string& fileName, std::string& faultFreeReply,
                                           const CSweepOptions& options = {});

// Runs `run` fault-free, then under every read, short read, write and full-disk fault on the files it
// reads and writes but the databases and the program's own scripts and pages (those the installation
// data holds; support/IoFaults.h), each faulted run followed by a fault-free one, as SweepFileFaults.
// Judged beside the program folder's files are the files outside it that a run wrote and the files and
// databases that appear in its databases folder: as before the command after a failure, as the
// fault-free run leaves them after a success. The process's temporary folder is a fresh one for the
// sweep; every run must leave it empty, and the holder's connection without a temporary table it did not
// hold before. The databases of the program folder whose names hold `databaseName` are put back before
// every run, as SweepFileFaults does.
std::vector<CSweepFinding> SweepIoFaults(const std::function<std::string()>& run, std::string& faultFreeReply,
                                         const CSweepOptions& options = {},
                                         const std::string& databaseName = "");

// The refusal sweep, for the commands that let one step fail alone and go on: runs `run` fault-free,
// then once for every statement on the main database that writes rows, that write refused by the data
// (SQLITE_CONSTRAINT, the transaction left open). A step is what runs between a SAVEPOINT and its
// RELEASE (the innermost one holding the write). A refused write outside every step, and with
// `refusalFailsCommand` any refused write, is judged as SweepStatementFaults judges a fault. A
// refused write in a step must leave the step as if it had never run while the command goes on:
//   - refused at the step's first write, the run succeeds or fails as the fault-free run (its reply
//     may tell of the refused step) and leaves the fault-free run's database and files, but for the
//     rows the step's outermost enclosing step
//     changed in the fault-free run (only back towards what they were before it, or towards what they
//     were where the step's part directly within that outermost step began: what the outermost step
//     did before that part may stay, as a batch's check keeps its selection), the tables
//     written outside every step (where a command records its steps' outcomes) and the runs' queue
//     states and failure marks (support/QueueRows.h);
//   - refused at any later write of the step, the run answers and leaves exactly what the refusal at
//     its first write did: nothing the step wrote before its refusal may stay.
std::vector<CSweepFinding> SweepRefusals(const std::function<std::string()>& run, std::string& faultFreeReply,
                                         const CSweepOptions& options = {});

// The crash sweep: runs `run` fault-free, then again in a child process killed with SIGKILL just before
// one of its write-like calls (support/IoFaults.h, kill mode: the databases' and their journals' calls
// included, and the files made or emptied), one kill point a run: every call when there are at most 40;
// else the calls of the main database's commits (all but its and its journal's plain writes: the first
// and last of each stretch), the placement journals' syncs and unlinks and the first and last rename of
// each, an even spread of 10, and the other renames and syncs sampled evenly (then a finer spread) to
// make 40 points where those are fewer (the test command samples these, CSweepSampling); and just after
// its last call (a kill just after a call leaves what one just before the next leaves). After each kill
// the program starts again on the folder, as the window starts (alone in it, ending what the killed run
// left), and the sweep judges:
//   - every database of the program folder passes the engine's integrity check;
//   - the main database (the runs' queue states and failure marks masked) and the files are together as
//     before the command (or as at a commit declared a stop) or together as after a fault-free run: the
//     program folder's files and folders (an empty one too), the files and folders outside it that a
//     fault-free run writes, the names in the databases' folder (no journal left) and the process's
//     temporary folder (empty);
//   - run again after every eighth kill and after the last, the command gives what a fault-free run
//     gives from there.
// The fault-free run's calls must keep the order of syncs a power cut asks for (support/PowerCut.h).
// `run` must reach the environment through GetSysEnv() at every call: each start makes a fresh one. With
// TABRON_SWEEP_TRACE set, every kill point goes to standard error.
std::vector<CSweepFinding> SweepKills(const std::function<std::string()>& run, std::string& faultFreeReply,
                                      const CSweepOptions& options = {}, const std::string& databaseName = "");

// The parts of the recovery sweep, one or all of them.
enum ERecoveryScenario : unsigned {
    kRecoveryKilledStart = 1u << 0,   // the start killed at each of its calls, then a second start
    kRecoveryRunBefore = 1u << 1,     // a --run of the same command before the start
    kRecoveryBesideLive = 1u << 2,    // a start beside a running Tabron whose own placement is alive
    kRecoveryUserFile = 1u << 3,      // a file the user put at a placed file's name before the start
    kRecoveryFaultedStart = 1u << 4,  // the start under failing renames, links, unlinks and writes
    kRecoveryMovedFolder = 1u << 5,   // the program folder moved before the start
    kRecoveryCopiedFolder = 1u << 6,  // the program folder copied before the start
    kRecoveryAll = (1u << 7) - 1,
};

// The recovery sweep: what the start after a kill does to a command's placement (placement/FilePlacement.h),
// under what may come between the kill and the start and while the start runs. The command runs as the
// crash sweep runs it (fault-free, then killed in a child process) and is killed just after its first
// placement journal took its name, and just before and just after the call that decides the placement
// (the main database's commit, or the journal marked decided). For each kill, one start alone in the
// folder gives the result every scenario is judged against, database and files together:
//   - the start killed just before each of its own calls, then a second start: that result;
//   - a process that opens the folder as --run does and runs the command, then a start: the result of
//     that run after the killed one's (nothing of it lost, nothing of the killed run left);
//   - a Tabron holding the folder with a placement of its own alive (of a name the command places, when
//     one bears no clock value): a start beside it finishes the killed run's placement alone; the live
//     one then kept, or undone, stands as it should;
//   - a file put by the user at a name the command placed, before the start of an undecided kill: it
//     stands after the start, and the rest is that result;
//   - the start with the k-th rename, link, unlink or write of its files failing once, or failing from
//     the k-th on (a full disk): a journal that goes has left its files as that result; then a start
//     without faults gives that result;
//   - the program folder moved, or copied, after the kill: a start in the new place gives that result
//     there; the copy's start leaves the original's files and databases as they were, and the
//     original's own start gives that result too.
// `run` reaches the environment through GetSysEnv() at every call. With TABRON_SWEEP_TRACE set, every
// kill and scenario goes to standard error.
std::vector<CSweepFinding> SweepRecovery(const std::function<std::string()>& run, std::string& faultFreeReply,
                                         unsigned scenarios = kRecoveryAll, const CSweepOptions& options = {},
                                         const std::string& databaseName = "");
