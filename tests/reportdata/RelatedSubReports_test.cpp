// Sub reports along main/sub links: report-code links pass the main codes on, cell links find the sub
// reports whose cell holds a main code; a cycle of links ends.

#include "reportdata/RelatedSubReports.h"
#include "forms/MainSubRelations.h"

#include <gtest/gtest.h>

#include "periods/StorePartitions.h"
#include "users/UsersFixture.h"

namespace {

class RelatedSubReportsTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        Env().prefs.isMainSubTable = true;
        Exec(
            "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD, TAB_TYPE_PROPERTY) "
            "values "
            "(1, 'T1', 'YB', '201003', '{\"field_type\":[\"CCHAR\"]}'), "
            "(3, 'T3', 'YB', '201003', '{\"field_type\":[\"CCHAR\"]}'), "
            "(4, 'T4', 'YB', '201003', '{\"field_type\":[\"CCHAR\"]}')");
        Exec(
            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, BEGIN_DATE, END_DATE) values "
            "(1, 'F1', 'T1', '201001', '201012'), (3, 'F3', 'T3', '201001', '201012'), "
            "(4, 'F4', 'T4', '201001', '201012')");
        Exec(
            "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, "
            "'{\"field\":[\"form_id\"],\"value\":[[\"1\"],[\"3\"],[\"4\"]]}')");
        ASSERT_EQ(CreateStorePartition("3", "201003"), R"({"state":"1","value":"报告期设置成功"})");
        // Sub reports S1 and S2; S1's cell 1,2,3 names the main report R1.
        Exec(
            "insert into RI_1 (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, CREAT_TIME) values "
            "(1, 3, 'S1', '201003', ' 11', 0), (2, 3, 'S2', '201003', ' 11', 0)");
        Exec(
            "insert into DA_1_CCHAR (VID, SID, XID, YID, VAL) values (1, 1, 2, 3, 'R1'), (2, 1, 2, 3, 'R9')");
    }

    void Exec(const std::string& sql) {
        ASSERT_EQ(Env().updateDB(sql), 0) << sql << ": " << Env().lastError();
    }
};

TEST_F(RelatedSubReportsTest, CellLinksCollectTheirSubReportsAndCodeLinksPassTheCodesOn) {
    // T1 -> T3 through a cell, T3 -> T4 through the report code, T4 -> T1 closing a cycle.
    Exec(
        "insert into RE_PRI_UNI_DEF (FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values ('T3', 'T1', ' "
        "1,2,3,CCHAR '), "
        "('T4', 'T3', ''), ('T1', 'T4', '0,0,1,CCHAR')");
    std::vector<RelatedSubRptRow> rows;
    std::string message;
    ASSERT_TRUE(CollectRelatedSubRpts("F1", "'R1'", rows, 0, message)) << message;
    // The link back to T1 closes a cycle and is not followed.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(
        rows[0].tabTypeId + "|" + rows[0].relationInd + "|" + rows[0].curPeriod + "|" + rows[0].formCode,
        "3|1,2,3,CCHAR|201003|F3");
    EXPECT_EQ(rows[0].rptCodes, "select rpt_code from `Tmp_RelaDel_RptCode_T3`");
    EXPECT_EQ(Rows("select rpt_code from Tmp_RelaDel_RptCode_T3"), "S1");
    EXPECT_EQ(
        rows[1].tabTypeId + "|" + rows[1].relationInd + "|" + rows[1].curPeriod + "|" + rows[1].formCode,
        "4|0,0,1,CCHAR|201003|F4");
    EXPECT_EQ(rows[1].rptCodes, rows[0].rptCodes);

    // Only report-code links lead further down.
    rows.clear();
    ASSERT_TRUE(CollectRelatedSubRpts("F1", "'R1'", rows, 1, message));
    EXPECT_EQ(rows.size(), 1u);

    StringList codes;
    EXPECT_TRUE(CollectSubFormCodesOfTabType("1", "", codes));
    EXPECT_EQ(codes, (StringList{"T3", "T4", "T1"}));
    codes.clear();
    EXPECT_TRUE(CollectSubFormCodes("T3", codes, "0,0,1,CCHAR"));
    EXPECT_EQ(codes, (StringList{}));
    EXPECT_FALSE(CollectSubFormCodesOfTabType("99", "", codes));

    Env().prefs.isMainSubTable = false;
    rows.clear();
    ASSERT_TRUE(CollectRelatedSubRpts("F1", "'R1'", rows, 0, message));
    EXPECT_TRUE(rows.empty());
}

TEST_F(RelatedSubReportsTest, ASubTypeMetTwiceKeepsOneCodeListPerRow) {
    // T3 hangs under T1 and under T4 through the same cell, with different main codes on each path.
    Exec(
        "insert into RE_PRI_UNI_DEF (FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values ('T3', 'T1', "
        "'1,2,3,CCHAR'), ('T4', 'T1', ''), ('T3', 'T4', '1,2,3,CCHAR')");
    std::vector<RelatedSubRptRow> rows;
    std::string message;
    ASSERT_TRUE(CollectRelatedSubRpts("F1", "'R1'", rows, 0, message)) << message;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rptCodes, "select rpt_code from `Tmp_RelaDel_RptCode_T3`");
    EXPECT_EQ(rows[2].rptCodes, "select rpt_code from `Tmp_RelaDel_RptCode_T3_2`");
    EXPECT_EQ(Rows("select rpt_code from Tmp_RelaDel_RptCode_T3") + "/" +
                  Rows("select rpt_code from Tmp_RelaDel_RptCode_T3_2"),
              "S1/S1");

    // Looked for in the main reports' period, a sub type without a partition there is left out.
    rows.clear();
    ASSERT_TRUE(CollectRelatedSubRpts("F1", "'R1'", rows, 0, message, "201004")) << message;
    EXPECT_TRUE(rows.empty());
    rows.clear();
    ASSERT_TRUE(CollectRelatedSubRpts("F1", "'R1'", rows, 0, message, "201003")) << message;
    EXPECT_EQ(rows.size(), 1u);  // T4 has no partition in 201003 either
}

TEST_F(RelatedSubReportsTest, UnreadableLinksAndUnknownFormsFail) {
    std::vector<RelatedSubRptRow> rows;
    std::string message;
    EXPECT_FALSE(CollectRelatedSubRpts("NO_FORM", "'R1'", rows, 0, message));
    EXPECT_EQ(message, "获取表式NO_FORM的表种编码失败");
    for (const char* relation : {"1,2,3", "1,2,3,CCHAR) or (1", "1,2,x,NINT"}) {
        Exec("delete from RE_PRI_UNI_DEF");
        Exec(std::string("insert into RE_PRI_UNI_DEF (FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values ('T3', "
                         "'T1', '") +
             relation + "')");
        message.clear();
        EXPECT_FALSE(CollectRelatedSubRpts("F1", "'R1'", rows, 0, message)) << relation;
        EXPECT_EQ(message, std::string("解析指标") + relation + "失败");
    }
}

}  // namespace
