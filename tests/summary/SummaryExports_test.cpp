// Printing and exporting the results of a real run of the stand-in scripts, read back by outside
// readers: python3's html.parser, openpyxl, csv after iconv, dbfread.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "handlers/SummaryExportHandlers.h"
#include "summary/SummaryPages.h"
#include "summary/SummaryRunFixture.h"
#include "support/FileBytes.h"
#include "support/ScriptedHostUi.h"
#include "support/Shell.h"
#include "util/WorkbookReader.h"

namespace {

std::string Member(const std::string& reply, const std::string& path) {
    return ReadJsonPathText(reply, path);
}

std::string Python(const std::string& script, const std::string& argument) {
    const std::string file = CGSysEnv::GetAppPath() + "/probe.py";
    std::ofstream(file) << script;
    return RunShellOutput("/usr/bin/python3 '" + file + "' '" + argument + "' 2>&1");
}

// The DBF export of a text export's reply, read back by dbfread: the data columns' fields (name, type,
// length, decimals) on one line, the values of the first rows on the next; a failure's reply otherwise.
std::string ExportDbfAndRead(const std::string& textReply) {
    const std::string dbf = collectRptBrowse_exportDBF("{\"txt\":\"" + Member(textReply, "value#") +
                                                       "\",\"col_type\":" + Member(textReply, "type#") + "}");
    if (Member(dbf, "state#") != "1")
        return dbf;
    return Python(R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding="gbk")
print([(f.name, f.type, f.length, f.decimal_count) for f in t.fields][4:])
print([list(r.values())[4:] for r in t][:2])
)PY",
                  Member(dbf, "value#"));
}

class SummaryExportsTest : public SummaryRunFixture {
  protected:
    void SetUp() override {
        SummaryRunFixture::SetUp();
        ASSERT_EQ(Execute("[\"1\"]"), R"({"state":"1","value":"成功"})");
        // Two rows and two columns to a page: 4 pages a unit (the compile wrote the corner). A title
        // height of 20 mm leaves room for the page head's lines.
        ASSERT_EQ(
            Env().updateDB("update SUMMARY_TABLE set STYLE=json_set(STYLE,'$.print',json('{\"paginal_line\":"
                           "\"2\",\"paginal_column\":\"2\",\"show_col_line\":\"1\",\"title_height\":"
                           "\"100\"}'))"),
            0);
    }
    // Table S2, one row (R01) of the columns given (a JSON array) over the cells of F1, run.
    void RunOneRowTable(const std::string& cols, const std::string& more = "") {
        AddTable(
            2, "S2",
            R"J({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1","this","","本期"]]}},)J"
            R"J("rows":[{"comb":"R01","row":"1:01"}],"cols":)J" +
                cols + more + "}");
        ASSERT_EQ(Execute("[\"2\"]"), R"({"state":"1","value":"成功"})");
    }
    CScriptedHostUi host;
};

TEST_F(SummaryExportsTest, PrintedPagesAreThreeWellFormedDocuments) {
    ASSERT_EQ(SplitSummaryPages(R"({"table_code":["S1"]})"), R"({"state":"1","value":"成功"})");
    const std::string reply = collectRptBrowse_createHtml(R"({"table_code":"S1","page_num":"[1, 2,3]"})");
    ASSERT_EQ(Member(reply, "state#"), "1") << reply;
    const std::string file = CGSysEnv::GetAppPath() + "/temp/Printhtml.html";
    // The file named below the program folder too, for the pages.
    EXPECT_EQ(reply,
              "{\"state\":\"1\",\"value\":[[\"3\",\"" + file + "\"]],\"file\":\"temp/Printhtml.html\"}");
    // Three documents one after another, each of four tables; the data cells hold the run's numbers.
    const char* const kParse = R"PY(
import sys, html.parser
text = open(sys.argv[1], encoding="gbk", newline="").read()
assert "\n" not in text.replace("\r\n", ""), "bare line feeds"
class P(html.parser.HTMLParser):
    def __init__(s):
        super().__init__(); s.tags = {}; s.cells = []; s.cell = None
    def handle_starttag(s, tag, attrs):
        s.tags[tag] = s.tags.get(tag, 0) + 1
        if tag == "td": s.cell = ""
    def handle_data(s, data):
        if s.cell is not None: s.cell += data
    def handle_endtag(s, tag):
        if tag == "td": s.cells.append(s.cell.strip()); s.cell = None
p = P(); p.feed(text); p.close()
print(p.tags["html"], p.tags["table"], p.tags["title"], "|".join(c for c in p.cells if c)[:200])
)PY";
    const std::string parsed = Python(kParse, file);
    EXPECT_EQ(parsed.substr(0, 7), "3 12 3 ") << parsed;
    // Page 1 is the top unit's first rows and columns: its name, the period, R01's C1 and C2 of 33, 47.
    EXPECT_NE(parsed.find("名称 : 全国"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("报告期 : 三月"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("|33|47|"), std::string::npos) << parsed;
    // The list's third page is titled as the third part.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find(ConvertWideToNarrow(">S1(续2)</TD>")), std::string::npos);
}

TEST_F(SummaryExportsTest, WorkbooksHoldTheTablesPagesOrUnitsInOrder) {
    // Exported before any division: the export divides a finished run itself.
    const std::string reply = collectRptBrowse_exportExcel(R"({"option":"1","table_code":[["S1"]]})");
    ASSERT_EQ(Member(reply, "state#"), "1") << reply;
    const std::string file = Member(reply, "value#");
    EXPECT_EQ(file.rfind(CGSysEnv::GetAppPath() + "/temp/0/S1_", 0), 0u) << file;
    EXPECT_EQ(CGSysEnv::GetAppPath() + "/" + Member(reply, "file#"), file);
    EXPECT_EQ(Rows("select EXEC_STATE from SUMMARY_TABLE_INDEX_0"), "4");
    Json::Value book = ReadWorkbook(file, 20);
    ASSERT_EQ(book["sheets"].size(), 24u);  // six units of four pages
    EXPECT_EQ(book["sheets"][0].asString(), "S1_1");
    EXPECT_EQ(book["sheets"][23].asString(), "S1_24");
    const Json::Value& first = book["S1_1"]["cells"];
    EXPECT_EQ(first["A1"]["value"].asString(), "S1");
    EXPECT_EQ(book["S1_2"]["cells"]["A1"]["value"].asString(), "S1(续1)");
    // Title, top (two lines), head and its code row, then R01 of the top unit: the row-head columns (the
    // head lists them first, unpadded), 33 and 47 (a plain number stays a number in a text column too).
    EXPECT_EQ(first["A4"]["value"].asString(), "项目");
    EXPECT_EQ(first["A5"]["value"].asString(), "甲");
    EXPECT_EQ(first["A6"]["value"].asString(), "甲");
    EXPECT_EQ(first["B6"]["value"].asString(), "R01");
    EXPECT_EQ(first["C6"]["value"].asDouble(), 33);
    EXPECT_EQ(first["D6"]["type"].asString(), "n");
    EXPECT_EQ(first["D6"]["value"].asDouble(), 47);
    // By unit: one sheet per unit, in page order.
    const std::string units = collectRptBrowse_exportExcel(R"({"option":"2","table_code":[["S1"]]})");
    book = ReadWorkbook(Member(units, "value#"), 0);
    ASSERT_EQ(book["sheets"].size(), 6u) << units;
    EXPECT_EQ(book["sheets"][5].asString(), "S1_6");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(SummaryExportsTest, AWorkbookDividesEveryStateButARunningFailedOrDividedOne) {
    const struct {
        const char* state;
        bool exported;
    } cases[] = {{"1", false}, {"2", false}, {"-3", false}, {"0", true}, {"NULL", true}, {"3", true}};
    for (const auto& c : cases) {
        ASSERT_EQ(Env().updateDB(std::string("update SUMMARY_TABLE_INDEX_0 set EXEC_STATE=") + c.state +
                                 ",ERROR_MSG='m'"),
                  0);
        const std::string reply = collectRptBrowse_exportExcel(R"({"option":"1","table_code":[["S1"]]})");
        ASSERT_EQ(Member(reply, "state#"), "1") << reply;
        const Json::Value book = ReadWorkbook(Member(reply, "value#"), 0);
        EXPECT_EQ(book["sheets"][0].asString() == "S1_1", c.exported) << c.state;
        // A table left out keeps its state and message.
        EXPECT_EQ(Rows("select ifnull(EXEC_STATE,'NULL') || ERROR_MSG from SUMMARY_TABLE_INDEX_0"),
                  c.exported ? std::string("4") : std::string(c.state) + "m")
            << c.state;
    }
}

TEST_F(SummaryExportsTest, TwoHundredFiftyFivePagesAreExportedAndMoreAreRefused) {
    // Table M: one unit a page, 256 of them, beside S1's divided result.
    ASSERT_EQ(SplitSummaryPages(R"({"table_code":["S1"]})"), R"({"state":"1","value":"成功"})");
    for (const char* sql : {
             "insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, TABLE_NAME, STYLE) values (9,'M','多页',"
             "'{\"print\":{\"title_height\":\"100\"}}')",
             "insert into SUMMARY_TABLE_INDEX_0 (TABLE_CODE, TABLE_NAME, EXEC_STATE) values ('M','多页',4)",
             "insert into SUMMARY_TABLE_XY_DESC (TABLE_CODE, XY_FLAG, ORDER_NUM, SHOW_CODE, NAME, LAYER, "
             "COMB_CODE, "
             "SHOW_SWITCH) values ('M',1,1,'1','列',1,'C',2), ('M',2,1,'1','行',1,'R',2)",
             "insert into SUMMARY_RESULT_X_0 values ('M','C',1)",
             "create table SUMMARY_TABLE_SHOW_M (N)",
             "with recursive n(i) as (select 1 union all select i + 1 from n where i < 256) "
             "insert into SUMMARY_TABLE_SHOW_M select i from n",
             "insert into SUMMARY_UNIT_INDEX_0 select 'M', 'U' || N, 'U' || N, N, N, 1 from "
             "SUMMARY_TABLE_SHOW_M",
             "insert into SUMMARY_TABLE_DATA_0 select 'M', 'U' || N, 'R', 1, '[' || N || ']' from "
             "SUMMARY_TABLE_SHOW_M",
             "insert into SUMMARY_TABLE_SHOW_0 (TABLE_CODE, UNIT_CODE, XY_FLAG, ORDER_NUM, COMB_CODE, "
             "PAGE_NUM, "
             "COLUMN_NUM) select 'M', 'U' || N, 1, 1, 'C', N, 1 from SUMMARY_TABLE_SHOW_M union all select "
             "'M', "
             "'U' || N, 2, 1, 'R', N, NULL from SUMMARY_TABLE_SHOW_M",
         })
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    const std::string refused = collectRptBrowse_exportExcel(R"({"option":"1","table_code":[["M"],["S1"]]})");
    ASSERT_EQ(host.messages.size(), 1u) << refused;
    EXPECT_EQ(host.messages[0].text,
              "汇总表(M)将导出的sheet数超过Excel允许的最大数，建议以文本方式导出该汇总表,点[确定]"
              "后继续导其他汇总表!");
    EXPECT_EQ(ReadWorkbook(Member(refused, "value#"), 0)["sheets"].size(), 24u);  // S1's pages alone
    // 255 pages: written first, as listed, the file named after the first table.
    ASSERT_EQ(Env().updateDB("delete from SUMMARY_UNIT_INDEX_0 where UNIT_CODE='U256'"), 0);
    const std::string reply = collectRptBrowse_exportExcel(R"({"option":"1","table_code":[["M"],["S1"]]})");
    EXPECT_EQ(host.messages.size(), 1u);
    const std::string file = Member(reply, "value#");
    EXPECT_EQ(file.rfind(CGSysEnv::GetAppPath() + "/temp/0/M_", 0), 0u) << reply;
    const Json::Value book = ReadWorkbook(file, 0);
    ASSERT_EQ(book["sheets"].size(), 255u + 24u);
    EXPECT_EQ(book["sheets"][0].asString(), "M_1");
    EXPECT_EQ(book["sheets"][254].asString(), "M_255");
    EXPECT_EQ(book["sheets"][255].asString(), "S1_1");
}

TEST_F(SummaryExportsTest, ATableWhoseHeightsAreRefusedShowsOneMessageAndTheOthersAreExported) {
    // S2 as S1 was set up; S1's title now lower than its title line.
    AddTable(2, "S2", kSummaryRunStyle);
    ASSERT_EQ(Execute("[\"2\"]"), R"({"state":"1","value":"成功"})");
    ASSERT_EQ(
        Env().updateDB("update SUMMARY_TABLE set STYLE=json_set(STYLE,'$.print',(select json_extract(STYLE,"
                       "'$.print') from SUMMARY_TABLE where TABLE_CODE='S1')) where TABLE_CODE='S2'"),
        0);
    ASSERT_EQ(
        Env().updateDB("update SUMMARY_TABLE set STYLE=json_set(STYLE,'$.print.title_height','20') where "
                       "TABLE_CODE='S1'"),
        0);
    const struct {
        const char* option;
        std::vector<const char*> sql;  // run first; what it changes stays for the cases after it
        unsigned sheets;               // S2's pages or units
    } cases[] = {{"1", {}, 24},
                 {"2", {}, 6},
                 // S1's first unit has no rows: its heights are still refused, not its empty body.
                 {"2",
                  {"update SUMMARY_TABLE_XY_DESC set SHOW_SWITCH=1 where TABLE_CODE='S1' and XY_FLAG=2",
                   "delete from SUMMARY_TABLE_DATA_0 where TABLE_CODE='S1'"},
                  6}};
    for (const auto& c : cases) {
        for (const char* sql : c.sql)
            ASSERT_EQ(Env().updateDB(sql), 0) << sql;
        host.messages.clear();
        const std::string reply = collectRptBrowse_exportExcel(std::string(R"({"option":")") + c.option +
                                                               R"(","table_code":[["S1"],["S2"]]})");
        ASSERT_EQ(Member(reply, "state#"), "1") << reply;
        ASSERT_EQ(host.messages.size(), 1u) << c.option;
        EXPECT_EQ(host.messages[0].text,
                  "该汇总表打印设置高度值不对：宾栏高度高于表头，请修改打印设置高度值！");
        const Json::Value book = ReadWorkbook(Member(reply, "value#"), 0);
        ASSERT_EQ(book["sheets"].size(), c.sheets) << c.option;
        EXPECT_EQ(book["sheets"][0].asString(), "S2_1") << c.option;
    }
}

TEST_F(SummaryExportsTest, APageOrUnitWithoutShownRowsIsWrittenAndTheTableGoesOn) {
    ASSERT_EQ(SplitSummaryPages(R"({"table_code":["S1"]})"), R"({"state":"1","value":"成功"})");
    // Each a sheet in the middle of the table, without rows: page 10 loses its rows; the third unit
    // (pages 9 to 12), whose rows are shown only with data, loses its data.
    const struct {
        const char* option;
        std::vector<const char*> sql;
        const char* emptySheet;
        const char* pageText;  // the footer's right part
        unsigned sheets;
    } cases[] = {
        {"1", {"delete from SUMMARY_TABLE_SHOW_0 where PAGE_NUM=10 and XY_FLAG=2"}, "S1_10", "第10页", 24},
        {"2",
         {"update SUMMARY_TABLE_XY_DESC set SHOW_SWITCH=1 where XY_FLAG=2",
          "delete from SUMMARY_TABLE_DATA_0 where UNIT_CODE=(select UNIT_CODE from SUMMARY_UNIT_INDEX_0 "
          "where "
          "START_PAGE=9)"},
         "S1_3",
         "第1页",
         6},
    };
    for (const auto& c : cases) {
        for (const char* sql : c.sql)
            ASSERT_EQ(Env().updateDB(sql), 0) << sql;
        const std::string reply = collectRptBrowse_exportExcel(std::string(R"({"option":")") + c.option +
                                                               R"(","table_code":[["S1"]]})");
        ASSERT_EQ(Member(reply, "state#"), "1") << reply;
        const Json::Value book = ReadWorkbook(Member(reply, "value#"), 20);
        ASSERT_EQ(book["sheets"].size(), c.sheets) << c.option;
        // Title, two top lines, the head and its code row, then the footer where the body would begin;
        // the font reaches one row further.
        const Json::Value& empty = book[c.emptySheet];
        EXPECT_EQ(empty["max_row"].asInt(), 7) << c.option;
        EXPECT_EQ(empty["cells"]["A4"]["value"].asString(), "项目") << c.option;
        EXPECT_EQ(empty["cells"]["D6"]["value"].asString(), c.pageText) << c.option;
        EXPECT_TRUE(empty["cells"]["B6"]["value"].isNull()) << c.option;
        // The sheets after it hold their rows.
        EXPECT_EQ(
            book[book["sheets"][c.sheets - 1].asString()]["cells"]["B6"]["value"].asString().substr(0, 1),
            "R")
            << c.option;
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(SummaryExportsTest, PrintSizesInMillimetresAreTakenAsTheyStand) {
    ASSERT_EQ(SplitSummaryPages(R"({"table_code":["S1"]})"), R"({"state":"1","value":"成功"})");
    const double point = 2.7682;  // a millimetre of the model as the sheet measures heights
    const struct {
        const char* title;
        double topRow;         // each of the page head's two lines: (title height - line height) / 2
        const char* headCell;  // the print page's page head: title height - line height, whole millimetres
    } cases[] = {{"12.5", 7.5 * point / 2, ".td_head_h{height:7mm}"},
                 // No number: the model has no print sizes, and both take the standard ones.
                 {"高", 15 * point / 2, ".td_head_h{height:15mm}"}};
    for (const auto& c : cases) {
        host.messages.clear();
        ASSERT_EQ(
            Env().compileDB("update SUMMARY_TABLE set STYLE=json_set(STYLE,'$.print.unit','mm','$.print."
                            "title_height',?) where TABLE_CODE='S1'",
                            {c.title}),
            0);
        const std::string reply = collectRptBrowse_exportExcel(R"({"option":"1","table_code":[["S1"]]})");
        ASSERT_EQ(Member(reply, "state#"), "1") << reply;
        EXPECT_TRUE(host.messages.empty()) << c.title;
        const Json::Value book = ReadWorkbook(Member(reply, "value#"), 0);
        ASSERT_EQ(book["sheets"].size(), 24u) << c.title;
        EXPECT_NEAR(book["S1_1"]["rows"]["2"].asDouble(), c.topRow, 0.01) << c.title;

        const std::string page = collectRptBrowse_createHtml(R"({"table_code":"S1","page_num":"1"})");
        ASSERT_EQ(Member(page, "state#"), "1") << page;
        std::ifstream in(CGSysEnv::GetAppPath() + "/temp/Printhtml.html", std::ios::binary);
        const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(html.find("body{height:285mm;width:160mm}"), std::string::npos) << c.title;
        EXPECT_NE(html.find(c.headCell), std::string::npos) << c.title;
    }
}

TEST_F(SummaryExportsTest, TextExportReadsAsCsvAndConvertsToDbf) {
    const std::string reply = collectRptBrowse_exportCollectData(R"({"table_code":"S1"})");
    ASSERT_EQ(Member(reply, "state#"), "1") << reply;
    const std::string file = Member(reply, "value#");
    // Unit code, unit name, row name, row code, then C1, C2, C3, N.
    EXPECT_NE(reply.find("\"type\":[3,3,3,3,1,1,1,1],"), std::string::npos) << reply;
    EXPECT_EQ(CGSysEnv::GetAppPath() + "/" + Member(reply, "file#"), file);
    EXPECT_NE(reply.find("\"data\":[[\" \",\"全国\",\"甲\",\"R01\",\"33\",\"47\",\"16\",\"5\"]"),
              std::string::npos)
        << reply;
    const std::string rows = RunShellOutput("iconv -f GBK -t UTF-8 '" + file +
                                            "' | /usr/bin/python3 -c 'import csv,sys; "
                                            "r=list(csv.reader(sys.stdin)); print(len(r), r[0], r[-1])'");
    EXPECT_EQ(rows.substr(0, 3), "24 ") << rows;  // six units of four rows
    EXPECT_NE(rows.find("[' ', '全国', '甲', 'R01', '33', '47', '16', '5']"), std::string::npos) << rows;

    const std::string dbf =
        collectRptBrowse_exportDBF("{\"txt\":\"" + file + "\",\"col_type\":" + Member(reply, "type#") + "}");
    ASSERT_EQ(Member(dbf, "state#"), "1") << dbf;
    const std::string dbfFile = Member(dbf, "value#");
    EXPECT_EQ(dbfFile, file.substr(0, file.size() - 4) + ".dbf");
    EXPECT_EQ(CGSysEnv::GetAppPath() + "/" + Member(dbf, "file#"), dbfFile);
    const char* const kRead = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding="gbk")
print([(f.name, f.type, f.length) for f in t.fields])
r = list(t)
print(len(r), list(r[0].values()))
)PY";
    const std::string read = Python(kRead, dbfFile);
    // Widths from the file: unit codes of up to six digits, two-byte names, numbers of up to four digits.
    EXPECT_NE(
        read.find("[('B0', 'C', 6), ('B1', 'C', 6), ('B2', 'C', 2), ('B3', 'C', 4), ('B4', 'N', 4), ('B5', "
                  "'N', 4), ('B6', 'N', 2), ('B7', 'N', 1)]"),
        std::string::npos)
        << read;
    EXPECT_NE(read.find("24 ['', '全国', '甲', 'R01', 33, 47, 16, 5]"), std::string::npos) << read;
}

TEST_F(SummaryExportsTest, DecimalColumnsAreWideEnoughForTheirDecimals) {
    // Halves of the cells: 33 / 2 is "16.5" in the text and 16.50 in its field, one byte wider.
    RunOneRowTable(R"J([{"comb":"C1","expr":"A[1:#,1]"},{"comb":"H","expr":"A[1:#,1] / 2"}])J");
    const std::string reply = collectRptBrowse_exportCollectData(R"({"table_code":"S2"})");
    ASSERT_EQ(Member(reply, "state#"), "1") << reply;
    EXPECT_NE(reply.find("\"type\":[3,3,3,3,1,2],"), std::string::npos) << reply;
    EXPECT_NE(reply.find("[\" \",\"全国\",\"甲\",\"R01\",\"33\",\"16.5\"]"), std::string::npos) << reply;
    const std::string read = ExportDbfAndRead(reply);
    EXPECT_NE(read.find("[('B4', 'N', 2, 0), ('B5', 'N', 5, 2)]"), std::string::npos) << read;
    EXPECT_NE(read.find("[[33, 16.5], "), std::string::npos) << read;
}

// A column whose style declares its decimals ("0.00") carries them into the workbook as the number
// format of its cells; a column without keeps the default.
TEST_F(SummaryExportsTest, DeclaredDecimalsAreTheColumnsNumberFormat) {
    RunOneRowTable(
        R"J([{"comb":"C1","expr":"A[1:#,1]","format":"0.00"},{"comb":"H","expr":"A[1:#,1] / 2"}])J",
        R"J(,"print":{"paginal_line":"2","paginal_column":"2","show_col_line":"1","title_height":"100"})J");
    const std::string reply = collectRptBrowse_exportExcel(R"({"option":"1","table_code":[["S2"]]})");
    ASSERT_EQ(Member(reply, "state#"), "1") << reply;
    Json::Value book = ReadWorkbook(Member(reply, "value#"), 10);
    const Json::Value& cells = book[book["sheets"][0].asString()]["cells"];
    // Title, top (two lines), head and its code row, then R01: its name and code, 33 and 16.5.
    EXPECT_EQ(cells["C6"]["value"].asDouble(), 33);
    EXPECT_EQ(cells["C6"]["format"].asString(), "0.00");
    EXPECT_EQ(cells["D6"]["value"].asDouble(), 16.5);
    EXPECT_NE(cells["D6"]["format"].asString(), "0.00");
    // The text export writes that column's numbers at its decimals ("33.00"), the other as computed;
    // the DBF field of the declared column keeps its two decimals.
    const std::string text = collectRptBrowse_exportCollectData(R"({"table_code":"S2"})");
    ASSERT_EQ(Member(text, "state#"), "1") << text;
    EXPECT_NE(text.find("\"type\":[3,3,3,3,2,2],"), std::string::npos) << text;
    EXPECT_NE(text.find("[\" \",\"全国\",\"甲\",\"R01\",\"33.00\",\"16.5\"]"), std::string::npos) << text;
    EXPECT_NE(ReadWholeFile(Member(text, "value#")).find(",33.00,16.5\r\n"), std::string::npos);
    const std::string read = ExportDbfAndRead(text);
    EXPECT_NE(read.find("[('B4', 'N', 5, 2), ('B5', 'N', 5, 2)]\n[[33.0, 16.5]"), std::string::npos) << read;
    // The printed page shows that column at its decimals too, the other as computed.
    ASSERT_EQ(SplitSummaryPages(R"({"table_code":["S2"]})"), R"({"state":"1","value":"成功"})");
    const std::string page = collectRptBrowse_createHtml(R"({"table_code":"S2","page_num":"[1]"})");
    ASSERT_EQ(Member(page, "state#"), "1") << page;
    const std::string shown = Python(R"PY(
import sys, html.parser
class P(html.parser.HTMLParser):
    def __init__(s):
        super().__init__(); s.cells = []; s.cell = None
    def handle_starttag(s, tag, attrs):
        if tag == "td": s.cell = ""
    def handle_data(s, data):
        if s.cell is not None: s.cell += data
    def handle_endtag(s, tag):
        if tag == "td": s.cells.append(s.cell.strip()); s.cell = None
p = P(); p.feed(open(sys.argv[1], encoding="gbk").read()); p.close()
print("|".join(c for c in p.cells if c))
)PY",
                                     CGSysEnv::GetAppPath() + "/temp/Printhtml.html");
    EXPECT_NE(shown.find("|R01|33.00|16.5|"), std::string::npos) << shown;
}

// A row named with leading blanks in the dictionary (its indentation, ASCII or ideographic) is written
// so into the summary's items and its workbook.
TEST_F(SummaryExportsTest, RowNamesKeepTheirIndentationIntoTheWorkbook) {
    ASSERT_EQ(Env().updateDB("update IN_INDICATOR set INDICATOR_NAME = case CODE when '01' then '  其中：甲' "
                             "else '　　乙' end where ISET_CODE = 'R1'"),
              0);
    // A new dictionary for the changed set.
    ASSERT_EQ(Env().updateDB("update IN_INDICATOR_SET set LAST_MODIFY = 101 where ISET_CODE = 'R1'"), 0);
    AddTable(2, "S2",
             R"J({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1","this","","本期"]]}},)J"
             R"J("rows":[{"comb":"R01","row":"1:01"},{"comb":"R02","row":"1:02"}],"cols":[{"comb":"C1","expr":"A[1:#,1]"}],)J"
             R"J("print":{"paginal_line":"2","paginal_column":"2","show_col_line":"1","title_height":"100"}})J");
    ASSERT_EQ(Execute("[\"2\"]"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select NAME from SUMMARY_TABLE_XY_DESC where TABLE_CODE='S2' and XY_FLAG=2 order by ORDER_NUM"),
              "  其中：甲\n　　乙");
    const std::string reply = collectRptBrowse_exportExcel(R"({"option":"1","table_code":[["S2"]]})");
    ASSERT_EQ(Member(reply, "state#"), "1") << reply;
    Json::Value book = ReadWorkbook(Member(reply, "value#"), 10);
    const Json::Value& cells = book[book["sheets"][0].asString()]["cells"];
    EXPECT_EQ(cells["A6"]["value"].asString(), "  其中：甲");
    EXPECT_EQ(cells["A7"]["value"].asString(), "　　乙");
}

// A number with more places than its column's format declares is written whole in the text file and
// its DBF field takes the decimals it needs: an export never cuts a result (33 / 8 is 4.125 in a "0.00"
// column). A column of negative numbers is a number column of the DBF, not a text one.
TEST_F(SummaryExportsTest, NumbersAreNeverCutAndNegativesStayNumbers) {
    RunOneRowTable(
        R"J([{"comb":"E","expr":"A[1:#,1] / 8","format":"0.00"},{"comb":"M","expr":"0 - A[1:#,1]"},)J"
        R"J({"comb":"H","expr":"0 - A[1:#,1] / 2"}])J");
    const std::string text = collectRptBrowse_exportCollectData(R"({"table_code":"S2"})");
    ASSERT_EQ(Member(text, "state#"), "1") << text;
    EXPECT_NE(text.find("\"type\":[3,3,3,3,2,1,2],"), std::string::npos) << text;
    EXPECT_NE(ReadWholeFile(Member(text, "value#")).find(",4.125,-33,-16.5\r\n"), std::string::npos);
    const std::string read = ExportDbfAndRead(text);
    EXPECT_NE(read.find("[('B4', 'N', 5, 3), ('B5', 'N', 3, 0), ('B6', 'N', 6, 2)]\n[[4.125, -33, -16.5]"),
              std::string::npos)
        << read;
}

TEST_F(SummaryExportsTest, TheGridPagesTheShownRowsWithTheUnitsData) {
    auto window = [](const std::string& paging) {
        return collectRptBrowse_findXidAndResult(
            R"({"condition":[["TABLE_CODE","like","S1"],["unit_code","=","11"]],"fields":["ORDER_NUM","COMB_CODE","ROW_DATA"],)" +
            paging + "}");
    };
    EXPECT_EQ(
        window(R"("isper":"0","onceRows":"2","topRow":"2")"),
        R"({"state":"1","value":[["2","R02","[2006,5040,3,4]"],["3","R01F","[26,34,11,3]"]],"count":"4","topRow":"2"})");
    EXPECT_EQ(Member(window(R"("isper":"1","onceRows":"2","percent":"0.5")"), "topRow#"), "2");
    EXPECT_EQ(Member(window(R"("isper":"","onceRows":"1","count":"9")"), "count#"), "9");
    EXPECT_EQ(collectRptBrowse_findXidAndResult(R"({"condition":[["unit_code","=","11"]]})"),
              R"({"state":"0","value":"传入参数不符要求"})");
    // R01 shown for its data: the windows are cut from R02, R01F, R02F and then R01, each window's rows
    // in item order.
    ASSERT_EQ(Env().updateDB("update SUMMARY_TABLE_XY_DESC set SHOW_SWITCH=1 where COMB_CODE='R01'"), 0);
    EXPECT_EQ(
        window(R"("isper":"0","onceRows":"2","topRow":"1")"),
        R"({"state":"1","value":[["2","R02","[2006,5040,3,4]"],["3","R01F","[26,34,11,3]"]],"count":"4","topRow":"1"})");
    EXPECT_EQ(
        window(R"("isper":"0","onceRows":"2","topRow":"3")"),
        R"({"state":"1","value":[["1","R01","[31,45,12,4]"],["4","R02F","[2001,5017,0,3]"]],"count":"4","topRow":"3"})");
    // A sort of the page's own cuts the window by it.
    EXPECT_EQ(
        window(R"("isper":"0","onceRows":"2","topRow":"1","SortItem":[["ORDER_NUM",""]],"Desc":"0")"),
        R"({"state":"1","value":[["1","R01","[31,45,12,4]"],["2","R02","[2006,5040,3,4]"]],"count":"4","topRow":"1"})");
    // Without the user's result tables there is nothing to count.
    ASSERT_EQ(Env().updateDB("drop table SUMMARY_TABLE_DATA_0"), 0);
    EXPECT_EQ(window(R"("isper":"0","onceRows":"2","topRow":"1")"),
              R"({"state":"0","value":"获取记录总数失败"})");
}

}  // namespace
