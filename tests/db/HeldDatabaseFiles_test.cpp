// A database's files are never opened beside the engine: closing any descriptor of a file drops every
// lock the process holds on it, the engine's included, and another process could then write the same
// pages while this one still thinks it holds them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/DatabaseHolder.h"
#include "support/DatabaseLocks.h"
#include "support/TempDir.h"
#include "util/DatabaseFiles.h"
#include "util/FileIo.h"
#include "placement/FilePlacement.h"

TEST(HeldDatabaseFiles, TheFileLayerRefusesWhatAConnectionHoldsAndTheLocksStay) {
    CTempDir dir;
    const std::string path = dir.File("held.db");
    CDatabaseHolder database;
    ASSERT_TRUE(database.openDB(path));
    ASSERT_EQ(database.insertDB("create table T(A TEXT)"), 0);
    ASSERT_EQ(database.beginTransaction(), 0);
    ASSERT_EQ(database.insertDB("insert into T values ('x')"), 0);
    ASSERT_TRUE(IsWriteLockSeenFromAnotherProcess(path));

    // The database and its journal, through every reader and writer that opens a file by name.
    for (const std::string& file : {path, path + "-journal"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(IsHeldDatabaseFile(file));
        CFileReader reader;
        EXPECT_FALSE(reader.Open(file));
        std::string bytes;
        EXPECT_NE(ReadWholeFile(file, bytes), FileReadFailure::kNone);
        EXPECT_NE(ProbeFileForReading(file), FileReadFailure::kNone);
        EXPECT_FALSE(SyncFile(file));
        EXPECT_FALSE(CopyWholeFile(file, dir.File("copy")));
        CFileIdentity identity;
        EXPECT_FALSE(ReadFileIdentity(file, identity));
        CFileWriter appender;
        EXPECT_FALSE(appender.Open(file, FileWriteMode::kAppend));
        EXPECT_TRUE(IsWriteLockSeenFromAnotherProcess(path));
    }

    ASSERT_EQ(database.commitTransaction(), 0);
    // A connection of its own on the same file is the engine's: the locks stay as they are.
    CDatabaseHolder second;
    ASSERT_TRUE(second.openDBReadOnly(path));
    second.closeDB();
    database.closeDB();
    EXPECT_FALSE(IsHeldDatabaseFile(path));
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(path, bytes), FileReadFailure::kNone);
    EXPECT_EQ(bytes.rfind("SQLite format 3", 0), 0u);
}

// The decider's connection opens a database only as it stands: a missing file is not made.
TEST(HeldDatabaseFiles, AReadOnlyOpeningMakesNoFile) {
    CTempDir dir;
    CDatabaseHolder database;
    EXPECT_FALSE(database.openDBReadOnly(dir.File("missing.db")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));
}

// A commit the engine refuses (another process reading) is rolled back by commitTransaction itself: as it
// answers, before any roll-back of its caller, no transaction is open and another connection, or another
// process, may begin writing. The rule broken on purpose shows that the checks see one left open.
TEST(HeldDatabaseFiles, AFailedCommitLeavesNoTransactionOpen) {
    CTempDir dir;
    const std::string path = dir.File("busy.db");
    CDatabaseHolder database;
    database.connection.SetBusyTimeout(50);
    ASSERT_TRUE(database.openDB(path));
    ASSERT_EQ(database.insertDB("create table T(A TEXT)"), 0);
    ASSERT_EQ(database.insertDB("insert into T values ('a'), ('b')"), 0);
    CDatabaseHolder reader;
    ASSERT_TRUE(reader.openDB(path));
    CDatabaseHolder writer;
    writer.connection.SetBusyTimeout(0);
    ASSERT_TRUE(writer.openDB(path));
    for (const EDatabaseBreak rule : {EDatabaseBreak::kNone, EDatabaseBreak::kFailedCommitLeftOpen}) {
        const bool broken = rule != EDatabaseBreak::kNone;
        SCOPED_TRACE(broken ? "broken on purpose" : "as built");
        CppSQLite3Query open = reader.connection.OpenQuery("select A from T");  // a read lock
        ASSERT_EQ(database.beginTransaction(), 0);
        ASSERT_EQ(database.insertDB("insert into T values ('x')"), 0);
        BreakDatabaseRule(rule);
        EXPECT_NE(database.commitTransaction(), 0);
        BreakDatabaseRule(EDatabaseBreak::kNone);

        EXPECT_EQ(database.isInTransaction(), broken);  // the engine's autocommit state
        EXPECT_EQ(database.isTransactionLost(), !broken);
        EXPECT_EQ(IsWriteLockSeenFromAnotherProcess(path), broken);
        EXPECT_EQ(CanAnotherProcessBeginWriting(path), !broken);
        EXPECT_EQ(writer.beginTransaction() == 0, !broken);
        writer.rollbackTransaction();

        open.Finalize();
        database.rollbackTransaction();  // the caller's (skipped once when broken)
        database.rollbackTransaction();
        EXPECT_FALSE(database.isInTransaction());
        EXPECT_EQ(reader.queryToJson("select count(*) from T", 8, 0), R"("value":[["2"]])");
    }
}
