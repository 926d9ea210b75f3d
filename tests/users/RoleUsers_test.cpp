// The users of a role: adding, removing and listing them.

#include "users/RoleUsers.h"

#include <gtest/gtest.h>

#include "users/UsersFixture.h"

namespace {

// Checks who can become a member of a role, singly or by conditions, and who is listed as member
// or candidate. Suitability depends on the role's type and the user's class: classes 2 and 3 fit
// role 3, class 4 fits role 4. Candidates are further limited to the session's management level
// and those below it. The set-up spreads four users over classes and levels so that each limit
// shows in the result, and most checks compare the member ids that a call leaves.
class RoleUsersTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        // Replaces the levels by a small tree: 11 and 12 under the root ' ', and 1101 under 11.
        // Role 4 differs from the shipped roles by its type 4.
        Env().insertDB(
            "delete from US_MGT_LEVEL where MGT_LEVEL_CODE <> ' ';"
            "insert into US_MGT_LEVEL values('11','省一',' ',2,2); insert into US_MGT_LEVEL "
            "values('1101','市一','11',3,3);"
            "insert into US_MGT_LEVEL values('12','省二',' ',4,2);"
            "insert into US_ROLE(ROLE_ID,ROLE_NAME,SPE_CODE,ROLE_TYPE,LAYER,ORDER_NUM) "
            "values(4,'网报','TJ',4,1,4)");
        AddUser("11", 2, "ann", "11");
        AddUser("12", 3, "bob", "1101");
        AddUser("13", 2, "cid", "12");
        AddUser("14", 4, "dan", "11");
    }

    static std::string Members(const std::string& role) {
        return Rows("select USR_ID from RL_USR_ROLE where ROLE_ID=" + role + " order by USR_ID");
    }
};

TEST_F(RoleUsersTest, AddingAndRemovingListedUsers) {
    // User 12 is listed twice but added once, and an id wrapped in its own array counts like a
    // plain one.
    EXPECT_EQ(RoleRightCreateUsers(R"({"ROLE_ID":"3","USR_ID":["12","12",["13"]]})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Members("3"), "12; 13");
    EXPECT_EQ(RoleRightCreateUsers(R"({"ROLE_ID":"3","USR_ID":[]})"), R"({"state":"1"})");
    // Ids that are no whole numbers are refused before anything is written.
    EXPECT_EQ(RoleRightCreateUsers(R"({"ROLE_ID":"3","USR_ID":["11') ; delete from US_USER; --"]})"),
              R"({"state":"0"})");
    // User 14 is valid, but 1.5 beside it refuses the whole list. The later member list "12; 13"
    // shows that 14 was not added.
    EXPECT_EQ(RoleRightCreateUsers(R"({"ROLE_ID":"3","USR_ID":["14",1.5]})"), R"({"state":"0"})");
    EXPECT_EQ(Rows("select count(*) from US_USER"), "5");
    // The same holds for removal: 12 is a member and stays one, because the second id is no
    // number.
    EXPECT_EQ(RoleRightRemoveUsers(R"({"ROLE_ID":"3","USR_ID":["12","11') ; delete from US_USER; --"]})"),
              R"({"state":"0"})");
    EXPECT_EQ(Members("3"), "12; 13");
    // Ids may also be JSON numbers.
    EXPECT_EQ(RoleRightRemoveUsers(R"({"ROLE_ID":"3","USR_ID":[12]})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Members("3"), "13");
    EXPECT_EQ(RoleRightRemoveUsers(R"({"ROLE_ID":"3","USR_ID":[]})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(RoleRightRemoveUsers(R"({"ROLE_ID":"3"})"), R"({"state":"0"})");
    EXPECT_EQ(RoleRightCreateUsers(R"({"USR_ID":["12"]})"), R"({"state":"0"})");
}

TEST_F(RoleUsersTest, AddingEverySuitableUserByConditions) {
    RoleRightCreateUsers(R"({"ROLE_ID":"3","USR_ID":["11"]})");
    // The role_id condition does not decide the target or filter the users: 12 and 13 join role 3
    // although the condition says 9. User 11 is already a member and isn't added twice, and 14 is
    // left out by class.
    EXPECT_EQ(RoleRightCreateAllUsers(R"({"ROLE_ID":"3","condition":[["role_id","=","9"]]})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Members("3"), "11; 12; 13");
    EXPECT_EQ(RoleRightCreateAllUsers(R"({"ROLE_ID":"4","condition":[]})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Members("4"), "14");
    // Conditions are joined by "and", and the level can be matched by its name, which is stored in
    // another table. Only bob meets both.
    EXPECT_EQ(
        RoleRightCreateAllUsers(
            R"({"ROLE_ID":"2","condition":[["login_name","like","b%"],["mgt_level_name","=","市一"]]})"),
        R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Members("2"), "12");
    std::string before = Snapshot();
    // Operators and columns must be known ones, and a subquery is no value for "in". An unknown
    // role or a missing condition is refused as well. The third text needs its own raw string
    // delimiter, because it contains a closing bracket followed by a quote.
    for (const char* bad :
         {R"({"ROLE_ID":"2","condition":[["login_name","= 'x' or 1=1 or","x"]]})",
          R"({"ROLE_ID":"2","condition":[["no_such","=","x"]]})",
          R"j({"ROLE_ID":"2","condition":[["usr_id","in","(select USR_ID from US_USER)"]]})j",
          R"({"ROLE_ID":"99","condition":[]})", R"({"ROLE_ID":"2"})"})
        EXPECT_EQ(RoleRightCreateAllUsers(bad), R"({"state":"0"})") << bad;
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(RoleUsersTest, RemovingEveryMatchingMember) {
    RoleRightCreateUsers(R"({"ROLE_ID":"3","USR_ID":["11","12","13"]})");
    EXPECT_EQ(RoleRightRemoveAllUsers(
                  R"({"role_id":"3","condition":[["role_id","=","3"],["login_name","=","ann"]]})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Members("3"), "12; 13");
    // The quoted text is compared as a login name and matches nobody, so the call succeeds and
    // removes no one.
    EXPECT_EQ(RoleRightRemoveAllUsers(R"({"role_id":"3","condition":[["login_name","=","x' or '1'='1"]]})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Members("3"), "12; 13");
    EXPECT_EQ(RoleRightRemoveAllUsers(R"({"role_id":"3","condition":[["nope","=","1"]]})"),
              R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(RoleRightRemoveAllUsers(R"({"role_id":""})"), R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(Members("3"), "12; 13");
    // Without conditions every member is removed, whereas adding by conditions refuses a request
    // that lacks them.
    EXPECT_EQ(RoleRightRemoveAllUsers(R"({"role_id":"3"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Members("3"), "");
}

TEST_F(RoleUsersTest, ListingMembersAndCandidates) {
    RoleRightCreateUsers(R"({"ROLE_ID":"3","USR_ID":["11","12"]})");
    // The level name comes from the level table through the user's level code, so 1101 is shown as
    // 市一.
    EXPECT_EQ(
        RoleRightFindUsersByRole(
            R"({"fields":["usr_id","login_name","mgt_level_name"],"condition":[["role_id","=","3"]],"SortItem":["usr_id"],"Desc":"0"})"),
        R"({"state":"1","value":[["11","ann","省一"],["12","bob","市一"]]})");
    EXPECT_EQ(
        RoleRightFindUsersByRole(
            R"({"fields":["usr_id"],"condition":[["role_id","=","3"],["usr_name","=","x' or '1'='1"]]})"),
        R"({"state":"1","value":[]})");
    EXPECT_EQ(RoleRightFindUsersByRole(R"({"fields":["usr_id","LOGIN_PWD from US_USER --"]})"),
              R"({"state":"0"})");

    // Candidates: the suitable classes at and under the current level, not yet members.
    Env().SetManagementLevelCode("11");
    const char* candidates =
        R"({"fields":["usr_id","login_name","usr_cls_code"],"condition":[["role_id","=","3"]],"SortItem":["usr_id"],"Desc":"0"})";
    // Under level 11, ann and bob are members already, dan has the wrong class and cid belongs to
    // level 12. With no rows the reply leaves "field" empty too.
    EXPECT_EQ(RoleRightFindNoAssignUsers(candidates), R"({"state":"1","field":[],"value":[]})");
    // The blank root level covers the whole tree, which brings in cid from level 12.
    Env().SetManagementLevelCode(" ");
    EXPECT_EQ(RoleRightFindNoAssignUsers(candidates),
              R"({"state":"1","field":["usr_id","login_name","usr_cls_code"],"value":[["13","cid","2"]]})");
    // The spaces inside the condition show that the role id is found by parsing and doesn't depend
    // on the exact text.
    EXPECT_EQ(
        RoleRightFindNoAssignUsers(
            R"({"fields":["usr_id"],"condition":[ [ "role_id" , "=" , "4" ] ],"SortItem":["usr_id"],"Desc":"0"})"),
        R"({"state":"1","field":["usr_id"],"value":[["14"]]})");
    // As a LIKE pattern this code would match level 12 and list cid. The empty answer shows that
    // the underscore is taken literally.
    Env().SetManagementLevelCode("1_");
    EXPECT_EQ(RoleRightFindNoAssignUsers(candidates), R"({"state":"1","field":[],"value":[]})");
    EXPECT_EQ(RoleRightFindNoAssignUsers(R"({"fields":["usr_id"],"condition":[["role_id","=","3 or 1=1"]]})"),
              R"({"state":"0"})");
}

}  // namespace
