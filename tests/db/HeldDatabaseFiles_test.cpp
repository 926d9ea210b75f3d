// A database's files are never opened beside the engine: closing any descriptor of a file drops every
// lock the process holds on it, the engine's included, and another process could then write the same
// pages while this one still thinks it holds them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "db/DatabaseHolder.h"
#include "support/TempDir.h"
#include "util/DatabaseFiles.h"
#include "util/FileIo.h"
#include "util/FilePlacement.h"

namespace {

// Whether another process sees this one holding the engine's write lock (its RESERVED byte) on the file.
bool IsWriteLockSeenFromAnotherProcess(const std::string& path) {
    const pid_t holder = getpid();
    const pid_t child = fork();
    if (child == 0) {
        const int file = open(path.c_str(), O_RDONLY);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000001;  // the engine's RESERVED byte
        lock.l_len = 1;
        const bool held = file >= 0 && fcntl(file, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK &&
                          lock.l_pid == holder;
        _exit(held ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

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

// A commit the engine refuses (another process reading) is rolled back at once: no transaction, and
// no lock, is left behind it.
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
    for (const EDatabaseBreak rule : {EDatabaseBreak::kNone, EDatabaseBreak::kFailedCommitLeftOpen}) {
        SCOPED_TRACE(rule == EDatabaseBreak::kNone ? "as built" : "broken on purpose");
        CppSQLite3Query open = reader.connection.OpenQuery("select A from T");  // a read lock
        ASSERT_EQ(database.beginTransaction(), 0);
        ASSERT_EQ(database.insertDB("insert into T values ('x')"), 0);
        BreakDatabaseRule(rule);
        EXPECT_NE(database.commitTransaction(), 0);
        database.rollbackTransaction();
        BreakDatabaseRule(EDatabaseBreak::kNone);
        EXPECT_EQ(database.isInTransaction(), rule != EDatabaseBreak::kNone);
        EXPECT_EQ(IsWriteLockSeenFromAnotherProcess(path), rule != EDatabaseBreak::kNone);
        open.Finalize();
        database.rollbackTransaction();
    }
}
