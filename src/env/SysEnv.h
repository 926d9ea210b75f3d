#pragma once
// CGSysEnv: the one environment object of the process — the program folder, the session of the
// logged-in user, the three database holders, the preferences of sysconfig.ini, the list of temporary
// files to delete later (DE_FILELIST) and the operation log (CL_OPERATIONLIST).
//
// The object IS the main database holder (its base class), so it is handed to every operation that
// takes a holder, and the holder-less operations reach the main database through it.
//
// Threads: everything runs on the command thread, except that background jobs read the session values;
// those are kept under a lock and every getter hands out a copy.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "db/DatabaseHolder.h"
#include "env/ExportThreadPool.h"
#include "env/Preferences.h"
#include "placement/FilePlacement.h"

// How a transaction ended, as far as can be told once its commit was tried.
enum class ETransactionEnd {
    kCommitted,
    kRolledBack,    // nothing of it stands
    kUndetermined,  // the commit failed and the database cannot tell now whether it stands
};

class CGSysEnv : public CDatabaseHolder {
  public:
    // The three holders start unopened; the preferences are read from the program folder.
    CGSysEnv();
    ~CGSysEnv();

    // ---- program folder ----
    // The program folder, without a trailing "/": the folder given by SetAppPath (the --home switch)
    // when set, else the folder of the running program file. Every file path of the system is built
    // from it ("/DB/tabron.db", "/sysconfig.ini", "/WEBAPP/...").
    static std::string GetAppPath();
    // Makes folder (made absolute) the program folder; the empty text returns to the program file's
    // folder. Set it before the environment is first used.
    static void SetAppPath(const std::string& folder);

    // What start-up does with the databases: opens "DB/tabron.db" into the main holder and "DB/log.db"
    // into the log holder (files are created when missing), creates CL_OPERATIONLIST when the log
    // database lacks it, marks the main database open and sets the session's server to this machine.
    // Answers the empty text, or what went wrong, in Chinese as the user is shown it, naming the file:
    // a folder that cannot hold the file, a file that is no database, a read-only main database.
    std::string PrepareForCommands();

    // ---- session ----
    void SetServerName(std::string value) { WriteSession(serverName, std::move(value)); }
    std::string GetServerName() const { return ReadSession(serverName); }
    void SetServerIP(std::string value) { WriteSession(serverIP, std::move(value)); }
    std::string GetServerIP() const { return ReadSession(serverIP); }
    void SetServerInfo(std::string name, std::string address) {
        SetServerName(std::move(name));
        SetServerIP(std::move(address));
    }
    // Also sets the current user id to the id of that login name (empty when there is none). False,
    // with the session unchanged, when the id cannot be read.
    bool SetLoginName(std::string value);
    std::string GetLoginName() const { return ReadSession(loginName); }
    bool SetCurrentUserID(std::string value) {
        WriteSession(currentUserId, std::move(value));
        return true;
    }
    std::string GetCurrentUserID() const { return ReadSession(currentUserId); }
    void SetSpecCode(std::string value) { WriteSession(specCode, std::move(value)); }
    std::string GetSpecCode() const { return ReadSession(specCode); }
    void SetUserRoleId(std::string value) { WriteSession(userRoleId, std::move(value)); }
    std::string GetUserRoleId() const { return ReadSession(userRoleId); }
    void SetManagementLevelCode(std::string value) { WriteSession(managementLevelCode, std::move(value)); }
    std::string GetManagementLevelCode() const { return ReadSession(managementLevelCode); }

    // The USR_ID of a login name in US_USER (the empty text when there is none); false when the query
    // fails.
    [[nodiscard]] bool TryGetUserIDByUserName(const std::string& loginName, std::string& userId);
    // Whether the current role is a speciality-manager role (ROLE_TYPE 1); false when that cannot be
    // read. What a manager may do is decided on this.
    [[nodiscard]] bool TryIsUserSpeManager(bool& manager);

    // ---- temporary files ----
    // Registers a file (type 0) or a folder to delete with its contents (type 1); 1 when the row was
    // added, else 0. Nothing is deleted now. The item is also kept by the object until the next
    // deletion, so that a transaction the engine rolls back (which takes the row along) or a row that
    // could not be added leaves no file behind; within a transaction it is journaled too (as made in
    // place), so that a kill before the commit leaves none either.
    int ReDeleteTempPathOrFile(const std::string& path, int type);
    // A work folder of the command's (its parent made when missing), registered for deletion and
    // journaled before it is made: a kill in between leaves none behind. False when it cannot be.
    [[nodiscard]] bool MakeWorkFolder(const std::string& folder);
    // Deletes the registered items unless the preferences keep temporary files; always 1.
    int DeleteTempPathOrFile();
    // Deletes every registered item (the list's rows and the items the object keeps) and empties the
    // list; always 1. An item is deleted only when its path is absolute and lies inside the program
    // folder or the system's temporary folder (never one of those folders itself); any other row is
    // dropped from the list with nothing deleted, so that a wrong row cannot remove an unrelated tree.
    // Failed deletions are ignored. When the list cannot be read, only the items the object keeps are
    // deleted and the list stays for the next clean-up.
    static int DeleteTempPathFile();
    // Whether DeleteTempPathFile would delete this path (the rule above).
    static bool IsDeletableTempPath(const std::string& path);

    // ---- files offered to the user ----
    // A file a command made for the user stays while a page offers it, until the user has taken it or
    // left the page: the clean-up above passes a held file over and keeps its row. Any thread may call
    // these. Releasing a file the clean-up passed over deletes it at once (when it is a deletable path);
    // one it has not met yet goes with the next clean-up, as before. A path is held once however often
    // it is offered.
    static void HoldOfferedFile(const std::string& path);
    static void ReleaseOfferedFile(const std::string& path);
    // The end of the program, when no page offers anything any more: every hold is dropped.
    static void ForgetOfferedFiles();

    // ---- files that go into place at the commit ----
    // The files of a command's transaction change with its commit (placement/FilePlacement.h): they are
    // journaled beside the databases before the first of them changes, and the transaction records the
    // placement's id in CL_FILE_PLACEMENT, so that after a kill the next start keeps them exactly when
    // the transaction committed.
    //
    // Writes the text (mode "w" or "wb", UTF-8) to a temporary name beside `path` while the main
    // database is in a transaction: the file takes its own name when the command's transaction is about
    // to commit (PlaceFilesForCommit), and the temporary one goes when it rolls back, so a failure or a
    // kill before then leaves the old file. Outside a transaction the file is written in place (whole or
    // not at all). False when it cannot be written, or when the engine has rolled the transaction back.
    bool WriteFileForCommit(const std::string& path, const std::string& mode, const std::string& text);
    // A file already written (and synced) under the temporary name `written` takes the name `path` with
    // the commit, as WriteFileForCommit's do (at once outside a transaction). False when it cannot be
    // renamed now, or when the engine has rolled the transaction back.
    bool PlaceFileAtCommit(const std::string& written, const std::string& path);
    // The command is about to make the file `path` in place (a script writes it): it goes if the
    // command rolls back, a kill before the commit included. Call it before the file is made. False when
    // that cannot be journaled, or when the engine has rolled the transaction back; true at once outside
    // a transaction.
    [[nodiscard]] bool NoteFileMadeAtCommit(const std::string& path);
    // What stands at `path` now (a file, a folder with everything below it, or nothing) comes back if
    // the command rolls back, a kill before the commit included; the command may change it at once.
    // Only within a transaction (outside one, a command keeps its files with a CFilesSnapshot). False
    // when it cannot be kept, or outside a transaction.
    [[nodiscard]] bool KeepFilesForCommit(const std::string& path);
    // The file goes with the commit (at once outside a transaction), and stays when the command rolls
    // back. False when it cannot be removed now, or when the engine has rolled the transaction back.
    bool RemoveFileAtCommit(const std::string& path);
    // Just before the command's commit: the placement's id is recorded in the transaction, the journal
    // written, and every file takes its name (a removed one moves aside), each old file kept beside it
    // until EndFilesForCommit, so that a reply names only files in place and a failed commit can put the
    // old ones back. False, with `error` saying which file, when one cannot be put in place: every file
    // is back as before the command then, and the command must roll back.
    [[nodiscard]] bool PlaceFilesForCommit(std::string& error);
    // After the commit (true: the placed files stay and the old ones go) or after a rollback (false:
    // each placed file is put back as it was, and the temporary ones go).
    void EndFilesForCommit(bool committed);
    // After the commit was tried, `committed` its answer: as EndFilesForCommit, but a commit that failed
    // decides the files only as far as the database tells (EndPlacementWithTransaction).
    ETransactionEnd EndFilesWithCommit(bool committed);
    // While set, a rollback leaves the open transaction's files undecided: the transaction that follows
    // records what the rolled-back one did and decides them with its own commit (a kill in between
    // undoes them, as the rollback would have).
    void CarryFilesPastRollback(bool carry) { carryFilesPastRollback = carry; }
    // At every opening of the program folder: finishes the placements dead processes abandoned (kept
    // when their transaction committed, undone when not) and removes the side files their lists name,
    // leaving a live process's alone; `alone` (no other process holds the folder) also forgets the ids
    // of the finished placements. Answers what went wrong, empty when nothing did.
    std::string FinishLeftPlacements(bool alone);

    // ---- preferences and operation log ----
    // Reads GetAppPath() + "/sysconfig.ini" into prefs.
    void IniPreferences();
    // With logging on, writes one trace row (name, input, begin time, tick count) to CL_OPERATIONLIST,
    // unless the name contains "trackSession". Failures write nothing and are not reported.
    void TimeCostRecord(const std::string& name, const std::string& input);
    // Appends one row to CL_OPERATIONLIST in its own transaction: the next operId, the name, the
    // input, the current local time as the begin time and the given exetime. Failures are ignored.
    void AddOperationLogRow(const std::string& name, const std::string& input, long long exetime);

    // The main database is the object itself; userDb and logDb follow it.
    CDatabaseHolder userDb;  // the per-user database, opened by the first-login initialisation
    CDatabaseHolder logDb;   // "DB/log.db"
    bool mainDbOpen = false;
    // The thread pool of background work, started with the object and stopped first at its end. It
    // also keeps the running work items by task name ("baseMetadata_exportIndicator",
    // "baseMetadata_importIndicator"), through which the cancel commands reach them.
    std::unique_ptr<CExportThreadPool> pool;
    SysPreferences prefs;

  private:
    // A copy of a session value, and a change of one, under the session lock.
    std::string ReadSession(const std::string& value) const;
    void WriteSession(std::string& member, std::string value);

    // The files of the open transaction, made on the first.
    std::unique_ptr<CFilePlacement> placement;
    bool carryFilesPastRollback = false;
    CFilePlacement& OpenPlacement();
    std::vector<std::pair<int, std::string>> registeredTemps;  // type, path since the last deletion
    std::mutex registeredTempsMutex;
    mutable std::mutex sessionMutex;
    std::string serverName;
    std::string serverIP;
    std::string loginName;
    std::string currentUserId;
    std::string specCode;
    std::string userRoleId;
    std::string managementLevelCode;
};

// Places the files of `placement` and records its id in the transaction open on `database` (the main
// database, on any connection), so that after a kill the placement stands exactly when that
// transaction committed; the rows of the placements finished since go with it. False, with `error`,
// when either cannot be done: every file of the placement is back as before then, and the transaction
// must roll back.
[[nodiscard]] bool PlaceFilesWithTransaction(CDatabaseHolder& database, CFilePlacement& placement,
                                             std::string& error);

// Ends `placement` after the commit of the transaction on `database` was tried, `committed` its answer.
// A commit that failed was rolled back by the holder, but only the database can tell whether the
// transaction stands: the placement's row tells, and the files are kept exactly when it does, put back
// when it does not, and left journaled for the next opening to decide when that cannot be told (the
// transaction still open, or the row unreadable).
ETransactionEnd EndPlacementWithTransaction(CDatabaseHolder& database, CFilePlacement& placement,
                                            bool committed);

// The one environment object, made on first use (after the program folder is settled).
CGSysEnv& GetSysEnv();
// Ends the environment object (databases closed); the next GetSysEnv() makes a fresh one. Tests use it
// to start each case from a fresh program folder.
void ResetSysEnv();

// The table where a transaction records the ids of the file placements it commits.
inline constexpr const char* kPlacementTable = "CL_FILE_PLACEMENT";
inline constexpr const char* kCreatePlacementTableSql =
    "CREATE TABLE CL_FILE_PLACEMENT (PLACEMENT_ID VARCHAR(32) PRIMARY KEY)";

// The exact text that creates the operation log table.
inline constexpr const char* kCreateOperationListSql =
    "CREATE TABLE CL_OPERATIONLIST(operId INTEGER not null,operName VARCHAR(200) not null,input text,output "
    "text,beginopertime VARCHAR(30) not null,endopertime VARCHAR(30),exetime INTEGER)";
