// Placing forms under a rule: one failing form refuses the whole list.

#include <gtest/gtest.h>

#include "handlers/CommandTable.h"
#include "users/UsersFixture.h"

namespace {

class RuleFormLinksTest : public UsersFixture {};

TEST_F(RuleFormLinksTest, AFailingFormInTheMiddleLeavesNoLinkOfTheList) {
    ASSERT_EQ(Env().updateDB("insert into RE_RULE (RULE_ID, ORDER_NUM, LAYER) values (1, 1, 1)"), 0);
    ASSERT_EQ(
        Env().updateDB("insert into RE_FORM (FORM_ID, FORM_CODE) values (1, 'F1'), (2, 'F2'), (3, 'F3')"), 0);
    // The trigger refuses form 2 alone, so the failure comes from the database in the middle of
    // the list, where form 1 could already have been written.
    ASSERT_EQ(
        Env().updateDB("create trigger refuse_form_2 before insert on RL_FORM_RULE when new.FORM_ID = 2 "
                       "begin select raise(abort, 'refused'); end"),
        0);
    std::string reply;
    // The dispatch result is nonzero for the refused list and for the accepted one below, so only
    // the reply tells them apart.
    ASSERT_NE(
        DispatchCommand("reportRule_createFormToRule", R"({"RULE_ID":"1","FORM_ID":["1","2","3"]})", reply),
        0);
    EXPECT_EQ(reply, R"({"state":"0","value":"失败"})");
    EXPECT_EQ(Rows("select count(*) from RL_FORM_RULE"), "0");
    EXPECT_EQ(Rows("select count(*) from RL_FM_SPE"), "0");

    ASSERT_NE(DispatchCommand("reportRule_createFormToRule", R"({"RULE_ID":"1","FORM_ID":["1","3"]})", reply),
              0);
    EXPECT_EQ(reply, R"({"state":"1","value":"添加成功"})");
    // The trigger is still in place, but this list avoids form 2. Form 3 takes order 2, its place
    // in this list, as the refused call left no numbers behind.
    EXPECT_EQ(Rows("select FORM_ID, ORDER_NUM from RL_FORM_RULE order by ORDER_NUM"), "1|1; 3|2");
    EXPECT_EQ(Rows("select FORM_ID, SPE_CODE from RL_FM_SPE order by FORM_ID"), "1|TJ; 3|TJ");
}

}  // namespace
