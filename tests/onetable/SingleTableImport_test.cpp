// The single-table import run through its command: the import rules, duplicate codes, the main/sub
// rule, floating rows, new report ids, files that import nothing, runs that give up (rolled back whole
// and recorded in the second transaction), hostile task ids, and the round trip of the single-table
// export as text, DBF and zip into a second program folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "datapackage/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "onetable/SingleTableImport.h"
#include "support/EnvFixture.h"
#include "support/FoxproTable.h"
#include "support/IoFaults.h"
#include "support/ReportStore.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/TestReads.h"
#include "util/Files.h"
#include "util/Text.h"

namespace fs = std::filesystem;

namespace {

// File columns: code, level, name (1,20,10), quantity (1,20,11), amount (1,20,12), row code (2,*,0),
// item (2,*,10), count (2,*,11).
const char* const kRelation =
    R"({"1":[["RPT_CODE"],[""],[""],["CCHAR"],[""],[""]],"2":[["MGT_LEVEL"],[""],[""],["CCHAR"],[""],[""]],)"
    R"("3":[["1"],["10"],["20"],["CCHAR"],["20"],["R1"]],"4":[["1"],["11"],["20"],["NINT"],["20"],["R1"]],)"
    R"("5":[["1"],["12"],["20"],["NFLOAT"],["20"],["R1"]],"6":[["2"],["0"],["*"],["CCHAR"],[""],[""]],)"
    R"("7":[["2"],["10"],["*"],["CCHAR"],[""],[""]],"8":[["2"],["11"],["*"],["NINT"],[""],[""]]})";

std::string ImportParameter(const std::string& taskId, const std::string& form, const std::string& rule,
                            const std::string& repeat = "0", const std::string& affirm = "0",
                            const std::string& like = "0", const std::string& relation = kRelation) {
    return R"({"task_id":")" + taskId + R"(","setting":{"deal_way":")" + rule +
           R"(","has_title":"1","codeCol":"","iset_code":"","option":{"repeat":{"setting":")" + repeat +
           R"(","like_mgt_is_recode":")" + like + R"("},"affirm":")" + affirm +
           R"("},"separator":"TAB","code":"","relation":)" + relation +
           R"(,"search_condition":"","target":{"period":{"code":[["202401"]]},"form_code":")" + form +
           R"(","mgt_Level":{"code":"11"},"form_name":"表"}}})";
}

std::string Import(const std::string& parameter) {
    std::string reply;
    DispatchCommand("oneTabImport_beginImport", parameter, reply);
    return reply;
}

// The form cells of the stored reports (SID > 0) with their report's code and level, as the sqlite3
// shell reads them from the database file.
std::string StoredCells(const std::string& app) {
    return RunShellOutput(
        "sqlite3 -separator '|' '" + app +
        "/DB/tabron.db' \"select r.RPT_CODE,r.MGT_LEVEL,d.SID,d.XID,d.YID,d.VAL,d.T from RI_1 r join "
        "(select *,typeof(VAL) T from DA_1_CCHAR union all select *,typeof(VAL) from DA_1_NINT union all "
        "select *,typeof(VAL) from DA_1_NFLOAT) d "
        "on d.VID=r.VID where d.SID>0 order by 1,3,4,5\"");
}

class SingleTableImportTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        SetUpPackageForms();
        ASSERT_TRUE(RunAll({"update KM_VID set MAX_VALUE=100"}));
        fs::create_directories(app.Path() + "/in");
    }

    // A UTF-8 import file with a title line, registered as import task 5.
    void Upload(const std::string& lines) {
        const std::string file = app.Path() + "/in/data.txt";
        std::ofstream(file, std::ios::binary) << "代码\t级别\t名称\t数量\t金额\t行码\t项目\t个数\n" << lines;
        Env().updateDB("delete from EX_TASK_QUEUE");
        ASSERT_EQ(
            Env().compileDB("insert into EX_TASK_QUEUE (TASK_ID, USR_ID, MODEL_TYPE, BUSI_TYPE, FILE_TYPE, "
                            "UPLOAD_FILE, SPE_CODE, STATE, EXE_STATE) values (5, 0, 1, 1, 1, ?, 'PK', 1, 1)",
                            {file}),
            0);
    }

    StringList Task() {
        RowList rows =
            ReadRows(Env(), "select STATE, EXE_STATE, EXC_REPORT from EX_TASK_QUEUE where TASK_ID=5");
        return rows.empty() ? StringList{} : rows[0];
    }
    std::string Cells() { return StoredCells(app.Path()); }
    std::string Cell(const std::string& sql) {
        RowList rows = ReadRows(Env(), sql);
        return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
    }
};

TEST_F(SingleTableImportTest, NewReportsTakeIdsAfterKmVidWithFloatingRowsAndRounding) {
    Upload(
        "A1\t1101\t甲厂\t12\t2.5\tF1\t螺丝\t3\n"
        "A1\t1101\t甲厂\t12\t2.5\tF2\t螺母\t4\n"
        "A2\t1102\t乙厂\t7.6\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1")), R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(Task(), (StringList{"10", "3", ""}));
    // -1 and -2 become MAX_VALUE + 2 and + 3; the counter follows.
    EXPECT_EQ(Cell("select group_concat(VID||RPT_CODE, ',') from RI_1"), "102A1,103A2");
    EXPECT_EQ(Cell("select MAX_VALUE from KM_VID"), "103");
    EXPECT_EQ(Cells(),
              "A1|1101|1|20|10|甲厂|text\nA1|1101|1|20|11|12|integer\nA1|1101|1|20|12|2.5|real\n"
              "A1|1101|2|1|0|F1|text\nA1|1101|2|1|10|螺丝|text\nA1|1101|2|1|11|3|integer\n"
              "A1|1101|2|2|0|F2|text\nA1|1101|2|2|10|螺母|text\nA1|1101|2|2|11|4|integer\n"
              "A2|1102|1|20|10|乙厂|text\nA2|1102|1|20|11|8|integer\n");
    EXPECT_EQ(Cell("select group_concat(YID||'='||VAL, ',') from DA_1_CCHAR where VID=102 and SID=0"),
              "1=A1,3=202401,4=1101");
    // The run's description with what the run added.
    std::string guide = Cell("select DESC_GUIDE from EX_TASK_QUEUE"), value;
    ASSERT_TRUE(GetJsonPathValue(value, "impnum#", guide, 1));
    EXPECT_EQ(value, "2");
    EXPECT_EQ(
        Cell("select keyid||':'||task_id||':'||mgt_level||':'||period||':'||form_code from ex_tabs_validate"),
        "1:5:11:202401:M1");
    // The staging tables live for the run only.
    EXPECT_EQ(Cell("select count(*) from sqlite_temp_master where type='table'"), "0");
    // The text's copy is gone after the script; the list and check files stay for the next run.
    EXPECT_FALSE(fs::exists(app.Path() + "/import/5/tmp_5.txt"));
    EXPECT_TRUE(fs::exists(app.Path() + "/import/5/tmp_5_check.txt"));
}

TEST_F(SingleTableImportTest, RulesReplaceReportsWholeByRowOrByCell) {
    struct Case {
        std::string rule, cells;
    };
    for (const Case& c : std::vector<Case>{
             // The unit's reports go; R1 comes back as a new report, R3 outside the unit stays.
             {"0", "R1|1101|1|20|10|新|text\nR3|12|1|20|11|30|integer\n"},
             {"1", "R1|1101|1|20|10|新|text\nR2|1102|1|20|11|20|integer\nR3|12|1|20|11|30|integer\n"},
             {"2",
              "R1|1101|1|20|10|新|text\nR1|1101|2|1|11|9|integer\nR2|1102|1|20|11|20|integer\n"
              "R3|12|1|20|11|30|integer\n"},
             {"3",
              "R1|1101|1|20|10|新|text\nR1|1101|1|20|11|5|integer\nR1|1101|2|1|11|9|integer\n"
              "R2|1102|1|20|11|20|integer\nR3|12|1|20|11|30|integer\n"},
         }) {
        SCOPED_TRACE("rule " + c.rule);
        Env().updateDB("delete from RI_1");
        Env().updateDB("delete from DA_1_CCHAR");
        Env().updateDB("delete from DA_1_NINT");
        ASSERT_TRUE(RunAll(
            {HeaderRows(1, 10, 1, "R1", "1101"), HeaderRows(1, 11, 1, "R2", "1102"),
             HeaderRows(1, 12, 1, "R3", "12"), "insert into DA_1_CCHAR values (10,1,20,10,'旧')",
             "insert into DA_1_NINT values (10,1,20,11,5),(10,2,1,11,9),(11,1,20,11,20),(12,1,20,11,30)"}));
        Upload("R1\t1101\t新\t\t\t\t\t\n");
        EXPECT_EQ(Import(ImportParameter("5", "M1", c.rule)), R"({"state":"1","value":"导入完成"})");
        EXPECT_EQ(Cells(), c.cells);
        EXPECT_EQ(Cell("select VID from RI_1 where RPT_CODE='R1'"), c.rule == "0" ? "102" : "10");
    }
}

TEST_F(SingleTableImportTest, RowRuleWithAHeaderColumnKeepsTheReportsHeaderCells) {
    // A file column in the header row (SID 0, XID 0): replacing that row must not leave the report
    // without its code, type, period and level cells.
    const std::string relation =
        R"({"1":[["RPT_CODE"],[""],[""],["CCHAR"],[""],[""]],"2":[["MGT_LEVEL"],[""],[""],["CCHAR"],[""],[""]],)"
        R"("3":[["0"],["5"],["0"],["CCHAR"],["0"],[""]]})";
    ASSERT_TRUE(
        RunAll({HeaderRows(1, 10, 1, "R1", "1101"), "insert into DA_1_CCHAR values (10,0,0,5,'旧名')"}));
    Upload("R1\t1101\t新名\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "2", "0", "0", "0", relation)),
              R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(
        Cell("select group_concat(YID||'='||VAL, ',') from (select YID,VAL from DA_1_CCHAR where VID=10 "
             "and SID=0 union all select YID,VAL from DA_1_NINT where VID=10 and SID=0 order by YID)"),
        "1=R1,2=1,3=202401,4=1101,5=新名");
}

// A table type without integer cells has no DA_1_NINT: new reports come in and are replaced again,
// without the type id header that has no place there.
TEST_F(SingleTableImportTest, ATypeWithoutIntegerCellsImportsNewAndExistingReports) {
    ASSERT_TRUE(
        RunAll({"update RE_TAB_TYPE set TAB_TYPE_PROPERTY='{\"field_type\":[\"CCHAR\",\"NFLOAT\"]}' "
                "where TAB_TYPE_ID=1",
                "drop table DA_1_NINT", "drop table CA_DA_1_NINT", "drop table DE_DA_1_NINT",
                "drop table ST_1_NINT"}));
    const std::string relation =
        R"({"1":[["RPT_CODE"],[""],[""],["CCHAR"],[""],[""]],"2":[["MGT_LEVEL"],[""],[""],["CCHAR"],[""],[""]],)"
        R"("3":[["1"],["10"],["20"],["CCHAR"],["20"],["R1"]],"5":[["1"],["12"],["20"],["NFLOAT"],["20"],["R1"]]})";
    const std::string cells =
        "select group_concat(SID||':'||YID||'='||VAL, ',') from (select * from DA_1_CCHAR union all select * "
        "from DA_1_NFLOAT order by SID, YID)";
    for (const char* rule : {"1", "1", "3"}) {
        SCOPED_TRACE(std::string("rule ") + rule);
        Upload("A1\t1101\t甲厂\t\t2.5\t\t\t\n");
        EXPECT_EQ(Import(ImportParameter("5", "M1", rule, "0", "0", "0", relation)),
                  R"({"state":"1","value":"导入完成"})");
        EXPECT_EQ(Cell("select group_concat(VID||RPT_CODE) from RI_1"), "102A1");
        EXPECT_EQ(Cell(cells), "0:1=A1,0:3=202401,0:4=1101,1:10=甲厂,1:12=2.5");
    }
}

TEST_F(SingleTableImportTest, LevelWithAControlCharacterIsRefusedNotLostInStaging) {
    // With a comma separator a level may hold a TAB: written into the TAB-separated staging files it
    // would spoil their load, and the stored report would silently not be replaced.
    ASSERT_TRUE(
        RunAll({HeaderRows(1, 10, 1, "R1", "1101"), "insert into DA_1_CCHAR values (10,1,20,10,'旧')"}));
    const std::string file = app.Path() + "/in/data.txt";
    Upload("");
    std::ofstream(file, std::ios::binary) << "代码,级别,名称\nR1,11\t01,新\nN1,1101,乙\n";
    std::string parameter = ImportParameter("5", "M1", "1", "0", "0", "1");
    ASSERT_TRUE(SetJsonPathValue("setting#separator#", JsonReplace, "\",\"", parameter));
    EXPECT_EQ(Import(parameter), R"({"state":"1","value":"部分数据未导入"})");
    EXPECT_EQ(Cell("select ERR_TYPE||':'||ERR_CONTENT from T_Err_5"), "4:R1 11 01");
    EXPECT_EQ(Cells(), "N1|1101|1|20|10|乙|text\nR1|1101|1|20|10|旧|text\n");
    // Lines of empty fields, as a spreadsheet saves them after the data, are no reports.
    Env().updateDB("delete from RI_1 where RPT_CODE='N1'");
    Upload("");
    std::ofstream(file, std::ios::binary) << "代码,级别,名称\nN1,1101,乙\n,,\n , ,\n";
    EXPECT_EQ(Import(parameter), R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(Cell("select count(*) from RI_1 where RPT_CODE='N1'"), "1");
}

TEST_F(SingleTableImportTest, TheTopLevelsBlankCodeImportsForEveryLevel) {
    // The top level's code is one blank, not an empty code: its unit holds every level.
    auto atTop = [](std::string parameter) {
        EXPECT_TRUE(SetJsonPathValue("setting#target#mgt_Level#code#", JsonReplace, "\" \"", parameter));
        return parameter;
    };
    ASSERT_TRUE(RunAll({HeaderRows(1, 10, 1, "R1", "1101"), HeaderRows(1, 12, 1, "R3", "12"),
                        "insert into DA_1_NINT values (12,1,20,11,30)"}));
    // Replacing every report of the unit replaces those of level 12 too.
    Upload("R1\t1101\t新\t\t\t\t\t\nN1\t12\t乙\t\t\t\t\t\n");
    EXPECT_EQ(Import(atTop(ImportParameter("5", "M1", "0"))), R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(Cells(), "N1|12|1|20|10|乙|text\nR1|1101|1|20|10|新|text\n");
    EXPECT_EQ(Cell("select '['||mgt_level||']' from ex_tabs_validate"), "[ ]");
    // Without a level column the reports are the top level's own, under its code.
    const std::string relation =
        R"({"1":[["RPT_CODE"],[""],[""],["CCHAR"],[""],[""]],"3":[["1"],["10"],["20"],["CCHAR"],["20"],["R1"]]})";
    Upload("T1\t\t顶\n");
    EXPECT_EQ(Import(atTop(ImportParameter("5", "M1", "1", "0", "0", "0", relation))),
              R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(Cell("select '['||MGT_LEVEL||']' from RI_1 where RPT_CODE='T1'"), "[ ]");
    EXPECT_EQ(Cell("select '['||VAL||']' from DA_1_CCHAR d join RI_1 r on r.VID=d.VID where "
                   "r.RPT_CODE='T1' and SID=0 and YID=4"),
              "[ ]");
    // Another level keeps its bounds.
    Upload("X1\t12\t外\t\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1")), R"({"state":"0","value":"操作中止!数据未导入"})");
    EXPECT_EQ(Cell("select ERR_TYPE||':'||ERR_CONTENT from T_Err_5"), "4:X1 12");
}

TEST_F(SingleTableImportTest, LevelWithAColonIsRefusedNotCutIntoItsDuplicateCodeMark) {
    // Marked "R1:11:01", the code would be read back as "R1:11" and listed without its stored level.
    ASSERT_TRUE(RunAll({HeaderRows(1, 10, 1, "R1", "1102")}));
    Upload("R1\t11:01\t甲\t\t\t\t\t\nN1\t11:02\t乙\t\t\t\t\t\nN2\t1101\t丙\t\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1", "2")), R"({"state":"1","value":"部分数据未导入"})");
    EXPECT_EQ(Cell("select group_concat(ERR_TYPE||':'||ERR_CONTENT, ',') from T_Err_5"),
              "4:R1 11:01,4:N1 11:02");
    EXPECT_EQ(Cell("select count(*) from T_Err_Recode_5"), "0");
    EXPECT_EQ(Cell("select group_concat(RPT_CODE||'@'||MGT_LEVEL, ',') from RI_1"), "R1@1102,N2@1101");
}

TEST_F(SingleTableImportTest, FloatingRowsOfStoredReportsFollowTheirRowCodes) {
    // R1 stands in the partition that takes new data, R2 in an older one: their row codes are found in
    // either.
    ASSERT_TRUE(
        RunAll({"insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1, '202401', 3, 0)"}));
    ASSERT_TRUE(CreatePartitionTables("3"));
    for (const auto& [partition, vid, code] : {std::tuple{1, 10, "R1"}, std::tuple{3, 11, "R2"}}) {
        const std::string p = std::to_string(partition), v = std::to_string(vid);
        ASSERT_TRUE(
            RunAll({HeaderRows(partition, vid, 1, code, "1101"),
                    "insert into DA_" + p + "_CCHAR values (" + v + ",2,1,0,'A'),(" + v + ",2,1,10,'甲'),(" +
                        v + ",2,2,0,'B'),(" + v + ",2,2,10,'乙')",
                    "insert into DA_" + p + "_NINT values (" + v + ",2,1,11,1),(" + v + ",2,2,11,2)"}));
    }
    Upload(
        "R1\t1101\t\t\t\tB\t新乙\t20\nR1\t1101\t\t\t\tC\t丙\t30\n"
        "R2\t1101\t\t\t\tB\t新乙\t20\nR2\t1101\t\t\t\tC\t丙\t30\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "2")), R"({"state":"1","value":"导入完成"})");
    // B keeps its row 2, A stays; C comes after the highest stored row by its place among the file's new
    // rows (2 + 2 for R1, 2 + 4 for R2).
    for (const auto& [vid, c] : {std::pair{"10", "4"}, std::pair{"11", "6"}}) {
        SCOPED_TRACE(vid);
        std::string rows;
        for (const StringList& row : ReadRows(
                 Env(),
                 "select XID||':'||YID||'='||VAL||':'||typeof(VAL) from (select * from DA_1_CCHAR union all "
                 "select * from DA_3_CCHAR union all select * from DA_1_NINT union all select * from "
                 "DA_3_NINT) "
                 "where SID=2 and VID=" +
                     std::string(vid) + " order by XID, YID"))
            rows += row[0] + " ";
        EXPECT_EQ(rows, "1:0=A:text 1:10=甲:text 1:11=1:integer 2:0=B:text 2:10=新乙:text 2:11=20:integer " +
                            std::string(c) + ":0=C:text " + c + ":10=丙:text " + c + ":11=30:integer ");
    }
    EXPECT_EQ(Cell("select count(*) from sqlite_temp_master where type='table'"), "0");
}

TEST_F(SingleTableImportTest, PartitionWithoutIndexRowsDoesNotStopTheOthers) {
    ASSERT_TRUE(
        RunAll({"insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1, '202401', 3, 0)",
                HeaderRows(1, 10, 1, "R1", "1101")}));
    ASSERT_TRUE(CreatePartitionTables("3"));
    std::ofstream(app.Path() + "/WEBAPP/lua/importdata/import_update.lua")
        << "local g = require('dkjson').decode(jsonGuide)\n"
           "local function w(n, t) local h = io.open(g.outPath .. n, 'wb') h:write(t) h:close() end\n"
           "w('d3.txt', '10\\t1\\t20\\t10\\tX\\n') w('l1.txt', '10\\tR1\\t1101\\n')\n"
           "w('d1.txt', '10\\t1\\t20\\t10\\t新\\n')\n"
           "return '{\"Guide\":{\"RunArg\":{\"Rule\":\"1\",\"option\":{\"repeat\":{\"setting\":\"0\",'\n"
           "  .. "
           "'\"like_mgt_is_recode\":\"0\"},\"affirm\":\"0\"},\"HasCidCol\":\"0\",\"Iset_code\":\"\",\"Code\":"
           "\"0\"},'\n"
           "  .. '\"Files\":[[\"d3.txt\",\"DATA\",\"CCHAR\",\"3\"],[\"l1.txt\",\"LIST\",\"\",\"1\"],'\n"
           "  .. '[\"d1.txt\",\"DATA\",\"CCHAR\",\"1\"]]}}'\n";
    Upload("R1\t1101\t新\t\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1")), R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(Cells(), "R1|1101|1|20|10|新|text\n");
}

TEST_F(SingleTableImportTest, DuplicateCodesStopLeaveOutOrComeInMarked) {
    ASSERT_TRUE(RunAll({HeaderRows(1, 10, 1, "R1", "1102")}));
    const std::string file = "R1\t1101\t甲\t\t\t\t\t\nN1\t1101\t乙\t\t\t\t\t\n";
    // Option 0: nothing imported; the task records it and keeps its error tables.
    Upload(file);
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1", "0")), R"({"state":"0","value":"操作中止!数据未导入"})");
    EXPECT_EQ(Task(), (StringList{"10", "6", "<P>本次导入数据有错误</P>"}));
    EXPECT_EQ(Cell("select ERR_TYPE||':'||ERR_CONTENT from T_Err_5"), "1:R1 1101 1102");
    EXPECT_EQ(Cell("select CONTENT_FILE||'='||CONTENT_DB from T_Err_Recode_5"), "R1:1101=R1(1102)");
    EXPECT_EQ(Cell("select count(*) from RI_1"), "1");
    EXPECT_EQ(Cell("select MAX_VALUE from KM_VID"), "100");
    // Option 1: the duplicate is left out, the rest comes in.
    Upload(file);
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1", "1")), R"({"state":"1","value":"部分数据未导入"})");
    EXPECT_EQ(Task(), (StringList{"10", "5", "<P>本次导入数据有错误</P>"}));
    EXPECT_EQ(Cell("select group_concat(RPT_CODE||'@'||MGT_LEVEL, ',') from RI_1"), "R1@1102,N1@1101");
    // Option 2: it comes in under its marked code; a second run replaces it in place.
    Env().updateDB("delete from RI_1 where RPT_CODE='N1'");
    Upload(file);
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1", "2")), R"({"state":"1","value":"导入完成"})");
    const std::string marked = Cell("select VID from RI_1 where RPT_CODE='R1:1101'");
    EXPECT_NE(marked, "<none>");
    Upload("R1\t1101\t丙\t\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1", "2")), R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(Cell("select group_concat(VID, ',') from RI_1 where RPT_CODE='R1:1101'"), marked);
    EXPECT_EQ(Cell("select count(*) from sqlite_temp_master where type='table'"), "0");
    EXPECT_EQ(Cell("select VAL from DA_1_CCHAR where SID=1 and VID=" + marked), "丙");
}

TEST_F(SingleTableImportTest, ReplacedReportOfAnotherPartitionKeepsEachCellOnce) {
    // Partition 3 (no new data) holds a marked report and a plain one; partition 1 takes new data, so
    // the replacements write their cells there and must take the old ones out of partition 3.
    ASSERT_TRUE(
        RunAll({"insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1, '202401', 3, 0)"}));
    ASSERT_TRUE(CreatePartitionTables("3"));
    ASSERT_TRUE(RunAll({HeaderRows(1, 11, 1, "R1", "1102"), HeaderRows(3, 10, 1, "R1:1101", "1101"),
                        HeaderRows(3, 12, 1, "R2", "1101"),
                        "insert into DA_3_CCHAR values (10,1,20,10,'旧'),(12,1,20,10,'旧二')",
                        "insert into DA_3_NINT values (10,1,20,11,5),(12,1,20,11,6)"}));
    // Every cell of a report over both partitions, with how often it is stored.
    const auto cellsOf = [&](const std::string& vid) {
        std::string cells;
        for (const StringList& row : ReadRows(
                 Env(),
                 "select SID||','||XID||','||YID||'='||VAL||'x'||count(*) from (select * from DA_1_CCHAR "
                 "union all select * from DA_3_CCHAR union all select * from DA_1_NINT union all select * "
                 "from DA_3_NINT) where VID=" +
                     vid + " group by SID,XID,YID,VAL order by SID,XID,YID,VAL"))
            cells += row[0] + " ";
        return cells;
    };
    const std::string header = "0,0,2=1x1 0,0,3=202401x1 0,0,4=1101x1 ";
    struct Round {
        std::string file, marked, plain, changed;
    };
    for (const Round& r : std::vector<Round>{
             // No stored report is listed: the marked one is moved into a list of the new-data partition.
             {"R1\t1101\t新\t\t\t\t\t\n", "新x1", "旧二x1 1,20,11=6x1", "10"},
             // R2 is listed in partition 3 and the marked one moves there, its cells now in partition 1.
             {"R1\t1101\t再\t\t\t\t\t\nR2\t1101\t再二\t\t\t\t\t\n", "再x1", "再二x1", "10,12"},
             // The plain report again, its cells too in partition 1 now.
             {"R2\t1101\t三二\t\t\t\t\t\n", "再x1", "三二x1", "12"},
         }) {
        SCOPED_TRACE(r.file);
        Upload(r.file);
        ASSERT_TRUE(RunAll({"update RI_3 set LAST_MODIFY=0"}));
        EXPECT_EQ(Import(ImportParameter("5", "M1", "1", "2")), R"({"state":"1","value":"导入完成"})");
        EXPECT_EQ(cellsOf("10"), "0,0,1=R1:1101x1 " + header + "1,20,10=" + r.marked + " ");
        EXPECT_EQ(cellsOf("12"), "0,0,1=R2x1 " + header + "1,20,10=" + r.plain + " ");
        // The replaced reports' index rows are marked changed, wherever the list put them.
        EXPECT_EQ(Cell("select group_concat(VID, ',') from RI_3 where LAST_MODIFY>0"), r.changed);
    }
    EXPECT_EQ(Cell("select group_concat(VID, ',') from RI_3"), "10,12");
}

TEST_F(SingleTableImportTest, SubFormReportsWithoutMainReportAreRefused) {
    AddSourceReports();
    // The role may use the main form: the link is in force.
    ASSERT_TRUE(RunAll(
        {"update KM_VID set MAX_VALUE=100",
         R"(insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, '{"field":["form_id"],"value":[["1"],["2"]]}'))"}));
    Env().SetUserRoleId("1");
    const std::string relation =
        R"({"1":[["RPT_CODE"],[""],[""],["CCHAR"],[""],[""]],"2":[["MGT_LEVEL"],[""],[""],["CCHAR"],[""],[""]],)"
        R"("3":[["1"],["11"],["20"],["NINT"],["20"],["R1"]]})";
    // U_77 has no main report; the errors of UX77 and U_777 (outside the unit) are not taken for ones
    // of U_77's.
    Upload("U002\t1101\t5\nU_77\t1101\t6\nUX77\t12\t7\nU_777\t12\t8\n");
    EXPECT_EQ(Import(ImportParameter("5", "S1", "1", "1", "1", "0", relation)),
              R"({"state":"1","value":"部分数据未导入"})");
    EXPECT_EQ(Cell("select group_concat(RPT_CODE||'@'||MGT_LEVEL, ',') from T_PriUni_Err_5"), "U_77@1101");
    EXPECT_EQ(Cell("select group_concat(ERR_TYPE||':'||ERR_CONTENT, ',') from T_Err_5"),
              "4:UX77 12,4:U_777 12");
    EXPECT_EQ(Cell("select group_concat(RPT_CODE, ',') from RI_2 where VID>100"), "U002");
    EXPECT_EQ(Task(), (StringList{"10", "5", "<P>本次导入数据有错误</P>"}));
}

// A zero byte anywhere refuses the file, read with a title line or without, and its preview too, both
// saying why: nothing is stored with one, nor cut short or skipped for one. A file of zeros is what a
// cut download leaves.
TEST_F(SingleTableImportTest, AFileHoldingAZeroByteImportsNothing) {
    const std::string zero(1, '\0');
    const std::string good = "A1\t1101\t甲厂\t12\t2.5\tF1\t螺丝\t3\n";
    for (const std::string& bytes :
         {std::string(1 << 20, '\0'), good + "A2\t1102\t乙" + zero + "厂\t7\t\t\t\t\n",
          good + zero + "A2\t1102\t乙厂\t7\t\t\t\t\n", ConvertWideToNarrow(good) + zero})
        for (const char* title : {"0", "1"}) {
            SCOPED_TRACE(std::string(title) + " " + std::to_string(bytes.size()));
            Upload("");
            std::ofstream(app.Path() + "/in/data.txt", std::ios::binary) << bytes;
            std::string parameter = ImportParameter("5", "M1", "1");
            ASSERT_TRUE(SetJsonPathValue("setting#has_title#", JsonReplace, std::string("\"") + title + "\"",
                                         parameter));
            std::string preview;
            DispatchCommand("oneTabImport_findfileData", R"({"task_id":"5","max_count":"3"})", preview);
            EXPECT_EQ(preview, R"({"state":"0","value":"文件中含有零字节，不是可导入的文本文件"})");
            const std::string imported = Import(parameter);
            EXPECT_EQ(imported.rfind(R"({"state":"0","value":"操作中止!)", 0), 0u) << imported;
            EXPECT_NE(imported.find("文件中含有零字节，不是可导入的文本文件"), std::string::npos) << imported;
            EXPECT_EQ(Cell("select count(*) from RI_1"), "0");
            // The import's report afterwards tells the same reason.
            std::string report;
            DispatchCommand("dataImport_viewImportInfo", R"({"task_id":"5"})", report);
            EXPECT_NE(report.find("文件中含有零字节，不是可导入的文本文件"), std::string::npos) << report;
        }
}

// A UTF-8 text may carry a character beyond the basic plane as an encoded surrogate pair (ED A0 BD
// ED B8 80 for U+1F600): its preview shows the character the import stores, never the six bytes.
TEST_F(SingleTableImportTest, AnEncodedSurrogatePairPreviewsAsTheCharacterItImports) {
    const std::string pair = "\xED\xA0\xBD\xED\xB8\x80", character = "\xF0\x9F\x98\x80";
    Upload("A1\t1101\t甲" + pair + "厂\t12\t\t\t\t\n");
    std::string preview;
    DispatchCommand("oneTabImport_findfileData", R"({"task_id":"5","max_count":"3"})", preview);
    EXPECT_EQ(preview, R"({"state":"1","value":["代码\t级别\t名称\t数量\t金额\t行码\t项目\t个数",)"
                       R"("A1\t1101\t甲)" +
                           character + R"(厂\t12\t\t\t\t"]})");
    EXPECT_TRUE(IsWellFormedUtf8(preview));
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1")), R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(Cell("select VAL from DA_1_CCHAR where SID=1 and XID=20 and YID=10"), "甲" + character + "厂");
}

// A FoxPro table with a date and time and a currency field imports, whether those columns are mapped or
// not (a mapped one stores its value as the outside reader reads it), and its preview shows them so.
TEST_F(SingleTableImportTest, AFoxproTableWithBinaryFieldsImports) {
    const std::string table = app.Path() + "/in/data.dbf";
    const std::string read = WriteFoxproTable(
        table, R"({"fields":[["CODE","C",10,0],["LVL","C",10,0],["NAME","C",20,0],["QTY","N",10,0],)"
               R"(["AMT","N",12,1],["ROW","C",10,0],["ITEM","C",20,0],["CNT","N",8,0],["STAMP","T",8,0],)"
               R"(["PRICE","Y",8,4]],"rows":[["A1","1101","甲厂","12","2.5","F1","螺丝","3",)"
               R"("2025-01-02 03:04:05","12.5"]]})");
    ASSERT_EQ(read,
              ConvertWideToNarrow("CODE\tLVL\tNAME\tQTY\tAMT\tROW\tITEM\tCNT\tSTAMP\tPRICE\n"
                                  "A1\t1101\t甲厂\t12\t2.5\tF1\t螺丝\t3\t2025-01-02 03:04:05\t12.5000\n"));
    std::string stampAsName = kRelation;
    stampAsName.replace(stampAsName.find(R"("3":)"), 4, R"("9":)");
    for (const std::string& relation : {std::string(kRelation), stampAsName}) {
        SCOPED_TRACE(relation == kRelation ? "unmapped" : "mapped");
        ASSERT_TRUE(RunAll({"delete from RI_1", "delete from DA_1_CCHAR", "delete from DA_1_NINT",
                            "delete from DA_1_NFLOAT", "delete from EX_TASK_QUEUE"}));
        ASSERT_EQ(Env().compileDB("insert into EX_TASK_QUEUE (TASK_ID, USR_ID, MODEL_TYPE, BUSI_TYPE, "
                                  "FILE_TYPE, UPLOAD_FILE, SPE_CODE, STATE, EXE_STATE) values (5, 0, 1, 1, "
                                  "1, ?, 'PK', 1, 1)",
                                  {table}),
                  0);
        EXPECT_EQ(Import(ImportParameter("5", "M1", "1", "0", "0", "0", relation)),
                  R"({"state":"1","value":"导入完成"})");
        EXPECT_EQ(Cell("select VAL from DA_1_CCHAR where SID=1 and XID=20 and YID=10"),
                  relation == kRelation ? "甲厂" : "2025-01-02 03:04:05");
        EXPECT_EQ(Cell("select VAL from DA_1_NINT where SID=2 and YID=11"), "3");
    }
    std::string preview;
    DispatchCommand("oneTabImport_findfileData", R"({"task_id":"5","max_count":"3"})", preview);
    EXPECT_EQ(preview, R"({"state":"1","value":["CODE\tLVL\tNAME\tQTY\tAMT\tROW\tITEM\tCNT\tSTAMP\tPRICE",)"
                       R"("A1\t1101\t甲厂\t12\t2.5\tF1\t螺丝\t3\t2025-01-02 03:04:05\t12.5000"]})");
}

// A row whose real needs more than 15 significant digits at its cell's 2 places is refused with its
// reason, as a row holding no number is, and the other rows land; one of 15 digits lands rounded to its
// places.
TEST_F(SingleTableImportTest, ARowWithARealBeyondPrecisionIsRefusedInWords) {
    ASSERT_TRUE(
        RunAll({"update IN_INDICATOR_SET set STRU_DESC='[{\"fields\":\"code\",\"name\":\"编码\"},"
                "{\"fields\":\"SCALE\",\"name\":\"小数位\"}]'",
                "update IN_INDICATOR set OTHERS='\"2\"' where INDICATOR_ID=12",
                "update RE_FORM set STRU_DESC=json_set(STRU_DESC,'$.sub',json(STRU_DESC_BASIC)->'$.sub') "
                "where FORM_ID=1"}));
    const struct {
        const char* value;
        const char* stored;  // "" for a refused row
    } cases[] = {
        {"12345678901234567.89", ""},
        {"1e21", ""},
        {"123456789012345.6", ""},  // 15 digits of its own, 17 at the cell's places
        {"-9999999999999.994", "-9999999999999.99"},
        {"1234567890123.45", "1234567890123.45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(RunAll({"delete from RI_1", "delete from DA_1_CCHAR", "delete from DA_1_NINT",
                            "delete from DA_1_NFLOAT"}));
        Upload(std::string("A1\t1101\t甲厂\t\t") + c.value + "\t\t\t\nA2\t1102\t乙厂\t\t2.5\t\t\t\n");
        EXPECT_EQ(
            Import(ImportParameter("5", "M1", "1", "0", "0")),
            *c.stored ? R"({"state":"1","value":"导入完成"})" : R"({"state":"1","value":"部分数据未导入"})");
        EXPECT_EQ(Cell("select ifnull(group_concat(ERR_TYPE||':'||ERR_INFO||':'||ERR_CONTENT, ','), '') from "
                       "T_Err_5"),
                  *c.stored ? "" : "5:第5列超出精度：实数最多 15 位有效数字:A1 第2行");
        EXPECT_EQ(Cell("select ifnull(group_concat(printf('%.2f',VAL)),'') from DA_1_NFLOAT where YID=12 and "
                       "VID=(select VID from RI_1 where RPT_CODE='A1')"),
                  c.stored);
    }
    // A table's numeric field is read as its text and judged the same.
    ASSERT_TRUE(RunAll({"delete from RI_1", "delete from DA_1_CCHAR", "delete from DA_1_NINT",
                        "delete from DA_1_NFLOAT", "delete from EX_TASK_QUEUE"}));
    const std::string table = app.Path() + "/in/data.dbf";
    WriteFoxproTable(table,
                     R"({"fields":[["CODE","C",10,0],["LVL","C",10,0],["NAME","C",20,0],["QTY","N",10,0],)"
                     R"(["AMT","N",20,2],["ROW","C",10,0],["ITEM","C",20,0],["CNT","N",8,0]],"rows":[)"
                     R"(["A1","1101","甲厂","1","12345678901234567.89","","",""],)"
                     R"(["A2","1102","乙厂","2","1234567890123.45","","",""]]})");
    ASSERT_EQ(
        Env().compileDB("insert into EX_TASK_QUEUE (TASK_ID, USR_ID, MODEL_TYPE, BUSI_TYPE, FILE_TYPE, "
                        "UPLOAD_FILE, SPE_CODE, STATE, EXE_STATE) values (5, 0, 1, 1, 1, ?, 'PK', 1, 1)",
                        {table}),
        0);
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1", "0", "0")), R"({"state":"1","value":"部分数据未导入"})");
    EXPECT_EQ(Cell("select group_concat(ERR_TYPE||':'||ERR_INFO||':'||ERR_CONTENT, ',') from T_Err_5"),
              "5:第5列超出精度：实数最多 15 位有效数字:A1 第2行");
    EXPECT_EQ(
        Cell("select group_concat(r.RPT_CODE||'='||printf('%.2f',d.VAL)) from DA_1_NFLOAT d join RI_1 r on "
             "r.VID=d.VID where d.YID=12"),
        "A2=1234567890123.45");
}

TEST_F(SingleTableImportTest, FileWhoseReportsAllRepeatImportsNothingAndKeepsItsErrors) {
    Upload(
        "A1\t1101\t甲\t\t\t\t\t\nB1\t1101\t乙\t\t\t\t\t\nA1\t1101\t丙\t\t\t\t\t\nB1\t1101\t丁\t\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1")), R"({"state":"0","value":"操作中止!数据未导入"})");
    EXPECT_EQ(Task(), (StringList{"10", "6", "<P>本次导入数据有错误</P>"}));
    EXPECT_EQ(Cell("select group_concat(ERR_TYPE||':'||ERR_CONTENT, ',') from T_Err_5"),
              "3:A1 第4行,3:B1 第5行");
    EXPECT_EQ(Cell("select count(*) from RI_1"), "0");
    std::string guide = Cell("select DESC_GUIDE from EX_TASK_QUEUE"), value;
    ASSERT_TRUE(GetJsonPathValue(value, "impinterupt#", guide, 1));
    EXPECT_EQ(value, "0");
    // The result files were loaded back and removed.
    EXPECT_FALSE(fs::exists(app.Path() + "/import/5/T_Err_5.txt"));
}

// A statement the data refuses (a trigger's abort, a key the script's files repeat) ends the run for
// its data: rolled back whole, the rule 0 deletion of the unit's reports included, and recorded as an
// abort with this run's error tables. The engine's own faults are the fault sweep's.
TEST_F(SingleTableImportTest, RefusalsByTheDataAbortTheRunAndAreRecorded) {
    ASSERT_TRUE(RunAll({HeaderRows(1, 10, 1, "R1", "1101"), "insert into DA_1_NINT values (10,1,20,11,5)"}));
    const std::string before = Cells();
    const std::string script = app.Path() + "/WEBAPP/lua/importdata/import_update.lua";
    std::string shipped;
    ASSERT_TRUE(ReadFileBytes(script, shipped));
    // A script that writes the given files and lists them.
    const auto writing = [](const std::string& writes, const std::string& files) {
        return "local g = require('dkjson').decode(jsonGuide)\n"
               "local function w(n, t) local h = io.open(g.outPath .. n, 'wb') h:write(t) h:close() end\n" +
               writes +
               "\nreturn '{\"Guide\":{\"RunArg\":{\"Rule\":\"0\",\"option\":{\"repeat\":{\"setting\":\"0\","
               "\"like_mgt_is_recode\":\"0\"},\"affirm\":\"0\"},\"HasCidCol\":\"0\",\"Iset_code\":\"\","
               "\"Code\":\"0\"},\"Files\":" +
               files + "}}'\n";
    };
    const std::string nothingStaged = "单表导入----------中从txt导入到临时表出现异常:导入向导文件为空.";
    struct Case {
        const char* name;
        std::string script, reason, errors;
    };
    for (const Case& c : std::vector<Case>{
             {"a trigger refuses the new cells", shipped, "数据新增异常!", "4:N1 9901"},
             {"the list repeats a report id",
              writing("w('l.txt', '10\\tR1\\t1101\\n10\\tR1\\t1101\\n')",
                      R"([[\"l.txt\",\"LIST\",\"\",\"1\"]])"),
              nothingStaged, ""},
             {"the new cells repeat a key",
              writing("w('n.txt', '-1\\tN1\\t1101\\n') w('c.txt', "
                      "'-1\\t1\\t20\\t10\\tA\\n-1\\t1\\t20\\t10\\tB\\n')",
                      R"([[\"n.txt\",\"NEWLIST\",\"\",\"1\"],[\"c.txt\",\"NEWDATA\",\"CCHAR\",\"1\"]])"),
              "数据新增异常!", ""},
         }) {
        SCOPED_TRACE(c.name);
        std::ofstream(script, std::ios::binary) << c.script;
        ASSERT_TRUE(RunAll({"drop trigger if exists refuse"}));
        if (c.script == shipped)
            ASSERT_TRUE(RunAll(
                {"create trigger refuse before insert on DA_1_NINT begin select raise(abort,'no'); end"}));
        Upload("R1\t1101\t新\t8\t\t\t\t\nN1\t9901\t外\t8\t\t\t\t\n");
        EXPECT_EQ(Import(ImportParameter("5", "M1", "0")),
                  R"({"state":"0","value":"操作中止!)" + c.reason + "\"}");
        EXPECT_EQ(Task(), (StringList{"4", "4", "操作中止!" + c.reason}));
        EXPECT_EQ(Cells(), before);
        EXPECT_EQ(Cell("select MAX_VALUE from KM_VID"), "100");
        EXPECT_EQ(Cell("select count(*) from ex_tabs_validate"), "0");
        EXPECT_EQ(Cell("select ifnull(group_concat(ERR_TYPE||':'||ERR_CONTENT, ','), '') from T_Err_5"),
                  c.errors);
    }
}

// A run that imports nothing keeps its error tables through the result files: when one cannot be
// written (a folder stands in its place) the run fails instead of recording errors it lost.
TEST_F(SingleTableImportTest, ErrorTablesThatCannotBeKeptFailTheRun) {
    std::ofstream(app.Path() + "/WEBAPP/lua/importdata/import_update.lua")
        << "local g = require('dkjson').decode(jsonGuide)\n"
           "local h = io.open(g.outPath .. 'e.txt', 'wb') h:write('3\\t重复\\tA1 第4行\\n') h:close()\n"
           "os.execute(\"mkdir '\" .. g.outPath .. \"T_Err_5.txt'\")\n"
           "return '{\"Guide\":{\"RunArg\":{\"Rule\":\"1\",\"option\":{\"repeat\":{\"setting\":\"0\","
           "\"like_mgt_is_recode\":\"0\"},\"affirm\":\"0\"},\"HasCidCol\":\"0\",\"Iset_code\":\"\","
           "\"Code\":\"0\"},\"Files\":[[\"e.txt\",\"ERROR\",\"\",\"\"]]}}'\n";
    Upload("A1\t1101\t甲\t\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1")),
              R"({"state":"0","value":"操作中止!处理结果：更新任务失败!"})");
    EXPECT_EQ(Task(), (StringList{"1", "1", ""}));
}

// A file that cannot be read or written is a fault of the disk, not a finding about the file imported:
// when the import script meets one, or the second step cannot read back a result file that is there,
// nothing is recorded, the task stays as it was and its work files go; a missing result file is no
// fault.
TEST_F(SingleTableImportTest, FileFaultsRecordNothingAndLeaveNoWorkFiles) {
    const std::string script = app.Path() + "/WEBAPP/lua/importdata/import_update.lua";
    std::string shipped;
    ASSERT_TRUE(ReadFileBytes(script, shipped));
    std::ofstream(script, std::ios::binary)
        << "local files = dofile(mainWorkSpace .. 'files.lua')\nfiles.read(mainWorkSpace .. 'gone.txt')\n";
    Upload("A1\t1101\t甲\t\t\t\t\t\n");
    const std::string reply = Import(ImportParameter("5", "M1", "1"));
    EXPECT_TRUE(reply.starts_with(R"({"state":"0","value":"操作中止!文件读写失败：打开 )")) << reply;
    EXPECT_EQ(Task(), (StringList{"1", "1", ""}));
    EXPECT_FALSE(fs::exists(app.Path() + "/import/5"));

    std::ofstream(script, std::ios::binary) << shipped;
    const std::string folder = app.Path() + "/import/5/";
    const std::string first =
        R"({"state":"0","value":"数据未导入","sql":{"a":"1"},"res":"<P>本次导入数据有错误</P>","task_id":"5"})";
    auto second = [&] { return RunTransaction([&] { return AbortOneTabImportTask(first, "{}"); }); };
    struct Case {
        const char* name;
        std::function<void()> place;  // the result files as the first step left them
        bool recorded;
    };
    for (const Case& c : std::vector<Case>{
             {"a folder in a result file's place", [&] { fs::create_directories(folder + "T_Err_5.txt"); },
              false},
             {"a result file that fails to be read",
              [&] { std::ofstream(folder + "T_Err_5.txt") << "3\t重复\tA1 第3行\n"; }, false},
             {"no result files", [] {}, true},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RunAll({"update EX_TASK_QUEUE set STATE=1, EXE_STATE=1, EXC_REPORT=''"}));
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.place();
        std::string reply;
        {
            CIoFault fault(IoFaultKind::ReadError, 1);
            reply = second();
        }
        EXPECT_EQ(reply, c.recorded ? R"({"state":"1","value":"数据导入不成功!"})"
                                    : R"({"state":"0","value":"单表导入失败"})");
        EXPECT_EQ(Task(), c.recorded ? (StringList{"10", "6", "<P>本次导入数据有错误</P>"})
                                     : (StringList{"1", "1", ""}));
        EXPECT_EQ(fs::exists(folder), c.recorded);
    }
}

TEST_F(SingleTableImportTest, RunsThatGiveUpAreRolledBackWholeAndRecorded) {
    ASSERT_TRUE(RunAll({HeaderRows(1, 10, 1, "R1", "1101"), "insert into DA_1_NINT values (10,1,20,11,5)"}));
    const std::string before = Cells();
    // A script that raises gives no answer to stage.
    std::ofstream(app.Path() + "/WEBAPP/lua/importdata/import_update.lua") << "error('boom')\n";
    Upload("R1\t1101\t新\t8\t\t\t\t\n");
    EXPECT_EQ(
        Import(ImportParameter("5", "M1", "1")),
        R"({"state":"0","value":"操作中止!单表导入----------中从txt导入到临时表出现异常:导入向导文件为空."})");
    EXPECT_EQ(
        Task(),
        (StringList{"4", "4", "操作中止!单表导入----------中从txt导入到临时表出现异常:导入向导文件为空."}));
    EXPECT_EQ(Cells(), before);
    // File rows that are short or name a file outside the work folder stage nothing.
    for (const char* files : {R"([[\"a.txt\",\"LIST\"]])", R"([[\"../../x.txt\",\"LIST\",\"\",\"\"]])",
                              R"([[\"a.txt\",\"DATA\",\"TEXT\",\"\"]])"}) {
        SCOPED_TRACE(files);
        std::ofstream(app.Path() + "/WEBAPP/lua/importdata/import_update.lua")
            << "return '{\"Guide\":{\"RunArg\":{\"Rule\":\"1\",\"option\":{\"repeat\":{\"setting\":\"0\","
               "\"like_mgt_is_recode\":\"0\"},\"affirm\":\"0\"},\"HasCidCol\":\"0\",\"Iset_code\":\"\","
               "\"Code\":\"0\"},\"Files\":"
            << files << "}}'\n";
        Upload("R1\t1101\t新\t8\t\t\t\t\n");
        EXPECT_EQ(
            Import(ImportParameter("5", "M1", "1")),
            R"({"state":"0","value":"操作中止!单表导入----------中从txt导入到临时表出现异常:导入向导文件为空."})");
        EXPECT_EQ(Task()[0], "4");
        EXPECT_EQ(Cells(), before);
    }
    // Without the KM_VID row no report can get an id: refused before anything is written.
    ASSERT_TRUE(RunAll({"delete from KM_VID"}));
    Upload("R9\t1101\t新\t8\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1")),
              R"({"state":"0","value":"操作中止!报表编号计数器KM_VID无记录，不能导入"})");
    EXPECT_EQ(Task(), (StringList{"1", "1", ""}));
    EXPECT_EQ(Cells(), before);
}

// The next finding key comes after every key the findings hold; a detail table that is missing holds
// none, and one that cannot be read is named in the failure.
TEST_F(SingleTableImportTest, FindingKeyPassesOverAMissingDetailTableAndNamesOneItCannotRead) {
    ASSERT_TRUE(
        RunAll({"insert into EX_TABS_VAL_MGTLEVEL (KEYID, MGT_LEVEL, VID, AREA, RPT_CODE) values "
                "(7, '12', 9, 0, 'OLD')",
                "drop table EX_TABS_VAL_RPTLOCKED"}));
    Upload("A1\t1101\t甲厂\t\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1")), R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(Cell("select group_concat(keyid) from ex_tabs_validate"), "8");
    // A view over a table that is gone stands where the detail table was: its read fails.
    ASSERT_TRUE(RunAll({"create table gone (KEYID)",
                        "create view EX_TABS_VAL_RPTLOCKED as select KEYID from gone", "drop table gone"}));
    Upload("A2\t1101\t乙厂\t\t\t\t\t\n");
    EXPECT_EQ(Import(ImportParameter("5", "M1", "1")),
              R"({"state":"0","value":"操作中止!失败：读取数据表EX_TABS_VAL_RPTLOCKED失败!"})");
    EXPECT_EQ(Task(), (StringList{"1", "1", ""}));
    EXPECT_EQ(Cell("select group_concat(RPT_CODE) from RI_1"), "A1");
}

TEST_F(SingleTableImportTest, HostileTaskIdsAreRefusedAndTouchNothing) {
    ASSERT_TRUE(RunAll({HeaderRows(1, 10, 1, "R1", "1101")}));
    Upload("R1\t1101\t新\t8\t\t\t\t\n");
    fs::create_directories(app.Path() + "/x");
    std::ofstream(app.Path() + "/x/keep.txt") << "keep";
    const std::string before = Cells();
    for (const std::string id : {"1 or 1=1", "../x", "-5", "0", "5.5"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Import(ImportParameter(id, "M1", "1")),
                  R"({"state":"0","value":"操作中止!解析文件发生错误,可能是选择文件不对!"})");
        EXPECT_EQ(Task(), (StringList{"1", "1", ""}));
        EXPECT_EQ(Cells(), before);
        EXPECT_EQ(Cell("select MAX_VALUE from KM_VID"), "100");
        EXPECT_TRUE(fs::exists(app.Path() + "/x/keep.txt"));
    }
    // Period and level that are no plain codes, a form that does not exist.
    std::string parameter = ImportParameter("5", "M1", "1");
    EXPECT_TRUE(
        SetJsonPathValue("setting#target#mgt_Level#code#", JsonReplace, "\"11' or '1'='1\"", parameter));
    EXPECT_EQ(Import(parameter), R"({"state":"0","value":"操作中止!解析文件发生错误,可能是选择文件不对!"})");
    EXPECT_EQ(Import(ImportParameter("5", "X\\\"9", "1")),
              R"({"state":"0","value":"操作中止!获取表式X\"9的表式id失败"})");
    EXPECT_EQ(Task(), (StringList{"1", "1", ""}));
}

// A comma-separated file as a spreadsheet saves it: a quoted field keeps its separator, its doubled
// quotes as one and its blanks; blanks around a field not quoted go; a quote never closed stays text.
TEST_F(SingleTableImportTest, ASpreadsheetsQuotedFieldsImportAsWritten) {
    Upload("");
    std::ofstream(app.Path() + "/in/data.txt", std::ios::binary)
        << "\xEF\xBB\xBF代码,级别,名称,数量,金额,行码,项目,个数\r\n"
           "A1,1101,\"甲,乙 \"\"厂\"\"\",12,2.5,F1,\" 螺丝 \",3\r\n"
           " A2 , 1102 ,  丙厂　,7,,,,\r\n"
           "\"A3\" , \"1101\",\"\"\"引号\",1,,,\"\",\r\n"
           "A4,1101,\"未闭合,5,,,,\r\n";
    std::string parameter = ImportParameter("5", "M1", "1");
    parameter.replace(parameter.find(R"("separator":"TAB")"), 17, R"("separator":",")");
    EXPECT_EQ(Import(parameter), R"({"state":"1","value":"导入完成"})");
    EXPECT_EQ(Cells(),
              "A1|1101|1|20|10|甲,乙 \"厂\"|text\nA1|1101|1|20|11|12|integer\nA1|1101|1|20|12|2.5|real\n"
              "A1|1101|2|1|0|F1|text\nA1|1101|2|1|10| 螺丝 |text\nA1|1101|2|1|11|3|integer\n"
              "A2|1102|1|20|10|丙厂|text\nA2|1102|1|20|11|7|integer\n"
              "A3|1101|1|20|10|\"引号|text\nA3|1101|1|20|11|1|integer\n"
              "A4|1101|1|20|10|\"未闭合|text\nA4|1101|1|20|11|5|integer\n");
}

// The export writes the reports of one folder as text, DBF and zip; each file imported into a second
// folder with the same forms gives the same cells.
TEST(SingleTableRoundTrip, ExportedFilesImportBackUnchanged) {
    CTempDir files;
    std::string expected;
    {
        CFreshEnv source;
        ASSERT_EQ(source.startupFailure, "");
        SetUpPackageForms();
        AddSourceReports();
        // Texts with blanks at their ends (ASCII and full-width) and one that begins with a quote.
        ASSERT_TRUE(RunAll({"insert into DA_1_CCHAR values (1,2,2,0,'F2'),(1,2,2,10,'北京\"东城'),"
                            "(1,2,3,0,'F3'),(1,2,3,10,' 前后空格 '),(1,2,4,0,'F4'),(1,2,4,10,'\"引号\"开头')",
                            "update DA_1_CCHAR set VAL='　全角 空格　' where VID=2 and SID=1",
                            "insert into DA_1_NINT values (1,2,2,11,-12)"}));
        int task = 0;
        for (const char* type : {"1", "2", "4"}) {
            ++task;
            ASSERT_EQ(GetSysEnv().updateDB(
                          "insert into EX_TASK_QUEUE (TASK_ID, USR_ID, MODEL_TYPE, BUSI_TYPE, STATE, "
                          "EXE_STATE, SPE_CODE) values (" +
                          std::to_string(task) + ", 0, 2, 1, 1, 1, 'PK')"),
                      0);
            std::string reply;
            DispatchCommand(
                "oneTabExport_beginExport",
                R"({"task_id":")" + std::to_string(task) +
                    R"(","setting":{"source":{"form_code":"M1","period":{"codes":[["202401"]]},"mgt_Level":{"code":"11"}},)"
                    R"("file":{"separator":"TAB","has_title":"1","type":")" +
                    type +
                    R"("},"inputquery":{"is_include":"0"},"cols":{)"
                    R"("1":[["RPT_CODE"],[""],["CCHAR"],[""],["CODE:c"],["代码"],["10"],["0"]],)"
                    R"("2":[["MGT_LEVEL"],[""],["CCHAR"],[""],["LVL:l"],["级别"],["10"],["0"]],)"
                    R"("3":[["1"],["10"],["CCHAR"],["20"],["NAME:n"],["名称"],["20"],["0"]],)"
                    R"("4":[["1"],["11"],["NINT"],["20"],["QTY:q"],["数量"],["10"],["0"]],)"
                    R"("5":[["1"],["12"],["NFLOAT"],["20"],["AMT:a"],["金额"],["12"],["3"]],)"
                    R"("6":[["2"],["0"],["CCHAR"],["*"],["ROW:r"],["行码"],["10"],["0"]],)"
                    R"("7":[["2"],["10"],["CCHAR"],["*"],["ITEM:i"],["项目"],["20"],["0"]],)"
                    R"("8":[["2"],["11"],["NINT"],["*"],["CNT:n"],["个数"],["8"],["0"]]}}})",
                reply);
            ASSERT_EQ(reply, R"({"state":"1","value":"导出数据成功"})");
        }
        for (const auto& entry : fs::directory_iterator(source.app.Path() + "/Export"))
            if (entry.path().filename().string().starts_with("统计_"))
                fs::copy_file(entry.path(), files.File("data" + entry.path().extension().string()));
        // Only the unit's reports were exported.
        ASSERT_TRUE(RunAll({"delete from RI_1 where MGT_LEVEL not like '11%'"}));
        expected = StoredCells(source.app.Path());
    }
    ASSERT_NE(expected.find("北京\"东城"), std::string::npos);
    const std::string padded = "| 前后空格 |";
    ASSERT_NE(expected.find(padded), std::string::npos);
    // The text file quotes only the values that need it, as a spreadsheet reads them.
    EXPECT_EQ(RunShellOutput("iconv -f GBK -t UTF-8 '" + files.File("data.txt") +
                             "' | python3 -c 'import csv,sys; [print(\"|\".join(r)) for r in "
                             "csv.reader(sys.stdin, delimiter=\"\\t\")]' | grep -e F3 -e F4 -e U002"),
              "U001|11|中文名称|5|2.5|F3| 前后空格 |\n"
              "U001|11|中文名称|5|2.5|F4|\"引号\"开头|\n"
              "U002|1101|　全角 空格　|-3|0.125|||\n");
    for (const char* kind : {"txt", "dbf", "zip"}) {
        SCOPED_TRACE(kind);
        CFreshEnv target;
        ASSERT_EQ(target.startupFailure, "");
        SetUpPackageForms();
        ASSERT_EQ(GetSysEnv().compileDB(
                      "insert into EX_TASK_QUEUE (TASK_ID, USR_ID, MODEL_TYPE, BUSI_TYPE, FILE_TYPE, "
                      "UPLOAD_FILE, SPE_CODE, STATE, EXE_STATE) values (7, 0, 1, 1, 1, ?, 'PK', 1, 1)",
                      {files.File(std::string("data.") + kind)}),
                  0);
        EXPECT_EQ(Import(ImportParameter("7", "M1", "1")), R"({"state":"1","value":"导入完成"})");
        // A DBF's text field is padded with blanks: its readers, and so the import, drop those at its end.
        std::string wanted = expected;
        if (kind == std::string("dbf"))
            wanted.replace(wanted.find(padded), padded.size(), "| 前后空格|");
        EXPECT_EQ(StoredCells(target.app.Path()), wanted);
    }
}

}  // namespace
