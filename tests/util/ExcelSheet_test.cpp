// Sheet addresses, names and merged areas of the workbook writer.

#include "util/ExcelSheet.h"

#include <gtest/gtest.h>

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
