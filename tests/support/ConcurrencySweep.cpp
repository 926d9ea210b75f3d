/*
 * Runs several processes of the program against one folder, stops or kills some of them at chosen
 * calls, and judges what is left on disk. The same test binary serves twice: the parent starts
 * itself again with TABRON_SWEEP_* variables, and RunSweepChild turns those into one command, a
 * lock holder or a lock probe. Prepare has to run first, since it records the states before and
 * after a publication and the numbered calls of each command alone, from which the rounds and
 * scenarios pick their stopping points. A scenario restores the folder, starts its processes, runs
 * one last undisturbed start and then calls Judge. CState carries the baselines; the processes
 * share nothing but the folder.
 */
#include "support/ConcurrencySweep.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "db/DatabaseHolder.h"
#include "env/SysEnv.h"
#include "shell/Startup.h"
#include "support/FaultSweep.h"
#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/PowerCut.h"
#include "support/TempDir.h"
#include "util/JsonText.h"
#include "util/SideFiles.h"
#include "util/Time.h"

// POSIX leaves this declaration to the program. Spawn reads it to hand the parent's own
// environment on to each process.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the child is asked to do, by its environment.
constexpr const char* kChildFolder = "TABRON_SWEEP_CHILD";  // the program folder; set: a child
// An unset variable and an empty one read alike in the child (ChildVariable), so leaving one out
// selects the default.
constexpr const char* kChildCommand = "TABRON_SWEEP_CHILD_COMMAND";
constexpr const char* kChildParameter = "TABRON_SWEEP_CHILD_PARAMETER";
constexpr const char* kChildCall = "TABRON_SWEEP_CHILD_CALL";  // "<call> <after>"; call 0 records
constexpr const char* kChildStops = "TABRON_SWEEP_CHILD_STOPS";  // the calls it stops at: "k -k ..." 
constexpr const char* kChildRule = "TABRON_SWEEP_CHILD_RULE";  // the placement rule broken
constexpr const char* kChildDatabaseRule = "TABRON_SWEEP_CHILD_DATABASE_RULE";  // the database rule broken
constexpr const char* kChildBusyMs = "TABRON_SWEEP_CHILD_BUSY_MS";  // the main connection's busy time-out
constexpr const char* kChildOutput = "TABRON_SWEEP_CHILD_OUTPUT";   // the reply, or what was held or asked
constexpr const char* kChildTrace = "TABRON_SWEEP_CHILD_TRACE";     // the calls recorded
constexpr const char* kChildHold = "TABRON_SWEEP_CHILD_HOLD";       // hold the main database: how
constexpr const char* kChildProbe = "TABRON_SWEEP_CHILD_PROBE";     // set: ask the main database's locks
constexpr const char* kChildClock = "TABRON_SWEEP_CHILD_CLOCK";     // the clock stands still there (ms)
// The folder whose refused lock stops it, once it has written in the second folder (SetIoKillLockStop).
constexpr const char* kChildLockStop = "TABRON_SWEEP_CHILD_LOCK_STOP";
// Sent together with kChildLockStop: the folder that must have been written in before a refused
// lock stops the child.
constexpr const char* kChildLockStopAfter = "TABRON_SWEEP_CHILD_LOCK_STOP_AFTER";

// The child is the test binary itself, so without this filter it would run the whole suite again
// instead of its one task.
constexpr const char* kChildTest = "--gtest_filter=ConcurrencySweepChild.RunsWhatItIsAsked";

// Every wait for a process: the databases' busy time-out, and a margin for a loaded machine.
constexpr int kBusyTimeoutMs = 60000;
// Together 75000 ms: the bound of WaitBounded, curl's --max-time (as 75 s) and the time a lock
// holder sleeps.
constexpr int kWaitMarginMs = 15000;

// The text before the first underscore names the class and the rest the method;
// CHeadlessTabron::Call splits it there.
constexpr const char* kPublish = "reportDesign_replaceReportTableByID";
constexpr const char* kPublishForm = R"({"FORM_ID":"1"})";
constexpr const char* kLevelExport = "mgtlevel_exportMgtLevel";
constexpr const char* kUserExport = "user_exportUsers";
// StartChild and StartRun store this command as an empty text in the run, so Judge expects neither
// a form nor a file from it.
constexpr const char* kStart = "Test_test";  // a command that places nothing: a start alone
constexpr const char* kPagesFolder = "WEBAPP/velmo/collectionProcess/dataEdit/content/";

// SQLite's locks of a database file (the unix VFS): a byte each, then the readers' range.
constexpr off_t kPendingByte = 0x40000000;
// 0x40000001. SQLite's writer holds this byte while its write transaction is open, which is what
// the lock scenarios ask about. These offsets must match SQLite's own, or the probe would report a
// free lock.
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// Built anew on each call, because a child sets its program folder at run time. Recorded calls are
// compared with this exact text, and with "-journal" added to it.
std::string MainDatabase() {
    return CGSysEnv::GetAppPath() + "/DB/tabron.db";
}

// Only the beginning is compared, so both {"state":"1"} and a reply that goes on with a value
// count as success. An empty reply, as an unanswered run has, does not.
bool IsSuccessReply(const std::string& reply) {
    return reply.rfind(R"({"state":"1")", 0) == 0;
}

// The file an export's success reply names; empty when none.
std::string ExportedPath(const std::string& reply) {
    // Takes the text up to the next quotation mark, which is enough for a path.
    static const std::regex value(R"re("value":"([^"]*)")re");
    std::smatch match;
    if (!std::regex_search(reply, match, value))
        return "";
    std::string path = match[1];
    // The reply may write a slash as \/ in JSON; dropping the backslash turns \/a\/b into /a/b, so
    // that the path can be opened and compared with the names found on disk.
    for (size_t at; (at = path.find("\\/")) != std::string::npos;)
        path.erase(at, 1);
    return path;
}

std::string CommandLabel(const std::string& command) {
    if (command == kPublish)
        return "publish";
    if (command == kLevelExport)
        return "level export";
    if (command == kUserExport)
        return "user export";
    return command;
}

// ---- processes ----

// A program started anew, its standard output and error in files; killed and reaped at the end.
class CSweepProcess {
  public:
    // kRunning says that the deadline passed and kStopped that the process can be continued.
    // Neither is final, so neither is kept in `ended`.
    enum class EState { kRunning, kExited, kSignalled, kStopped };

    CSweepProcess() = default;
    ~CSweepProcess() { Kill(); }
    // The object owns its process: a copy would kill and reap the same pid a second time from its
    // destructor.
    CSweepProcess(const CSweepProcess&) = delete;
    CSweepProcess& operator=(const CSweepProcess&) = delete;

    // Starts the program with its streams in files and returns whether it could be started. After
    // a failure pid is -1, which turns Send, Kill and End's signal into no-ops.
    bool Spawn(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& output,
               const std::string& errors) {
        std::vector<std::string> argumentTexts = {program};
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        // The pointers lead into argumentTexts, so that vector has to be complete before the first
        // one is taken; growing it later would leave them dangling. The same holds for envp and
        // environmentTexts.
        std::vector<char*> argv;
        for (std::string& argument : argumentTexts)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environmentTexts = environment;
        std::vector<char*> envp;
        for (std::string& variable : environmentTexts)
            envp.push_back(variable.data());
        // The given variables stand before the inherited ones, so that a getenv that searches from
        // the front finds them first.
        for (char** variable = environ; *variable; ++variable)
            envp.push_back(*variable);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input reads as empty, so no process can wait for a terminal. The other two
        // files are truncated, because callers poll them for what this very process has written.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A bare name such as "curl" is looked up along PATH; a name with a slash is used as the
        // path it is.
        const int spawned = program.find('/') == std::string::npos
                                ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
                                : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error and may leave pid undefined. With -1 set, Wait answers the
        // initial kExited, and the exit code -1 beside it keeps ReadOutcome from taking the run as
        // answered.
        if (spawned != 0)
            pid = -1;
        started = Clock::now();
        return pid > 0;
    }

    pid_t Pid() const { return pid; }
    // True until Wait has reaped the process: one that ended but was not waited for still counts
    // as alive.
    bool IsAlive() const { return pid > 0; }
    Clock::time_point Started() const { return started; }

    // Until it ends, or stops when `stops`, or the deadline passes: its state then.
    EState Wait(Clock::time_point deadline, bool stops = false) {
        // An ended process keeps its outcome, so waiting again is harmless. Its pid was dropped
        // when it was reaped, since the system may give that number to another process.
        if (pid <= 0)
            return ended;
        // The process is asked before the clock is looked at, so Wait(Clock::now()) is a single
        // poll that does not sleep. Several loops below use it that way.
        for (;;) {
            int status = 0;
            // Without WUNTRACED a stopped child is not reported, and the wait would last until the
            // deadline. A caller whose plan has stops must therefore pass `stops`.
            const pid_t waited = waitpid(pid, &status, WNOHANG | (stops ? WUNTRACED : 0));
            if (waited == pid) {
                // A stop is no end: pid is kept so that the child can be continued with SIGCONT or
                // killed.
                if (WIFSTOPPED(status))
                    return EState::kStopped;
                pid = -1;
                if (WIFEXITED(status)) {
                    exitCode = WEXITSTATUS(status);
                    ended = EState::kExited;
                } else {
                    signal = WTERMSIG(status);
                    ended = EState::kSignalled;
                }
                return ended;
            }
            // A waitpid that fails has no child left to tell about. kSignalled makes ReadOutcome
            // treat the run as one without an answer.
            if (waited < 0) {
                pid = -1;
                ended = EState::kSignalled;
                return ended;
            }
            if (Clock::now() >= deadline)
                return EState::kRunning;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Within the busy time-out of its start, as every process must end.
    EState WaitBounded(bool stops = false) {
        // Counted from the start and not from this call: a child that stood stopped for 10 s has
        // 65 of its 75 s left once it is continued.
        return Wait(started + std::chrono::milliseconds(kBusyTimeoutMs + kWaitMarginMs), stops);
    }

    // The guard matters: kill with pid -1 would signal every process this user may signal.
    void Send(int sent) {
        if (pid > 0)
            kill(pid, sent);
    }
    void Kill() {
        if (pid <= 0)
            return;
        // SIGKILL ends a stopped process too, without a SIGCONT. The wait afterwards reaps it, so
        // that its locks are gone when Kill returns and the next step can rely on that; the wait
        // is bounded by 30 s.
        kill(pid, SIGKILL);
        Wait(Clock::now() + std::chrono::seconds(30));
    }

    int ExitCode() const { return exitCode; }
    int Signal() const { return signal; }

  private:
    pid_t pid = -1;
    Clock::time_point started;
    // kExited with exit code -1 is the outcome of a process that was not started.
    EState ended = EState::kExited;
    int exitCode = -1;
    int signal = 0;
};

// What a child of the test program is asked.
struct CChildPlan {
    // Left as it is, a plan is a plain start: no kill mode, no broken rule and a running clock.
    std::string command = kStart;
    std::string parameter = "{}";
    // Calls are numbered from 1 over the counted ones, as FindCall numbers them, so a number found
    // in a recorded trace can be used here directly.
    long long call = -1;  // the kill-mode call it ends at; 0: none, its calls recorded; -1: kill mode off
    bool after = true;
    // Read by the child only in kill mode, so a plan with stops needs `call` at 0 or more. A
    // positive k stops just after call k and -k just before it.
    std::vector<long long> stops;  // the calls it stops at (support/IoFaults.h, SetIoKillStops)
    EPlacementBreak rule = EPlacementBreak::kNone;
    EDatabaseBreak databaseRule = EDatabaseBreak::kNone;
    int busyMs = 0;  // the main connection's busy time-out, when not the program's
    // A child that holds or probes returns before it looks at the command, the rules or the kill
    // mode, so those fields have no effect beside it.
    std::string hold;  // "exclusive" or "shared": holds the main database (HoldMainDatabase)
    bool probe = false;
    long long clockMs = -1;  // its clock standing still at this moment (FreezeClock); -1: running
    // It stops at the first refusal of an exclusive lock of this folder once it wrote in `lockStopAfterIn`.
    std::string lockStop, lockStopAfterIn;
};

// One process of a round or scenario with its outcome.
struct CSweepRun {
    // Several outcomes are possible: answered with a reply, hung, or neither when the process was
    // killed or failed. Judge treats the last as unknown, because its work may or may not have
    // been committed.
    std::string what;     // as the findings name it
    std::string command;  // the placing command, or empty
    std::string output, errors, trace;
    // Makes a run impossible to copy, and kills its process when the run goes out of scope, also
    // when a scenario failure is thrown.
    CSweepProcess process;
    bool answered = false;  // ended normally with a reply
    bool hung = false;      // did not end within the bound
    std::string reply;
};

// The outcome of a run whose process has ended (or is given up).
void ReadOutcome(CSweepRun& run, CSweepProcess::EState state, bool curl) {
    // `curl` tells whose exit this is: curl's own, or that of a process that ran the command
    // itself.
    if (state == CSweepProcess::EState::kRunning) {
        // A hung process is killed at once, because its locks would otherwise hold up the last
        // start and the judging.
        run.hung = true;
        run.process.Kill();
        return;
    }
    // A signal or a non-zero exit code leaves `answered` false and `reply` empty, even if part of
    // a reply was written. A curl that timed out falls here as well.
    if (state != CSweepProcess::EState::kExited || run.process.ExitCode() != 0)
        return;
    run.reply = ReadWholeFile(run.output);
    // One line feed is taken off, so that replies from --run and from curl compare with the same
    // JSON texts; curl's is kept byte for byte. An empty body from curl counts as no answer even
    // when curl exits with 0.
    if (!curl && !run.reply.empty() && run.reply.back() == '\n')
        run.reply.pop_back();
    // A --run's reply ends with its line feed: a killed one wrote none or part of it.
    run.answered = curl ? !run.reply.empty() : true;
}

// A stopped child let go, and its outcome once it has ended.
void ContinueToEnd(CSweepRun& run) {
    // The bound still counts from the start of the process, so the time it stood stopped is part
    // of it.
    run.process.Send(SIGCONT);
    ReadOutcome(run, run.process.WaitBounded(), false);
}

// A finding, with the reply and what the process said, when the run did not answer success.
void NoteUnlessSucceeded(const CSweepRun& run, const std::string& what, std::vector<std::string>& findings) {
    // A run without an answer has an empty reply and so is noted too, with whatever it wrote to
    // standard error.
    if (!IsSuccessReply(run.reply))
        findings.push_back(what + " answered " + run.reply + " " + ReadWholeFile(run.errors));
}

// The built program, headless, logged in as the system user; its commands asked with curl.
class CHeadlessTabron {
  public:
    // Empty when it serves; else what went wrong.
    std::string Start(const std::string& home, const CTempDir& outputs, const std::string& name) {
        // Works in three steps that depend on each other: the printed address gives `origin`, the
        // page behind it gives the secret, and only with both can Call log in. On an early return
        // the process stays with this object, whose destructor kills it.
        folder = outputs.Path();
        prefix = name;
        // Port 0 asks for a free port, so programs of different rounds cannot collide; the port is
        // known only from the printed address.
        if (!process.Spawn(TABRON_BINARY, {"--home", home, "--headless", "--port", "0"}, {},
                           outputs.File(name + ".out"), outputs.File(name + ".err")))
            return "the headless program could not be started";
        // The pattern ends with the line feed, so an address that is still being written is not
        // taken for a whole one.
        static const std::regex printed(
            R"((http://127\.\d+\.\d+\.\d+:\d+)/WEBAPP/velmo/login/login_local\.htm\?tabron-key=[0-9a-f]{64}\n)");
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        std::smatch match;
        std::string line;
        for (;;) {
            line = ReadWholeFile(outputs.File(name + ".out"));
            if (std::regex_search(line, match, printed))
                break;
            // Anything but kRunning from this poll means that the program has ended, so the loop
            // does not sit out its 30 s after a failed start.
            if (Clock::now() > deadline || process.Wait(Clock::now()) != CSweepProcess::EState::kRunning)
                return "the headless program printed no address: " + line + " " +
                       ReadWholeFile(outputs.File(name + ".err"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        origin = match[1];
        // The one-time address hands the secret over in its page; the calls send it as the pages do.
        const std::string handover = outputs.File(name + ".handover");
        CSweepProcess login;
        // The whole output less its last character, the line feed, is used as the address, so the
        // program must print nothing before it. Curl gives up after 20 s, within the 30 s waited
        // for it.
        login.Spawn("curl", {"-s", "--max-time", "20", "-o", handover, line.substr(0, line.size() - 1)}, {},
                    outputs.File(name + ".login"), "/dev/null");
        std::smatch handed;
        if (login.Wait(Clock::now() + std::chrono::seconds(30)) != CSweepProcess::EState::kExited ||
            login.ExitCode() != 0)
            return "the headless program let no client in";
        const std::string handedPage = ReadWholeFile(handover);
        // The secret is the 64 hex digits the page assigns; it is sent as a header with each later
        // call.
        if (!std::regex_search(handedPage, handed, std::regex(R"(secret = '([0-9a-f]{64})')")))
            return "the headless program handed over no secret: " + handedPage;
        secretHeader = "X-Tabron-Secret: " + handed[1].str();
        CSweepRun run;
        Call(run, "login_login_local", R"({"login_Name":"system","login_Pwd":"system"})");
        ReadOutcome(run, run.process.WaitBounded(), true);
        // Compared as a whole, unlike other replies: a successful login carries no value.
        if (run.reply != R"({"state":"1"})")
            return "the system user could not log in: " + run.reply;
        return "";
    }

    // Starts the command in curl; its reply goes to the run's output.
    void Call(CSweepRun& run, const std::string& command, const std::string& parameter) {
        // The prefix and the counter keep the body, reply and error files of the calls apart, so
        // that several calls can be under way at once.
        const std::string name = prefix + "-call" + std::to_string(++calls);
        // Split at the first underscore only: "login_login_local" becomes run "login" and method
        // "login_local". The parameter is itself JSON but travels as a quoted string, so it is
        // escaped once more.
        const size_t split = command.find('_');
        const std::string body = "{\"run\":" + QuoteJsonText(command.substr(0, split)) + ",\"method\":" +
                                 QuoteJsonText(command.substr(split + 1)) +
                                 ",\"parameter\":" + QuoteJsonText(parameter) + "}";
        const std::string bodyFile = folder + "/" + name + ".json";
        // The temporary stream is closed at the end of the statement, so the body is whole on disk
        // before curl opens it.
        std::ofstream(bodyFile, std::ios::binary) << body;
        // `what` and `command` are left to the caller. Judge passes over a run whose command is
        // empty, so a publication or export that should be judged needs them set.
        run.output = folder + "/" + name + ".reply";
        run.errors = folder + "/" + name + ".err";
        // The body goes through a file and --data-binary, which sends its bytes unchanged. The
        // Origin header names the program's own address, as a request from its own page would.
        run.process.Spawn("curl",
                          {"-s", "--max-time", std::to_string((kBusyTimeoutMs + kWaitMarginMs) / 1000), "-X",
                           "POST", "-H", "Content-Type: application/json", "-H", "Origin: " + origin, "-H",
                           secretHeader, "--data-binary", "@" + bodyFile, "-o", run.output,
                           origin + "/.tabron/bridge"},
                          {}, "/dev/null", run.errors);
    }

    // SIGTERM, bounded: false when it did not end so.
    bool End() {
        // A program killed by Send(SIGKILL) but not yet reaped passes this test too: SIGTERM then
        // does nothing, and the wait reaps it and returns true.
        if (!process.IsAlive())
            return true;
        process.Send(SIGTERM);
        return process.Wait(Clock::now() + std::chrono::seconds(20)) != CSweepProcess::EState::kRunning;
    }

    // Open to the sweep, which kills the program at a drawn moment without going through End.
    CSweepProcess process;

  private:
    std::string folder, prefix, origin, secretHeader;
    int calls = 0;
};

std::string RelativeName(const std::string& path) {
    return fs::path(path).lexically_relative(CGSysEnv::GetAppPath()).string();
}

}  // namespace

// ---- the child ----

bool IsSweepChild() {
    // Presence alone decides; the value is read later, in RunSweepChild.
    return std::getenv(kChildFolder) != nullptr;
}

namespace {

std::string ChildVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Holds the main database, through the engine, until killed (at most the bound): exclusively, or as a
// reader in an open transaction (`mode` "shared").
int HoldMainDatabase(const std::string& output, const std::string& mode) {
    // The connection is left open on purpose: closing it would release the lock, which has to last
    // until the process is killed.
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(MainDatabase().c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 5;
    // Waits up to 20 s for others to let go, less than the 30 s StartHolder gives it, so a failure
    // is still reported as text.
    sqlite3_busy_timeout(database, 20000);
    // A plain begin takes no lock in SQLite. The select after it takes the SHARED lock, and the
    // open transaction keeps it; "begin exclusive" takes the EXCLUSIVE lock at once.
    const char* sql = mode == "shared" ? "begin; select count(*) from sqlite_master" : "begin exclusive";
    if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // StartHolder waits for any text in this file, so the failure must be written as well or
        // it would wait out its time.
        std::ofstream(output) << "not held: " << sqlite3_errmsg(database);
        return 5;
    }
    // Written only once the lock is held, and closed with the statement, so the parent that reads
    // "held" can rely on the lock.
    std::ofstream(output) << "held";
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyTimeoutMs + kWaitMarginMs));
    return 0;
}

// The locks of the main database as a process without any sees them: for each of SQLite's lock places,
// the process holding a lock there (0: none). Opened plainly: this process has no connection.
int ProbeMainDatabase(const std::string& output) {
    // POSIX drops a process's fcntl locks on a file when it closes any descriptor of it. The plain
    // open and close below therefore belong in a process that has no SQLite connection to this
    // file.
    const int file = open(MainDatabase().c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 5;
    std::ofstream out(output);
    const struct {
        const char* name;
        off_t start, length;
    } places[] = {{"pending", kPendingByte, 1}, {"reserved", kReservedByte, 1}, {"shared", kSharedFirst, kSharedSize}};
    for (const auto& place : places) {
        // Asked as a write lock, because that conflicts with read and write locks alike: readers
        // in the shared range show up too.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = place.start;
        lock.l_len = place.length;
        // F_GETLK takes nothing. It overwrites `lock` with one lock that stands in the way, or
        // sets F_UNLCK when there is none. It does not report the caller's own locks, so another
        // process must ask.
        if (fcntl(file, F_GETLK, &lock) != 0)
            return 5;
        out << place.name << " " << (lock.l_type == F_UNLCK ? 0 : lock.l_pid) << "\n";
    }
    close(file);
    return 0;
}

}  // namespace

int RunSweepChild() {
    // Comes first, because MainDatabase and what follows build their paths from this folder.
    CGSysEnv::SetAppPath(ChildVariable(kChildFolder));
    const std::string output = ChildVariable(kChildOutput);
    // Holding and probing return here, before the settings and the command, so neither process
    // opens the program's own connection.
    if (const std::string mode = ChildVariable(kChildHold); !mode.empty())
        return HoldMainDatabase(output, mode);
    if (!ChildVariable(kChildProbe).empty())
        return ProbeMainDatabase(output);
    // StartChild sends a number even for kNone, so this also runs for an unbroken rule. The
    // settings have to be in place before RunOutsideCommand below.
    if (const std::string rule = ChildVariable(kChildRule); !rule.empty())
        BreakPlacementRule(static_cast<EPlacementBreak>(std::atoi(rule.c_str())));
    if (const std::string rule = ChildVariable(kChildDatabaseRule); !rule.empty())
        BreakDatabaseRule(static_cast<EDatabaseBreak>(std::atoi(rule.c_str())));
    if (const std::string busy = ChildVariable(kChildBusyMs); !busy.empty())
        GetSysEnv().connection.SetBusyTimeout(std::atoi(busy.c_str()));
    if (const std::string clock = ChildVariable(kChildClock); !clock.empty())
        FreezeClock(std::atoll(clock.c_str()));
    long long call = -1;
    int after = 1;
    // "12 0" gives call 12, killed before it. An unset variable assigns nothing, and the defaults
    // stay: call -1, kill mode off.
    std::sscanf(ChildVariable(kChildCall).c_str(), "%lld %d", &call, &after);
    std::vector<long long> stops;
    std::istringstream stopsText(ChildVariable(kChildStops));
    for (long long stop; stopsText >> stop;)
        stops.push_back(stop);
    // The reply goes to its file as --run prints it.
    std::fflush(stdout);
    // The command's reply goes to standard output, where the test framework prints too. Standard
    // output is flushed, then pointed at the reply file for the length of the command; `kept`
    // remembers the old one.
    const int kept = dup(1);
    const int replies = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (kept < 0 || replies < 0 || dup2(replies, 1) < 0)
        return 5;
    // Descriptor 1 stays open on the same file, so this second one is no longer needed.
    close(replies);
    // Armed last, right before the command, so that the numbers count the command's calls and not
    // the child's preparations. Stops and the lock stop are set before arming.
    if (call >= 0) {
        SetIoKillStops(stops);
        SetIoKillLockStop(ChildVariable(kChildLockStop), ChildVariable(kChildLockStopAfter));
        ArmIoKill(call, after != 0);
    }
    const int code = RunOutsideCommand(ChildVariable(kChildCommand), ChildVariable(kChildParameter));
    std::vector<CIoKillCall> trace;
    // Ended before the trace is written, so that writing it is not itself recorded or stopped.
    if (call >= 0)
        DisarmIoKill(&trace);
    // Must come before standard output is put back, or a buffered reply would end up among the
    // test framework's text.
    std::fflush(stdout);
    dup2(kept, 1);
    // Only a recording run writes its trace. A run meant to be killed that reached its end leaves
    // none.
    if (call == 0) {
        std::ofstream out(ChildVariable(kChildTrace), std::ios::binary);
        WriteKillTrace(out, trace);
    }
    return code;
}

// ---- the sweep ----

namespace {

// The form's row and storage, as the judge compares them.
std::string ReadFormState() {
    // Joins the form's row and the definitions of its storage into one text, so that comparing two
    // states is comparing two strings. An error is put into the text instead of being reported
    // apart, which makes an unreadable database differ from a readable state.
    sqlite3* database = nullptr;
    std::string text;
    if (sqlite3_open_v2(MainDatabase().c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(database, 5000);
        sqlite3_stmt* statement = nullptr;
        // The backslash escapes the underscore, which LIKE would otherwise take for any character:
        // DA_1 matches, DAX1 does not. Joining with || gives NULL as soon as one part is NULL.
        const char* sql =
            "select FORM_LOOK || '|' || STRU_DESC || '|' || FORM_NAME from RE_FORM where FORM_ID = 1 "
            "union all select name || ':' || sql from sqlite_master where name like 'DA\\_%' escape '\\' "
            "or name like 'RI\\_%' escape '\\'";
        if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW) {
                // A NULL cell becomes the word NULL, since building a string from a null pointer
                // would be undefined.
                const unsigned char* cell = sqlite3_column_text(statement, 0);
                text += (cell ? reinterpret_cast<const char*>(cell) : "NULL") + std::string("\n");
            }
        else
            text = std::string("unreadable: ") + sqlite3_errmsg(database);
        sqlite3_finalize(statement);
    }
    // SQLite usually gives back a handle even when opening fails, so it is closed in both cases.
    sqlite3_close_v2(database);
    return text;
}

// Whether the main database registers the file for the clean-up of temporary files (a user export's
// success writes that row in its transaction); read through a connection of its own.
bool IsRegisteredTempFile(const std::string& path) {
    // A database that cannot be opened or queried gives false, so it shows up in Judge as a
    // missing registration. The path has to equal the stored NAME exactly.
    sqlite3* database = nullptr;
    bool registered = false;
    if (sqlite3_open_v2(MainDatabase().c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(database, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "select 1 from DE_FILELIST where NAME = ?", -1, &statement, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(statement, 1, path.c_str(), -1, SQLITE_TRANSIENT);
            registered = sqlite3_step(statement) == SQLITE_ROW;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(database);
    return registered;
}

// The form's page files: name to bytes, a missing one left out.
std::map<std::string, std::string> ReadPages() {
    // Leaving missing files out makes a form without pages an empty map, which is what
    // TryPublishBesideDeadPlacement passes as the state before.
    std::map<std::string, std::string> pages;
    for (const char* name : {"F1_form.htm", "F1_des.js"}) {
        const std::string path = CGSysEnv::GetAppPath() + "/" + kPagesFolder + name;
        if (fs::exists(path))
            pages[name] = ReadWholeFile(path);
    }
    return pages;
}

// The exports' files that stand: path to bytes.
std::map<std::string, std::string> ReadExports() {
    std::map<std::string, std::string> files;
    // The whole name must match, with exactly 14 digits before .txt, so a side file with anything
    // added to the name is not taken for an export.
    static const std::regex name(R"((USER_[A-Za-z0-9]*_|MGT_LEVEL_)[0-9]{14}\.txt)");
    for (const char* folder : {"Export", "temp"}) {
        // With an error code a missing folder gives an empty loop instead of an exception.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(CGSysEnv::GetAppPath() + "/" + folder, error))
            if (std::regex_match(entry.path().filename().string(), name))
                files[entry.path().string()] = ReadWholeFile(entry.path().string());
    }
    return files;
}

// Told apart by the prefix alone, which is enough for names that ReadExports let through: what
// does not begin with MGT_LEVEL_ is a user export.
std::string ExportKind(const std::string& path) {
    return fs::path(path).filename().string().rfind("MGT_LEVEL_", 0) == 0 ? kLevelExport : kUserExport;
}

// What a placement may leave: journals, lists of side files, side files and what was set aside; the
// databases' folder's names in `kept` (this test process's own) passed over.
std::vector<std::string> ListLeftBehind(const std::set<std::string>& kept) {
    // Matches names ending in a dot, 16 hex digits and .tabron-old or .kept, or simply in .kept or
    // .kept.linking.
    static const std::regex setAside(R"(\.[0-9a-f]{16}\.(tabron-old|kept)$|\.kept(\.linking)?$)");
    std::vector<std::string> left;
    std::error_code error;
    // Advanced with increment and an error code, because ++ throws when a folder cannot be read.
    for (auto it = fs::recursive_directory_iterator(CGSysEnv::GetAppPath(), error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const std::string name = it->path().filename().string();
        // Passed over only directly in the DB folder; the same name anywhere else is reported.
        if (kept.count(name) && it->path().parent_path() == fs::path(CGSysEnv::GetAppPath()) / "DB")
            continue;
        if (name.rfind("placing-", 0) == 0 || name.rfind("side-files-", 0) == 0 || IsSideFileName(name) ||
            std::regex_search(name, setAside))
            left.push_back(RelativeName(it->path().string()));
    }
    return left;
}

// The journals that stand.
std::set<std::string> ListJournals() {
    // Goes by the prefix alone and so is wider than IsJournalFile: a journal under an unfinished
    // name or another extension is listed too.
    std::set<std::string> journals;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(CGSysEnv::GetAppPath() + "/DB", error))
        if (entry.path().filename().string().rfind("placing-", 0) == 0)
            journals.insert(entry.path().filename().string());
    return journals;
}

// The side files that stand below the program folder.
std::set<std::string> ListSideFiles() {
    std::set<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(CGSysEnv::GetAppPath(), error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        if (IsSideFileName(it->path().filename().string()))
            files.insert(RelativeName(it->path().string()));
    }
    return files;
}

// The 1-based number of the first counted call that `matches`, 0 when none.
long long FindCall(const std::vector<CIoKillCall>& trace, const std::function<bool(const CIoKillCall&)>& matches,
                   bool last = false) {
    // The numbers have to agree with those kill mode counts, so a failed call gets a number as
    // well but cannot be the one found. For an uncounted call, a failed one and a good match, the
    // answer is 2.
    long long number = 0, found = 0;
    for (const CIoKillCall& call : trace) {
        if (!call.counted)
            continue;
        ++number;
        if (!call.failed && matches(call)) {
            found = number;
            if (!last)
                break;
        }
    }
    // With `last` and a test that is always true, this is the number of the last counted call that
    // succeeded; callers use it as the length of a run.
    return found;
}

std::string FileNameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// Exactly the final name: placing-, 16 hex digits, .journal. A side file that is still to be
// renamed to it does not match.
bool IsJournalFile(const std::string& path) {
    static const std::regex journal(R"(placing-[0-9a-f]{16}\.journal)");
    return std::regex_match(FileNameOf(path), journal);
}

}  // namespace

namespace {

// Where the scenarios stop or kill a run, each a call of a run alone found by what it does (0: none).

bool IsRenameOnto(const CIoKillCall& call, const std::function<bool(const std::string&)>& name) {
    // The prefix test takes in the variants of rename. The second path is looked at, the name that
    // the file takes on.
    return call.call.rfind("rename", 0) == 0 && name(FileNameOf(call.other));
}

// Just after its first placement journal took its name.
long long FindJournalNamed(const std::vector<CIoKillCall>& trace) {
    return FindCall(trace, [](const CIoKillCall& call) {
        return IsRenameOnto(call, [](const std::string& name) { return IsJournalFile(name); });
    });
}

// Just after the last of the form's pages took its name.
long long FindPagesPlaced(const std::vector<CIoKillCall>& trace) {
    // A publication renames two pages; asking for the last match gives the moment when both are in
    // place.
    return FindCall(
        trace,
        [](const CIoKillCall& call) {
            return IsRenameOnto(call, [](const std::string& name) {
                return name == "F1_form.htm" || name == "F1_des.js";
            });
        },
        true);
}

// Just after the commit that decides the placement: the main database's journal removed after the
// placement journal took its name.
long long FindCommitted(const std::vector<CIoKillCall>& trace) {
    // In SQLite's rollback mode a transaction is committed when its journal is deleted. A deletion
    // before the placement's journal was named belongs to an earlier transaction: with the name
    // taken at call 40 and deletions at 12 and 57, the answer is 57.
    const long long named = FindJournalNamed(trace);
    const std::string journal = MainDatabase() + "-journal";
    long long number = 0;
    for (const CIoKillCall& call : trace) {
        if (!call.counted)
            continue;
        ++number;
        // Needs the running number for the comparison with `named`, which FindCall does not hand
        // to its test; hence a loop of its own with the same counting.
        if (named > 0 && number > named && call.call == "unlink" && !call.failed && call.path == journal)
            return number;
    }
    return 0;
}

// Just after the level export's file took its name.
long long FindExportNamed(const std::vector<CIoKillCall>& trace) {
    static const std::regex exported(R"(MGT_LEVEL_[0-9]{14}\.txt)");
    return FindCall(trace, [](const CIoKillCall& call) {
        return IsRenameOnto(call, [](const std::string& name) { return std::regex_match(name, exported); });
    });
}

// Just after a side file was written whole (closed).
long long FindSideFileWritten(const std::vector<CIoKillCall>& trace) {
    // The first close of such a file: its content is written but it has not been renamed yet.
    return FindCall(trace, [](const CIoKillCall& call) {
        return call.call == "close" && IsSideFileName(FileNameOf(call.path));
    });
}

// Just after the log database, made anew by the start, was committed.
long long FindLogMade(const std::vector<CIoKillCall>& trace) {
    // Deleting the journal commits here too. A log database that already exists may give no such
    // call, so the scenario deletes log.db first.
    const std::string journal = CGSysEnv::GetAppPath() + "/DB/log.db-journal";
    return FindCall(trace, [&](const CIoKillCall& call) { return call.call == "unlink" && call.path == journal; });
}

// The process the probe names as holding the lock place ("pending", "reserved", "shared"); 0: none.
pid_t ReadLockHolder(const std::string& probe, const std::string& place) {
    // Reads lines such as "reserved 1234". 0 says that nobody holds the place; -1 says that the
    // place is not in the text, and it equals no running process's number.
    std::istringstream lines(probe);
    std::string name;
    long long pid = 0;
    while (lines >> name >> pid)
        if (name == place)
            return static_cast<pid_t>(pid);
    return -1;
}

}  // namespace

namespace {

// A step of a scenario that could not be taken: the scenario ends with it as its finding.
struct CScenarioFailure {
    // Thrown from deep inside a step and caught by the scenario, which returns it as a finding.
    // Unwinding destroys the scenario's runs, which kills their processes.
    std::string what;
};

// Until the run's start has left the journals named to its command, another process holding the journals'
// folder: it tells so on standard error, naming them, before its command begins (the command finishes
// what others abandoned only once it has the folder). Bounded; the scenario fails when the run ended
// first or did not tell.
void WaitForJournalsLeftByStart(CSweepRun& run, const std::set<std::string>& journals) {
    // The id between "placing-" and the extension is what the program's message names, so it is
    // cut out of the file names first.
    static const std::regex journalName(R"(placing-([0-9a-f]+)\.[a-z]+)");
    std::vector<std::string> ids;
    for (const std::string& journal : journals)
        if (std::smatch match; std::regex_match(journal, match, journalName))
            ids.push_back(match[1]);
    // An empty name also ends here, as when no journal stood at the time it was listed. Without
    // this check the loop would accept a message that names no journal at all.
    if (ids.empty())
        throw CScenarioFailure{"no journal stood for " + run.what + " to leave"};
    const Clock::time_point deadline =
        run.process.Started() + std::chrono::milliseconds(kBusyTimeoutMs + kWaitMarginMs);
    for (;;) {
        // Read whole again each time, as the run appends to it while it works.
        const std::string told = ReadWholeFile(run.errors);
        // Every id must stand before the words " stay unfinished"; rfind searches backwards from
        // there. An id that appears only later in the text does not count.
        const size_t left = told.find(" stay unfinished");
        bool named = left != std::string::npos;
        for (const std::string& id : ids)
            named = named && told.rfind(id, left) != std::string::npos;
        if (named)
            return;
        // A run that has ended can tell nothing more. Its outcome is read first, so that the
        // failure can quote the reply.
        if (const CSweepProcess::EState state = run.process.Wait(Clock::now());
            state != CSweepProcess::EState::kRunning) {
            ReadOutcome(run, state, false);
            throw CScenarioFailure{
                run.what + " ended before its start told it left the journals to its command: " +
                (run.answered ? run.reply : "(no reply)") + " " + ReadWholeFile(run.errors)};
        }
        if (Clock::now() >= deadline)
            throw CScenarioFailure{
                run.what + " did not tell within " + std::to_string((kBusyTimeoutMs + kWaitMarginMs) / 1000) +
                " s that its start left the journals to its command: " + ReadWholeFile(run.errors)};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Whether another process holds the journals' folder locked (placement/PlacementJournal.h, CTargetsLock): its
// exclusive lock tried without waiting, and let go at once when taken.
bool IsJournalFolderLocked() {
    // flock belongs to an open file, so this fresh open conflicts with a lock held through any
    // other open of the folder. Reading rights are enough for it.
    const int folder = open((CGSysEnv::GetAppPath() + "/DB").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw CScenarioFailure{"the databases' folder cannot be opened to probe its lock"};
    int taken;
    // A signal may interrupt the call, which says nothing about the lock, so it is tried again.
    do
        taken = flock(folder, LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    // Saved before close, which may change errno.
    const int error = errno;
    // Also lets go of the lock if it was just taken, so the probe leaves nothing behind.
    close(folder);
    if (taken != 0 && error != EWOULDBLOCK)
        throw CScenarioFailure{std::string("the databases' folder's lock cannot be probed: ") +
                               std::strerror(error)};
    return taken != 0;
}

}  // namespace

struct CConcurrencySweep::CState {
    // The program folder as it stood at first; Restore puts it back before each run.
    CFixtureSnapshot snapshot;
    // The names the databases' folder holds at first (this process's own list of side files among them).
    std::set<std::string> databaseFolder;
    std::string childProgram;
    CTempDir outputs;
    // Counts over all kinds of processes, so that no two share a file name, not even across
    // rounds.
    int files = 0;

    // What the judge compares against.
    std::string formBefore, formAfter;
    std::map<std::string, std::string> pagesBefore, pagesAfter;
    // A set, because the same export can have more than one right content: the users exported by
    // --run and those exported by the logged-in headless program are both entered.
    std::map<std::string, std::set<std::string>> whole;  // by export command: its whole files' bytes
    std::map<std::string, long long> calls;              // by command: the calls a run alone makes
    std::map<std::string, std::vector<CIoKillCall>> traces;  // by command: a run alone's calls

    // Puts the snapshot back, then clears the DB folder of names that were not there at first,
    // such as the journals of killed processes. The processes of the last step should have ended,
    // since they could write into the folder again.
    std::string Restore() {
        std::string error;
        if (!snapshot.Restore(error))
            return error;
        std::error_code ignored;
        // Goes by name only: what stood there at construction, this process's own files among
        // them, is left alone.
        for (const auto& entry : fs::directory_iterator(CGSysEnv::GetAppPath() + "/DB", ignored))
            if (!databaseFolder.count(entry.path().filename().string()))
                fs::remove_all(entry.path(), ignored);
        return "";
    }

    // A child holding the main database (`mode` as HoldMainDatabase), once it holds it.
    void StartHolder(CSweepRun& holder, const std::string& mode) {
        // Returns only when the lock is held, so a caller can let the next process go on and know
        // that it will meet that lock.
        CChildPlan plan;
        plan.hold = mode;
        StartChild(holder, plan, "the holder of the main database");
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        // Ends on any text, on the holder's end or after 30 s; the comparison after it then tells
        // success from the rest.
        while (ReadWholeFile(holder.output).empty() && Clock::now() < deadline &&
               holder.process.Wait(Clock::now()) == CSweepProcess::EState::kRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ReadWholeFile(holder.output) != "held")
            throw CScenarioFailure{"the main database could not be held: " + ReadWholeFile(holder.output)};
    }

    // The locks of the main database as another process sees them (ProbeMainDatabase's lines).
    std::string ProbeLocks() {
        // Asked from a child, because F_GETLK shows only other processes' locks and the probe's
        // close would drop locks its own process had on the file.
        CSweepRun probe;
        CChildPlan plan;
        plan.probe = true;
        RunChild(probe, plan, "the probe of the main database's locks");
        return ReadWholeFile(probe.output);
    }

    // Restore for a scenario, whose step it is.
    void RestoreStep() {
        // Turns the error text into the exception a scenario ends with.
        if (const std::string error = Restore(); !error.empty())
            throw CScenarioFailure{error};
    }

    // The end of a scenario: the last start, then the folder judged, the findings added to `findings`.
    void JudgeAfterLastStart(std::vector<std::string>& findings, const std::vector<const CSweepRun*>& runs,
                             const std::map<std::string, std::string>* pagesBeforeNow = nullptr) {
        // The processes in `runs` must have ended or been given up before. The folder is judged
        // even when the last start failed, so that both findings are reported.
        if (const std::string error = RunLastStart(); !error.empty())
            findings.push_back(error);
        for (const std::string& finding : Judge(runs, pagesBeforeNow))
            findings.push_back(finding);
    }

    // Gives for example child1, run2, headless3.
    std::string NextName(const std::string& what) { return what + std::to_string(++files); }

    // Starts a child of the test program.
    void StartChild(CSweepRun& run, const CChildPlan& plan, const std::string& what) {
        // Translates the plan into environment variables. It returns at once; the caller waits for
        // the end or for a stop.
        const std::string name = NextName("child");
        run.what = what;
        // An empty command keeps a mere start out of the checks for publications and exports.
        run.command = plan.command == kStart ? "" : plan.command;
        run.output = outputs.File(name + ".reply");
        run.errors = outputs.File(name + ".err");
        run.trace = outputs.File(name + ".trace");
        // These go to every child; the ones further down only when the plan sets them, so that an
        // absent variable keeps the child's default.
        std::vector<std::string> environment = {
            std::string(kChildFolder) + "=" + CGSysEnv::GetAppPath(),
            std::string(kChildCommand) + "=" + plan.command,
            std::string(kChildParameter) + "=" + plan.parameter,
            std::string(kChildOutput) + "=" + run.output,
            std::string(kChildTrace) + "=" + run.trace,
            std::string(kChildRule) + "=" + std::to_string(static_cast<int>(plan.rule)),
            std::string(kChildDatabaseRule) + "=" + std::to_string(static_cast<int>(plan.databaseRule)),
        };
        // Written as "12 1", the form the child reads with sscanf. For -1 the variable is left
        // out, which keeps kill mode off.
        if (plan.call >= 0)
            environment.push_back(std::string(kChildCall) + "=" + std::to_string(plan.call) + " " +
                                  std::to_string(plan.after));
        std::string stops;
        for (long long stop : plan.stops)
            stops += std::to_string(stop) + " ";
        environment.push_back(std::string(kChildStops) + "=" + stops);
        if (plan.busyMs > 0)
            environment.push_back(std::string(kChildBusyMs) + "=" + std::to_string(plan.busyMs));
        if (!plan.hold.empty())
            environment.push_back(std::string(kChildHold) + "=" + plan.hold);
        if (plan.probe)
            environment.push_back(std::string(kChildProbe) + "=1");
        if (plan.clockMs >= 0)
            environment.push_back(std::string(kChildClock) + "=" + std::to_string(plan.clockMs));
        if (!plan.lockStop.empty()) {
            environment.push_back(std::string(kChildLockStop) + "=" + plan.lockStop);
            environment.push_back(std::string(kChildLockStopAfter) + "=" + plan.lockStopAfterIn);
        }
        // Standard output gets the test framework's text in a file of its own; the child itself
        // opens run.output for the reply.
        run.process.Spawn(childProgram, {kChildTest}, environment, outputs.File(name + ".out"), run.errors);
    }

    // Starts the built program with --run.
    void StartRun(CSweepRun& run, const std::string& command, const std::string& parameter,
                  const std::string& what) {
        // Here the reply is the program's standard output itself. This program takes no plan: it
        // can be killed from outside by a signal, but not at a chosen call.
        const std::string name = NextName("run");
        run.what = what;
        run.command = command == kStart ? "" : command;
        run.output = outputs.File(name + ".reply");
        run.errors = outputs.File(name + ".err");
        run.process.Spawn(TABRON_BINARY, {"--home", CGSysEnv::GetAppPath(), "--run", command, parameter}, {},
                          run.output, run.errors);
    }

    // Runs a child to its end (bounded); its outcome read.
    void RunChild(CSweepRun& run, const CChildPlan& plan, const std::string& what) {
        // Not for a plan with stops: this wait does not notice a stopped child and would report it
        // as hung after 75 s.
        StartChild(run, plan, what);
        ReadOutcome(run, run.process.WaitBounded(), false);
    }

    // Meaningful once a child with call 0 has ended by itself, as the trace is written at its end.
    std::vector<CIoKillCall> ReadTrace(const CSweepRun& run) {
        std::ifstream in(run.trace, std::ios::binary);
        return ReadKillTrace(in);
    }

    // The last start: the built program's --run, alone in the folder.
    std::string RunLastStart() {
        // Killed processes may leave journals and side files, and the next start is what finishes
        // them. It runs alone, with no rule broken and no kill, so Judge may demand that nothing
        // is left.
        CSweepRun start;
        StartRun(start, kStart, "{}", "the last start");
        ReadOutcome(start, start.process.WaitBounded(), false);
        if (start.hung)
            return "the last start did not end within the busy time-out";
        if (!start.answered)
            return "the last start failed: " + ReadWholeFile(start.errors);
        return "";
    }

    // The folder judged, every process ended and the last start run; the form's pages before the
    // publication are `pagesBefore` when given.
    std::vector<std::string> Judge(const std::vector<const CSweepRun*>& runs,
                                   const std::map<std::string, std::string>* pagesBeforeNow = nullptr) {
        // The local name hides the member of the same name on purpose: the comparisons below then
        // use the caller's pages when given.
        const std::map<std::string, std::string>& pagesBefore = pagesBeforeNow ? *pagesBeforeNow : this->pagesBefore;
        std::vector<std::string> findings;
        for (const CSweepRun* run : runs)
            if (run->hung)
                findings.push_back(run->what + " (" + CommandLabel(run->command) +
                                   ") did not end within the busy time-out");
        if (const std::string broken = CheckDatabasesIntegrity(); !broken.empty())
            findings.push_back("a database fails its integrity check: " + broken);
        for (const std::string& left : ListLeftBehind(databaseFolder))
            findings.push_back("left behind after the last start: " + left);

        // The form: its row and its pages together, before or after the publication.
        bool published = false, unknown = false;
        // One answered success requires the form to be published. An unanswered publication may
        // have been committed or not, so with one of them, and no success, either state is
        // accepted.
        for (const CSweepRun* run : runs) {
            if (run->command != kPublish)
                continue;
            if (!run->answered)
                unknown = true;
            else if (IsSuccessReply(run->reply))
                published = true;
        }
        const std::string form = ReadFormState();
        const std::map<std::string, std::string> pages = ReadPages();
        // Row and pages must come from the same side: a row as after with pages as before is
        // neither and becomes a finding. Both can be true when a publication changes nothing,
        // which is why the last check also asks that the form differs from before.
        const bool isBefore = form == formBefore && pages == pagesBefore;
        const bool isAfter = form == formAfter && pages == pagesAfter;
        if (!isBefore && !isAfter)
            findings.push_back(std::string("the form's row and its page files disagree: the row as ") +
                               (form == formBefore  ? "before the publication"
                                : form == formAfter ? "after the publication"
                                                    : "neither before nor after the publication") +
                               ", the pages as " +
                               (pages == pagesBefore  ? "before"
                                : pages == pagesAfter ? "after"
                                                      : "neither before nor after"));
        else if (published && !isAfter)
            findings.push_back("a publication answered success, but the form stands as before it");
        else if (!published && !unknown && isAfter && form != formBefore)
            findings.push_back("every publication answered failure, but the form stands published");

        // The exports: a whole file exactly where a success named one, or a killed run may have.
        std::map<std::string, bool> killedExport;
        // Kept by command and not by file, since a killed export cannot tell which name it used.
        // One killed level export excuses an unnamed level file, but no user file.
        std::set<std::string> named;
        for (const CSweepRun* run : runs) {
            if (run->command != kLevelExport && run->command != kUserExport)
                continue;
            if (!run->answered) {
                killedExport[run->command] = true;
                continue;
            }
            if (!IsSuccessReply(run->reply))
                continue;
            // The reply's path is compared as text with the paths ReadExports lists, so both must
            // be spelled alike.
            const std::string path = ExportedPath(run->reply);
            named.insert(path);
            if (!fs::exists(path))
                findings.push_back(run->what + " answered success, but its file " + RelativeName(path) +
                                   " does not stand");
            if (run->command == kUserExport && !IsRegisteredTempFile(path))
                findings.push_back(run->what + " answered success, but the main database does not register "
                                   "its file " + RelativeName(path));
        }
        // Looks from the other side, from the files that stand: each needs the bytes of a whole
        // export of its kind, killed run or not, and either a success that named it or a killed
        // export of that kind.
        for (const auto& [path, bytes] : ReadExports()) {
            const std::string kind = ExportKind(path);
            if (!whole[kind].count(bytes))
                findings.push_back("the file " + RelativeName(path) + " is not whole (" +
                                   std::to_string(bytes.size()) + " bytes)");
            if (!named.count(path) && !killedExport[kind])
                findings.push_back("the file " + RelativeName(path) +
                                   " stands though no export that named it answered success");
        }
        return findings;
    }
};

// The names in the DB folder are noted before any process is started, so what appears later can be
// told from this process's own files.
CConcurrencySweep::CConcurrencySweep() : state(new CState) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(CGSysEnv::GetAppPath() + "/DB", ignored))
        state->databaseFolder.insert(entry.path().filename().string());
    // The link leads to the running test binary, so children are started from the very same
    // program.
    state->childProgram = fs::read_symlink("/proc/self/exe", ignored).string();
}

// Stands here because CState is complete only in this source; the header can merely name it.
CConcurrencySweep::~CConcurrencySweep() {
    delete state;
}

// Runs each command once, alone, from the same restored folder. The traces and states kept here
// feed the rounds and scenarios, so they cannot be called before it. It returns an empty text,
// with the folder put back, on success.
std::string CConcurrencySweep::Prepare() {
    state->formBefore = ReadFormState();
    state->pagesBefore = ReadPages();
    struct {
        const char* command;
        const char* parameter;
    } commands[] = {{kPublish, kPublishForm}, {kLevelExport, "{}"}, {kUserExport, "[]"}, {kStart, "{}"}};
    for (const auto& command : commands) {
        if (const std::string error = state->Restore(); !error.empty())
            return error;
        CChildPlan plan;
        plan.command = command.command;
        plan.parameter = command.parameter;
        plan.call = 0;
        CSweepRun run;
        state->RunChild(run, plan, "a run alone");
        // A mere start need only exit normally; the other commands must also answer success, or
        // their states and bytes would be no measure for later runs.
        if (!run.answered || (command.command != std::string(kStart) && !IsSuccessReply(run.reply)))
            return CommandLabel(command.command) + " alone did not succeed: " + run.reply + " " +
                   ReadWholeFile(run.errors);
        state->traces[command.command] = state->ReadTrace(run);
        // Counts the run's calls; SweepRounds draws its kill points from 1 to this number.
        state->calls[command.command] =
            FindCall(state->traces[command.command], [](const CIoKillCall&) { return true; }, true);
        // Read now, before the next pass of the loop restores the folder.
        if (command.command == std::string(kPublish)) {
            state->formAfter = ReadFormState();
            state->pagesAfter = ReadPages();
        } else if (command.command != std::string(kStart)) {
            state->whole[command.command].insert(ReadWholeFile(ExportedPath(run.reply)));
        }
    }
    // The headless one exports the users as the system user: its file's bytes too.
    if (const std::string error = state->Restore(); !error.empty())
        return error;
    // Exported in its own restored folder, so the file read below can only be the one its reply
    // names.
    CHeadlessTabron headless;
    if (const std::string error = headless.Start(CGSysEnv::GetAppPath(), state->outputs, state->NextName("headless"));
        !error.empty())
        return error;
    CSweepRun run;
    headless.Call(run, kUserExport, "[]");
    ReadOutcome(run, run.process.WaitBounded(), true);
    if (!IsSuccessReply(run.reply))
        return "the headless user export did not succeed: " + run.reply;
    // Goes into the same set as the bytes of the --run export; Judge accepts either.
    state->whole[kUserExport].insert(ReadWholeFile(ExportedPath(run.reply)));
    // Ended before the folder is put back, so that it cannot write into it or hold a database open
    // meanwhile.
    headless.End();
    return state->Restore();
}

// Each round draws a mix of 3 to 5 publications and exports, some of them killed, and judges the
// folder after the last start. Findings are collected across rounds, each with its seed and plan.
std::vector<std::string> CConcurrencySweep::SweepRounds(unsigned seed, int rounds) {
    std::vector<std::string> findings;
    const std::pair<const char*, const char*> commands[] = {
        {kPublish, kPublishForm}, {kLevelExport, "{}"}, {kUserExport, "[]"}};
    for (int round = 0; round < rounds; ++round) {
        // A generator of its own for each round: round 7 of seed 100 draws the same plan as round
        // 0 of seed 107, so one round can be repeated alone. Adding or moving a draw changes
        // everything drawn after it.
        std::mt19937 random(seed + static_cast<unsigned>(round));
        const auto chance = [&](int inOf) { return std::uniform_int_distribution<int>(1, inOf)(random) == 1; };
        const auto between = [&](long long low, long long high) {
            return std::uniform_int_distribution<long long>(low, high)(random);
        };
        std::string plan;
        const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
        // Without a restored folder later rounds would judge leftovers, so the sweep ends; a
        // headless program that fails to start costs only its own round.
        if (const std::string error = state->Restore(); !error.empty()) {
            findings.push_back(where + ": the folder could not be put back: " + error);
            break;
        }
        CHeadlessTabron headless;
        if (const std::string error = headless.Start(CGSysEnv::GetAppPath(), state->outputs,
                                                     state->NextName("headless"));
            !error.empty()) {
            findings.push_back(where + ": " + error);
            continue;
        }
        const int count = static_cast<int>(between(3, 5));
        std::vector<std::unique_ptr<CSweepRun>> runs;
        std::vector<std::pair<CSweepRun*, long long>> killAt;  // a run and the moment (ms) it is killed
        // One round in five kills the headless program, 0 to 800 ms after `begun`; -1 means that
        // it is left alone.
        long long headlessKill = chance(5) ? between(0, 800) : -1;
        const Clock::time_point begun = Clock::now();
        for (int n = 0; n < count; ++n) {
            // Close together, so that they wait for one another's transactions.
            std::this_thread::sleep_for(std::chrono::milliseconds(between(0, 60)));
            const auto& [command, parameter] = commands[between(0, 2)];
            // Held by pointer, because killAt keeps the run's address while the vector still
            // grows.
            auto run = std::make_unique<CSweepRun>();
            const std::string what = "process " + std::to_string(n + 1);
            switch (between(0, 2)) {
                case 0:
                    headless.Call(*run, command, parameter);
                    // The word "headless" in this text is used again below to recognise a run made
                    // by curl, so it has to stay.
                    run->what = what + ", the headless one's";
                    run->command = command;
                    plan += " headless:" + CommandLabel(command);
                    break;
                case 1: {
                    state->StartRun(*run, command, parameter, what + ", a --run");
                    const long long ms = chance(2) ? between(0, 600) : -1;
                    if (ms >= 0)
                        killAt.push_back({run.get(), ms});
                    plan +=
                        " run:" + CommandLabel(command) + (ms >= 0 ? "@" + std::to_string(ms) + "ms" : "");
                    break;
                }
                default: {
                    CChildPlan child;
                    child.command = command;
                    child.parameter = parameter;
                    // Killed at any call, or at one of the placement's (from its journal to its commit).
                    if (!chance(3)) {
                        const std::vector<CIoKillCall>& alone = state->traces[command];
                        const long long named = FindJournalNamed(alone);
                        const long long committed = FindCommitted(alone);
                        // Half of the kills aim at the placement, when the trace has both its
                        // ends; the others fall anywhere in the run. The numbers come from a run
                        // alone, and beside others a run can make different calls, so the kill may
                        // hit another step.
                        child.call = chance(2) && named > 0 && committed > named ? between(named, committed)
                                                                               : between(1, state->calls[command]);
                        child.after = chance(2);
                    }
                    state->StartChild(*run, child, what + ", a child --run");
                    plan += " child:" + CommandLabel(command) +
                            (child.call > 0 ? "@call" + std::to_string(child.call) + (child.after ? "+" : "-")
                                            : "");
                    break;
                }
            }
            runs.push_back(std::move(run));
        }
        if (headlessKill >= 0)
            plan += " headless killed@" + std::to_string(headlessKill) + "ms";
        // The kills at their moments, then every process to its end.
        std::vector<std::pair<long long, std::function<void()>>> kills;
        // The pointer is copied by name into the lambda, since a structured binding cannot be
        // captured directly in C++17.
        for (auto& [run, ms] : killAt)
            kills.push_back({ms, [run = run] { run->process.Send(SIGKILL); }});
        if (headlessKill >= 0)
            kills.push_back({headlessKill, [&headless] { headless.process.Send(SIGKILL); }});
        // The loop sleeps from one moment to the next, so they have to be in ascending order.
        std::sort(kills.begin(), kills.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // Moments count from before the first process started. The starts alone may sleep up to 5
        // times 60 ms, so a kill drawn for 50 ms can already be due and is then sent at once.
        for (auto& [ms, kill] : kills) {
            std::this_thread::sleep_until(begun + std::chrono::milliseconds(ms));
            kill();
        }
        // Waiting one after another adds no bounds together, since each run's 75 s count from its
        // own start.
        for (auto& run : runs)
            ReadOutcome(*run, run->process.WaitBounded(), run->what.find("headless") != std::string::npos);
        // A start while what they left stands, killed at one of its calls or not.
        CSweepRun killedStart;
        // In half of the rounds a start is killed at one of its first 30 calls, where it may be
        // finishing journals. This tests that an interrupted finish can itself be finished by the
        // last start.
        if (chance(2)) {
            CChildPlan start;
            start.call = between(1, 30);
            start.after = chance(2);
            plan += " start@call" + std::to_string(start.call) + (start.after ? "+" : "-") +
                    (ListJournals().empty() ? "" : " (journals standing)");
            state->RunChild(killedStart, start, "a start killed while it may finish others' journals");
        }
        std::vector<std::string> roundFindings;
        // With this variable set, each round's plan and outcomes are printed, also when nothing
        // was found.
        if (std::getenv("TABRON_SWEEP_TRACE")) {
            std::string outcomes;
            for (const auto& run : runs)
                outcomes += " [" + (run->answered ? run->reply.substr(0, 40) : run->hung ? "hung" : "killed") + "]";
            std::fprintf(stderr, "%s:%s ->%s\n", where.c_str(), plan.c_str(), outcomes.c_str());
        }
        // Has to end before the last start, which is meant to be alone in the folder.
        if (!headless.End())
            roundFindings.push_back("the headless one did not end on SIGTERM");
        if (const std::string error = state->RunLastStart(); !error.empty())
            roundFindings.push_back(error);
        std::vector<const CSweepRun*> judged;
        for (const auto& run : runs)
            judged.push_back(run.get());
        // Being killed is what this start was for, and it places nothing, so it concerns Judge
        // only when it hung.
        if (killedStart.hung)
            judged.push_back(&killedStart);
        for (const std::string& finding : state->Judge(judged))
            roundFindings.push_back(finding);
        // Each finding carries the plan and the replies of the round, because one line about the
        // folder does not tell which process caused it.
        for (const std::string& finding : roundFindings) {
            std::string replies;
            for (const auto& run : runs)
                replies +=
                    "\n    " + run->what + " " + CommandLabel(run->command) + ": " +
                    (run->answered ? run->reply
                     : run->hung   ? "(hung)"
                                   : "(no reply)") +
                    (ReadWholeFile(run->errors).empty() ? "" : " stderr: " + ReadWholeFile(run->errors));
            findings.push_back(where + " (" + plan + " ): " + finding + replies);
        }
    }
    return findings;
}


// Checks that a publication which finishes a dead one's journal inside its own transaction keeps
// its database lock. The steps run twice: the first pass learns at which call the journal is
// removed, the second stops there so that the locks can be asked.
std::vector<std::string> CConcurrencySweep::TryLocksWhileFinishing(EPlacementBreak rule) {
    CState& s = *state;
    std::vector<std::string> findings;
    const long long named = FindJournalNamed(s.traces[kPublish]);
    // A publication stopped just after its journal took its name (holding its locks, its journal and the
    // journals' folder); a second one started beside it; the first killed once the second's start has left
    // the journal, so that the second finishes the abandoned journal inside its command, its transaction
    // open.
    const auto run = [&](CSweepRun& first, CSweepRun& second, const CChildPlan& secondPlan, std::string& journal) {
        s.RestoreStep();
        CChildPlan firstPlan;
        firstPlan.command = kPublish;
        firstPlan.parameter = kPublishForm;
        firstPlan.call = 0;
        // Stopped, not killed, so that it still holds its locks while the second process starts.
        firstPlan.stops = {named};
        s.StartChild(first, firstPlan, "a publication killed just after its journal took its name");
        if (named == 0 || first.process.WaitBounded(true) != CSweepProcess::EState::kStopped)
            throw CScenarioFailure{"the first publication did not stop just after its journal took its name"};
        // One journal is expected here. An empty name makes the wait below fail the scenario.
        journal = ListJournals().empty() ? "" : *ListJournals().begin();
        s.StartChild(second, secondPlan, "a publication beside it");
        // Must come before the kill: if the first died earlier, the second's start would finish
        // the journal itself, before any transaction was open.
        WaitForJournalsLeftByStart(second, {journal});
        first.process.Kill();
    };
    try {
        CChildPlan secondPlan;
        secondPlan.command = kPublish;
        secondPlan.parameter = kPublishForm;
        secondPlan.call = 0;
        secondPlan.rule = rule;
        std::string journal;
        long long removed = 0;
        {
            CSweepRun first, second;
            run(first, second, secondPlan, journal);
            ReadOutcome(second, second.process.WaitBounded(), false);
            const std::vector<CIoKillCall> trace = s.ReadTrace(second);
            // The removal of this very journal marks the end of finishing it; the second
            // publication removes one of its own as well.
            removed = FindCall(trace, [&](const CIoKillCall& call) {
                return call.call == "unlink" && FileNameOf(call.path) == journal;
            });
            // Its calls, the abandoned journal's finish among them, keep the power-cut order.
            for (const std::string& broken : CheckPowerCutOrder(trace, MainDatabase()))
                findings.push_back("the publication that finished the abandoned journal: " + broken);
            for (const std::string& broken : CheckJournalEndOrder(trace, MainDatabase()))
                findings.push_back("the publication that finished the abandoned journal: " + broken);
            if (removed == 0)
                return {"the second publication did not finish the abandoned journal " + journal + ": " +
                        second.reply + " " + ReadWholeFile(second.errors)};
            // The first call on the main database's journal shows that the transaction has begun
            // writing. It must lie before the removal, or the second pass would probe a moment
            // without a transaction.
            const long long transaction = FindCall(trace, [](const CIoKillCall& call) {
                return call.path == MainDatabase() + "-journal";
            });
            if (transaction == 0 || transaction > removed)
                return {"the second publication finished the abandoned journal before its transaction began"};
        }
        CSweepRun first, second;
        // The number is taken over from the first pass, so both passes must run the same steps up
        // to it; the check after the stop confirms that it is the same place.
        secondPlan.stops = {removed};
        run(first, second, secondPlan, journal);
        if (second.process.WaitBounded(true) != CSweepProcess::EState::kStopped) {
            findings.push_back("the second publication did not stop just after it removed the abandoned journal");
        } else if (ListJournals().count(journal) || !fs::exists(MainDatabase() + "-journal")) {
            findings.push_back("the second publication stopped elsewhere than inside its transaction, just after "
                               "it removed the abandoned journal");
        } else {
            // Asked while the process stands still. Closing any descriptor of the database file
            // drops a process's fcntl locks on it, so a finish that read the file through a second
            // one would show here as a lost RESERVED lock.
            const std::string locks = s.ProbeLocks();
            if (ReadLockHolder(locks, "reserved") != second.process.Pid())
                findings.push_back(
                    "just after it finished the abandoned journal, its transaction open, the publishing process "
                    "holds no RESERVED lock of the main database (another process sees: " +
                    locks + ")");
            ContinueToEnd(second);
        }
        NoteUnlessSucceeded(second, "the publication beside the abandoned journal", findings);
        s.JudgeAfterLastStart(findings, {&first, &second});
    } catch (const CScenarioFailure& failure) {
        findings.push_back(failure.what);
    }
    return findings;
}

// Covers a form that had no pages, where undoing the dead placement means that no page file
// stands. The second publication comes from the running headless program or from a child, and must
// succeed although the first died before its commit.
std::vector<std::string> CConcurrencySweep::TryPublishBesideDeadPlacement(EPlacementBreak rule, bool headless) {
    CState& s = *state;
    std::vector<std::string> findings;
    const std::map<std::string, std::string> noPages;
    // The pages are deleted after each restore, since the snapshot may hold them.
    const auto restore = [&] {
        s.RestoreStep();
        for (const char* name : {"F1_form.htm", "F1_des.js"})
            fs::remove(CGSysEnv::GetAppPath() + "/" + kPagesFolder + name);
    };
    try {
        restore();
        CChildPlan plan;
        plan.command = kPublish;
        plan.parameter = kPublishForm;
        plan.call = 0;
        CSweepRun alone;
        // Prepare's trace does not fit here: with no old pages to replace, the publication may
        // make other calls, so the stopping point is looked for anew.
        s.RunChild(alone, plan, "a publication alone");
        const long long placed = FindPagesPlaced(s.ReadTrace(alone));
        restore();
        CHeadlessTabron host;
        // Started before the first publication, so that its start finds no journal. What the dead
        // placement left then has to be dealt with by its command.
        if (headless)
            if (const std::string error = host.Start(CGSysEnv::GetAppPath(), s.outputs, s.NextName("headless"));
                !error.empty())
                throw CScenarioFailure{error};
        CSweepRun first, second;
        plan.stops = {placed};
        s.StartChild(first, plan, "a publication of a form never published, killed just after its pages took their names");
        if (placed == 0 || first.process.WaitBounded(true) != CSweepProcess::EState::kStopped)
            throw CScenarioFailure{"the first publication did not stop just after its pages took their names"};
        if (headless) {
            // The program is already running, so the first can be killed right away; no start lies
            // between the kill and the call.
            first.process.Kill();
            host.Call(second, kPublish, kPublishForm);
            second.what = "the headless one's publication";
            second.command = kPublish;
            ReadOutcome(second, second.process.WaitBounded(), true);
        } else {
            CChildPlan secondPlan;
            secondPlan.command = kPublish;
            secondPlan.parameter = kPublishForm;
            secondPlan.rule = rule;
            s.StartChild(second, secondPlan, "a publication beside it");
            // The child still has its start ahead, so the first is killed only after that start
            // has passed over the journal.
            WaitForJournalsLeftByStart(second, ListJournals());
            first.process.Kill();
            ReadOutcome(second, second.process.WaitBounded(), false);
        }
        NoteUnlessSucceeded(second, "a publication beside a dead placement", findings);
        if (headless && !host.End())
            findings.push_back("the headless one did not end on SIGTERM");
        // The state before is given as no pages, in place of those Prepare read, so a form undone
        // halfway is not accepted.
        s.JudgeAfterLastStart(findings, {&first, &second}, &noPages);
    } catch (const CScenarioFailure& failure) {
        findings.push_back(failure.what);
    }
    return findings;
}

// Checks that a start which cannot read the main database leaves a journal alone: without the
// database it cannot know whether to keep or undo the placement.
std::vector<std::string> CConcurrencySweep::TryCannotTell(EPlacementBreak rule) {
    CState& s = *state;
    std::vector<std::string> findings;
    const std::string log = CGSysEnv::GetAppPath() + "/DB/log.db";
    try {
        // Where a start that makes the log database anew has opened the databases, before it finishes
        // anything: there the main database is taken from it.
        s.RestoreStep();
        // With the log database gone the start has to make it anew, and that commit is a
        // recognisable call between opening the databases and finishing journals.
        fs::remove(log);
        CChildPlan startPlan;
        startPlan.call = 0;
        CSweepRun alone;
        s.RunChild(alone, startPlan, "a start alone");
        const long long opened = FindLogMade(s.ReadTrace(alone));
        if (opened == 0)
            throw CScenarioFailure{"a start alone did not make the log database"};

        s.RestoreStep();
        CSweepRun killed;
        CChildPlan plan;
        plan.command = kPublish;
        plan.parameter = kPublishForm;
        // Killed after the commit but before the journal is removed, so the right outcome is to
        // keep the new pages, and only the database can tell that.
        plan.call = FindCommitted(s.traces[kPublish]);
        s.RunChild(killed, plan, "a publication killed just after its commit");
        const std::set<std::string> journals = ListJournals();
        const std::map<std::string, std::string> pages = ReadPages();
        if (plan.call == 0 || killed.answered || journals.empty())
            throw CScenarioFailure{"the publication killed just after its commit left no journal"};
        // Deleted here too, so that the call number learned above applies to this start.
        fs::remove(log);
        CSweepRun start, holder;
        startPlan.stops = {opened};
        // One second instead of the program's own time-out, so the start gives up on the held
        // database well within the bound.
        startPlan.busyMs = 1000;
        startPlan.rule = rule;
        s.StartChild(start, startPlan, "a start while the main database is held");
        if (start.process.WaitBounded(true) != CSweepProcess::EState::kStopped)
            throw CScenarioFailure{"the start did not stop once it opened the databases"};
        // Taken only while the start stands stopped with its databases open; held earlier, the
        // lock could already have failed the opening.
        s.StartHolder(holder, "exclusive");
        ContinueToEnd(start);
        if (start.hung)
            findings.push_back("the start did not end within the busy time-out while the main database was held");
        if (ListJournals() != journals)
            findings.push_back("the journal did not stay while its decider could not tell (the main database "
                               "held exclusively by another process)");
        if (ReadPages() != pages)
            findings.push_back("the form's pages changed while the decider could not tell");
        // With the lock gone the last start can decide, and Judge then expects the journal to be
        // finished.
        holder.process.Kill();
        s.JudgeAfterLastStart(findings, {&killed, &start});
    } catch (const CScenarioFailure& failure) {
        findings.push_back(failure.what);
    }
    return findings;
}

// Checks that a start leaves the side files of a process that still lives, by comparing the list
// of them after a --run start and again after a headless one.
std::vector<std::string> CConcurrencySweep::TryLiveSideFiles(EPlacementBreak rule) {
    CState& s = *state;
    std::vector<std::string> findings;
    try {
        s.RestoreStep();
        CSweepRun exporter;
        CChildPlan plan;
        plan.command = kLevelExport;
        plan.parameter = "{}";
        plan.call = 0;
        plan.stops = {FindSideFileWritten(s.traces[kLevelExport])};
        s.StartChild(exporter, plan, "a level export stopped just after its side file was written");
        if (plan.stops[0] == 0 || exporter.process.WaitBounded(true) != CSweepProcess::EState::kStopped)
            throw CScenarioFailure{"the level export did not stop just after its side file was written"};
        // The comparisons below would prove nothing with no side file standing.
        const std::set<std::string> sides = ListSideFiles();
        if (sides.empty())
            throw CScenarioFailure{"no side file stands while the level export is stopped"};
        CSweepRun start;
        CChildPlan startPlan;
        startPlan.rule = rule;
        s.RunChild(start, startPlan, "a --run start beside it");
        if (start.hung)
            findings.push_back("a --run start beside a live process did not end within the busy time-out");
        if (ListSideFiles() != sides)
            findings.push_back("a --run start removed the side files a live process lists");
        // The headless start is tried while the exporter is still stopped, so it faces the same
        // live files as the --run start.
        CHeadlessTabron host;
        if (const std::string error = host.Start(CGSysEnv::GetAppPath(), s.outputs, s.NextName("headless"));
            !error.empty())
            findings.push_back(error);
        if (!host.End())
            findings.push_back("the headless one did not end on SIGTERM");
        if (ListSideFiles() != sides)
            findings.push_back("a headless start removed the side files a live process lists");
        // The export goes on with the file it had written. That it succeeds and its bytes are
        // whole shows that nothing was taken from it.
        ContinueToEnd(exporter);
        NoteUnlessSucceeded(exporter, "the level export, continued,", findings);
        s.JudgeAfterLastStart(findings, {&exporter, &start});
    } catch (const CScenarioFailure& failure) {
        findings.push_back(failure.what);
    }
    return findings;
}

// Checks that undoing a killed export removes only that export's own file. After a rehearsal that
// finds the undoing call, two cases put another file under the same name: one from outside before
// the start, and one from a second export while the start is about to remove the old one.
std::vector<std::string> CConcurrencySweep::TryUndoOfAnotherProcesssFile(EPlacementBreak rule) {
    CState& s = *state;
    CChildPlan firstPlan;
    firstPlan.command = kLevelExport;
    firstPlan.parameter = "{}";
    // Killed with its file in place and its journal standing, so the next start has something to
    // undo. Call 0 would mean recording, hence the check below.
    firstPlan.call = FindExportNamed(s.traces[kLevelExport]);
    // Every export of the scenario reads one moment from its clock: their files take one name.
    firstPlan.clockMs = GetCurrentTimeMs();
    if (firstPlan.call == 0)
        return {"the level export alone placed no file"};
    static const std::regex exported(R"(MGT_LEVEL_[0-9]{14}\.txt)");
    // Each part begins with this: exactly one export file and at least one journal, so that the
    // first entry of ReadExports is the killed export's.
    const auto killFirst = [&](CSweepRun& first) {
        s.RestoreStep();
        s.RunChild(first, firstPlan, "a level export killed just after its file took its name");
        if (first.answered || ReadExports().size() != 1 || ListJournals().empty())
            throw CScenarioFailure{"the level export killed just after its file took its name left no journal"};
    };
    // Where the start that undoes the killed export is about to take the file away.
    long long undoing = 0;
    try {
        CSweepRun first, start;
        killFirst(first);
        CChildPlan startPlan;
        startPlan.call = 0;
        s.RunChild(start, startPlan, "a start alone");
        // The first call that touches the exported name, in either path. It is where the undoing
        // takes hold of the file, and it is used negated later to stop just before it.
        undoing = FindCall(s.ReadTrace(start), [](const CIoKillCall& call) {
            return std::regex_match(FileNameOf(call.path), exported) ||
                   std::regex_match(FileNameOf(call.other), exported);
        });
        if (undoing == 0)
            return {"the start alone did not undo the killed level export"};
    } catch (const CScenarioFailure& failure) {
        return {failure.what};
    }
    std::vector<std::string> findings;
    // A writer outside any placement (a user, another program) puts a file of the same bytes at the name
    // before a start finishes the killed export's journal: the start must take it for no file of its own.
    try {
        CSweepRun first, start;
        killFirst(first);
        // Copied out by value, since the map is a temporary that is gone after this statement.
        const auto [target, bytes] = *ReadExports().begin();
        // Written beside the target and renamed onto it, so the name gets a different file with
        // the same bytes. A start that compared contents alone could not tell them apart.
        const std::string outside = target + ".outside";
        std::ofstream(outside, std::ios::binary) << bytes;
        if (ReadWholeFile(outside) != bytes || std::rename(outside.c_str(), target.c_str()) != 0)
            throw CScenarioFailure{"the outside writer's file could not be put at " + target};
        CChildPlan startPlan;
        startPlan.call = -1;
        startPlan.rule = rule;
        s.RunChild(start, startPlan, "a start that undoes the killed export");
        if (ReadWholeFile(target) != bytes)
            findings.push_back("the file an outside writer put at " + target +
                               " before a start undid the killed export's journal does not stand");
        // No export answered success for this file, so it is taken away before the next case.
        fs::remove(target);
    } catch (const CScenarioFailure& failure) {
        findings.push_back(failure.what);
    }
    // A second export whose file takes the same name, while the start is at it.
    try {
        CSweepRun first, start, second;
        killFirst(first);
        const std::string target = ReadExports().begin()->first;
        // A start holding the killed export's journal and the journals' folder, stopped between its look
        // at the file and taking it away.
        CChildPlan startPlan;
        startPlan.call = 0;
        // Stopped before the removal, with the decision already made. If another file took the
        // name now, the start would remove the wrong one; the folder's lock is what prevents that.
        startPlan.stops = {-undoing};
        startPlan.rule = rule;
        s.StartChild(start, startPlan, "a start that undoes the killed export");
        if (start.process.WaitBounded(true) != CSweepProcess::EState::kStopped)
            throw CScenarioFailure{"the start did not stop just before it undid the killed export"};
        if (!IsJournalFolderLocked())
            findings.push_back("the journals' folder is not locked while a start is about to take away " +
                               RelativeName(target));
        // The export stops where its placement finds that lock held, its file written beside the target:
        // it has not placed, and waits on once continued.
        CChildPlan secondPlan;
        secondPlan.command = kLevelExport;
        secondPlan.parameter = "{}";
        // The same frozen moment gives the same 14 digits, and so the same file name as the killed
        // export's.
        secondPlan.clockMs = firstPlan.clockMs;
        secondPlan.call = 0;
        secondPlan.rule = rule;
        // Kill mode stops the export where this lock is refused, but only once it has written in
        // the target's folder. An earlier refusal, during its start, is thereby passed over.
        secondPlan.lockStop = CGSysEnv::GetAppPath() + "/DB";
        secondPlan.lockStopAfterIn = fs::path(target).parent_path().string();
        CFileIdentity undone;
        if (!ReadFileIdentity(target, undone))
            throw CScenarioFailure{"the killed export's file cannot be read at " + RelativeName(target)};
        // Taken before the second export starts, so that its own new side file can be told from
        // those already there.
        const std::set<std::string> sidesBefore = ListSideFiles();
        s.StartChild(second, secondPlan, "a level export of the same second");
        const CSweepProcess::EState reached = second.process.WaitBounded(true);
        if (reached == CSweepProcess::EState::kStopped) {
            // Stopped at its placement: its file written beside the target, the killed export's still there.
            bool written = false;
            for (const std::string& side : ListSideFiles())
                written =
                    written || (!sidesBefore.count(side) &&
                                fs::path(side).parent_path() == fs::path(RelativeName(target)).parent_path());
            if (!written)
                findings.push_back(
                    "the level export of the same second met the held lock before it wrote its file");
            if (!IsSameFile(target, undone, false))
                findings.push_back("the level export of the same second changed " + RelativeName(target) +
                                   " before it had the journals' folder lock");
            // Continued while the start still stands stopped, so the export has to wait for the
            // lock for real.
            second.process.Send(SIGCONT);
        } else {
            ReadOutcome(second, reached, false);
            if (!second.hung)
                findings.push_back("a level export of the same second ended, answering " +
                                   (second.answered ? second.reply : std::string("nothing")) +
                                   ", while a start held the journals' folder to undo the killed export at " +
                                   RelativeName(target) + ": it did not wait for the lock");
        }
        // Must come before the wait for the export: the stopped start holds the lock that the
        // export is waiting for, and neither would end.
        start.process.Send(SIGCONT);
        if (reached == CSweepProcess::EState::kStopped)
            ReadOutcome(second, second.process.WaitBounded(), false);
        ReadOutcome(start, start.process.WaitBounded(), false);
        // Once the start has removed the old file the name is free again, so the export has to end
        // up with exactly this name.
        if (ExportedPath(second.reply) != target)
            findings.push_back("the level export of the same second did not name " + RelativeName(target) +
                               ": " + second.reply + " " + ReadWholeFile(second.errors));
        s.JudgeAfterLastStart(findings, {&first, &second, &start});
    } catch (const CScenarioFailure& failure) {
        findings.push_back(failure.what);
    }
    return findings;
}

// Checks the start that finishes a killed publication's journal, for a placement to undo and for
// one to keep: first the order of its recorded calls, then what remains when this start is itself
// killed at each of its calls.
std::vector<std::string> CConcurrencySweep::TryRecoveryOrder(EPlacementBreak rule) {
    CState& s = *state;
    std::vector<std::string> findings;
    const struct {
        const char* what;
        long long call;
    } points[] = {{"just after its pages took their names (undone)", FindPagesPlaced(s.traces[kPublish])},
                  {"just after its commit (kept)", FindCommitted(s.traces[kPublish])}};
    for (const auto& point : points) {
        const std::string where = "a publication killed " + std::string(point.what);
        try {
            const auto killPublication = [&](CSweepRun& killed) {
                s.RestoreStep();
                CChildPlan plan;
                plan.command = kPublish;
                plan.parameter = kPublishForm;
                plan.call = point.call;
                s.RunChild(killed, plan, where);
                // A call number of 0 means that the point was not found in the trace, and the
                // publication would then run to its end in recording mode.
                if (point.call == 0 || killed.answered || ListJournals().empty())
                    throw CScenarioFailure{where + " left no journal"};
            };
            CSweepRun killed, start;
            killPublication(killed);
            CChildPlan startPlan;
            startPlan.call = 0;
            startPlan.rule = rule;
            s.RunChild(start, startPlan, "the start that finishes its journal");
            // Both checks read the recorded order of calls, so they cover the order in which
            // things reach the disk, which a finished folder no longer shows.
            const std::vector<CIoKillCall> trace = s.ReadTrace(start);
            if (!ListJournals().empty())
                findings.push_back(where + ": the start alone did not finish its journal");
            for (const std::string& broken : CheckPowerCutOrder(trace, MainDatabase()))
                findings.push_back(where + ", the start that finishes its journal: " + broken);
            for (const std::string& broken : CheckJournalEndOrder(trace, MainDatabase()))
                findings.push_back(where + ", the start that finishes its journal: " + broken);
            // The start killed at each of its calls, then another start.
            const long long calls = FindCall(trace, [](const CIoKillCall&) { return true; }, true);
            // Each pass needs a newly killed publication, because the last start of the pass
            // before has finished the journal.
            for (long long call = 1; call <= calls; ++call) {
                CSweepRun again, killedStart;
                killPublication(again);
                CChildPlan killedPlan;
                killedPlan.call = call;
                // Killed before the call, so call 1 leaves nothing done and call k leaves the
                // first k-1 calls done; the state after the last call is the start that ran
                // through above.
                killedPlan.after = false;
                killedPlan.rule = rule;
                s.RunChild(killedStart, killedPlan, "the start killed while it finishes the journal");
                if (const std::string error = s.RunLastStart(); !error.empty())
                    findings.push_back(where + ", its start killed at call " + std::to_string(call) + ": " + error);
                // The killed start has an empty command and matters only if it hung. The killed
                // publication gave no answer, so either state of the form passes, as long as row
                // and pages agree.
                for (const std::string& finding : s.Judge({&again, &killedStart}))
                    findings.push_back(where + ", its start killed at call " + std::to_string(call) + ": " + finding);
            }
        } catch (const CScenarioFailure& failure) {
            findings.push_back(failure.what);
        }
    }
    return findings;
}

// Checks that a publication whose commit is refused gives up its database locks once its files are
// undone, and says in its reply that the changes were taken back. A reader in an open transaction
// causes the refusal.
std::vector<std::string> CConcurrencySweep::TryFailedCommit(EDatabaseBreak rule) {
    CState& s = *state;
    std::vector<std::string> findings;
    try {
        // A publication whose commit cannot have the database (a reader holds it past its busy time-out),
        // first alone to learn where it ends undoing its files.
        CChildPlan plan;
        plan.command = kPublish;
        plan.parameter = kPublishForm;
        plan.call = 0;
        // SQLite lets a writer go on beside a reader until the commit, which needs the database
        // alone. After this one second of waiting the commit fails as busy.
        plan.busyMs = 1000;
        long long undone = 0;
        {
            s.RestoreStep();
            // Both live only in this block, so the holder is killed at its end and the folder can
            // be restored without a reader in it.
            CSweepRun holder, alone;
            s.StartHolder(holder, "shared");
            s.RunChild(alone, plan, "a publication whose commit fails");
            // The last journal removed is the end of the undoing. The trace is of a complete run,
            // so the number can serve as the stopping point below.
            undone = FindCall(
                s.ReadTrace(alone), [](const CIoKillCall& call) { return call.call == "unlink" && IsJournalFile(call.path); },
                true);
            if (IsSuccessReply(alone.reply) || undone == 0)
                throw CScenarioFailure{"the publication whose commit could not have the database answered " +
                                       alone.reply + " and undid no placement"};
        }
        s.RestoreStep();
        CSweepRun holder, failed;
        s.StartHolder(holder, "shared");
        plan.stops = {undone};
        // Set only for the second run; the point where it stops was learned from an unbroken one.
        plan.databaseRule = rule;
        s.StartChild(failed, plan, "a publication whose commit fails");
        if (failed.process.WaitBounded(true) != CSweepProcess::EState::kStopped) {
            ReadOutcome(failed, CSweepProcess::EState::kExited, false);
            throw CScenarioFailure{"the publication whose commit fails did not stop once it undid its files: " +
                                   failed.reply + " " + ReadWholeFile(failed.errors)};
        }
        // Only RESERVED and PENDING are compared, the locks of a writing transaction. The shared
        // range is held by the reader, which is still there.
        const std::string locks = s.ProbeLocks();
        if (ReadLockHolder(locks, "reserved") == failed.process.Pid() ||
            ReadLockHolder(locks, "pending") == failed.process.Pid())
            findings.push_back("after its failed commit, its files undone, the process still holds its "
                               "transaction's locks of the main database (another process sees: " +
                               locks + ")");
        // The reader goes before the publication is continued, so that nothing but its own failed
        // commit decides the reply, and the last start finds the database free.
        holder.process.Kill();
        ContinueToEnd(failed);
        // The whole reply is compared: state 0 with the message that the commit failed and the
        // changes were undone. A different failure would mean that the scenario met something
        // else.
        if (failed.reply != R"({"state":"0","value":"提交事务失败，所做修改已撤销"})")
            findings.push_back("after its failed commit, the publication answered " + failed.reply +
                               " (not that its changes were undone)");
        // The publication answered failure, so Judge accepts only the form as it stood before.
        s.JudgeAfterLastStart(findings, {&failed});
    } catch (const CScenarioFailure& failure) {
        findings.push_back(failure.what);
    }
    return findings;
}
