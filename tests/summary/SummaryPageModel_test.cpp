// The parts of the page model and the print page that need no database: print sizes, value classes,
// row data, and the print page's grid on head lists the page model never makes.

#include <gtest/gtest.h>

#include "json/JsonPath.h"
#include "summary/SummaryPageModel.h"
#include "summary/SummaryPrintPage.h"
#include "summary/SummaryTextExport.h"

namespace {

TEST(SummaryPageModel, PrintSizesAreMillimetresWithDesignUnitsConverted) {
    struct Case {
        const char* style;
        double height, width, top, head;
    } cases[] = {
        // Without a unit the standard sizes are design units as well: 285 × 285 / 800 is 101.
        {"{}", 101, 25, 4, 2},
        {"not json", 101, 25, 4, 2},
        {R"({"print":{"unit":"mm","total_height":"270"}})", 270, 160, 20, 10},
        {R"({"print":{"total_height":"800","width":"1024"}})", 285, 160, 4, 2},
        {R"({"PRINT":{"Total_Height":"1000","title_height":"50","bl_height":"25"}})", 356, 25, 10, 5},
        // With a unit a size is the number it spells, fractions kept; without one, whole design units.
        {R"({"print":{"unit":"mm","title_height":"12.5","bl_height":7.25,"width":"-3e1"}})", 285, -30, 12.5,
         7.25},
        {R"({"print":{"title_height":"12.5","bl_height":"25.9"}})", 101, 25, 2, 5},
    };
    for (const Case& c : cases) {
        Json::Value print;
        ASSERT_TRUE(ReadSummaryPrintSizes(c.style, print)) << c.style;
        EXPECT_EQ(print["height"].asDouble(), c.height) << c.style;
        EXPECT_EQ(print["width"].asDouble(), c.width) << c.style;
        EXPECT_EQ(print["topheight"].asDouble(), c.top) << c.style;
        EXPECT_EQ(print["headheight"].asDouble(), c.head) << c.style;
        EXPECT_EQ(print["lineheight"].asInt(), 5) << c.style;
    }
    // With a unit, a size that is no number as it stands leaves the model without print sizes; a page
    // laid out from it takes the standard millimetres.
    for (const char* size : {"\"12,5\"", "\"12.5mm\"", "\" \"", "\"0x10\"", "\".5\"", "\"1,\\\"x\\\":2\""}) {
        const std::string style = std::string(R"({"print":{"unit":"mm","width":)") + size + "}}";
        Json::Value print(5);
        EXPECT_FALSE(ReadSummaryPrintSizes(style, print)) << style;
        EXPECT_TRUE(print.isNull()) << style;
    }
    EXPECT_EQ(WriteJsonCompact(CompletePrintSizes(Json::Value())),
              R"({"headheight":10,"height":285,"lineheight":5,"topheight":20,"width":160})");
    Json::Value partial;
    partial["height"] = 12.5;
    EXPECT_EQ(WriteJsonCompact(CompletePrintSizes(partial)),
              R"({"headheight":10,"height":12.5,"lineheight":5,"topheight":20,"width":160})");
}

TEST(SummaryPageModel, ValuesAreClassedAndRowDataSplit) {
    // A negative number is a number too (its column a number field of the DBF); a lone sign is text.
    const std::pair<const char*, int> classes[] = {{"12", 1},  {"", 1},      {"3.50", 2}, {"03.5", 3},
                                                   {"abc", 3}, {"-1", 1},    {"-2.5", 2}, {"-.5", 2},
                                                   {"-", 3},   {"-03.5", 3}, {"--1", 3},  {"\"7\"", 3}};
    for (const auto& [text, expected] : classes)
        EXPECT_EQ(ClassifyValueText(text), expected) << text;
    EXPECT_EQ(SplitSummaryRowData("[12,null,\"a,b\",]"), (StringList{"12", "", "\"a,b\"", ""}));
    EXPECT_EQ(SplitSummaryRowData("1,2"), (StringList{"1", "2"}));
    EXPECT_TRUE(SplitSummaryRowData("").empty());
}

TEST(SummaryPrintPage, CellsAndUnusualHeadListsGiveWellFormedGrids) {
    CHtmlCell cell;
    cell.cssClass = "c";
    cell.content = "x";
    cell.rowSpan = 2;
    EXPECT_EQ(cell.ToHtml(), "<TD class=\"c\" rowSpan=2>x</TD>\n");
    cell.rowSpan = 0;
    cell.colSpan = 3;
    EXPECT_EQ(cell.ToHtml(), "<TD class=\"c\" colSpan=3>x</TD>\n");
    cell.rowSpan = -1;
    EXPECT_EQ(cell.ToHtml(), "x</TD>\n");

    // A head item on row 0 has no row to stand in: it is left out, and the page is still built.
    Json::Value model;
    ParseJson(R"({"title":"<b>","head":[[1,0,"零","","","",1,0],[2,1,"一","","1","",1,0]],"body":[["a b"]],)"
              R"("cols":{"0":["@R",1]},"rows":{"bottomline":"0"},"footer":{"middle":["1","2","3"]},)"
              R"("print":{"height":270,"width":160,"topheight":30,"headheight":8,"lineheight":5}})",
              model);
    CHtmlPage page;
    page.BuildPage(model);
    ASSERT_EQ(page.tables.size(), 4u);
    EXPECT_EQ(page.tables[0].rows[0].cells[0].content, "&lt;b&gt;");
    ASSERT_EQ(page.tables[2].rows.size(), 3u);  // one head row, the code row, one body row
    EXPECT_EQ(page.tables[2].rows[2].cells[0].content, "a&nbsp;b");
    EXPECT_EQ(page.tables[2].rows[2].cells[0].cssClass, "td_right td_corner td_Grid_H nonebottom");
    EXPECT_EQ(page.footHeight, 15);
    EXPECT_NE(page.style.find(".td_foot_h{height:15mm}"), std::string::npos);
    // (270 - 8 x 1 head row - 15 - 30 - 50) / 2 lines
    EXPECT_EQ(page.gridHeight, 83);
}

}  // namespace
