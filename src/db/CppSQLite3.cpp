/*
 * Wraps SQLite connections, prepared statements, row cursors and fully loaded tables in objects
 * that own their engine handles and turn failures into CppSQLite3Exception. A text normally passes
 * the open check, the zero byte check and StartStatement, is compiled, and takes its first step
 * through StepFirstRow; cursors and loaded tables take their further steps through StepLaterRow.
 * Those three points are where armed faults and observers come in. The registry of open
 * connections and the fault settings are shared by the whole process, each under its own mutex,
 * while an atomic counter records database faults as their exceptions are built.
 */
#include "db/CppSQLite3.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/HeldFileVfs.h"
#include "db/SqlFunctions.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"

namespace {

[[noreturn]] void ThrowOwnError(const char* text) {
    throw CppSQLite3Exception(CPPSQLITE_ERROR, text);
}

// A failed open can leave no handle at all, hence the null test. The text is copied because the
// engine may overwrite its own on the next call and frees it with the connection.
std::string ConnectionMessage(sqlite3* connection) {
    const char* message = connection ? sqlite3_errmsg(connection) : nullptr;
    return message ? message : "";
}

// NULL and empty text come out the same; a caller that must tell them apart has to look at the
// pointer.
std::string CellOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// The engine reads a statement text up to its first zero byte: a value holding one, pasted into the
// text, would cut the statement short and run what stands before it. Such a text is refused.
void CheckNoZeroByte(const std::string& sql) {
    if (sql.find('\0') != std::string::npos)
        ThrowOwnError("SQL text holds a zero byte");
}

// Whether the text rolls the whole transaction back (not to a savepoint).
bool IsTransactionRollback(const std::string& sql) {
    // Builds an upper-case copy of the first statement with single blanks and none in front. "
    // rollback  transaction ;" becomes "ROLLBACK TRANSACTION" and matches, while "rollback to s1"
    // keeps its extra words and does not.
    std::string words;
    for (char c : sql) {
        if (c == ';')
            break;
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!blank || (!words.empty() && words.back() != ' '))
            words += blank ? ' ' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    return words == "ROLLBACK" || words == "ROLLBACK TRANSACTION";
}

// SQLITE_ABORT is one of the codes IsDatabaseFault accepts, so a lost transaction also raises the
// fault count.
[[noreturn]] void ThrowLostTransaction() {
    throw CppSQLite3Exception(SQLITE_ABORT, "the transaction was rolled back by the engine");
}

// The wrapper's open connections by their engine handle: a prepared statement run again finds the
// checks of the connection that prepared it.
struct COpenConnections {
    std::mutex lock;
    // Holds the address of each open CppSQLite3DB, entered by OpenWithFlags and removed by Close,
    // so an object must not change its address while it is open.
    std::unordered_map<sqlite3*, CppSQLite3DB*> owners;
};

// Never destroyed: a background job may still open or close a connection while the program ends.
COpenConnections& OpenConnections() {
    static COpenConnections* open = new COpenConnections;
    return *open;
}

// The lock covers the lookup alone. The caller uses the pointer after it is released, so the
// connection must stay open through that use.
CppSQLite3DB* FindOwner(sqlite3* connection) {
    COpenConnections& open = OpenConnections();
    std::lock_guard<std::mutex> guard(open.lock);
    auto found = open.owners.find(connection);
    return found == open.owners.end() ? nullptr : found->second;
}

// A statement run again after a reset is a statement of its own: it meets the checks of its connection
// (the faults tests arm, the lost transaction) as a new one would, so that a transaction the engine
// ended is not carried on in autocommit. Its first run was checked when it was prepared, but for the
// lost transaction, which statements run in between may have met.
void StartRun(sqlite3* connection, sqlite3_stmt* statement) {
    CppSQLite3DB* owner = FindOwner(connection);
    if (!owner)
        return;
    // The engine counts a run at its first step, and the 0 leaves that counter standing. A fresh
    // statement shows 0 and was already counted by Compile; calling StartStatement for it again
    // would count it twice towards failAt.
    if (sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0) > 0)
        owner->StartStatement();
    else if (owner->IsTransactionLost())
        ThrowLostTransaction();
}

// The armed fault, its counters and the observers, all read and written under lock. Counting
// happens only while armed, and only for connections whose file name equals filePath. Arming
// clears the counters but leaves both observers in place.
struct CStatementFaults {
    std::mutex lock;
    bool armed = false;
    std::string filePath;
    long long failAt = 0;
    long long counted = 0;
    long long steps = 0;
    long long writes = 0;
    StatementFault kind = StatementFault::IoError;
    void (*commitObserver)() = nullptr;
    void (*eventObserver)(StatementEvent, const std::string&, sqlite3*) = nullptr;
};

// Never destroyed, for the reason the connection registry is not.
CStatementFaults& Faults() {
    static CStatementFaults* faults = new CStatementFaults;
    return *faults;
}

// Whether the armed step fault falls on this later step of a statement on the connection.
bool TakeStepFault(sqlite3* connection) {
    CStatementFaults& faults = Faults();
    std::lock_guard<std::mutex> guard(faults.lock);
    if (!faults.armed)
        return false;
    const char* file = sqlite3_db_filename(connection, "main");
    if (!file || faults.filePath != file)
        return false;
    // The increment comes first, so later steps are counted whatever kind is armed, but only a
    // Step fault is reported. With failAt 3 the third later step answers true, and the fourth is
    // false again.
    return ++faults.steps == faults.failAt && faults.kind == StatementFault::Step;
}

// A nonzero answer from a progress handler makes the engine stop the running statement with
// SQLITE_INTERRUPT.
int InterruptStep(void*) {
    return 1;
}

// The first words of a statement text, upper-cased, blanks and comments skipped; a quoted name as it
// stands inside its quotes.
std::vector<std::string> ReadLeadingWords(const char* sql, size_t most) {
    std::vector<std::string> words;
    const char* at = sql ? sql : "";
    while (*at && words.size() < most) {
        if (at[0] == '-' && at[1] == '-') {
            while (*at && *at != '\n')
                ++at;
        } else if (at[0] == '/' && at[1] == '*') {
            // A comment or quoted name that is never closed runs to the end of the text, which
            // ends the loop.
            const char* end = std::strstr(at + 2, "*/");
            at = end ? end + 2 : at + std::strlen(at);
        } else if (*at == '"' || *at == '\'' || *at == '`' || *at == '[') {
            const char close = *at == '[' ? ']' : *at;
            const char* end = std::strchr(at + 1, close);
            words.push_back(ToUpperAscii(std::string(at + 1, end ? end : at + std::strlen(at))));
            at = end ? end + 1 : at + std::strlen(at);
        } else if (std::isalnum(static_cast<unsigned char>(*at)) || *at == '_' ||
                   static_cast<unsigned char>(*at) >= 0x80) {
            // Bytes from 0x80 up belong to the word, so a name in UTF-8 is not split at its
            // accented letters.
            const char* start = at;
            while (std::isalnum(static_cast<unsigned char>(*at)) || *at == '_' ||
                   static_cast<unsigned char>(*at) >= 0x80)
                ++at;
            words.push_back(ToUpperAscii(std::string(start, at)));
        } else if (*at == ';' && !words.empty()) {
            // A semicolon ends the reading only once a word was found; one standing before the
            // statement is skipped like other punctuation.
            break;
        } else {
            ++at;
        }
    }
    return words;
}

// What a statement about to run is to the steps of a command; false when it is none of the events.
bool ClassifyStatement(sqlite3_stmt* statement, StatementEvent& event, std::string& name) {
    // Five words reach the name in the longest forms handled below: "INSERT OR REPLACE INTO t" and
    // "ROLLBACK TRANSACTION TO SAVEPOINT s".
    const std::vector<std::string> words = ReadLeadingWords(sqlite3_sql(statement), 5);
    if (words.empty())
        return false;
    const std::string& first = words[0];
    // Names are handed on in lower case, so observers need not care how the statement spelled
    // them. A missing word leaves name untouched.
    const auto nameAt = [&](size_t at) {
        if (at >= words.size())
            return false;
        name = ToLowerAscii(words[at]);
        return true;
    };
    // WITH can lead a query as well as a write, so the compiled statement is asked which of the
    // two it is.
    if (first == "INSERT" || first == "UPDATE" || first == "DELETE" || first == "REPLACE" ||
        (first == "WITH" && !sqlite3_stmt_readonly(statement))) {
        event = StatementEvent::Write;
        // The table written: past "OR <conflict>", "INTO" and "FROM" (none for a WITH).
        size_t at = 1;
        if (first != "WITH") {
            // For "INSERT OR IGNORE INTO Forms" the index goes from 1 to 3, then past INTO to 4,
            // and the name is "forms". For "UPDATE Forms" it stays at 1.
            if (at < words.size() && words[at] == "OR")
                at += 2;
            if (at < words.size() && (words[at] == "INTO" || words[at] == "FROM"))
                ++at;
            // The answer is not used: a write whose table could not be read still counts as a
            // write, with an empty name.
            nameAt(at);
        }
        return true;
    }
    if (first == "SAVEPOINT") {
        event = StatementEvent::Savepoint;
        return nameAt(1);
    }
    if (first == "RELEASE") {
        event = StatementEvent::Release;
        // "RELEASE SAVEPOINT s1" takes word 2 and "RELEASE s1" word 1. With only two words the
        // second is the name, even if it reads SAVEPOINT.
        return nameAt(words.size() > 2 && words[1] == "SAVEPOINT" ? 2 : 1);
    }
    if (first == "ROLLBACK") {
        size_t at = words.size() > 1 && words[1] == "TRANSACTION" ? 2 : 1;
        if (at < words.size() && words[at] == "TO") {
            // In "ROLLBACK TRANSACTION TO SAVEPOINT s1" TO is word 2, SAVEPOINT word 3 and the
            // name word 4; in "ROLLBACK TO s1" the name is word 2. Without a TO the whole
            // transaction ends.
            ++at;
            event = StatementEvent::RollbackTo;
            return nameAt(at + 1 < words.size() && words[at] == "SAVEPOINT" ? at + 1 : at);
        }
        event = StatementEvent::TransactionEnd;
        return true;
    }
    if (first == "COMMIT" || first == "END") {
        event = StatementEvent::TransactionEnd;
        return true;
    }
    return false;
}

// Before a statement's run takes its first step on the connection: tells the event observer what it
// is, and raises the armed refusal when it falls on this write.
void StartFirstStep(sqlite3* connection, sqlite3_stmt* statement) {
    CStatementFaults& faults = Faults();
    std::unique_lock<std::mutex> guard(faults.lock);
    // Without an observer only a Refusal needs the statement classified, so for the other kinds
    // the write counter stays still.
    if (!faults.armed || (faults.kind != StatementFault::Refusal && !faults.eventObserver))
        return;
    const char* file = sqlite3_db_filename(connection, "main");
    if (!file || faults.filePath != file)
        return;
    StatementEvent event;
    std::string name;
    if (!ClassifyStatement(statement, event, name))
        return;
    // The order of the tests matters: only a write moves the counter, and it moves before the kind
    // is looked at, so writes are counted for other kinds too when an observer is set.
    const bool refused = event == StatementEvent::Write && ++faults.writes == faults.failAt &&
                         faults.kind == StatementFault::Refusal;
    const auto observer = faults.eventObserver;
    // The mutex is not recursive. Releasing it first lets the observer arm, disarm or run
    // statements of its own without locking itself out.
    guard.unlock();
    if (observer)
        observer(event, name, connection);
    // Thrown after the observer was told, so the observer also hears of the write that is refused.
    if (refused)
        throw CppSQLite3Exception(SQLITE_CONSTRAINT, "constraint failed");
}

// The first step of a statement's run, past the checks above.
int StepFirstRow(sqlite3* connection, sqlite3_stmt* statement) {
    // This can throw before the engine has taken any step, so a caller holding a bare statement
    // handle must be ready to finalize it.
    StartFirstStep(connection, statement);
    return sqlite3_step(statement);
}

// Compiles and runs every statement of a text in turn, each finalized on every road.
void RunEachStatement(sqlite3* connection, const std::string& sql,
                      const std::function<void(sqlite3_stmt*)>& run) {
    // The engine moves tail past what it compiled. Each statement is compiled only after the one
    // before has run, so a later one may use a table an earlier one created.
    for (const char* tail = sql.c_str(); *tail;) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v2(connection, tail, -1, &statement, &tail);
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, ConnectionMessage(connection));
        // Blanks, comments or a lone semicolon compile to no statement and no error; tail has
        // moved on all the same.
        if (!statement)
            continue;
        CppSQLite3Statement guard(connection, statement);
        run(statement);
    }
}

}  // namespace

// Takes each step after the first for queries and loaded tables, so that an armed Step fault can
// strike in the middle of a result.
int StepLaterRow(sqlite3_stmt* statement) {
    sqlite3* connection = sqlite3_db_handle(statement);
    if (!TakeStepFault(connection))
        return sqlite3_step(statement);
    // The engine's own failure part-way through the rows: the step is interrupted from inside.
    sqlite3_progress_handler(connection, 1, InterruptStep, nullptr);
    // The handler is consulted about once per engine instruction, so it stops the step early. It
    // must come off right after, or it would interrupt later statements on the connection too.
    const int rc = sqlite3_step(statement);
    sqlite3_progress_handler(connection, 0, nullptr, nullptr);
    return rc;
}

// The counters are raised before they are compared, so failAt counts from 1, and 0 counts without
// ever failing. The path must equal, character for character, the file name the engine reports for
// the main database.
void ArmStatementFault(const std::string& filePath, long long failAt, StatementFault kind) {
    CStatementFaults& faults = Faults();
    std::lock_guard<std::mutex> guard(faults.lock);
    faults.armed = true;
    faults.filePath = filePath;
    faults.failAt = failAt;
    faults.counted = 0;
    faults.steps = 0;
    faults.writes = 0;
    faults.kind = kind;
}

// Returns the counter that belongs to the armed kind. The counters are left standing, so the two
// functions below still answer after disarming, until the next arming.
long long DisarmStatementFault() {
    CStatementFaults& faults = Faults();
    std::lock_guard<std::mutex> guard(faults.lock);
    faults.armed = false;
    if (faults.kind == StatementFault::Refusal)
        return faults.writes;
    return faults.kind == StatementFault::Step ? faults.steps : faults.counted;
}

long long CountStatementFaultStatements() {
    CStatementFaults& faults = Faults();
    std::lock_guard<std::mutex> guard(faults.lock);
    return faults.counted;
}

long long CountStatementFaultSteps() {
    CStatementFaults& faults = Faults();
    std::lock_guard<std::mutex> guard(faults.lock);
    return faults.steps;
}

// A null pointer takes the observer off. It is called only while a fault is armed for the file of
// the connection that committed.
void ObserveStatementFaultCommits(void (*observer)()) {
    CStatementFaults& faults = Faults();
    std::lock_guard<std::mutex> guard(faults.lock);
    faults.commitObserver = observer;
}

// While an observer is set, StartFirstStep classifies statements for each armed kind, not just for
// Refusal, which also makes the write counter run.
void ObserveStatementFaultEvents(void (*observer)(StatementEvent event, const std::string& name,
                                                  sqlite3* connection)) {
    CStatementFaults& faults = Faults();
    std::lock_guard<std::mutex> guard(faults.lock);
    faults.eventObserver = observer;
}

// ---- CppSQLite3Exception ----

namespace {

// Only ever grows, so a caller learns whether a piece of work met a fault by comparing the values
// before and after it. Faults met on other threads count as well.
std::atomic<unsigned long long> g_databaseFaults{0};

bool IsDatabaseFault(int code) {
    // The low byte is the primary code: an extended code such as 266, a failed read, gives 10,
    // SQLITE_IOERR. Constraint violations and SQL errors are not counted, as they concern the
    // statement rather than the state of the database.
    switch (code & 0xff) {
        case SQLITE_PERM:
        case SQLITE_ABORT:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

}  // namespace

unsigned long long CountDatabaseFaults() {
    return g_databaseFaults.load();
}

unsigned long long CountRunFaults() {
    return g_databaseFaults.load() + CountFileFaults();
}

// Hands the code back, so it can wrap an engine call inside an expression. It is meant for codes
// that do not become an exception: the exception's constructor counts by itself, and a code
// passing both would count twice.
int NoteEngineCode(int code) {
    if (IsDatabaseFault(code))
        ++g_databaseFaults;
    return code;
}

// Recognises a fault where only its message is left. The first match ends the search, so one text
// adds at most one to the count.
bool NoteEngineFaultText(const std::string& text) {
    // The engine's own texts of its faults, as the library linked words them.
    static const int codes[] = {SQLITE_IOERR,    SQLITE_FULL, SQLITE_CORRUPT, SQLITE_NOTADB,
                                SQLITE_READONLY, SQLITE_BUSY, SQLITE_LOCKED,  SQLITE_CANTOPEN,
                                SQLITE_PROTOCOL, SQLITE_PERM, SQLITE_ABORT,   SQLITE_ABORT_ROLLBACK};
    // Some callers pass the text on lowered (a query's failure note).
    const std::string lowered = ToLowerAscii(text);
    for (int code : codes)
        if (lowered.find(ToLowerAscii(sqlite3_errstr(code))) != std::string::npos) {
            // The extended SQLITE_ABORT_ROLLBACK, 516, counts as well, since its low byte is 4,
            // SQLITE_ABORT.
            NoteEngineCode(code);
            return true;
        }
    // ATTACH words a file it cannot open otherwise ("unable to open database: <file>").
    if (lowered.find("unable to open database") != std::string::npos) {
        NoteEngineCode(SQLITE_CANTOPEN);
        return true;
    }
    return false;
}

// Building the exception is what counts the fault, even if it is caught and dropped later. Code 5
// with the text "database is locked" reads "SQLITE_BUSY[5]: database is locked".
CppSQLite3Exception::CppSQLite3Exception(int code, const std::string& text) : code(code) {
    if (IsDatabaseFault(code))
        ++g_databaseFaults;
    message = std::string(GetErrorCodeName(code)) + "[" + std::to_string(code) + "]: " + text;
}

const char* CppSQLite3Exception::GetErrorCodeName(int code) {
    // The code is the index, so the order is fixed and no entry may be left out: 5 picks
    // SQLITE_BUSY and 19 SQLITE_CONSTRAINT.
    static const char* const names[] = {
        "SQLITE_OK",       "SQLITE_ERROR",   "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
        "SQLITE_BUSY",     "SQLITE_LOCKED",  "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
        "SQLITE_IOERR",    "SQLITE_CORRUPT", "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
        "SQLITE_PROTOCOL", "SQLITE_EMPTY",   "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",  "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
        "SQLITE_RANGE",
    };
    if (code >= 0 && code <= 25)
        return names[code];
    switch (code) {
        case 100:
            return "SQLITE_ROW";
        case 101:
            return "SQLITE_DONE";
        case CPPSQLITE_ERROR:
            return "CPPSQLITE_ERROR";
        default:
            return "UNKNOWN_ERROR";
    }
}

// ---- CppSQLite3DB ----

CppSQLite3DB::~CppSQLite3DB() {
    Close();
}

void CppSQLite3DB::Open(const std::string& path) {
    OpenWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// Without the create flag a missing file fails with SQLITE_CANTOPEN instead of being made.
void CppSQLite3DB::OpenReadOnly(const std::string& path) {
    OpenWithFlags(path, SQLITE_OPEN_READONLY);
}

void CppSQLite3DB::OpenWithFlags(const std::string& path, int flags) {
    // An object opened twice would otherwise leak its first connection.
    Close();
    // Has to come before the open: a connection takes its VFS when it is opened, and the null name
    // passed below asks for the default one.
    InstallHeldFileVfs();
    sqlite3* opened = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &opened, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The engine may hand out a handle even when the open fails. Its message must be read
        // before the close, and the handle still has to be closed.
        std::string message = ConnectionMessage(opened);
        sqlite3_close_v2(opened);
        throw CppSQLite3Exception(rc, message);
    }
    // busyTimeout belongs to this object and Close leaves it alone, so a database opened again
    // waits for locks as long as before.
    sqlite3_busy_timeout(opened, busyTimeout);
    rc = RegisterSqlFunctions(opened);
    if (rc != SQLITE_OK) {
        std::string message = ConnectionMessage(opened);
        sqlite3_close_v2(opened);
        throw CppSQLite3Exception(rc, message);
    }
    // Set only after every step that can fail, so a failed open leaves the object closed and
    // unregistered.
    connection = opened;
    {
        COpenConnections& open = OpenConnections();
        std::lock_guard<std::mutex> guard(open.lock);
        open.owners[opened] = this;
    }
    // The engine's own form of the path, usually absolute, not the text passed in. The armed
    // faults compare against this form. It is empty for an in-memory database.
    const char* file = sqlite3_db_filename(opened, "main");
    filePath = file ? file : "";
    transactionOwned = false;
}

void CppSQLite3DB::Close() {
    if (connection) {
        {
            // The entry goes before the handle is closed. Once closed, its address may be given to
            // a connection opened on another thread, and a later erase would remove that one's
            // entry.
            COpenConnections& open = OpenConnections();
            std::lock_guard<std::mutex> guard(open.lock);
            open.owners.erase(connection);
        }
        // With statements still unfinalized the engine keeps the connection alive until the last
        // of them goes, so a statement or query may be destroyed after this object. FindOwner no
        // longer finds an owner for it.
        sqlite3_close_v2(connection);
        connection = nullptr;
    }
    filePath.clear();
    transactionOwned = false;
}

bool CppSQLite3DB::IsTransactionLost() const {
    // transactionOwned is this object's claim to an open transaction. Autocommit being on again
    // means the engine holds none, as after it rolled back by itself on a full disk.
    return transactionOwned && connection && sqlite3_get_autocommit(connection) != 0;
}

void CppSQLite3DB::StartStatement() {
    CheckOpen();
    // Tested before the counting below, so a statement refused here does not move the fault
    // counter.
    if (IsTransactionLost())
        ThrowLostTransaction();
    CStatementFaults& faults = Faults();
    std::unique_lock<std::mutex> guard(faults.lock);
    // The increment sits behind the first two tests, so only statements on the armed file count.
    // Step and Refusal faults are counted here too but raised elsewhere. With failAt 2 the first
    // statement passes and the second fails.
    if (!faults.armed || faults.filePath != filePath || ++faults.counted != faults.failAt ||
        faults.kind == StatementFault::Step || faults.kind == StatementFault::Refusal)
        return;
    const StatementFault kind = faults.kind;
    guard.unlock();
    // An I/O error leaves an open transaction as it is, and the caller still has to roll it back.
    if (kind == StatementFault::IoError)
        throw CppSQLite3Exception(SQLITE_IOERR, "disk I/O error");
    // A full disk can make the engine end the transaction itself, so this fault does the same. If
    // transactionOwned is set, the next statement then meets the lost transaction check.
    if (sqlite3_get_autocommit(connection) == 0)
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    throw CppSQLite3Exception(SQLITE_FULL, "database or disk is full");
}

void CppSQLite3DB::CheckOpen() const {
    if (!connection)
        ThrowOwnError("Database not open");
}

void CppSQLite3DB::NoteCommitted() {
    CStatementFaults& faults = Faults();
    std::unique_lock<std::mutex> guard(faults.lock);
    if (!faults.armed || faults.filePath != filePath || !faults.commitObserver)
        return;
    void (*observer)() = faults.commitObserver;
    // Released first, so that the observer may itself arm, disarm or replace observers.
    guard.unlock();
    observer();
}

int CppSQLite3DB::ExecuteSql(const std::string& sql) {
    CheckOpen();
    CheckNoZeroByte(sql);
    try {
        // The whole text counts as one start, however many statements it holds.
        StartStatement();
    } catch (const CppSQLite3Exception&) {
        // The engine ends the transaction on a ROLLBACK that fails all the same; a fault met there
        // does too, or it would leave open what no real failure can.
        if (IsTransactionRollback(sql) && sqlite3_get_autocommit(connection) == 0)
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // As the engine's exec runs them, each seen at its first step.
    RunEachStatement(connection, sql, [&](sqlite3_stmt* statement) {
        int rc = StepFirstRow(connection, statement);
        // Rows of a query are read and dropped. These steps go straight to the engine, so an armed
        // Step fault neither counts nor strikes here.
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE)
            throw CppSQLite3Exception(rc, ConnectionMessage(connection));
    });
    // Failures leave by exception, so the 0 tells nothing about changed rows. When a later
    // statement fails, the earlier ones have already run, and stay done unless a transaction
    // around them is rolled back.
    return 0;
}

// The caller owns the handle returned and must finalize it or wrap it in an object that does.
sqlite3_stmt* CppSQLite3DB::Compile(const std::string& sql) {
    CheckOpen();
    CheckNoZeroByte(sql);
    StartStatement();
    sqlite3_stmt* statement = nullptr;
    // With no tail asked for, only the first statement of the text is compiled and the rest is
    // ignored. ExecuteSql and LoadTable run them all.
    int rc = sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "");
    // A text of blanks or comments compiles to no statement; nothing could be run or stepped.
    if (!statement)
        ThrowOwnError("Null Virtual Machine pointer");
    return statement;
}

CppSQLite3Statement CppSQLite3DB::PrepareStatement(const std::string& sql) {
    return CppSQLite3Statement(connection, Compile(sql));
}

CppSQLite3Query CppSQLite3DB::OpenQuery(const std::string& sql) {
    // The first step is taken here, so a query comes back already standing on its first row or at
    // its end, and an error in that step shows now rather than in StepNext.
    sqlite3_stmt* statement = Compile(sql);
    int rc;
    try {
        rc = StepFirstRow(connection, statement);
    } catch (const CppSQLite3Exception&) {
        // No object owns the handle yet, so nothing else would free it.
        sqlite3_finalize(statement);
        throw;
    }
    if (rc == SQLITE_DONE)
        return CppSQLite3Query(connection, statement, true, true);
    if (rc == SQLITE_ROW)
        return CppSQLite3Query(connection, statement, false, true);
    // Finalizing repeats the error code of the failed step and frees the statement before the
    // throw.
    rc = sqlite3_finalize(statement);
    throw CppSQLite3Exception(rc, ConnectionMessage(connection));
}

CppSQLite3Table CppSQLite3DB::LoadTable(const std::string& sql) {
    CheckOpen();
    CheckNoZeroByte(sql);
    StartStatement();
    // Every statement of the text in turn, as the engine's table reader runs them, their rows together;
    // no row, no columns.
    auto cells = std::make_unique<CppSQLite3Table::CCells>();
    // The cells form one flat list, the column names first and then row after row: 2 columns and 3
    // rows make 8 cells.
    int columns = 0;
    int rows = 0;
    RunEachStatement(connection, sql, [&](sqlite3_stmt* statement) {
        int rc;
        const int count = sqlite3_column_count(statement);
        bool first = true;
        while ((rc = first ? StepFirstRow(connection, statement) : StepLaterRow(statement)) == SQLITE_ROW) {
            first = false;
            // The names are taken when the first row arrives, so a result without rows has 0
            // columns too. A later statement that yields rows must have the same number of
            // columns; one that yields none is not compared.
            if (columns == 0) {
                columns = count;
                for (int c = 0; c < count; ++c)
                    cells->Add(sqlite3_column_name(statement, c));
            } else if (count != columns) {
                throw CppSQLite3Exception(SQLITE_ERROR,
                                          "sqlite3_get_table() called with two or more incompatible queries");
            }
            for (int c = 0; c < count; ++c)
                cells->Add(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
            ++rows;
        }
        if (rc != SQLITE_DONE) {
            // The reset repeats the step's error code. The statement itself is finalized by the
            // guard in RunEachStatement.
            rc = sqlite3_reset(statement);
            throw CppSQLite3Exception(rc, ConnectionMessage(connection));
        }
    });
    return CppSQLite3Table(std::move(cells), rows, columns);
}

int CppSQLite3DB::QueryScalarInt(const std::string& sql) {
    CppSQLite3Query query = OpenQuery(sql);
    // No row is an error, not 0. NULL or text that does not start with a number does give 0,
    // through atoi.
    if (query.IsEof() || query.GetFieldCount() < 1)
        ThrowOwnError("Invalid scalar query");
    return std::atoi(query.GetFieldText(0).c_str());
}

bool CppSQLite3DB::HasTable(const std::string& name) {
    // The name is bound, so any name (quotes included) is looked up as it is.
    CheckOpen();
    // The comparison is exact in case, and views do not count.
    sqlite3_stmt* raw = Compile("select count(*) from sqlite_master where type='table' and name=?");
    CppSQLite3Statement guard(connection, raw);  // finalizes on every road
    sqlite3_bind_text(raw, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(raw);
    // A count yields a row even when nothing matches, so any other answer is a failure.
    if (rc != SQLITE_ROW)
        throw CppSQLite3Exception(rc, ConnectionMessage(connection));
    return sqlite3_column_int(raw, 0) > 0;
}

bool CppSQLite3DB::IsInTransaction() const {
    return connection && sqlite3_get_autocommit(connection) == 0;
}

bool CppSQLite3DB::IsReadOnly() const {
    // The engine answers 1 for read-only, 0 for writable and -1 for an unknown database name, so a
    // plain truth test would take -1 for read-only.
    return connection && sqlite3_db_readonly(connection, "main") == 1;
}

// ---- CppSQLite3Statement ----

CppSQLite3Statement::CppSQLite3Statement(sqlite3* connection, sqlite3_stmt* statement)
    : connection(connection), statement(statement) {}

// The source is left with null handles, so exactly one object finalizes the statement.
CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : connection(std::exchange(other.connection, nullptr)),
      statement(std::exchange(other.statement, nullptr)) {}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far would leak if it were overwritten. The self test above keeps
        // an object from finalizing the one it is about to keep.
        if (statement)
            sqlite3_finalize(statement);
        connection = std::exchange(other.connection, nullptr);
        statement = std::exchange(other.statement, nullptr);
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement() {
    // The result is dropped, since a destructor must not throw. Call Finalize to learn of a failed
    // run.
    if (statement)
        sqlite3_finalize(statement);
}

void CppSQLite3Statement::CheckStatement() const {
    if (!statement)
        ThrowOwnError("Null Virtual Machine pointer");
}

void CppSQLite3Statement::BindText(int position, const std::string& text) {
    CheckStatement();
    // Positions count from 1. The engine takes a copy, so the text may go away right after the
    // call, and the length is given, so zero bytes inside it are kept.
    int rc =
        sqlite3_bind_text(statement, position, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "Error binding string param");
}

// Binds without a copy: the characters must stay in place and unchanged until the parameter is
// bound again, the bindings are cleared or the statement is finalized.
void CppSQLite3Statement::BindTextInPlace(int position, std::string_view text) {
    CheckStatement();
    // An empty view may hold no pointer, which the engine would bind as NULL.
    int rc = sqlite3_bind_text(statement, position, text.empty() ? "" : text.data(),
                               static_cast<int>(text.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "Error binding string param");
}

void CppSQLite3Statement::BindInt(int position, int value) {
    CheckStatement();
    int rc = sqlite3_bind_int(statement, position, value);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "Error binding int param");
}

// Sets every parameter to NULL. A Reset keeps the values, so without this a parameter not bound
// again carries over into the next run.
void CppSQLite3Statement::ClearBindings() {
    CheckStatement();
    sqlite3_clear_bindings(statement);
}

int CppSQLite3Statement::Execute() {
    if (!connection)
        ThrowOwnError("Database not open");
    CheckStatement();
    StartRun(connection, statement);
    int rc = StepFirstRow(connection, statement);
    if (rc == SQLITE_DONE) {
        // The engine keeps the count of the last INSERT, UPDATE or DELETE, so after another kind
        // of statement, such as CREATE TABLE, this is still the earlier number.
        int changed = sqlite3_changes(connection);
        rc = sqlite3_reset(statement);
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, ConnectionMessage(connection));
        return changed;
    }
    // A row (the text was a SELECT) or an error: the reset's code tells which.
    rc = sqlite3_reset(statement);
    // For a query that produced a row the reset succeeds, so the exception carries code 0,
    // SQLITE_OK.
    throw CppSQLite3Exception(rc, ConnectionMessage(connection));
}

// The query returned borrows this statement. The statement must outlive it, and resetting or
// running the statement again moves the query's rows from under it.
CppSQLite3Query CppSQLite3Statement::ExecuteQuery() {
    if (!connection)
        ThrowOwnError("Database not open");
    CheckStatement();
    StartRun(connection, statement);
    int rc = StepFirstRow(connection, statement);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return CppSQLite3Query(connection, statement, rc == SQLITE_DONE, false);
    rc = sqlite3_reset(statement);
    throw CppSQLite3Exception(rc, ConnectionMessage(connection));
}

void CppSQLite3Statement::Reset() {
    if (!statement)
        return;
    // The engine reports the failure of the last run once more here, so this may throw although
    // the statement has been reset and can be run again.
    int rc = sqlite3_reset(statement);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, ConnectionMessage(connection));
}

void CppSQLite3Statement::Finalize() {
    if (!statement)
        return;
    int rc = sqlite3_finalize(statement);
    // Cleared before the throw, because the handle is gone even when an error is reported; the
    // destructor would otherwise free it twice.
    statement = nullptr;
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, ConnectionMessage(connection));
}

// ---- CppSQLite3Query ----

CppSQLite3Query::CppSQLite3Query(sqlite3* connection, sqlite3_stmt* statement, bool atEnd, bool ownsStatement)
    : connection(connection),
      statement(statement),
      atEnd(atEnd),
      columnCount(statement ? sqlite3_column_count(statement) : 0),
      ownsStatement(ownsStatement) {}

// The source ends up at its end, without columns or ownership, so destroying it touches nothing.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : connection(std::exchange(other.connection, nullptr)),
      statement(std::exchange(other.statement, nullptr)),
      atEnd(std::exchange(other.atEnd, true)),
      columnCount(std::exchange(other.columnCount, 0)),
      ownsStatement(std::exchange(other.ownsStatement, false)) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
    if (this != &other) {
        if (ownsStatement && statement)
            sqlite3_finalize(statement);
        connection = std::exchange(other.connection, nullptr);
        statement = std::exchange(other.statement, nullptr);
        atEnd = std::exchange(other.atEnd, true);
        columnCount = std::exchange(other.columnCount, 0);
        ownsStatement = std::exchange(other.ownsStatement, false);
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query() {
    if (ownsStatement && statement)
        sqlite3_finalize(statement);
}

void CppSQLite3Query::CheckStatement() const {
    if (!statement)
        ThrowOwnError("Null Virtual Machine pointer");
}

void CppSQLite3Query::CheckColumn(int column) const {
    CheckStatement();
    // The engine does not raise an error for a column out of range, so it is refused here before
    // any value is read.
    if (column < 0 || column >= columnCount)
        ThrowOwnError("Invalid field index requested");
}

int CppSQLite3Query::GetFieldCount() const {
    CheckStatement();
    return columnCount;
}

std::string CppSQLite3Query::GetFieldText(int column) const {
    CheckColumn(column);
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text)
        return std::string();
    // The length is asked after the text, because reading the text may convert the value and
    // change its size. It also keeps zero bytes inside the value.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// The view points into the engine's memory. It ends with the next step, reset or finalize, and may
// end when the same column is read as text. NULL and a blob of no bytes both give an empty view.
std::string_view CppSQLite3Query::GetFieldBlobView(int column) const {
    CheckColumn(column);
    const void* bytes = sqlite3_column_blob(statement, column);
    if (!bytes)
        return std::string_view();
    return std::string_view(static_cast<const char*>(bytes),
                            static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// Ask for the type before the value is read as text: after a conversion the engine no longer
// defines the answer.
int CppSQLite3Query::GetFieldType(int column) const {
    CheckColumn(column);
    return sqlite3_column_type(statement, column);
}

std::string CppSQLite3Query::GetFieldName(int column) const {
    CheckColumn(column);
    return CellOrEmpty(sqlite3_column_name(statement, column));
}

bool CppSQLite3Query::IsEof() const {
    CheckStatement();
    return atEnd;
}

void CppSQLite3Query::StepNext() {
    CheckStatement();
    int rc = StepLaterRow(statement);
    if (rc == SQLITE_DONE) {
        // The statement is kept, so the column count and names stay readable. Callers stop once
        // IsEof is true, as the engine starts a finished statement over on a further step.
        atEnd = true;
    } else if (rc != SQLITE_ROW) {
        // A borrowed statement stays with its owner, who finalizes it.
        rc = ownsStatement ? sqlite3_finalize(statement) : sqlite3_reset(statement);
        // Later calls then fail in CheckStatement, and the destructor does not finalize a second
        // time.
        statement = nullptr;
        throw CppSQLite3Exception(rc, ConnectionMessage(connection));
    }
}

void CppSQLite3Query::Finalize() {
    // A borrowed statement is left to its owner, so for a query from ExecuteQuery this does
    // nothing.
    if (!ownsStatement || !statement)
        return;
    int rc = sqlite3_finalize(statement);
    statement = nullptr;
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, ConnectionMessage(connection));
}

// ---- CppSQLite3Table ----

void CppSQLite3Table::CCells::Add(const char* text) {
    // Runs parallel to texts, one entry for each cell, so that a NULL can still be told from empty
    // text.
    isNull.push_back(text == nullptr);
    texts.emplace_back(text ? text : "");
}

CppSQLite3Table::CppSQLite3Table(std::unique_ptr<CCells> cells, int rowCount, int columnCount)
    : columnCount(columnCount), rowCount(rowCount), currentRow(0), results(std::move(cells)) {}

CppSQLite3Table::CppSQLite3Table(CppSQLite3Table&& other) noexcept {
    TakeOver(other);
}

CppSQLite3Table& CppSQLite3Table::operator=(CppSQLite3Table&& other) noexcept {
    return TakeOver(other);
}

CppSQLite3Table::~CppSQLite3Table() = default;

CppSQLite3Table& CppSQLite3Table::TakeOver(CppSQLite3Table& other) {
    if (this == &other)
        return *this;
    // Frees the cells held before, so pointers obtained from GetCell on this table end here. The
    // source is left without results, and its calls then raise an error.
    results = std::move(other.results);
    columnCount = std::exchange(other.columnCount, 0);
    rowCount = std::exchange(other.rowCount, 0);
    currentRow = std::exchange(other.currentRow, 0);
    return *this;
}

void CppSQLite3Table::CheckResults() const {
    if (!results)
        ThrowOwnError("Null Results pointer");
}

int CppSQLite3Table::GetColumnCount() const {
    CheckResults();
    return columnCount;
}

int CppSQLite3Table::GetRowCount() const {
    CheckResults();
    return rowCount;
}

void CppSQLite3Table::SelectRow(int row) {
    CheckResults();
    // A table without rows refuses row 0 as well, so check GetRowCount first.
    if (row < 0 || row >= rowCount)
        ThrowOwnError("Invalid row index requested");
    currentRow = row;
}

std::string CppSQLite3Table::GetColumnName(int column) const {
    CheckResults();
    if (column < 0 || column >= columnCount)
        ThrowOwnError("Invalid field index requested");
    return CellOrEmpty(results->At(column));
}

// Returns null for a NULL cell; other pointers last as long as the table's cells. With 3 columns,
// row 1 and column 2 the index is (1 + 1) * 3 + 2 = 8, past the names at 0 to 2 and row 0 at 3 to
// 5.
const char* CppSQLite3Table::GetCell(int column) const {
    CheckResults();
    if (column < 0 || column >= columnCount)
        ThrowOwnError("Invalid field index requested");
    // Element 0..columnCount-1 is the header row.
    return results->At(static_cast<size_t>(currentRow + 1) * columnCount + column);
}

// Matches the exact case and returns the first of equal names. A result without rows has no
// columns, so any name is refused, even one the query selects.
int CppSQLite3Table::FindColumn(const std::string& name) const {
    CheckResults();
    for (int column = 0; column < columnCount; ++column) {
        if (results->At(column) && name == results->At(column))
            return column;
    }
    ThrowOwnError("Invalid field name requested");
}

std::string CppSQLite3Table::GetCellText(int column) const {
    return CellOrEmpty(GetCell(column));
}

std::string CppSQLite3Table::GetCellTextByName(const std::string& name) const {
    return GetCellText(FindColumn(name));
}

bool CppSQLite3Table::IsCellEmpty(int column) const {
    const char* cell = GetCell(column);
    return !cell || *cell == '\0';
}

bool CppSQLite3Table::IsCellEmptyByName(const std::string& name) const {
    return IsCellEmpty(FindColumn(name));
}

// Reads leading digits only: "12abc" gives 12 and "abc" gives 0, so 0 may also stand for NULL,
// empty or unreadable text.
int CppSQLite3Table::GetCellInt(int column) const {
    return IsCellEmpty(column) ? 0 : std::atoi(GetCell(column));
}

int CppSQLite3Table::GetCellIntByName(const std::string& name) const {
    return GetCellInt(FindColumn(name));
}

// The default covers only NULL and empty cells; text that is no number gives 0.0 instead.
double CppSQLite3Table::GetCellFloat(int column, double defaultValue) const {
    return IsCellEmpty(column) ? defaultValue : std::atof(GetCell(column));
}
