// The SQLite wrapper: its error texts and the behaviour of its cursor and table.

#include "db/CppSQLite3.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/TempDir.h"
#include "util/FileIo.h"

namespace {

// Runs an operation expected to raise; answers the exception's code and message.
template <typename Operation>
std::pair<int, std::string> Raised(Operation operation) {
    try {
        operation();
    } catch (const CppSQLite3Exception& error) {
        return {error.GetErrorCode(), error.GetErrorMessage()};
    }
    ADD_FAILURE() << "nothing was raised";
    return {-1, ""};
}

TEST(CppSQLite3, ErrorTexts) {
    CppSQLite3DB closed;
    EXPECT_EQ(Raised([&] { closed.ExecuteSql("select 1"); }),
              std::make_pair(1000, std::string("CPPSQLITE_ERROR[1000]: Database not open")));
    EXPECT_EQ(Raised([&] { closed.HasTable("t"); }).second, "CPPSQLITE_ERROR[1000]: Database not open");

    CppSQLite3DB db;
    db.Open(":memory:");
    // A compile failure carries the engine's code and an empty text.
    EXPECT_EQ(Raised([&] { db.PrepareStatement("selec 1"); }),
              std::make_pair(1, std::string("SQLITE_ERROR[1]: ")));
    // Executed statements carry the engine's own message.
    EXPECT_EQ(Raised([&] { db.ExecuteSql("insert into missing values(1)"); }),
              std::make_pair(1, std::string("SQLITE_ERROR[1]: no such table: missing")));
    // A SELECT that yields a row is no statement to execute: the reset's code is SQLITE_OK.
    CppSQLite3Statement select = db.PrepareStatement("select 1");
    EXPECT_EQ(Raised([&] { select.Execute(); }).first, 0);
    EXPECT_EQ(Raised([&] { db.QueryScalarInt("select 1 where 0"); }).second,
              "CPPSQLITE_ERROR[1000]: Invalid scalar query");

    CppSQLite3Statement finalized = db.PrepareStatement("select 1");
    finalized.Finalize();
    EXPECT_EQ(Raised([&] { finalized.Execute(); }).second,
              "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");

    struct Name {
        int code;
        const char* name;
    };
    const Name names[] = {{0, "SQLITE_OK"},      {5, "SQLITE_BUSY"},       {25, "SQLITE_RANGE"},
                          {26, "UNKNOWN_ERROR"}, {-1, "UNKNOWN_ERROR"},    {100, "SQLITE_ROW"},
                          {101, "SQLITE_DONE"},  {1000, "CPPSQLITE_ERROR"}};
    for (const Name& n : names)
        EXPECT_STREQ(CppSQLite3Exception::GetErrorCodeName(n.code), n.name) << n.code;
}

// Faults of the database itself are counted, on every road they are raised by (an import catches its
// own); statements the engine refuses are not.
TEST(CppSQLite3, DatabaseFaultsAreCountedRefusalsAreNot) {
    CTempDir dir;
    CppSQLite3DB db;
    db.Open(dir.File("faults.db"));
    db.ExecuteSql("create table T(a primary key)");
    db.ExecuteSql("insert into T values(1)");
    const struct {
        const char* what;
        std::function<void()> operation;
        bool fault;
    } cases[] = {
        {"a missing table", [&] { db.ExecuteSql("insert into missing values(1)"); }, false},
        {"a constraint", [&] { db.ExecuteSql("insert into T values(1)"); }, false},
        {"the wrapper's own refusal", [&] { db.QueryScalarInt("select 1 where 0"); }, false},
        {"an I/O error",
         [&] {
             ArmStatementFault(db.GetFilePath(), 1, StatementFault::IoError);
             db.ExecuteSql("insert into T values(2)");
         },
         true},
        {"a full disk",
         [&] {
             ArmStatementFault(db.GetFilePath(), 1, StatementFault::FullDisk);
             db.LoadTable("select * from T");
         },
         true},
        {"an extended I/O code", [] { throw CppSQLite3Exception(266, "read"); }, true},
    };
    for (const auto& c : cases) {
        const unsigned long long before = CountDatabaseFaults();
        try {
            c.operation();
        } catch (const CppSQLite3Exception&) {
        }
        DisarmStatementFault();
        EXPECT_EQ(CountDatabaseFaults(), before + (c.fault ? 1 : 0)) << c.what;
    }
}

// A script's connection tells its faults as text: those are counted as the engine's faults, while a
// statement the data refuses and a script's own error are not.
TEST(CppSQLite3, TextsOfTheEngineFaultsAreCounted) {
    const struct {
        const char* text;
        bool fault;
    } cases[] = {
        {"执行sql失败：LuaSQL: disk I/O error", true},
        {"查询条件有问题或有不支持的关键字:执行sql失败：luasql: disk i/o error", true},
        {"LuaSQL: database or disk is full", true},
        {"database disk image is malformed", true},
        {"attempt to write a readonly database", true},
        {"database is locked", true},
        {"执行sql失败：LuaSQL: unable to open database: DB/data3_TJ.db", true},
        {"执行sql失败：LuaSQL: no such table: dat_1_201003", false},
        {"UNIQUE constraint failed: T.A", false},
        {"汇总表S1需要重新编译", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const unsigned long long before = CountDatabaseFaults();
        EXPECT_EQ(NoteEngineFaultText(c.text), c.fault) << c.text;
        EXPECT_EQ(CountDatabaseFaults(), before + (c.fault ? 1 : 0)) << c.text;
    }
    // A fault of a file a command reads or writes beside its databases counts among the run's faults,
    // not the databases': a step that records its failure may fail alone for it.
    const unsigned long long before = CountDatabaseFaults(), runBefore = CountRunFaults();
    NoteFileFault();
    EXPECT_EQ(CountDatabaseFaults(), before);
    EXPECT_EQ(CountRunFaults(), runBefore + 1);
}

TEST(CppSQLite3, StatementsQueriesAndTables) {
    CppSQLite3DB db;
    db.Open(":memory:");
    EXPECT_EQ(db.ExecuteSql("create table T(A INTEGER, B TEXT); insert into T values(1, NULL)"), 0);

    CppSQLite3Statement insert = db.PrepareStatement("insert into T values(?, ?)");
    insert.BindInt(1, 2);
    insert.BindText(2, "");  // an empty text stays a text
    EXPECT_EQ(insert.Execute(), 1);
    insert.BindInt(1, 3);
    insert.BindText(2, "统计");
    EXPECT_EQ(insert.Execute(), 1);

    CppSQLite3Query query = db.OpenQuery("select A, B from T order by A");
    EXPECT_EQ(query.GetFieldCount(), 2);
    EXPECT_EQ(query.GetFieldName(1), "B");
    EXPECT_EQ(query.GetFieldType(1), 5);  // NULL
    query.StepNext();
    EXPECT_EQ(query.GetFieldType(1), 3);  // the empty text
    query.StepNext();
    EXPECT_EQ(query.GetFieldText(1), "统计");
    query.StepNext();
    EXPECT_TRUE(query.IsEof());
    EXPECT_THROW(query.GetFieldText(2), CppSQLite3Exception);

    CppSQLite3Table table = db.LoadTable("select A, B, 1.5 as F from T order by A");
    EXPECT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetColumnName(2), "F");
    EXPECT_EQ(table.GetCellText(1), "");  // NULL
    EXPECT_TRUE(table.IsCellEmpty(1));
    EXPECT_EQ(table.GetCellInt(1), 0);
    EXPECT_EQ(table.GetCellFloat(1, -1.0), -1.0);
    EXPECT_EQ(table.GetCellFloat(2, -1.0), 1.5);
    table.SelectRow(2);
    EXPECT_EQ(table.GetCellStringByName("B"), "统计");
    EXPECT_EQ(table.GetCellIntByName("A"), 3);
    EXPECT_THROW(table.GetCellText(3), CppSQLite3Exception);
    EXPECT_THROW(table.SelectRow(3), CppSQLite3Exception);
    EXPECT_THROW(table.GetCellTextByName("b"), CppSQLite3Exception);  // names match exactly

    CppSQLite3Table moved;
    moved.TakeOver(table);
    EXPECT_EQ(moved.GetRowCount(), 3);
    EXPECT_EQ(table.GetRowCountOrZero(), 0);
    EXPECT_THROW(table.GetRowCount(), CppSQLite3Exception);  // "Null Results pointer"
}

TEST(CppSQLite3, HasTableMatchesTheNameExactly) {
    CppSQLite3DB db;
    db.Open(":memory:");
    db.ExecuteSql("create table T1(a); create table \"it's\"(a)");
    EXPECT_TRUE(db.HasTable("T1"));
    EXPECT_FALSE(db.HasTable("t1"));
    EXPECT_TRUE(db.HasTable("it's"));  // the name is bound, never pasted
    EXPECT_FALSE(db.HasTable("x' or '1'='1"));
}

TEST(CppSQLite3, OpenFailsWhereNoFileCanBe) {
    CTempDir dir;
    CppSQLite3DB db;
    std::pair<int, std::string> raised = Raised([&] { db.Open(dir.File("no/such/folder/x.db")); });
    EXPECT_EQ(raised.first, 14);  // SQLITE_CANTOPEN
    EXPECT_FALSE(db.IsOpen());
}

}  // namespace
