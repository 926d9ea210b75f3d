// The single-table export run: a form with Chinese text, integer cells and a floating sub-table,
// exported as text, DBF and zip, each file read back with outside readers.

#include <gtest/gtest.h>

#include <json/json.h>
#include <filesystem>
#include <string>
#include <vector>

#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/KilledRun.h"
#include "support/ReportStore.h"
#include "support/Shell.h"
#include "support/TestReads.h"
#include "util/SideFiles.h"

namespace {

class SingleTableExportTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetSpecCode("TJ");
        Env().SetManagementLevelCode("11");
        ASSERT_EQ(Env().insertDB("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE) values (7, 'T7')"), 0);
        ASSERT_EQ(Env().insertDB("insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, STRU_DESC) values "
                                 "(1, 'F1', 'T7', '{\"Item\":[\"CCHAR\",\"NINT\"]}')"),
                  0);
        ASSERT_EQ(
            Env().insertDB(
                "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (7, '202401', 1, 1)"),
            0);
        ASSERT_TRUE(CreatePartitionTables("1"));
        ASSERT_TRUE(AddStoredReport("1", 7, 10, "R1", "202401", "1101"));
        ASSERT_TRUE(AddStoredReport("1", 7, 11, "R2", "202401", "1102"));
        ASSERT_TRUE(AddStoredReport("1", 7, 12, "R3", "202401", "12"));
        // Sub-table 1: one fixed row (XID 5) with a name and an amount; sub-table 2 floats (rows 1, 2).
        ASSERT_EQ(Env().insertDB("insert into DA_1_CCHAR values (10,1,5,1,'北京\"东城'), (11,1,5,1,'西城'), "
                                 "(10,2,1,1,'甲'), (10,2,2,1,'乙')"),
                  0);
        ASSERT_EQ(Env().insertDB("insert into DA_1_NINT values (10,1,5,2,1200), (11,1,5,2,-3), (10,2,1,2,7), "
                                 "(10,2,2,2,8)"),
                  0);
        ASSERT_EQ(Env().insertDB("insert into EX_TASK_QUEUE (TASK_ID, USR_ID, MODEL_TYPE, BUSI_TYPE, STATE, "
                                 "EXE_STATE, SPE_CODE) values (3, 0, 2, 1, 1, 1, 'TJ')"),
                  0);
    }

    static std::string Export(const std::string& type, const std::string& extra = "",
                              const std::string& separator = "TAB",
                              const std::string& inputQuery = R"({"is_include":"0"})") {
        std::string reply;
        DispatchCommand(
            "oneTabExport_beginExport",
            R"({"task_id":"3","setting":{"source":{"form_code":"F1","period":{"codes":[["202401"]]},"mgt_Level":{"code":"11"}},)"
            R"("file":{"separator":")" +
                separator + R"(","has_title":"1","type":")" + type + R"("},"inputquery":)" + inputQuery +
                R"(,"cols":{)"
                R"("1":[["RPT_CODE"],[""],["CCHAR"],[""],["CODE:c"],["代码"],["10"],["0"]],)"
                R"("2":[["1"],["1"],["CCHAR"],["5"],["NAME:n"],["名称"],["20"],["0"]],)"
                R"("3":[["1"],["2"],["NINT"],["5"],["AMT:a"],["金额"],["10"],["0"]],)"
                R"("4":[["2"],["1"],["CCHAR"],["*"],["ITEM:i"],["项目"],["10"],["0"]],)"
                R"("5":[["2"],["2"],["NINT"],["*"],["QTY:q"],["数量"],["8"],["0"]])" +
                extra + "}}}",
            reply);
        return reply;
    }

    std::string ExportFile(const std::string& extension) {
        return app.Path() + "/Export/综合统计_11_202401_3." + extension;
    }
};

TEST_F(SingleTableExportTest, TextIsGbkWithOneLinePerFloatingRow) {
    ASSERT_EQ(Export("1"), R"({"state":"1","value":"导出数据成功"})");
    std::string output;
    ASSERT_EQ(RunShell("iconv -f GBK -t UTF-8 '" + ExportFile("txt") +
                           "' | python3 -c 'import csv,sys; [print(\"|\".join(r)) for r in "
                           "csv.reader(sys.stdin, delimiter=\"\\t\", quoting=csv.QUOTE_NONE)]'",
                       &output),
              0);
    EXPECT_EQ(output,
              "代码|名称|金额|项目|数量\nR1|北京\"东城|1200|甲|7\nR1|北京\"东城|1200|乙|8\nR2|西城|-3||\n");
    RowList task =
        ReadRows(Env(), "select STATE, EXE_STATE, FILE_TYPE, UPLOAD_FILE, EXC_REPORT from EX_TASK_QUEUE");
    ASSERT_EQ(task.size(), 1u);
    EXPECT_EQ(task[0], (StringList{"10", "3", "1", "综合统计_11_202401_3.txt", "总计导出2条报表记录。"}));
}

TEST_F(SingleTableExportTest, DbfAndZipReadBack) {
    ASSERT_EQ(Export("2"), R"({"state":"1","value":"导出数据成功"})");
    std::string output;
    ASSERT_EQ(
        RunShell("/usr/bin/python3 -c 'import sys, dbfread\n"
                 "for r in dbfread.DBF(sys.argv[1], encoding=\"cp936\", char_decode_errors=\"strict\"):\n"
                 "  print(r[\"CODE\"], r[\"NAME\"], r[\"AMT\"], r[\"ITEM\"], r[\"QTY\"])' '" +
                     ExportFile("dbf") + "'",
                 &output),
        0);
    EXPECT_EQ(output, "R1 北京\"东城 1200 甲 7\nR1 北京\"东城 1200 乙 8\nR2 西城 -3  None\n");
    ASSERT_EQ(Env().updateDB("update EX_TASK_QUEUE set STATE=1"), 0);
    // An earlier archive of the name holds another member: the export holds its own only.
    ASSERT_EQ(RunShell("python3 -c \"import zipfile,sys; "
                       "zipfile.ZipFile(sys.argv[1],'w').writestr('stale.txt','x')\" '" +
                       ExportFile("zip") + "'"),
              0);
    ASSERT_EQ(Export("4"), R"({"state":"1","value":"导出数据成功"})");
    // One flat member, its name in GBK as every file name leaving the installation.
    EXPECT_EQ(RunShellOutput("unzip -Z1 '" + ExportFile("zip") + "' | iconv -f GBK -t UTF-8"),
              "综合统计_11_202401_3.txt\n");
    for (const auto& entry : std::filesystem::directory_iterator(app.Path() + "/Export"))
        EXPECT_FALSE(IsSideFileName(entry.path().filename().string())) << entry.path();
}

// A real column whose indicator declares 2 places: the text file pads its values to them ("2345.50",
// "12.00") and writes a value stored with more whole ("0.123456789"); a real without declared places
// stays as the store writes it ("3.0"). Every line ends with CR LF, the title's as the rows'. The DBF's
// fields (read by dbfread) keep their declared widths and places (the indicator's 2, not the page's 4),
// as peers read them: a value stored with more places is rounded into its field, half away from zero.
TEST_F(SingleTableExportTest, RealsAtTheirDeclaredPlaces) {
    ASSERT_EQ(
        Env().compileDB(
            {"insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, LAST_MODIFY, STRU_DESC) values ('COLS', "
             "'栏', "
             "100, '[{\"fields\":\"code\",\"name\":\"编码\"},{\"fields\":\"SCALE\",\"name\":\"小数位\"}]')",
             "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, "
             "LOGIC_TYPE, "
             "OTHERS) values ('COLS', 4, 1, 'AMT', 1, '金额', 'NFLOAT', '\"2\"'), ('COLS', 6, 2, 'RATE', 1, "
             "'比率', 'NFLOAT', '\"\"')",
             "update RE_FORM set BEGIN_DATE = '202401', STRU_DESC = "
             "'{\"Item\":[\"CCHAR\",\"NINT\",\"NFLOAT\"],\"sub\":{\"1\":[\"2\",\"COLS\",\"\"]}}'",
             "insert into DA_1_NFLOAT values (10,1,5,4,2345.5), (11,1,5,4,12), (12,1,5,4,0.123456789), "
             "(10,1,5,6,0.25), (11,1,5,6,3), (12,1,5,6,-0.125)"}),
        0);
    ASSERT_EQ(Env().updateDB("update RI_1 set MGT_LEVEL='1103' where VID=12"), 0);
    const std::string reals = R"(,"6":[["1"],["4"],["NFLOAT"],["5"],["REAL:r"],["实数"],["18"],["4"]],)"
                              R"("7":[["1"],["6"],["NFLOAT"],["5"],["RATE:t"],["比率"],["12"],["2"]])";
    ASSERT_EQ(Export("1", reals), R"({"state":"1","value":"导出数据成功"})");
    EXPECT_EQ(RunShellOutput("iconv -f GBK -t UTF-8 '" + ExportFile("txt") + "' | cut -f 1,6,7"),
              "代码\t实数\t比率\r\nR1\t2345.50\t0.25\r\nR1\t2345.50\t0.25\r\nR2\t12.00\t3.0\r\n"
              "R3\t0.123456789\t-0.125\r\n");
    ASSERT_EQ(Env().updateDB("update EX_TASK_QUEUE set STATE=1"), 0);
    ASSERT_EQ(Export("2", reals), R"({"state":"1","value":"导出数据成功"})");
    EXPECT_EQ(RunShellOutput("/usr/bin/python3 -c 'import sys, dbfread\n"
                             "d = dbfread.DBF(sys.argv[1], encoding=\"cp936\")\n"
                             "print([(f.name, f.type, f.length, f.decimal_count) for f in d.fields][5:])\n"
                             "for r in d: print(r[\"CODE\"], repr(r[\"REAL\"]), repr(r[\"RATE\"]))' '" +
                             ExportFile("dbf") + "'"),
              "[('REAL', 'N', 18, 2), ('RATE', 'N', 12, 2)]\nR1 2345.5 0.25\nR1 2345.5 0.25\nR2 12.0 3.0\n"
              "R3 0.12 -0.13\n");
    // At their places the field keeps them: the declared 2, not the page's 4.
    ASSERT_EQ(Env().updateDB("delete from DA_1_NFLOAT where VID=12"), 0);
    ASSERT_EQ(Env().updateDB("update EX_TASK_QUEUE set STATE=1"), 0);
    ASSERT_EQ(Export("2", reals), R"({"state":"1","value":"导出数据成功"})");
    EXPECT_EQ(RunShellOutput("/usr/bin/python3 -c 'import sys, dbfread\n"
                             "d = dbfread.DBF(sys.argv[1], encoding=\"cp936\")\n"
                             "print([(f.name, f.type, f.length, f.decimal_count) for f in d.fields][5:])' '" +
                             ExportFile("dbf") + "'"),
              "[('REAL', 'N', 18, 2), ('RATE', 'N', 12, 2)]\n");
    // A value too wide for its declared field is refused, named: the layout is never widened.
    ASSERT_EQ(Env().updateDB("update DA_1_NFLOAT set VAL=1234567890.5 where VID=11 and YID=6"), 0);
    ASSERT_EQ(Env().updateDB("update EX_TASK_QUEUE set STATE=1"), 0);
    EXPECT_EQ(Export("2", reals),
              R"({"state":"0","value":"生成DBF失败：第3行第7列的值1234567890.5超出字段宽度12（小数2位）"})");
}

// A run killed once its staging folder is made leaves none: the folder is journaled before it is made,
// so that even a start beside a running Tabron, which finishes only the journals, removes it.
TEST_F(SingleTableExportTest, AStagingFolderOfAKilledRunGoesAtTheNextStart) {
    EXPECT_EQ(KillJustAfterMakingIn(
                  app.Path() + "/temp", [] { Export("1"); },
                  [] { EXPECT_EQ(GetSysEnv().FinishLeftPlacements(false), ""); }),
              std::vector<std::string>{});
}

TEST_F(SingleTableExportTest, RefusalsLeaveTheTaskAndWriteNoFile) {
    struct Case {
        std::string type, extra, reply;
    };
    for (const Case& c : std::vector<Case>{
             {"3", "", R"({"state":"0","value":"导出报表失败"})"},
             {"1", R"(,"6":[["9"],["1"]])", R"({"state":"1","value":"导出数据成功"})"},
         }) {
        SCOPED_TRACE(c.type + c.extra);
        EXPECT_EQ(Export(c.type, c.extra), c.reply);
    }
    // A character GBK lacks is refused, naming the report; the task row keeps its state.
    ASSERT_EQ(Env().updateDB("update EX_TASK_QUEUE set STATE=1, EXE_STATE=1"), 0);
    ASSERT_EQ(Env().updateDB("update DA_1_CCHAR set VAL='😀' where VID=11 and SID=1"), 0);
    EXPECT_EQ(Export("1"), R"({"state":"0","value":"第3行（报表R2）含有GBK无法表示的字符"})");
    EXPECT_EQ(ReadRows(Env(), "select STATE, EXE_STATE from EX_TASK_QUEUE")[0], (StringList{"1", "1"}));
    // A value holding the separator could not be read back: refused, naming the report.
    ASSERT_EQ(Env().updateDB("update DA_1_CCHAR set VAL='a	b' where VID=11 and SID=1"), 0);
    const std::string separated = Export("1");
    EXPECT_NE(separated.find("调用LUA转置失败:"), std::string::npos) << separated;
    EXPECT_NE(separated.find("报表R2的单元格含有制表符或换行"), std::string::npos) << separated;
    ASSERT_EQ(Env().updateDB("update DA_1_CCHAR set VAL='a;b' where VID=11 and SID=1"), 0);
    const std::string withSeparator = Export("1", "", ";");
    EXPECT_NE(withSeparator.find("报表R2的第2列含有分隔符或换行"), std::string::npos) << withSeparator;
    std::string reply;
    DispatchCommand("oneTabExport_beginExport", R"({"task_id":"1 or 1=1","setting":{}})", reply);
    EXPECT_EQ(reply, R"({"state":"0","value":"导出数据失败"})");
}

TEST_F(SingleTableExportTest, ConditionOnAnIndicatorSelectsReports) {
    ASSERT_EQ(Env().updateDB("update RE_TAB_TYPE set CUR_PERIOD='202401' where TAB_TYPE_ID=7"), 0);
    ASSERT_EQ(Env().insertDB(
                  "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                  "INDICATOR_NAME, INDICATOR_GUID, LOGIC_TYPE) values "
                  "('S1',1,1,'NAME',1,'名称','G-NAME','CCHAR'),('S1',2,2,'AMT',1,'金额','G-AMT','NINT')"),
              0);
    ASSERT_EQ(
        Env().insertDB("insert into RL_FORM_INDICATOR values (1,1,1,'NAME',1,'S1'),(1,1,2,'AMT',1,'S1')"), 0);
    struct Case {
        std::string guid, op, value, reply, exported;
    };
    const std::string ok = R"({"state":"1","value":"导出数据成功"})";
    for (
        const Case& c : std::vector<Case>{
            {"g-amt", ">", "0", ok, "R1\nR1"},
            {"G-AMT", "<=", "0", ok, "R2"},
            // A character value without quotes is quoted; with them it is taken as it stands.
            {"G-NAME", "=", "西城", ok, "R2"},
            {"G-NAME", "=", "'北京\"东城'", ok, "R1\nR1"},
            // Quoted whole, a value cannot widen the condition: no report holds it.
            {"G-NAME", "=", "x' or '1'='1", ok, "-"},
            {"G-NAME", ">", "'西城'",
             R"({"state":"0","value":"您输入的导出条件中的指标 G-NAME 是字符型与操作符不匹配，请重新输入!"})",
             ""},
            {"G-AMT", "=", "+5",
             R"({"state":"0","value":"您输入的导出条件中的指标 G-AMT 是数值型与操作符不匹配，请重新输入!"})",
             ""},
            {"G-AMT", "= 1 or 1", "1",
             R"({"state":"0","value":"您输入的导出条件中的操作符 = 1 or 1 不正确，请重新输入!"})", ""},
            {"G-XX", "=", "1", R"({"state":"0","value":"您输入的导出条件中的指标 G-XX 不正确，请重新输入!"})",
             ""},
        }) {
        SCOPED_TRACE(c.guid + c.op + c.value);
        ASSERT_EQ(Env().updateDB("update EX_TASK_QUEUE set STATE=1, EXE_STATE=1"), 0);
        std::filesystem::remove(ExportFile("txt"));
        Json::Value query;
        query["is_include"] = "1";
        query["indGuid"] = c.guid;
        query["operType"] = c.op;
        query["operVal"] = c.value;
        EXPECT_EQ(Export("1", "", "TAB", Json::writeString(Json::StreamWriterBuilder(), query)), c.reply);
        if (c.exported.empty())
            continue;
        const std::string text =
            RunShellOutput("iconv -f GBK -t UTF-8 '" + ExportFile("txt") + "' | cut -f1");
        EXPECT_EQ(text, c.exported == "-" ? "代码\n" : "代码\n" + c.exported + "\n");
    }
    // A main current period that is unset or holds no partition has no report meeting the condition:
    // nothing is exported, not everything.
    for (const char* period : {"", "209912"}) {
        SCOPED_TRACE(period);
        ASSERT_EQ(Env().compileDB("update RE_TAB_TYPE set CUR_PERIOD=? where TAB_TYPE_ID=7", {period}), 0);
        ASSERT_EQ(Env().updateDB("update EX_TASK_QUEUE set STATE=1, EXE_STATE=1"), 0);
        std::filesystem::remove(ExportFile("txt"));
        EXPECT_EQ(
            Export("1", "", "TAB", R"({"is_include":"1","indGuid":"G-AMT","operType":">","operVal":"0"})"),
            ok);
        EXPECT_EQ(RunShellOutput("iconv -f GBK -t UTF-8 '" + ExportFile("txt") + "' | cut -f1"), "代码\n");
    }
    // Without the condition object the run is refused with no message.
    EXPECT_EQ(Export("1", "", "TAB", "null"), R"({"state":"0","value":""})");
}

}  // namespace
