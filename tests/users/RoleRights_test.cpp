// Right classes and the contents of a role's rights.

#include "users/RoleRights.h"

#include <gtest/gtest.h>

#include "users/UsersFixture.h"

namespace {

using RoleRightsTest = UsersFixture;

// The first save of a class inserts its row, leaving designer flag and time empty; the next one
// updates that row, so the count stays 1. Content may be an object, an array or plain text, and
// the reader has to give each back in a form that keeps the reply valid JSON.
TEST_F(RoleRightsTest, SaversInsertOnceThenUpdateAndReadBackTheContent) {
    const char* save = R"({"ROLE_ID":"2","RIGHT":{"field":["form_id","add_right"],"value":[["7","1"]]}})";
    EXPECT_EQ(RoleRightSaveFormRight(save), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(
        Rows("select IF_DESIGNER, LAST_MODIFY from RL_ROLE_RIGHT_CLS where ROLE_ID=2 and RIGHT_CLS_ID=2"),
        "|");
    EXPECT_EQ(RoleRightSaveFormRight(R"({"ROLE_ID":"2","RIGHT":"it's text"})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(
        Rows("select count(*), RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID=2 and RIGHT_CLS_ID=2"),
        "1|it's text");
    // Each saver writes its own class.
    struct Case {
        std::string (*saver)(const std::string&);
        int rightClass;
    } savers[] = {{RoleRightSaveIndicatorRight, 3}, {RoleRightSaveReportRuleRight, 4},
                  {RoleRightSaveCheck, 6},          {RoleRightSaveCollect, 7},
                  {RoleRightSaveCompute, 8},        {RoleRightSaveRoleRight, 9}};
    for (const Case& c : savers) {
        EXPECT_EQ(c.saver(R"({"ROLE_ID":"3","RIGHT":[["A","1"]]})"), R"({"state":"1","value":"成功"})");
        // Array content goes into the reply as JSON, in the indented layout it was stored with,
        // while plain text such as "it's text" comes back as a quoted string.
        EXPECT_EQ(RoleRightFindRoleRight(R"({"ROLE_ID":"3","RIGHT_CLS_ID":")" + std::to_string(c.rightClass) +
                                         "\"}"),
                  "{\"state\":\"1\",\"value\":[\n   [ \"A\", \"1\" ]\n]}");
    }
    EXPECT_EQ(RoleRightFindRoleRight(R"({"ROLE_ID":"2","RIGHT_CLS_ID":"2"})"),
              R"({"state":"1","value":"it's text"})");
    // A class the role doesn't hold reads as empty content with success; only a missing class id
    // is refused.
    EXPECT_EQ(RoleRightFindRoleRight(R"({"ROLE_ID":"2","RIGHT_CLS_ID":"5"})"), R"({"state":"1","value":""})");
    EXPECT_EQ(RoleRightFindRoleRight(R"({"ROLE_ID":"2"})"), R"({"state":"0"})");
    std::string before = Snapshot();
    // An empty role, a missing role, missing content and unreadable JSON share one reply, and the
    // snapshot shows that none of them writes.
    for (const char* bad :
         {R"({"ROLE_ID":"","RIGHT":"x"})", R"({"RIGHT":"x"})", R"({"ROLE_ID":"2"})", "nonsense"})
        EXPECT_EQ(RoleRightSaveCheck(bad), R"({"state":"0","value":"失败"})") << bad;
    EXPECT_EQ(Snapshot(), before);
}

// Form 7 comes first with 6 and again with 10, so its right would be ambiguous. Form 8 repeats the
// value 6, which is no conflict: the form id alone must be unique. The whole save is refused, so
// the valid row of form 8 isn't stored either.
TEST_F(RoleRightsTest, AFormListedTwiceInTheFormRightsIsRefused) {
    const std::string before = Snapshot();
    EXPECT_EQ(
        RoleRightSaveFormRight(
            R"({"ROLE_ID":"2","RIGHT":{"field":["form_id","affirm_right"],"value":[["7","6"],["8","6"],["7","10"]]}})"),
        R"({"state":"0","value":"报表 7 列了两次：每张报表只能有一行权限"})");
    EXPECT_EQ(Snapshot(), before);
    // Other classes may repeat a first value (a system and a set of one code).
    EXPECT_EQ(RoleRightSaveIndicatorRight(R"({"ROLE_ID":"2","RIGHT":[["A","1"],["A","2"]]})"),
              R"({"state":"1","value":"成功"})");
}

// The list sent is the complete new set. Role 2 starts with classes 1, 3 and 6 and sends 1, 3 and
// 7: 1 and 3 keep their content and take the new designer flag, 6 goes, and 7 arrives with null
// content.
TEST_F(RoleRightsTest, SettingTheClassesOfARoleKeepsAddsAndRemoves) {
    Env().insertDB(
        "insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT,IF_DESIGNER) values(2,3,'c3',0);"
        "insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT,IF_DESIGNER) values(2,6,'c6',0)");
    EXPECT_EQ(
        RoleRightSaveRoleRightCls(
            R"({"ROLE_ID":"2","field":["role_id","right_cls_id","if_designer"],"value":[["2","1","1"],["2","3","1"],["2","7","0"]]})"),
        R"({"state":"1","value":"成功"})");
    // The middle column is 1 where the content is null, which here is true of the newly added
    // class 7 alone.
    EXPECT_EQ(
        Rows("select RIGHT_CLS_ID, RIGHT_CONTENT is null, IF_DESIGNER from RL_ROLE_RIGHT_CLS where ROLE_ID=2 "
             "order by RIGHT_CLS_ID"),
        "1|0|1; 3|0|1; 7|1|0");
    // Replacing the rows by delete and insert would lose this content; a kept class must be
    // updated in place or have its content carried over.
    EXPECT_EQ(Rows("select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID=2 and RIGHT_CLS_ID=3"), "c3");
    EXPECT_EQ(
        RoleRightFindRightClassByRole(R"({"ROLE_ID":"2"})"),
        R"({"state":"1","field":["right_cls_id","if_designer"],"value":[["1","1"],["3","1"],["7","0"]]})");

    // Classes are added even while no role holds any right.
    Env().deleteDB("delete from RL_ROLE_RIGHT_CLS");
    // The rows need no role_id column, since the role comes from "ROLE_ID". Without if_designer
    // the class is still added.
    EXPECT_EQ(RoleRightSaveRoleRightCls(R"({"ROLE_ID":"3","field":["right_cls_id"],"value":[["2"]]})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select ROLE_ID, RIGHT_CLS_ID from RL_ROLE_RIGHT_CLS"), "3|2");

    std::string before = Snapshot();
    // Refused are an unknown column, a class id that is no number, rows without the class id
    // column, and a request without a role. The snapshot proves that the existing class 2 of role
    // 3 survives them.
    for (const char* bad :
         {R"({"ROLE_ID":"3","field":["right_cls_id","NO_SUCH"],"value":[["2","x"]]})",
          R"({"ROLE_ID":"3","field":["right_cls_id"],"value":[["2) or (1=1"]]})",
          R"({"ROLE_ID":"3","field":["if_designer"],"value":[["1"]]})", R"({"field":[],"value":[]})"})
        EXPECT_EQ(RoleRightSaveRoleRightCls(bad), R"({"state":"0"})") << bad;
    EXPECT_EQ(Snapshot(), before);

    // An empty list is a valid set, unlike a missing one: it takes the last class from the role.
    EXPECT_EQ(RoleRightSaveRoleRightCls(R"({"ROLE_ID":"3","field":["right_cls_id"],"value":[]})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select count(*) from RL_ROLE_RIGHT_CLS"), "0");
}

TEST_F(RoleRightsTest, ListsTheClassesThatApplyToARoleType) {
    // Role types are stored as a comma-separated list. With '11,12' a plain substring search for 1
    // would find class 5, so its absence from the first answer shows that whole entries are
    // compared.
    Env().updateDB("update US_RIGHT_CLS set TYPE_APPLY_ROLE='11,12' where RIGHT_CLS_ID=5");
    EXPECT_EQ(
        RoleRightFindAllRightClass(R"({"FIELD":["right_cls_id","if_designer"],"role_type":"1"})"),
        R"({"state":"1","value":[["1","1"],["2","2"],["3","3"],["4","4"],["6","6"],["7","7"],["8","8"],)"
        R"(["9","9"]]})");
    EXPECT_EQ(RoleRightFindAllRightClass(R"({"FIELD":["RIGHT_CLS_NAME"],"role_type":"12"})"),
              R"({"state":"1","value":[["其他权限"]]})");
    // The role type may not be empty or carry a wildcard or quote, and column names are limited to
    // those the list allows; "password" is refused.
    for (const char* bad : {R"({"FIELD":["right_cls_id"],"role_type":""})",
                            R"({"FIELD":["right_cls_id"],"role_type":"1%' or '1"})",
                            R"({"FIELD":["password"],"role_type":"1"})", R"({"role_type":"1"})"})
        EXPECT_EQ(RoleRightFindAllRightClass(bad), R"({"state":"0"})") << bad;
}

}  // namespace
