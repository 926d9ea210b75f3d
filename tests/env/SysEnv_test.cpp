// The environment object: program folder, start-up databases, temporary files, operation log, session.

#include "env/SysEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/CppSQLite3.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/Shell.h"
#include "support/TestReads.h"
#include "util/Files.h"
#include "util/ProgramPath.h"

namespace fs = std::filesystem;

namespace {

TEST(SysEnvPath, ProgramFolder) {
    CGSysEnv::SetAppPath("");
    EXPECT_EQ(CGSysEnv::GetAppPath(), fs::path(GetProgramFilePath()).parent_path().string());
    CTempDir dir;
    CGSysEnv::SetAppPath(dir.Path() + "/");
    EXPECT_EQ(CGSysEnv::GetAppPath(), dir.Path());  // no trailing "/"
    CGSysEnv::SetAppPath(dir.Path() + "/x/../");
    EXPECT_EQ(CGSysEnv::GetAppPath(), dir.Path());
    CGSysEnv::SetAppPath("");
}

// The database as the build makes it (the program folder's copy is the one the program then works in:
// a run of the program before the tests changes it).
TEST(SysEnvBuild, TheBuiltDatabaseReadsInTheShell) {
    std::string db = std::string(TABRON_APPDATA_DIR) + "/DB/tabron.db";
    EXPECT_EQ(RunShellOutput("sqlite3 '" + db + "' 'select ver from csversion order by ver desc limit 1'"),
              "20090415_M\n");
    EXPECT_EQ(RunShellOutput("sqlite3 '" + db + "' 'select count(*) from DE_FILELIST'"), "0\n");
}

class SysEnvStartup : public testing::Test {
  protected:
    // What start-up answers on this program folder.
    std::string Prepare() {
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        return GetSysEnv().PrepareForCommands();
    }
    void TearDown() override {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }
    CAppFolder app;
};

TEST_F(SysEnvStartup, CreatesTheLogDatabaseAndItsTable) {
    ASSERT_EQ(Prepare(), "");
    EXPECT_TRUE(GetSysEnv().mainDbOpen);
    EXPECT_EQ(GetSysEnv().GetServerIP(), "127.0.0.1");
    EXPECT_EQ(GetSysEnv().GetServerName(), "本机");
    ResetSysEnv();
    EXPECT_EQ(RunShellOutput("sqlite3 '" + app.File("DB/log.db") +
                             "' \"select sql from sqlite_master where name='CL_OPERATIONLIST'\""),
              std::string(kCreateOperationListSql) + "\n");
}

TEST_F(SysEnvStartup, KeepsAnExistingLogTable) {
    fs::create_directories(app.File("DB"));
    RunShellOutput("sqlite3 '" + app.File("DB/log.db") + "' 'create table CL_OPERATIONLIST(x)'");
    ASSERT_EQ(Prepare(), "");
    ResetSysEnv();
    EXPECT_EQ(RunShellOutput("sqlite3 '" + app.File("DB/log.db") + "' \"select sql from sqlite_master\""),
              "CREATE TABLE CL_OPERATIONLIST(x)\n");
}

TEST_F(SysEnvStartup, SaysWhatWentWrong) {
    struct Case {
        const char* what;
        void (*spoil)(const CAppFolder&);
        const char* message;
    };
    const Case cases[] = {
        {"no DB folder", [](const CAppFolder& a) { fs::remove_all(a.File("DB")); },
         "不存在、为空或不是数据库"},
        {"no main database", [](const CAppFolder& a) { fs::remove(a.File("DB/tabron.db")); },
         "不存在、为空或不是数据库"},
        {"an empty main database", [](const CAppFolder& a) { a.Write("DB/tabron.db", ""); },
         "不存在、为空或不是数据库"},
        {"a main database that is no database",
         [](const CAppFolder& a) { a.Write("DB/tabron.db", std::string(2048, 'x')); },
         "不存在、为空或不是数据库"},
        {"a main database that is a pipe",
         [](const CAppFolder& a) {
             fs::remove(a.File("DB/tabron.db"));
             mkfifo(a.File("DB/tabron.db").c_str(), 0600);
         },
         "不存在、为空或不是数据库"},
        {"a main database whose header is right but whose pages are not",
         [](const CAppFolder& a) {
             a.Write("DB/tabron.db", std::string("SQLite format 3", 16) + std::string(4000, 'x'));
         },
         "无法读取主数据库"},
        {"a log database that is no database",
         [](const CAppFolder& a) { a.Write("DB/log.db", std::string(2048, 'x')); }, "无法读取日志数据库"},
        {"a log database that is a folder",
         [](const CAppFolder& a) { fs::create_directories(a.File("DB/log.db")); }, "无法打开日志数据库"},
    };
    for (const Case& c : cases) {
        CAppFolder fresh;
        c.spoil(fresh);
        const bool existed = fs::exists(fresh.File("DB/tabron.db"));
        CGSysEnv::SetAppPath(fresh.Path());
        ResetSysEnv();
        std::string message = GetSysEnv().PrepareForCommands();
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        // Told in the program's language: only the file it names is as it is.
        std::string words = message;
        for (const std::string& file : {fresh.File("DB/tabron.db"), fresh.File("DB/log.db")})
            for (size_t at; (at = words.find(file)) != std::string::npos;)
                words.erase(at, file.size());
        EXPECT_EQ(words.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                  std::string::npos)
            << c.what << ": " << message;
        EXPECT_FALSE(GetSysEnv().mainDbOpen) << c.what;
        ResetSysEnv();
        // Start-up never makes an empty database in place of the missing one.
        EXPECT_EQ(fs::exists(fresh.File("DB/tabron.db")), existed) << c.what;
    }
}

class SysEnvTest : public EnvFixture {};

// Points TMPDIR (the system's temporary folder) at a folder of its own while it lives.
class CTmpDirSetting {
  public:
    explicit CTmpDirSetting(const std::string& folder) {
        const char* old = std::getenv("TMPDIR");
        had = old != nullptr;
        if (had)
            previous = old;
        fs::create_directories(folder);
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~CTmpDirSetting() {
        if (had)
            setenv("TMPDIR", previous.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

  private:
    bool had = false;
    std::string previous;
};

TEST_F(SysEnvTest, DeletableTemporaryPaths) {
    std::string tmp = fs::temp_directory_path().string();
    fs::create_directories(app.File("inside"));
    fs::create_symlink("/usr", app.File("inside/link"));
    struct Case {
        std::string path;
        bool deletable;
    };
    const Case cases[] = {
        {app.File("tempDir/a.txt"), true},
        {app.File("inside"), true},
        {app.File("inside/link"), true},         // the link itself, not what it points to
        {app.File("inside/link/share"), false},  // through a link out of the folder
        {tmp + "/tabron-x/y", true},
        {"", false},
        {"tempDir/a.txt", false},  // relative
        {app.Path(), false},       // the program folder itself
        {app.Path() + "/", false},
        {app.Path() + "/inside/..", false},
        {tmp, false},                              // the temporary folder itself
        {app.Path() + "/../../usr/share", false},  // ".." out of the folder
        {"/usr/share", false},
        {"/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGSysEnv::IsDeletableTempPath(c.path), c.deletable) << "[" << c.path << "]";
}

TEST_F(SysEnvTest, RegisteredTemporaryFilesAreDeleted) {
    // Something outside both allowed folders that a wrong row must not reach: a folder made in the
    // temporary folder before the temporary folder is moved into the program folder for this test.
    CTempDir guard;
    fs::path outside = guard.Path();
    fs::create_directories(outside / "sub");
    CTmpDirSetting tmpdir(app.File("tmp"));
    std::string file = app.Write("tempDir/a'b.txt", "x");
    std::string folder = app.Write("tempDir/work/deep/c.txt", "x");
    std::string kept = app.Write("tempDir/kept.txt", "x");
    EXPECT_EQ(Env().ReDeleteTempPathOrFile(file, 0), 1);
    EXPECT_EQ(Env().ReDeleteTempPathOrFile(app.File("tempDir/work"), 1), 1);
    EXPECT_EQ(Env().ReDeleteTempPathOrFile(kept, 2), 1);  // an unknown type deletes nothing
    EXPECT_EQ(Env().ReDeleteTempPathOrFile(outside.string(), 1), 1);
    EXPECT_EQ(Env().ReDeleteTempPathOrFile(app.File("tempDir/../../") + outside.filename().string(), 1), 1);
    EXPECT_EQ(Env().ReDeleteTempPathOrFile("", 1), 1);
    EXPECT_EQ(ReadTable(Env(), "select ID from DE_FILELIST order by ID").GetRowCountOrZero(), 6);

    Env().prefs.keepTempFiles = true;
    EXPECT_EQ(Env().DeleteTempPathOrFile(), 1);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(IsCountZero(Env(), "select count(*) from DE_FILELIST"));

    Env().prefs.keepTempFiles = false;
    EXPECT_EQ(Env().DeleteTempPathOrFile(), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(app.File("tempDir/work")));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(outside / "sub"));
    EXPECT_TRUE(IsCountZero(Env(), "select count(*) from DE_FILELIST"));

    // A registration rolled back with its transaction (as the engine does on a full disk) still has
    // its file deleted.
    const std::string lost = app.Write("tempDir/lost.txt", "x");
    ASSERT_EQ(Env().beginTransaction(), 0);
    EXPECT_EQ(Env().ReDeleteTempPathOrFile(lost, 0), 1);
    EXPECT_EQ(Env().rollbackTransaction(), 0);
    EXPECT_TRUE(IsCountZero(Env(), "select count(*) from DE_FILELIST"));
    EXPECT_EQ(Env().DeleteTempPathOrFile(), 1);
    EXPECT_FALSE(fs::exists(lost));
}

// A list that cannot be read is kept, as both kinds of failure leave it: emptied, it would forget the
// files for good. The next clean-up removes them.
TEST_F(SysEnvTest, AListThatCannotBeReadStaysForTheNextCleanUp) {
    // A row an earlier command left (the items a command registers itself go regardless).
    const std::string file = app.Write("tempDir/left.txt", "x");
    ASSERT_EQ(Env().compileDB("insert into DE_FILELIST (ID,TYPE,NAME) values (1,0,?)", {file}), 0);
    for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk}) {
        ArmStatementFault(Env().connection.GetFilePath(), 1, kind);
        EXPECT_EQ(CGSysEnv::DeleteTempPathFile(), 1);
        DisarmStatementFault();
        EXPECT_TRUE(fs::exists(file));
        EXPECT_FALSE(IsCountZero(Env(), "select count(*) from DE_FILELIST"));
    }
    EXPECT_EQ(CGSysEnv::DeleteTempPathFile(), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(IsCountZero(Env(), "select count(*) from DE_FILELIST"));
}

// A file the command removes goes with its commit: a rollback, or a transaction the engine rolled back,
// keeps it; outside a transaction it goes at once.
TEST_F(SysEnvTest, AFileRemovedForTheCommitGoesOnlyWithIt) {
    const std::string file = app.Write("tempDir/old.js", "x");
    ASSERT_EQ(Env().beginTransaction(), 0);
    EXPECT_TRUE(Env().RemoveFileAtCommit(file));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(Env().rollbackTransaction(), 0);
    Env().EndFilesForCommit(false);
    EXPECT_TRUE(fs::exists(file));

    ASSERT_EQ(Env().beginTransaction(), 0);
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::FullDisk);
    EXPECT_NE(Env().updateDB("delete from DE_FILELIST"), 0);
    DisarmStatementFault();
    EXPECT_FALSE(Env().RemoveFileAtCommit(file));
    EXPECT_NE(Env().commitTransaction(), 0);
    Env().rollbackTransaction();
    Env().EndFilesForCommit(false);
    EXPECT_TRUE(fs::exists(file));

    ASSERT_EQ(Env().beginTransaction(), 0);
    EXPECT_TRUE(Env().RemoveFileAtCommit(file));
    std::string error;
    EXPECT_TRUE(Env().PlaceFilesForCommit(error)) << error;
    EXPECT_EQ(Env().commitTransaction(), 0);
    Env().EndFilesForCommit(true);
    EXPECT_FALSE(fs::exists(file));

    const std::string now = app.Write("tempDir/now.js", "x");
    EXPECT_TRUE(Env().RemoveFileAtCommit(now));
    EXPECT_FALSE(fs::exists(now));
}

// A file offered to the user outlives every clean-up while a page offers it, its row kept; let go, it
// goes at once when a clean-up passed it over, else with the next. The end of the program drops the holds.
TEST_F(SysEnvTest, AFileOfferedToTheUserStaysUntilItIsLetGo) {
    const std::string offered = app.Write("tempDir/查询结果.xlsx", "PK");
    const std::string other = app.Write("tempDir/work.txt", "x");
    const std::string late = app.Write("tempDir/late.txt", "x");
    const std::string ending = app.Write("tempDir/ending.txt", "x");
    for (const std::string& path : {offered, other, late, ending})
        ASSERT_EQ(Env().ReDeleteTempPathOrFile(path, 0), 1);
    // The page names the file as the reply did; another spelling of the same path holds it too.
    CGSysEnv::HoldOfferedFile(offered);
    CGSysEnv::HoldOfferedFile(app.File("tempDir/./late.txt"));
    CGSysEnv::HoldOfferedFile(ending);
    for (int cleanUp = 0; cleanUp < 2; ++cleanUp) {
        EXPECT_EQ(Env().DeleteTempPathOrFile(), 1);
        EXPECT_TRUE(fs::exists(offered));
        EXPECT_FALSE(fs::exists(other));
    }
    EXPECT_EQ(ReadTable(Env(), "select NAME from DE_FILELIST").GetRowCountOrZero(), 3);

    CGSysEnv::ReleaseOfferedFile(offered);
    EXPECT_FALSE(fs::exists(offered));
    CGSysEnv::ReleaseOfferedFile(offered);  // let go twice: nothing more

    // Offered after the last clean-up: let go, it waits for the next, as any registered file.
    const std::string fresh = app.Write("tempDir/fresh.txt", "x");
    ASSERT_EQ(Env().ReDeleteTempPathOrFile(fresh, 0), 1);
    CGSysEnv::HoldOfferedFile(fresh);
    CGSysEnv::ReleaseOfferedFile(fresh);
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(Env().DeleteTempPathOrFile(), 1);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(late));

    // A file never registered is not deleted by letting it go.
    const std::string mine = app.Write("tempDir/mine.txt", "x");
    CGSysEnv::HoldOfferedFile(mine);
    EXPECT_EQ(Env().DeleteTempPathOrFile(), 1);
    CGSysEnv::ReleaseOfferedFile(mine);
    EXPECT_TRUE(fs::exists(mine));

    CGSysEnv::ForgetOfferedFiles();
    EXPECT_EQ(Env().DeleteTempPathOrFile(), 1);
    EXPECT_FALSE(fs::exists(late));
    EXPECT_FALSE(fs::exists(ending));
    EXPECT_TRUE(IsCountZero(Env(), "select count(*) from DE_FILELIST"));
}

// A command's transaction that the engine rolls back (a full disk) takes the registry rows along: the
// items go all the same.
TEST_F(SysEnvTest, TemporaryFilesGoWhenTheirRowsWereRolledBack) {
    std::string file = app.Write("tempDir/run.txt", "x");
    std::string folder = app.Write("tempDir/run/c.txt", "x");
    ASSERT_EQ(Env().beginTransaction(), 0);
    EXPECT_EQ(Env().ReDeleteTempPathOrFile(file, 0), 1);
    EXPECT_EQ(Env().ReDeleteTempPathOrFile(app.File("tempDir/run"), 1), 1);
    Env().rollbackTransaction();
    EXPECT_TRUE(IsCountZero(Env(), "select count(*) from DE_FILELIST"));
    EXPECT_EQ(Env().DeleteTempPathOrFile(), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(app.File("tempDir/run")));
}

// A file written after the engine rolled the command's transaction back is refused: it never takes its
// place.
TEST_F(SysEnvTest, FilesAfterALostTransactionNeverTakeTheirPlace) {
    const std::string path = app.File("out.txt");
    const std::string written = app.Write("zipped.tmp", "y");
    ASSERT_EQ(Env().beginTransaction(), 0);
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::FullDisk);
    EXPECT_NE(Env().updateDB("update KM_VID set MAX_VALUE=MAX_VALUE"), 0);
    DisarmStatementFault();
    ASSERT_TRUE(Env().isTransactionLost());
    EXPECT_FALSE(Env().WriteFileForCommit(path, "wb", "x"));
    EXPECT_FALSE(Env().PlaceFileAtCommit(written, path + "2"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + "2"));
    EXPECT_NE(Env().commitTransaction(), 0);
    Env().rollbackTransaction();
    Env().EndFilesForCommit(false);
    EXPECT_FALSE(fs::exists(path));
    for (const auto& entry : fs::directory_iterator(app.File("")))
        EXPECT_EQ(entry.path().string().find(".writing"), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(path + "2"));
}

// The files a reply names take their names before the commit; a failed commit, or a file that cannot
// take its name, puts every one back as it was, and nothing is left beside them.
TEST_F(SysEnvTest, FilesTakeTheirNamesBeforeTheCommitAndGoBackWhenItFails) {
    const std::string replaced = app.Write("out/a.txt", "old");
    const std::string added = app.File("out/b.txt");
    const std::string folder = app.Write("out/c.txt/inside", "x");  // no file can take this name
    const auto left = [&] {
        StringList names;
        for (const auto& entry : fs::directory_iterator(app.File("out")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return JoinQuotedList(names);
    };
    std::string error;

    ASSERT_EQ(Env().beginTransaction(), 0);
    ASSERT_TRUE(Env().WriteFileForCommit(replaced, "wb", "new"));
    ASSERT_TRUE(Env().WriteFileForCommit(added, "wb", "b"));
    EXPECT_EQ(ReadWholeFile(replaced), "old");
    ASSERT_TRUE(Env().PlaceFilesForCommit(error)) << error;
    EXPECT_EQ(ReadWholeFile(replaced), "new");
    EXPECT_EQ(ReadWholeFile(added), "b");
    Env().rollbackTransaction();  // as a failed commit ends
    Env().EndFilesForCommit(false);
    EXPECT_EQ(ReadWholeFile(replaced), "old");
    EXPECT_FALSE(fs::exists(added));
    EXPECT_EQ(left(), "\"a.txt\",\"c.txt\"");

    ASSERT_EQ(Env().beginTransaction(), 0);
    ASSERT_TRUE(Env().WriteFileForCommit(replaced, "wb", "new"));
    ASSERT_TRUE(Env().WriteFileForCommit(app.File("out/c.txt"), "wb", "c"));
    EXPECT_FALSE(Env().PlaceFilesForCommit(error));
    EXPECT_NE(error.find("c.txt"), std::string::npos) << error;
    EXPECT_EQ(ReadWholeFile(replaced), "old");
    Env().rollbackTransaction();
    Env().EndFilesForCommit(false);
    EXPECT_EQ(ReadWholeFile(replaced), "old");
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_EQ(left(), "\"a.txt\",\"c.txt\"");

    ASSERT_EQ(Env().beginTransaction(), 0);
    ASSERT_TRUE(Env().WriteFileForCommit(replaced, "wb", "first"));
    ASSERT_TRUE(Env().WriteFileForCommit(replaced, "wb", "second"));
    ASSERT_TRUE(Env().PlaceFilesForCommit(error)) << error;
    ASSERT_EQ(Env().commitTransaction(), 0);
    Env().EndFilesForCommit(true);
    EXPECT_EQ(ReadWholeFile(replaced), "second");
    EXPECT_EQ(left(), "\"a.txt\",\"c.txt\"");
}

TEST_F(SysEnvTest, TimeCostRecordWritesTraceRows) {
    Env().TimeCostRecord("--ExeSinCheck", "off");
    Env().prefs.isLogging = true;
    Env().TimeCostRecord("mainPage_trackSession", "skipped");
    Env().TimeCostRecord("--ExeSinCheck", "ExeSinCheck开始");
    Env().TimeCostRecord("-- --it's", "a\\b");
    CppSQLite3Table rows =
        ReadTable(Env().logDb,
                  "select operId, operName, input, output is null, endopertime is null, typeof(exetime), "
                  "beginopertime from CL_OPERATIONLIST order by operId");
    ASSERT_EQ(rows.GetRowCountOrZero(), 2);
    EXPECT_EQ(rows.GetCellText(0), "1");
    EXPECT_EQ(rows.GetCellText(1), "--ExeSinCheck");
    EXPECT_EQ(rows.GetCellText(2), "ExeSinCheck开始");
    EXPECT_EQ(rows.GetCellText(3), "1");
    EXPECT_EQ(rows.GetCellText(4), "1");
    EXPECT_EQ(rows.GetCellText(5), "integer");
    EXPECT_EQ(rows.GetCellText(6).size(), 19u);  // "2024-03-05 08:09:10"
    rows.SelectRow(1);
    EXPECT_EQ(rows.GetCellText(0), "2");
    EXPECT_EQ(rows.GetCellText(1), "-- --it's");
    EXPECT_EQ(rows.GetCellText(2), "a\\b");
}

TEST_F(SysEnvTest, SessionLookups) {
    Env().insertDB(
        "insert into US_USER(USR_ID, LOGIN_NAME) values(7, 'o''neil'), (8, 'x');"
        "insert into US_ROLE(ROLE_ID, ROLE_TYPE) values(13, 1), (14, 2)");
    Env().SetLoginName("o'neil");
    EXPECT_EQ(Env().GetLoginName(), "o'neil");
    EXPECT_EQ(Env().GetCurrentUserID(), "7");
    Env().SetLoginName("x' or '1'='1");
    EXPECT_EQ(Env().GetCurrentUserID(), "");

    struct Case {
        const char* role;
        int manager;
    };
    const Case cases[] = {{"13", 1}, {"14", 0}, {"", 0}, {"99", 0}, {"13 or 1=1", 0}};
    for (const Case& c : cases) {
        Env().SetUserRoleId(c.role);
        bool manager = !c.manager;
        EXPECT_TRUE(Env().TryIsUserSpeManager(manager));
        EXPECT_EQ(manager, c.manager == 1) << c.role;
    }
    // A role that cannot be read is no answer, manager or not.
    Env().SetUserRoleId("13");
    bool manager = false;
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
    EXPECT_FALSE(Env().TryIsUserSpeManager(manager));
    DisarmStatementFault();
}

TEST_F(SysEnvTest, HolderLessOperationsUseTheMainDatabase) {
    EXPECT_EQ(compileSinDB("insert into DE_FILELIST (ID,TYPE,NAME) values (?,?,?)", {"5", "0", "/tmp/x"}), 0);
    EXPECT_EQ(compileSinDB("insert into Missing values (?)", {"1"}), -1);
    RowList rows = ReadMainRows("select ID, NAME, NULL from DE_FILELIST");
    EXPECT_EQ(rows, (RowList{{"5", "/tmp/x", ""}}));
    rows = {{"left over"}};
    EXPECT_FALSE(GetMainDatabase().tryGetRows("select * from Missing", rows))
        << "a failed read is no empty one";
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(CDatabaseHolder::vacuumDB(), 0);
}

}  // namespace

// A log commit refused by another reader's lock must not leave the log's transaction open: the row is
// lost, but the rows after it are written.
TEST_F(SysEnvTest, AFailedLogCommitDoesNotStopLogging) {
    const std::string logPath = app.File("DB/log.db");
    Env().logDb.closeDB();
    Env().logDb.connection.SetBusyTimeout(50);
    ASSERT_TRUE(Env().logDb.openDB(logPath));
    {
        CDatabaseHolder reader;
        ASSERT_TRUE(reader.openDB(logPath));
        ASSERT_EQ(reader.beginTransaction(), 0);
        ReadTable(reader, "select count(*) from CL_OPERATIONLIST");  // holds a shared lock
        Env().AddOperationLogRow("lost", "", 0);
        reader.rollbackTransaction();
    }
    Env().AddOperationLogRow("kept", "", 0);
    CppSQLite3Table rows = ReadTable(Env().logDb, "select operName from CL_OPERATIONLIST");
    ASSERT_EQ(rows.GetRowCountOrZero(), 1);
    EXPECT_EQ(rows.GetCellText(0), "kept");
}
