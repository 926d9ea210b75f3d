// The staging tables of a single-table import and the deletion of the cells it replaces.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "onetable/ImportStaging.h"
#include "onetable/SingleTableImport.h"
#include "support/EnvFixture.h"
#include "support/ReportStore.h"
#include "support/TestReads.h"

namespace {

class ImportStagingTest : public EnvFixture {
  protected:
    // Writes the bytes exactly as given, so tabs, blanks and line ends reach the loader unchanged.
    // A second call with the same name replaces the file.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = app.Path() + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return path;
    }
    RowList Rows(const std::string& sql) { return ReadRows(Env(), sql); }
};

TEST_F(ImportStagingTest, IndexFilesLoadWithTypePeriodAndTimes) {
    // The result is the number of rows loaded; the empty line in the middle is passed over and not
    // counted. Type and period are not in the file but come from the arguments.
    EXPECT_EQ(creatTmpIndexTab("L1", Write("l.txt", "-1\tR1\t11\n\n-2\t北京\t12\n"), "7", "202401"), 2);
    EXPECT_EQ(Rows("select VID, RPT_CODE, MGT_LEVEL, TAB_TYPE_ID, PERIOD, LAST_MODIFY = CREAT_TIME from "
                   "temp.L1 order by VID desc"),
              (RowList{{"-1", "R1", "11", "7", "202401", "1"}, {"-2", "北京", "12", "7", "202401", "1"}}));
    // A second load replaces the table; a repeated VID or a line of four fields fail, an empty file
    // stages nothing.
    EXPECT_EQ(creatTmpIndexTab("L1", Write("l2.txt", "5\tR5\t11\n"), "7", "202401"), 1);
    // A failed load gives -1, which callers can tell from 0, the result for an empty file.
    for (const std::string& text : {std::string("1\tA\t11\n1\tB\t11\n"), std::string("1\tA\t11\tx\n")}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(creatTmpIndexTab("L2", Write("bad.txt", text), "7", "202401"), -1);
    }
    EXPECT_EQ(creatTmpIndexTab("L2", Write("empty.txt", ""), "7", "202401"), 0);
    // Only a plain name is taken for the table. This one fails with -1 before its second half can
    // run, and US_USER is still there.
    EXPECT_EQ(creatTmpIndexTab("L3; drop table US_USER", Write("l3.txt", "5\tR5\t11\n"), "7", "202401"), -1);
    EXPECT_EQ(Rows("select count(*) from sqlite_master where name='US_USER'")[0][0], "1");
}

TEST_F(ImportStagingTest, CellFilesByTypeAndBlanksOnlyOutOfNumbers) {
    const std::string file = Write("d.txt", "1\t0\t0\t2\t 1 234 \n");
    // For a number type the blanks go even from inside the value, so " 1 234 " is stored as the
    // integer 1234. CCHAR keeps every blank. The type is taken in either case.
    EXPECT_EQ(CreateTmpDataTable("D1", file, "nint"), 1);
    EXPECT_EQ(Rows("select VAL, typeof(VAL) from temp.D1"), (RowList{{"1234", "integer"}}));
    EXPECT_EQ(CreateTmpDataTable("D2", file, "CCHAR"), 1);
    EXPECT_EQ(Rows("select VAL from temp.D2"), (RowList{{" 1 234 "}}));
    // DATE is no cell type, and a refused load leaves no table behind either.
    EXPECT_EQ(CreateTmpDataTable("D3", file, "DATE"), -1);
    EXPECT_EQ(Rows("select count(*) from sqlite_temp_master where name='D3'")[0][0], "0");
    EXPECT_EQ(CreateTmpDataTable("D4", Write("e.txt", ""), "NFLOAT"), 0);
    // A cell line needs five fields; this one lacks the value.
    EXPECT_EQ(CreateTmpDataTable("D5", Write("short.txt", "1\t0\t0\t2\n"), "NINT"), -1);
}

// A file of the script's list that fails to load fails the staging: an empty cell table would read as
// "no cells" and the import would delete the stored cells, and an unread error file as "no errors".
TEST_F(ImportStagingTest, AListedFileThatFailsToLoadFailsTheStaging) {
    Write("i.txt", "-1\tR1\t11\n");
    Write("d.txt", "-1\t1\t20\t11\t5\n");
    Write("e.txt", "3\t第4行\tA1\n");
    Write("bad.txt", "-1\t1\n");
    // One listed file is bad at a time. The expected 1 is the single line of i.txt, the index rows
    // staged.
    const struct {
        const char* data;
        const char* error;
        long long staged;
    } cases[] = {{"d.txt", "e.txt", 1}, {"bad.txt", "e.txt", -1}, {"d.txt", "bad.txt", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " " + c.error);
        CImportContext context;
        context.taskId = "9";
        context.tabTypeId = "7";
        context.period = "202401";
        context.workFolder = app.Path() + "/";
        // File names are relative to the work folder, which is why that ends in a slash.
        context.fileRows = {
            {"i.txt", "LIST", "", "1"}, {c.data, "DATA", "NINT", "1"}, {c.error, "ERROR", "", ""}};
        EXPECT_EQ(CreateImportStagingTables(context), c.staged);
        // The error lines are counted only for a staging that succeeded; e.txt has one.
        if (c.staged > 0)
            EXPECT_EQ(context.errorFileRows, 1);
    }
}

TEST_F(ImportStagingTest, ReplacedCellsGoByReportRowOrCell) {
    ASSERT_TRUE(CreatePartitionTables("3"));
    // The columns are report, SID, row, column and value. The last cell has the same place as the
    // first but belongs to report 6, so it must survive all three deletions.
    ASSERT_EQ(
        Env().insertDB("insert into DA_3_NINT values (5,1,2,3,1), (5,1,2,4,2), (5,1,9,3,3), (6,1,2,3,4)"), 0);
    ASSERT_EQ(Env().insertDB("create temp table S (VID, SID, XID, YID, VAL)"), 0);
    ASSERT_EQ(Env().insertDB("insert into temp.S values (5, 1, 2, 3, 0)"), 0);
    // Mode 3 removes the exact cell (5,1,2,3), value 1. Mode 2 then removes the rest of row 2,
    // value 2, and mode 1 what is left of report 5, value 3.
    EXPECT_EQ(DeleteDataBeforeImport(3, "3", "select * from temp.S", "NINT"), 1);
    EXPECT_EQ(Rows("select VAL from DA_3_NINT order by VAL"), (RowList{{"2"}, {"3"}, {"4"}}));
    EXPECT_EQ(DeleteDataBeforeImport(2, "3", "select * from temp.S", "nint"), 1);
    EXPECT_EQ(Rows("select VAL from DA_3_NINT order by VAL"), (RowList{{"3"}, {"4"}}));
    EXPECT_EQ(DeleteDataBeforeImport(1, "3", "select VID from temp.S", "NINT"), 1);
    EXPECT_EQ(Rows("select VAL from DA_3_NINT order by VAL"), (RowList{{"4"}}));
    // A type id that is no plain number and a mode other than 1 to 3 are refused with 0, where a
    // deletion that ran gives 1.
    EXPECT_EQ(DeleteDataBeforeImport(1, "3 or 1=1", "select VID from temp.S", "NINT"), 0);
    EXPECT_EQ(DeleteDataBeforeImport(4, "3", "select VID from temp.S", "NINT"), 0);
}

}  // namespace
