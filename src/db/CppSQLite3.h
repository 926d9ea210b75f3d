#pragma once
// The SQLite wrapper: one connection (CppSQLite3DB), a prepared statement (CppSQLite3Statement), a
// forward-only cursor (CppSQLite3Query), a whole result in memory (CppSQLite3Table) and the one
// exception of the layer (CppSQLite3Exception). Every engine failure is raised; nothing is caught here.
//
// Texts are UTF-8 on both sides of the wrapper (the engine keeps UTF-8 and so does the rest of the
// system), so SQL, paths, bound values and cell texts pass through unchanged. A NULL cell reads as the
// empty text.
//
// One object is used by one thread at a time; the layer holds no lock.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The wrapper's own error code; engine errors carry the engine's result code.
inline constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception {
  public:
    // The message becomes "<code name>[<code>]: <text>".
    CppSQLite3Exception(int code, const std::string& text);
    virtual ~CppSQLite3Exception() = default;

    int GetErrorCode() const { return code; }
    const std::string& GetErrorMessage() const { return message; }

    // "SQLITE_OK" .. "SQLITE_RANGE" for 0..25, "SQLITE_ROW" (100), "SQLITE_DONE" (101),
    // "CPPSQLITE_ERROR" (1000); "UNKNOWN_ERROR" for anything else.
    static const char* GetErrorCodeName(int code);

  private:
    int code;
    std::string message;
};

// How many faults of a database itself the layer has raised, on any connection, since the program
// started: an I/O error, a full disk, damage, a lock, an interrupt, a transaction the engine rolled
// back. A statement the engine refuses (a missing table, a constraint) is no fault. Read before and after
// a step, it tells whether a database failed within it.
unsigned long long CountDatabaseFaults();
// Those faults and the faults of the files the commands read and write beside the databases
// (CountFileFaults, util/FileIo.h): whatever failed beneath a run. A file fault leaves the databases and
// their transactions as they were: a step that records its own failure may fail alone for it, where a
// run that would leave a step out unrecorded fails as a whole.
unsigned long long CountRunFaults();
// Counts the engine's code among those faults when it is one: for the few operations that answer a code
// instead of raising. Answers the code.
int NoteEngineCode(int code);
// Whether a text of the engine tells one of those faults, counted as NoteEngineCode counts it: for the
// failures that come back as text, a script's through its own connection ("disk I/O error", "database or disk
// is full", "database disk image is malformed", ...); not a statement the data refuses nor a script's own
// error.
bool NoteEngineFaultText(const std::string& text);

class CppSQLite3Statement;
class CppSQLite3Query;
class CppSQLite3Table;

class CppSQLite3DB {
  public:
    CppSQLite3DB() = default;
    virtual ~CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;

    // Opens (creating when missing) the database file read-write, applies the busy timeout and
    // registers charindex and decode. A connection already held is closed first.
    // Raises the engine's code with its message; the object stays closed then.
    void Open(const std::string& path);
    // Opens the file as it stands, to read only: a missing file is refused, never made.
    void OpenReadOnly(const std::string& path);
    // Closes the connection, whatever the engine answers (statements still alive close it later).
    void Close();
    bool IsOpen() const { return connection != nullptr; }

    // Milliseconds a statement waits for another connection's lock; applied by the next Open.
    void SetBusyTimeout(int milliseconds) { busyTimeout = milliseconds; }
    int GetBusyTimeout() const { return busyTimeout; }

    // Runs every statement of the text in turn. Answers 0.
    int ExecuteSql(const std::string& sql);
    // Compiles the first statement of the text.
    CppSQLite3Statement PrepareStatement(const std::string& sql);
    // Runs a SELECT and stands on its first row (or at its end).
    CppSQLite3Query OpenQuery(const std::string& sql);
    // Loads the whole result of a SELECT.
    CppSQLite3Table LoadTable(const std::string& sql);
    // The first column of the first row as an int (atoi of its text); "Invalid scalar query" when the
    // result has no row or no column.
    int QueryScalarInt(const std::string& sql);
    // Whether a table of exactly this name (case included) exists.
    bool HasTable(const std::string& name);
    // Writes the rows of a SELECT to a text file: each value followed by the separator, the last by a
    // line feed, NULL as the empty text; with header the column names first (before the first row
    // only). Raw writes the stored UTF-8, otherwise the system code page. The file is opened "ab"
    // (binary, append), "wb", "a" or "w"; the text modes write each line feed as CR LF. Answers the
    // engine's result code, 0 on success: a query the engine refuses writes nothing, a file that
    // cannot be opened or written gives SQLITE_CANTOPEN or SQLITE_IOERR, and a failure part-way
    // leaves the file as it was before. Raises only "Database not open".
    // (Body in CppSQLite3Export.cpp.)
    int ExportQueryToFile(const std::string& path, const std::string& separator, const std::string& sql,
                          bool raw, bool binary, bool append, bool header);

    // True while a transaction is open on the connection (never when it is closed).
    bool IsInTransaction() const;
    // True when the engine opened the file read-only (write-protected file or folder).
    bool IsReadOnly() const;
    // The engine's connection, for the few callers that need the C interface; null when closed.
    sqlite3* GetConnection() const { return connection; }
    // The full path of the open file ("" when closed).
    const std::string& GetFilePath() const { return filePath; }

    // While owned, the connection belongs to a transaction its holder began. When the engine has
    // rolled that transaction back by itself (a full disk, an I/O error, an interrupt), every
    // statement but the roll-back is refused: run in autocommit mode, each would commit alone while
    // the command believes it is still inside its transaction.
    void SetTransactionOwned(bool owned) { transactionOwned = owned; }
    bool IsTransactionLost() const;
    // The checks every statement passes before it runs (the lost transaction, and the statement
    // faults tests arm). Raises as the statement would. Callers that prepare through the C interface
    // call it themselves.
    void StartStatement();
    // Tells the armed statement faults that a transaction on this connection committed.
    void NoteCommitted();

  private:
    void OpenWithFlags(const std::string& path, int flags);
    sqlite3_stmt* Compile(const std::string& sql);
    void CheckOpen() const;

    sqlite3* connection = nullptr;
    int busyTimeout = 60000;
    std::string filePath;
    bool transactionOwned = false;
};

// Statement faults, as a test makes a command meet a failing disk: from arming on, the statements
// run on connections to `filePath` are counted (each ExecuteSql and LoadTable once, a prepared statement
// at its preparation and at every later run after a reset), and the `failAt`-th (from 1; 0 never) fails.
// An I/O error fails that statement alone; a full disk also rolls back the connection's open
// transaction first, as the engine does. A fault met by a ROLLBACK still ends the transaction, as the
// engine's own failure there does.
//
// A step fault fails a later step instead: every step of a statement after its first (a cursor's next
// row, the rows of a loaded table after the first, an export's rows) is counted apart, and the
// `failAt`-th fails in the engine itself (interrupted), so the caller meets the failure where a real
// one would reach it: part-way through the rows.
//
// A refusal is the data refusing a write, as a constraint or a trigger's RAISE(ABORT) does: the
// statements that write rows (INSERT, UPDATE, DELETE, REPLACE, or a WITH that ends in one) are counted
// apart, at every run's first step, and the `failAt`-th fails with SQLITE_CONSTRAINT having changed
// nothing, the transaction left open. The other statements run as they would.
enum class StatementFault { IoError, FullDisk, Step, Refusal };
void ArmStatementFault(const std::string& filePath, long long failAt, StatementFault kind);
// Ends the faults; answers how many statements were counted (for a step fault: how many later steps;
// for a refusal: how many writes).
long long DisarmStatementFault();
// While armed: the later steps counted so far, whatever the kind.
long long CountStatementFaultSteps();
// While armed: the statements counted so far (as an I/O error or a full disk counts them), whatever the
// kind; during an event (below) the number of the statement it tells of.
long long CountStatementFaultStatements();

// Steps a statement that has already been stepped once (its next row). Answers the engine's code; the
// step faults above may make it fail. Every loop over rows steps through it after its first step.
int StepLaterRow(sqlite3_stmt* statement);
// While armed, called after every commit a holder makes on a connection to the file (null: none).
void ObserveStatementFaultCommits(void (*observer)());

// What a statement run on the file does to the steps of a command, told at its first step while armed:
// a write counted (as a refusal counts them; `name` the table it writes, lowered, empty for a WITH), a
// savepoint opened, released or rolled back to (`name` the savepoint's, lowered), or the transaction
// ended (COMMIT, END, ROLLBACK).
enum class StatementEvent { Write, Savepoint, Release, RollbackTo, TransactionEnd };
// While armed, told of every such statement before it runs, with the connection it runs on (null:
// none).
void ObserveStatementFaultEvents(void (*observer)(StatementEvent event, const std::string& name,
                                                  sqlite3* connection));

// A prepared statement. Move-only; the connection is borrowed, not owned.
class CppSQLite3Statement {
  public:
    CppSQLite3Statement() = default;
    CppSQLite3Statement(sqlite3* connection, sqlite3_stmt* statement);
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    virtual ~CppSQLite3Statement();  // finalizes; errors are swallowed

    // Binds a text (copied by the engine) to a 1-based position; the empty text stays a text, not NULL.
    void BindText(int position, const std::string& text);
    // BindText without the copy: the engine reads the text where it lies, so it must stay unchanged
    // until the statement's next Execute has run.
    void BindTextInPlace(int position, std::string_view text);
    void BindInt(int position, int value);
    // Sets every parameter back to NULL.
    void ClearBindings();
    // Steps to the end: answers the number of rows changed and resets the statement. A statement that
    // yields a row, or fails, raises the code of the reset with the connection's message.
    int Execute();
    // Runs a SELECT and stands on its first row (or at its end). The cursor borrows the statement:
    // it must not outlive it, and Reset() runs it again.
    CppSQLite3Query ExecuteQuery();
    void Reset();  // bindings stay in place
    void Finalize();

  private:
    void CheckStatement() const;

    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
};

// A forward-only cursor over a SELECT. Move-only.
class CppSQLite3Query {
  public:
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3* connection, sqlite3_stmt* statement, bool atEnd, bool ownsStatement);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    virtual ~CppSQLite3Query();  // finalizes an owned statement; errors are swallowed

    int GetFieldCount() const;
    // The text of a column of the current row; "" for NULL.
    std::string GetFieldText(int column) const;
    // A column's bytes as a blob holds them ("" for NULL), valid until the cursor moves.
    std::string_view GetFieldBlobView(int column) const;
    // SQLITE_INTEGER 1, SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4, SQLITE_NULL 5.
    int GetFieldType(int column) const;
    std::string GetFieldName(int column) const;
    bool IsEof() const;
    void StepNext();
    void Finalize();

  private:
    void CheckStatement() const;
    void CheckColumn(int column) const;

    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
    bool atEnd = true;
    int columnCount = 0;
    bool ownsStatement = false;
};

// A whole SELECT result held in memory. A new table is empty: it has no result, and every checked
// accessor raises "Null Results pointer" (GetRowCountOrZero answers 0). Moved, never copied.
class CppSQLite3Table {
  public:
    // The texts of a result: the column names, then each row's cells, row by row; NULL apart.
    struct CCells {
        std::vector<std::string> texts;
        std::vector<bool> isNull;
        void Add(const char* text);  // null for NULL
        const char* At(size_t index) const { return isNull[index] ? nullptr : texts[index].c_str(); }
    };

    CppSQLite3Table() = default;
    CppSQLite3Table(std::unique_ptr<CCells> cells, int rowCount, int columnCount);
    CppSQLite3Table(CppSQLite3Table&& other) noexcept;
    CppSQLite3Table& operator=(CppSQLite3Table&& other) noexcept;
    virtual ~CppSQLite3Table();

    int GetColumnCount() const;
    int GetRowCount() const;
    int GetRowCountOrZero() const { return results ? rowCount : 0; }
    void SelectRow(int row);
    std::string GetColumnName(int column) const;
    // Cell texts of the current row; "" for NULL.
    std::string GetCellText(int column) const;
    std::string GetCellTextByName(const std::string& name) const;
    bool IsCellEmpty(int column) const;
    bool IsCellEmptyByName(const std::string& name) const;
    // 0 for an empty cell, else atoi of its text.
    int GetCellInt(int column) const;
    int GetCellIntByName(const std::string& name) const;
    // The default for an empty cell, else atof of its text.
    double GetCellFloat(int column, double defaultValue) const;
    std::string GetCellString(int column) const { return GetCellText(column); }
    std::string GetCellStringByName(const std::string& name) const { return GetCellTextByName(name); }
    // Takes the other table's result; the other becomes empty.
    CppSQLite3Table& TakeOver(CppSQLite3Table& other);

  private:
    void CheckResults() const;
    const char* GetCell(int column) const;
    int FindColumn(const std::string& name) const;

    int columnCount = 0;
    int rowCount = 0;
    int currentRow = 0;
    std::unique_ptr<CCells> results;
};
