#pragma once
// What the program does at start and at the end, shared by the desktop shell and the headless host.

#include <string>

// Hands the lower folders what they need from the folders above them: the host that answers while no
// window is installed (the headless host) with the menu reader, and the engines that forms compile and
// remove through. The first thing every program does; calling it again changes nothing.
void RegisterLayerHooks();

// What an earlier process left when it was killed: first the files it was placing with a transaction
// are settled (kept when the transaction committed, put back when not; placement/FilePlacement.h) and the
// side files its list names removed, then the work files it left (RemoveLeftWorkFiles), then the job
// rows it left running, and the summary tables and check entries its runs left running, are ended as
// failed, in one transaction; summary tables still queued stay so. A failure is told on standard error
// and does not stop the program. Only for a process alone in its program folder (HoldProgramFolder).
void EndInterruptedWork();

// Every start (window, headless host, --run), once the databases are open: holds the program folder
// for the life of the process, so that the starts of other Tabron processes know of this one, and
// finishes what dead processes abandoned in the placement journals (a running process's are left
// alone). With endInterruptedWork (the window and the headless host) it ends the rest of the work an
// earlier process left (EndInterruptedWork), but only when no other process holds the folder: a start
// beside a running Tabron goes on, saying so on standard error, as it does when the folder cannot be
// held.
void HoldProgramFolder(bool endInterruptedWork);

// The local login page, relative to the program folder.
inline constexpr const char* kLoginPage = "\\WEBAPP\\velmo\\login\\login_local.htm";

// The page the view opens first: the local login page when the session's server is this machine
// (start-up makes it so), else the given page address of the document.
std::string GetFirstPage(const std::string& pageAddress);

// What the end of the main frame closes: the background jobs, the main database and, when a user is
// logged in, the per-user database; the process's list of side files goes.
void CloseFrameDatabases();

// The process may hold as many open files as the system lets it: the soft limit raised to the hard one
// (the page server holds its connections within a quarter of it). A failure changes nothing. The
// first step of every start.
void RaiseOpenFileLimit();

// The program's files are its user's alone: from here on, every file and folder the process makes is
// made for its user only (umask 077), and the program folder's DB/ and temp/ (and Export/, the
// exports, and the work folders) and the files and folders below DB/ lose every right of their group
// and of others (their user's rights stay as they are). A database file below DB/ that others could
// read is replaced by a copy of its user's alone before anything opens it (db/PrivateCopy.h), while no
// other Tabron works in the folder: a descriptor another user opened on it before reads nothing
// written from then on. A change that fails is told on standard error and does not stop the program.
// The first step of every start, after the program folder is set and before any database is opened.
void MakeProgramFolderPrivate();

// Runs one command as --run does: opens the databases of the program folder, holds it, dispatches the
// command and prints its reply on standard output, then closes the databases. Answers the exit code: 0
// when a command answered, 2 when none of that name exists, 3 when the databases cannot be used (each
// failure with a message on standard error).
int RunOutsideCommand(const std::string& command, const std::string& parameter);

// Serves the pages and the bridge without a window: prepares the databases, listens on an address of
// the run's own at the port (0: one the system picks), prints the login page's address with a one-time
// key (the first browser to open it is handed the run's secret) on standard output, writes the page
// that opens it for the user alone (platform/OpeningPage.h) and names it on standard error, and runs
// every command on one command thread until SIGINT or SIGTERM; then it ends as the main frame does:
// the registered temporary files deleted unless sysconfig.ini keeps them, the databases closed. Answers the
// exit code: 0, 3 when the databases cannot be prepared, 4 when the port cannot be used (each with a message
// on standard error).
int RunHeadless(int port);
