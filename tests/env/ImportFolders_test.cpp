/*
 * Tests the unpacking of import archives into temporary folders, the JSON listing of a folder's
 * files and the dropping of one task's temporary tables. Archives are built by a Python script, so
 * their content does not depend on the code under test. The folder name that UnzipToTempFolder
 * returns goes straight into ListFolderFilesJson, and both answer with an empty string when there
 * is nothing to give. The table test works on the database alone and reads the surviving names
 * from sqlite_master.
 */
#include "env/ImportFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "env/ImportTempTables.h"
#include "support/EnvFixture.h"
#include "support/Shell.h"
#include "support/TestReads.h"
#include "util/Files.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the caller goes on. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

// An archive written by the outside Python zip module: members are (name, content) pairs in Python syntax.
void MakeArchive(const std::string& folder, const std::string& archive, const std::string& members) {
    // The members are pasted into a Python list, and each name is stored as given, which lets a
    // test put "../" into an archive.
    WriteBytes(folder + "/make.py", "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nfor n,c in [" +
                                        members + "]:\n  z.writestr(zipfile.ZipInfo(n),c)\nz.close()\n");
    ASSERT_EQ(RunShell("python3 '" + folder + "/make.py' '" + archive + "'"), 0);
}

}  // namespace

class ImportFoldersTest : public EnvFixture {};

TEST_F(ImportFoldersTest, EachUnzipGetsAFreshRegisteredFolder) {
    const std::string archive = app.Path() + "/pkg.zip";
    MakeArchive(app.Path(), archive, "('b.txt','2'),('a.txt','1')");
    // Two calls within one second must not share (and empty or mix) one folder.
    std::string first = UnzipToTempFolder(archive);
    // Blanks around the archive path must not matter.
    std::string second = UnzipToTempFolder(" " + archive + " ");
    ASSERT_NE(first, "");
    ASSERT_NE(second, "");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(app.Path() + "/temp/", 0), 0u) << first;
    EXPECT_EQ(first.back(), '/');
    // The archive holds b.txt before a.txt, so the listing is sorted and not in archive order.
    EXPECT_EQ(ListFolderFilesJson(first), R"(["a.txt","b.txt"])");
    EXPECT_EQ(ListFolderFilesJson(second), R"(["a.txt","b.txt"])");
    // Each of the two calls must have left its own row in DE_FILELIST.
    RowList registered = ReadRows(Env(), "select count(*) from DE_FILELIST");
    ASSERT_FALSE(registered.empty());
    EXPECT_EQ(registered[0][0], "2");
}

TEST_F(ImportFoldersTest, AnArchiveLeavingItsFolderOrMissingGivesNoFolder) {
    const std::string archive = app.Path() + "/evil.zip";
    // One member that leaves the folder refuses the whole archive, even though ok.txt is harmless.
    // From a folder directly under temp, "../escaped.txt" would land in temp itself.
    MakeArchive(app.Path(), archive, "('ok.txt','1'),('../escaped.txt','x')");
    EXPECT_EQ(UnzipToTempFolder(archive), "");
    EXPECT_FALSE(fs::exists(app.Path() + "/temp/escaped.txt"));
    EXPECT_EQ(UnzipToTempFolder(app.Path() + "/missing.zip"), "");
}

TEST_F(ImportFoldersTest, FolderListingIsFilesOnlyInByteOrderAndEscaped) {
    const std::string folder = app.Path() + "/list/";
    fs::create_directories(folder + "sub");
    EXPECT_EQ(ListFolderFilesJson(folder), "");  // only a sub-folder: no file
    WriteBytes(folder + "b\"q.txt", "");
    WriteBytes(folder + "B.txt", "");
    WriteBytes(folder + "统计.txt", "");
    // Byte order puts "B" (0x42) before "b" (0x62), and the Chinese name, whose first byte is
    // above ASCII, last.
    EXPECT_EQ(ListFolderFilesJson(folder), R"(["B.txt","b\"q.txt","统计.txt"])");
    EXPECT_EQ(ListFolderFilesJson(app.Path() + "/none/"), "");
}

TEST_F(ImportFoldersTest, TaskTempTablesDropOnlyThatTasksTables) {
    // Task 1 owns five of these ten tables, Tmp_RI_1_1 included despite its capital. The others
    // are near misses: task 12 starts with the same digit, and tmpXCCHARX1X1 and tmp_RIX1_1 would
    // match if "_" acted as the LIKE wildcard for any one character.
    for (const char* name : {"tmp_CCHAR_1_1", "tmp_NINT_1_2", "tmp_NFLOAT_1_1", "Tmp_RI_1_1", "tmp_CCHAR_12_1",
                             "tmp_RI_12_1", "tmp_RIX1_1", "tmpXCCHARX1X1", "T_PriUni_Err_1_F1", "T_PriUni_Err_12_F1"})
        ASSERT_EQ(Env().updateDB(std::string("create table \"") + name + "\"(a)"), 0) << name;
    DropTaskImportTempTables(1);
    DropTaskPackageErrorTables(1);
    RowList left = ReadRows(
        Env(),
        "select name from sqlite_master where type='table' and (name like 'tmp%' or name like 'T_PriUni%') "
        "order by name");
    StringList names;
    for (const StringList& row : left)
        names.push_back(row[0]);
    // "X" sorts before "_" in byte order, hence tmpXCCHARX1X1 before the tmp_ names.
    EXPECT_EQ(names, (StringList{"T_PriUni_Err_12_F1", "tmpXCCHARX1X1", "tmp_CCHAR_12_1", "tmp_RIX1_1", "tmp_RI_12_1"}));
}
