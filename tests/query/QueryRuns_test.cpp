// The query guide (its text, that luac accepts it, that nothing from a saved query runs as Lua) and
// the exports of a query's results (text bytes, a workbook openpyxl reads, the row limit).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "env/ExcelTableExport.h"
#include "handlers/QueryHandlers.h"
#include "query/QueryGuide.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/ReportStore.h"
#include "support/Shell.h"
#include "support/TestReads.h"
#include "util/Files.h"
#include "util/WorkbookReader.h"

namespace fs = std::filesystem;

namespace {

class QueryRunsTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetCurrentUserID("7");
        Env().SetSpecCode("TJ");
        ASSERT_EQ(Env().compileDB({"insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, "
                                   "RPT_PERIOD, CUR_PERIOD, "
                                   "TAB_TYPE_PROPERTY) values "
                                   "(1,'T1','甲','YB','201001','{\"field_type\":[\"CCHAR\",\"NINT\"]}')"}),
                  0);
    }
    std::string Search() { return GetQuerySearchFolder(); }
};

TEST_F(QueryRunsTest, GuideTextsOfTheThreeTypes) {
    std::string guide;
    ASSERT_TRUE(BuildQueryGuideText(
        R"({"top":10,"note":["名称","b"],"source":[["A","1","201001"],["B",1,"201001"]],"sql":"select 1"})",
        "123", "1", "D1", guide));
    EXPECT_EQ(guide,
              "guide={taskID=123,\nworkpath=WorkPathParam, --\"" + Search() +
                  "\" \nDBname=\"DB/data3_TJ.db\",\nbasedata=\"DB/tabron.db\",\ntop=10,\n"
                  "source={{'A',1,'201001'},{'B',1,'201001'},},\nFormulaname=\"D1\",\nformulatype=1,\n"
                  "userID=7,\nlevel=\"\",\nnote={\"名称\",\"b\"}\n}\ndofile(guide.workpath..\"query_include.lua\")\n"
                  "return execSQL(\"select 1\")\n");
    // An SQL query has no note line; no source is the empty table.
    ASSERT_TRUE(BuildQueryGuideText(R"({"top":"5","note":["x"],"sql":"select 2"})", "124", "2", "Q1", guide));
    EXPECT_NE(guide.find("source={},\nFormulaname=\"Q1\",\nformulatype=2,\nuserID=7,\nlevel=\"\",\n}\ndofile"),
              std::string::npos);
    // The compiled description of a multi-report query is the argument, its backslash and quote
    // escaped; its selected expressions are the note.
    const std::string compiled =
        R"({"top":"","source":[],"condition":"A[1:1,1] > \"5\\\"","select":["A[1:1,1]"]})";
    ASSERT_TRUE(BuildQueryGuideText(compiled, "125", "3", "M1", guide));
    EXPECT_NE(guide.find("top=,\n"), std::string::npos);
    EXPECT_NE(guide.find("note={\"A[1:1,1]\"}\n"), std::string::npos);
    EXPECT_NE(
        guide.find(
            R"(return execSQL("{\"top\":\"\",\"source\":[],\"condition\":\"A[1:1,1] > \\\"5\\\\\\\"\",)"),
        std::string::npos);
    // Sources it cannot take: no guide.
    for (const char* source : {R"([["A","1"]])", R"([["A b","1","201001"]])", R"([["A","1 or 1","201001"]])",
                               R"([["A","1","thisx"]])"})
        EXPECT_FALSE(
            BuildQueryGuideText(std::string(R"({"top":1,"source":)") + source + "}", "126", "1", "D", guide))
            << source;
}

TEST_F(QueryRunsTest, NothingFromASavedQueryRunsAsLua) {
    const std::string attack = R"(\")..os.execute(\"touch X\")--)";
    const std::string cases[][2] = {
        {"2", R"({"top":1,"source":[],"sql":")" + attack + "\"}"},
        {"1", R"({"top":1,"source":[],"note":[")" + attack + R"("],"sql":"select 1"})"},
        {"3", R"({"top":1,"source":[],"condition":")" + attack + R"(","select":[")" + attack + R"("]})"},
        {"1", R"({"top":"1}os.execute('touch X')--","source":[],"sql":"select 1"})"},
    };
    int task = 200;
    for (const auto& c : cases) {
        const std::string taskId = std::to_string(++task);
        ASSERT_TRUE(WriteQueryGuide(c[1], taskId, c[0], "N\"1\\"));
        const std::string guide = Search() + "tmp_search_guide_" + taskId + ".lua";
        if (c[1].find("touch X')") == std::string::npos)
            EXPECT_EQ(RunShell("luac5.1 -p '" + guide + "' 2>&1"), 0) << c[1];
        std::string message;
        RunQueryGuide(taskId, message);
        EXPECT_FALSE(fs::exists(app.Path() + "/X")) << c[1];
        EXPECT_FALSE(fs::exists(Search() + "X")) << c[1];
        EXPECT_FALSE(fs::exists("X")) << c[1];
    }
}

TEST_F(QueryRunsTest, ARunSucceedsOnlyWithTrueAndNoMessage) {
    // A stand-in include answering by its argument.
    WriteUtf8FileRaw(Search() + "query_include.lua",
                     "function execSQL(a)\n"
                     "  if a == 'nil' then return true, nil elseif a == 'empty' then return true, '' end\n"
                     "  if a == 'text' then return true, 'x' elseif a == 'false' then return false, '' end\n"
                     "  error('a\\\\b\"c', 0)\n"
                     "end\n");
    const std::pair<const char*, bool> cases[] = {
        {"nil", true}, {"empty", true}, {"text", false}, {"false", false}};
    int task = 300;
    for (const auto& [argument, succeeds] : cases) {
        const std::string taskId = std::to_string(++task);
        ASSERT_TRUE(WriteQueryGuide(std::string(R"({"top":1,"sql":")") + argument + "\"}", taskId, "2", "Q"));
        std::string message;
        EXPECT_EQ(RunQueryGuide(taskId, message), succeeds) << argument;
    }
    ASSERT_TRUE(WriteQueryGuide(R"({"top":1,"sql":"raise"})", "310", "2", "Q"));
    std::string message;
    EXPECT_FALSE(RunQueryGuide("310", message));
    EXPECT_EQ(message, "a/b'c");
}

TEST_F(QueryRunsTest, CancelDoesNotStopAMultiReportRun) {
    host.duringProgress = [](CProgressJob& job) { job.OnCancelPressed(); };
    EXPECT_EQ(query_exeMultiReportQuery(R"({"FORMULA_NUM":"none"})"),
              "{\"state\":\"0\",\"value\":\"查询执行失败\"}");
    ASSERT_EQ(host.progressCalls.size(), 1u);
    EXPECT_EQ(host.progressCalls[0].title, "正在执行数据查询...");
}

TEST_F(QueryRunsTest, ARunLeavesNoFileBehind) {
    ASSERT_EQ(
        Env().compileDB(
            {"insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, STRU_DESC) "
             "values (11,'F1','T1','甲',1,'{}')",
             "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201001',1,1)",
             "insert into QUERY_FORMULA_LOGIN (USER_ID, FORMULA_NUM, FORMULA_TYPE, ORIGIN_FORMULA, EXEC_MSG, "
             "SPE_CODE) values (7,'Q1',2,'{\"des\":{\"value\":[[\"\",\"\",\"\",\"\",\"\",\"1\",\"\",\"11\","
             "\"201001\"]]},\"top\":0,\"source\":[],\"sql\":\"select ''A01'', 1, ''x''\"}',2,'TJ')",
             // The user's role holds the form the query reads.
             "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (3, 2, "
             "'{\"field\":[\"form_id\"],\"value\":[[\"11\"]]}')"}),
        0);
    Env().SetUserRoleId("3");
    ASSERT_TRUE(CreatePartitionTables("1"));
    EXPECT_EQ(query_executeForMany(R"({"FORMULA_NUM":"Q1"})"),
              "{\"state\":\"1\",\"value\":\"查询执行完毕\"}");
    EXPECT_EQ(ReadRows(Env(), "select ROW_NUM, RPT_CODE, DATA from QUERY_RESULT_7_TJ")[0],
              (StringList{"1", "A01", "1,x"}));
    for (const auto& entry : fs::directory_iterator(Search()))
        EXPECT_EQ(entry.path().filename().string().rfind("tmp_", 0), std::string::npos) << entry.path();
}

// The rows and information files an SQL query leaves, byte for byte: numbers as the formula language
// writes them, a value quoted where it holds a comma, a quote or outer blanks, TAB and line breaks
// turned into blanks, NULL empty; the row limit; an empty result; a statement failing on its way
// leaves its message and no rows file.
TEST_F(QueryRunsTest, TheResultFilesOfAnSqlQuery) {
    const std::string values =
        "select 'A01' as c, 7 as a, -3 as b, 2.5 as d, null as e, '' as f, 'a,b' as g, 'say \\\"hi\\\"' as "
        "h, "
        "' lead' as i, 'trail ' as j, 'x'||char(9)||'y' as k, 'cr'||char(13)||char(10)||'lf' as l, "
        "char(11)||'vt' as m, 1e20 as n, 12345678901234567 as o, 9e999 as p, -9e999 as q, 0.1 as r, '007' as "
        "s, "
        "' a,\\\"b'||char(9) as t union all select 'A'||char(9)||'02', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "
        "12, "
        "13, 14, 15, 16, 17, 18 union all select 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1";
    const std::string names =
        R"(["a","b","d","e","f","g","h","i","j","k","l","m","n","o","p","q","r","s","t"])";
    struct Case {
        std::string what, top, sql, rows, info;
        bool rowsFile;
    };
    const Case cases[] = {
        {"values", "0", values,
         "Q1\t1\tA01\t2\t7,-3,2.5,,,\"a,b\",\"say \"\"hi\"\"\",\" lead\",\"trail \",x y,cr  "
         "lf,\"\vvt\",1e+20,"
         "1.2345678901235e+16,inf,-inf,0.1,\"007\",\" a,\"\"b \"\n"
         "Q1\t2\tA 02\t2\t0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\n"
         "Q1\t3\t3\t2\t1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n",
         R"({"state":"ok","count":"3","names":)" + names + "}", true},
        {"the row limit", "2", "select c, a from (" + values + ")", "Q1\t1\tA01\t2\t7\nQ1\t2\tA 02\t2\t0\n",
         R"({"state":"ok","count":"2","names":["a"]})", true},
        {"no rows", "0", "select 'A' as c, 1 as a where 0", "", R"({"state":"ok","count":"0","names":["a"]})",
         true},
        {"a statement failing on its way", "0",
         "with recursive n(i) as (select 1 union all select i+1 from n where i<5) select 'A'||i, case when "
         "i<3 "
         "then i else abs(-9223372036854775807-1) end from n",
         "", R"({"state":"error","info":"执行sql失败：LuaSQL: integer overflow"})", false},
    };
    int task = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string taskId = std::to_string(++task);
        ASSERT_TRUE(WriteQueryGuide(R"({"top":)" + c.top + R"(,"source":[],"sql":")" + c.sql + "\"}", taskId,
                                    "2", "Q1"));
        std::string message;
        ASSERT_TRUE(RunQueryGuide(taskId, message)) << message;
        EXPECT_EQ(fs::exists(Search() + "tmp_que_" + taskId + ".txt"), c.rowsFile);
        EXPECT_EQ(ReadWholeFile(Search() + "tmp_que_" + taskId + ".txt"), c.rows);
        EXPECT_EQ(ReadWholeFile(Search() + "tmp_que_info_" + taskId + ".txt"), c.info);
    }
}

// A write of the rows file that fails while the rows are fetched, or later, fails the run: it is no
// error of the statement, and no result file nor any part of one is left.
TEST_F(QueryRunsTest, AFailedWriteOfTheResultFailsTheRun) {
    // About 600 kB of rows: the file is written in many pieces while the statement is read.
    const std::string parameter =
        R"({"top":0,"source":[],"sql":"with recursive n(i) as (select 1 union all select i+1 from n where )"
        R"(i<20000) select 'A'||i, i, 'some text of the row number '||i from n"})";
    const auto listSearch = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Search()))
            names.insert(entry.path().filename().string());
        return names;
    };
    const struct {
        IoFaultKind kind;
        long long failAt;
    } cases[] = {{IoFaultKind::WriteError, 1}, {IoFaultKind::WriteError, 4}, {IoFaultKind::FullDisk, 2}};
    int task = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        const std::string taskId = std::to_string(++task);
        ASSERT_TRUE(WriteQueryGuide(parameter, taskId, "2", "Q1"));
        const std::set<std::string> before = listSearch();
        std::string message;
        ArmIoFault(c.kind, c.failAt);
        const bool ran = RunQueryGuide(taskId, message);
        const bool fired = HasIoFaultFired();
        DisarmIoFault();
        ASSERT_TRUE(fired);
        EXPECT_FALSE(ran);
        EXPECT_NE(message.find("文件读写失败：写入"), std::string::npos) << message;
        EXPECT_EQ(listSearch(), before);
    }
    // Without a fault the same run writes every row.
    ASSERT_TRUE(WriteQueryGuide(parameter, "510", "2", "Q1"));
    std::string message;
    ASSERT_TRUE(RunQueryGuide("510", message)) << message;
    const std::string rows = ReadWholeFile(Search() + "tmp_que_510.txt");
    EXPECT_GT(rows.size(), 500000u);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 20000);
    EXPECT_TRUE(rows.ends_with("\nQ1\t20000\tA20000\t2\t20000,some text of the row number 20000\n"));
}

class QueryResultExportTest : public QueryRunsTest {
  protected:
    void SetUp() override {
        QueryRunsTest::SetUp();
        ASSERT_EQ(Env().compileDB(
                      {"insert into QUERY_FORMULA_LOGIN (USER_ID, FORMULA_NUM, FORMULA_TYPE, ORIGIN_FORMULA, "
                       "QUERY_STRU, SPE_CODE) values "
                       "(7,'D1',1,'{\"select\":[[{\"name\":\"名称\"}],[{\"name\":\"B\"}]]}',"
                       "null,'TJ'), (7,'D1',2,'{}','{\"names\":[\"X\",\"Y Z\"]}','TJ')",
                       "create table QUERY_RESULT_7_TJ (FORMULA_NUM, ROW_NUM, RPT_CODE, FORMULA_TYPE, DATA)",
                       "insert into QUERY_RESULT_7_TJ values ('D1',1,'A01',1,'甲,\"x,y\",,'), "
                       "('D1',2,'A02',1,'2,3,\"1.10\"'),"
                       " ('D1',1,'A09',2,'9,9')"}),
                  0);
    }
};

TEST_F(QueryResultExportTest, TextFileInTheCodePage) {
    const std::string reply =
        query_exportResult(R"({"formula_num":"D1","formula_type":"1","export_type":"1"})");
    const std::string path = app.Path() + "/temp/QUERY_7_D1.txt";
    // The path on the machine, and the file below the program folder for a page to fetch.
    const std::string answer =
        "{\"state\":\"1\",\"value\":\"" + path + "\",\"file\":\"temp/QUERY_7_D1.txt\"}";
    EXPECT_EQ(reply, answer);
    // GBK: 名称 is C3FB B3C6, 甲 BCD7; rows joined by CR LF, none after the last; only type 1's rows.
    // Each row begins with its unit's code and name (none: the query names no form).
    const std::string units = ConvertWideToNarrow("单位代码,单位名称,");
    EXPECT_EQ(ReadWholeFile(path), units + "\xC3\xFB\xB3\xC6,B\r\nA01,,\xBC\xD7,\"x,y\"\r\nA02,,2,3,\"1.10\"");
    EXPECT_EQ(query_exportResult(R"({"formula_num":"D1","formula_type":"2","export_type":"1"})"), answer);
    EXPECT_EQ(ReadWholeFile(path), units + "X,YZ\r\nA09,,9,9");
}

TEST_F(QueryResultExportTest, WorkbookReadByOpenpyxl) {
    const std::string path = app.Path() + "/temp/QUERY_7_D1.xlsx";
    const std::string answer =
        "{\"state\":\"1\",\"value\":\"" + path + "\",\"file\":\"temp/QUERY_7_D1.xlsx\"}";
    EXPECT_EQ(query_exportResult(R"({"formula_num":"D1","formula_type":1})"), answer);
    Json::Value book = ReadWorkbook(path);
    const Json::Value& sheet = book[book["sheets"][0].asString()];
    const Json::Value& cells = sheet["cells"];
    EXPECT_EQ(sheet["max_row"].asInt(), 3);
    // The unit's code and name first, as text; then the values, numbers as numbers and a text that
    // reads as a number ("1.10", quoted by the run) exactly as stored.
    const char* const expected[][3] = {
        {"A1", "单位代码", "s"}, {"B1", "单位名称", "s"}, {"C1", "名称", "s"}, {"D1", "B", "s"},
        {"A2", "A01", "s"},      {"C2", "甲", "s"},       {"D2", "x,y", "s"},  {"A3", "A02", "s"},
        {"C3", "2", "n"},        {"D3", "3", "n"},        {"E3", "1.10", "s"},
    };
    for (const auto& [cell, value, type] : expected) {
        EXPECT_EQ(cells[cell]["value"].asString(), value) << cell;
        EXPECT_EQ(cells[cell]["type"].asString(), type) << cell;
    }
    EXPECT_TRUE(cells["B2"]["value"].isNull());
    EXPECT_EQ(ReadRows(Env(), "select count(*) from DE_FILELIST where NAME = '" + path + "'")[0][0], "1");
    // Fewer names than values: no value is cut.
    ASSERT_EQ(
        Env().compileDB({"update QUERY_FORMULA_LOGIN set ORIGIN_FORMULA = '{}' where FORMULA_TYPE = 1"}), 0);
    ASSERT_EQ(query_exportResult(R"({"formula_num":"D1","formula_type":1})"), answer);
    book = ReadWorkbook(path);
    EXPECT_EQ(book[book["sheets"][0].asString()]["cells"]["D3"]["value"].asString(), "3");
}

// A multi-report query's column that is one cell of a real declaring 2 places shows them: the number
// format of its workbook cells, the text file's values ("2345.50", "12.00"); a text in that column, an
// expression over the cell and a cell without declared places keep what the run wrote.
TEST_F(QueryResultExportTest, DeclaredPlacesOfAOneCellColumn) {
    ASSERT_EQ(
        Env().compileDB(
            {"insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, LAST_MODIFY, STRU_DESC) values ('COLS', '栏', "
             "100, '[{\"fields\":\"code\",\"name\":\"编码\"},{\"fields\":\"SCALE\",\"name\":\"小数位\"}]')",
             "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, LOGIC_TYPE, "
             "OTHERS) values ('COLS', 4, 1, 'AMT', 1, '金额', 'NFLOAT', '\"2\"'), ('COLS', 5, 2, 'RATE', 1, "
             "'比率', 'NFLOAT', '\"\"')",
             "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, BEGIN_DATE, END_DATE, "
             "DESIGN_STATE, STRU_DESC) values (12,'F2','T1','乙','201001','209912',1,"
             "'{\"sub\":{\"1\":[\"2\",\"COLS\",\"\"]}}')",
             "insert into QUERY_FORMULA_LOGIN (USER_ID, FORMULA_NUM, FORMULA_TYPE, ORIGIN_FORMULA, SPE_CODE) "
             "values (7,'M1',3,'{\"from\":[[\"A\",\"F2\",\"\",\"201001\",\"\",\"--\",\"--\"]],"
             "\"select\":[[{\"expression\":\"A[1:01,4]\",\"name\":\"金额\"}],"
             "[{\"expression\":\"A[1:1,4] * 2\",\"name\":\"倍\"}],"
             "[{\"expression\":\" [1:1,5]\",\"name\":\"比率\"}]]}','TJ')",
             "insert into QUERY_RESULT_7_TJ values ('M1',1,'A01',3,'2345.5,4691,0.5'), "
             "('M1',2,'A02',3,'12,24,3'), ('M1',3,'A03',3,'\"1.1\",,')"}),
        0);
    const std::string path = app.Path() + "/temp/QUERY_7_M1.xlsx";
    ASSERT_EQ(query_exportResult(R"({"formula_num":"M1","formula_type":3})"),
              "{\"state\":\"1\",\"value\":\"" + path + "\",\"file\":\"temp/QUERY_7_M1.xlsx\"}");
    Json::Value book = ReadWorkbook(path);
    const Json::Value& cells = book[book["sheets"][0].asString()]["cells"];
    struct Cell {
        const char* at;
        double value;
        const char* format;
    };
    for (const Cell& c : {Cell{"C2", 2345.5, "0.00"}, Cell{"C3", 12, "0.00"}, Cell{"D2", 4691, "General"},
                          Cell{"E2", 0.5, "General"}}) {
        EXPECT_EQ(cells[c.at]["value"].asDouble(), c.value) << c.at;
        EXPECT_EQ(cells[c.at]["format"].asString(), c.format) << c.at;
    }
    EXPECT_EQ(cells["C4"]["type"].asString(), "s");
    EXPECT_EQ(cells["C4"]["value"].asString(), "1.1");
    ASSERT_EQ(query_exportResult(R"({"formula_num":"M1","formula_type":3,"export_type":"1"})")
                  .find("\"state\":\"1\""),
              1u);
    const std::string text = ReadWholeFile(app.Path() + "/temp/QUERY_7_M1.txt");
    EXPECT_TRUE(text.ends_with("\r\nA01,,2345.50,4691,0.5\r\nA02,,12.00,24,3\r\nA03,,\"1.1\"")) << text;
}

// A page of results names each row's report code when the page asks for it.
TEST_F(QueryResultExportTest, ResultRowsNameTheirReportCode) {
    EXPECT_EQ(
        query_findResult(
            R"({"fields":["ROW_NUM","RPT_CODE","DATA"],"condition":[["FORMULA_NUM","=","D1"],)"
            R"(["FORMULA_TYPE","=","1"]],"SortItem":[["ROW_NUM",""]],"Desc":"0","isper":"0","onceRows":"5","topRow":"1"})"),
        R"({"state":"1","value":[["1","A01","甲,\"x,y\",,"],["2","A02","2,3,\"1.10\""]],"count":"2","topRow":"1"})");
}

TEST_F(QueryResultExportTest, RefusalsLeaveNoFile) {
    const std::string cases[][2] = {
        {R"({"formula_type":"1"})", "传入参数不正确"},
        {R"({"formula_num":"D1","formula_type":"1 or 1=1"})", "传入参数不正确"},
        {R"({"formula_num":"../D1","formula_type":"1"})", "传入参数不正确"},
        {R"({"formula_num":"D2","formula_type":"1"})", "没有查询结果，不允许导出！"},
        {R"({"formula_num":"D1","formula_type":"3"})", "没有查询结果，不允许导出！"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query_exportResult(c[0]), std::string("{\"state\":\"0\",\"value\":\"") + c[1] + "\"}")
            << c[0];
    ASSERT_EQ(Env().compileDB({"delete from QUERY_RESULT_7_TJ where FORMULA_TYPE = 2"}), 0);
    EXPECT_EQ(query_exportResult(R"({"formula_num":"D1","formula_type":"2"})"),
              "{\"state\":\"0\",\"value\":\"没有查询结果，不能导出文件\"}");
    // 65,535 result rows and the header are one row more than a sheet of the export takes.
    ASSERT_EQ(
        Env().compileDB({"with recursive N(I) as (select 3 union all select I + 1 from N where I < 65535) "
                         "insert into QUERY_RESULT_7_TJ select 'D1', I, 'R', 1, 'v' from N"}),
        0);
    EXPECT_EQ(query_exportResult(R"({"formula_num":"D1","formula_type":"1"})"),
              "{\"state\":\"0\",\"value\":"
              "\"数据条数过多，生成excel文件太大，无法下载到您的电脑，请选择文本格式导出，并下载！\"}");
    EXPECT_FALSE(fs::exists(app.Path() + "/temp/QUERY_7_D1.xlsx"));
    EXPECT_EQ(ReadRows(Env(), "select count(*) from DE_FILELIST")[0][0], "0");
}

}  // namespace
