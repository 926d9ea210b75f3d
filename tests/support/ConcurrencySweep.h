#pragma once
// The concurrency sweep: several Tabron processes on one program folder at once, as a user at work meets
// a scheduled --run, some of them killed, each judged by what it answered and what the folder holds once
// every process has ended and a last start ran.
//
// The folder is the environment's (CGSysEnv::GetAppPath, GetSysEnv) as the fixture left it: form 1 (code
// F1) with a design to publish (forms/FormPublishFixture.h) and its page files, management levels and
// users to export. The placing commands: the form's publication (reportDesign_replaceReportTableByID),
// the level export (mgtlevel_exportMgtLevel, a file named by the second in temp/) and the user export
// (user_exportUsers, likewise in Export/). The processes:
//   - the built program, headless (--headless --port 0), logged in as the system user and asked over
//     its page bridge with curl;
//   - the built program run with --run;
//   - this test program run again as a child (RunSweepChild: one command as --run runs it,
//     RunOutsideCommand), so that its file calls can be killed, stopped or recorded (support/IoFaults.h,
//     kill mode) and a rule of the placement broken in it (BreakPlacementRule).
// Nothing is forked: every process is a program started anew.
//
// After a round, every process ended and a last start (--run) ran, the folder is judged:
//   - every database passes the engine's integrity check (read through SQLite);
//   - nothing is left of any placement: no journal, no list of side files, no side file, nothing set
//     aside;
//   - the form's row with its storage and its page files stand together as before the publication or as
//     after it; after it whenever a publication answered success, before it when every publication
//     answered failure and none was killed;
//   - an export's file stands whole (as a run alone writes it) exactly when an export answered success
//     naming it, or an export that named it was killed before it answered; a user export's success also
//     registered its file in the main database (the row its transaction wrote);
//   - no process waited past the databases' busy time-out (60 s; a margin for a loaded machine): a
//     process that does is a finding and is killed.
// Each finding names the seed and the round: `TABRON_SWEEP_SEED` runs the same rounds again (the same
// processes, commands, moments and calls); whether a race strikes again depends on the machine's timing.

#include <string>
#include <vector>

#include "db/DatabaseHolder.h"
#include "placement/FilePlacement.h"

// Whether this process is a child the sweep started (the child-only test runs then, and only then).
bool IsSweepChild();
// The child's work, as its environment names it: one command run as --run runs it (its reply written
// to a file, its file calls killed, stopped or recorded as asked, its clock standing still when asked),
// the main database held (exclusively, or as a reader in an open transaction) until the child is killed,
// or the locks of the main database asked as another process sees them (F_GETLK on SQLite's lock bytes;
// it has no connection of its own).
// Answers the exit code.
int RunSweepChild();

class CConcurrencySweep {
  public:
    // Keeps the folder as it stands (support/FaultSweep.h, CFixtureSnapshot) to put back before every
    // round and scenario.
    CConcurrencySweep();
    ~CConcurrencySweep();
    CConcurrencySweep(const CConcurrencySweep&) = delete;
    CConcurrencySweep& operator=(const CConcurrencySweep&) = delete;

    // Runs each command once alone in a child, each on the folder as kept, to learn what it leaves and
    // which calls it makes; and the user export once in the headless one. A problem (a command that does
    // not succeed alone) is answered; empty when ready.
    std::string Prepare();

    // `rounds` rounds, each of three to five processes (the headless one's commands, --runs and children)
    // started within a few tens of milliseconds, so that they wait for one another's transactions: a
    // --run killed (or not) at a random moment, a child at a random call or at one of its placement's (from
    // its journal to its commit), the headless one killed (or not) at a random moment; then a start that
    // may be finishing their journals, killed at a random call (or not), the headless one ended, and the
    // last start. A round's generator is seeded with `seed` + its number. With TABRON_SWEEP_TRACE set,
    // every round and its replies go to standard error.
    std::vector<std::string> SweepRounds(unsigned seed, int rounds);

    // The scenarios, each with `rule` broken in the child processes that finish another's journal, each
    // ending with the last start and the judge above. The processes stand still where a scenario needs
    // them (support/IoFaults.h, SetIoKillStops), found by what a run alone did there:
    //
    // A publication killed just after its placement journal took its name; a second publication stops
    // just after it removed that journal: its process still holds its lock of the main database
    // (RESERVED, F_GETLK from another process), its transaction being open; then it goes on and succeeds.
    // Its calls keep the power-cut order, the abandoned journal's finish included.
    std::vector<std::string> TryLocksWhileFinishing(EPlacementBreak rule);
    // The form's page files missing; a publication killed just after its pages took their names; a second
    // publication (the headless one, or a child) then succeeds.
    std::vector<std::string> TryPublishBesideDeadPlacement(EPlacementBreak rule, bool headless);
    // A publication killed just after its commit; a start finishes journals while another process holds
    // the main database exclusively: the journal and the files stay as they are; a later start finishes it.
    std::vector<std::string> TryCannotTell(EPlacementBreak rule);
    // A level export stopped just after its side file was written; a --run start and a headless start
    // beside it leave the side file; the export then goes on and succeeds.
    std::vector<std::string> TryLiveSideFiles(EPlacementBreak rule);
    // A level export killed just after its file took its name; a start that undoes it stopped just before
    // it takes that file away, between its look at the file and its change: the journals' folder is
    // locked (a probe from this process finds it so), and a second export of the same second (the
    // exports' clocks standing still at one moment, FreezeClock) stops where its placement finds that lock
    // held (SetIoKillLockStop), not having placed; once the start goes on, the export puts its own file
    // there and succeeds, and its file stands. And once a file of the same bytes put at that name by a
    // writer outside any placement before a start: the start leaves it.
    std::vector<std::string> TryUndoOfAnotherProcesssFile(EPlacementBreak rule);
    // A publication killed before its commit (undone) and after it (finished): the start that finishes its
    // journal keeps the power-cut order (support/PowerCut.h, the journal's end included); killed at each of
    // its calls, the next start leaves the folder whole.
    std::vector<std::string> TryRecoveryOrder(EPlacementBreak rule);
    // A publication whose commit fails (another process reads the main database past its busy time-out):
    // once it has undone its files, its process holds none of its transaction's locks; it answers that the
    // commit failed, and the folder stands as before. `rule` is broken in that process.
    std::vector<std::string> TryFailedCommit(EDatabaseBreak rule);

  private:
    struct CState;
    CState* state;
};
