// Initialising the management levels: the business-data wipe, the re-based tree and the rebuilt
// indicator sets, and the refusals that must leave the database and every file as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/DatabaseHolder.h"
#include "db/RuleFileReader.h"
#include "db/SqlText.h"
#include "env/ImportTempTables.h"
#include "forms/ReportPeriods.h"
#include "handlers/MgtLevelHandlers.h"
#include "mgtlevel/IndicatorSetRebuild.h"
#include "support/EnvFixture.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/TestReads.h"

namespace {

namespace fs = std::filesystem;

// Helpers shared by the tests below: they prepare the files under WEBAPP/initdata, run the
// initialisation through Init and read the outcome back as text. A test of a refusal compares
// whole dumps, so a change to any table shows, not just to the tables it names.
class MgtLevelInitTest : public EnvFixture {
  protected:
    // The main database as the sqlite3 shell dumps it.
    std::string Dump() { return RunShellOutput("sqlite3 '" + app.Path() + "/DB/tabron.db' .dump"); }

    // Flattens a query to one string, columns parted by ":" and rows by "|", so the rows (11, 2)
    // and (1101, 3) read "11:2|1101:3". No row gives an empty string. The rows keep the query's
    // order, so a query that can return several rows needs an "order by" for a stable comparison.
    std::string Join(const std::string& sql) {
        std::string text;
        for (const StringList& row : ReadMainRows(sql)) {
            std::string line;
            // The colon goes by the column's index, not by what was collected, so an empty column
            // keeps its place: a top level without a parent shows as "::" in the middle of its
            // row.
            for (size_t i = 0; i < row.size(); ++i)
                line += (i ? ":" : "") + row[i];
            text += (text.empty() ? "" : "|") + line;
        }
        return text;
    }
    // ASSERT_EQ returns only from this helper. A failing statement marks the test as failed, but
    // the calling test runs on with its next line.
    void Exec(const std::string& sql) {
        ASSERT_EQ(Env().updateDB(sql), 0) << sql << ": " << Env().lastError();
    }

    // The code goes into the JSON text unescaped, so it must hold no double quote or backslash.
    // Parameters of another shape are passed to mgtlevel_init directly.
    static std::string Init(const std::string& code) {
        return mgtlevel_init(R"({"mgt_level_code":")" + code + "\"}");
    }

    std::string InitData(const std::string& name) { return app.Path() + "/WEBAPP/initdata/" + name; }
    // Replaces the whole file. Binary mode stores zero bytes and line ends as given, and the
    // temporary stream closes at the end of the statement, so the file is complete before an
    // initialisation reads it.
    void WriteInitData(const std::string& name, const std::string& bytes) {
        std::ofstream(InitData(name), std::ios::binary) << bytes;
    }
    // Writes the text in the given encoding through python3, as another program would.
    void WriteEncoded(const std::string& path, const std::string& text, const std::string& encoding) {
        // The text travels through a file rather than the command line, so its quotes, line breaks
        // and Chinese characters need not survive the shell's quoting.
        const std::string source = app.Path() + "/utf8-source.txt";
        std::ofstream(source, std::ios::binary) << text;
        // newline='' stops python from translating line ends, so the target differs from the
        // source in its encoding alone.
        ASSERT_EQ(RunShell("python3 -c \"import sys; open(sys.argv[2],'w',encoding='" + encoding +
                           "',newline='').write(open(sys.argv[1],encoding='utf-8').read())\" '" + source +
                           "' '" + path + "'"),
                  0);
        fs::remove(source);
    }

    // Files of business data that a successful initialisation deletes, and one that stays.
    std::vector<std::string> MakeDataFiles() {
        // The order matters to the callers: the file that stays must be last, because the wipe
        // test expects each one before it to be gone, and files[0] must be one that is deleted.
        std::vector<std::string> files = {
            app.Path() + "/DB/data3_X.db", app.Path() + "/RuleTransfer/Tmp/a.txt",
            app.Path() + "/RuleTransfer/Model/m/b.txt", app.Path() + "/RuleTransfer/ReportData/c.zip",
            app.Path() + "/RuleTransfer/Other/kept.txt"};
        for (const std::string& file : files) {
            // An output stream creates a file but not its directories, so without this the files
            // in missing folders would silently not be written.
            fs::create_directories(fs::path(file).parent_path());
            std::ofstream(file) << "data";
        }
        return files;
    }
};

// A form's default check as form creation leaves it: the CK_CHECK row and its two result tables.
void AddDefaultCheck(CGSysEnv& env, const std::string& formCode) {
    // The form code serves as the check's code and as its object, and it ends the names of both
    // result tables: F1 gives CK_VID_F1 and CK_VID_F1_CONTENT.
    ASSERT_EQ(
        env.insertDB("insert into CK_CHECK (CHECK_CODE, CHECK_NAME, CHECK_OBJECT, SUSPEND_FLAG, ORDER_NUM, "
                     "COMPILE_STATE) values ('" +
                     formCode + "', '默认审核', '" + formCode + "', 1, 0, 0)"),
        0);
    ASSERT_TRUE(env.createTable(
        "CREATE TABLE CK_VID_" + formCode +
        " (ID INTEGER not null,USR_ID NUMERIC(20),CHECK_FLAG INTEGER not null,TASK_NUM INTEGER,SERVER_CODE "
        "VARCHAR(100),M_ERR_NUM INTEGER,C_ERR_NUM INTEGER,SAVE_REGION INTEGER,D_LAST_MODIFY "
        "FLOAT,P_CHK_LAST_MODIFY "
        "FLOAT,CHK_REFER_TIME FLOAT,CHK_FINISH_TIME FLOAT,MGT_LEVEL VARCHAR(30),RPT_CODE VARCHAR(20),PERIODS "
        "VARCHAR(8),primary key (ID),foreign key (USR_ID) references US_USER (USR_ID))"));
    ASSERT_TRUE(env.createTable(
        "CREATE TABLE CK_VID_" + formCode +
        "_CONTENT (VID NUMERIC(20) not null,CHK_FLG INTEGER,ERR_NUM VARCHAR(20) not "
        "null,ROW_COL_CODE INTEGER not null,ROW_COL_ISET VARCHAR(20),ERR_TYPE INTEGER,ERR_DATA "
        "VARCHAR(100),ERR_INFO VARCHAR(100),ERR_TIPS_FORMULA VARCHAR(50),primary key (VID, "
        "ERR_NUM, ROW_COL_CODE))"));
}

// Goes through the refusals from the earliest to the latest: bad parameters, set files and lists
// that cannot be used, and a result table that cannot be emptied. After each one the dump must
// equal the one taken before it.
TEST_F(MgtLevelInitTest, RefusalsLeaveTheDatabaseAndEveryFileAsTheyWere) {
    // Gives the wipe something to remove; with these tables empty, a wipe that was not undone
    // could go unnoticed in the dump.
    Exec("insert into SARC_TABLE (TABLE_ID, TABLE_CODE) values (1, 'A1')");
    Exec("insert into EX_TASK_QUEUE (TASK_ID, STATE) values (1, 10)");
    const std::vector<std::string> files = MakeDataFiles();
    struct Case {
        std::string parameter;
        std::string reply;
    };
    // A missing code, an empty one and text that is no JSON share one reply. "1" and "11'" break
    // the rule for codes, whereas "99" keeps it and is refused only because no such level exists.
    const std::vector<Case> cases = {
        {R"({})", R"({"state":"0","value":"传入参数不正确"})"},
        {R"({"mgt_level_code":""})", R"({"state":"0","value":"传入参数不正确"})"},
        {R"({"mgt_level_code":"1"})",
         R"({"state":"0","value":"管理级别编码不符合规则"})"},
        {R"({"mgt_level_code":"99"})", R"({"state":"0","value":"管理级别99不存在"})"},
        {R"({"mgt_level_code":"11'"})",
         R"({"state":"0","value":"管理级别编码不符合规则"})"},
        {R"(not json)", R"({"state":"0","value":"传入参数不正确"})"},
    };
    const std::string before = Dump();
    // Proves that the dump has content. If the sqlite3 shell failed, the dumps could all be
    // equally empty and every comparison below would pass without testing anything.
    ASSERT_NE(before.find("INSERT INTO SARC_TABLE"), std::string::npos);
    for (const Case& c : cases) {
        EXPECT_EQ(mgtlevel_init(c.parameter), c.reply) << c.parameter;
        EXPECT_EQ(Dump(), before) << c.parameter;
    }

    // Refused by the second half, after the first has wiped and re-based everything.
    WriteInitData("dzm.txt", "11,北京市,110000\n1101,市辖区,110100,多余\n");
    // The second line has a fourth field, while a line of a set's file has three. The list of sets
    // has not been touched yet, so this also shows that the fixture's own list names DZM.
    EXPECT_EQ(Init("11"), R"({"state":"0","value":"指标集DZM的导入文件格式不符合要求"})");
    EXPECT_EQ(Dump(), before);
    // A zero byte anywhere in a set's file refuses it as a malformed line does: no indicator is stored
    // with one, cut short at one or skipped for one.
    const std::string zero(1, '\0');
    // The zero byte lies within a name, then before a code, and the last file consists of nothing
    // else. The one-character string is needed because a "\0" literal would be appended as an
    // empty string.
    for (const std::string& bytes :
         {"11,北京市,110000\n1101,市" + zero + "辖区,110100\n",
          "11,北京市,110000\n" + zero + "1101,市辖区,110100\n", std::string(4096, '\0')}) {
        WriteInitData("dzm.txt", bytes);
        EXPECT_EQ(Init("11"), R"({"state":"0","value":"指标集DZM的导入文件格式不符合要求"})");
        EXPECT_EQ(Dump(), before);
    }
    // A listed file that does not exist gets the general failure reply, not the one about the
    // format. An entry without a file name, tried next, is answered the same way.
    WriteInitData("index.txt", R"({"DZM":{"file":"missing.txt"}})");
    EXPECT_EQ(Init("11"), R"({"state":"0","value":"初始化指标集DZM失败"})");
    EXPECT_EQ(Dump(), before);
    WriteInitData("index.txt", R"({"DZM":{}})");
    EXPECT_EQ(Init("11"), R"({"state":"0","value":"初始化指标集DZM失败"})");
    EXPECT_EQ(Dump(), before);
    // A list that is there but cannot be read is no empty list: nothing would be rebuilt.
    fs::remove(InitData("index.txt"));
    // A directory under the list's name exists but cannot be read as a file, which sets this case
    // apart from a missing list, where the initialisation succeeds.
    fs::create_directory(InitData("index.txt"));
    EXPECT_EQ(Init("11"), R"({"state":"0","value":"初始化指标集失败"})");
    EXPECT_EQ(Dump(), before);
    fs::remove(InitData("index.txt"));
    // This list would itself be refused, as shown above. The reply expected further down names the
    // locked table instead, so the result tables are emptied before the sets are rebuilt.
    WriteInitData("index.txt", R"({"DZM":{}})");

    // A check without its result tables is passed over; one whose table cannot be emptied refuses.
    Exec("insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT) values ('NOTABLES', 'NOTABLES')");
    Exec("create table CK_VID_LOCKED (ID INTEGER)");
    // The trigger fires once for each row to be deleted and aborts the statement. It needs the row
    // inserted next: deleting from an empty table would fire nothing and succeed.
    Exec(
        "create trigger CK_VID_LOCKED_KEEP before delete on CK_VID_LOCKED begin select raise(abort, 'kept'); "
        "end");
    Exec("insert into CK_VID_LOCKED values (1)");
    Exec("insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT) values ('LOCKED', 'LOCKED')");
    // The checks, the table and the trigger have changed the database, so the earlier dump no
    // longer serves for comparison.
    const std::string withChecks = Dump();
    EXPECT_EQ(Init("11"), R"({"state":"0","value":"清空数据表CK_VID_LOCKED失败"})");
    EXPECT_EQ(Dump(), withChecks);

    // Some of the refusals came after the tables had been wiped, and a rollback cannot bring back
    // a deleted file. The files may therefore go only once no such step can refuse any more.
    for (const std::string& file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
    // A refusal must also end its transaction; left open, it would take in the statements of
    // whatever uses this connection next.
    EXPECT_FALSE(Env().isInTransaction());
}

TEST_F(MgtLevelInitTest, LevelsAddedBeforeAndAnInitialisationBeforeAreRebuiltInTheMirror) {
    // An empty list rebuilds no set, so the result depends on the tree and its mirror alone.
    WriteInitData("index.txt", "{}");
    // Adding a level writes its mirror row; the initialisation after it rebuilds the whole mirror.
    ASSERT_EQ(mgtlevel_createMgtLevel(R"({"mgt_level_code":"1102","mgt_level_name":"新区"})"),
              R"({"state":"1","value":"添加管理级别成功"})");
    // The mirror holds only the added level at this point, under number 1. The initialisation must
    // replace this row, since it gives number 1 to level 11 and number 3 to 1102.
    ASSERT_EQ(Join("select INDICATOR_ID,CODE from IN_INDICATOR where ISET_CODE='MGT_LEVEL'"), "1:1102");
    ASSERT_EQ(Init("11"), R"({"state":"1","value":"成功"})");
    // Levels outside the chosen subtree are gone. ORDER_NUM keeps its values and so starts at 2,
    // while LAYER is lowered until the chosen level is 1: 1101 goes from 3 to 2.
    EXPECT_EQ(Join("select MGT_LEVEL_CODE,ORDER_NUM,LAYER from US_MGT_LEVEL order by ORDER_NUM"),
              "11:2:1|1101:3:2|1102:4:2");
    // INDICATOR_ID is counted afresh from 1, but SEQ_NUM takes over the level's ORDER_NUM, so the
    // two differ for the same row: level 11 has 1 and 2.
    EXPECT_EQ(
        Join("select INDICATOR_ID,SEQ_NUM,CODE,LAYER from IN_INDICATOR where ISET_CODE='MGT_LEVEL' order by "
             "INDICATOR_ID"),
        "1:2:11:1|2:3:1101:2|3:4:1102:2");

    // A second one re-bases on the chosen level again, its data wiped as the first time.
    const std::vector<std::string> files = MakeDataFiles();
    // Chooses a level that was a child after the first run. It becomes the only one, at layer 1,
    // and still carries its order number 4.
    ASSERT_EQ(Init("1102"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Join("select INDICATOR_ID,SEQ_NUM,CODE,LAYER from IN_INDICATOR where ISET_CODE='MGT_LEVEL'"),
              "1:4:1102:1");
    // The widths above the chosen level are merged into the first one. The whole tree has
    // 0,2,2,2,3,3; level 11 makes that 2,2,2,3,3, and 1102, four characters long, makes it
    // 4,2,3,3.
    EXPECT_EQ(Join("select VALUE from km_system where id='MGT_LEVEL_INIT'"), "4,2,3,3");
    EXPECT_FALSE(fs::exists(files[0]));
}

TEST_F(MgtLevelInitTest, AFailedStepIsToldWithWhatItWasDoing) {
    WriteInitData("index.txt", "{}");
    // Without its definition the mirror of the levels cannot be written. The reply puts the name
    // of the failed step before the cause.
    Exec("delete from IN_INDICATOR_SET where ISET_CODE='MGT_LEVEL'");
    const std::string before = Dump();
    EXPECT_EQ(Init("11"), R"({"state":"0","value":"初始管理级别失败：没有指标集MGT_LEVEL"})");
    EXPECT_EQ(Dump(), before);
}

TEST_F(MgtLevelInitTest, TheBlankTopKeepsTreeAndWidthsAndMirrorsTheWholeTree) {
    // The names include an empty one and one more than there are widths. Empty names are dropped
    // and the rest cut to the six widths 0,2,2,2,3,3, so the last name, 社区, disappears.
    Exec(
        "update IN_INDICATOR_SET set LEVELS = '国家级,,省级,市级,县级,乡镇,街道,社区' where ISET_CODE = "
        "'MGT_LEVEL'");
    // This user starts at level 11 and must end at the blank level like user 0, which shows that
    // the users are moved to the chosen top.
    Exec("insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, MGT_LEVEL) values (5, 2, 'admin', '11')");
    Exec("insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (1, 5)");
    const std::string tree = Join("select * from US_MGT_LEVEL order by ORDER_NUM");
    ASSERT_EQ(Init(" "), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Join("select * from US_MGT_LEVEL order by ORDER_NUM"), tree);
    EXPECT_EQ(Join("select VALUE from km_system where id='MGT_LEVEL_INIT'"), "0,2,2,2,3,3");
    EXPECT_EQ(Join("select LEVELS from IN_INDICATOR_SET where ISET_CODE='MGT_LEVEL'"),
              "国家级,省级,市级,县级,乡镇,街道");
    // With the blank level chosen nothing is lowered: it is layer 1 itself, and 11 and 12 stay at
    // layer 2.
    EXPECT_EQ(
        Join("select INDICATOR_ID,SEQ_NUM,CODE,LAYER from IN_INDICATOR where ISET_CODE='MGT_LEVEL' order by "
             "INDICATOR_ID"),
        "1:1: :1|2:2:11:2|3:3:1101:3|4:4:12:2");
    EXPECT_EQ(Join("select USR_ID,MGT_LEVEL from US_USER where USR_ID in (0,5) order by USR_ID"), "0: |5: ");
    // Every line of the division file is kept.
    EXPECT_EQ(Join("select count(*), min(LAYER), max(LAYER) from IN_INDICATOR where ISET_CODE='DZM'"),
              "7:1:1");
}

TEST_F(MgtLevelInitTest, WipeEmptiesTheBusinessDataAndKeepsTheDefinitions) {
    CGSysEnv& env = Env();
    // Two monthly table types with a form each and two periods, made by period creation.
    Exec(
        "insert into RE_TAB_TYPE values "
        "(1,'T1','甲表','YB',0,NULL,3,0,'{\"field_type\":[\"CCHAR\",\"NINT\",\"NFLOAT\"]}'),"
        " (2,'T2','乙表','YB',0,NULL,3,0,'{\"field_type\":[\"CCHAR\",\"NINT\"]}')");
    // F1 belongs to T1 and F2 to T2, so the wipe has to reach the data of more than one table
    // type.
    Exec(
        "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, BEGIN_DATE, END_DATE, "
        "DESIGN_STATE) "
        "values (11,'F1','T1','甲表','201001','209912',1), (21,'F2','T2','乙表','201001','209912',1)");
    // Three creations give three partitions, coded 1 to 3 in this order. The first two belong to
    // T1 and the third to T2.
    for (
        const char* created :
        {R"({"TAB_TYPE_ID":"1","periods":{"code":"201003","name":"月","shortening":"","start_time":"","end_time":""}})",
         R"({"TAB_TYPE_ID":"1","periods":{"code":"201004","name":"月","shortening":"","start_time":"","end_time":""}})",
         R"({"TAB_TYPE_ID":"2","periods":{"code":"201003","name":"月","shortening":"","start_time":"","end_time":""}})"})
        ASSERT_EQ(ReportPeriodCreate(created), R"({"state":"1","value":"报告期设置成功"})") << created;
    // Taken before the wipe, like the periods and checks further down, so that the definitions can
    // be compared in full afterwards.
    const std::string partitions = Join("select * from RE_RPT_DIV order by CODE");
    ASSERT_EQ(Join("select CODE from RE_RPT_DIV order by CODE"), "1|2|3");
    // Reports with cells, states, staging rows and a staging index row in each partition.
    for (const char* code : {"1", "2", "3"}) {
        const std::string c = code;
        Exec("insert into RI_" + c + " (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, CREAT_TIME) values (" +
             c + ", 1, 'R" + c + "', '201003', '11', 0)");
        // Unlike the other rows of this loop, this one must survive: the wipe leaves the index
        // staging tables alone.
        Exec("insert into CA_RI_" + c +
             " (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, CREAT_TIME, FLG) values (" + c +
             ", 1, 'R', '201003', '11', 0, 1)");
        Exec("insert into DA_" + c + "_CCHAR values (" + c + ", 0, 0, 1, 'R')");
        Exec("insert into DA_" + c + "_NINT values (" + c + ", 1, 1, 1, 5)");
        Exec("insert into ST_" + c + "_NINT values (" + c + ", 99, 0, 1, 1)");
        Exec("insert into DE_DA_" + c + "_NINT (VID, SID, XID, YID, FLG) values (" + c + ", 1, 1, 1, 1)");
    }
    // Stands outside the loop because only T1 lists NFLOAT among its field types, and the loop
    // also covers the partition of T2.
    Exec("insert into DA_1_NFLOAT values (1, 1, 1, 2, 1.5)");
    Exec("insert into DE_DA_ALL (TAB_TYPE_ID, VID) values (1, 1)");
    Exec("insert into AD_DATA_SYNC (TAB_TYPE_ID, PERIOD) values (1, '201003')");
    // Moves the counter away from 1, so that its reset to 1 can be seen.
    Exec("update KM_VID set MAX_VALUE = 9");
    // Default checks of both forms with results; a check without its tables is passed over.
    AddDefaultCheck(env, "F1");
    AddDefaultCheck(env, "F2");
    Exec("insert into CK_VID_F1 (ID, CHECK_FLAG) values (1, 3)");
    Exec("insert into CK_VID_F1_CONTENT (VID, ERR_NUM, ROW_COL_CODE) values (1, '1', 1)");
    Exec("insert into CK_VID_F2 (ID, CHECK_FLAG) values (3, 3)");
    Exec("insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT) values ('GONE', 'GONE')");
    // A code that is no plain word still names exactly its own table.
    Exec("insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT) values ('A B', 'A B')");
    Exec("create table `CK_VID_A B` (ID INTEGER)");
    Exec("insert into `CK_VID_A B` values (1)");
    // Per-user result tables and the exchange work.
    for (const char* table :
         {"SUMMARY_TABLE_INDEX_0", "SARC_RESULT_X_0", "QUERY_RESULT_0_TJ", "T_Err_5", "tmp_NINT_5_1"}) {
        // The first three tables must still exist afterwards and be empty; the last two must be
        // gone altogether.
        Exec(std::string("create table ") + table + " (A INTEGER)");
        Exec(std::string("insert into ") + table + " values (1)");
    }
    Exec("insert into SARC_TABLE (TABLE_ID, TABLE_CODE) values (1, 'A1')");
    Exec("insert into RL_SARC_TABLE_CLASS (CLASS_ID, TABLE_ID, ORDER_NUM) values (1, 1, 1)");
    Exec("insert into EX_TASK_QUEUE (TASK_ID, STATE) values (1, 10)");
    Exec("insert into ex_tabs_validate (KEYID, TASK_ID) values (1, 1)");
    Exec("insert into EX_TABS_VAL_RPTCODE (KEYID, VID) values (1, 1)");
    Exec("insert into EX_TABS_VALIDATE_IN (KEYID, VID) values (1, 1)");
    const std::vector<std::string> files = MakeDataFiles();
    const std::string periods = Join("select * from RE_PERIODS_STATE order by TAB_TYPE_ID, PERIOD");
    const std::string checks = Join("select CHECK_CODE from CK_CHECK order by CHECK_CODE");

    ASSERT_EQ(Init("11"), R"({"state":"1","value":"成功"})");

    std::string emptied;
    // Looks the tables up by prefix instead of listing them, so each partition is covered. An
    // underscore is a wildcard in LIKE, hence the escapes. CA_RI_ is left out on purpose, because
    // its rows are kept.
    for (const StringList& row : ReadMainRows(
             "select name from sqlite_master where type='table' and (name like 'RI\\_%' escape '\\' or name "
             "like "
             "'DA\\_%' escape '\\' or name like 'ST\\_%' escape '\\' or name like 'DE\\_DA\\_%' escape '\\' "
             "or name "
             "like 'CA\\_DA\\_%' escape '\\' or name like 'CK\\_VID\\_%' escape '\\') order by name"))
        emptied += (emptied.empty() ? "" : " ") + row[0] + "=" +
                   Join("select count(*) from " + QuoteSqlName(row[0]));
    // The list reads like "RI_1=0 RI_2=0". The test puts at most one row into each of these
    // tables, so one that was passed over would show as "=1".
    EXPECT_EQ(emptied.find("=1"), std::string::npos) << emptied;
    // Makes sure that the lookup found the tables of the last partition; an empty list would pass
    // the check above as well.
    EXPECT_NE(emptied.find("DE_DA_3_NINT=0"), std::string::npos) << emptied;
    for (const char* table : {"DE_DA_ALL", "AD_DATA_SYNC", "SUMMARY_TABLE_INDEX_0", "SARC_RESULT_X_0",
                              "QUERY_RESULT_0_TJ", "SARC_TABLE", "RL_SARC_TABLE_CLASS", "EX_TASK_QUEUE",
                              "ex_tabs_validate", "EX_TABS_VAL_RPTCODE", "EX_TABS_VALIDATE_IN"})
        EXPECT_EQ(Join(std::string("select count(*) from ") + table), "0") << table;
    // These two are dropped rather than emptied, so their names are looked up instead of counting
    // their rows.
    EXPECT_EQ(Join("select count(*) from sqlite_master where name in ('T_Err_5','tmp_NINT_5_1')"), "0");
    EXPECT_EQ(Join("select MAX_VALUE from KM_VID"), "1");
    EXPECT_EQ(Join("select count(*) from `CK_VID_A B`"), "0");
    // Definitions stay: partitions with their index staging rows, forms, checks and periods.
    EXPECT_EQ(Join("select count(*) from CA_RI_1") + Join("select count(*) from CA_RI_3"), "11");
    EXPECT_EQ(Join("select * from RE_RPT_DIV order by CODE"), partitions);
    EXPECT_EQ(Join("select * from RE_PERIODS_STATE order by TAB_TYPE_ID, PERIOD"), periods);
    EXPECT_EQ(Join("select CHECK_CODE from CK_CHECK order by CHECK_CODE"), checks);
    EXPECT_EQ(Join("select FORM_CODE from RE_FORM order by FORM_ID"), "F1|F2");
    // Stops before the last file, which is the one that must stay.
    for (size_t i = 0; i + 1 < files.size(); ++i)
        EXPECT_FALSE(fs::exists(files[i])) << files[i];
    EXPECT_TRUE(fs::exists(files.back()));
}

// The division set, whatever the encoding of its file, keeps the chosen subtree's lines in file order
// (empty lines skipped), all at layer 1, numbered without gaps.
class DivisionSetEncodingTest : public MgtLevelInitTest, public testing::WithParamInterface<const char*> {};

// Runs once for each encoding and expects the same rows, so the encoding of the file must be
// recognised rather than assumed.
TEST_P(DivisionSetEncodingTest, DivisionSetIsCutToTheChosenSubtree) {
    WriteEncoded(InitData("dzm.txt"),
                 "12,天津市,120000\n\n1101,市辖区,110100\n110101,东城区,110101\n1201,和平区,x\n", GetParam());
    ASSERT_EQ(Init("11"), R"({"state":"1","value":"成功"})");
    // 1101 and 110101 begin with 11 and are kept; 12 and 1201 are not. The kept ones are numbered
    // 1 and 2 although three lines of the file precede the first, and the longer code gets no
    // deeper layer.
    EXPECT_EQ(
        Join("select CODE,INDICATOR_ID,SEQ_NUM,LAYER,INDICATOR_NAME,INDICATOR_GUID from IN_INDICATOR where "
             "ISET_CODE='DZM' order by SEQ_NUM"),
        "1101:1:1:1:市辖区:110100|110101:2:2:1:东城区:110101");
}

INSTANTIATE_TEST_SUITE_P(Encodings, DivisionSetEncodingTest, testing::Values("utf-8", "gbk"));

TEST_F(MgtLevelInitTest, OtherSetsGetLayersByTheRebasedWidthsAndKeepTheGapsOfSkippedLines) {
    Exec("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME) values ('AREA', '地区'), ('PART', '部分')");
    // Three cases: the old AREA row must give way to the file, KEEP is not in the list, and NONE
    // is listed but has no row in IN_INDICATOR_SET.
    Exec(
        "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) values "
        "('AREA', 1, 1, 'old', 1, '旧'), ('KEEP', 1, 1, 'k', 1, '留'), ('NONE', 1, 1, 'n', 1, '无')");
    // The key is accepted as "FILE" too. The test writes no x.txt, yet the initialisation
    // succeeds, because a set without a definition is passed over.
    WriteInitData("index.txt",
                  R"({"PART":{"FILE":"part.txt"},"AREA":{"file":"area.txt"},"NONE":{"file":"x.txt"}})");
    // Under 11 the widths become 2,2,2,3,3: code lengths 2, 4, 6, 9 and 12 are layers 1 to 5.
    WriteEncoded(InitData("area.txt"),
                 "12,天津,g12\n11,北京,g11\n1201,和平,g1201\n1101,东城,g1101\n110101001,街道,g9\n", "gbk");
    // Without the level itself the layers are lowered so that the shallowest is 1.
    WriteInitData("part.txt", "1101,东城,a\n110101,东华门,b\n");
    ASSERT_EQ(Init("11"), R"({"state":"1","value":"成功"})");
    // Numbering starts at the first kept line, so the leading 12 leaves no gap: 11 is 1, the
    // skipped 1201 uses up 2, 1101 is 3 and 110101001 is 4. The nine characters of the last code
    // make layer 4, although no code of layer 3 is present.
    EXPECT_EQ(
        Join("select CODE,INDICATOR_ID,SEQ_NUM,LAYER,INDICATOR_NAME,INDICATOR_GUID from IN_INDICATOR where "
             "ISET_CODE='AREA' order by SEQ_NUM"),
        "11:1:1:1:北京:g11|1101:3:3:2:东城:g1101|110101001:4:4:4:街道:g9");
    // By their lengths 4 and 6 the codes would be layers 2 and 3; both are lowered by one.
    EXPECT_EQ(Join("select CODE,SEQ_NUM,LAYER from IN_INDICATOR where ISET_CODE='PART' order by SEQ_NUM"),
              "1101:1:1|110101:2:2");
    // Sets not listed, or listed without a definition, keep their rows.
    EXPECT_EQ(Join("select count(*) from IN_INDICATOR where ISET_CODE in ('KEEP','NONE')"), "2");
    EXPECT_EQ(Join("select count(*) from sqlite_master where name like 'TMP_%'"), "0");
    // Both rebuilt sets are stamped with a time and get a field description that ends with the
    // INDICATOR_GUID column, hence the count of 2.
    EXPECT_EQ(
        Join("select count(*) from IN_INDICATOR_SET where ISET_CODE in ('AREA','PART') and LAST_MODIFY > 0 "
             "and STRU_DESC like '%\"fields\":\"INDICATOR_GUID\",\"name\":\"统一编码\",\"dot\":\"0\"}]'"),
        "2");
}

TEST_F(MgtLevelInitTest, SetFileWhoseCodesDoNotFitTheWidthsIsRefused) {
    Exec("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME) values ('AREA', '地区')");
    WriteInitData("index.txt", R"({"AREA":{"file":"area.txt"}})");
    // Under level 11 a code may have 2, 4, 6, 9 or 12 characters. 111 lies in the subtree but has
    // three, so it belongs to no layer.
    WriteInitData("area.txt", "11,北京,g\n111,不合,g\n");
    const std::string before = Dump();
    EXPECT_EQ(Init("11"), R"({"state":"0","value":"指标集AREA导入文件格式不符合要求"})");
    // A line short of a field is refused with its own reply, which differs from the one for unfit
    // codes by a single character, 的.
    WriteInitData("area.txt", "11,北京\n");
    EXPECT_EQ(Init("11"), R"({"state":"0","value":"指标集AREA的导入文件格式不符合要求"})");
    EXPECT_EQ(Dump(), before);
    // A zero byte inside a field or at the start of a line refuses the file as a malformed line does.
    const std::string zero(1, '\0');
    for (const std::string& bytes :
         {"11,北" + zero + "京,g\n1101,东城,g\n", "11,北京,g\n" + zero + "1101,东城,g\n"}) {
        WriteInitData("area.txt", bytes);
        EXPECT_EQ(Init("11"), R"({"state":"0","value":"指标集AREA的导入文件格式不符合要求"})");
        EXPECT_EQ(Dump(), before);
    }
}

TEST_F(MgtLevelInitTest, IndicatorTableIsRecreatedWithItsOwnDefinition) {
    ASSERT_EQ(Init("11"), R"({"state":"1","value":"成功"})");
    // The shell reads the stored create statement, which must match the constant character for
    // character; the added line end is the shell's own.
    EXPECT_EQ(RunShellOutput("sqlite3 '" + app.Path() +
                             "/DB/tabron.db' \"select sql from sqlite_master where name='IN_INDICATOR'\""),
              std::string(kIndicatorTableCreateSql) + "\n");
    // The index on ISET_CODE must exist exactly once after the table is recreated. Only the start
    // of its name is fixed, so the rest may vary.
    EXPECT_EQ(
        Join(
            "select count(*) from sqlite_master where type='index' and tbl_name='IN_INDICATOR' and name like "
            "'R_SET_INDICT_FK_1%' and sql like '%(ISET_CODE ASC)'"),
        "1");
    // The table used while rebuilding must not stay behind.
    EXPECT_EQ(Join("select count(*) from sqlite_master where name like 'IN_INDICATOR_TEMPT'"), "0");
}

// Without a list, or with one whose text (read in the code page, up to a zero byte) is no JSON object, no
// set is rebuilt and the initialisation succeeds.
class ListWithoutSetsTest : public MgtLevelInitTest, public testing::WithParamInterface<const char*> {};

TEST_P(ListWithoutSetsTest, NoSetIsRebuilt) {
    // This row lies outside level 11, so a rebuild of DZM from its file would remove it. Finding
    // it afterwards proves that the set was not touched.
    Exec(
        "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) values "
        "('DZM', 1, 1, '12', 1, '天津市')");
    const std::string list = R"({"DZM":{"file":"dzm.txt"}})";
    // GetParam returns a char pointer, so the std::string makes this compare the text and not the
    // addresses. Any value not named here is taken as the python encoding to write a proper list
    // in.
    if (GetParam() == std::string("missing"))
        fs::remove(InitData("index.txt"));
    else if (GetParam() == std::string("plain text"))
        WriteInitData("index.txt", "DZM dzm.txt\n");
    else
        WriteEncoded(InitData("index.txt"), list, GetParam());
    ASSERT_EQ(Init("11"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Join("select CODE from IN_INDICATOR where ISET_CODE='DZM'"), "12");
}

// In UTF-16 each plain character carries a zero byte, so the list is cut off within its first
// character or just after it. The "utf-16" codec also puts a byte order mark in front, "utf-16-le"
// does not.
INSTANTIATE_TEST_SUITE_P(Lists, ListWithoutSetsTest,
                         testing::Values("missing", "plain text", "utf-16", "utf-16-le"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // A test name may hold only letters, digits and underscores, so
                             // "utf-16-le" becomes "utf_16_le" and "plain text" becomes
                             // "plain_text".
                             std::string name = info.param;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

// A list is read up to its first zero byte: what follows (here padding and a stray brace) is no part of
// it, and the sets it lists are rebuilt.
TEST_F(MgtLevelInitTest, AListIsReadUpToItsFirstZeroByte) {
    Exec(
        "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) values "
        "('DZM', 1, 1, '12', 1, '天津市')");
    // Read to its end, the text would be no valid JSON because of the last brace, and DZM would
    // keep its old row 12 as in the tests above.
    WriteInitData("index.txt", R"({"DZM":{"file":"dzm.txt"}})" + std::string(3, '\0') + "}");
    ASSERT_EQ(Init("11"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Join("select CODE from IN_INDICATOR where ISET_CODE='DZM' order by SEQ_NUM"),
              "11|1101|110101|110102");
}

TEST_F(MgtLevelInitTest, LowerCaseDivisionCodeLoadsTheListedSet) {
    // "dzm" is not the stored set "DZM": that one keeps its rows, and a stored "dzm" gets the file.
    Exec(
        "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) values "
        "('DZM', 1, 1, '12', 1, '天津市'), ('dzm', 1, 1, 'x', 1, '旧')");
    Exec("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME) values ('dzm', '小写')");
    WriteInitData("index.txt", R"({"dzm":{"file":"dzm.txt"}})");
    ASSERT_EQ(Init("11"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Join("select CODE from IN_INDICATOR where ISET_CODE='DZM'"), "12");
    // The set gets the rules of the division set in lower case too: all codes are at layer 1
    // whatever their length. Only the stored rows are told apart by case.
    EXPECT_EQ(Join("select CODE,LAYER,SEQ_NUM from IN_INDICATOR where ISET_CODE='dzm' order by SEQ_NUM"),
              "11:1:1|1101:1:2|110101:1:3|110102:1:4");
    // LIKE ignores case and so matches both definitions; that only "dzm" comes back shows that the
    // one of DZM was not stamped.
    EXPECT_EQ(
        Join("select ISET_CODE from IN_INDICATOR_SET where LAST_MODIFY > 0 and ISET_CODE like 'dzm' order by "
             "ISET_CODE"),
        "dzm");
}

TEST_F(MgtLevelInitTest, ShippedLevelsAreTheLevelsOfTheInstallationFile) {
    const std::string shipped = Join("select * from US_MGT_LEVEL order by ORDER_NUM");
    // Removing the blank top with everything below it does not leave the tree empty: the levels of
    // the installation are there again afterwards.
    ASSERT_EQ(mgtlevel_removeMgtLevelAndChildren(R"({"mgt_level_code":" "})"),
              R"({"state":"1","value":"删除管理级别成功"})");
    EXPECT_EQ(Join("select * from US_MGT_LEVEL order by ORDER_NUM"), shipped);
    // Spells out the starting tree that the other tests count on, as code, name, parent, order and
    // layer. The top has an empty parent, while 11 and 12 have the blank code as theirs.
    EXPECT_EQ(shipped, " :全国::1:1|11:北京市: :2:2|1101:市辖区:11:3:3|12:天津市: :4:2");
}

TEST(ReadFileToStringTest, ReadsTheWholeFileInTheCodePage) {
    CTempDir dir;
    // Both failing reads below must leave this value alone; only a successful read may replace it.
    std::string content = "kept";
    EXPECT_EQ(ReadFileToString(dir.File("missing"), content), R"({"state":"0","value":"文件不存在"})");
    // A directory exists but cannot be read, so the reply names the path instead of saying that
    // the file does not exist.
    EXPECT_EQ(ReadFileToString(dir.Path(), content),
              R"({"state":"0","value":"读取文件)" + dir.Path() + R"(失败"})");
    EXPECT_EQ(content, "kept");
    std::ofstream(dir.File("empty"), std::ios::binary).flush();
    EXPECT_EQ(ReadFileToString(dir.File("empty"), content), R"({"state":"1"})");
    EXPECT_EQ(content, "");
    // Four bytes of GBK come back as the two characters in UTF-8.
    std::ofstream(dir.File("gbk"), std::ios::binary) << "\xB1\xB1\xBE\xA9";
    EXPECT_EQ(ReadFileToString(dir.File("gbk"), content), R"({"state":"1"})");
    EXPECT_EQ(content, "北京");
    // A zero byte ends the text, wherever it lies.
    const std::pair<std::string, std::string> zeros[] = {{std::string("\xB1\xB1\xBE\xA9\0tail", 9), "北京"},
                                                         {std::string("\0abc", 4), ""},
                                                         {std::string(4096, '\0'), ""}};
    // The strings above state their lengths, 9 and 4, because one built from a literal alone would
    // end at the first zero byte and the case would be lost.
    for (const auto& [bytes, text] : zeros) {
        // Set anew for each case, so that an expected empty text must really have been written and
        // is not left over from the case before.
        content = "before";
        std::ofstream(dir.File("zero"), std::ios::binary) << bytes;
        EXPECT_EQ(ReadFileToString(dir.File("zero"), content), R"({"state":"1"})");
        EXPECT_EQ(content, text);
    }
}

TEST_F(MgtLevelInitTest, ImportErrorTablesOfEveryTaskAreDropped) {
    // The names differ in case, in what follows the prefix and in the number of the task. The last
    // two only resemble import error tables and must stay.
    for (const char* table : {"T_Err_Recode_12", "T_PriUni_Err_7_2", "t_err_3", "ERR_T_1", "TErr_1"})
        Exec(std::string("create table ") + table + " (A INTEGER)");
    DropAllImportErrorTables();
    EXPECT_EQ(Join("select name from sqlite_master where type='table' and name in ('T_Err_Recode_12',"
                   "'T_PriUni_Err_7_2','t_err_3','ERR_T_1','TErr_1') order by name"),
              "ERR_T_1|TErr_1");
}

}  // namespace
