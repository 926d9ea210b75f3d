// The files of the check exports as outside readers see them: python's csv for the text files,
// openpyxl for the workbooks, iconv for the GBK list of the other checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "checks/BatchCheckErrors.h"
#include "checks/CheckResultTables.h"
#include "checks/OtherChecks.h"
#include "checks/RepeatCodeAudit.h"
#include "handlers/BatchCheckHandlers.h"
#include "json/JsonPath.h"
#include "support/EnvFixture.h"
#include "support/ReportStore.h"
#include "support/Shell.h"
#include "support/TestReads.h"
#include "util/WorkbookReader.h"

namespace {

// A form F1 of table type 1 in its current period 201001 (partition 1), four reports, a check C2 of
// the form with one error of each prefix kind.
class CheckExportsTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetCurrentUserID("0");
        Env().SetSpecCode("TJ");
        Env().SetManagementLevelCode("11");
        ASSERT_TRUE(CreatePartitionTables("1"));
        ASSERT_TRUE(CreateCheckResultTables("C2"));
        ASSERT_EQ(
            Env().compileDB(
                {"insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD) values (1, "
                 "'T1', "
                 "'YB', '201001')",
                 "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE) values (1, 'F1', 'T1')",
                 "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1, '201001', 1, 1)",
                 "insert into RI_1 values (41,1,'A01','201001','11',1,1), (42,1,'A02','201001','11',1,1), "
                 "(43,1,'A03','201001','1101',1,1)",
                 "insert into DA_1_CCHAR values (41,0,0,10,'甲一'), (42,0,0,10,'乙,二'), (43,0,0,10,'丙')",
                 "insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT, SUSPEND_FLAG, COMPILE_STATE) values ('C2', "
                 "'F1', 1, 1)",
                 "insert into CK_VID_C2 (ID, CHECK_FLAG, PERIODS, MGT_LEVEL, RPT_CODE) values "
                 "(41,3,'201001','11','A01'), (42,3,'201001','11','A02'), (43,3,'201001','1101','A03')",
                 "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) "
                 "values ('ISET1', 101, 1, 'C01', 1, '列一')",
                 "insert into CK_FORMULA (FORMULA_ID, CHECK_CODE, FORMULA_NUM, FORMULA_EXPRESSIONS, "
                 "FORMULA_ERRMSG) values (1,'C2','1','[1]=[2]','不等'), (2,'C2','2','[3]>0','须为正'), "
                 "(3,'C2','3','a>b','过大')",
                 "insert into CK_VID_C2_CONTENT (VID, CHK_FLG, ERR_NUM, ROW_COL_CODE, ROW_COL_ISET, "
                 "ERR_TYPE, "
                 "ERR_DATA) values (41,2,'1',101,'ISET1',0,'x1'), (41,2,'2',102,'ISET1',0,'x2'), "
                 "(43,1,'3',7,null,1,'x3'), (43,1,'1',8,'ISET1',1,'x4'), (43,1,'2',3,'',0,'x5'), "
                 "(41,1,'3',0,'',0,'x6')"}),
            0);
    }

    // The path of a success reply; the empty text otherwise.
    static std::string PathOf(const std::string& reply) {
        std::string state, path;
        GetJsonPathValue(state, "state#", reply, 1);
        GetJsonPathValue(path, "value#", reply, 1);
        return state == "1" ? path : std::string();
    }

    // The rows of a comma-separated file as python's csv module reads it (in the given encoding), one
    // line per row with the fields joined by "|", and the number of fields of each row after a "#".
    static std::string ReadCsv(const std::string& path, const std::string& encoding) {
        return RunShellOutput(
            "/usr/bin/python3 -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1], "
            "encoding=sys.argv[2], newline='')): print('|'.join(r) + '#' + str(len(r)))\" '" +
            path + "' " + encoding);
    }

    std::string ExportErrors(const std::string& conditions, const std::string& type) {
        return BatchcheckExportErrors("{\"condition\":[[\"check_code\",\"=\",\"C2\"]" + conditions +
                                      "],\"type\":\"" + type + "\"}");
    }
};

TEST_F(CheckExportsTest, ErrorExportHasSevenColumnsWithRowAndColumnPrefixes) {
    const std::string text = PathOf(ExportErrors("", "1"));
    ASSERT_NE(text, "");
    EXPECT_EQ(ReadCsv(text, "utf-8"),
              "A03|丙|1101|3|行7过大|a>b|x3#7\n"
              // A floating row by its number; a formula without "#" names no row.
              "A03|丙|1101|2|行3须为正|[3]>0|x5#7\n"
              "A03|丙|1101|1|行不等|[1]=[2]|x4#7\n"
              "A01|甲一|11|3|行过大|a>b|x6#7\n"
              "A01|甲一|11|2|列须为正|[3]>0|x2#7\n"
              "A01|甲一|11|1|列C01不等|[1]=[2]|x1#7\n");
    // CR LF ends every line.
    EXPECT_EQ(RunShellOutput("/usr/bin/python3 -c \"import sys; b=open(sys.argv[1],'rb').read(); "
                             "print(b.count(b'\\r\\n'), b.count(b'\\n'))\" '" +
                             text + "'"),
              "6 6\n");

    const std::string book = PathOf(ExportErrors(",[\"mgt_level\",\"like\",\"1101\"]", "2"));
    ASSERT_TRUE(book.ends_with(".xlsx")) << book;
    Json::Value workbook = ReadWorkbook(book);
    const Json::Value& sheet = workbook[workbook["sheets"][0].asString()];
    EXPECT_EQ(sheet["max_row"].asInt(), 3);
    EXPECT_EQ(sheet["max_col"].asInt(), 7);
    EXPECT_EQ(sheet["cells"]["A1"]["value"].asString(), "A03");
    EXPECT_EQ(sheet["cells"]["E1"]["value"].asString(), "行7过大");
    EXPECT_EQ(sheet["cells"]["D1"]["type"].asString(), "s");
    EXPECT_EQ(sheet["cells"]["E3"]["value"].asString(), "行不等");

    EXPECT_EQ(ExportErrors(",[\"err_num\",\"=\",\"9\"]", "1"),
              R"({"state":"0","value":"没有审核错误不能导出"})");
}

TEST_F(CheckExportsTest, MoreErrorsThanASheetTakesFailTheWorkbookNotTheText) {
    ASSERT_EQ(
        Env().updateDB("with recursive N(I) as (select 1 union all select I + 1 from N where I < 65536) "
                       "insert into CK_VID_C2_CONTENT (VID, CHK_FLG, ERR_NUM, ROW_COL_CODE, ERR_TYPE) "
                       "select 42, 1, '1', 1000 + I, 0 from N"),
        0);
    EXPECT_EQ(
        ExportErrors(",[\"err_type\",\"=\",\"0\"]", "2"),
        R"({"state":"0","value":"数据条数过多，生成excel文件太大，无法下载到您的电脑，请选择文本格式导出，并下载!"})");
    const std::string text = PathOf(ExportErrors(",[\"err_type\",\"=\",\"0\"]", "1"));
    ASSERT_NE(text, "");
    EXPECT_EQ(RunShellOutput("wc -l < '" + text + "'"), "65540\n");
}

// The command runs in a transaction of its own: a failed export leaves the work tables as they were
// before it (a successful one keeps temp_CK_FORMULA until the next export) and no file.
TEST_F(CheckExportsTest, AFailedErrorExportLeavesTheWorkTablesAsTheyWere) {
    const std::string workTables =
        "select group_concat(name) from (select name from sqlite_master where name in ('TEMP_RPT_INFO_C2', "
        "'temp_DA_CCHAR', 'temp_CK_FORMULA') collate nocase order by name)";
    const std::string command = R"({"condition":[["check_code","=","C2"]],"type":"1"})";
    EXPECT_NE(PathOf(batchcheck_exportErrors(command)), "");
    ASSERT_EQ(ReadMainRows(workTables), RowList{{"temp_CK_FORMULA"}});
    ASSERT_EQ(Env().updateDB("delete from temp_CK_FORMULA"), 0);
    // The file fails after the tables were built: no folder can be made where a file stands.
    std::filesystem::remove_all(app.Path() + "/Export");
    app.Write("Export", "");
    for (const char* type : {"1", "2"}) {
        EXPECT_EQ(batchcheck_exportErrors(R"({"condition":[["check_code","=","C2"]],"type":")" + std::string(type) +
                                          "\"}"),
                  R"({"state":"0","value":"导出数据错误"})")
            << type;
        EXPECT_EQ(ReadMainRows(workTables), RowList{{"temp_CK_FORMULA"}}) << type;
        EXPECT_TRUE(IsCountZero(Env(), "select count(*) from temp_CK_FORMULA")) << type;
    }
}

TEST_F(CheckExportsTest, DuplicateCodeListAsAWorkbook) {
    ASSERT_EQ(Env().updateDB("insert into RI_1 values (44,1,'A01:9','201001','11',1,1)"), 0);
    ASSERT_EQ(RecodeSubmitAudit(R"({"form_id":["1"]})"), R"({"state":"1","value":"成功"})");
    const std::string book = PathOf(RecodeExportResults(R"({"form_id":"1","type":"2"})"));
    ASSERT_TRUE(book.ends_with("/Export/RecodeRpt_1.xlsx")) << book;
    Json::Value workbook = ReadWorkbook(book);
    const Json::Value& sheet = workbook[workbook["sheets"][0].asString()];
    EXPECT_EQ(sheet["max_row"].asInt(), 2);
    EXPECT_EQ(sheet["max_col"].asInt(), 3);
    EXPECT_EQ(sheet["cells"]["A1"]["value"].asString(), "A01");
    EXPECT_EQ(sheet["cells"]["B1"]["value"].asString(), "11");
    EXPECT_EQ(sheet["cells"]["C1"]["value"].asString(), "甲一");
    EXPECT_EQ(sheet["cells"]["A2"]["value"].asString(), "A01:9");
    EXPECT_EQ(sheet["cells"]["B2"]["format"].asString(), "@");
}

TEST_F(CheckExportsTest, OtherCheckListIsGbkWithACommaNameInOneField) {
    ASSERT_EQ(OtherCheckExeCheck(R"({"form_id":[["1"]],"check_type":[["5"]]})"),
              R"({"state":"1","value":"审核成功"})");
    const std::string path = PathOf(OtherCheckExportReportInfo(R"({"form_id":"1","type":"5"})"));
    ASSERT_NE(path, "");
    // The whole file is GBK, header included.
    EXPECT_EQ(RunShellOutput("iconv -f GBK -t UTF-8 '" + path + "'"),
              "报表编码,报表名称,管理级别\r\nA01,甲一,11\r\nA02,\"乙,二\",11\r\nA03,丙,1101\r\n");
    EXPECT_EQ(ReadCsv(path, "gbk"),
              "报表编码|报表名称|管理级别#3\nA01|甲一|11#3\nA02|乙,二|11#3\nA03|丙|1101#3\n");
}

}  // namespace
