// The predefined filter numbers, the duplicate-code filter, the selection of the multi-table check and
// the carrying of a change into sub-form reports, judged by the reports the texts select.

#include <gtest/gtest.h>

#include <string>

#include "reportdata/QueryTypeFilter.h"
#include "reportdata/ReportList.h"
#include "reportdata/SubFormReports.h"
#include "support/EnvFixture.h"
#include "support/ReportStore.h"

namespace {

class ReportFiltersTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Run("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, CUR_PERIOD) "
            "values "
            "(1,'T1','表一','YB','201001')");
        Run("insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE) values "
            "(11,'F1','T1','表一',1)");
        Run("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201001',1,0), "
            "(1,'201001',2,1)");
        for (const char* code : {"1", "2"})
            ASSERT_TRUE(CreatePartitionTables(code)) << Env().lastError();
    }
    void Run(const std::string& sql) { ASSERT_EQ(Env().updateDB(sql), 0) << sql << Env().lastError(); }
    void Add(const char* code, int vid, const std::string& rptCode, const std::string& level) {
        ASSERT_TRUE(AddStoredReport(code, 1, vid, rptCode, "201001", level)) << Env().lastError();
    }
    // The VIDs a selection yields, ascending, joined by ",".
    std::string Vids(const std::string& selection) {
        RowList rows;
        EXPECT_TRUE(Env().tryGetRows("select vid from (" + selection + ") order by vid", rows))
            << Env().lastError();
        std::string text;
        for (const StringList& row : rows)
            text += (text.empty() ? "" : ",") + row[0];
        return text;
    }
    // The filter of a number; "failed" when it cannot be read.
    static std::string Filter(const std::string& condition, const std::string& number) {
        std::string filter;
        return BuildQueryTypeFilter(condition, number, filter) ? filter : "failed";
    }
    static std::string Selection(const std::string& request) {
        std::string selection;
        return BuildRptVidSelection(request, selection) ? selection : "failed";
    }
};

TEST_F(ReportFiltersTest, FilterNumbersWithoutFilteringGiveTheEmptyText) {
    const std::string condition = BuildQueryTypeCondition("1", "F1", "", "201001");
    for (const char* number : {"1", "2", "6", "8", "9", "10", "13", "", "03", " 3", "3 "})
        EXPECT_EQ(Filter(condition, number), "") << number;
    EXPECT_EQ(Filter(condition, "4"), Filter(condition, "5"));
}

TEST_F(ReportFiltersTest, DuplicateCodeFilterFindsCodesStoredWithAndWithoutTheirLevel) {
    Add("1", 1, "ABC:12", "12");
    Add("2", 2, "ABC", "12");
    Add("1", 3, "XYZ:11", "11");
    Add("2", 4, "QQ", "11");
    const std::string all = Filter(BuildQueryTypeCondition("1", "F1", "", "201001"), "11");
    EXPECT_EQ(Vids(all), "1,2,3");
    EXPECT_EQ(Vids(Filter(BuildQueryTypeCondition("1", "F1", "11", "201001"), "11")), "3");
    // A condition value that could break out of its literal selects nothing rather than everything.
    EXPECT_EQ(Vids(Filter(BuildQueryTypeCondition("1", "F1", "1' or '1'='1", "201001"), "11")), "");
}

TEST_F(ReportFiltersTest, CheckSelectionCarriesTheFilterInBothPartitions) {
    Add("1", 1, "A1", "11");
    Add("1", 2, "A2", "1101");
    Add("2", 3, "A3", "12");
    Add("2", 4, "A4:11", "11");
    Add("2", 5, "A4", "11");
    auto request = [](const std::string& level, const std::string& queryId) {
        return R"({"condition":[["tab_type_id","=","1"],["period","=","201001"],["mgt_level","like",")" +
               level + R"(%"],["queryId","=",")" + queryId +
               R"("],["query_type","=","1"],["form_code","=","F1"]], "fields":["vid"],"Key":{"vid":""},)"
               R"("getAll":1,"onceRows":100000000,"SortItem":{"vid":""},"Desc":0})";
    };
    EXPECT_EQ(Vids(Selection(request("11", ""))), "1,2,4,5");
    EXPECT_EQ(Vids(Selection(request("", "11"))), "4,5");
    EXPECT_EQ(Vids(Selection(request("11", "11"))), "4,5");
    // Without a level no report passes; without a partition there is nothing to select.
    EXPECT_EQ(Vids(Selection(
                  R"({"condition":[["tab_type_id","=","1"],["period","=","201001"]],"fields":["vid"]})")),
              "");
    EXPECT_EQ(Selection(R"({"condition":[["tab_type_id","=","1"],["period","=","209901"]]})"), "");
    EXPECT_EQ(Selection(R"({"condition":[["tab_type_id","=","1 or 1=1"],["period","=","201001"]]})"), "");
}

TEST_F(ReportFiltersTest, SubFormReportsFollowAndDuplicatesAreRefused) {
    Add("1", 1, "A1:11", "11");
    Add("2", 2, "A1", "11");
    Add("2", 3, "C1", "12");
    Run("insert into DA_2_NINT values (3,2,3,5,1)");
    // A cell that is no header cell changes the cell and the time stamp only.
    EXPECT_EQ(UpdateSubFormReports("1", "201001", "'C1'", "2,3,5,NINT", "9", false), "{\"state\":\"1\"}");
    EXPECT_EQ(Rows("select VAL from DA_2_NINT where VID=3"), "9");
    EXPECT_EQ(Rows("select RPT_CODE||(LAST_MODIFY>1) from RI_2 where VID=3"), "C11");
    EXPECT_EQ(UpdateSubFormReports("1", "201001", "'C1'", "0,0,1", "B1", false),
              R"({"state":"0","value":"解析指标0,0,1失败"})");
    EXPECT_EQ(UpdateSubFormReports("1", "209901", "'C1'", "0,0,1,CCHAR", "B1", false),
              R"({"state":"0","value":"获取附表(表种:1,报告期:209901)的存储区号失败"})");
    // A1:11 and A1, both at 11, given one code: the type and period would hold B1 twice at level 11. The
    // caller's transaction takes the change back.
    ASSERT_EQ(Env().beginTransaction(), 0);
    EXPECT_EQ(UpdateSubFormReports("1", "201001", "'A1:11'", "0,0,1,CCHAR", "B1", true),
              "{\"state\":\"0\",\"value\":\"表种:1,报告期:201001同一管理级别下，同时存在如A1:"
              "11和A1格式的报表编码。\\r\\n根据"
              "主表调整后，附表将会出现相同管理级别相同报表编码情况。\\r\\n请先将重码报表处理为不同管理级别再"
              "做编码调整。\"}");
    Env().rollbackTransaction();
    // The level cell of a report selected by its code and level.
    EXPECT_EQ(UpdateSubFormReports("1", "201001", "'C1:12'", "0,0,4,CCHAR", "1201", true),
              "{\"state\":\"1\"}");
    EXPECT_EQ(Rows("select MGT_LEVEL||'/'||(select VAL from DA_2_CCHAR where VID=3 and YID=4) from RI_2 "
                   "where VID=3"),
              "1201/1201");
}

}  // namespace
