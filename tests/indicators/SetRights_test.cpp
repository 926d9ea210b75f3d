// Indicator rights applied: a user changes only the systems and sets its role was given or it made,
// while a speciality manager and the command line change any; the editing tree lists the same sets.

#include "indicators/SetRights.h"

#include <gtest/gtest.h>

#include <string>

#include "db/DatabaseHolder.h"
#include "indicators/IndicatorEditing.h"
#include "indicators/IndicatorSets.h"
#include "indicators/IndicatorSystems.h"
#include "json/JsonReply.h"
#include "users/UsersFixture.h"

namespace {

constexpr const char* kSetRightsSetRefused = R"({"state":"0","value":"您的角色没有这个指标集的权限"})";
constexpr const char* kSetRightsSystemRefused = R"({"state":"0","value":"您的角色没有这个指标体系的权限"})";

class SetRightsTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        AddUser("7", 3, "unit");
        for (const char* sql :
             {"insert into IN_ISYS (ISYS_CODE, ISYS_NAME, ISYS_TYPE, ORDER_NUM, LAYER, BEGIN_DATE, END_DATE, "
              "IF_PUBLIC, CREATOR) values ('S1', '甲', 1, 1, 1, 100, 900, 0, 9), ('S2', '乙', 1, 2, 1, 100, "
              "900, 0, 9)",
              "insert into RL_SPE_ISYS values ('TJ', 'S1'), ('TJ', 'S2')",
              "insert into RL_ISET_ISYS values ('A', 'S1', 1), ('B', 'S1', 2), ('C', 'S1', 3)",
              "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC, BEGIN_DATE, END_DATE, CREATOR) "
              "values ('A', '甲集', '[]', 100, 900, 9), ('B', '乙集', '[]', 100, 900, 9), ('C', '丙集', "
              "'[]', 100, 900, 7)",
              // Role 3 (not a manager) was given the system S1 and its set A.
              "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (3, 3, "
              "'{\"field\":[\"code\",\"kind\"],\"value\":[[\"S1\",\"1\"],[\"A\",\"2\"]]}')"})
            ASSERT_EQ(Env().insertDB(sql), 0) << sql;
    }

    void ActAs(const std::string& user, const std::string& role) {
        Env().SetCurrentUserID(user);
        Env().SetUserRoleId(role);
    }
};

TEST_F(SetRightsTest, AUserChangesWhatItsRoleWasGivenOrItMade) {
    struct Case {
        const char* user;
        const char* role;
        const char* set;
        const char* system;
        std::string setReply;
        std::string systemReply;
    } cases[] = {
        // The unit user: A given, C made; B and S2 neither.
        {"7", "3", "A", "S1", "", ""},
        {"7", "3", "C", "S1", "", ""},
        {"7", "3", "B", "S2", kSetRightsSetRefused, kSetRightsSystemRefused},
        // The same user in the manager's role, and the command line; the system user goes by its role.
        {"7", "1", "B", "S2", "", ""},
        {"", "", "B", "S2", "", ""},
        {"0", "3", "B", "S2", kSetRightsSetRefused, kSetRightsSystemRefused},
    };
    for (const Case& c : cases) {
        ActAs(c.user, c.role);
        EXPECT_EQ(RefuseSetWithoutRight(c.set), c.setReply) << c.user << "/" << c.role << " " << c.set;
        EXPECT_EQ(RefuseSystemWithoutRight(c.system), c.systemReply) << c.user << "/" << c.role << " " << c.system;
    }
}

TEST_F(SetRightsTest, TheCommandsRefuseASetOutsideTheRightsAndTheTreeHidesIt) {
    ActAs("7", "3");
    const std::string before = Rows("select * from IN_INDICATOR_SET2") + "/" + Rows("select * from IN_INDICATOR2");
    EXPECT_EQ(IndicatorCreateIndicator(
                  R"({"iset_code":"B","INDICATOR_ID":"","code":"N1","INDICATOR_NAME":"新","seq_num":"1","LAYER":"1"})"),
              kSetRightsSetRefused);
    EXPECT_EQ(IndicatorSetModifyIndicatorSet(
                  R"({"old_iset_code":"B","iset_code":"B","iset_name":"改","iset_cls_code":"","begin_date":"100","end_date":"900","p_isys_code":"S1"})"),
              kSetRightsSetRefused);
    EXPECT_EQ(IndicatorSetRemoveSet(R"({"iset_code":"B"})"), kSetRightsSetRefused);
    EXPECT_EQ(IndicatorSetCreateIndicatorSetBase(
                  R"({"ISET_CODE":"N","iset_name":"新集","P_ISYS_CODE":"S2","begin_date":"100","end_date":"900"})"),
              kSetRightsSystemRefused);
    EXPECT_EQ(Rows("select * from IN_INDICATOR_SET2") + "/" + Rows("select * from IN_INDICATOR2"), before);
    EXPECT_EQ(Rows("select count(*) from IN_INDICATOR_SET where ISET_CODE in ('B','N')"), "1");

    // The given set takes the edit.
    EXPECT_EQ(IndicatorCreateIndicator(
                  R"({"iset_code":"A","INDICATOR_ID":"","code":"N1","INDICATOR_NAME":"新","seq_num":"1","LAYER":"1"})"),
              R"({"state":"1","value":"添加成功"})");
    EXPECT_EQ(Rows("select ISET_CODE, CODE from IN_INDICATOR2"), "A|N1");

    // The editing tree: S1 with A (its working copy now) and C, never B; S2 not at all.
    const std::string tree = IndicatorSysFindIndicatorTree(R"({"ISCURSPEC":"0","if_all":"1"})", "1", "ForUpdate");
    EXPECT_NE(tree.find(R"("indRelation":{"field":["isys_code","iset_code"],"value":[["S1","A"],["S1","C"]]})"),
              std::string::npos)
        << tree;
    EXPECT_EQ(tree.find("\"S2\""), std::string::npos) << tree;
}

}  // namespace
