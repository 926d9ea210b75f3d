// The set commands given hostile values in the keys they read (quotes, a code equal to a column name,
// broken UTF-8, parameters that are no JSON): each answers "state" "0" and leaves the set tables, the
// form states and the summary marks as they were.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/DatabaseHolder.h"
#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/TestReads.h"

namespace {

class IndicatorSetHandlersTest : public EnvFixture {
  protected:
    // Every row of the tables the set commands write, as one text.
    static std::string Snapshot() {
        std::string text;
        for (const char* table : {"IN_INDICATOR_SET", "IN_INDICATOR", "IN_INDICATOR_SET2", "IN_INDICATOR2",
                                  "RL_ISET_ISYS", "IN_COMP_ISET", "RE_FORM", "SUMMARY_TABLE"})
            for (const StringList& row : ReadMainRows(std::string("select * from ") + table)) {
                text += table;
                for (const std::string& cell : row)
                    text += "|" + cell;
                text += "\n";
            }
        return text;
    }
};

TEST_F(IndicatorSetHandlersTest, HostileValuesAreRefusedAndChangeNothing) {
    Env().SetCurrentUserID("0");
    Env().SetSpecCode("TJ");
    Env().SetUserRoleId("3");
    for (const char* sql :
         {"insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values ('S', 'set', '[]')",
          "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, OTHERS) "
          "values "
          "('S', 1, 1, 'a', 1, 'a', '\"x\"')",
          "insert into IN_INDICATOR_SET2 (ISET_CODE, ISET_CODE_OLD, EDITOR, STRU_DESC) values ('W', 'W', 7, "
          "'[]')",
          "insert into RE_FORM (FORM_ID, FORM_CODE, DESIGN_STATE, STRU_DESC_BASIC) values (1, 'F', 1, "
          "'\"S\"')",
          "insert into IN_COMP_ISET values ('S', 1, 1)"})
        ASSERT_EQ(Env().insertDB(sql), 0) << sql;
    const std::string before = Snapshot();
    const std::string broken = "\xFF\xFE\xC0\x80";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"indicatorSet_createIndicatorSetBase",
         R"({"ISET_CODE":")" + broken +
             R"(","ISET_NAME":"n","BEGIN_DATE":"1","END_DATE":"2","P_ISYS_CODE":""})"},
        {"indicatorSet_createIndicatorSetBase",
         R"({"ISET_CODE":"N","ISET_NAME":"n","BEGIN_DATE":"1","END_DATE":"2","P_ISYS_CODE":"","x' or 1=1":"1"})"},
        {"indicatorSet_createIndicatorSetBase",
         R"({"ISET_CODE":"S","ISET_NAME":"n","BEGIN_DATE":"1","END_DATE":"2","P_ISYS_CODE":""})"},
        {"indicatorSet_copyIndicatorSet", R"({"ISET_CODE":"S' or '1'='1","P_ISYS_CODE":"x"})"},
        {"indicatorSet_copyIndicatorSet", R"({"ISET_CODE":"ISET_CODE","P_ISYS_CODE":"x"})"},
        {"indicatorSet_modifyIndicatorSet",
         R"({"old_iset_code":"W","iset_code":"W","iset_name":"n","iset_cls_code":"","begin_date":"","end_date":"","p_isys_code":""})"},
        {"indicatorSet_modifyIndicatorSet",
         R"({"old_iset_code":"S","iset_code":")" + broken +
             R"(","iset_name":"n","iset_cls_code":"","begin_date":"","end_date":"","p_isys_code":""})"},
        {"indicatorSet_modifyIndicatorSet",
         R"({"old_iset_code":"S","iset_code":"S","iset_name":"n","iset_cls_code":"","begin_date":"","end_date":"","p_isys_code":"","ISET_CODE_OLD":"Z"})"},
        {"indicatorSet_modifyISetStruDesc",
         R"({"iset_code":"W","stru_desc":"[]","changedcolumn":{"deleted":[],"newdesc":[]}})"},
        {"indicatorSet_modifyISetStruDesc",
         R"({"iset_code":"S","stru_desc":"x'y","changedcolumn":"not json"})"},
        {"baseMetadata_createCol", R"({"iset_code":"S","stru_desc":"[]","columnOrder":"5"})"},
        {"baseMetadata_removeCol",
         R"({"iset_code":"S","stru_desc":"[]","columnOrder":"1; drop table IN_INDICATOR"})"},
        {"indicatorSet_removeSet", R"({"iset_code":"S"})"},
        {"indicatorSet_removeSet", R"({"iset_code":"S","form_id":"[["})"},
        {"indicatorSet_submitModify", R"({"iset_code":"W","form_id":[["1"]]})"},
        {"indicatorSet_submitModify", R"({"iset_code":"S","form_id":[]})"},
        {"indicatorSet_submitModify", R"({"iset_code":"W","form_id":{}})"},
        {"indicatorSet_submitModify", R"({"iset_code":")" + broken + R"(","form_id":{}})"},
        {"indicatorSet_cancelModify", "not json"},
        {"indicatorSet_compareSet", R"({"source_iset_code":"S"})"},
        {"indicatorSet_findDifferOrContent",
         R"({"owner_code":"1","owner_type":"2; delete from RE_FORM","is_in_initial":"1","condition":{"is_differ":"1","content":""},"TOTAL_COUNT":"2","order_num":"0","field":["ORDER_NUM"]})"},
        {"indicatorSet_findAlikeItems",
         R"({"owner_code":"1","owner_type":"2","is_in_initial":"1","CONTENT_TYPE":"1","CONTENT_REFER":"c","TOTAL_COUNT":"3","FORWARD_COUNT":"1","field":["ORDER_NUM","x from RE_FORM; --"]})"},
        {"indicatorSet_findAllIndicatorSet",
         R"({"field":["ISET_CODE from IN_INDICATOR_SET; delete from RE_FORM; --"]})"},
        {"indicatorSet_findRelativeRptForm", R"({"iset_code":"S","field":["NO_SUCH"]})"},
    };
    for (const auto& [command, parameter] : cases) {
        std::string reply;
        DispatchCommand(command, parameter, reply);
        EXPECT_EQ(reply.rfind("{\"state\":\"0\"", 0), 0u) << command << " " << parameter << " -> " << reply;
        EXPECT_TRUE(Snapshot() == before) << command << " " << parameter;
    }
}

}  // namespace
