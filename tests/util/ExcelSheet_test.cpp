// Sheet addresses, names and merged areas of the workbook writer, and the check of a finished workbook.

#include "util/ExcelSheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/FileBytes.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "util/WorkbookReader.h"

TEST(ExcelSheetTest, RangeAddressesUseOneOrTwoLetters) {
    struct Case {
        int c1, c2, r1, r2;
        const char* address;
    } cases[] = {{1, 3, 1, 1, "A1:C1"},    {1, 28, 2, 5, "A2:AB5"},   {1, 30, 1, 10, "A1:AD10"},
                 {26, 27, 1, 1, "Z1:AA1"}, {52, 53, 7, 7, "AZ7:BA7"}, {256, 702, 1, 65535, "IV1:ZZ65535"}};
    for (const Case& c : cases)
        EXPECT_EQ(GetExcelRangeAddress(c.c1, c.c2, c.r1, c.r2), c.address);
}

TEST(ExcelSheetTest, SheetNamesFollowTheSpreadsheetRules) {
    EXPECT_TRUE(IsValidSheetName("表一_2"));
    EXPECT_TRUE(IsValidSheetName(std::string(31, 'x')));
    EXPECT_TRUE(
        IsValidSheetName("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"));  // 31 characters
    for (const char* bad : {"", "a/b", "a[1]", "q?", "a:b", "'x", "x'", "a*", "a\\b"})
        EXPECT_FALSE(IsValidSheetName(bad)) << bad;
    EXPECT_FALSE(IsValidSheetName(std::string(32, 'x')));
}

TEST(ExcelSheetTest, OverlappingMergesBecomeOneAreaAndEdgesTouchOnlyTheirSide) {
    CTempDir dir;
    CExcelSheet sheet("S");
    sheet.Merge({1, 2, 1, 1});
    sheet.Merge({2, 3, 1, 2});
    sheet.Merge({5, 5, 1, 1});  // one cell: nothing to merge
    sheet.Merge({6, 5, 4, 3});  // corners in any order
    sheet.SetEdge({1, 3, 4, 6}, kEdgeLeft, kWeightThin);
    sheet.SetEdge({1, 3, 4, 6}, kEdgeBottom, kWeightMedium);
    sheet.WriteText({2, 1, 4, 4}, "00123");
    ASSERT_TRUE(WriteExcelWorkbook(dir.File("m.xlsx"), {sheet}));
    Json::Value book = ReadWorkbook(dir.File("m.xlsx"));
    const Json::Value& s = book["S"];
    ASSERT_EQ(s["merges"].size(), 2u);
    EXPECT_EQ(s["merges"][0].asString(), "A1:C2");
    EXPECT_EQ(s["merges"][1].asString(), "E3:F4");
    EXPECT_EQ(s["cells"]["A4"]["left"].asString(), "thin");
    EXPECT_TRUE(s["cells"]["B4"]["left"].isNull());
    EXPECT_EQ(s["cells"]["C6"]["bottom"].asString(), "medium");
    EXPECT_TRUE(s["cells"]["C5"]["bottom"].isNull());
    EXPECT_EQ(s["cells"]["A4"]["value"].asDouble(), 123);  // a General cell takes a number as a number
}

TEST(ExcelSheetTest, AnUnwritableFileOrBadNameFailsWithoutAFile) {
    CTempDir dir;
    EXPECT_FALSE(WriteExcelWorkbook(dir.File("missing/x.xlsx"), {CExcelSheet("S")}));
    EXPECT_FALSE(WriteExcelWorkbook(dir.File("y.xlsx"), {CExcelSheet("a/b")}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("y.xlsx")));
}

namespace {

// A copy of the workbook with the zip's members changed by Python: `change` is a statement over `name`
// and `data` (bytes) that may set data to None to leave the member out.
std::string AlterWorkbook(const CTempDir& dir, const std::string& source, const std::string& name,
                          const std::string& change) {
    const std::string target = dir.File(name);
    const std::string script = dir.Write(name + ".py",
                                         "import sys, zipfile\n"
                                         "src = zipfile.ZipFile(sys.argv[1])\n"
                                         "out = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)\n"
                                         "for name in src.namelist():\n"
                                         "    data = src.read(name)\n"
                                         "    " +
                                             change +
                                             "\n"
                                             "    if data is not None:\n"
                                             "        out.writestr(name, data)\n"
                                             "out.close()\n");
    EXPECT_EQ(RunShell("/usr/bin/python3 '" + script + "' '" + source + "' '" + target + "'"), 0);
    return target;
}

}  // namespace

// The writer's check of its finished file: a workbook the library wrote short (a sheet without its rows,
// a lost part, a cut file, a part that is no XML) is refused, as it would be before taking its name.
TEST(ExcelSheetTest, TheCheckOfAFinishedWorkbookRefusesWhatWasNotWrittenWhole) {
    CTempDir dir;
    CExcelBookWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("book.xlsx")));
    ASSERT_TRUE(writer.AddSheet("S"));
    std::vector<CExcelCell> cells(2);
    for (int row = 1; row <= 3; ++row) {
        cells[0].text = "r" + std::to_string(row);
        cells[0].hasText = true;
        ASSERT_TRUE(writer.WriteRow(row, cells, -1));  // one text cell and one blank cell
    }
    ASSERT_TRUE(writer.Finish());
    // Left beside its name for the caller to place.
    const std::string written = writer.WritingPath();
    EXPECT_TRUE(std::filesystem::exists(written));
    EXPECT_FALSE(std::filesystem::exists(dir.File("book.xlsx")));
    const std::vector<CExcelBookWriter::CSheetTally> tally = {{3, 6}};
    std::string error;
    EXPECT_TRUE(VerifyWorkbookFile(written, tally, error)) << error;

    struct Case {
        const char* name;
        const char* change;
        const char* why;
    } cases[] = {
        {"rows.xlsx",
         "data = data.split(b'<sheetData>')[0] + b'<sheetData></sheetData>' + data.split(b'</sheetData>')[1] "
         "if name.endswith('sheet1.xml') else data",
         "holds 0 rows and 0 cells of the 3 and 6 written"},
        {"part.xlsx", "data = None if name == 'xl/styles.xml' else data",
         "the part xl/styles.xml is missing"},
        {"xml.xlsx", "data = data[:len(data) // 2] if name.endswith('sheet1.xml') else data",
         "is no well-formed XML"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(VerifyWorkbookFile(AlterWorkbook(dir, written, c.name, c.change), tally, error))
            << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_FALSE(VerifyWorkbookFile(written, {{3, 5}}, error));  // a cell the file does not hold
    // One byte of the sheet's text changed on the disk, the XML still whole: only its CRC tells.
    const std::string stored = dir.File("stored.xlsx");
    const std::string flip =
        dir.Write("flip.py",
                  "import sys, zipfile\n"
                  "src = zipfile.ZipFile(sys.argv[1])\n"
                  "out = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED)\n"
                  "for name in src.namelist():\n"
                  "    out.writestr(name, src.read(name))\n"
                  "out.close()\n"
                  "data = open(sys.argv[2], 'rb').read()\n"
                  "at = data.index(b'>r2<')\n"
                  "open(sys.argv[3], 'wb').write(data[:at + 2] + b'7' + data[at + 3:])\n");
    const std::string changed = dir.File("crc.xlsx");
    ASSERT_EQ(
        RunShell("/usr/bin/python3 '" + flip + "' '" + written + "' '" + stored + "' '" + changed + "'"), 0);
    EXPECT_TRUE(VerifyWorkbookFile(stored, tally, error)) << error;
    error.clear();
    EXPECT_FALSE(VerifyWorkbookFile(changed, tally, error));
    EXPECT_NE(error.find("the part xl/worksheets/sheet1.xml cannot be read"), std::string::npos) << error;
    const std::string whole = ReadWholeFile(written);
    const std::string cut = dir.Write("cut.xlsx", whole.substr(0, whole.size() - 40));
    EXPECT_FALSE(VerifyWorkbookFile(cut, tally, error));
    EXPECT_FALSE(VerifyWorkbookFile(dir.File("none.xlsx"), tally, error));
}

TEST(ExcelSheetTest, WellFormedXmlAsTheCheckReadsIt) {
    struct Case {
        const char* xml;
        bool wellFormed;
        long long rows, cells;
    } cases[] = {
        {"<?xml version=\"1.0\"?><a><row r=\"1\"><c t=\"s\">x</c><c/></row><row/></a>", true, 2, 2},
        {"<a b='>'><!-- <row> --><![CDATA[<c>]]></a>", true, 0, 0},
        {"<a><row></a></row>", false, 1, 0},  // closed out of order
        {"<a><row>", false, 1, 0},            // cut
        {"<a/><b/>", false, 0, 0},            // two roots
        {"text<a/>", false, 0, 0},            // text outside the root
        {"<a b=\"1><c/></a>", false, 0, 0},   // an unclosed quote
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        long long rows = 0, cells = 0;
        EXPECT_EQ(IsWellFormedXml(c.xml, "row", rows, "c", cells), c.wellFormed) << c.xml;
        if (c.wellFormed) {
            EXPECT_EQ(rows, c.rows) << c.xml;
            EXPECT_EQ(cells, c.cells) << c.xml;
        }
        // The same text fed a byte at a time, as a part read in pieces that cut every construct.
        CXmlCheck check("row", "c");
        bool fed = true;
        for (const char* p = c.xml; *p && fed; ++p)
            fed = check.Feed(std::string_view(p, 1));
        EXPECT_EQ(fed && check.Finish(), c.wellFormed) << c.xml;
        if (c.wellFormed) {
            EXPECT_EQ(check.CountA(), c.rows) << c.xml;
            EXPECT_EQ(check.CountB(), c.cells) << c.xml;
        }
    }
}

TEST(ExcelSheetTest, AClosedWorkbookTakesItsNameAndADiscardedOneLeavesNothing) {
    CTempDir dir;
    dir.Write("old.xlsx", "old");
    {
        CExcelBookWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("old.xlsx")));
        ASSERT_TRUE(writer.AddSheet("S"));
        ASSERT_TRUE(writer.WriteRow(1, std::vector<CExcelCell>(1), -1));
    }  // never closed
    EXPECT_EQ(ReadWholeFile(dir.File("old.xlsx")), "old");
    CExcelBookWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("old.xlsx")));
    ASSERT_TRUE(writer.AddSheet("S"));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
        1);
    EXPECT_EQ(ReadWorkbook(dir.File("old.xlsx"))["sheets"][0].asString(), "S");
}
