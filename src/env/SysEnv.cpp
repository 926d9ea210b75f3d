#include "env/SysEnv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "db/PrivateCopy.h"
#include "db/SqlText.h"
#include "db/TextFile.h"
#include "env/OfferedFiles.h"
#include "util/ExcelSheet.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/ProgramPath.h"
#include "util/Text.h"
#include "util/Time.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_appPathMutex;
std::string g_appPath;  // the --home folder; empty for the program file's folder

std::mutex g_envMutex;
std::unique_ptr<CGSysEnv> g_env;

// Milliseconds since the machine started, kept to 32 bits like the system tick counter.
long long GetTickCount32() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

// The names of a path, without the empty one a trailing "/" leaves.
std::vector<fs::path> PathNames(const fs::path& path) {
    std::vector<fs::path> names;
    for (const fs::path& name : path) {
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

// Whether path is root or lies below it (both absolute and free of "." and "..").
bool IsSameOrBelow(const fs::path& path, const fs::path& root) {
    std::vector<fs::path> p = PathNames(path);
    std::vector<fs::path> r = PathNames(root);
    return r.size() <= p.size() && std::equal(r.begin(), r.end(), p.begin());
}

// The path with symbolic links of its existing folders resolved; the last name stays as written, so
// a link registered for deletion is judged (and deleted) as the link itself.
fs::path ResolveFolders(const fs::path& path) {
    std::error_code error;
    fs::path folder = fs::weakly_canonical(path.parent_path(), error);
    if (error)
        folder = path.parent_path();
    return (folder / path.filename()).lexically_normal();
}

fs::path ResolveRoot(const std::string& root) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(root, error);
    return error ? fs::path(root).lexically_normal() : resolved;
}

}  // namespace

// ---- the one object ----

CGSysEnv& GetSysEnv() {
    std::lock_guard<std::mutex> lock(g_envMutex);
    if (!g_env)
        g_env = std::make_unique<CGSysEnv>();
    return *g_env;
}

void ResetSysEnv() {
    std::lock_guard<std::mutex> lock(g_envMutex);
    g_env.reset();
}

CGSysEnv::CGSysEnv() {
    name = "main";
    userDb.name = "user";
    logDb.name = "log";
    // A pool that cannot start refuses the jobs posted to it, so the starting commands can say so.
    pool = std::make_unique<CExportThreadPool>();
    pool->Start();
    IniPreferences();
}

CGSysEnv::~CGSysEnv() {
    // Background jobs end before the databases they may read are closed.
    pool->Stop();
    if (mainDbOpen) {
        closeDB();
        mainDbOpen = false;
    }
    logDb.closeDB();
    userDb.closeDB();
}

// ---- program folder ----

std::string CGSysEnv::GetAppPath() {
    {
        std::lock_guard<std::mutex> lock(g_appPathMutex);
        if (!g_appPath.empty())
            return g_appPath;
    }
    return fs::path(GetProgramFilePath()).parent_path().string();
}

void CGSysEnv::SetAppPath(const std::string& folder) {
    std::string path;
    if (!folder.empty()) {
        std::error_code error;
        fs::path absolute = fs::absolute(folder, error).lexically_normal();
        path = absolute.string();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
    }
    std::lock_guard<std::mutex> lock(g_appPathMutex);
    g_appPath = path;
}

namespace {

// How long a placement's question to the database, or its line in the log, waits for another writer.
constexpr int kPlacementDecisionWaitMs = 200;
// The operation log's name for what recovery of placed files could not finish.
constexpr const char* kPlacementLogName = "文件放置恢复";

// Whether the transaction that recorded a placement's id committed.
bool ReadPlacementCommitted(CDatabaseHolder& database, const std::string& id, bool& committed) {
    return database.tryHasRow(
        std::string("select 1 from ") + kPlacementTable + " where PLACEMENT_ID = " + QuoteSqlText(id),
        committed);
}

// One row of the operation log, in a transaction of its own.
void AppendOperationLogRow(CDatabaseHolder& log, const std::string& label, const std::string& input,
                           long long exetime) {
    // A transaction left open on the log is not joined: the row is dropped instead.
    if (log.beginTransaction() != 0)
        return;
    log.compileDB(
        "insert into CL_OPERATIONLIST (operId,operName,input,beginopertime,exetime) values((select "
        "ifnull(MAX(operId),0)+1 from CL_OPERATIONLIST),?,?,?,?)",
        {label, input, FormatMsDateTime(GetCurrentTimeMs()), std::to_string(exetime)});
    // A commit that fails leaves the transaction open; ending it keeps later rows coming.
    if (log.commitTransaction() != 0)
        log.rollbackTransaction();
}

}  // namespace

std::string CGSysEnv::PrepareForCommands() {
    std::string dbFolder = GetAppPath() + "/DB";
    std::string mainPath = dbFolder + "/tabron.db";
    std::string logPath = dbFolder + "/log.db";

    // The user reads these texts: each names the file and says what is wrong with it in the program's
    // language, which the engine's own message is not.
    //
    // Opening would create a missing file, and an empty one reads as an empty database: neither may
    // take the place of the shipped database.
    if (!IsDatabaseFile(mainPath))
        return "主数据库" + mainPath + "不存在、为空或不是数据库";
    if (!openDB(mainPath))
        return "无法打开主数据库" + mainPath;
    // Opening succeeds on any file; the first read shows whether it is a database.
    long long tables = 0;
    if (!tryGetCount("select count(*) from sqlite_master", tables))
        return "无法读取主数据库" + mainPath;
    if (connection.IsReadOnly())
        return "主数据库" + mainPath + "为只读";
    // A database from before the placement journals learns where its transactions record them.
    try {
        if (!hasTable(kPlacementTable) && !createTable(kCreatePlacementTableSql))
            return "无法在主数据库" + mainPath + "中创建文件放置记录表";
    } catch (const CppSQLite3Exception&) {
        return "无法读取主数据库" + mainPath;
    }
    SetPlacementJournalFolder(dbFolder);
    // The workbook library's temporary files lie in a work folder the start sweeps, never beside an
    // export the user named.
    SetWorkbookTemporaryFolder(GetAppPath() + "/temp");
    // A placement first finishes what others abandoned; it asks the database on a connection of its own,
    // which waits little: a journal it cannot decide now stays for a later try.
    SetPlacementDecider([mainPath](const std::string& id, bool& committed) {
        // Opened only as it stands, through the engine: a folder whose database went is no place to make
        // an empty one, and a plain open of the file would drop the locks of this process's connections.
        CDatabaseHolder database;
        database.connection.SetBusyTimeout(kPlacementDecisionWaitMs);
        return database.openDBReadOnly(mainPath) && ReadPlacementCommitted(database, id, committed);
    });
    // What recovery could not finish is told in the operation log too, where the user looks.
    SetPlacementReporter([logPath](const std::string& message) {
        CDatabaseHolder log;
        log.connection.SetBusyTimeout(kPlacementDecisionWaitMs);
        if (log.openDB(logPath))
            AppendOperationLogRow(log, kPlacementLogName, message, 0);
    });

    if (!logDb.openDB(logPath))
        return "无法打开日志数据库" + logPath;
    try {
        if (!logDb.hasTable("CL_OPERATIONLIST") && !logDb.createTable(kCreateOperationListSql))
            return "无法在日志数据库" + logPath + "中创建操作日志表";
    } catch (const CppSQLite3Exception&) {
        return "无法读取日志数据库" + logPath;
    }

    mainDbOpen = true;
    SetServerIP("127.0.0.1");
    SetServerName("本机");
    return std::string();
}

// ---- session ----

std::string CGSysEnv::ReadSession(const std::string& value) const {
    std::lock_guard<std::mutex> lock(sessionMutex);
    return value;
}

void CGSysEnv::WriteSession(std::string& member, std::string value) {
    std::lock_guard<std::mutex> lock(sessionMutex);
    member = std::move(value);
}

bool CGSysEnv::SetLoginName(std::string value) {
    std::string userId;
    if (!TryGetUserIDByUserName(value, userId))
        return false;
    std::lock_guard<std::mutex> lock(sessionMutex);
    loginName = std::move(value);
    currentUserId = std::move(userId);
    return true;
}

bool CGSysEnv::TryGetUserIDByUserName(const std::string& login, std::string& userId) {
    bool found = false;
    return tryGetFirstCell("select usr_id from US_USER where LOGIN_NAME = " + QuoteSqlText(login), userId,
                           found);
}

bool CGSysEnv::TryIsUserSpeManager(bool& manager) {
    manager = false;
    std::string role = GetUserRoleId();
    if (role.empty())
        return true;
    return tryHasRow(
        " select ROLE_TYPE from US_ROLE where ROLE_ID=" + QuoteSqlText(role) + " and ROLE_TYPE=1 ", manager);
}

// ---- temporary files ----

int CGSysEnv::ReDeleteTempPathOrFile(const std::string& path, int type) {
    {
        std::lock_guard<std::mutex> lock(registeredTempsMutex);
        registeredTemps.emplace_back(type, path);
    }
    // Its row goes with a roll-back, a kill's included: the placement journal names a file the command
    // is about to make, so that the next opening removes it then. One that stands already (an export of
    // the same name) is no file of this command.
    struct stat existing;
    if (isInTransaction() && !isTransactionLost() && IsDeletableTempPath(path) &&
        lstat(path.c_str(), &existing) != 0 && errno == ENOENT && !OpenPlacement().AddMadeInPlace(path))
        return 0;
    int rc = compileDB(
        "insert into DE_FILELIST (ID,TYPE,NAME) values ((select ifnull(max(ID),0)+1 from DE_FILELIST),?,?)",
        {std::to_string(type), path});
    return rc == 0 ? 1 : 0;
}

int CGSysEnv::DeleteTempPathOrFile() {
    if (!prefs.keepTempFiles)
        return DeleteTempPathFile();
    std::lock_guard<std::mutex> lock(registeredTempsMutex);
    registeredTemps.clear();
    return 1;
}

CFilePlacement& CGSysEnv::OpenPlacement() {
    if (!placement)
        placement = std::make_unique<CFilePlacement>(EPlacementDecider::kDatabase);
    return *placement;
}

bool CGSysEnv::WriteFileForCommit(const std::string& path, const std::string& mode, const std::string& text) {
    // A transaction the engine rolled back never commits: written now, the file would be in place alone.
    if (isTransactionLost())
        return false;
    if (!isInTransaction())
        return WriteTextFileUtf8(path, mode, text);
    const bool textMode = mode.find('b') == std::string::npos;
    std::string temporary;
    if (!WriteFileBeside(path, textMode ? ToTextMode(WideToUtf8(text)) : WideToUtf8(text), temporary))
        return false;
    OpenPlacement().AddReplace(temporary, path);
    return true;
}

bool CGSysEnv::PlaceFileAtCommit(const std::string& written, const std::string& path) {
    if (isTransactionLost())
        return false;
    if (!isInTransaction())
        return written == path || RenameFileOver(written, path);
    if (written == path)
        return OpenPlacement().AddMadeInPlace(path);
    OpenPlacement().AddReplace(written, path);
    return true;
}

bool CGSysEnv::NoteFileMadeAtCommit(const std::string& path) {
    if (isTransactionLost())
        return false;
    return !isInTransaction() || OpenPlacement().AddMadeInPlace(path);
}

bool CGSysEnv::MakeWorkFolder(const std::string& folder) {
    return ReDeleteTempPathOrFile(folder, 1) == 1 && MakeDirectoryPath(folder);
}

bool CGSysEnv::KeepFilesForCommit(const std::string& path) {
    return !isTransactionLost() && isInTransaction() && OpenPlacement().AddKeep(path);
}

bool CGSysEnv::RemoveFileAtCommit(const std::string& path) {
    if (isTransactionLost())
        return false;
    if (!isInTransaction()) {
        std::error_code failure;
        fs::remove(path, failure);
        return !failure;
    }
    OpenPlacement().AddRemove(path);
    return true;
}

namespace {

bool ForgetFinishedPlacements(CDatabaseHolder& database, std::string& error) {
    // A row is read only once its transaction committed, and its journal was written before it: a row
    // whose journal is gone names a placement finished, kept for good.
    StringList standing;
    for (const std::string& id : ListPlacementJournalIds())
        standing.push_back(QuoteSqlText(id));
    if (database.deleteDB("delete from CL_FILE_PLACEMENT" +
                          (standing.empty()
                               ? std::string()
                               : " where PLACEMENT_ID not in (" + JoinTexts(standing, ",") + ")")) != 0) {
        error = "the finished placements cannot be forgotten: " + database.lastError();
        return false;
    }
    return true;
}

}  // namespace

bool PlaceFilesWithTransaction(CDatabaseHolder& database, CFilePlacement& placement, std::string& error) {
    // The rows of the placements finished since go with this commit. The journal first, so that the
    // placement has its id; the row that decides it is only read once the transaction has ended,
    // committed or not.
    if (database.isTransactionLost() || !ForgetFinishedPlacements(database, error)) {
        if (error.empty())
            error = "the transaction was rolled back";
        placement.Undo();
        return false;
    }
    if (!placement.Place(error))
        return false;
    if (database.isTransactionLost() ||
        database.compileDB("insert into CL_FILE_PLACEMENT (PLACEMENT_ID) values (?)", {placement.Id()}) !=
            0) {
        error = "the placement cannot be recorded: " + database.lastError();
        placement.Undo();
        return false;
    }
    return true;
}

bool CGSysEnv::PlaceFilesForCommit(std::string& error) {
    if (!placement || placement->IsEmpty())
        return true;
    return PlaceFilesWithTransaction(*this, *placement, error);
}

ETransactionEnd EndPlacementWithTransaction(CDatabaseHolder& database, CFilePlacement& placement,
                                            bool committed) {
    if (committed) {
        placement.Finish();
        return ETransactionEnd::kCommitted;
    }
    if (database.isInTransaction()) {
        placement.Abandon();
        return ETransactionEnd::kUndetermined;
    }
    if (placement.IsJournaled()) {
        bool stands = false;
        if (!ReadPlacementCommitted(database, placement.Id(), stands)) {
            placement.Abandon();
            return ETransactionEnd::kUndetermined;
        }
        if (stands) {
            placement.Finish();
            return ETransactionEnd::kCommitted;
        }
    }
    placement.Undo();
    return ETransactionEnd::kRolledBack;
}

ETransactionEnd CGSysEnv::EndFilesWithCommit(bool committed) {
    if (!placement || (!committed && carryFilesPastRollback)) {
        if (committed)
            return ETransactionEnd::kCommitted;
        return isInTransaction() ? ETransactionEnd::kUndetermined : ETransactionEnd::kRolledBack;
    }
    const ETransactionEnd end = EndPlacementWithTransaction(*this, *placement, committed);
    placement.reset();
    return end;
}

void CGSysEnv::EndFilesForCommit(bool committed) {
    if (!placement || (!committed && carryFilesPastRollback))
        return;
    if (committed)
        placement->Finish();
    else
        placement->Undo();
    placement.reset();
}

std::string CGSysEnv::FinishLeftPlacements(bool alone) {
    std::vector<std::string> unfinished;
    ::FinishAbandonedPlacements(
        [this](const std::string& id, bool& committed) {
            return ReadPlacementCommitted(*this, id, committed);
        },
        unfinished);
    // Beside a running process its transaction may hold the database for long: the rows of finished
    // placements then go with the next placing commit.
    std::string error;
    if (alone) {
        if (beginTransaction() != 0)
            return lastError();
        if (!ForgetFinishedPlacements(*this, error) || commitTransaction() != 0) {
            if (error.empty())
                error = lastError();
            rollbackTransaction();
            return error;
        }
    }
    if (unfinished.empty())
        return std::string();
    return "the placement journals " + JoinTexts(unfinished, ", ") + " stay unfinished";
}

bool CGSysEnv::IsDeletableTempPath(const std::string& path) {
    if (path.empty())
        return false;
    fs::path given(path);
    if (!given.is_absolute())
        return false;
    fs::path resolved = ResolveFolders(given.lexically_normal());
    std::error_code error;
    const fs::path roots[] = {ResolveRoot(GetAppPath()),
                              ResolveRoot(fs::temp_directory_path(error).string())};
    bool below = false;
    for (const fs::path& root : roots) {
        if (root.empty() || !root.is_absolute())
            continue;
        // Neither allowed folder itself, nor a folder holding one (the program folder may lie in the
        // temporary folder).
        if (IsSameOrBelow(root, resolved))
            return false;
        below = below || IsSameOrBelow(resolved, root);
    }
    return below;
}

namespace {

// The files pages offer their user: each path (as OfferKey gives it) and whether a clean-up passed it over.
std::mutex offeredMutex;
std::map<std::string, bool> offeredFiles;

// One spelling of a path however a page or a command wrote it: links followed, "." and ".." gone.
std::string OfferKey(const std::string& path) {
    std::error_code error;
    const fs::path found = fs::weakly_canonical(fs::path(path), error);
    return (error ? fs::path(path).lexically_normal() : found).string();
}

// Whether a page offers the path; if so, the clean-up passes it over now.
bool PassOverOffered(const std::string& path) {
    std::lock_guard<std::mutex> lock(offeredMutex);
    if (offeredFiles.empty())
        return false;
    auto held = offeredFiles.find(OfferKey(path));
    if (held == offeredFiles.end())
        return false;
    held->second = true;
    return true;
}

}  // namespace

void CGSysEnv::HoldOfferedFile(const std::string& path) {
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lock(offeredMutex);
    offeredFiles.emplace(OfferKey(path), false);
}

void CGSysEnv::ReleaseOfferedFile(const std::string& path) {
    bool passedOver = false;
    std::string key = OfferKey(path);
    {
        std::lock_guard<std::mutex> lock(offeredMutex);
        auto held = offeredFiles.find(key);
        if (held == offeredFiles.end())
            return;
        passedOver = held->second;
        offeredFiles.erase(held);
    }
    // Its row stays for the next clean-up, which finds nothing left to delete.
    std::error_code ignored;
    if (passedOver && IsDeletableTempPath(key) && fs::is_regular_file(fs::symlink_status(key, ignored)))
        fs::remove(key, ignored);
}

bool PassOverOfferedBelow(const std::string& path) {
    const std::string key = OfferKey(path);
    std::lock_guard<std::mutex> lock(offeredMutex);
    bool found = false;
    for (auto held = offeredFiles.lower_bound(key);
         held != offeredFiles.end() && held->first.compare(0, key.size(), key) == 0; ++held)
        if (held->first.size() == key.size() || held->first[key.size()] == '/') {
            held->second = true;
            found = true;
        }
    return found;
}

void CGSysEnv::ForgetOfferedFiles() {
    std::lock_guard<std::mutex> lock(offeredMutex);
    offeredFiles.clear();
}

int CGSysEnv::DeleteTempPathFile() {
    CGSysEnv& env = GetSysEnv();
    std::vector<std::pair<int, std::string>> items;
    {
        std::lock_guard<std::mutex> lock(env.registeredTempsMutex);
        items.swap(env.registeredTemps);
    }
    const size_t ownItems = items.size();
    CppSQLite3Table table;
    // Rows that cannot be read stay listed: emptied, the list would forget files never removed. The
    // items this command registered go all the same.
    const bool listed = env.tryGetTable("select TYPE,NAME,ID from DE_FILELIST", table);
    std::vector<int> rowIds;
    for (int row = 0; row < table.GetRowCountOrZero(); ++row) {
        table.SelectRow(row);
        items.emplace_back(table.GetCellInt(0), table.GetCellText(1));
        rowIds.push_back(table.GetCellInt(2));
    }
    std::vector<std::pair<int, std::string>> kept;
    std::string keptRows;
    for (size_t item = 0; item < items.size(); ++item) {
        const auto& [type, path] = items[item];
        if ((type != 0 && type != 1) || !IsDeletableTempPath(path))
            continue;
        // A file still offered to the user stays listed, for a clean-up after the user has it.
        if (type == 0 && PassOverOffered(path)) {
            if (item < ownItems)
                kept.push_back(items[item]);
            else
                keptRows += (keptRows.empty() ? "" : ",") + std::to_string(rowIds[item - ownItems]);
            continue;
        }
        if (type == 0) {
            std::error_code ignored;
            fs::remove(path, ignored);
        } else {
            DeleteFolderRecursive(path);
        }
    }
    if (!kept.empty()) {
        std::lock_guard<std::mutex> lock(env.registeredTempsMutex);
        env.registeredTemps.insert(env.registeredTemps.end(), kept.begin(), kept.end());
    }
    if (listed)
        env.deleteDB("delete from DE_FILELIST" + (keptRows.empty() ? "" : " where ID not in (" + keptRows + ")"));
    return 1;
}

// ---- preferences and operation log ----

void CGSysEnv::IniPreferences() {
    const std::string path = GetAppPath() + "/sysconfig.ini";
    // A pipe, a device or a huge file in its place is not read (it would hold or fill start-up): the
    // defaults apply, and the reason is said.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !OpenRegularFileForReading(path))
        std::fprintf(stderr, "tabron: %s is no regular file of at most 256 MB; its settings are not read\n",
                     path.c_str());
    prefs.SetIniPath(path);
    prefs.ReadIni();
}

void CGSysEnv::TimeCostRecord(const std::string& label, const std::string& input) {
    if (!prefs.isLogging)
        return;
    if (label.find("trackSession") != std::string::npos)
        return;
    AddOperationLogRow(label, input, GetTickCount32());
}

void CGSysEnv::AddOperationLogRow(const std::string& label, const std::string& input, long long exetime) {
    AppendOperationLogRow(logDb, label, input, exetime);
}
