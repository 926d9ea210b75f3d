#include "shell/Startup.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "checks/CheckCompile.h"
#include "checks/CheckRemoval.h"
#include "checks/CheckResultTables.h"
#include "checks/CheckRuns.h"
#include "compute/CalcCompile.h"
#include "compute/SummaryHooks.h"
#include "db/PrivateCopy.h"
#include "env/SysEnv.h"
#include "env/SystemClean.h"
#include "forms/EngineHooks.h"
#include "handlers/CommandGate.h"
#include "handlers/CommandTable.h"
#include "handlers/StoreOpening.h"
#include "indicators/LuaRun.h"
#include "indicators/TaskRecord.h"
#include "platform/BridgeServer.h"
#include "platform/CommandThread.h"
#include "platform/HeadlessHostUi.h"
#include "platform/MainFrameMenu.h"
#include "platform/OpeningPage.h"
#include "query/SavedQueryFilter.h"
#include "reportdata/SavedQueryFilter.h"
#include "shell/PageBridge.h"
#include "summary/SummaryCompile.h"
#include "summary/SummaryExecution.h"
#include "summary/SummaryResultTables.h"
#include "util/CaseBlindPath.h"
#include "util/FolderHold.h"
#include "util/HostUi.h"
#include "util/SideFiles.h"

void RegisterLayerHooks() {
    SetMainDatabaseSource([]() -> CDatabaseHolder& { return GetSysEnv(); });
    SetFallbackHostUi(&GetHeadlessHostUi());
    SetMenuDescriptionCheck([](const std::string& description) {
        MenuItems bar;
        return ReadMenuDescription(description, bar);
    });
    CFormEngineHooks engines;
    engines.compileCheck = CompileCheck;
    engines.compileCalcFormula = CompileCalcFormula;
    engines.checkCalcFormulaSources = CheckCalcFormulaSources;
    engines.compileSummaryStyle = CompileSummaryStyle;
    engines.removeCheck = RemoveCheck;
    engines.removeCheckSucceeded = kRemoveCheckSucceeded;
    engines.createCheckResultTables = CreateCheckResultTables;
    SetFormEngineHooks(engines);
    CComputeSummaryHooks summaries;
    summaries.initSummaryExecIndex = InitSummaryExecIndex;
    summaries.executeSummaryTables = ExecuteSummaryTables;
    summaries.userSummaryTable = UserSummaryTable;
    SetComputeSummaryHooks(summaries);
    SetSavedQueryFilterRunner(RunSavedQueryAsFilter);
}

namespace {

// What dead processes abandoned in the placement journals and side-file lists: finished at every
// opening, a running process's left alone.
std::string FinishAbandonedWork(bool alone) {
    const std::string placements = GetSysEnv().FinishLeftPlacements(alone);
    if (!placements.empty())
        std::fprintf(stderr,
                     "tabron: the files an earlier run left being placed could not all be settled: %s\n",
                     placements.c_str());
    return placements;
}

}  // namespace

void EndInterruptedWork() {
    CGSysEnv& env = GetSysEnv();
    // The files first: a placement decided by a commit stands before the rows of its work are read.
    // What a placement left unfinished may name work files: nothing is swept then.
    if (FinishAbandonedWork(true).empty())
        RemoveLeftWorkFiles();
    const bool ended = env.beginTransaction() == 0 && EndInterruptedTaskRecords(env) == 0 &&
                       EndInterruptedSummaryRuns(env) == 0 && EndInterruptedCheckRuns(env) == 0 &&
                       env.commitTransaction() == 0;
    if (!ended) {
        std::fprintf(stderr, "tabron: the work an earlier run left unfinished could not be ended: %s\n",
                     env.lastError().c_str());
        if (env.isInTransaction())
            env.rollbackTransaction();
    }
}

void HoldProgramFolder(bool endInterruptedWork) {
    std::string error;
    const EFolderHold hold = HoldFolder(CGSysEnv::GetAppPath(), endInterruptedWork, error);
    if (hold == EFolderHold::kUnknown)
        std::fprintf(stderr, "tabron: the program folder cannot be held (%s); %s\n", error.c_str(),
                     endInterruptedWork
                         ? "of the work an earlier run left unfinished only the files it left being placed "
                           "are settled"
                         : "another start may take this run's work for unfinished");
    else if (endInterruptedWork && hold == EFolderHold::kShared)
        std::fprintf(stderr,
                     "tabron: another Tabron works in this program folder; of the work an earlier run left "
                     "unfinished only the files it left being placed are settled\n");
    if (!endInterruptedWork || hold != EFolderHold::kAlone) {
        FinishAbandonedWork(false);
        return;
    }
    EndInterruptedWork();
    if (!ShareFolderHold(error))
        std::fprintf(stderr, "tabron: the program folder cannot be held (%s)\n", error.c_str());
}

std::string GetFirstPage(const std::string& pageAddress) {
    return GetSysEnv().GetServerIP() == "127.0.0.1" ? std::string(kLoginPage) : pageAddress;
}

void CloseFrameDatabases() {
    CGSysEnv& env = GetSysEnv();
    // Background jobs end first, while everything they use still stands; the program ends next.
    if (env.pool)
        env.pool->Stop();
    env.closeDB();
    if (!env.GetLoginName().empty())
        env.userDb.closeDB();
    // A normal end: the list of this process's side files is no longer needed.
    EndSideFileList();
}

namespace {

// Takes from the path every right of its group and of others, unless it is a link; what its user may
// do stays as it is (a read-only database stays read-only). False when that fails.
bool MakePrivate(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode) || (status.st_mode & 077) == 0)
        return true;
    return chmod(path.c_str(), status.st_mode & 07700) == 0;
}

// Takes the rights of others from the folders and files below DB/. A database file others could read
// is replaced by a copy of its user's alone, since a descriptor another user opened on it before keeps
// reading it whatever its rights become; only while no other Tabron works in the program folder (one at
// work goes on writing to the file it opened), else its rights alone are taken, with a word why.
void MakeDatabasesPrivate(const std::string& app, const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> databases;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
         entry.increment(error)) {
        const std::string path = entry->path().string();
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode) || (status.st_mode & 077) == 0)
            continue;
        if (S_ISREG(status.st_mode) && IsDatabaseFile(path))
            databases.push_back(path);
        else if (!MakePrivate(path))
            std::fprintf(stderr, "tabron: cannot make %s private to its user\n", path.c_str());
    }
    if (databases.empty())
        return;
    std::string why;
    const bool alone = HoldFolder(app, true, why) == EFolderHold::kAlone;
    if (!alone && why.empty())
        why = "another Tabron works in the program folder";
    for (const std::string& path : databases) {
        if (alone && ReplaceWithPrivateCopy(path, why))
            continue;
        std::fprintf(stderr,
                     "tabron: the database %s could be read by other users and cannot be replaced by a copy of "
                     "its user's alone (%s): a program that opened it before may still read it\n",
                     path.c_str(), why.c_str());
        if (!MakePrivate(path))
            std::fprintf(stderr, "tabron: cannot make the file %s private to its user\n", path.c_str());
    }
    ReleaseFolderHold();
}

}  // namespace

void RaiseOpenFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max)
        return;
    files.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0)
        std::perror("tabron: raising the limit of open files");
}

void MakeProgramFolderPrivate() {
    umask(077);
    const std::string app = CGSysEnv::GetAppPath();
    // Besides the databases, the work and the exports: the folders where the scripts, the compiles
    // and the queries leave what they make of the user's data.
    for (const char* name : {"DB", "temp", "Export", "WEBAPP/temp", "WEBAPP/lua",
                             "WEBAPP/velmo/collectionProcess/dataEdit/content", "search", "summary", "COMPUTE",
                             "check", "transfer", "RuleTransfer", "tempDir"}) {
        std::string folder;
        if (!FindPathBelow(app, name, folder))
            continue;
        if (!MakePrivate(folder))
            std::fprintf(stderr, "tabron: cannot make the folder %s private to its user\n", folder.c_str());
        if (std::string(name) == "DB")
            MakeDatabasesPrivate(app, folder);
    }
}

int RunOutsideCommand(const std::string& command, const std::string& parameter) {
    // What start-up does with the databases, before any command runs.
    std::string failure = OpenStoreForCommands();
    if (!failure.empty()) {
        std::fprintf(stderr, "tabron: %s\n", failure.c_str());
        return 3;
    }
    // Held, so that a window or headless host started meanwhile leaves this command's work alone.
    HoldProgramFolder(false);
    std::string reply;
    if (DispatchRunCommand(command, parameter, reply) == 0) {
        std::fprintf(stderr, "tabron: no command answered \"%s\" (unknown or refused)\n", command.c_str());
        return 2;
    }
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    CloseFrameDatabases();
    return 0;
}

namespace {

// How long the end waits for a running command before it goes without it.
constexpr int kEndGraceSeconds = 3;

}  // namespace

int RunHeadless(int port) {
    // Blocked before any thread starts, so that every thread leaves the two signals to sigwait below.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    CCommandThread commands;
    std::string failure;
    commands.Run([&]() {
        failure = OpenStoreForCommands();
        if (failure.empty())
            HoldProgramFolder(true);
    });
    if (!failure.empty()) {
        std::fprintf(stderr, "tabron: %s\n", failure.c_str());
        return 3;
    }

    CBridgeServer server(
        CGSysEnv::GetAppPath(),
        [](const BridgeFields& fields) {
            // The page's upload answers the command's open dialogs, its download folder the others.
            CHeadlessCommandFiles files(fields.uploadedFile, fields.downloadFolder);
            return OnStatusTextChange(fields);
        },
        nullptr, [&commands](std::function<void()> job) { commands.Post(std::move(job)); });
    // A browser has no menu bar of ours: the main page shows the menu the headless host holds.
    server.SetMenuHandler([]() { return GetHeadlessHostUi().GetMenuLinks(); });
    server.SetHeadless(true);
    // A page's command runs on its connection's thread, one at a time with every other.
    server.SetCommandRunner([&commands](const std::function<void()>& job, const std::function<bool()>& giveUp) {
        return commands.RunHere(job, giveUp);
    });
    if (!server.Start(port, failure)) {
        std::fprintf(stderr, "tabron: %s\n", failure.c_str());
        commands.Run(CloseFrameDatabases);
        return 4;
    }
    // The address goes to standard output and into a page only the user can read; a browser is given
    // the page, never the address on its command line.
    const std::string address = server.MakeOneTimePageUrl(GetFirstPage(""));
    std::string pageError;
    const std::string openingPage = WriteOpeningPage(address, pageError);
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    if (openingPage.empty())
        std::fprintf(stderr, "tabron: no opening page: %s\n", pageError.c_str());
    else
        std::fprintf(stderr, "tabron: open %s in a browser on this machine (once)\n", openingPage.c_str());

    int received = 0;
    sigwait(&endSignals, &received);
    // A command may be running a script or a long statement: both are asked to stop, and should the
    // command still hold the thread, the program ends anyway (an open transaction is rolled back by
    // the database's journal at the next start).
    RequestLuaRunsStop();
    GetSysEnv().interrupt();
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(kEndGraceSeconds));
        std::fprintf(stderr, "tabron: the running command did not end; ending without it\n");
        std::_Exit(0);
    }).detach();
    server.Stop();
    if (!openingPage.empty())
        ::unlink(openingPage.c_str());
    commands.Run([]() {
        CGSysEnv::ForgetOfferedFiles();
        GetSysEnv().DeleteTempPathOrFile();
        CloseFrameDatabases();
    });
    return 0;
}
