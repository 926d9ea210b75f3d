// Emptying one period of a table type ("reportPeriod_remove"): every report of an exclusive partition
// goes, unless a sub form still holds reports in its current period; a shared partition loses the
// unreported reports of the type and period under the session's level.

#include <gtest/gtest.h>

#include "db/CppSQLite3.h"
#include "handlers/CommandTable.h"
#include "periods/StorePartitions.h"
#include "support/ActivePartition.h"
#include "users/UsersFixture.h"

namespace {

class PeriodDataRemovalTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        // Main type T1 (form F1) and its sub type T3 (form F3), both monthly at 201003.
        Exec(
            "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD, TAB_TYPE_PROPERTY) "
            "values "
            "(1, 'T1', 'YB', '201003', '{\"field_type\":[\"CCHAR\",\"NINT\"]}'), "
            "(3, 'T3', 'YB', '201003', '{\"field_type\":[\"CCHAR\"]}')");
        Exec(
            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, BEGIN_DATE, END_DATE) values "
            "(1, 'F1', 'T1', '201001', '201012'), (3, 'F3', 'T3', '201001', '201012')");
        Exec("insert into RE_PRI_UNI_DEF (FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values ('T3', 'T1', '')");
        Exec(
            "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, "
            "'{\"field\":[\"form_id\"],\"value\":[[\"1\"],[\"3\"]]}')");
        Env().prefs.isMainSubTable = true;
        main = AddActivePartition("1", "201003");
        // Two reports, the second reported, each with cells and a staged cell.
        for (const char* vid : {"1", "2"}) {
            Exec(std::string("insert into RI_") + main + " (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, " +
                 "CREAT_TIME) values (" + vid + ", 1, 'R" + vid + "', '201003', ' 11', 0)");
            Exec(std::string("insert into DA_") + main + "_CCHAR (VID, SID, XID, YID, VAL) values (" + vid +
                 ", 0, 0, 1, 'R" + vid + "')");
            Exec(std::string("insert into DA_") + main + "_NINT (VID, SID, XID, YID, VAL) values (" + vid +
                 ", 1, 2, 3, 5)");
            Exec(std::string("insert into CA_DA_") + main + "_NINT (VID, SID, XID, YID, VAL, FLG) values (" +
                 vid + ", 1, 2, 3, 6, 1)");
        }
        Exec("insert into ST_" + main + "_NINT (VID, SID, XID, YID, VAL) values (2, 99, 0, 1, 1)");
        sub = AddActivePartition("3", "201003");
    }

    void Exec(const std::string& sql) {
        ASSERT_EQ(Env().updateDB(sql), 0) << sql << ": " << Env().lastError();
    }
    std::string RemovePeriod(const std::string& parameter) {
        std::string reply;
        EXPECT_NE(DispatchCommand("reportPeriod_remove", parameter, reply), 0);
        return reply;
    }
    std::string Reports() {
        return Rows("select count(*) from RI_" + main) + "/" +
               Rows("select count(*) from DA_" + main + "_CCHAR") + "/" +
               Rows("select count(*) from DA_" + main + "_NINT") + "/" +
               Rows("select count(*) from CA_DA_" + main + "_NINT") + "/" +
               Rows("select count(*) from DE_DA_ALL");
    }

    std::string main;
    std::string sub;
};

TEST_F(PeriodDataRemovalTest, AnExclusivePartitionLosesEveryReportReportedOnesToo) {
    EXPECT_EQ(RemovePeriod(R"({"tab_type_id":"1","periods":{"code":"201003"}})"),
              R"({"state":"1","value":"清除成功"})");
    EXPECT_EQ(Reports(), "0/0/0/0/2");
    EXPECT_EQ(Rows("select VID, TAB_TYPE_ID, RPT_CODE, PERIOD from DE_DA_ALL order by VID"),
              "1|1|R1|201003; 2|1|R2|201003");
    // The period, its state and its partition stay.
    EXPECT_EQ(Rows("select STATE from RE_PERIODS_STATE where TAB_TYPE_ID=1"), "1");
    EXPECT_EQ(Rows("select count(*) from RE_RPT_DIV where TAB_TYPE_ID=1"), "1");
}

TEST_F(PeriodDataRemovalTest, ASubFormWithReportsInItsCurrentPeriodRefuses) {
    Exec("insert into RI_" + sub +
         " (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, CREAT_TIME) values (3, 3, 'R1', '201003', ' 11', "
         "0)");
    const std::string before = Reports();
    EXPECT_EQ(RemovePeriod(R"({"tab_type_id":"1","periods":{"code":"201003"}})"),
              R"({"state":"0","value":"请先清除从表F3的当前期201003的数据或解除主从关系"})");
    EXPECT_EQ(Reports(), before);

    // A sub type without a current period never blocks.
    Exec("update RE_TAB_TYPE set CUR_PERIOD='' where TAB_TYPE_ID=3");
    EXPECT_EQ(RemovePeriod(R"({"tab_type_id":"1","periods":{"code":"201003"}})"),
              R"({"state":"1","value":"清除成功"})");
}

TEST_F(PeriodDataRemovalTest, BadParametersAreRefusedUnchanged) {
    const std::string before = Reports();
    struct Case {
        const char* parameter;
        const char* reply;
    } cases[] = {
        {R"({"tab_type_id":"1","periods":{"code":"201004"}})", R"({"state":"0","value":"获取存储区号失败"})"},
        {R"({"tab_type_id":"1"})", R"({"state":"0","value":"获取存储区号失败"})"},
        {R"({"tab_type_id":"1 or 1=1","periods":{"code":"201003"}})",
         R"({"state":"0","value":"获取存储区号失败"})"},
        {R"({"tab_type_id":"1","periods":{"code":"201003' or '1'='1"}})",
         R"({"state":"0","value":"获取存储区号失败"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemovePeriod(c.parameter), c.reply) << c.parameter;
        EXPECT_EQ(Reports(), before) << c.parameter;
    }
    EXPECT_EQ(Rows("pragma integrity_check"), "ok");
}

TEST_F(PeriodDataRemovalTest, ASharedPartitionLosesOnlyTheUnreportedReportsOfItsTypeAndPeriod) {
    // After a table division the partition also serves another period, whose report stays.
    Exec("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1, '201002', " + main +
         ", 0)");
    Exec("insert into RI_" + main +
         " (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, CREAT_TIME) values (9, 1, 'R1', '201002', ' 11', "
         "0)");
    EXPECT_EQ(RemovePeriod(R"({"tab_type_id":"1","periods":{"code":"201003"}})"),
              R"({"state":"1","value":"清除成功"})");
    EXPECT_EQ(Rows("select VID from RI_" + main + " order by VID"), "2; 9");
    EXPECT_EQ(Reports(), "2/1/1/1/1");
    EXPECT_EQ(Rows("select VID, RPT_CODE, PERIOD from DE_DA_ALL"), "1|R1|201003");
}

// A failed read of whether the partition is shared is no shared partition: the removal fails and keeps
// every report, where the shared way would remove some and answer success.
TEST_F(PeriodDataRemovalTest, AFailedSharingReadFailsTheRemoval) {
    const std::string before = Reports();
    // The handler's begin, the partition codes, then whether another type or period lists them.
    ArmStatementFault(Env().connection.GetFilePath(), 3, StatementFault::IoError);
    EXPECT_EQ(RemovePeriod(R"({"tab_type_id":"1","periods":{"code":"201003"}})"),
              R"({"state":"0","value":"获取存储区号失败"})");
    DisarmStatementFault();
    EXPECT_EQ(Reports(), before);
}

}  // namespace
