// The database holder: its answers on failure, transactions and the bulk path.

#include "db/DatabaseHolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/Savepoint.h"
#include "support/TempDir.h"
#include "util/FileIo.h"

namespace {

class HolderTest : public testing::Test {
  protected:
    void SetUp() override {
        path = dir.File("test.db");
        ASSERT_TRUE(holder.openDB(path));
        ASSERT_EQ(holder.insertDB("create table T(A INTEGER, B TEXT, C TEXT)"), 0);
    }

    // The rows of a SELECT as "a|b" texts, NULL shown as "~".
    std::vector<std::string> Rows(const std::string& sql) {
        CppSQLite3DB reader;
        reader.Open(path);
        CppSQLite3Query query = reader.OpenQuery(sql);
        std::vector<std::string> rows;
        for (; !query.IsEof(); query.StepNext()) {
            std::string row;
            for (int c = 0; c < query.GetFieldCount(); ++c)
                row += (c ? "|" : "") + (query.GetFieldType(c) == 5 ? "~" : query.GetFieldText(c));
            rows.push_back(row);
        }
        return rows;
    }

    CTempDir dir;
    std::string path;
    CDatabaseHolder holder;
};

// Every operation answers its failure value and keeps the engine's message; only hasTable raises.
void ExpectFailureValues(CDatabaseHolder& holder, const std::string& what, const std::string& message) {
    SCOPED_TRACE(what);
    EXPECT_EQ(holder.insertDB("insert into T values(9, 'x', 'y')"), -1);
    EXPECT_NE(holder.lastError().find(message), std::string::npos) << holder.lastError();
    EXPECT_EQ(holder.updateDB("update T set A = 1"), -1);
    EXPECT_EQ(holder.deleteDB("delete from T"), -1);
    EXPECT_FALSE(holder.createTable("create table U(a)"));
    EXPECT_FALSE(holder.dropTableIfExists("T"));
    EXPECT_EQ(holder.compileDB("insert into T values(?, ?, ?)", {"1", "2", "3"}), -1);
    EXPECT_EQ(holder.compileDB(StringList{"insert into T values(1, 2, 3)"}), -1);
    EXPECT_EQ(holder.compileMulDB("insert into T values(?, ?, ?)", {{"1", "2", "3"}}), -1);
    CppSQLite3Table table;
    EXPECT_FALSE(holder.tryGetTable("select * from T", table));
    EXPECT_EQ(table.GetRowCountOrZero(), 0);
    bool zero = true;
    EXPECT_FALSE(holder.tryIsCountZero("select count(*) from T", zero));
    EXPECT_EQ(holder.rollbackTransaction(), 0);
    EXPECT_EQ(holder.commitTransaction(), -1);
}

TEST_F(HolderTest, FailureValuesOnBadSqlAndMissingTables) {
    EXPECT_EQ(holder.insertDB("insert into T valuez(1)"), -1);
    EXPECT_EQ(holder.lastError(), "SQLITE_ERROR[1]: near \"valuez\": syntax error");
    EXPECT_EQ(holder.updateDB("update Missing set A = 1"), -1);
    EXPECT_EQ(holder.lastError(), "SQLITE_ERROR[1]: no such table: Missing");
    EXPECT_FALSE(holder.createTable("create table T(a)"));  // exists already
    EXPECT_FALSE(holder.dropTable("drop table Missing"));
    EXPECT_TRUE(holder.dropTableIfExists("Missing"));
    EXPECT_EQ(holder.compileDB("selec ?", {"1"}), -1);
    CppSQLite3Table table;
    EXPECT_FALSE(holder.tryGetTable("select * from Missing", table));

    CDatabaseHolder closed;
    ExpectFailureValues(closed, "a holder never opened", "CPPSQLITE_ERROR[1000]: Database not open");
    try {
        closed.hasTable("T");
        ADD_FAILURE() << "hasTable must raise on a closed holder";
    } catch (const CppSQLite3Exception& error) {
        EXPECT_EQ(error.GetErrorCode(), 1000);
    }
}

// A zero byte inside a statement text would end the statement there and run only its front part.
TEST_F(HolderTest, AStatementTextWithAZeroByteIsRefusedWhole) {
    using namespace std::string_literals;
    const std::string pasted = "insert into T values('a\0'); drop table T; --')"s;
    EXPECT_EQ(holder.insertDB(pasted), -1);
    EXPECT_EQ(holder.compileDB("insert into T(B) values('b\0' || ?)"s, {"1"}), -1);
    RowList rows;
    EXPECT_FALSE(holder.tryGetRows("select 1 where 'x\0' = 'x'"s, rows));
    EXPECT_EQ(holder.exportQueryToFile("select 1;\0 select 2"s, dir.File("out.txt"), ",", true, false, false,
                                       false),
              1);
    EXPECT_EQ(Rows("select count(*) from T"), std::vector<std::string>{"0"});
    // A bound value keeps its zero byte whole.
    EXPECT_EQ(holder.compileDB("insert into T(a) values(?)", {"c\0d"s}), 0);
    EXPECT_EQ(Rows("select length(cast(a as blob)) from T"), std::vector<std::string>{"3"});
}

TEST_F(HolderTest, FailureValuesOnALockedFile) {
    CDatabaseHolder other;
    other.connection.SetBusyTimeout(50);
    ASSERT_TRUE(other.openDB(path));
    ASSERT_EQ(holder.insertDB("begin exclusive; insert into T values(1, 'a', 'b')"), 0);
    ExpectFailureValues(other, "a file locked by another connection", "SQLITE_BUSY[5]: database is locked");
    EXPECT_EQ(holder.commitTransaction(), 0);
    RowList rows;
    EXPECT_TRUE(other.tryGetRows("select * from T", rows));  // the lock is gone
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(HolderTest, FailureValuesOnAFileThatIsNoDatabase) {
    std::string notDb = dir.Write("not.db", std::string(4096, 'x'));
    CDatabaseHolder other;
    ASSERT_TRUE(other.openDB(notDb));  // the engine reads the file only at the first statement
    ExpectFailureValues(other, "a file that is no database", "file is not a database");
    EXPECT_THROW(other.hasTable("T"), CppSQLite3Exception);
}

TEST_F(HolderTest, FailureValuesOnAReadOnlyFile) {
    ASSERT_EQ(holder.insertDB("insert into T values(1, 'a', 'b')"), 0);
    holder.closeDB();
    chmod(dir.Path().c_str(), 0755);
    chmod(path.c_str(), 0444);
    // Root writes any file, so the check runs in a process that gives up root first. The death test's
    // own process made a folder of its own and ends without its destructors: it removes the folder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pid_t child = fork();
            if (child == 0) {
                if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                    std::_Exit(2);
                CDatabaseHolder readOnly;
                RowList rows;
                bool ok = readOnly.openDB(path) && readOnly.connection.IsReadOnly() &&
                          readOnly.insertDB("insert into T values(2, 'c', 'd')") == -1 &&
                          readOnly.lastError().find("SQLITE_READONLY") != std::string::npos &&
                          readOnly.compileMulDB("insert into T values(?, ?, ?)", {{"1", "2", "3"}}) == -1 &&
                          readOnly.tryGetRows("select * from T", rows) && rows.size() == 1;
                std::_Exit(ok ? 0 : 1);
            }
            int status = 0;
            const bool ended = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
            std::error_code ignored;
            std::filesystem::remove_all(dir.Path(), ignored);
            std::_Exit(ended ? WEXITSTATUS(status) : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(HolderTest, SeveralStatementsInOneText) {
    EXPECT_EQ(holder.insertDB("insert into T values(1, 'a', 'b'); insert into Missing values(2)"), -1);
    EXPECT_EQ(Rows("select A from T"), std::vector<std::string>{"1"});  // the first stays done
}

TEST_F(HolderTest, CommitAndRollback) {
    EXPECT_EQ(holder.beginTransaction(), 0);
    EXPECT_TRUE(holder.isInTransaction());
    holder.insertDB("insert into T values(1, 'a', 'b')");
    EXPECT_EQ(holder.rollbackTransaction(), 0);
    EXPECT_FALSE(holder.isInTransaction());
    EXPECT_TRUE(Rows("select A from T").empty());

    EXPECT_EQ(holder.beginTransaction(), 0);
    holder.insertDB("insert into T values(2, 'a', 'b')");
    EXPECT_EQ(holder.commitTransaction(), 0);
    EXPECT_EQ(Rows("select A from T"), std::vector<std::string>{"2"});
    EXPECT_EQ(holder.commitTransaction(), -1);  // none open
}

TEST_F(HolderTest, ATransactionLeftOpenIsNotJoined) {
    ASSERT_EQ(holder.beginTransaction(), 0);
    holder.insertDB("insert into T values(1, 'left', 'open')");
    // The next begin refuses, says so, and leaves the open transaction to its owner.
    testing::internal::CaptureStderr();
    EXPECT_EQ(holder.beginTransaction(), -1);
    std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("transaction left open"), std::string::npos) << reported;
    EXPECT_NE(holder.lastError().find("transaction left open"), std::string::npos);
    EXPECT_TRUE(holder.isInTransaction());
    EXPECT_EQ(holder.rollbackTransaction(), 0);
    EXPECT_EQ(holder.beginTransaction(), 0);  // once ended, a new one begins
    EXPECT_EQ(holder.rollbackTransaction(), 0);
    EXPECT_TRUE(Rows("select A from T").empty());
}

TEST_F(HolderTest, CompileDbBindsTexts) {
    EXPECT_EQ(holder.compileDB("insert into T values(?, ?, ?)", {"7", "it's", ""}), 0);
    EXPECT_EQ(holder.compileDB("insert into T values(?, ?, ?)", {}), 0);  // all NULL
    EXPECT_EQ(Rows("select A, typeof(A), B, C from T order by rowid"),
              (std::vector<std::string>{"7|integer|it's|", "~|null|~|~"}));

    // A list stops at its first failure; what ran before stays.
    EXPECT_EQ(holder.compileDB(StringList{"delete from T", "insert into Missing values(1)",
                                          "insert into T values(1,2,3)"}),
              -1);
    EXPECT_TRUE(Rows("select * from T").empty());
}

TEST_F(HolderTest, CompileMulDbShortRowsAndFailures) {
    // A short row leaves its missing values NULL, never the previous row's.
    RowList rows = {{"1", "a", "b"}, {"2"}, {"3", "c"}};
    EXPECT_EQ(holder.compileMulDB("insert into T values(?, ?, ?)", rows), 0);
    EXPECT_EQ(Rows("select * from T order by A"), (std::vector<std::string>{"1|a|b", "2|~|~", "3|c|~"}));

    EXPECT_EQ(holder.compileMulDB("insert into T values(?, ?, ?)", {}), 0);
    EXPECT_EQ(Rows("select count(*) from T"), std::vector<std::string>{"3"});

    // A failing third row: the first two stay written until the caller rolls back.
    holder.insertDB("create unique index TA on T(A)");
    ASSERT_EQ(holder.beginTransaction(), 0);
    EXPECT_EQ(holder.compileMulDB("insert into T values(?, ?, ?)", {{"10"}, {"11"}, {"1"}, {"12"}}), -1);
    long long written = 0;
    EXPECT_TRUE(holder.tryGetCount("select count(*) from T where A >= 10", written));
    EXPECT_EQ(written, 2);
    holder.rollbackTransaction();
    EXPECT_EQ(Rows("select count(*) from T"), std::vector<std::string>{"3"});
}

TEST_F(HolderTest, TryIsCountZero) {
    holder.insertDB("insert into T values(NULL, 'a', 'b')");
    struct Case {
        const char* sql;
        bool ran;
        bool zero;
    };
    const Case cases[] = {
        {"select count(*) from T where A = 5", true, true},
        {"select count(*) from T", true, false},
        {"select A from T", true, false},  // a NULL first cell reads "", not "0"
        {"select 0 from T", true, true},
        {"select * from T where 0", true, true},  // no row
        {"selec count(*) from T", false, false},  // a failed query is no zero
    };
    for (const Case& c : cases) {
        bool zero = !c.zero;
        EXPECT_EQ(holder.tryIsCountZero(c.sql, zero), c.ran) << c.sql;
        EXPECT_EQ(zero, c.zero) << c.sql;
    }
}

// The try forms tell a failed statement from an empty answer.
TEST_F(HolderTest, TryReadsTellAFailureFromNothing) {
    holder.insertDB("insert into T values(3, 'a', NULL)");
    struct Case {
        const char* sql;
        bool ran;
        bool has;
        bool found;
        std::string cell;
        long long count;
        bool zero;
    };
    const Case cases[] = {
        {"select count(*) from T", true, true, true, "1", 1, false},
        {"select count(*) from T where A = 9", true, true, true, "0", 0, true},
        {"select A from T where A = 9", true, false, false, "", 0, true},  // no row
        {"select C from T", true, true, true, "", 0, false},               // a NULL cell
        {"select count(*) from Missing", false, false, false, "", 0, false},
        {"selec 1", false, false, false, "", 0, false},
    };
    for (const Case& c : cases) {
        bool has = !c.has, found = !c.found, zero = !c.zero;
        std::string cell = "x";
        long long count = -5;
        RowList rows{{"old"}};
        EXPECT_EQ(holder.tryHasRow(c.sql, has), c.ran) << c.sql;
        EXPECT_EQ(holder.tryGetFirstCell(c.sql, cell, found), c.ran) << c.sql;
        EXPECT_EQ(holder.tryGetCount(c.sql, count), c.ran) << c.sql;
        EXPECT_EQ(holder.tryIsCountZero(c.sql, zero), c.ran) << c.sql;
        EXPECT_EQ(holder.tryGetRows(c.sql, rows), c.ran) << c.sql;
        EXPECT_EQ(has, c.has) << c.sql;
        EXPECT_EQ(found, c.found) << c.sql;
        EXPECT_EQ(cell, c.cell) << c.sql;
        EXPECT_EQ(count, c.count) << c.sql;
        EXPECT_EQ(zero, c.zero) << c.sql;
        EXPECT_EQ(rows.size(), c.has ? 1u : 0u) << c.sql;
    }
    RowList rows;
    EXPECT_TRUE(holder.tryGetRows("select B from T where A = ? or B = ?", {"3", "it's"}, rows));
    EXPECT_EQ(rows, (RowList{{"a"}}));
    bool has = true;
    EXPECT_TRUE(holder.tryHasRow("select 1 from T where B = ?", {"b"}, has));
    EXPECT_FALSE(has);
    EXPECT_FALSE(holder.tryHasRow("select 1 from Missing where B = ?", {"b"}, has));
}

// The failure count moves with every failed operation, reads, imports and exports included, and with
// nothing that succeeds.
TEST_F(HolderTest, FailureCountGrowsWithEveryFailedOperationOnly) {
    const std::string rows = dir.Write("rows.txt", "1\ta\tb\n");
    const std::string shortRows = dir.Write("short.txt", "1\ta\n");
    RowList read;
    const struct {
        const char* what;
        std::function<void()> operation;
        bool fails;
    } cases[] = {
        {"insert", [&] { holder.insertDB("insert into T values(1, 'a', 'b')"); }, false},
        {"bad insert", [&] { holder.insertDB("insert into Missing values(1)"); }, true},
        {"read", [&] { (void)holder.tryGetRows("select * from T", read); }, false},
        {"bad read", [&] { (void)holder.tryGetRows("select * from Missing", read); }, true},
        {"read as JSON", [&] { holder.queryToJson("select * from T", 0, 0); }, false},
        {"bad read as JSON", [&] { holder.queryToJson("select * from Missing", 0, 0); }, true},
        {"import", [&] { holder.importDelimitedFile(rows, "T", "\t"); }, false},
        // A file the import refuses is no failure of the database; a missing table is.
        {"refused import", [&] { holder.importDelimitedFile(shortRows, "T", "\t"); }, false},
        {"bad import", [&] { holder.importDelimitedFile(rows, "Missing", "\t"); }, true},
        {"export",
         [&] { holder.exportQueryToFile("select 1", dir.File("o.txt"), ",", true, false, false, false); },
         false},
        {"bad export",
         [&] {
             holder.exportQueryToFile("select * from Missing", dir.File("o.txt"), ",", true, false, false,
                                      false);
         },
         true},
        {"begin", [&] { holder.beginTransaction(); }, false},
        {"begin inside a transaction", [&] { holder.beginTransaction(); }, true},
        {"commit", [&] { holder.commitTransaction(); }, false},
    };
    for (const auto& c : cases) {
        const unsigned long long before = holder.failureCount();
        c.operation();
        EXPECT_EQ(holder.failureCount(), before + (c.fails ? 1 : 0)) << c.what;
    }
}

// Once the engine has rolled the holder's transaction back by itself, nothing of the command commits
// alone: every later statement fails, the commit too, and a roll-back ends it quietly.
TEST_F(HolderTest, ALostTransactionRefusesEveryLaterStatement) {
    for (StatementFault kind : {StatementFault::FullDisk, StatementFault::IoError}) {
        SCOPED_TRACE(kind == StatementFault::FullDisk ? "full disk" : "I/O error");
        ASSERT_EQ(holder.beginTransaction(), 0);
        EXPECT_EQ(holder.insertDB("insert into T values(1, 'a', 'b')"), 0);
        ArmStatementFault(holder.connection.GetFilePath(), 1, kind);
        EXPECT_EQ(holder.insertDB("insert into T values(2, 'a', 'b')"), -1);
        EXPECT_EQ(DisarmStatementFault(), 1);
        const bool lost = kind == StatementFault::FullDisk;
        EXPECT_EQ(holder.isTransactionLost(), lost);
        EXPECT_EQ(holder.insertDB("insert into T values(3, 'a', 'b')"), lost ? -1 : 0);
        bool has = false;
        EXPECT_EQ(holder.tryHasRow("select 1 from T", has), !lost);
        EXPECT_EQ(holder.commitTransaction(), lost ? -1 : 0);
        EXPECT_EQ(holder.rollbackTransaction(), 0);
        EXPECT_FALSE(holder.isTransactionLost());
        const std::vector<std::string> kept =
            lost ? std::vector<std::string>() : std::vector<std::string>{"1", "3"};
        EXPECT_EQ(Rows("select A from T order by A"), kept);
        holder.deleteDB("delete from T");
    }
    // Outside a transaction of its own the holder runs statements as ever.
    EXPECT_EQ(holder.insertDB("insert into T values(4, 'a', 'b')"), 0);
    EXPECT_EQ(Rows("select A from T"), std::vector<std::string>{"4"});
}

// The faults count every statement on connections to the armed file, and only there.
TEST_F(HolderTest, StatementFaultsCountAndFailOnlyTheArmedFile) {
    CDatabaseHolder other;
    ASSERT_TRUE(other.openDB(dir.File("other.db")));
    ArmStatementFault(holder.connection.GetFilePath(), 3, StatementFault::IoError);
    EXPECT_EQ(holder.insertDB("insert into T values(1, 'a', 'b')"), 0);  // 1
    EXPECT_EQ(other.insertDB("create table X(a)"), 0);                   // another file
    RowList rows;
    EXPECT_TRUE(holder.tryGetRows("select * from T", rows));  // 2
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(holder.compileDB("insert into T values(?, ?, ?)", {"2"}), -1);  // 3 fails
    EXPECT_NE(holder.lastError().find("SQLITE_IOERR"), std::string::npos) << holder.lastError();
    EXPECT_EQ(holder.compileDB("insert into T values(?, ?, ?)", {"2"}), 0);  // 4
    EXPECT_EQ(DisarmStatementFault(), 4);
    EXPECT_EQ(holder.insertDB("insert into T values(5, 'a', 'b')"), 0);
    EXPECT_EQ(Rows("select A from T order by A"), (std::vector<std::string>{"1", "2", "5"}));
}

// A prepared statement run once per row is a statement at every run: a fault can meet any row, and
// after the engine rolled the transaction back a later row is refused rather than committed alone.
TEST_F(HolderTest, EveryRunOfAPreparedStatementMeetsTheFaultsAndTheLostTransaction) {
    const RowList rows = {{"1"}, {"2"}, {"3"}};
    ArmStatementFault(holder.connection.GetFilePath(), 0, StatementFault::IoError);
    EXPECT_EQ(holder.compileMulDB("insert into T values(?, 'a', 'b')", rows), 0);
    EXPECT_EQ(DisarmStatementFault(), 3);
    holder.deleteDB("delete from T");

    ArmStatementFault(holder.connection.GetFilePath(), 3, StatementFault::IoError);
    EXPECT_EQ(holder.compileMulDB("insert into T values(?, 'a', 'b')", rows), -1);
    DisarmStatementFault();
    EXPECT_EQ(Rows("select A from T order by A"), (std::vector<std::string>{"1", "2"}));
    holder.deleteDB("delete from T");

    // The engine ends the transaction between two runs of one statement.
    ASSERT_EQ(holder.beginTransaction(), 0);
    CppSQLite3Statement insert = holder.connection.PrepareStatement("insert into T values(?, 'a', 'b')");
    insert.BindText(1, "1");
    EXPECT_EQ(insert.Execute(), 1);
    sqlite3_exec(holder.connection.GetConnection(), "ROLLBACK", nullptr, nullptr, nullptr);
    insert.BindText(1, "2");
    EXPECT_THROW(insert.Execute(), CppSQLite3Exception);
    insert.Finalize();
    EXPECT_EQ(holder.rollbackTransaction(), 0);
    EXPECT_EQ(Rows("select A from T"), std::vector<std::string>());
}

// A fault mark's scope: a file's fault leaves the database and the transaction as they were, so a mark
// of the database alone stays clean where a mark of everything beneath the run does not; a fault of the
// database, or a transaction the engine rolled back, marks both.
TEST_F(HolderTest, AFaultMarkCountsTheFilesOnlyInItsScope) {
    ASSERT_EQ(holder.beginTransaction(), 0);
    {
        const CFaultMark database(holder, FaultScope::DatabaseOnly), run(holder);
        NoteFileFault();
        EXPECT_FALSE(database.faulted());
        EXPECT_TRUE(run.faulted());
        EXPECT_TRUE(holder.isInTransaction());
    }
    const CFaultMark database(holder, FaultScope::DatabaseOnly), run(holder);
    ArmStatementFault(holder.connection.GetFilePath(), 1, StatementFault::FullDisk);
    EXPECT_EQ(holder.insertDB("insert into T values(1, 'a', 'b')"), -1);
    DisarmStatementFault();
    EXPECT_TRUE(database.faulted());
    EXPECT_TRUE(run.faulted());
    holder.rollbackTransaction();
}

// A refusal fails the armed write as the data would: that statement alone (a text's earlier statements
// stay done), reads uncounted, no fault of the database, the transaction still open.
TEST_F(HolderTest, ARefusalFailsOneWriteAloneAndLeavesTheTransactionOpen) {
    ASSERT_EQ(holder.beginTransaction(), 0);
    ArmStatementFault(holder.connection.GetFilePath(), 3, StatementFault::Refusal);
    EXPECT_EQ(holder.insertDB("insert into T values(1, 'a', 'b')"), 0);  // write 1
    RowList rows;
    EXPECT_TRUE(holder.tryGetRows("select * from T", rows));
    const unsigned long long faults = CountDatabaseFaults();
    EXPECT_EQ(holder.updateDB("update T set B='c'; delete from T where A=1"), -1);  // writes 2 and 3
    EXPECT_NE(holder.lastError().find("SQLITE_CONSTRAINT"), std::string::npos) << holder.lastError();
    EXPECT_EQ(CountDatabaseFaults(), faults);
    EXPECT_TRUE(holder.isInTransaction());
    EXPECT_EQ(holder.compileDB("insert into T values(?, ?, ?)", {"2"}), 0);  // write 4
    EXPECT_EQ(DisarmStatementFault(), 4);
    EXPECT_EQ(holder.commitTransaction(), 0);
    EXPECT_EQ(Rows("select A, B from T order by A"), (std::vector<std::string>{"1|c", "2|~"}));
}

std::vector<std::string>* g_events = nullptr;

void RecordEvent(StatementEvent event, const std::string& name, sqlite3*) {
    static const char* const kinds[] = {"write", "savepoint", "release", "rollback to", "end"};
    g_events->push_back(kinds[static_cast<int>(event)] + (name.empty() ? "" : " " + name));
}

// The steps of a run are told as their savepoints open and end, each write within them; a savepoint
// carried over a commit opens again in the next transaction, and its roll-back takes back only what
// followed the commit.
TEST_F(HolderTest, StepsAreToldAndACarriedStepGoesOnPastACommit) {
    std::vector<std::string> events;
    g_events = &events;
    ArmStatementFault(holder.connection.GetFilePath(), 0, StatementFault::Refusal);
    ObserveStatementFaultEvents(RecordEvent);
    ASSERT_EQ(holder.beginTransaction(), 0);
    {
        CSavepoint step(holder, "Step", true);
        ASSERT_TRUE(step.IsOpen());
        EXPECT_EQ(holder.insertDB("insert into T values(1, 'a', 'b')"), 0);
        EXPECT_EQ(holder.commitTransaction(), 0);
        EXPECT_EQ(holder.beginTransaction(), 0);
        EXPECT_EQ(holder.insertDB("/* a comment */ insert into T values(2, 'a', 'b')"), 0);
        step.Rollback();
    }
    {
        CSavepoint unit(holder, "unit");
        EXPECT_EQ(holder.insertDB("insert into T values(3, 'a', 'b')"), 0);
        EXPECT_TRUE(unit.Release());
    }
    EXPECT_EQ(holder.commitTransaction(), 0);
    ObserveStatementFaultEvents(nullptr);
    EXPECT_EQ(DisarmStatementFault(), 3);
    EXPECT_EQ(events, (std::vector<std::string>{"savepoint step", "write t", "end", "savepoint step", "write t",
                                                "rollback to step", "release step", "savepoint unit",
                                                "write t", "release unit", "end"}));
    EXPECT_EQ(Rows("select A from T order by A"), (std::vector<std::string>{"1", "3"}));
}

// A roll-back that meets a fault ends the transaction all the same, as the engine's own does: the next
// command can begin its own.
TEST_F(HolderTest, AFaultAtTheRollBackStillEndsTheTransaction) {
    for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk}) {
        ASSERT_EQ(holder.beginTransaction(), 0);
        EXPECT_EQ(holder.insertDB("insert into T values(1, 'a', 'b')"), 0);
        ArmStatementFault(holder.connection.GetFilePath(), 1, kind);
        EXPECT_EQ(holder.rollbackTransaction(), 0);
        DisarmStatementFault();
        EXPECT_FALSE(holder.isInTransaction());
        EXPECT_EQ(Rows("select A from T"), std::vector<std::string>());
    }
}

TEST_F(HolderTest, OpenCreatesAMissingFileAndCloseReopens) {
    CDatabaseHolder other;
    std::string fresh = dir.File("fresh.db");
    EXPECT_TRUE(other.openDB(fresh));
    EXPECT_TRUE(other.createTable("create table X(a)"));
    EXPECT_TRUE(other.closeDB());
    EXPECT_FALSE(other.isOpen());
    EXPECT_TRUE(other.closeDB());
    EXPECT_TRUE(other.openDB(fresh));
    EXPECT_TRUE(other.hasTable("X"));
    EXPECT_FALSE(other.openDB(dir.File("missing/folder/x.db")));
    EXPECT_NE(other.lastError().find("SQLITE_CANTOPEN"), std::string::npos) << other.lastError();
}

}  // namespace
