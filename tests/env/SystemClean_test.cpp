// The clean-up command: registered temporary files, the three work folders, the import work tables
// and the vacuum; nothing else is touched.

#include "env/SystemClean.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/Shell.h"
#include "support/TestReads.h"

namespace fs = std::filesystem;

namespace {

// Plants files and tables in a fresh program folder, sends the clean-up command through the
// dispatcher, then checks what is gone and what stays. The database is listed by a separate
// sqlite3 process, so the result does not rest on the program's own connection. A second case runs
// the command with the work folders missing and nothing registered. The last one skips the
// dispatcher and calls the folder deletion directly on folders spelled in another case.
class SystemCleanTest : public EnvFixture {
  protected:
    // LIKE ignores ASCII case, so 'tmp%' lists TMP_RI as well, while the sort is by byte value:
    // upper-case names come before lower-case ones.
    std::string Tables() {
        return RunShellOutput("sqlite3 '" + app.Path() +
                              "/DB/tabron.db' \"select name from sqlite_master where "
                              "type='table' and (name like 'tmp%' or name like 'keep%') order by name\"");
    }
    // EXPECT is used because gtest's ASSERT macros need a function returning void.
    std::string Clean() {
        std::string reply;
        EXPECT_EQ(DispatchCommand("systemClean_cleanGarbage", "{\"ignored\":1}", reply), 1);
        return reply;
    }
    bool Exists(const std::string& relative) { return fs::exists(app.Path() + "/" + relative); }
};

TEST_F(SystemCleanTest, RemovesWhatItShouldAndNothingElse) {
    for (const char* file : {"temp/a.txt", "temp/sub/b.lua", "Import/c.zip", "Export/RuleImpTemp/d/e.txt",
                             "Export/keep.zip", "Export/other/f.txt", "WEBAPP/registered.htm",
                             "WEBAPP/registeredFolder/g.txt", "WEBAPP/unregistered.htm",
                             "temp/upload/0a1b/chosen.zip", "temp/download/2c3d/offered.txt"})
        app.Write(file, "x");
    // The second argument is 0 for the file and 1 for the folder. Both must be registered before
    // the clean-up; unregistered.htm beside them shows that being in WEBAPP is not enough to be
    // deleted.
    ASSERT_EQ(Env().ReDeleteTempPathOrFile(app.Path() + "/WEBAPP/registered.htm", 0), 1);
    ASSERT_EQ(Env().ReDeleteTempPathOrFile(app.Path() + "/WEBAPP/registeredFolder", 1), 1);

    // The import work tables (LIKE ignores case), one whose name needs quoting, and tables that stay.
    ASSERT_EQ(Env().compileDB({"create table tmp_CCHAR_7_1(VID)", "create table tmp_NINT_7_1(VID)",
                               "create table tmp_NFLOAT_7_1(VID)", "create table tmp_RI_7_1(VID)",
                               "create table Tmp_RI_8_2(VID)", "create table \"tmp_RI_9 x\"\"y\"(VID)",
                               "create table TMP_RI(VID)", "create table TMP_INDSUBMIT(VAL)",
                               "create table tmp_importlist(VID)", "create table keep_tmp_RI_1(VID)",
                               "create table tmp_big(V)", "insert into tmp_big select zeroblob(100000)",
                               "insert into tmp_big select V from tmp_big", "drop table tmp_big"}),
              0);
    // Filling and dropping tmp_big leaves its pages on the free list. Without this check the zero
    // expected at the end could hold with no vacuum at all.
    ASSERT_NE(ReadTable(Env(), "pragma freelist_count").GetCellText(0), "0");

    EXPECT_EQ(Clean(), R"({"state":"1","value":"成功"})");

    for (const char* gone : {"temp/a.txt", "temp/sub", "Import/c.zip", "Export/RuleImpTemp/d",
                             "WEBAPP/registered.htm", "WEBAPP/registeredFolder"})
        EXPECT_FALSE(Exists(gone)) << gone;
    // An upload still waits for its command, an offered download for the user.
    for (const char* stays : {"temp", "Import", "Export/RuleImpTemp", "Export/keep.zip", "Export/other/f.txt",
                              "WEBAPP/unregistered.htm", "DB/tabron.db", "temp/upload/0a1b/chosen.zip",
                              "temp/download/2c3d/offered.txt"})
        EXPECT_TRUE(Exists(stays)) << stays;
    EXPECT_TRUE(IsCountZero(Env(), "select count(*) from DE_FILELIST"));
    // TMP_RI stays because nothing follows its RI, unlike tmp_RI_7_1, and keep_tmp_RI_1 because
    // the work-table name is not at its start.
    EXPECT_EQ(Tables(), "TMP_INDSUBMIT\nTMP_RI\nkeep_tmp_RI_1\ntmp_importlist\n");
    EXPECT_EQ(ReadTable(Env(), "pragma freelist_count").GetCellText(0), "0");  // vacuumed
}

TEST_F(SystemCleanTest, MissingFoldersAndAnEmptyListStillSucceed) {
    // remove_all returns 0 for a path that does not exist, so this holds whichever folders the
    // fixture made.
    for (const char* folder : {"temp", "Import", "Export"})
        fs::remove_all(app.Path() + "/" + folder);
    EXPECT_EQ(Clean(), R"({"state":"1","value":"成功"})");
    EXPECT_FALSE(Exists("temp"));  // a missing work folder is not created
    EXPECT_FALSE(Exists("Export/RuleImpTemp"));
}

}  // namespace

TEST(SystemCleanFolders, WorkFoldersAreFoundWithoutRegardToCase) {
    // This tells something only on a case-sensitive file system; elsewhere TEMP and temp are the
    // same folder.
    CFreshEnv fresh;
    CAppFolder& app = fresh.app;
    app.Write("TEMP/a.txt", "a");
    app.Write("export/ruleimptemp/b.txt", "b");
    app.Write("export/keep.txt", "k");
    DeleteWorkFolders();
    EXPECT_FALSE(fs::exists(app.File("TEMP/a.txt")));
    EXPECT_FALSE(fs::exists(app.File("export/ruleimptemp/b.txt")));
    EXPECT_TRUE(fs::exists(app.File("export/keep.txt")));
}
