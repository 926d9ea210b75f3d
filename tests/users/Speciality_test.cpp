// Specialities with their first roles, menus and administrators.

#include "users/Speciality.h"

#include <gtest/gtest.h>

#include "users/RoleMenus.h"
#include "users/RoleTree.h"
#include "users/UsersFixture.h"

namespace {

using SpecialityTest = UsersFixture;

TEST_F(SpecialityTest, CreatingGivesThreeFirstRolesWithTheirMenus) {
    // This role takes id 4 and ORDER_NUM 4, so the roles of the new speciality must start at 5 in
    // both columns.
    RoleRightCreateRole(R"({"parent_id":"3","role_name":"子"})");  // 4, the last of the sequence
    // The reply is the parameter with the state put in front, members such as note included. The
    // braces inside the note must come back unharmed.
    EXPECT_EQ(SpecialityCreate(R"({"SPE_CODE":"GY","SPE_NAME":"工业","note":"x}{y"})"),
              R"({"state":"1","SPE_CODE":"GY","SPE_NAME":"工业","note":"x}{y"})");
    EXPECT_EQ(
        Rows("select ROLE_ID, ROLE_NAME, ROLE_TYPE, LAYER, ORDER_NUM, SPE_CODE, USR_ID from US_ROLE where "
             "SPE_CODE='GY' order by ROLE_ID"),
        "5|专业管理员|1|1|5|GY|0; 6|二级专业管理员|2|1|6|GY|0; 7|综合用户|3|1|7|GY|0");
    // SQLite answers each comparison as 1 or 0: role 5 holds kManagerMenu, 6 and 7 hold kRoleMenu.
    // Both menus are pasted between single quotes, so a quote in either constant would break this
    // query.
    EXPECT_EQ(Rows("select ROLE_ID, IF_DESIGNER, LAST_MODIFY > 1000000000000, RIGHT_CONTENT = '" +
                   std::string(kManagerMenu) + "', RIGHT_CONTENT = '" + kRoleMenu +
                   "' from RL_ROLE_RIGHT_CLS where ROLE_ID>4 order by ROLE_ID"),
              "5|1|1|1|0; 6|1|1|0|1; 7|1|1|0|1");
    // The parameter is no JSON and the list still comes. TJ stands before GY, so the rows are not
    // sorted by code.
    EXPECT_EQ(SpecialityList("ignored"),
              R"({"state":"1","field":["spe_code","spe_name"],"value":[["TJ","综合统计"],["GY","工业"]]})");

    std::string before = Snapshot();
    struct Case {
        const char* parameter;
        const char* reply;
    } const refused[] = {
        {R"({"SPE_CODE":"GY","SPE_NAME":"新"})", R"({"state":"0","value":"专业编码已经存在"})"},
        {R"({"SPE_CODE":"XX","SPE_NAME":"工业"})", R"({"state":"0","value":"专业名称已经存在"})"},
        {R"({"SPE_CODE":"X'X","SPE_NAME":"新"})", R"({"state":"0","value":"专业编码不正确"})"},
        {R"({"SPE_CODE":"../X","SPE_NAME":"新"})", R"({"state":"0","value":"专业编码不正确"})"},
        {R"({"SPE_NAME":"新"})", R"({"state":"0"})"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(SpecialityCreate(c.parameter), c.reply) << c.parameter;
        // Compared after each refusal, so that a failure names the parameter that changed a table.
        EXPECT_EQ(Snapshot(), before) << c.parameter;
    }
}

TEST_F(SpecialityTest, ChangingTheCodeTakesTheRolesAlong) {
    SpecialityCreate(R"({"SPE_CODE":"GY","SPE_NAME":"工业"})");
    EXPECT_EQ(
        SpecialityModify(
            R"({"oldJson":{"spe_code":"TJ","spe_name":"综合统计"},"newJson":{"spe_code":"ZH","spe_name":"综合"}})"),
        "{\"state\":\"1\",\n   \"spe_code\" : \"ZH\",\n   \"spe_name\" : \"综合\"\n}");
    EXPECT_EQ(Rows("select group_concat(ROLE_ID) from US_ROLE where SPE_CODE='ZH'"), "1,2,3");
    EXPECT_EQ(Rows("select count(*) from US_ROLE where SPE_CODE='TJ'"), "0");
    // A pair no speciality holds changes nothing.
    EXPECT_EQ(
        SpecialityModify(
            R"({"oldJson":{"spe_code":"GY","spe_name":"错"},"newJson":{"spe_code":"QQ","spe_name":"q"}})"),
        "{\"state\":\"1\",\n   \"spe_code\" : \"QQ\",\n   \"spe_name\" : \"q\"\n}");
    // One snapshot serves the three refusals that follow: a code that ZH already holds, a code
    // with a blank, and an oldJson without a name.
    std::string before = Snapshot();
    EXPECT_EQ(
        SpecialityModify(
            R"({"oldJson":{"spe_code":"GY","spe_name":"工业"},"newJson":{"spe_code":"ZH","spe_name":"q"}})"),
        R"({"state":"0","value":"专业编码已经存在"})");
    EXPECT_EQ(
        SpecialityModify(
            R"({"oldJson":{"spe_code":"GY","spe_name":"工业"},"newJson":{"spe_code":"a b","spe_name":"q"}})"),
        R"({"state":"0","value":"专业编码不正确"})");
    EXPECT_EQ(SpecialityModify(R"({"oldJson":{"spe_code":"GY"},"newJson":{"spe_code":"GZ","spe_name":"q"}})"),
              R"({"state":"0"})");
    EXPECT_EQ(Snapshot(), before);
    // Only the name changes: the roles stay.
    EXPECT_EQ(
        SpecialityModify(
            R"({"oldJson":{"spe_code":"GY","spe_name":"工业"},"newJson":{"spe_code":"GY","spe_name":"综合"}})"),
        "{\"state\":\"1\",\n   \"spe_code\" : \"GY\",\n   \"spe_name\" : \"综合\"\n}");
    // A speciality that keeps its own code is not refused as a duplicate of itself.
    EXPECT_EQ(Rows("select count(*) from US_ROLE where SPE_CODE='GY'"), "3");
}

TEST_F(SpecialityTest, RemovingTakesRolesRightsAndLinks) {
    SpecialityCreate(R"({"SPE_CODE":"GY","SPE_NAME":"工业"})");
    // The values are role, then user: user 5 is linked to role 1 of TJ and role 4 of GY, so one
    // link must go with TJ and the other stay.
    Env().insertDB("insert into RL_USR_ROLE values(1,5); insert into RL_USR_ROLE values(4,5)");
    EXPECT_EQ(SpecialityRemove(R"({"spe_code":"TJ"})"), R"({"state":"1","spe_code":"TJ"})");
    EXPECT_EQ(Rows("select group_concat(ROLE_ID) from US_ROLE"), "4,5,6");
    EXPECT_EQ(Rows("select group_concat(distinct ROLE_ID) from RL_ROLE_RIGHT_CLS"), "4,5,6");
    EXPECT_EQ(Rows("select ROLE_ID from RL_USR_ROLE"), "4");
    EXPECT_EQ(Rows("select SPE_CODE from US_SPECIALITY"), "GY");
    // Pasted unescaped into a quoted condition, this code would make it true for every row. Taken
    // as a plain value it matches no speciality, which is still answered with state 1, and GY
    // stays.
    EXPECT_EQ(SpecialityRemove(R"({"spe_code":"GY' or ''='"})"), R"({"state":"1","spe_code":"GY' or ''='"})");
    EXPECT_EQ(Rows("select SPE_CODE from US_SPECIALITY"), "GY");
    EXPECT_EQ(SpecialityRemove("{}"), R"({"state":"0"})");
    std::string error;
    EXPECT_EQ(GetSpecialityName("GY", error), "工业");
    // An unknown code gives an empty name and puts the reason in error.
    EXPECT_EQ(GetSpecialityName("TJ", error), "");
    EXPECT_EQ(error, "获取专业名称失败");
}

TEST_F(SpecialityTest, AdministratorsAreTheUsersOfTheManagerRole) {
    Env().insertDB("insert into US_MGT_LEVEL values('11','省一',' ',2,2)");
    AddUser("3", 2, "ann");
    AddUser("7", 2, "bob");
    AddUser("8", 3, "cid");
    // Dan and eve are of class 2 like ann and bob, but not at the top level " " that AddUser gives
    // by default; cid is at the top but of class 3. The candidate search below must leave out all
    // three.
    AddUser("9", 2, "dan", "11");
    AddUser("10", 2, "eve", "none");
    EXPECT_EQ(SpecialitySaveAdmins(R"({"spe_code":"TJ","value":[["3"],["7"]]})"), R"({"state":"1"})");
    EXPECT_EQ(
        SpecialityFindAdmins(R"({"spe_code":"TJ"})"),
        R"({"state":"1","field":["usr_id","login_name","usr_name","mgt_level_name","unit_name"],"value":[)"
        R"(["3","ann","ann名","全国","ann单位"],["7","bob","bob名","全国","bob单位"]]})");
    // Ids may come bare or, as above, each in an array of its own. Saving replaces the whole list:
    // 3 goes, 7 stays and 10 is added.
    EXPECT_EQ(SpecialitySaveAdmins(R"({"spe_code":"TJ","value":["7","10"]})"), R"({"state":"1"})");
    EXPECT_EQ(Rows("select group_concat(USR_ID) from RL_USR_ROLE where ROLE_ID=1"), "7,10");
    EXPECT_EQ(SpecialitySaveAdmins(R"({"spe_code":"NONE","value":["7"]})"), R"({"state":"0"})");
    EXPECT_EQ(SpecialitySaveAdmins(R"({"spe_code":"TJ","value":"[["})"), R"({"state":"0"})");
    // An empty array is a valid list and clears the role, whereas the string in the call before is
    // refused.
    EXPECT_EQ(SpecialitySaveAdmins(R"({"spe_code":"TJ","value":[]})"), R"({"state":"1"})");
    EXPECT_EQ(Rows("select count(*) from RL_USR_ROLE"), "0");

    // Candidates: users of class 2 at the top level.
    EXPECT_EQ(
        SpecialityFindNoAssignUsers(
            R"({"fields":["usr_id","login_name"],"condition":[["usr_name","like","%名"]],"SortItem":["usr_id"],"Desc":"1"})"),
        R"({"state":"1","field":["usr_id","login_name"],"value":[["7","bob"],["3","ann"]]})");
    // The condition's text is compared as one value and equals no id. Without rows the reply's
    // field list is empty too.
    EXPECT_EQ(SpecialityFindNoAssignUsers(R"({"fields":["usr_id"],"condition":[["usr_id","=","1 or 1=1"]]})"),
              R"({"state":"1","field":[],"value":[]})");
    EXPECT_EQ(SpecialityFindNoAssignUsers(R"({"fields":["login_pwd"]})"), R"({"state":"0"})");
    EXPECT_EQ(SpecialityFindNoAssignUsers(R"({"fields":["usr_id"],"condition":[["usr_id","; drop","1"]]})"),
              R"({"state":"0"})");
}

}  // namespace
