// Deleting reports by code text, and along main/sub links through the removal command: what goes,
// what stays (reported reports, other levels, another type's reports in a shared partition), the
// deletion log, and the refusals that roll the main reports' deletion back.

#include "reportdata/ReportDeletion.h"

#include <gtest/gtest.h>

#include "handlers/CommandTable.h"
#include "periods/StorePartitions.h"
#include "support/ActivePartition.h"
#include "users/UsersFixture.h"

namespace {

class ReportDeletionTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        Env().SetManagementLevelCode("11");
        Exec(
            "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD, TAB_TYPE_PROPERTY) "
            "values (1, 'T1', 'YB', '201003', '{\"field_type\":[\"CCHAR\",\"NINT\"]}'), "
            "(2, 'T2', 'YB', '201003', '{\"field_type\":[\"CCHAR\",\"NINT\"]}'), "
            "(3, 'T3', 'YB', '201003', '{\"field_type\":[\"CCHAR\"]}'), "
            "(4, 'T4', 'YB', '201003', '{\"field_type\":[\"CCHAR\"]}')");
        Exec(
            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, BEGIN_DATE, END_DATE, DESIGN_STATE) "
            "values "
            "(1, 'F1', 'T1', '201001', '201012', 1), (2, 'F2', 'T2', '201001', '201012', 1), "
            "(3, 'F3', 'T3', '201001', '201012', 1), (4, 'F4', 'T4', '201001', '201012', 1)");
        Exec(
            "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, "
            "'{\"field\":[\"form_id\"],\"value\":[[\"1\"],[\"2\"],[\"3\"],[\"4\"]]}')");
        main = AddActivePartition("1", "201003");
        // Type 2 shares the main partition (a table division).
        Exec("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (2, '201003', " + main +
             ", 0)");
        AddReport(main, 1, 1, "A", "11");
        AddReport(main, 1, 2, "B", "11");
        AddReport(main, 1, 3, "C", "11");
        AddReport(main, 1, 4, "A", "12");
        AddReport(main, 1, 6, "E", "1101");
        AddReport(main, 2, 7, "A", "11");
        Exec("insert into ST_" + main + "_NINT values (3, 99, 0, 1, 1)");
    }

    void Exec(const std::string& sql) {
        ASSERT_EQ(Env().updateDB(sql), 0) << sql << ": " << Env().lastError();
    }
    // A report with its code header, one NINT cell (for types with NINT) and a staged cell.
    void AddReport(const std::string& code, int tabTypeId, int vid, const std::string& rptCode,
                   const std::string& level, const std::string& period = "201003") {
        const std::string v = std::to_string(vid);
        Exec("insert into RI_" + code +
             " (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, CREAT_TIME) values (" + v + ", " +
             std::to_string(tabTypeId) + ", '" + rptCode + "', '" + period + "', '" + level + "', 0)");
        Exec("insert into DA_" + code + "_CCHAR values (" + v + ", 0, 0, 1, '" + rptCode + "')");
        Exec("insert into CA_DA_" + code + "_CCHAR (VID, SID, XID, YID, VAL, FLG) values (" + v +
             ", 1, 1, 1, 'x', 3)");
        if (tabTypeId <= 2)
            Exec("insert into DA_" + code + "_NINT values (" + v + ", 1, 1, 1, 5)");
    }
    // VIDs of index rows, cells and staging rows of a partition.
    std::string Stored(const std::string& code, bool withNint = true) {
        std::string text =
            Rows("select group_concat(VID) from (select VID from RI_" + code + " order by VID)") + "/" +
            Rows("select group_concat(VID) from (select VID from DA_" + code + "_CCHAR order by VID)") + "/" +
            Rows("select group_concat(VID) from (select VID from CA_DA_" + code + "_CCHAR order by VID)");
        if (withNint)
            text += "/" +
                    Rows("select group_concat(VID) from (select VID from DA_" + code + "_NINT order by VID)");
        return text;
    }
    std::string Command(const std::string& name, const std::string& parameter) {
        std::string reply;
        EXPECT_NE(DispatchCommand(name, parameter, reply), 0);
        return reply;
    }

    std::string main;
};

TEST_F(ReportDeletionTest, CodeTextsSelectTheirReportsInTheLevelAndTypeOnly) {
    struct Case {
        const char* codes;
        int mayCarryLevel;
        const char* count;
        const char* left;  // VIDs left in the index
    } cases[] = {
        {"A", 0, "1", "2,3,4,6,7"},
        {"'A'", 0, "1", "2,3,4,6,7"},
        {"\"A\"", 0, "1", "2,3,4,6,7"},
        {"'A','B'", 0, "2", "3,4,6,7"},
        {"'A','C'", 0, "1", "2,3,4,6,7"},  // C is reported
        {"SeLeCt 'B' union select 'E'", 0, "2", "1,3,4,7"},
        {"A:11", 1, "1", "2,3,4,6,7"},
        {"A:11", 0, "0", "1,2,3,4,6,7"},
        {"A:12", 1, "0", "1,2,3,4,6,7"},  // level 12 lies outside the session's 11
        {"", 0, "3", "3,4,7"},
        {",A", 0, "0", "1,2,3,4,6,7"},
        {"%", 0, "0", "1,2,3,4,6,7"},
        {"A' or '1'='1", 0, "0", "1,2,3,4,6,7"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Env().beginTransaction(), 0);
        std::string message;
        EXPECT_TRUE(DelRptsByRptCode("1", "201003", c.codes, message, "", c.mayCarryLevel)) << c.codes;
        EXPECT_EQ(message, c.count) << c.codes;
        EXPECT_EQ(Rows("select group_concat(VID) from (select VID from RI_" + main + " order by VID)"),
                  c.left)
            << c.codes;
        // Cells and staging rows went with their index rows; each deleted report is logged once.
        EXPECT_EQ(Rows("select group_concat(VID) from (select distinct VID from DA_" + main +
                       "_CCHAR order by VID)"),
                  c.left)
            << c.codes;
        EXPECT_EQ(Rows("select count(*) from CA_DA_" + main + "_CCHAR"),
                  Rows("select count(*) from RI_" + main))
            << c.codes;
        EXPECT_EQ(Rows("select count(*) from DE_DA_ALL where TAB_TYPE_ID=1 and PERIOD='201003'"), c.count)
            << c.codes;
        Env().rollbackTransaction();
    }
}

TEST_F(ReportDeletionTest, TheLogNamesEachDeletedReportAndAMissingPartitionFails) {
    std::string message;
    ASSERT_TRUE(DelRptsByRptCode("1", "201003", "'A','B'", message, "", 0));
    EXPECT_EQ(Rows("select VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL from DE_DA_ALL order by VID"),
              "1|1|A|201003|11; 2|1|B|201003|11");
    EXPECT_FALSE(DelRptsByRptCode("1", "209912", "A", message, "", 0));
    EXPECT_EQ(message, "删除存储区数据时出现错误");
    EXPECT_FALSE(DelRptsByRptCode("9", "201003", "A", message, "", 0));
    EXPECT_EQ(message, "获取表种支持数据类型时错误");

    // By table type and period: reported reports go too, the shared type's stay.
    ASSERT_TRUE(DelRptsByTabPeriod("1", "201003", "", message));
    EXPECT_EQ(message, "3");
    EXPECT_EQ(Stored(main), "7/7/7/7");
}

TEST_F(ReportDeletionTest, SubReportsGoWithTheirMainReportsDownTheLinks) {
    Env().prefs.isMainSubTable = true;
    // T3 hangs under T1 by the report code, T4 under T3 by a cell, and T1 under T4 closes a cycle.
    Exec(
        "insert into RE_PRI_UNI_DEF (FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values ('T3', 'T1', ''), "
        "('T4', 'T3', '2,2,2,CCHAR'), ('T1', 'T4', '')");
    const std::string sub = AddActivePartition("3", "201003");
    const std::string subSub = AddActivePartition("4", "201003");
    AddReport(sub, 3, 11, "A", "11");
    AddReport(sub, 3, 12, "B", "11");
    AddReport(subSub, 4, 21, "S1", "1101");
    AddReport(subSub, 4, 22, "S2", "1101");
    Exec("insert into DA_" + subSub + "_CCHAR values (21, 2, 2, 2, 'A'), (22, 2, 2, 2, 'B')");

    const std::string remove = R"({"form_id":"1","period":"201003","rpt_code":[["A"]]})";
    // A sub form in design anywhere below refuses, and the main report is back after the rollback.
    Exec("update RE_FORM set DESIGN_STATE=-2 where FORM_ID=4");
    EXPECT_EQ(Command("dataEdit_removeRpt", remove),
              R"({"state":"0","value":"当前表式的附表F4处于设计状态，不允许删除"})");
    EXPECT_EQ(Stored(main), "1,2,3,4,6,7/1,2,3,4,6,7/1,2,3,4,6,7/1,2,3,4,6,7");
    Exec("update RE_FORM set DESIGN_STATE=1 where FORM_ID=4");
    // So does a paused sub period.
    Exec("update RE_PERIODS_STATE set STATE=2 where TAB_TYPE_ID=3");
    EXPECT_EQ(Command("dataEdit_removeRpt", remove),
              R"({"state":"0","value":"当前表式的附表F3的当前报告期201003处于暂停状态，不允许删除"})");
    EXPECT_EQ(Stored(main), "1,2,3,4,6,7/1,2,3,4,6,7/1,2,3,4,6,7/1,2,3,4,6,7");
    Exec("update RE_PERIODS_STATE set STATE=1 where TAB_TYPE_ID=3");

    // Main A, sub A and the sub-sub report whose cell names A go together; the cycle back to T1 ends.
    EXPECT_EQ(Command("dataEdit_removeRpt", remove), R"({"state":"1","value":"删除成功,共删除1张报表"})");
    EXPECT_EQ(Stored(main), "2,3,4,6,7/2,3,4,6,7/2,3,4,6,7/2,3,4,6,7");
    EXPECT_EQ(Stored(sub, false), "12/12/12");
    EXPECT_EQ(Stored(subSub, false), "22/22,22/22");

    // Main reports of another period take only the sub reports of that period: T3 has no partition in
    // 201004, so its B stays.
    const std::string later = AddActivePartition("1", "201004");
    AddReport(later, 1, 31, "B", "11", "201004");
    EXPECT_EQ(Command("dataEdit_removeRpt", R"({"form_id":"1","period":"201004","rpt_code":["B"]})"),
              R"({"state":"1","value":"删除成功,共删除1张报表"})");
    EXPECT_EQ(Stored(sub, false), "12/12/12");

    // Without a code nothing is deleted.
    EXPECT_EQ(Command("dataEdit_removeRpt", R"({"form_id":"1","period":"201003","rpt_code":[]})"),
              R"({"state":"0","value":"传入参数不正确"})");
    EXPECT_EQ(Command("dataEdit_removeRpt", R"({"form_id":"1","period":"201003","rpt_code":[[""]]})"),
              R"({"state":"0","value":"传入参数不正确"})");
    EXPECT_EQ(Stored(main), "2,3,4,6,7/2,3,4,6,7/2,3,4,6,7/2,3,4,6,7");
}

}  // namespace
