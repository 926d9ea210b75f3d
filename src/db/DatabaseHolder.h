#pragma once
// CDatabaseHolder: one connection to one SQLite database file and the operations every subsystem uses
// on it. No operation lets a failure out (except hasTable): each answers a plain value instead —
// false, -1, an empty table or the empty text — and keeps the engine's message in lastError().
// Callers rely on these values; each operation's comment says what it answers on failure.
//
// Every read tells a failed statement from an empty answer (the try* forms answer false), and its
// caller must look at that answer: no read takes a failure for "nothing".
//
// The holder is used by one thread at a time. The environment object holds three (main, per-user,
// log); a background job opens its own on the same file, and the busy timeout (60000 ms) settles
// who waits for whom.

#include <string>
#include <vector>

#include "db/CppSQLite3.h"
#include "util/Text.h"

class CDatabaseHolder {
  public:
    CDatabaseHolder() = default;
    CDatabaseHolder(const CDatabaseHolder&) = delete;
    CDatabaseHolder& operator=(const CDatabaseHolder&) = delete;

    // ---- connection ----
    // Opens (creating when missing) the file. False when the engine refuses it. A file that exists
    // but is no database opens here and fails at its first statement.
    bool openDB(const std::string& path);
    // Opens the file as it stands, to read only (a missing file is refused, never made).
    bool openDBReadOnly(const std::string& path);
    // Closes the connection (also when not open); always true. An open transaction is rolled back.
    bool closeDB();
    bool isOpen() const { return connection.IsOpen(); }
    // Makes the statement running on the connection fail (SQLITE_INTERRUPT); the one operation
    // another thread may call, while the connection is open.
    void interrupt();
    // Whether a table of exactly this name (case included) exists. The one operation that raises:
    // CppSQLite3Exception (code 1000 "Database not open" on a closed holder, the engine's otherwise).
    bool hasTable(const std::string& name);
    // Trace messages are dropped: nothing reads them. Failures are kept by lastError().
    void traceDac(const std::string& message);
    // The message of the last failure of this holder (the empty text before any).
    const std::string& lastError() const { return lastFailure; }
    // How many operations of this holder have failed (statements, imports that failed on a statement,
    // exports, refused transactions; a file that an import refuses is the caller's to judge): read
    // before and after a step, it tells whether the database failed within it.
    unsigned long long failureCount() const { return failures; }

    // ---- statements without rows; each text may hold several statements separated by ";" ----
    bool createTable(const std::string& sql);  // false on failure
    bool dropTable(const std::string& sql);    // false on failure
    bool dropTableIfExists(const std::string& table);
    int insertDB(const std::string& sql);  // 0; -1 on failure (statements before the failing one stay done)
    int updateDB(const std::string& sql);  // as insertDB
    int deleteDB(const std::string& sql);  // as insertDB
    // One statement with "?" parameters, each bound as text to its position (missing ones are NULL).
    // 0; -1 on failure.
    int compileDB(const std::string& sql, const StringList& parameters);
    // Each statement in turn; 0, or -1 at the first failure (those before it stay executed).
    int compileDB(const StringList& statements);
    // One statement run once per row, the row's values bound as texts to positions 1..n. A row with
    // fewer values than parameters leaves the rest NULL. 0; -1 at the first failure (rows before it
    // stay written: callers wrap it in a transaction).
    int compileMulDB(const std::string& sql, const RowList& rows);

    // ---- transactions ----
    // 0 when a new transaction began. -1 when it did not: the engine refused, or a transaction is
    // already open on this connection. An open transaction is never joined silently — a command
    // that finds one left behind by earlier work must not have its own work merged into it — so it
    // is refused, reported on standard error and in lastError(), and left for its owner to end.
    //
    // The transaction begins IMMEDIATE: it takes the write lock at once, waiting up to the busy timeout
    // for another writer (a background job's connection) to end, rather than failing with SQLITE_BUSY
    // when its first write finds the lock taken after it has read.
    //
    // Once begun, the transaction is owned: when the engine rolls it back by itself (a full disk, an
    // I/O error, an interrupt), every later statement but the roll-back fails, the commit included,
    // so nothing of the command commits alone (CppSQLite3DB::SetTransactionOwned).
    int beginTransaction();
    // 0; -1 when the commit fails (no transaction open, or it was lost). A commit that fails is rolled
    // back at once: left open, the transaction would keep its locks and stop every other process. It then
    // reads as lost (isTransactionLost) until rollbackTransaction ends it.
    int commitTransaction();
    int rollbackTransaction();  // always 0; a failure is only traced
    // True when the transaction this holder began has been rolled back by the engine.
    bool isTransactionLost() const { return connection.IsTransactionLost(); }
    bool isInTransaction() const { return connection.IsInTransaction(); }
    // While held (counted: each true needs its false), every commit on this connection fails and is
    // rolled back instead, the commits of single statements outside a transaction included.
    void holdCommits(bool held) { heldCommits += held ? 1 : -1; }
    // The savepoints a commit does not end (CSavepoint's kind carried over commits): each opens again,
    // innermost last, in the transaction the holder begins next.
    void carrySavepoint(const std::string& savepoint) { carriedSavepoints.push_back(savepoint); }
    void dropCarriedSavepoint() { carriedSavepoints.pop_back(); }
    // "vacuum;" on the main database; always 0.
    static int vacuumDB();

    // ---- reads that tell a failure from nothing: false when the statement failed ----
    // (lastError() says why; the out values are then empty, zero or false.)
    [[nodiscard]] bool tryGetTable(const std::string& sql, CppSQLite3Table& table);
    [[nodiscard]] bool tryGetRows(const std::string& sql, RowList& rows);
    // Every row with "?" parameters bound as texts.
    [[nodiscard]] bool tryGetRows(const std::string& sql, const StringList& parameters, RowList& rows);
    // The first cell of the first row, NULL as ""; `found` false when there is no row.
    [[nodiscard]] bool tryGetFirstCell(const std::string& sql, std::string& cell, bool& found);
    // The first cell of the first row as a whole number; 0 when there is no row or it is NULL.
    [[nodiscard]] bool tryGetCount(const std::string& sql, long long& count);
    // True in `zero` when the result has no row or its first cell is exactly "0".
    [[nodiscard]] bool tryIsCountZero(const std::string& sql, bool& zero);
    // Whether the query gives at least one row.
    [[nodiscard]] bool tryHasRow(const std::string& sql, bool& has);
    [[nodiscard]] bool tryHasRow(const std::string& sql, const StringList& parameters, bool& has);
    // The names of the columns the query gives, also when it gives no row.
    [[nodiscard]] bool tryGetColumnNames(const std::string& sql, StringList& names);

    // ---- delimited text files (DelimitedText.cpp) ----
    // A delimited text file holds one record per line, its fields separated by the separator (one or
    // more bytes), with no quoting: a field cannot hold the separator or a line break. A carriage
    // return ends a line as a line feed does; the last line needs no line feed. No header is read.
    // Each import checks every line's field count against the table's columns and inserts all lines
    // or none: it runs in a savepoint of its own, inside the caller's transaction when there is one.

    // Loads a file in the system code page into the table. Line-number mode 1 puts the line's number
    // (lines counted without the skipped blank ones, from 1) before its fields. A line whose first byte
    // is a carriage return is skipped; an empty line is a record of one empty field.
    // 0 success; 927 bad input (empty separator, file not opened, no such table, wrong field count);
    // 926 an insert that failed or changed no row.
    int importTextFile(const std::string& path, const std::string& table, const std::string& separator,
                       int lineNumberMode);
    // Loads a file into the table: UTF-8 when its bytes are UTF-8, else the system code page. Blank
    // lines are skipped. 0 success; 1 failure (empty separator, no such table, wrong field count, an
    // insert that failed); 2 (kImportFileUnread) when the file cannot be read whole.
    int importDelimitedFile(const std::string& path, const std::string& table, const std::string& separator);
    // importDelimitedFile of a file the caller knows to be in the system code page (such as the copy
    // ConvertFileFromUtf8 writes): its encoding is not guessed again from its bytes, which for GBK
    // text may well form valid UTF-8.
    int importDelimitedFileInCodePage(const std::string& path, const std::string& table,
                                      const std::string& separator);
    // CppSQLite3DB::ExportQueryToFile on this connection; CPPSQLITE_ERROR when it is not open.
    int exportQueryToFile(const std::string& sql, const std::string& path, const std::string& separator,
                          bool raw, bool binary, bool append, bool header);

    // ---- query results as JSON ----
    // The result of a SELECT as JSON text. Names are lowercased (A to Z only) and every name and cell
    // is a JSON string (a NULL or empty cell ""). With P = {"state":"1", F = "field":[names] (empty
    // when there is no row) and V = "value":[[row],...], the shapes are: 0 P F,V}  1 P F}  2 P V}
    // 3 {F,V}  4 F,V  5 {F}  6 {V}  7 F  8 V  (any other shape as 0). Row mode 1 writes the first row
    // as members instead: shape 1 {"state":"1","id":"1",...} ({"state":"1"} without a row), any
    // other shape {"state":"1","value":{"id":"1",...}}.
    // The empty text when the query fails. Every stored text is escaped here: a SELECT feeding these
    // writers must not escape quotes or backslashes itself (they would arrive doubled).
    std::string queryToJson(const std::string& sql, int shape, int rowMode);

    std::string name;  // a label for the holder; nothing reads it
    // The one connection of the holder. Open through openDB; its busy timeout may be changed before.
    CppSQLite3DB connection;
    int traceFlag = 1;

  private:
    // Runs an operation that may raise; on a failure traces failTrace, keeps the message and answers
    // false.
    template <typename Operation>
    bool Guard(const char* failTrace, Operation operation);
    int ExecuteTraced(const std::string& sql, const char* failTrace);

    std::string lastFailure;
    unsigned long long failures = 0;
    int heldCommits = 0;
    bool commitLeftOpen = false;  // EDatabaseBreak::kFailedCommitLeftOpen: the next roll-back is skipped
    std::vector<std::string> carriedSavepoints;
};

// What a fault mark counts: the faults of the databases alone, or those and the faults of the files
// beside them (CountRunFaults).
enum class FaultScope { DatabaseOnly, DatabaseAndFiles };

// A mark taken before a step, telling afterwards whether something beneath it failed within it: an
// engine fault on any connection (I/O, a full disk, damage, not a database, no memory, busy or locked,
// an interrupt, read-only; CountDatabaseFaults) or the engine rolling the holder's transaction back, and
// in the scope DatabaseAndFiles a fault of a file too. A statement the data refuses (a key, a
// constraint, a mismatch, a trigger's abort, an SQL error in a text from outside) is no fault: it fails
// its step, and the run may go on with the next one. So may a step that met a file fault and records
// its own failure (a mark of the scope DatabaseOnly): the database is as it was.
class CFaultMark {
  public:
    explicit CFaultMark(const CDatabaseHolder& db, FaultScope scope = FaultScope::DatabaseAndFiles)
        : db(db), scope(scope), faults(Count(scope)) {}
    bool faulted() const { return Count(scope) != faults || db.isTransactionLost(); }

  private:
    static unsigned long long Count(FaultScope scope) {
        return scope == FaultScope::DatabaseOnly ? CountDatabaseFaults() : CountRunFaults();
    }

    const CDatabaseHolder& db;
    FaultScope scope;
    unsigned long long faults;
};

// The main database: the environment's holder, which the environment above hands in at start
// (RegisterLayerHooks, shell/Startup.h). The helpers below that name the main database work on it.
using MainDatabaseSource = CDatabaseHolder& (*)();
void SetMainDatabaseSource(MainDatabaseSource source);
CDatabaseHolder& GetMainDatabase();

// queryToJson on the main database, but {"state":"0"} when the query fails.
std::string getTableToJson(const std::string& sql, int shape, int rowMode);
// getTableToJson with the named columns (matched without regard to case) holding stored JSON texts: a
// non-empty cell that is one JSON value goes in as it is, anything else as a string. With row mode 1
// and shape 2 the reply is {"state":"1","value":<the first cell>}: the cell embedded when its column is
// raw, else as a string; "" when there is no row.
std::string queryToJsonRawColumns(const std::string& sql, int shape, int rowMode,
                                  const StringList& rawColumns);
// queryToJson on the main database read row by row through a cursor, for large results. Integers and
// floats are written as bare numbers, NULL as "", texts and blobs as strings. The empty text on failure.
std::string queryToJsonByCursor(const std::string& sql, int shape, int rowMode);

// The first text of every row (rows without texts give nothing).
StringList FirstTexts(const RowList& rows);

// compileDB on the main database (the environment's main holder); failure trace "compileSinDB Fail".
int compileSinDB(const std::string& sql, const StringList& parameters);

// For the tests of the concurrency sweep only: a rule of the database layer broken on purpose, so that
// they show the sweep finds it.
enum class EDatabaseBreak {
    kNone,
    kFailedCommitLeftOpen,  // a commit that fails leaves its transaction open, and no roll-back ends it
};
void BreakDatabaseRule(EDatabaseBreak rule);
