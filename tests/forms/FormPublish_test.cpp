// Publishing a designed form over a table type whose two storage partitions hold reports: new data
// types get their cell tables, cells of a column indicator whose type changes move, cells of dropped
// indicators go, row codes follow; a value that does not convert refuses the publication and changes
// nothing. The published page files are read back with python3.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "forms/FormPublishFixture.h"
#include "handlers/ReportDesignHandlers.h"
#include "handlers/ReportEditHandlers.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/FullDiskVfs.h"
#include "support/PageFileCheck.h"
#include "support/Shell.h"
#include "support/TestReads.h"

namespace {

class FormPublishTest : public FormPublishFixture {
  protected:
    std::string Rows(const std::string& sql) {
        std::string text;
        for (const StringList& row : ReadMainRows(sql)) {
            std::string line;
            for (const std::string& cell : row)
                line += (line.empty() ? "" : "|") + cell;
            text += (text.empty() ? "" : ";") + line;
        }
        return text;
    }
    // Everything publishing may touch, as text.
    std::string State() {
        std::string state;
        for (const char* sql :
             {"select FORM_ID, FORM_NAME, FORM_LOOK, STRU_DESC, DESIGN_STATE, MODIFY_STATE from RE_FORM",
              "select FORM_ID, FORM_NAME from RE_FORM2",
              "select * from RL_FORM_INDICATOR order by SID, XY_FLAG, INDICATOR_ID",
              "select count(*) from RL_FORM_INDICATOR2", "select TAB_TYPE_PROPERTY from RE_TAB_TYPE",
              "select name from sqlite_master where name like 'DA_%' order by name",
              "select * from DA_1_NINT order by 1,2,3,4", "select * from DA_1_CCHAR order by 1,2,3,4",
              "select * from DA_2_NINT order by 1,2,3,4", "select * from DA_2_CCHAR order by 1,2,3,4"})
            state += Rows(sql) + "\n";
        return state;
    }
};

TEST_F(FormPublishTest, StoredCellsFollowTheNewDesign) {
    const std::string reply = reportDesign_replaceReportTableByID(R"({"FORM_ID":"1"})");
    ASSERT_NE(reply.find(R"({"state":"1","form_id":"1","url":")"), std::string::npos) << reply;
    EXPECT_NE(reply.find("/WEBAPP/temp/tableform/RD_F1_"), std::string::npos) << reply;

    EXPECT_EQ(Rows("select FORM_NAME, FORM_NUM, DESIGN_STATE, MODIFY_STATE, quote(MODIFY_USER) from RE_FORM"),
              "一号表新|表1|1|0|''");
    EXPECT_EQ(Rows("select count(*) from RE_FORM2"), "0");
    EXPECT_EQ(
        Rows("select SID, INDICATOR_ID, INDICATOR_CODE, XY_FLAG, ISET_CODE from RL_FORM_INDICATOR order by "
             "XY_FLAG, INDICATOR_ID"),
        "1|11|A1|1|A;1|13|A3|1|A;1|21|B1N|2|B");
    EXPECT_EQ(Rows("select count(*) from RL_FORM_INDICATOR2"), "0");
    EXPECT_EQ(Rows("select TAB_TYPE_PROPERTY from RE_TAB_TYPE"),
              R"({"field_type":["CCHAR","NINT","NFLOAT"]})");
    // The new type's tables in both partitions; A1 moved there, A2 and the row B2 gone everywhere.
    EXPECT_EQ(Rows("select count(*) from sqlite_master where name in ('DA_1_NFLOAT','DA_2_NFLOAT')"), "2");
    EXPECT_EQ(Rows("select * from DA_1_NFLOAT order by 1,2,3,4"), "1|1|21|11|5.0");
    EXPECT_EQ(Rows("select * from DA_2_NFLOAT order by 1,2,3,4"), "2|1|21|11|8.0");
    EXPECT_EQ(Rows("select count(*) from DA_1_NINT") + Rows("select count(*) from DA_2_NINT"), "00");
    // Row codes: B1 renamed, B2's code cells deleted; the CCHAR cell of A3 stays.
    EXPECT_EQ(Rows("select * from DA_1_CCHAR order by 1,2,3,4"), "1|1|21|0|B1N;1|1|21|13|x");
    EXPECT_EQ(Rows("select * from DA_2_CCHAR order by 1,2,3,4"), "2|1|21|0|B1N");

    // The page files: exact bytes, no byte-order mark, CR LF; the structure parses after its prefix.
    const std::string folder = app.Path() + "/WEBAPP/velmo/collectionProcess/dataEdit/content/";
    EXPECT_EQ(
        CheckPageFiles("assert page==head+'<p>新\\r\\n\\\"页\\\"</p>'.encode('utf-8'), page\n"
                       "assert des.startswith(b'tableDES = ') and not des.startswith(b'\\xef\\xbb\\xbf')\n"
                       "s=json.loads(des[len(b'tableDES = '):].decode('utf-8'))\n"
                       "assert s['Norm']['B']['B1N'][1]==21, s\n"
                       "assert b'\\r\\n' in des and b'\\n' not in des.replace(b'\\r\\n', b'')\n",
                       folder + "F1_form.htm", folder + "F1_des.js"),
        "ok\n");
}

TEST_F(FormPublishTest, AValueThatDoesNotConvertRefusesAndChangesNothing) {
    // A3 becomes an integer while the text x is stored for it.
    std::string design = kDesign;
    const std::string character = R"("A3":[0,13,0,0,"CCHAR"])";
    design.replace(design.find(character), character.size(), R"("A3":[0,13,0,0,"NINT"])");
    ASSERT_EQ(Env().compileDB("update RE_FORM2 set STRU_DESC=? where FORM_ID=1", {design}), 0);
    const std::string before = State();
    EXPECT_EQ(reportDesign_replaceReportTableByID(R"({"FORM_ID":"1"})"),
              BuildFailureReply("子表1宾栏指标A3对应的数据不能转储:已存在字符型数据,不能转换为数值型"));
    EXPECT_EQ(State(), before);
}

TEST_F(FormPublishTest, ADesignWithOtherCodesOrUnknownIndicatorsIsRefused) {
    const std::string published = Rows("select * from RE_FORM") + Rows("select * from RL_FORM_INDICATOR");
    Run("update RE_FORM2 set FORM_CODE='F9' where FORM_ID=1");
    EXPECT_EQ(reportDesign_replaceReportTableByID(R"({"FORM_ID":"1"})"),
              BuildFailureReply("设计中的表式编码或同类表编码与已发布的表式不一致，不能发布"));
    Run("update RE_FORM2 set FORM_CODE='F1', "
        "STRU_DESC='{\"sub\":{\"1\":[\"2\",\"A\",\"X\"],\"2\":[\"1\",\"Y\",\"\"]}}' "
        "where FORM_ID=1");
    EXPECT_EQ(reportDesign_replaceReportTableByID(R"({"FORM_ID":"1"})"),
              BuildFailureReply("指标集X,Y在系统中不存在"));
    Run("update RE_FORM2 set "
        "STRU_DESC='{\"sub\":{\"1\":[\"2\",\"A\",\"\"]},\"Norm\":{\"A\":{\"A1\":[0,\"abc\"],"
        "\"A9\":[0,99]}}}' where FORM_ID=1");
    EXPECT_EQ(reportDesign_replaceReportTableByID(R"({"FORM_ID":"1"})"),
              BuildFailureReply("表式结构描述Norm项中指标集A指标id：abc,99 在系统中不存在"));
    EXPECT_EQ(reportDesign_replaceReportTableByID(R"({"FORM_ID":"1 or 1=1"})"), BuildFailureReply("失败"));
    // A free-standing designer row has no form to publish into: publishing it would only lose it.
    Run("insert into RE_FORM2 (FORM_ID, FORM_CODE, TAB_TYPE_CODE) values (-1, 'D1', 'T1')");
    EXPECT_EQ(reportDesign_replaceReportTableByID(R"({"FORM_ID":"-1"})"),
              BuildFailureReply("更新表式表失败"));
    EXPECT_EQ(Rows("select count(*) from RE_FORM2 where FORM_ID=-1"), "1");
    EXPECT_EQ(Rows("select * from RE_FORM") + Rows("select * from RL_FORM_INDICATOR"), published);
    EXPECT_EQ(Rows("select count(*) from RL_FORM_INDICATOR2"), "0");
}

// A form of number indicators only: its table type still gets the text cell tables that every save
// writes the report's header cells to. N2 is an integer in its set but a real number on the form: the
// form's type names its cell table, which the table type gets too. A report saved after publishing is
// stored.
TEST_F(FormPublishTest, AFormOfNumbersOnlyStoresItsReports) {
    Run("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values ('N','数','[]')");
    Run("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, "
        "LOGIC_TYPE) values ('N',31,1,'N1',1,'件数','NINT'), ('N',32,2,'N2',1,'户数','NINT')");
    Run("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD) values "
        "(2,'T2','二号表','YB')");
    ASSERT_EQ(Env().compileDB(
                  "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, "
                  "MODIFY_STATE, MODIFY_USER) values (2,'F2','T2','二号表',-2,1,0)",
                  {}),
              0);
    ASSERT_EQ(Env().compileDB(
                  "insert into RE_FORM2 (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, FORM_LOOK, STRU_DESC) "
                  "values (2,'F2','T2','二号表','<p>数</p>',?)",
                  {R"({"sub":{"1":["2","N",""]},"Norm":{"N":{"N1":[0,31,0,0,"NINT"],"N2":[0,32,0,0,"NFLOAT"]}}})"}),
              0);
    const std::string reply = reportDesign_replaceReportTableByID(R"({"FORM_ID":"2"})");
    ASSERT_NE(reply.find(R"("state":"1")"), std::string::npos) << reply;
    EXPECT_EQ(Rows("select TAB_TYPE_PROPERTY from RE_TAB_TYPE where TAB_TYPE_ID=2"),
              R"({"field_type":["NINT","NFLOAT","CCHAR"]})");

    ASSERT_NE(CreateStorePartition("2", "201001").find(R"("state":"1")"), std::string::npos);
    const std::string saved = dataEdit_saveData(
        R"({"tab_type_id":"2","period":"201001","rpt_code":"U1","vid":"","mgt_level_code":"","replace":)"
        R"({"NINT":[[["1","1","31","5"]]],"NFLOAT":[[["1","1","32","7.5"]]]}})");
    ASSERT_NE(saved.find(R"("state":"1")"), std::string::npos) << saved;
    const std::string code = Rows("select CODE from RE_RPT_DIV where TAB_TYPE_ID=2");
    EXPECT_EQ(Rows("select SID, XID, YID, VAL from DA_" + code + "_NINT"), "1|1|31|5");
    EXPECT_EQ(Rows("select SID, XID, YID, VAL from DA_" + code + "_NFLOAT"), "1|1|32|7.5");
    EXPECT_EQ(Rows("select YID, VAL from DA_" + code + "_CCHAR where SID=0 and XID=0 order by YID"),
              "1|U1;3|201001;4|");
}

// A publication whose commit fails (a full disk) or that is refused keeps the old page files: the new
// ones go into place only with the commit.
TEST_F(FormPublishTest, TheOldPageFilesStayUntilThePublicationCommits) {
    const std::string folder = app.Path() + "/WEBAPP/velmo/collectionProcess/dataEdit/content/";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "F1_form.htm", std::ios::binary) << "old page";
    std::ofstream(folder + "F1_des.js", std::ios::binary) << "old structure";
    const std::string before = State();
    {
        CFullDisk full(0);
        const std::string reply = reportDesign_replaceReportTableByID(R"({"FORM_ID":"1"})");
        EXPECT_EQ(reply.find(R"("state":"1")"), std::string::npos) << reply;
    }
    EXPECT_EQ(State(), before);
    EXPECT_EQ(ReadWholeFile(folder + "F1_form.htm"), "old page");
    EXPECT_EQ(ReadWholeFile(folder + "F1_des.js"), "old structure");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".writing"), std::string::npos) << entry.path();

    // With room on the disk the same publication puts both new files in place.
    ASSERT_NE(reportDesign_replaceReportTableByID(R"({"FORM_ID":"1"})").find(R"("state":"1")"),
              std::string::npos);
    EXPECT_NE(ReadWholeFile(folder + "F1_form.htm").find("新"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(folder + "F1_des.js").rfind("tableDES = ", 0), 0u);
}

}  // namespace
