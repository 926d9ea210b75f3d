// Query export to a text file in the system code page, read back by an outside decoder.

#include "env/QueryExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/Shell.h"
#include "support/TestReads.h"

namespace fs = std::filesystem;

namespace {

// Exports query results to text files and checks the bytes that reach the disk. Before each test a
// table T is filled with two rows, one holding Chinese text and a null, and a temp folder is made
// under the application folder. The tests then run the export with a chosen separator and compare
// its return code, the file's content and, where stray files matter, the number of entries in that
// folder.
class QueryExportTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_EQ(
            Env().compileDB({"create table T(ID, NAME, NOTE)", "insert into T values (1, '中文名', null)",
                             "insert into T values (2, 'b', 'x')"}),
            0);
        target = app.Path() + "/temp/users.txt";
        fs::create_directories(app.Path() + "/temp");
    }
    // The file decoded from the system code page by Python, as UTF-8.
    std::string DecodeGbk(const std::string& path) {
        // Python writes to the binary stdout, so CR LF passes through unchanged and the locale has
        // no say. The path stands in single quotes and must not contain one itself.
        return RunShellOutput(
            "python3 -c \"import sys; sys.stdout.buffer.write(open(sys.argv[1], 'rb')"
            ".read().decode('gbk').encode('utf-8'))\" '" +
            path + "'");
    }
    std::string target;
};

TEST_F(QueryExportTest, RowsInTheSystemCodePageWithTextModeLineEnds) {
    ASSERT_EQ(ExportQueryToTxtFile("select ID, NAME, NOTE from T order by ID", target, '\t'), 0);
    EXPECT_EQ(DecodeGbk(target), "1\t中文名\t\r\n2\tb\tx\r\n");
    EXPECT_NE(ReadWholeFile(target), "1\t中文名\t\r\n2\tb\tx\r\n");  // not left as UTF-8
    // No copy in another encoding beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(app.Path() + "/temp"), fs::directory_iterator()), 1);
}

TEST_F(QueryExportTest, AsciiAndEmptyResultsNeedNoConversion) {
    ASSERT_EQ(ExportQueryToTxtFile("select ID, NOTE from T where ID = 2", target, ','), 0);
    // ASCII characters have the same bytes in GBK and UTF-8, so the file is compared without
    // decoding.
    EXPECT_EQ(ReadWholeFile(target), "2,x\r\n");
    std::string empty = app.Path() + "/temp/empty.txt";
    // The condition 0 matches no row, which still counts as success and creates an empty file.
    ASSERT_EQ(ExportQueryToTxtFile("select * from T where 0", empty, '\t'), 0);
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(ReadWholeFile(empty), "");
}

TEST_F(QueryExportTest, AFailureLeavesTheTargetAsItWasAndNothingBesideIt) {
    app.Write("temp/users.txt", "kept");
    EXPECT_EQ(ExportQueryToTxtFile("select nosuchcolumn from T", target, '\t'), -1);
    EXPECT_EQ(ReadWholeFile(target), "kept");
    std::string other = app.Path() + "/temp/other.txt";
    EXPECT_EQ(ExportQueryToTxtFile("select nosuchcolumn from T", other, '\t'), -1);
    EXPECT_FALSE(fs::exists(other));
    // Only users.txt, written at the start of this test, may remain after both failures.
    EXPECT_EQ(std::distance(fs::directory_iterator(app.Path() + "/temp"), fs::directory_iterator()), 1);

    // A whole export replaces the file.
    ASSERT_EQ(ExportQueryToTxtFile("select ID from T order by ID", target, ','), 0);
    EXPECT_EQ(ReadWholeFile(target), "1\r\n2\r\n");
}

}  // namespace
