// The role tree: one pre-order sequence over the roles of every speciality.

#include "users/RoleTree.h"

#include <gtest/gtest.h>

#include "users/Speciality.h"
#include "users/UsersFixture.h"

namespace {

// Checks that creating, removing and editing roles keep the tree intact. The tree is stored as a
// running ORDER_NUM over the roles of both specialities plus a LAYER for depth, so a subtree is
// the run of deeper roles right after its top. A creation or removal therefore has to renumber
// roles beyond its own branch and even beyond its speciality. The tests read the tree back as
// pairs of id and layer in that order, and compare snapshots where a call must change nothing.
class RoleTreeTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        // A second speciality after TJ: roles 4, 5 and 6.
        ASSERT_EQ(SpecialityCreate(R"({"SPE_CODE":"GY","SPE_NAME":"工业"})"),
                  R"({"state":"1","SPE_CODE":"GY","SPE_NAME":"工业"})");
    }

    // Sends a "spe_code" on purpose, so each creation also shows that the value is not used. The
    // name goes into the JSON unescaped and must not contain a double quote or backslash.
    std::string Create(const std::string& parent, const std::string& name) {
        return RoleRightCreateRole(R"({"parent_id":")" + parent + R"(","role_name":")" + name +
                                   R"(","ROLE_INFO":"说明","spe_code":"ignored"})");
    }
};

TEST_F(RoleTreeTest, ChildrenGoAfterTheParentsSubtreeAndShiftEverySpeciality) {
    ASSERT_EQ(Tree(), "1:1 2:1 3:1 4:1 5:1 6:1");
    EXPECT_EQ(Create("1", "甲"), R"({"state":"1","value":"成功","role_id":"7"})");
    EXPECT_EQ(Create("1", "乙"), R"({"state":"1","value":"成功","role_id":"8"})");
    EXPECT_EQ(Create("7", "甲一"), R"({"state":"1","value":"成功","role_id":"9"})");
    // Role 9 stands right after its parent 7 and before 8, although it was created last.
    EXPECT_EQ(Tree(), "1:1 7:2 9:3 8:2 2:1 3:1 4:1 5:1 6:1");
    // Role 4 of the second speciality started at 4 and was pushed back once by each of the three
    // creations.
    EXPECT_EQ(Rows("select ORDER_NUM from US_ROLE where ROLE_ID=4"), "7");
    // A child takes its parent's speciality; the page's "spe_code" plays no part.
    EXPECT_EQ(Rows("select SPE_CODE, ROLE_NAME, ROLE_INFO, ROLE_TYPE from US_ROLE where ROLE_ID=9"),
              "TJ|甲一|说明|");
    // Under the last role of the table nothing moves.
    Env().SetSpecCode("GY");
    EXPECT_EQ(Create("6", "丙"), R"({"state":"1","value":"成功","role_id":"10"})");
    EXPECT_EQ(Tree(), "1:1 7:2 9:3 8:2 2:1 3:1 4:1 5:1 6:1 10:2");
    EXPECT_EQ(Rows("select SPE_CODE, ORDER_NUM from US_ROLE where ROLE_ID=10"), "GY|10");
}

TEST_F(RoleTreeTest, RefusedCreationsWriteNothing) {
    // This role must exist before the snapshot, because the first refused case repeats its name.
    // That case uses another parent, so the name is compared beyond the siblings.
    ASSERT_EQ(Create("1", "甲"), R"({"state":"1","value":"成功","role_id":"7"})");
    std::string before = Snapshot();
    struct Case {
        const char* parameter;
        const char* reply;
    } cases[] = {
        {R"({"parent_id":"2","role_name":"甲"})", R"({"state":"0","value":"角色名已存在"})"},
        {R"({"role_name":"新"})", R"({"state":"0"})"},
        {R"({"parent_id":"99","role_name":"新"})", R"({"state":"0"})"},
        {R"({"parent_id":"1' or '1'='1","role_name":"新"})", R"({"state":"0"})"},
        {R"({"parent_id":"1","role_name":"新","NO_SUCH_COLUMN":"x"})", R"({"state":"0"})"},
        {R"({"parent_id":"1","role_name":"新","ORDER_NUM":"1"})", R"({"state":"0"})"},
        {R"({"parent_id":"1","role_name":"新","ROLE_NAME) values(1);--":"x"})", R"({"state":"0"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoleRightCreateRole(c.parameter), c.reply) << c.parameter;
        EXPECT_EQ(Snapshot(), before) << c.parameter;
    }
    // A quote in a name is a name like any other.
    EXPECT_EQ(Create("1", "O'Neil"), R"({"state":"1","value":"成功","role_id":"8"})");
    EXPECT_EQ(Rows("select ROLE_NAME from US_ROLE where ROLE_ID=8"), "O'Neil");
    EXPECT_EQ(Create("1", "O'Neil"), R"({"state":"0","value":"角色名已存在"})");
}

TEST_F(RoleTreeTest, RemovingARoleRemovesItsSubtreeAndClosesTheGap) {
    Create("1", "甲");      // 7
    Create("7", "甲一");    // 8
    Create("8", "甲一一");  // 9
    Create("1", "乙");      // 10
    ASSERT_EQ(Tree(), "1:1 7:2 8:3 9:4 10:2 2:1 3:1 4:1 5:1 6:1");
    // Roles 7 to 10 each get a right and a member, so the removal can be seen to clear both tables
    // for the subtree and leave role 10's rows.
    for (const char* role : {"7", "8", "9", "10"}) {
        Env().insertDB(
            std::string("insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT) values(") + role +
            ",2,'x'); insert into RL_USR_ROLE values(" + role + ",5)");
    }
    // The subtree of 7 (layer 2) runs over 8 and 9 and ends at 10, which is at layer 2 again.
    // Three roles go, and role 10 moves from place 5 to 2.
    EXPECT_EQ(RoleRightRemoveRole(R"({"ROLE_ID":"7"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Tree(), "1:1 10:2 2:1 3:1 4:1 5:1 6:1");
    // Ten roles less three must leave the numbers 1 to 7 without a gap, since later insertions
    // count on a continuous sequence.
    EXPECT_EQ(Rows("select group_concat(ORDER_NUM) from (select ORDER_NUM from US_ROLE order by ORDER_NUM)"),
              "1,2,3,4,5,6,7");
    EXPECT_EQ(Rows("select ROLE_ID from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=2"), "10");
    EXPECT_EQ(Rows("select ROLE_ID from RL_USR_ROLE"), "10");
    // A role that does not exist removes nothing else.
    EXPECT_EQ(RoleRightRemoveRole(R"({"ROLE_ID":"77"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Tree(), "1:1 10:2 2:1 3:1 4:1 5:1 6:1");
    EXPECT_EQ(RoleRightRemoveRole(R"({"ROLE_ID":""})"), R"({"state":"0"})");
}

// A page may send back the tree columns as long as they hold the role's present values: LAYER 1
// and TJ pass here. A different layer, place or speciality is refused, because it would move the
// role without renumbering the others.
TEST_F(RoleTreeTest, ModifyingWritesColumnsButKeepsTheTreePlace) {
    EXPECT_EQ(RoleRightModifyRole(R"({"ROLE_ID":"2","ROLE_INFO":"二级","LAYER":"1","spe_code":"TJ"})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select ROLE_INFO, LAYER, ORDER_NUM from US_ROLE where ROLE_ID=2"), "二级|1|2");
    std::string before = Snapshot();
    for (const char* parameter :
         {R"({"ROLE_ID":"2","LAYER":"3"})", R"({"ROLE_ID":"2","ORDER_NUM":"9"})",
          R"({"ROLE_ID":"2","SPE_CODE":"GY"})", R"({"ROLE_ID":"2","NO_SUCH":"x"})", R"({"ROLE_INFO":"x"})"}) {
        EXPECT_EQ(RoleRightModifyRole(parameter), R"({"state":"0"})") << parameter;
        EXPECT_EQ(Snapshot(), before) << parameter;
    }
}

TEST_F(RoleTreeTest, ListsTheAskedColumnsOfASpecialityInPreOrder) {
    Create("1", "甲");
    // A column may be wrapped in its own array, as "layer" is. Role 7 comes before 2, so the order
    // is that of the tree and not of the ids.
    EXPECT_EQ(RoleRightFindRoleBySpec(R"({"SPE_CODE":"TJ","FIELD":["role_id","ROLE_NAME",["layer"]]})"),
              R"({"state":"1","value":[["1","专业管理员","1"],["7","甲","2"],["2","二级专业管理员","1"],)"
              R"(["3","综合用户","1"]]})");
    // A quote in the speciality is plain data that matches nothing, so the call succeeds with no
    // rows. Column names become part of the SQL, and an unknown one is refused below.
    EXPECT_EQ(RoleRightFindRoleBySpec(R"({"SPE_CODE":"TJ' or ''='","FIELD":["role_id"]})"),
              R"({"state":"1","value":[]})");
    EXPECT_EQ(RoleRightFindRoleBySpec(R"({"SPE_CODE":"TJ","FIELD":["role_id","1 from US_USER --"]})"),
              R"({"state":"0"})");
    // An empty column list gives an empty string, not a JSON reply, so a caller can't parse this
    // answer.
    EXPECT_EQ(RoleRightFindRoleBySpec(R"({"SPE_CODE":"TJ","FIELD":[]})"), "");
    EXPECT_EQ(RoleRightFindRoleBySpec(R"({"FIELD":["role_id"]})"), R"({"state":"0"})");
}

}  // namespace
