// The rule listings put stored texts into replies built by hand: quotes, backslashes and line breaks in
// names must leave them readable JSON.

#include "forms/RuleListings.h"

#include <gtest/gtest.h>

#include "forms/FormListings.h"
#include "support/StrictJson.h"
#include "users/UsersFixture.h"

namespace {

class RuleListingsTest : public UsersFixture {};

TEST_F(RuleListingsTest, RepliesStayJsonWhateverTheStoredTexts) {
    // Each awkward character sits in a column of its own: quotes in the codes and the form name, a
    // backslash in the rule name, a line break in the type name, a lone backslash as UNITS_SCOPE.
    // STRU_DESC is stored with escaped quotes, as {"a":\"1\"}. The rule, form, speciality and role
    // rows link up so that the listings have something to show.
    for (const char* sql :
         {"insert into RE_RULE (RULE_ID, RULE_CODE, RULE_NAME, LAYER, ORDER_NUM, BEGIN_DATE, END_DATE) "
          "values "
          "(1, 'A\"1', 'a \\ b', 1, 1, 0, 9000000000000)",
          "insert into RL_RULE_SPE (SPE_CODE, RULE_ID) values ('TJ', 1)",
          "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, CUR_PERIOD) values (1, 'T1', "
          "'x\ny', '')",
          "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, STRU_DESC) values (1, 'F\"1', "
          "'T1', "
          "'表\"一', '{\"a\":\\\"1\\\"}')",
          "insert into RL_FORM_RULE (FORM_ID, RULE_ID, UNITS_SCOPE, ORDER_NUM) values (1, 1, '\\', 1)",
          "insert into RL_FM_SPE (FORM_ID, SPE_CODE) values (1, 'TJ')",
          "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, "
          "'{\"field\":[\"form_id\"],\"value\":[[\"1\"]]}')"})
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    // The checks below pick replies by position, so a new listing belongs at the end.
    const std::vector<std::string> replies = {
        ReportRuleFindRuleAndForm("{}"),
        ReportRuleFindRuleAndFormByForm(R"({"if_all":"1"})"),
        ReportRuleFindNoUseForm(R"({"rule_id":"2"})"),
        CollectRptDesignFindReportForm(R"({"form_code":["F\"1"],"field":["form_code","form_name"]})"),
        OneTabImportFindFormStruDesc(R"({"form_code":"F\"1"})"),
    };
    const std::vector<std::string> read = ReadWithStrictJson(replies);
    // The loop and the checks after it index both lists alike, so a short result has to stop the
    // test here.
    ASSERT_EQ(read.size(), replies.size());
    for (size_t i = 0; i < replies.size(); ++i)
        EXPECT_NE(read[i], "<invalid>") << replies[i];
    // The stored name holds one backslash, which JSON text must show doubled.
    EXPECT_NE(read[0].find(R"("a \\ b")"), std::string::npos) << read[0];
    EXPECT_EQ(read[3], R"({"state":"1","value":[["F\"1","表\"一"]]})");
    // The escaped quotes of the stored structure come out plain, as an object and not as a string.
    EXPECT_EQ(read[4], R"({"state":"1","value":{"a":"1"}})");
}

}  // namespace
