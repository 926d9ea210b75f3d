// Copying a right class along the role tree.

#include "users/RoleInherit.h"

#include <gtest/gtest.h>

#include "users/RoleTree.h"
#include "users/Speciality.h"
#include "users/UsersFixture.h"

namespace {

// Checks how the row of one right class travels along the role tree, down to children or a whole
// subtree and up from a parent. The set-up builds a four-deep branch beside a short one, adds a
// second speciality, and gives seven roles distinct class 3 contents, so a copy shows by whose
// text a role holds afterwards. Tests call the copying functions with JSON parameters and compare
// the reply and the class 3 rows. Calls within a test build on the rows left by earlier ones, so
// their order matters.
class RoleInheritTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        // 1 ─ 4 ─ 5 ─ 6, 1 ─ 7; then the roles 2, 3 and the speciality GY (8, 9, 10).
        for (auto [parent, name] : {std::pair{"1", "甲"}, {"4", "乙"}, {"5", "丙"}, {"1", "丁"}})
            RoleRightCreateRole(std::string(R"({"parent_id":")") + parent + R"(","role_name":")" + name +
                                "\"}");
        SpecialityCreate(R"({"SPE_CODE":"GY","SPE_NAME":"工业"})");
        // The expected ids below depend on this exact tree. Each entry is a role id and its layer
        // in pre-order, so 4, 5, 6 and 7 are the subtree of role 1, and 2 follows it at layer 1.
        ASSERT_EQ(Tree(), "1:1 4:2 5:3 6:4 7:2 2:1 3:1 8:1 9:1 10:1");
        // Roles 3, 9 and 10 get no class 3 row, so they don't appear in the expected lists.
        for (const char* role : {"1", "4", "5", "6", "7", "2", "8"})
            Give(role, std::string("old") + role);
        Give("1", "giver");
    }

    // Deletes before inserting, so a second call for a role replaces its row. The fixed 5 and 77
    // let a test tell which columns a copy carries over.
    void Give(const std::string& role, const std::string& content) {
        Env().deleteDB("delete from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=3 and ROLE_ID=" + role);
        Env().compileDB(
            "insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT,IF_DESIGNER,LAST_MODIFY) "
            "values(?,3,?,5,77)",
            {role, content});
    }

    // "ROLE_ID=content" of class 3, in role id order.
    static std::string Class3() {
        return Rows(
            "select ROLE_ID || '=' || RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID=3 order by "
            "ROLE_ID");
    }
};

TEST_F(RoleInheritTest, ChildrenOrTheWholeSubtreeGetTheGiversRow) {
    EXPECT_EQ(RoleRightExtendChildRight(R"({"ROLE_ID":"1","RIGHT_CLS_ID":"3"})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Class3(), "1=giver; 2=old2; 4=giver; 5=old5; 6=old6; 7=giver; 8=old8");
    // The copy carries IF_DESIGNER (5) along but not LAST_MODIFY: the giver's 77 arrives as an
    // empty value.
    EXPECT_EQ(
        Rows("select IF_DESIGNER, LAST_MODIFY from RL_ROLE_RIGHT_CLS where ROLE_ID=4 and RIGHT_CLS_ID=3"),
        "5|");
    EXPECT_EQ(RoleRightExtendAllChildsRight(R"({"ROLE_ID":"4","RIGHT_CLS_ID":"3"})"),
              R"({"state":"1","value":"成功"})");
    // Fresh text is needed here, since roles 4 and 7 already hold "giver" and a second copy of it
    // would not show.
    Give("1", "newer");
    EXPECT_EQ(RoleRightExtendAllChildsRight(R"({"ROLE_ID":"1","RIGHT_CLS_ID":"3"})"),
              R"({"state":"1","value":"成功"})");
    // The roles after the subtree, of this speciality and the next, keep theirs.
    EXPECT_EQ(Class3(), "1=newer; 2=old2; 4=newer; 5=newer; 6=newer; 7=newer; 8=old8");
    EXPECT_EQ(RoleRightExtendAllChildsRight(R"({"ROLE_ID":"6","RIGHT_CLS_ID":"3"})"),
              R"({"state":"1","value":"成功"})");
    // A role without children is refused here, while the subtree call just above accepts the same
    // leaf and changes nothing.
    EXPECT_EQ(RoleRightExtendChildRight(R"({"ROLE_ID":"6","RIGHT_CLS_ID":"3"})"), R"({"state":"0"})");
    // A giver without the class leaves its receivers without it.
    EXPECT_EQ(RoleRightExtendChildRight(R"({"ROLE_ID":"5","RIGHT_CLS_ID":"4"})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(RoleRightExtendAllChildsRight(R"({"ROLE_ID":"7","RIGHT_CLS_ID":"3' or '1'='1"})"),
              R"({"state":"0"})");
    EXPECT_EQ(Class3(), "1=newer; 2=old2; 4=newer; 5=newer; 6=newer; 7=newer; 8=old8");
}

TEST_F(RoleInheritTest, ARoleTakesItsParentsRow) {
    EXPECT_EQ(RoleRightExtendParentRight(R"({"ROLE_ID":"6","RIGHT_CLS_ID":"3"})"),
              R"({"state":"1","value":"继承上级用户组成功"})");
    // Role 6 takes "old5" from its direct parent 5, not "giver" from the top of the branch.
    EXPECT_EQ(Class3(), "1=giver; 2=old2; 4=old4; 5=old5; 6=old5; 7=old7; 8=old8");
    // Role 9 stands at layer 1 and has no parent to take from; role 99 does not exist.
    EXPECT_EQ(RoleRightExtendParentRight(R"({"ROLE_ID":"9","RIGHT_CLS_ID":"3"})"), R"({"state":"0"})");
    EXPECT_EQ(RoleRightExtendParentRight(R"({"ROLE_ID":"99","RIGHT_CLS_ID":"3"})"), R"({"state":"0"})");
    EXPECT_EQ(RoleRightExtendParentRight(R"({"ROLE_ID":"6"})"), R"({"state":"0"})");
    // Without the parent's row the role ends without the class.
    EXPECT_EQ(RoleRightExtendParentRight(R"({"ROLE_ID":"6","RIGHT_CLS_ID":"6"})"),
              R"({"state":"1","value":"继承上级用户组成功"})");
    // Role 6 holds "old5" from the first call. With the parent's row gone, the next call must
    // remove that copy and not leave it stale.
    Env().deleteDB("delete from RL_ROLE_RIGHT_CLS where ROLE_ID=5 and RIGHT_CLS_ID=3");
    EXPECT_EQ(RoleRightExtendParentRight(R"({"ROLE_ID":"6","RIGHT_CLS_ID":"3"})"),
              R"({"state":"1","value":"继承上级用户组成功"})");
    EXPECT_EQ(Rows("select count(*) from RL_ROLE_RIGHT_CLS where ROLE_ID=6"), "0");
}

}  // namespace
