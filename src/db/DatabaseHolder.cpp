/*
 * Runs SQL on a holder's SQLite connection and turns exceptions into plain answers. Statements and
 * reads pass through Guard, which catches what they throw, stores the message and counts the
 * failure; hasTable alone lets the exception out. Unparameterised row reads load the whole result
 * through tryGetTable, and the cell, count and row checks build on them. A transaction is begun,
 * then committed or rolled back on the same holder, which keeps its ownership and carried
 * savepoints. compileSinDB and vacuumDB work on the main holder, whose source function must be set
 * before they are called.
 */
#include "db/DatabaseHolder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include <sqlite3.h>

#include "db/SqlText.h"

namespace {

// Shared by all holders of the process; it is consulted only after a commit has failed.
std::atomic<EDatabaseBreak> g_break{EDatabaseBreak::kNone};
std::atomic<MainDatabaseSource> g_mainDatabase{nullptr};
}  // namespace

// Stores a function, not a holder, so the holder is looked up anew at each use. Storing null makes
// the next GetMainDatabase call abort.
void SetMainDatabaseSource(MainDatabaseSource source) {
    g_mainDatabase.store(source);
}

CDatabaseHolder& GetMainDatabase() {
    // Loaded once into a local, so the null check and the call below see the same pointer even if
    // another thread stores a new one in between.
    const MainDatabaseSource source = g_mainDatabase.load();
    if (!source) {
        // Every program hands in its environment at start; going on would use no database at all.
        std::fputs("tabron: no main database handed in (RegisterLayerHooks was not called)\n", stderr);
        std::abort();
    }
    return source();
}

// A success leaves lastFailure untouched, so its text alone does not show that the latest
// operation failed; the return value does. Objects local to the operation, such as prepared
// statements, are destroyed during unwinding, before a handler runs.
template <typename Operation>
bool CDatabaseHolder::Guard(const char* failTrace, Operation operation) {
    try {
        operation();
        return true;
    } catch (const CppSQLite3Exception& error) {
        lastFailure = error.GetErrorMessage();
    } catch (const std::exception& error) {
        lastFailure = error.what();
    } catch (...) {
        lastFailure = "unknown failure";
    }
    // Reached only from the handlers, since success returns inside the try. One guarded operation
    // counts once, however many statements it ran.
    ++failures;
    if (failTrace)
        traceDac(failTrace);
    return false;
}

void CDatabaseHolder::traceDac(const std::string& message) {
    if (traceFlag == 0)
        return;
    // The sink writes nothing.
    (void)message;
}

// ---- connection ----

bool CDatabaseHolder::openDB(const std::string& path) {
    bool opened = Guard(nullptr, [&] { connection.Open(path); });
    // SQLite calls the hook when a transaction is about to commit, and a nonzero answer turns the
    // commit into a rollback. The counter is read at that moment, so holdCommits works without
    // installing the hook again: after two holds and one release it is 1 and commits still fail.
    // The hook keeps a pointer to this holder, which therefore must outlive the open connection.
    if (opened)
        sqlite3_commit_hook(
            connection.GetConnection(),
            [](void* holder) { return static_cast<CDatabaseHolder*>(holder)->heldCommits > 0 ? 1 : 0; },
            this);
    traceDac((opened ? "[Open DB!]" : "[Open DB FAIL!]") + path);
    return opened;
}

bool CDatabaseHolder::openDBReadOnly(const std::string& path) {
    const bool opened = Guard(nullptr, [&] { connection.OpenReadOnly(path); });
    traceDac((opened ? "[Open DB!]" : "[Open DB FAIL!]") + path);
    return opened;
}

void CDatabaseHolder::interrupt() {
    // A holder without a connection has nothing to interrupt, and sqlite3_interrupt needs a valid
    // handle.
    if (connection.GetConnection() != nullptr)
        sqlite3_interrupt(connection.GetConnection());
}

bool CDatabaseHolder::closeDB() {
    connection.Close();
    traceDac("[Close DB!]");
    return true;
}

bool CDatabaseHolder::hasTable(const std::string& table) {
    return connection.HasTable(table);
}

// ---- statements without rows ----

int CDatabaseHolder::ExecuteTraced(const std::string& sql, const char* failTrace) {
    // Maps the guarded result to 0 or -1; the bool callers compare it with 0. The text is traced
    // before it runs, so the trace order is the statement, then its failure.
    return Guard(failTrace,
                 [&] {
                     traceDac(sql);
                     connection.ExecuteSql(sql);
                 })
               ? 0
               : -1;
}

bool CDatabaseHolder::createTable(const std::string& sql) {
    return ExecuteTraced(sql, "Create Table Fail") == 0;
}

bool CDatabaseHolder::dropTable(const std::string& sql) {
    return ExecuteTraced(sql, "Drop Table Fail") == 0;
}

bool CDatabaseHolder::dropTableIfExists(const std::string& table) {
    // Quoting keeps a name with spaces or one that is a keyword a single identifier. A table that
    // does not exist counts as success.
    return dropTable("DROP TABLE if exists " + QuoteSqlName(table));
}

int CDatabaseHolder::insertDB(const std::string& sql) {
    return ExecuteTraced(sql, "insertDB Fail");
}

int CDatabaseHolder::updateDB(const std::string& sql) {
    return ExecuteTraced(sql, "updateDB Fail");
}

int CDatabaseHolder::deleteDB(const std::string& sql) {
    return ExecuteTraced(sql, "deleteDB Fail");
}

int CDatabaseHolder::compileDB(const std::string& sql, const StringList& parameters) {
    return Guard("compileDB Fail",
                 [&] {
                     CppSQLite3Statement statement = connection.PrepareStatement(sql);
                     traceDac(sql);
                     for (size_t i = 0; i < parameters.size(); ++i) {
                         // SQLite numbers parameters from 1, so parameters[0] goes to position 1.
                         statement.BindText(static_cast<int>(i) + 1, parameters[i]);
                         traceDac(parameters[i]);
                     }
                     statement.Execute();
                     statement.Finalize();
                 })
               ? 0
               : -1;
}

int CDatabaseHolder::compileDB(const StringList& statements) {
    // No transaction is opened here: with three statements of which the second fails, the first
    // stays executed and the third is not tried.
    return Guard("compileDB Fail",
                 [&] {
                     for (const std::string& sql : statements) {
                         CppSQLite3Statement statement = connection.PrepareStatement(sql);
                         traceDac(sql);
                         statement.Execute();
                         statement.Finalize();
                     }
                 })
               ? 0
               : -1;
}

int CDatabaseHolder::compileMulDB(const std::string& sql, const RowList& rows) {
    return Guard("compileMulDB Fail",
                 [&] {
                     traceDac(sql);
                     // Prepared once and reused for all rows. With no rows it is still prepared,
                     // but nothing is executed.
                     CppSQLite3Statement statement = connection.PrepareStatement(sql);
                     for (const StringList& row : rows) {
                         // A short row must not inherit the previous row's values.
                         statement.ClearBindings();
                         for (size_t j = 0; j < row.size(); ++j)
                             statement.BindText(static_cast<int>(j) + 1, row[j]);
                         statement.Execute();
                         // SQLite needs the statement reset before new values can be bound for the
                         // next row. Reset keeps the old bindings, hence the separate clearing
                         // above.
                         statement.Reset();
                     }
                     statement.Finalize();
                 })
               ? 0
               : -1;
}

// ---- transactions ----

int CDatabaseHolder::beginTransaction() {
    traceDac("DAC_TRANSCATION");
    // Checked before anything is sent, because this refusal has to leave the open transaction as
    // it is. Guard is not involved, so the message and the count are set by hand.
    if (connection.IsInTransaction()) {
        lastFailure = "a transaction left open by earlier work was found; no new transaction began";
        ++failures;
        std::fprintf(stderr, "tabron: database %s: %s\n", name.empty() ? "holder" : name.c_str(),
                     lastFailure.c_str());
        traceDac("DAC_TRANSCATION fail");
        return -1;
    }
    if (ExecuteTraced("begin immediate transaction;", "DAC_TRANSCATION fail") != 0)
        return -1;
    // Set only once the engine has accepted the begin, and before the savepoints, so a failure
    // among them is undone by the ordinary roll-back.
    connection.SetTransactionOwned(true);
    // Opened in the order they were carried, so the last one carried is the innermost again.
    for (const std::string& savepoint : carriedSavepoints)
        if (ExecuteTraced("SAVEPOINT " + savepoint, "DAC_TRANSCATION fail") != 0) {
            rollbackTransaction();
            return -1;
        }
    return 0;
}

int CDatabaseHolder::commitTransaction() {
    traceDac("DAC_COMMIT");
    if (ExecuteTraced("commit transaction;", "DAC_COMMIT fail") != 0) {
        // A commit the engine refused (busy, a fault before the engine saw it) keeps the transaction
        // open with its locks: ended here, the caller's failure reply is true, and no process waits on it.
        // It stays owned, as one the engine rolled back by itself: a statement of the caller after it
        // fails rather than run alone, until the caller ends the transaction.
        if (g_break.load(std::memory_order_relaxed) == EDatabaseBreak::kFailedCommitLeftOpen) {
            commitLeftOpen = true;
            return -1;
        }
        // The engine may already have ended the transaction, as it does when the commit hook
        // refuses; a second roll-back would then only add a failure and overwrite the commit's
        // message.
        if (connection.IsInTransaction())
            ExecuteTraced("rollback transaction;", "DAC_ROLLBACK fail");
        return -1;
    }
    // Ownership is given up only after a successful commit; the failure paths above return with it
    // still set.
    connection.SetTransactionOwned(false);
    connection.NoteCommitted();
    return 0;
}

int CDatabaseHolder::rollbackTransaction() {
    traceDac("DAC_ROLLBACK");
    if (commitLeftOpen) {
        commitLeftOpen = false;
        return 0;
    }
    // Cleared whether or not a transaction is still open, which is what ends the lost state after
    // a failed commit or an engine roll-back.
    connection.SetTransactionOwned(false);
    // A transaction the engine already ended leaves nothing to roll back.
    if (connection.IsInTransaction())
        ExecuteTraced("rollback transaction;", "DAC_ROLLBACK fail");
    return 0;
}

// Static, so it acts on the main holder whichever holder the caller has. SQLite refuses to vacuum
// inside an open transaction; such a failure shows only in the main holder's lastError and
// failureCount.
int CDatabaseHolder::vacuumDB() {
    CDatabaseHolder& main = GetMainDatabase();
    main.traceDac("DAC_VACUUM");
    main.ExecuteTraced("vacuum;", "DAC_VACUUM fail");
    return 0;
}

// ---- queries ----

bool CDatabaseHolder::tryGetTable(const std::string& sql, CppSQLite3Table& table) {
    CppSQLite3Table empty;
    // Emptied before the query runs, so a failed read cannot leave the caller with rows of an
    // earlier one.
    table.TakeOver(empty);
    return Guard(nullptr, [&] {
        CppSQLite3Table loaded = connection.LoadTable(sql);
        table.TakeOver(loaded);
    });
}

namespace {

// Reads whichever row is selected, so SelectRow must come first.
StringList CurrentRowTexts(CppSQLite3Table& table) {
    StringList row;
    for (int c = 0; c < table.GetColumnCount(); ++c)
        row.push_back(table.GetCellText(c));
    return row;
}

}  // namespace

bool CDatabaseHolder::tryGetRows(const std::string& sql, RowList& rows) {
    rows.clear();
    CppSQLite3Table table;
    if (!tryGetTable(sql, table))
        return false;
    for (int r = 0; r < table.GetRowCount(); ++r) {
        table.SelectRow(r);
        rows.push_back(CurrentRowTexts(table));
    }
    return true;
}

bool CDatabaseHolder::tryGetRows(const std::string& sql, const StringList& parameters, RowList& rows) {
    rows.clear();
    // Rows gather here and reach the caller only after the last step succeeds: if the third step
    // fails, the two rows already read are dropped.
    RowList read;
    const bool ran = Guard(nullptr, [&] {
        CppSQLite3Statement statement = connection.PrepareStatement(sql);
        for (size_t i = 0; i < parameters.size(); ++i)
            statement.BindText(static_cast<int>(i) + 1, parameters[i]);
        // The query starts on its first row, so the end is tested before any field is read and an
        // empty result skips the body.
        for (CppSQLite3Query query = statement.ExecuteQuery(); !query.IsEof(); query.StepNext()) {
            StringList row;
            for (int c = 0; c < query.GetFieldCount(); ++c)
                row.push_back(query.GetFieldText(c));
            read.push_back(std::move(row));
        }
    });
    if (ran)
        rows = std::move(read);
    return ran;
}

bool CDatabaseHolder::tryGetFirstCell(const std::string& sql, std::string& cell, bool& found) {
    cell.clear();
    found = false;
    CppSQLite3Table table;
    if (!tryGetTable(sql, table))
        return false;
    // An empty cell alone is ambiguous: found is true for a NULL or empty value and false when
    // there is no row.
    if (table.GetRowCount() > 0 && table.GetColumnCount() > 0) {
        table.SelectRow(0);
        cell = table.GetCellText(0);
        found = true;
    }
    return true;
}

bool CDatabaseHolder::tryGetCount(const std::string& sql, long long& count) {
    count = 0;
    std::string cell;
    bool found = false;
    if (!tryGetFirstCell(sql, cell, found))
        return false;
    // Takes the leading whole number of the text: "12.7" gives 12, and "" or "abc" gives 0.
    count = std::atoll(cell.c_str());
    return true;
}

bool CDatabaseHolder::tryIsCountZero(const std::string& sql, bool& zero) {
    std::string cell;
    bool found = false;
    const bool ran = tryGetFirstCell(sql, cell, found);
    // Compared as text, so "0" or no row gives true, while "0.0" and a NULL, read as "", give
    // false. A failed query also gives false, so the return value must be checked first.
    zero = ran && (!found || cell == "0");
    return ran;
}

bool CDatabaseHolder::tryHasRow(const std::string& sql, bool& has) {
    RowList rows;
    const bool ran = tryGetRows(sql, rows);
    // False both for no rows and for a failed query; only the return value separates them.
    has = ran && !rows.empty();
    return ran;
}

bool CDatabaseHolder::tryHasRow(const std::string& sql, const StringList& parameters, bool& has) {
    RowList rows;
    const bool ran = tryGetRows(sql, parameters, rows);
    has = ran && !rows.empty();
    return ran;
}

bool CDatabaseHolder::tryGetColumnNames(const std::string& sql, StringList& names) {
    names.clear();
    StringList read;
    const bool ran = Guard(nullptr, [&] {
        // The names come from the query's columns rather than from a row, so no row needs to be
        // present.
        CppSQLite3Query query = connection.OpenQuery(sql);
        for (int c = 0; c < query.GetFieldCount(); ++c)
            read.push_back(query.GetFieldName(c));
    });
    if (ran)
        names = std::move(read);
    return ran;
}

int compileSinDB(const std::string& sql, const StringList& parameters) {
    CDatabaseHolder& main = GetMainDatabase();
    if (main.compileDB(sql, parameters) == 0)
        return 0;
    // The reason was already stored by compileDB, so it is read from the main holder's lastError.
    main.traceDac("compileSinDB Fail");
    return -1;
}

// The result can be shorter than the input, so positions need not match: {"a","b"}, {}, {"c"}
// gives "a", "c". A row whose first text is empty still adds an empty text.
StringList FirstTexts(const RowList& rows) {
    StringList texts;
    for (const StringList& row : rows) {
        if (!row.empty())
            texts.push_back(row[0]);
    }
    return texts;
}

// Applies to all holders at once and lasts until kNone is stored again.
void BreakDatabaseRule(EDatabaseBreak rule) {
    g_break.store(rule);
}
