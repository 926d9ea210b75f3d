// Source data of in-page formulas: a report's cells in both commands, the resolved period, the
// summary results with left-out items, the argument request, escaping.

#include "compute/CalcPageData.h"

#include <gtest/gtest.h>

#include "checks/CheckFixture.h"

namespace {

// Seeds one set of reports and summary results that the tests read back through
// ComputeGetComputedData and ComputeExecute. Replies are compared as whole strings, so item order,
// escaping and even spaces are part of the expectation.
class CalcPageDataTest : public CheckFixture {
  protected:
    void SetUp() override {
        CheckFixture::SetUp();
        // R3 and 110101 come back as cells 0,0,1 and 0,0,4 when a formula names no cells, so
        // changing them breaks the whole-report expectation further down.
        AddReport("2", 3, "R3", "201003", "110101", 1002, {{{1, 1, 1, 2}}, {{1, 2, 2, 4}}});
        // Same cell address as in report 3 but with 9 instead of 2, so the value in a reply shows
        // which report was read.
        AddReport("3", 13, "R3", "201002", "110101", 10, {{{1, 1, 1, 9}}});
        ASSERT_EQ(
            Env().updateDB("insert into DA_3_CCHAR values (13,1,1,2,'say \"hi\" \\ ok'), (13,1,2,2,null)"),
            0);
        // ORDER_NUM is a 1-based position in ROW_DATA: C03 has 3, which picks 7 out of 5,6,7. C09
        // has 9, beyond the three stored values. The three rows hold the same kind of data as a
        // plain comma list, a JSON array and an array with a comma inside a text.
        for (const char* sql :
             {"insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, COMPILE_STATE) values (1,'S1',1), (2,'S2',3)",
              "create table SUMMARY_TABLE_DATA_0 (TABLE_CODE, UNIT_CODE, COMB_CODE, ROW_DATA)",
              "create table SUMMARY_RESULT_X_0 (TABLE_CODE, COMB_CODE, ORDER_NUM)",
              "insert into SUMMARY_TABLE_DATA_0 values ('S1','11','R01','5,6,7'), "
              "('S1','13','R01','[8,9,10]'), ('S1','14','R01','[\"甲,乙\",2,\"丙\"]')",
              "insert into SUMMARY_RESULT_X_0 values ('S1','C01',1), ('S1','C03',3), ('S1','C09',9)"})
            ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    }
};

// The cell 1,9,9 has no stored value and is dropped from the reply, whereas a stored NULL text
// stays and comes out as "null". In the second call CCHAR is requested first, yet the NINT cell
// leads the result.
TEST_F(CalcPageDataTest, ReportBranchReadsTheChosenCellsOfTheResolvedPeriod) {
    // This period, report 3, two cells of which one is stored.
    EXPECT_EQ(
        ComputeGetComputedData(
            R"({"cal_desc":{"from":1,"tabid":"1","report":{"type":"4","period":"201003"},"vid":{"type":"1"},)"
            R"("select":{"NINT":[["1","1","1"],["1","9","9"]]}},"cal_data":[["3"],["1"],["201003"]],"put":"[1]"})"),
        R"({"state":"1","value":"ReturnDATA=[[1,1,1,2]];CalcDATA=[1]"})");
    // The period before the edited report's, report 13 from row 3; a text with quotes and a NULL text.
    EXPECT_EQ(
        ComputeGetComputedData(
            R"({"cal_desc":{"from":1,"tabid":"1","report":{"type":"2","period":"-1-"},"vid":{"type":"2"},)"
            R"("select":{"CCHAR":[["1","1","2"],["1","2","2"]],"NINT":[["1","1","1"]]}},)"
            R"("cal_data":[["3"],["1"],["201003"],["13"]]})"),
        R"({"state":"1","value":"ReturnDATA=[[1,1,1,9],[1,1,2,\"say \\\"hi\\\" \\\\ ok\"],[1,2,2,\"null\"]];CalcDATA=[]"})");
    // An address that is no number is refused, not pasted.
    EXPECT_EQ(
        ComputeGetComputedData(
            R"({"cal_desc":{"from":1,"tabid":"1","report":{"type":"4","period":"201003"},"vid":{"type":"1"},)"
            R"("select":{"NINT":[["1","1 or 1=1","1"]]}},"cal_data":[["3"],["1"],["201003"]]})"),
        R"({"state":"0","value":"计算执行失败"})");
}

TEST_F(CalcPageDataTest, SummaryBranchLeavesOutItemsWithoutResults) {
    // R02 has no stored row, so its item vanishes. R01 exists but C09 points past its end, so that
    // item stays with nothing after the last comma.
    EXPECT_EQ(
        ComputeGetComputedData(R"({"cal_desc":{"from":"2","tabcode":"S1","unitcode":{"type":"1"},)"
                               R"("select":[["R01","C03"],["R02","C01"],["R01","C09"]],"put":"p"},)"
                               R"("cal_data":[["11"]]})"),
        R"({"state":"1","value":"ReturnDATA=[[1,\"R01\",\"C03\",7],[1,\"R01\",\"C09\",]];CalcDATA=p"})");
    // A row as the summary execution stores it, a JSON array.
    EXPECT_EQ(
        ComputeGetComputedData(R"({"cal_desc":{"from":"2","tabcode":"S1","unitcode":{"type":"1"},)"
                               R"("select":[["R01","C01"],["R01","C03"]]},"cal_data":[["13"]]})"),
        R"({"state":"1","value":"ReturnDATA=[[1,\"R01\",\"C01\",8],[1,\"R01\",\"C03\",10]];CalcDATA="})");
    // A text holding a comma stays whole.
    EXPECT_EQ(
        ComputeGetComputedData(R"({"cal_desc":{"from":"2","tabcode":"S1","unitcode":{"type":"1"},)"
                               R"("select":[["R01","C01"],["R01","C03"]]},"cal_data":[["14"]]})"),
        R"({"state":"1","value":"ReturnDATA=[[1,\"R01\",\"C01\",\"甲,乙\"],[1,\"R01\",\"C03\",\"丙\"]];CalcDATA="})");
    // S2 has COMPILE_STATE 3 where S1 has 1, and it is refused even though no items are selected.
    // The trailing space belongs to the message.
    EXPECT_EQ(
        ComputeGetComputedData(
            R"({"cal_desc":{"from":"2","tabcode":"S2","unitcode":{"type":"0","code":"11"},"select":[]},)"
            R"("cal_data":[["x"]]})"),
        R"({"state":"0","value":"计算公式数据源：汇总表S2编译未通过，不能执行计算 "})");
    // With unitcode, select and the data rows all absent, the reply is a parameter error, not an
    // empty result.
    EXPECT_EQ(ComputeGetComputedData(R"({"cal_desc":{"from":"2","tabcode":"S1"},"cal_data":[]})"),
              R"({"state":"0","value":"传入参数不符要求"})");
}

TEST_F(CalcPageDataTest, ExecuteAsksForArgumentsThenAnswers) {
    // The three bound values fill P1's PARA_DESC, P1's CALC_COMPILE and P2's CALC_COMPILE, in that
    // order.
    ASSERT_EQ(
        Env().compileDB(
            "insert into CALC_FORMULA (CALC_FORMULA_ID, CALC_FORMULA_CODE, EXEC_TYPE, PARA_DESC, "
            "CALC_COMPILE) "
            "values (1, 'P1', 2, ?, ?), (2, 'P2', 1, '', ?)",
            {R"({"name":"年份 \"Y\""})",
             R"({"from":"2","tabcode":"S1","unitcode":{"type":"1"},"select":[["R01","C01"]],"put":"q"})",
             R"({"from":"1","tabid":"1","report":{"type":"3","period":"0"}})"}),
        0);
    // Three data rows are not enough for P1, so the reply carries its PARA_DESC wrapped in an
    // array and escaped as a string. Here state is a number, while the other replies give it as
    // text.
    EXPECT_EQ(ComputeExecute(R"({"calc_formula_code":"P1","caldata":[["3"],["1"],["201003"]]})"),
              R"({"state":1,"value":{"need_arg":1,"arg":"[{\"name\":\"年份 \\\"Y\\\"\"}]"}})");
    // The fourth row supplies the unit, 11, although the direct calls with the same unitcode type
    // take it from their first row. C01 is position 1 of 5,6,7, hence 5.
    EXPECT_EQ(
        ComputeExecute(R"({"calc_formula_code":"P1","caldata":[["3"],["1"],["201003"],["11"]]})"),
        R"({"state":"1","value":{"need_arg":0, "arg":"","returnData":"ReturnDATA=[[1,\"R01\",\"C01\",5]];CalcDATA=q"}})");
    // Unit 12 has no summary row, so nothing can be found and the call fails instead of returning
    // an empty list.
    EXPECT_EQ(ComputeExecute(R"({"calc_formula_code":"P1","caldata":[["3"],["1"],["201003"],["12"]]})"),
              R"({"state":"0","value":"获得汇总数据失败"})");
    // Every cell of the report in the period of offset 0.
    EXPECT_EQ(
        ComputeExecute(R"({"calc_formula_code":"P2","caldata":[["3"],["1"],["201003"]]})"),
        R"({"state":"1","value":{"need_arg":0, "arg":"","returnData":"ReturnDATA=[[0,0,1,\"R3\"],[0,0,4,\"110101\"],[1,1,1,2],[1,2,2,4]];CalcDATA=[]"}})");
    // A quote in the formula code gets the same refusal as the next case, where the third data
    // row, the period, is absent.
    EXPECT_EQ(ComputeExecute(R"({"calc_formula_code":"P'1","caldata":[["3"],["1"],["201003"]]})"),
              R"({"state":"0","value":"传入参数不正确"})");
    EXPECT_EQ(ComputeExecute(R"({"calc_formula_code":"P2","caldata":[["3"],["1"]]})"),
              R"({"state":"0","value":"传入参数不正确"})");
}

}  // namespace
