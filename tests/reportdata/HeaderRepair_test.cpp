// Header cells in a partition that a table division left shared by two table types: each report's
// cells are judged, and repaired, against its own index row.

#include "reportdata/HeaderRepair.h"

#include <gtest/gtest.h>

#include "db/CppSQLite3.h"
#include "periods/StoreFixture.h"

namespace {

using Set = std::set<std::string>;

class HeaderRepairTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        Exec(
            "insert into DA_2_CCHAR values (3,0,0,3,'201003'), (3,0,0,4,'11'), (4,0,0,3,'201003'), "
            "(4,0,0,4,'11')");
        Exec("insert into DA_2_NINT values (3,0,0,2,2), (4,0,0,2,3)");
    }
};

TEST_F(HeaderRepairTest, SharedPartitionKeepsEachReportsOwnHeaders) {
    const std::string clean =
        R"({"state":"1","value":[["T2","201003","2","0","0","0","0","0","0","0","0"]]})";
    EXPECT_EQ(ConfigAnayAllDataPart(R"({"form_id":"F2","period":"201003"})"), clean);
    EXPECT_EQ(ConfigAnayAllDataPart(R"({"form_id":"F3","period":"201003"})"),
              R"({"state":"1","value":[["T3","201003","2","0","0","0","0","0","0","0","0"]]})");
    EXPECT_EQ(ConfigAnayAllDataPartModify(R"({"form_id":"F2","period":"201003"})"), clean);
    EXPECT_EQ(Column("select VID||':'||VAL from DA_2_NINT where SID=0 and YID=2"), (Set{"3:2", "4:3"}));

    // a wrong type id and a wrong period are put right from the report's own index row
    Exec("update DA_2_NINT set VAL=9 where VID=4 and YID=2");
    Exec("update DA_2_CCHAR set VAL='209901' where VID=3 and YID=3");
    EXPECT_EQ(ConfigAnayAllDataPart(R"({"form_id":"F2","period":"201003"})"),
              R"({"state":"1","value":[["T2","201003","2","0","1","1","0","0","0","0","0"]]})");
    EXPECT_EQ(ConfigAnayAllDataPartModify(R"({"form_id":"F2","period":"201003"})"), clean);
    EXPECT_EQ(Column("select VID||':'||VAL from DA_2_NINT where SID=0 and YID=2"), (Set{"3:2", "4:3"}));
    EXPECT_EQ(Column("select distinct VAL from DA_2_CCHAR where SID=0 and YID=3"), Set{"201003"});
}

TEST_F(HeaderRepairTest, ScopeAndFailures) {
    EXPECT_EQ(ConfigAnayAllDataPart(R"({"form_id":"NOSUCH","period":"*"})"), R"({"state":"1","value":[]})");
    EXPECT_EQ(ConfigAnayAllDataPart(R"({"form_id":"F2","period":"209901"})"), R"({"state":"1","value":[]})");
    // a partition without its integer cell table cannot be counted
    Exec("drop table DA_3_NINT");
    EXPECT_EQ(ConfigAnayAllDataPart(R"({"form_id":"F1","period":"201004"})"),
              R"({"state":"0","value":"创建子表0临时表失败"})");
}

// Every statement of an analysis over every period failing in turn: the analysis fails, or answers as
// without the fault. A failed read of the table types, their periods, partitions or data types never
// answers fewer rows or other counts.
TEST_F(HeaderRepairTest, AFailedReadFailsTheAnalysis) {
    Exec("insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1,'201003',1), (1,'201004',3)");
    const std::string parameter = R"({"form_id":"F1","period":"*"})";
    const std::string clean = ConfigAnayAllDataPart(parameter);
    ASSERT_EQ(clean.rfind(R"({"state":"1","value":[["T1","201003","1",)", 0), 0u) << clean;
    ASSERT_NE(clean.find(R"(["T1","201004","3",)"), std::string::npos) << clean;
    const std::string file = Env().connection.GetFilePath();
    ArmStatementFault(file, 0, StatementFault::IoError);
    ConfigAnayAllDataPart(parameter);
    const long long statements = DisarmStatementFault();
    for (long long at = 1; at <= statements; ++at) {
        ArmStatementFault(file, at, StatementFault::IoError);
        const std::string answer = ConfigAnayAllDataPart(parameter);
        DisarmStatementFault();
        if (answer != clean)
            EXPECT_EQ(answer.rfind(R"({"state":"0","value":)", 0), 0u)
                << "statement " << at << ": " << answer;
    }
}

// A table type without integer cells has no integer cell table and so no type id header to miss.
TEST_F(HeaderRepairTest, ATypeWithoutIntegerCellsIsCountedAndRepaired) {
    Exec("update RE_TAB_TYPE set TAB_TYPE_PROPERTY='{\"field_type\":[\"CCHAR\"]}' where TAB_TYPE_ID=1");
    Exec("drop table DA_3_NINT; drop table CA_DA_3_NINT; drop table DE_DA_3_NINT; drop table ST_3_NINT");
    Exec("insert into DA_3_CCHAR values (77,1,1,1,'gone')");
    EXPECT_EQ(ConfigAnayAllDataPart(R"({"form_id":"F1","period":"201004"})"),
              R"({"state":"1","value":[["T1","201004","3","0","0","1","1","0","1","0","0"]]})");
    const std::string clean =
        R"({"state":"1","value":[["T1","201004","3","0","0","0","0","0","0","0","0"]]})";
    EXPECT_EQ(ConfigAnayAllDataPartModify(R"({"form_id":"F1","period":"201004"})"), clean);
    EXPECT_EQ(Column("select YID||'='||VAL from DA_3_CCHAR where SID=0 order by YID"),
              (Set{"1=A01", "3=201004", "4=11"}));
}

}  // namespace
