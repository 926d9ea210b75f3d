// Summary-table pages written as sheets: layout limits, the composed blocks, and the workbook as
// openpyxl reads it.

#include "env/ExcelExport.h"
#include "env/ExcelSummaryCells.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/ScriptedHostUi.h"
#include "support/TempDir.h"
#include "util/WorkbookReader.h"

namespace {

// Each text is copied into the array, so a caller may pass a pointer that lives no longer than the
// call. Every element becomes a JSON string, numbers included: "10" stays the text "10".
Json::Value Strings(std::initializer_list<const char*> texts) {
    Json::Value array(Json::arrayValue);
    for (const char* text : texts)
        array.append(text);
    return array;
}

// A page of four data columns: a group over two, one spanning both head levels, one without values.
Json::Value SampleLayout() {
    // The other tests start from this valid page and change one part of it, so a change here
    // shifts the rows, widths and heights they expect.
    Json::Value layout;
    layout["title"] = "汇总表一";
    layout["top"]["left"] = Strings({"单位:甲", "期别:1"});
    layout["top"]["middle"] = Strings({"中间"});
    layout["top"]["right"] = Strings({"ab"});
    Json::Value& head = layout["head"];
    // By position, a head cell holds its level at 1, caption at 2, unit at 3, text for the code
    // row at 4, type at 5 and, at 6, which value of a body row it shows. That last number counts
    // from 1; "-1" marks a group and "0" a column without values.
    head.append(Strings({"", "1", "收入", "", "", "", "-1"}));
    head.append(Strings({"", "2", "本月", "万元", "2", "x", "1"}));
    head.append(Strings({"", "2", "累计", "", "3", "", "2"}));
    head.append(Strings({"", "1", "支出", "", "4", "x", "3"}));
    head.append(Strings({"", "1", "备注", "", "5", "", "0"}));
    // Three values serve four columns, because the head cell numbered "0" takes none.
    layout["body"].append(Strings({"10", "20", "30"}));
    layout["body"].append(Strings({"11", "21", "31"}));
    layout["body"].append(Strings({"12", "22", "32"}));
    layout["footer"]["left"] = Strings({"制表人"});
    layout["footer"]["middle"] = Strings({"m"});
    layout["footer"]["right"] = Strings({"r"});
    // Heights may come as texts or as numbers, so the sample mixes both.
    layout["print"]["topheight"] = "30";
    layout["print"]["headheight"] = "20";
    layout["print"]["lineheight"] = 10;
    // "0" leaves the body rows after the first without a line above them; "1" draws one for each,
    // as the test with several pages checks.
    layout["rows"]["bottomline"] = "0";
    layout["cols"]["0"] = Strings({"@R", "0"});
    // The key is the value number from the head cell, not a position counted from zero: "2"
    // centres sheet column B, whose head cell carries the number 2.
    layout["cols"]["2"] = Strings({"@c", "1"});
    return layout;
}

// A layout of `columns` plain data columns and `rows` body rows.
Json::Value WideLayout(int columns, int rows) {
    Json::Value layout = SampleLayout();
    layout["head"] = Json::Value(Json::arrayValue);
    Json::Value row(Json::arrayValue);
    for (int c = 1; c <= columns; ++c) {
        // The temporary string behind c_str() lives until the end of this statement, and Strings
        // has copied it by then. All cells are of level 1, so the head takes one row instead of
        // the sample's two.
        layout["head"].append(Strings({"", "1", "h", "", "c", "x", std::to_string(c).c_str()}));
        // Column c shows value c, so the row needs exactly as many values as there are columns.
        row.append(std::to_string(c));
    }
    layout["body"] = Json::Value(Json::arrayValue);
    for (int r = 0; r < rows; ++r)
        layout["body"].append(row);
    return layout;
}

std::string Text(const Json::Value& layout) {
    // With an empty indentation the writer puts the whole layout on one line, the form handed to
    // AddSummarySheet.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, layout);
}

// Members are destroyed in reverse order: the exporter goes before the folder that holds its file,
// and the host goes last. The exporter is not given the host, yet its refusals are read from
// host.messages, so the host has to exist before a page is added.
class ExcelExportTest : public ::testing::Test {
  protected:
    CScriptedHostUi host;
    CTempDir dir;
    CExcelExport excel;
};

TEST_F(ExcelExportTest, APageIsComposedBlockByBlock) {
    ASSERT_TRUE(excel.StartExcel(dir.File("s.xlsx")));
    ASSERT_EQ(excel.AddSummarySheet(Text(SampleLayout()), "表一_1"), 0);
    // currentRow is the next free row: title 1, top 2, head 2, code row 1, body 3 and footer 1
    // fill rows 1 to 10.
    EXPECT_EQ(excel.currentRow, 11);
    ASSERT_TRUE(excel.SaveAndClose());
    EXPECT_TRUE(host.messages.empty());

    Json::Value book = ReadWorkbook(dir.File("s.xlsx"));
    ASSERT_EQ(book["sheets"].size(), 1u);
    const Json::Value& sheet = book["表一_1"];
    const Json::Value& cells = sheet["cells"];
    EXPECT_FALSE(sheet["grid"].asBool());
    std::vector<std::string> merges;
    for (const Json::Value& merge : sheet["merges"])
        merges.push_back(merge.asString());
    // The merges are listed in text order, which puts B10 before B2. A4:B4 is the group over its
    // two columns; C4:C5 and D4:D5 are columns spanning both head levels.
    EXPECT_EQ(merges, (std::vector<std::string>{"A1:D1", "A2:A3", "A4:B4", "B10:C10", "B2:C3", "C4:C5",
                                                "D2:D3", "D4:D5"}));
    // Title and top block.
    EXPECT_EQ(cells["A1"]["value"].asString(), "汇总表一");
    EXPECT_EQ(cells["A1"]["size"].asDouble(), 12);
    EXPECT_NEAR(sheet["rows"]["1"].asDouble(), 27.682, 0.001);
    EXPECT_EQ(cells["A2"]["value"].asString(), "单位:甲\n期别:1");
    EXPECT_EQ(cells["A2"]["h"].asString(), "left");
    EXPECT_NEAR(sheet["rows"]["2"].asDouble(), 27.682, 0.001);  // (top height - line height) / 2 lines
    EXPECT_EQ(cells["B2"]["value"].asString(), "中间");
    // The right part is pushed over with leading blanks, not by alignment. Column D is 17.5 wide,
    // which gives 17.5 / (10 / 12) - 2 + 1 = 20 blanks for "ab", hence the lower bound below.
    const std::string right = cells["D2"]["value"].asString();
    EXPECT_EQ(right.substr(right.find_first_not_of(' ')), "ab");
    EXPECT_GE(right.find_first_not_of(' '), 20u);
    // Head, then its code row: the unit goes under the caption, texts stay texts.
    EXPECT_EQ(cells["A4"]["value"].asString(), "收入");
    EXPECT_EQ(cells["A4"]["top"].asString(), "medium");
    // The unit is joined as "(万元)" on a new line and the whole caption is then wrapped. The line
    // feed counts as a character, so the fourth one is the bracket and the break falls right after
    // it.
    EXPECT_EQ(cells["A5"]["value"].asString(), "本月\n(\n万元)");
    EXPECT_EQ(cells["B5"]["value"].asString(), "累计");
    EXPECT_EQ(cells["C4"]["value"].asString(), "支出");
    EXPECT_EQ(cells["B5"]["left"].asString(), "thin");
    EXPECT_NEAR(sheet["rows"]["4"].asDouble(), 27.682, 0.001);  // head height / 2 levels
    // Codes look like numbers but have to stay texts, so both the cell type and the "@" format are
    // checked.
    for (const char* code : {"A6", "B6", "C6", "D6"}) {
        EXPECT_EQ(cells[code]["type"].asString(), "s") << code;
        EXPECT_EQ(cells[code]["format"].asString(), "@") << code;
    }
    EXPECT_EQ(cells["A6"]["value"].asString(), "2");
    EXPECT_EQ(cells["D6"]["value"].asString(), "5");
    // Body: the numbers of data columns are numbers, whether or not the column has a number format (a
    // count of reports has none); no value keeps the print page's blanks.
    EXPECT_EQ(cells["A7"]["value"].asDouble(), 10);
    EXPECT_EQ(cells["B7"]["value"].asDouble(), 20);
    EXPECT_EQ(cells["B7"]["type"].asString(), "n");
    EXPECT_EQ(cells["C9"]["value"].asDouble(), 32);
    EXPECT_TRUE(cells["D8"]["value"].isNull());
    EXPECT_EQ(cells["A7"]["h"].asString(), "right");
    EXPECT_EQ(cells["B7"]["h"].asString(), "center");
    // Thin lines separate columns, so the first column has none on its left and the table's outer
    // edge stays open.
    EXPECT_EQ(cells["B8"]["left"].asString(), "thin");
    EXPECT_TRUE(cells["A8"]["left"].isNull());
    EXPECT_EQ(cells["C7"]["top"].asString(), "thin");
    EXPECT_TRUE(cells["C8"]["top"].isNull());  // only the first row has a line above it
    EXPECT_EQ(cells["C9"]["bottom"].asString(), "medium");
    // In units of 10, the top height takes 3, the head 2, the title 1 and the footer 1, so 7 *
    // 27.682 = 193.774 is taken from 660. The remaining 466.226 over three rows gives about 155.41
    // each. The code row is not subtracted.
    EXPECT_NEAR(sheet["rows"]["7"].asDouble(), (660 - 7 * 27.682) / 3,
                0.01);  // less top, head, title and footer
    // Footer, sizes and widths.
    EXPECT_EQ(cells["A10"]["value"].asString(), "制表人");
    EXPECT_EQ(cells["A10"]["v"].asString(), "top");
    EXPECT_EQ(cells["B10"]["value"].asString(), "m");
    EXPECT_EQ(cells["D10"]["value"].asString(), "r");
    EXPECT_EQ(cells["A10"]["size"].asDouble(), 10);
    EXPECT_EQ(cells["B5"]["size"].asDouble(), 10);
    // 70 / 4 characters, which the file holds with the cell padding added.
    EXPECT_NEAR(sheet["cols"]["A"].asDouble(), 17.5 + 0.79, 0.01);
    EXPECT_EQ(sheet["cols"]["D"].asDouble(), sheet["cols"]["A"].asDouble());
}

// Cells by the column's type: a text column keeps "1.10" and its blanks, a number column writes its
// numbers as numbers with its declared decimals as their format, and a row's name keeps its indentation.
TEST_F(ExcelExportTest, BodyCellsFollowTheirColumnsType) {
    Json::Value layout = SampleLayout();
    layout["head"] = Json::Value(Json::arrayValue);
    // Column A is a number column; its body values below are one number with blanks around it and
    // one text that is no number.
    layout["head"].append(Strings({"", "1", "数量", "", "1", "NFLOAT", "1"}));
    layout["head"].append(Strings({"", "1", "编号", "", "2", "CCHAR", "2"}));
    // This cell has an eighth element, which the other head cells lack; its column is expected to
    // keep leading blanks.
    layout["head"].append(Strings({"", "1", "项目", "", "甲", "", "3", "1"}));
    layout["body"] = Json::Value(Json::arrayValue);
    layout["body"].append(Strings({" 1.10 ", "1.10", "   其中:工业  "}));
    layout["body"].append(Strings({"abc", " 007", "合计"}));
    // Key "1" is the value number of the first head cell, and the third element is the number
    // format expected in column A.
    layout["cols"]["1"] = Strings({"@R", "0", "0.00"});  // declared decimals
    ASSERT_TRUE(excel.StartExcel(dir.File("t.xlsx")));
    ASSERT_EQ(excel.AddSummarySheet(Text(layout), "表"), 0);
    ASSERT_TRUE(excel.SaveAndClose());
    // The cells are copied, not referenced, because the workbook read here is a temporary that
    // ends with this statement.
    const Json::Value cells = ReadWorkbook(dir.File("t.xlsx"))["表"]["cells"];
    const int body = 5;  // title, two top lines, the head and its code row
    // Rows count from 1 within the body, so at('A', 1) is cell A6.
    auto at = [&](char column, int row) { return cells[std::string(1, column) + std::to_string(body + row)]; };
    EXPECT_EQ(at('A', 1)["type"].asString(), "n");
    EXPECT_EQ(at('A', 1)["value"].asDouble(), 1.1);
    EXPECT_EQ(at('A', 1)["format"].asString(), "0.00");
    // A value that is no number is still written in a number column, as its text.
    EXPECT_EQ(at('A', 2)["value"].asString(), "abc");
    struct Text {
        char column;
        int row;
        const char* value;
    };
    // Leading blanks survive in both columns, while the blanks after "其中:工业" are dropped.
    for (const Text& t : {Text{'B', 1, "1.10"}, Text{'B', 2, " 007"}, Text{'C', 1, "   其中:工业"},
                          Text{'C', 2, "合计"}}) {
        EXPECT_EQ(at(t.column, t.row)["type"].asString(), "s") << t.value;
        EXPECT_EQ(at(t.column, t.row)["value"].asString(), t.value);
    }
    EXPECT_EQ(at('B', 1)["format"].asString(), "@");
}

TEST_F(ExcelExportTest, LayoutsOutsideTheLimitsAreRefused) {
    struct Case {
        const char* what;
        // A plain string here is passed on as it stands, which is how text that is not JSON gets
        // into the table.
        Json::Value layout;
        const char* sheet;
        int code;
        // Null means that the page is refused without telling the user.
        const char* message;
    };
    // With every cell marked as a group, no data column is left.
    Json::Value allGroups = SampleLayout();
    for (Json::Value& cell : allGroups["head"])
        cell[6] = "-1";
    Json::Value sameHeights = SampleLayout();
    // The top height now equals the line height of 10 and is below the head height of 20.
    sameHeights["print"]["topheight"] = "10";
    Json::Value emptyGroup = SampleLayout();
    emptyGroup["head"][1][1] = "1";  // the group is followed by a cell of its own level
    emptyGroup["head"][2][1] = "1";
    Json::Value shortCell = SampleLayout();
    // This cuts off the seventh element, so the cell no longer says which value it shows.
    shortCell["head"][2].resize(6);
    Json::Value noTop = SampleLayout();
    noTop["top"] = Json::Value(Json::objectValue);
    Json::Value shortRow = SampleLayout();
    // The head asks for value 3, which this row no longer has.
    shortRow["body"][1].resize(2);
    Json::Value badHeight = SampleLayout();
    // A height of 200 comes to 200 * 2.7682 = 553.64 on the sheet, above its limit of 409.
    badHeight["print"]["lineheight"] = "200";  // a title row higher than a sheet allows
    // The message names the table by the sheet name up to its "_": "表一_2" gives 表一, and "第一页",
    // which has none, leaves the brackets empty. The row and column cases lie one past the largest
    // sizes that TheLargestPagesAreAccepted expects to pass.
    Case cases[] = {
        {"rows", WideLayout(1, 65536), "表一_2", 1,
         "您要导出的汇总表(表一)的主栏数超过Excel的sheet允许的最大行数，请以分页方式导出该汇总表!"},
        {"columns", WideLayout(257, 1), "第一页", 2,
         "您要导出的汇总表()的列数超过Excel的sheet允许的最大列数，请以分页方式导出该汇总表!"},
        {"heights", sameHeights, "p_1", 2,
         "该汇总表打印设置高度值不对：宾栏高度高于表头，请修改打印设置高度值！"},
        {"groups only", allGroups, "p_1", 2, nullptr},
        {"empty group", emptyGroup, "p_1", 2, nullptr},
        {"short head cell", shortCell, "p_1", 2, nullptr},
        // Only this page is left empty: the pages after it are still written.
        {"no top", noTop, "p_1", 1, nullptr},
        {"short body row", shortRow, "p_1", 1, nullptr},
        {"row height", badHeight, "p_1", 2, nullptr},
        {"not JSON", Json::Value("{"), "p_1", 2, nullptr},
        {"sheet name", SampleLayout(), "a/b", 2, nullptr},
    };
    for (Case& c : cases) {
        // The host is shared by all cases, so messages of the case before would spoil the count.
        host.messages.clear();
        CExcelExport page;
        ASSERT_TRUE(page.StartExcel(dir.File("x.xlsx")));
        // Text() would turn "{" into a quoted JSON string, which parses; the broken text has to go
        // in raw.
        const std::string layout = c.layout.isString() ? c.layout.asString() : Text(c.layout);
        EXPECT_EQ(page.AddSummarySheet(layout, c.sheet), c.code) << c.what;
        // This has to stop the test on a mismatch, because messages[0] is read next.
        ASSERT_EQ(host.messages.size(), c.message ? 1u : 0u) << c.what;
        if (c.message)
            EXPECT_EQ(host.messages[0].text, c.message) << c.what;
    }
}

TEST_F(ExcelExportTest, APageWithoutBodyRowsIsWrittenAndPagesLeftEmptyDoNotStopTheNext) {
    Json::Value noBody = SampleLayout();
    noBody["body"] = Json::Value(Json::arrayValue);
    Json::Value noTop = SampleLayout();
    noTop["top"] = Json::Value(Json::objectValue);
    ASSERT_TRUE(excel.StartExcel(dir.File("gaps.xlsx")));
    ASSERT_EQ(excel.AddSummarySheet(Text(noBody), "表一_1", true), 0);
    EXPECT_EQ(excel.currentRow, 8);  // title, two top lines, two head levels, code row, footer
    // The code 1 still leaves a sheet of that name in the workbook, so the list of sheets below
    // has three entries.
    EXPECT_EQ(excel.AddSummarySheet(Text(noTop), "表一_2"), 1);
    ASSERT_EQ(excel.AddSummarySheet(Text(SampleLayout()), "表一_3"), 0);
    ASSERT_TRUE(excel.SaveAndClose());
    EXPECT_TRUE(host.messages.empty());

    Json::Value book = ReadWorkbook(dir.File("gaps.xlsx"));
    ASSERT_EQ(book["sheets"], Strings({"表一_1", "表一_2", "表一_3"}));
    // The footer follows the code row; no row between them is sized or lined as a body row.
    const Json::Value& empty = book["表一_1"];
    EXPECT_EQ(empty["cells"]["A1"]["value"].asString(), "汇总表一");
    EXPECT_EQ(empty["cells"]["A6"]["value"].asString(), "2");
    EXPECT_EQ(empty["cells"]["A7"]["value"].asString(), "制表人");
    EXPECT_EQ(empty["cells"]["D7"]["value"].asString(), "r");
    // The medium line that closes a table belongs to the last body row; without one, the code row
    // does not get it.
    EXPECT_TRUE(empty["cells"]["A6"]["bottom"].isNull());
    EXPECT_NEAR(empty["rows"]["7"].asDouble(), 27.682, 0.001);  // a footer line's height
    // openpyxl reports one row for a sheet without cells.
    EXPECT_EQ(book["表一_2"]["max_row"].asInt(), 1);
    // The page after the empty one starts at row 1 again, so its values stand where they do on a
    // single page.
    EXPECT_EQ(book["表一_3"]["cells"]["C9"]["value"].asDouble(), 32);
}

TEST_F(ExcelExportTest, TheLargestPagesAreAccepted) {
    ASSERT_TRUE(excel.StartExcel(dir.File("big.xlsx")));
    ASSERT_EQ(excel.AddSummarySheet(Text(WideLayout(1, 65535)), "rows"), 0);
    EXPECT_EQ(excel.currentRow, 3 + 2 + 65535 + 1 + 1);  // title, top, head, code row, body, footer
    // 256 columns end at IV, since 9 * 26 + 22 = 256.
    ASSERT_EQ(excel.AddSummarySheet(Text(WideLayout(256, 2)), "columns"), 0);
    EXPECT_EQ(excel.pageWidth, 256 * 5.0f);
    ASSERT_TRUE(excel.SaveAndClose());
    Json::Value book = ReadWorkbook(dir.File("big.xlsx"), 1);
    EXPECT_EQ(book["rows"]["max_row"].asInt(), 65535 + 7);  // the font reaches one row past the footer
    EXPECT_EQ(book["columns"]["max_col"].asInt(), 256);
    EXPECT_NEAR(book["columns"]["cols"]["IV"].asDouble(), 5 + 0.71, 0.01);
}

TEST_F(ExcelExportTest, PagesFollowInTheOrderAddedAndKeepTheirOwnLayout) {
    ASSERT_TRUE(excel.StartExcel(dir.File("pages.xlsx")));
    Json::Value lines = SampleLayout();
    lines["rows"]["bottomline"] = "1";
    ASSERT_EQ(excel.AddSummarySheet(Text(SampleLayout()), "表一_1"), 0);
    ASSERT_EQ(excel.AddSummarySheet(Text(lines), "表一_2"), 0);
    ASSERT_EQ(excel.AddSummarySheet(Text(WideLayout(20, 1)), "表一_3"), 0);
    // The refused page has four columns and would be 70 wide; pageWidth must still be that of the
    // third page afterwards, and the workbook must not gain a fourth sheet.
    EXPECT_EQ(excel.AddSummarySheet(Text(SampleLayout()), "表一_1"), 2);  // a name already taken
    // Twenty columns share no width: each is 5 wide.
    EXPECT_EQ(excel.pageWidth, 100.0f);
    ASSERT_TRUE(excel.SaveAndClose());
    EXPECT_FALSE(excel.SaveAndClose());  // the export has ended
    Json::Value book = ReadWorkbook(dir.File("pages.xlsx"));
    ASSERT_EQ(book["sheets"].size(), 3u);
    EXPECT_EQ(book["sheets"][0].asString(), "表一_1");
    EXPECT_EQ(book["sheets"][2].asString(), "表一_3");
    EXPECT_NEAR(book["表一_3"]["cols"]["T"].asDouble(), 5 + 0.71, 0.01);
    // Row 8 is the second body row, where the two settings of bottomline differ.
    EXPECT_EQ(book["表一_2"]["cells"]["C8"]["top"].asString(), "thin");
    EXPECT_TRUE(book["表一_1"]["cells"]["C8"]["top"].isNull());
}

TEST_F(ExcelExportTest, AWorkbookWithoutPagesStillOpens) {
    ASSERT_TRUE(excel.StartExcel(dir.File("none.xlsx")));
    EXPECT_EQ(excel.AddSummarySheet(Text(WideLayout(1, 65536)), "多_1"), 1);  // named, left empty
    ASSERT_TRUE(excel.SaveAndClose());
    Json::Value book = ReadWorkbook(dir.File("none.xlsx"));
    ASSERT_EQ(book["sheets"].size(), 1u);
    EXPECT_EQ(book["sheets"][0].asString(), "多_1");
    EXPECT_EQ(book["多_1"]["max_row"].asInt(), 1);
    // An export to which no page was added still has to give a file with one sheet.
    CExcelExport empty;
    ASSERT_TRUE(empty.StartExcel(dir.File("empty.xlsx")));
    ASSERT_TRUE(empty.SaveAndClose());
    EXPECT_EQ(ReadWorkbook(dir.File("empty.xlsx"))["sheets"].size(), 1u);
    // A workbook that cannot be written leaves nothing behind.
    CExcelExport nowhere;
    // Either step may report the failure; saving is tried only if the start succeeded.
    EXPECT_FALSE(nowhere.StartExcel(dir.File("no/such/folder.xlsx")) && nowhere.SaveAndClose());
}

TEST_F(ExcelExportTest, AnEmptyFirstSheetGivesWayToTheFirstSheetWritten) {
    const std::string tooLong = Text(WideLayout(1, 65536));
    ASSERT_TRUE(excel.StartExcel(dir.File("first.xlsx")));
    // The third argument marks a first sheet. If such a sheet stays empty, the next one marked so
    // takes its place: 多_1 gives way to 多_2, and that to 表一_1.
    EXPECT_EQ(excel.AddSummarySheet(tooLong, "多_1", true), 1);
    EXPECT_EQ(excel.AddSummarySheet(tooLong, "多_2", true), 1);
    ASSERT_EQ(excel.AddSummarySheet(Text(SampleLayout()), "表一_1", true), 0);
    EXPECT_EQ(excel.AddSummarySheet(tooLong, "多_3", false), 1);  // after the first: kept, empty
    ASSERT_TRUE(excel.SaveAndClose());
    Json::Value sheets = ReadWorkbook(dir.File("first.xlsx"), 0)["sheets"];
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].asString(), "表一_1");
    EXPECT_EQ(sheets[1].asString(), "多_3");
    // Nothing written: the workbook's one sheet is the last empty first sheet.
    CExcelExport none;
    ASSERT_TRUE(none.StartExcel(dir.File("none.xlsx")));
    // With no written sheet to follow, the replacement stops at 多_2, which keeps the workbook from
    // being without a sheet.
    EXPECT_EQ(none.AddSummarySheet(tooLong, "多_1", true), 1);
    EXPECT_EQ(none.AddSummarySheet(tooLong, "多_2", true), 1);
    ASSERT_TRUE(none.SaveAndClose());
    sheets = ReadWorkbook(dir.File("none.xlsx"), 0)["sheets"];
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].asString(), "多_2");
}

TEST_F(ExcelExportTest, BlocksShareTheColumnsByTheirWidthRules) {
    struct Case {
        int columns;
        // With 10 columns the top parts span 3, 4 and 3 columns and the footer parts 2, 3 and 5.
        // With too few columns the parts on the right are left out: 3 columns hold three top parts
        // but two footer parts, and a single column holds just the left ones.
        std::vector<int> topStarts, footerStarts;  // first column of each part written
    } cases[] = {
        {10, {1, 4, 8}, {1, 3, 6}}, {4, {1, 2, 4}, {1, 2, 4}}, {3, {1, 2, 3}, {1, 2}}, {1, {1}, {1}}};
    for (const Case& c : cases) {
        CExcelExport page;
        const std::string file = dir.File("w" + std::to_string(c.columns) + ".xlsx");
        ASSERT_TRUE(page.StartExcel(file));
        ASSERT_EQ(page.AddSummarySheet(Text(WideLayout(c.columns, 1)), "p"), 0) << c.columns;
        // currentRow is one past the footer, and the footer of this layout is one line high.
        const int footerRow = page.currentRow - 1;
        ASSERT_TRUE(page.SaveAndClose());
        const Json::Value cells = ReadWorkbook(file)["p"]["cells"];
        auto starts = [&](int row) {
            std::vector<int> found;
            for (int col = 1; col <= c.columns; ++col) {
                // The address is that of a range, so the part before the colon is the key of the
                // cell. In a merged range the value sits in the first cell, so the columns found
                // are those where the parts start.
                const std::string address = GetExcelRangeAddress(col, col, row, row);
                if (!cells[address.substr(0, address.find(':'))]["value"].isNull())
                    found.push_back(col);
            }
            return found;
        };
        EXPECT_EQ(starts(2), c.topStarts) << c.columns;
        EXPECT_EQ(starts(footerRow), c.footerStarts) << c.columns;
    }
}

TEST(ExcelSummaryTextTest, HeadCaptionsWrapEveryFourCharacters) {
    EXPECT_EQ(WrapHeaderText("本月"), "本月");
    // Nine characters break after the fourth and the eighth; exactly four, as in "abcd", get no
    // break at the end.
    EXPECT_EQ(WrapHeaderText("一二三四五六七八九"), "一二三四\n五六七八\n九");
    EXPECT_EQ(WrapHeaderText("本月\n(万元)"), "本月\n(\n万元)");
    EXPECT_EQ(WrapHeaderText("abcd"), "abcd");
    EXPECT_EQ(WrapHeaderText("ab😀cd"), "ab😀\ncd");  // a character outside the basic plane counts twice
}

TEST(ExcelSummaryTextTest, TopRightLinesArePushedToTheRightEdge) {
    CExcelExport excel;
    // Both texts get the 23 blanks worked out from the four characters of "abcd", so the lines of
    // a block move together and stay aligned on their left. The last row has no cells and must be
    // passed over.
    RowList rows{{"abcd"}, {"中"}, {}};
    excel.PadTopRightText(21.0f, rows);  // 21 / (10 / 12) - 4 + 1 = 22.2
    EXPECT_EQ(rows[0][0], std::string(23, ' ') + "abcd");
    EXPECT_EQ(rows[1][0], std::string(23, ' ') + "中");
    // 25.2 - 40 + 1 is negative, so a line wider than its part stays as it is.
    RowList wide{{std::string(40, 'x')}};
    excel.PadTopRightText(21.0f, wide);
    EXPECT_EQ(wide[0][0], std::string(40, 'x'));
}

TEST(ExcelSummaryTextTest, BodyRowsShareThePageHeightWithinTheSheetsLimits) {
    const double line = 27.682;  // a height of 10 as the sheet measures it
    struct Case {
        int rows;
        const char* top;
        // This one value serves as both the head height and the line height.
        const char* others;
        // The first case gives (660 - 6 * 27.682) / 10, about 49.39. A thousand rows would get
        // about 0.49 each and are raised to 12.75; a single row would get about 657 and is cut to
        // 409.
        double expected;
    } cases[] = {{10, "20", "10", (660 - 2 * line - line - line - 2 * line) / 10},
                 {1000, "20", "10", 12.75},
                 {1, "1", "0", 409}};
    for (const Case& c : cases) {
        CExcelExport excel;
        Json::Value layout = WideLayout(2, c.rows);
        // Two lines on the left make the footer two rows high, the last 2 * line in the first
        // expected height.
        layout["footer"]["left"] = Strings({"a", "b"});
        layout["print"]["topheight"] = c.top;
        layout["print"]["headheight"] = c.others;
        layout["print"]["lineheight"] = c.others;
        CTempDir dir;
        ASSERT_TRUE(excel.StartExcel(dir.File("h.xlsx")));
        ASSERT_EQ(excel.AddSummarySheet(Text(layout), "p"), 0) << c.rows;
        // The first body row is row 6, after the title, two top lines, one head level and the code
        // row.
        ASSERT_TRUE(excel.SaveAndClose());
        // The first body row.
        EXPECT_NEAR(ReadWorkbook(dir.File("h.xlsx"), 1)["p"]["rows"]["6"].asDouble(), c.expected, 0.01)
            << c.rows;
    }
}

}  // namespace
