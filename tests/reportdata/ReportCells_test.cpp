// Saving and reading one report's cells: the page's member forms, values that need escaping on the way
// out (read back by the sqlite3 shell and a strict JSON reader), and saves that fail part-way leaving
// nothing behind.

#include "reportdata/ReportCells.h"

#include <gtest/gtest.h>

#include "db/CppSQLite3.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "support/ActivePartition.h"
#include "support/Shell.h"
#include "support/StrictJson.h"
#include "users/UsersFixture.h"

namespace {

// The tests call the cell parser directly or send whole save and read commands, then compare the
// reply with what the database file holds. Each starts from type 1 with the data types CCHAR and
// NINT and one partition for 201003, whose code ends the names of the RI_, DA_ and CA_DA_ tables
// queried. Stored state is checked through a separate sqlite3 process, so a save counts only once
// it is committed. The failure cases pair the reply with such a read, or arm a statement fault
// around a single command.
class ReportCellsTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        Env().SetManagementLevelCode(" ");
        ASSERT_EQ(
            Env().updateDB("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD, "
                           "TAB_TYPE_PROPERTY) values (1, 'T1', 'YB', '201003', "
                           "'{\"field_type\":[\"CCHAR\",\"NINT\"]}')"),
            0);
        code = AddActivePartition("1", "201003");
    }
    // The dispatch result is non-zero for refused commands too, so whether a command succeeded
    // must be judged from the reply's state.
    std::string Command(const std::string& name, const std::string& parameter) {
        std::string reply;
        EXPECT_NE(DispatchCommand(name, parameter, reply), 0);
        return reply;
    }
    // The SQL sits inside double quotes on a shell command line: single quotes in it are fine, but
    // a double quote, dollar sign or backtick would be taken by the shell. The output keeps its
    // line end, hence expected values such as "1\n".
    std::string Shell(const std::string& sql) {
        return RunShellOutput("sqlite3 '" + CGSysEnv::GetAppPath() + "/DB/tabron.db' \"" + sql + "\"");
    }
    std::string code;
};

TEST_F(ReportCellsTest, MemberFormsOfTheChangeSet) {
    // The expected rows fit a reading that drops one character at each end of the member's text
    // and takes the rest as the list of rows. x[["1","2","3","4"]]x leaves one row of four values,
    // "xx" leaves nothing, and the array [["1","2","3","4"]] leaves four rows of one value each.
    // Plain numbers such as 8.5 become texts, and REPLACE is found as replace is.
    struct Case {
        const char* parameter;
        const char* rows;  // "type:sid,xid,yid,val;..." of the replace map
    } cases[] = {
        {R"({"replace":{"NINT":"x[[\"1\",\"2\",\"3\",\"4\"]]x"}})", "NINT:1,2,3,4;"},
        {R"({"replace":{"NINT":[[["1","2","3",4],["5","6","7",8.5]]]}})", "NINT:1,2,3,4;5,6,7,8.5;"},
        {R"({"REPLACE":{"CCHAR":"[[[\"0\",\"0\",\"10\",\"名\"]]]","NINT":"[[]]"}})", "CCHAR:0,0,10,名;NINT:"},
        {R"({"replace":{"NINT":[["1","2","3","4"]]}})", "NINT:1;2;3;4;"},  // one wrapping too few
        {R"({"replace":{"NINT":"xx"}})", "NINT:"},
        {R"({"replace":"text"})", ""},
    };
    for (const Case& c : cases) {
        CellRowMap replaceRows, deleteRows;
        StringList types{"CCHAR"};
        ParseCellChanges(replaceRows, deleteRows, c.parameter, types);
        std::string text;
        for (const auto& [type, rows] : replaceRows) {
            // The type is written even when it has no rows, so "NINT:" (an entry without rows)
            // differs from "" (no entry at all).
            text += type + ":";
            for (const StringList& row : rows) {
                for (size_t i = 0; i < row.size(); ++i)
                    text += (i ? "," : "") + row[i];
                text += ";";
            }
        }
        EXPECT_EQ(text, c.rows) << c.parameter;
        EXPECT_TRUE(deleteRows.empty());
    }
    // The data types: CCHAR first, then delete's and replace's names in byte order, each once.
    CellRowMap replaceRows, deleteRows;
    StringList types{"CCHAR"};
    ParseCellChanges(replaceRows, deleteRows,
                     R"({"delete":{"NINT":"[[]]"},"replace":{"NINT":"[[]]","AB":"[[]]"}})", types);
    // AB sorts before NINT but comes last, because delete's names are added before replace's; the
    // NINT in replace is then already listed.
    EXPECT_EQ(types, (StringList{"CCHAR", "NINT", "AB"}));
}

// The changes as objects (read from the parsed parameter) give what the same changes sent as texts give
// (written out and read again), whatever the members hold.
TEST_F(ReportCellsTest, ChangeObjectsReadAsTheirTextsRead) {
    // No expected rows are given, as the two readings are only compared with each other. The sets
    // mix names differing only in case, nested values inside a row, a tiny exponent, an integer
    // beyond 64 bits, text members beside arrays, and no members.
    const char* changes[] = {
        R"({"NINT":[[["1","2","3",4],["5","6","7",-8.25e-300]]],"nint":[[["9","9","9","1"]]]})",
        R"({"CCHAR":[[["0","0","10","名\"\\\u0001"],[1,[2,3],{"a":[4]},null,true]]],"A#B":[[["1"]]]})",
        R"({"NINT":[[["1"]],[["2"]]],"NFLOAT":["[[x]]",[1]],"X":[],"Y":[[]],"Z":["abc"],"W":[7,8]})",
        R"({"NINT":"[[[\"1\",\"2\",\"3\",\"4\"]]]","NFLOAT":[[[1.5,123456789012345678901234]]],"E":"x"})",
        R"({})",
    };
    // Puts both maps and the final type list into one string, so a difference in rows, row order
    // or type order shows up.
    auto read = [](const std::string& parameter) {
        CellRowMap replaceRows, deleteRows;
        StringList types{"CCHAR"};
        ParseCellChanges(replaceRows, deleteRows, parameter, types);
        std::string text;
        for (const CellRowMap* map : {&deleteRows, &replaceRows})
            for (const auto& [type, rows] : *map) {
                text += type + ":";
                for (const StringList& row : rows)
                    text += JoinTexts(row, ",") + ";";
                text += "|";
            }
        return text + JoinTexts(types, ",");
    };
    for (const char* change : changes) {
        // Holds the change as a JSON string, not as parsed JSON: writing it out adds the quotes
        // and escapes that make the whole set a single text member.
        Json::Value asText(change);
        const std::string objects = read(std::string(R"({"delete":)") + change + R"(,"Replace":)" + change + "}");
        const std::string texts =
            read(R"({"delete":)" + WriteJsonCompact(asText) + R"(,"Replace":)" + WriteJsonCompact(asText) + "}");
        EXPECT_EQ(objects, texts) << change;
    }
}

TEST_F(ReportCellsTest, StoredValuesComeBackEscapedAndFailuresLeaveNothing) {
    const std::string value = "a\\\\b\\\"c\\t\\u0001 名";  // a\b"c, a tab, U+0001, a blank and 名
    EXPECT_EQ(Command("dataEdit_saveData", R"({"tab_type_id":"1","period":"201003","rpt_code":"R1",)"
                                           R"("mgt_level_code":"11","replace":{"CCHAR":[[["1","1","5",")" +
                                               value + R"("]]]}})")
                  .rfind(R"({"state":"1","value":{"vid":1,"code":)" + code + ",", 0),
              0u);
    // Hex shows the control characters exactly: 5C is the backslash, 22 the quote, 09 the tab, 01
    // is U+0001 and E5908D is 名 in UTF-8. The row sent was 1,1,5, so its third number is the YID.
    EXPECT_EQ(Shell("select hex(VAL) from DA_" + code + "_CCHAR where YID = 5"), "615C622263090120E5908D\n");
    EXPECT_EQ(Shell("select MAX_VALUE from KM_VID"), "1\n");
    const std::string reply = Command(
        "dataEdit_getTabData", R"({"form_id":"1","tab_type_id":"1","period":"201003","rpt_code":"R1"})");
    const std::string read = ReadWithStrictJson(std::vector<std::string>{reply})[0];
    // This is a raw literal, so the escapes themselves must appear in the strict reader's output.
    EXPECT_NE(read.find(R"(["1","1","5","a\\b\"c\t\u0001 名"])"), std::string::npos) << read;

    // A second report whose second data type fails to stage: the counter, staging and cells stay.
    const std::string before = Shell("select * from KM_VID; select * from CA_DA_" + code +
                                     "_CCHAR; select count(*) from DA_" + code + "_CCHAR");
    // NINT is among the type's data types and NONE is not, so the save has valid cells to undo
    // when it fails.
    EXPECT_EQ(Command("dataEdit_saveData", R"({"tab_type_id":"1","period":"201003","rpt_code":"R2",)"
                                           R"("replace":{"NINT":"[[[\"1\",\"1\",\"1\",\"1\"]]]",)"
                                           R"("NONE":"[[[\"1\",\"1\",\"1\",\"1\"]]]"}})"),
              R"({"state":"0","value":"失败"})");
    EXPECT_EQ(Shell("select * from KM_VID; select * from CA_DA_" + code + "_CCHAR; select count(*) from DA_" +
                    code + "_CCHAR"),
              before);
    // The one row is R1's; R2 left no report behind.
    EXPECT_EQ(Shell("select count(*) from RI_" + code), "1\n");
}

// A partition read that fails is no missing partition: the commands that answer "no data" for a type
// and period without one answer a failure instead.
TEST_F(ReportCellsTest, AFailedPartitionReadIsNoMissingPartition) {
    const struct {
        const char* command;
        const char* parameter;  // of the period without a partition; 201003 has one
        const char* missing;
    } cases[] = {
        {"dataEdit_getTabData", R"({"form_id":"1","tab_type_id":"1","period":"209901","rpt_code":"R1"})",
         R"({"state":"0","value":"该表种没有209901报告期的数据"})"},
        {"dataEdit_findCodeAndMgtList",
         R"({"tab_type_id":"1","period":"209901","mgt_level":"1","dataCount":"5"})",
         R"({"state":"0","value":"未找到存储编号!"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Both periods have six characters, and only the period changes, so the stored request
        // differs from the missing one in nothing else.
        std::string stored = c.parameter;
        stored.replace(stored.find("209901"), 6, "201003");
        EXPECT_EQ(Command(c.command, c.parameter), c.missing);
        // The 1 makes the first statement after arming fail. The partition exists this time, so a
        // "no data" answer could only come from mistaking the failed read for an empty one.
        ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
        EXPECT_EQ(Command(c.command, stored), R"({"state":"0","value":"失败"})");
        // Disarmed before the next case, whose first command has to run without a fault.
        DisarmStatementFault();
    }
}

// The number tables take numbers of their type only; a refused save stores nothing.
TEST_F(ReportCellsTest, ANumberCellTakesOnlyANumberOfItsType) {
    const struct {
        const char* type;
        const char* value;
        const char* refusal;  // empty: saved
    } cases[] = {
        {"NINT", "-12", ""},
        {"NINT", "三", "单元格（子表1，主栏1，宾栏1）的值“三”不是整数"},
        {"NINT", "2.5", "单元格（子表1，主栏1，宾栏1）的值“2.5”不是整数"},
        {"NINT", "", "单元格（子表1，主栏1，宾栏1）的值“”不是整数"},
        {"NFLOAT", "-0.5", ""},
        {"NFLOAT", "1e3", ""},
        {"NFLOAT", "1,5", "单元格（子表1，主栏1，宾栏1）的值“1,5”不是数字"},
        {"NFLOAT", "inf", "单元格（子表1，主栏1，宾栏1）的值“inf”不是数字"},
        {"NFLOAT", " 3", "单元格（子表1，主栏1，宾栏1）的值“ 3”不是数字"},
    };
    // The data types are widened before the partition is added, since the 201003 partition was
    // created while the type listed only CCHAR and NINT.
    ASSERT_EQ(Env().updateDB("update RE_TAB_TYPE set TAB_TYPE_PROPERTY='{\"field_type\":[\"CCHAR\",\"NINT\","
                             "\"NFLOAT\"]}' where TAB_TYPE_ID=1"),
              0);
    // From here the table names point to the 201004 partition, the period the saves below use.
    code = AddActivePartition("1", "201004");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        // A report code of its own for each case, N1 to N9, keeps the row count below free of
        // reports saved by earlier cases.
        const std::string rpt = "N" + std::to_string(++n);
        const std::string reply =
            Command("dataEdit_saveData", R"({"tab_type_id":"1","period":"201004","rpt_code":")" + rpt +
                                             R"(","mgt_level_code":"11","replace":{")" + c.type +
                                             R"(":[[["1","1","1",")" + c.value + R"("]]]}})");
        if (*c.refusal)
            EXPECT_EQ(reply, R"({"state":"0","value":")" + std::string(c.refusal) + "\"}");
        else
            EXPECT_EQ(reply.rfind(R"({"state":"1")", 0), 0u) << reply;
        // Checks the refusal beyond its message: a refused save must not leave even the report row
        // without cells.
        EXPECT_EQ(Shell("select count(*) from RI_" + code + " where RPT_CODE='" + rpt + "'"),
                  *c.refusal ? "0\n" : "1\n");
    }
}

}  // namespace
