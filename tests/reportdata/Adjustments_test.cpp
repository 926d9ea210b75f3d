// Moving reports to other management levels from a file, and changing one report's code: the files
// written by python3 in UTF-8 and GBK, the review page by page, the error file read back with python3,
// the changes in every partition and in the linked sub form, and refusals that change nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/ReportStore.h"
#include "support/Shell.h"

namespace {

// Drives the level and code adjustment commands against a store of six reports in three
// partitions. A level change takes two commands: an upload parses the file and holds its lines in
// ADJUST_DATA_IMP_5, then the adjust command judges the held lines and moves the reports, so a
// test uploads before it adjusts. A code change is a single command without an upload. Reports()
// prints index rows and header cells side by side, and comparing that text with the starting state
// in original shows both what moved and that nothing else did.
class AdjustmentsTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetCurrentUserID("5");
        Env().SetUserRoleId("3");
        Env().SetSpecCode("01");
        Env().SetManagementLevelCode(" ");
        Env().prefs.isMainSubTable = true;
        Run("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) values "
            "('MGT_LEVEL',1,1,' ',1,'全国'), ('MGT_LEVEL',2,2,'11',2,'北京'), "
            "('MGT_LEVEL',3,3,'1101',3,'东城'), "
            "('MGT_LEVEL',4,4,'12',2,'天津')");
        Run("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, CUR_PERIOD) "
            "values "
            "(1,'T1','主表','YB','201001'), (4,'T4','附表','YB','201001')");
        Run("insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, BEGIN_DATE, END_DATE, "
            "DESIGN_STATE) values (11,'F1','T1','主表','200001','209912',1), "
            "(14,'F4','T4','附表','200001','209912',1)");
        // Ties T4 to T1 as its main type. The numbers 0,0,1 with CCHAR match the cell that
        // Reports() reads as the report code: SID 0, XID 0, YID 1.
        Run("insert into RE_PRI_UNI_DEF (FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values "
            "('T4','T1','0,0,1,CCHAR')");
        // T1 has two partitions for the same period, so a change applied to partition 1 alone
        // would miss A03 in partition 2.
        Run("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201001',1,0), "
            "(1,'201001',2,1), (4,'201001',5,1)");
        GrantForms("1");
        for (const char* code : {"1", "2", "5"})
            ASSERT_TRUE(CreatePartitionTables(code)) << Env().lastError();
        // A01 and A03 exist in both table types, so a change can be followed into the sub form.
        // A02 exists only in the main type and Z9 only in the sub form, so a new code can collide
        // in either one.
        AddReport(1, 1, 1, "A01", "11");
        AddReport(1, 1, 2, "A02", "11");
        AddReport(2, 1, 3, "A03", "12");
        AddReport(5, 4, 10, "A01", "11");
        AddReport(5, 4, 11, "A03", "12");
        AddReport(5, 4, 12, "Z9", "11");
    }

    void Run(const std::string& sql) { ASSERT_EQ(Env().updateDB(sql), 0) << sql << Env().lastError(); }
    // The old grant is deleted first, so a test can take the right away and give it back. The
    // argument fills the modify_right place of form 11; form 14 keeps its 1 whatever is passed.
    void GrantForms(const std::string& modify) {
        Run("delete from RL_ROLE_RIGHT_CLS where ROLE_ID=3 and RIGHT_CLS_ID=2");
        Run("insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (3, 2, "
            "'{\"field\":[\"form_id\",\"add_right\",\"modify_right\",\"delete_right\",\"affirm_right\","
            "\"acceptance_right\"],\"value\":[[\"11\",\"1\",\"" +
            modify + "\",\"1\",\"12\",\"1\"],[\"14\",\"1\",\"1\",\"1\",\"12\",\"1\"]]}')");
    }
    void AddReport(int code, int type, int vid, const std::string& rptCode, const std::string& level) {
        ASSERT_TRUE(AddStoredReport(std::to_string(code), type, vid, rptCode, "201001", level))
            << Env().lastError();
    }
    // Every report as "vid:code:level:cell code:cell level", partitions in order.
    std::string Reports() {
        // A change that reaches the index row but not the cells shows as a mismatch, such as
        // 1:A01:1101:A01:11. Because of the join, a report lacking its code cell (YID 1) or level
        // cell (YID 4) drops out of the text.
        std::string text;
        for (const char* code : {"1", "2", "5"}) {
            std::string rows = Rows(
                std::string(
                    "select r.VID||':'||r.RPT_CODE||':'||r.MGT_LEVEL||':'||c.VAL||':'||l.VAL from RI_") +
                code + " r, DA_" + code + "_CCHAR c, DA_" + code +
                "_CCHAR l where c.VID=r.VID and c.SID=0 and " +
                "c.XID=0 and c.YID=1 and l.VID=r.VID and l.SID=0 and l.XID=0 and l.YID=4 order by r.VID");
            std::replace(rows.begin(), rows.end(), '\n', ' ');
            if (!rows.empty())
                text += (text.empty() ? "" : " ") + rows;
        }
        return text;
    }
    static std::string Command(const std::string& name, const std::string& parameter) {
        std::string reply;
        DispatchCommand(name, parameter, reply);
        return reply;
    }
    // Writes the text to a file in the encoding, through python3, with the line ends as given.
    std::string WriteFile(const std::string& name, const std::string& pythonText,
                          const std::string& encoding) {
        const std::string path = app.Path() + "/" + name;
        EXPECT_EQ(RunShell("python3 -c \"open('" + path + "','wb').write(" + pythonText + ".encode('" +
                           encoding + "'))\""),
                  0);
        return path;
    }
    std::string Upload(const std::string& path) {
        return Command("dataEdit_uploadAdjustMgtLevel", "{\"file\":\"" + path + "\",\"form_id\":\"11\"}");
    }

    const std::string original =
        "1:A01:11:A01:11 2:A02:11:A02:11 3:A03:12:A03:12 10:A01:11:A01:11 "
        "11:A03:12:A03:12 12:Z9:11:Z9:11";
};

TEST_F(AdjustmentsTest, FilesInUtf8AndGbkAreLoadedAndReviewedPageByPage) {
    EXPECT_EQ(Reports(), original);
    // Lower-case a01 is held as A01. The empty second line is skipped but still counted, so A03
    // keeps line number 3, its place in the file.
    EXPECT_EQ(Upload(WriteFile("utf8.txt", "'a01,1101\\r\\n\\n\"A03\",\"11\"\\n'", "utf-8")),
              R"({"state":"1","value":"导入成功"})");
    // The object is left open so that each call can append keys and close it. Where a key then
    // comes twice, the expected replies depend on the later one: onceRows 5 after 1 returns both
    // rows.
    const std::string page = R"({"fields":["OLD_RPT_CODE","MGT_LEVEL","OLD_MGT_LEVEL","line_num"],)"
                             R"("SortItem":[["line_num",""]],"Desc":"0","onceRows":"1","count":"2")";
    EXPECT_EQ(Command("dataEdit_findAdjustMgtLevel", page + "}"),
              R"({"state":"1","value":[["A01","1101","11","1"]],"count":"2","topRow":""})");
    EXPECT_EQ(Command("dataEdit_findAdjustMgtLevel",
                      page + R"(,"getAll":"0","SortItem":[["line_num","1"]],"condition":[["x","=","1"]]})"),
              R"({"state":"1","value":[["A03","11","12","3"]],"count":"2","topRow":""})");

    // GBK, with a code no report has: loaded as written, its stored level empty.
    EXPECT_EQ(Upload(WriteFile("gbk.txt", "'A01,1101\\n甲02,12\\n'", "gbk")),
              R"({"state":"1","value":"导入成功"})");
    EXPECT_EQ(
        Command("dataEdit_findAdjustMgtLevel", page + R"(,"onceRows":"5","isper":"0","topRow":"1"})"),
        R"({"state":"1","value":[["A01","1101","11","1"],["甲02","12","","2"]],"count":"2","topRow":"1"})");

    // A line of three fields is refused, named, and the previous upload stays.
    EXPECT_EQ(Upload(WriteFile("bad.txt", "'A01,1101\\n\\nA02,1101,9\\n'", "utf-8")),
              R"({"state":"0","value":"导入文件的格式不对，请修改后再重新导入：第3行应为“报表编码,管理级别”两项，实有3项"})");
    // The refused file began with a valid line, yet the count is still the two rows of the GBK
    // upload.
    EXPECT_EQ(Rows("select count(*) from ADJUST_DATA_IMP_5"), "2");
    EXPECT_EQ(Reports(), original);

    // No line of data (an empty file, NUL bytes) and nothing readable (a folder, a device) is no upload.
    const std::pair<std::string, std::string> refused[] = {
        {WriteFile("empty.txt", "''", "utf-8"), "导入文件的格式不对，请修改后再重新导入"},
        {WriteFile("nul.txt", "'\\0\\0\\n\\0'", "utf-8"), "导入文件的格式不对，请修改后再重新导入：第1行含有空字符，不是文本"},
        {app.Path(), "文件无法读取：须为不大于256MB的普通文件"},
        {"/dev/zero", "文件无法读取：须为不大于256MB的普通文件"},
        {app.Path() + "/gone.txt", "导入文件已不存在，请重新选择文件"},
    };
    // /dev/zero never ends, so reading it to the end without a check on the kind of file would not
    // finish.
    for (const auto& [path, reply] : refused)
        EXPECT_EQ(Upload(path), R"({"state":"0","value":")" + reply + "\"}") << path;
    EXPECT_EQ(Rows("select count(*) from ADJUST_DATA_IMP_5"), "2");
}

// A file as a spreadsheet's "CSV UTF-8" or Notepad writes it: a byte-order mark, blanks after a field,
// CR LF or LF, a spreadsheet's quotes.
TEST_F(AdjustmentsTest, EditorWrittenFilesReadAsMeant) {
    for (const char* text : {"'\\ufeffa01 , 1101 \\r\\nA03,11\\t\\r\\n'", "'\"A01\", \"1101\" \\n\"A03\",11\\n'"}) {
        EXPECT_EQ(Upload(WriteFile("edited.txt", text, "utf-8")), R"({"state":"1","value":"导入成功"})") << text;
        // The stored levels 11 and 12 are found only when the codes match: a byte-order mark left
        // in front of A01 would match no report and give an empty level.
        EXPECT_EQ(Rows("select OLD_RPT_CODE||':'||MGT_LEVEL||':'||OLD_MGT_LEVEL||':'||line_num from "
                       "ADJUST_DATA_IMP_5 order by line_num"),
                  "A01:1101:11:1\nA03:11:12:2")
            << text;
    }
}

TEST_F(AdjustmentsTest, InvalidLinesGiveTheErrorFileAndChangeNoReport) {
    // The temp folder is made when missing.
    std::filesystem::remove_all(app.Path() + "/temp");
    Upload(WriteFile("errors.txt", "'A01,1101\\nA01,12\\nA02,99\\nX9,11\\n'", "utf-8"));
    const std::string reply = Command("dataEdit_adjustMgtLevel", R"({"form_id":"11"})");
    const std::string prefix = R"({"state":"1","value":{"success":0,"error_file":")";
    ASSERT_EQ(reply.rfind(prefix, 0), 0u) << reply;
    // The 3 characters cut from the end are the closing quote and two braces.
    const std::string path = reply.substr(prefix.size(), reply.size() - prefix.size() - 3);
    EXPECT_NE(path.find("/temp/AdjustMgtLevel_ERR_"), std::string::npos);
    // Reading bytes and printing their repr makes the line ends visible: messages are joined by a
    // comma and \n, with nothing after the last. Lines that repeat a code share one message.
    EXPECT_EQ(RunShellOutput("python3 -c \"import sys; sys.stdout.write(repr(open('" + path +
                             "','rb').read().decode('gb18030')))\""),
              "'第1行,第2行报表编码A01重复,\\n第3行管理级别99不存在,\\n第4行报表编码X9不存在'");
    EXPECT_EQ(Reports(), original);
    EXPECT_EQ(Rows("select count(*) from DE_FILELIST where NAME=" + std::string("'") + path + "'"), "1");
    EXPECT_EQ(Command("dataEdit_cleanImportTempFile", "{}"), R"({"state":"1","value":"成功"})");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(AdjustmentsTest, AnErrorFileThatCannotBeWrittenIsAFailure) {
    Upload(WriteFile("errors.txt", "'X9,11\\n'", "utf-8"));
    std::filesystem::remove_all(app.Path() + "/temp");
    // A regular file under the folder's name makes creating the folder fail whichever user runs
    // the test. The temporary stream closes at the end of this statement, before the command runs.
    std::ofstream(app.Path() + "/temp") << "a file where the folder belongs";
    const std::string reply = Command("dataEdit_adjustMgtLevel", R"({"form_id":"11"})");
    EXPECT_EQ(reply.rfind(R"({"state":"0","value":"生成文件)", 0), 0u) << reply;
    EXPECT_EQ(Rows("select count(*) from DE_FILELIST"), "0");
    EXPECT_EQ(Reports(), original);
}

TEST_F(AdjustmentsTest, CleanFileMovesReportsInEveryPartitionAndTheSubForm) {
    Upload(WriteFile("clean.txt", "'A01,1101\\nA03,11\\n'", "utf-8"));
    // success is not a count of reports: two lines move four of them (VID 1, 3, 10 and 11) and it
    // is still 1.
    EXPECT_EQ(Command("dataEdit_adjustMgtLevel", R"({"form_id":"11"})"),
              R"({"state":"1","value":{"success":1,"error_file":""}})");
    EXPECT_EQ(Reports(),
              "1:A01:1101:A01:1101 2:A02:11:A02:11 3:A03:11:A03:11 10:A01:1101:A01:1101 "
              "11:A03:11:A03:11 12:Z9:11:Z9:11");
    // Partition 1 holds A01 and A02; A02 was not in the file and keeps its old modification mark.
    EXPECT_EQ(Rows("select count(*) from RI_1 where LAST_MODIFY>1"), "1");
}

TEST_F(AdjustmentsTest, LevelAdjustmentRefusals) {
    Upload(WriteFile("clean.txt", "'A01,1101\\n'", "utf-8"));
    GrantForms("0");
    EXPECT_EQ(Command("dataEdit_adjustMgtLevel", R"({"form_id":"11"})"),
              R"({"state":"0","value":"您不具有当前表式的修改权"})");
    GrantForms("1");
    Run("update RE_FORM set DESIGN_STATE=-1 where FORM_ID=11");
    EXPECT_EQ(Command("dataEdit_adjustMgtLevel", R"({"form_id":"11"})"),
              R"({"state":"0","value":"报表处于设计状态，不能作调整"})");
    // The form is still in design state, yet the reply is about the parameter, so a form_id that
    // is not a plain number is turned away before the state is reported.
    EXPECT_EQ(Command("dataEdit_adjustMgtLevel", R"({"form_id":"11 or 1=1"})"),
              R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(Reports(), original);
}

TEST_F(AdjustmentsTest, ReportCodeChangeIsCarriedIntoTheSubForm) {
    // The new code is stored in upper case, and both A01 reports take it: VID 1 in partition 1 and
    // VID 10 in the sub form.
    EXPECT_EQ(Command("dataEdit_adjustRptCode", R"({"form_id":"11","old_rpt_code":"A01","rpt_code":"b01"})"),
              R"({"state":"1","value":"调整报表编码成功"})");
    EXPECT_EQ(Reports(),
              "1:B01:11:B01:11 2:A02:11:A02:11 3:A03:12:A03:12 10:B01:11:B01:11 "
              "11:A03:12:A03:12 12:Z9:11:Z9:11");
}

TEST_F(AdjustmentsTest, ReportCodeRefusalsChangeNothing) {
    struct Case {
        const char* parameter;
        const char* reply;
    };
    // Z9 is free in the main type but taken in the sub form, and a report of the sub form may not
    // take a code its main type lacks. The codes with quote marks are handled as plain text: A01'
    // is looked up literally and named in the reply.
    const Case cases[] = {
        {R"({"form_id":"11","old_rpt_code":"A01","rpt_code":"a02"})", "新报表编码A02在系统中已经存在"},
        {R"({"form_id":"11","old_rpt_code":"A01","rpt_code":"Z9"})",
         "新报表编码Z9在从表(表种编码为T4)中已经存在"},
        {R"({"form_id":"11","old_rpt_code":"Q1","rpt_code":"Q2"})", "报表编码Q1在系统中不存在"},
        {R"({"form_id":"14","old_rpt_code":"Z9","rpt_code":"Q2"})",
         "新报表编码Q2在关联报表编码的主表中不存在"},
        {R"({"form_id":"11","old_rpt_code":"A01'","rpt_code":"Q2' or '1'='1"})",
         "报表编码A01'在系统中不存在"},
        {R"({"form_id":"11","old_rpt_code":"","rpt_code":"Q2"})", "传入参数不符要求"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command("dataEdit_adjustRptCode", c.parameter),
                  std::string(R"({"state":"0","value":")") + c.reply + "\"}")
            << c.parameter;
    // A01 is at level 11, which does not lie under 12.
    Env().SetManagementLevelCode("12");
    EXPECT_EQ(Command("dataEdit_adjustRptCode", R"({"form_id":"11","old_rpt_code":"A01","rpt_code":"Q1"})"),
              R"({"state":"0","value":"报表编码A01 原管理级别不在当前角色管理级别之下"})");
    // Back to the root level, so that the level refusal cannot mask the next two. Q1 is unused in
    // both types, so the code itself is no obstacle.
    Env().SetManagementLevelCode(" ");
    GrantForms("0");
    EXPECT_EQ(Command("dataEdit_adjustRptCode", R"({"form_id":"11","old_rpt_code":"A01","rpt_code":"Q1"})"),
              R"({"state":"0","value":"您不具有当前表式的修改权"})");
    GrantForms("1");
    Run("update RE_FORM set DESIGN_STATE=-2 where FORM_ID=11");
    EXPECT_EQ(Command("dataEdit_adjustRptCode", R"({"form_id":"11","old_rpt_code":"A01","rpt_code":"Q1"})"),
              R"({"state":"0","value":"报表处于设计状态，不能作调整"})");
    EXPECT_EQ(Reports(), original);
}

}  // namespace
