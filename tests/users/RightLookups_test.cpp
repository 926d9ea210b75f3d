// The right lookups that the business subsystems filter by.

#include "users/RightLookups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "users/UsersFixture.h"

namespace {

class RightLookupsTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        Env().SetUserRoleId("2");
        Env().SetCurrentUserID("5");
    }

    // What a lookup of the current role answers; "failed" when its read fails.
    static std::string List(bool (*lookup)(std::string&)) {
        std::string list = "x";
        return lookup(list) ? list : "failed";
    }
    static std::string RoleList(bool (*lookup)(const std::string&, std::string&), const std::string& role) {
        std::string list = "x";
        return lookup(role, list) ? list : "failed";
    }
    static std::string FormIds(const std::string& roles, bool withRelated) {
        std::string ids = "x";
        return GetPermittedFormIds(roles, withRelated, ids) ? ids : "failed";
    }
    static std::string Right(const std::string& role, const std::string& form, const std::string& right) {
        std::string value = "x";
        return TryGetRoleFormRight(role, form, right, value) ? value : "failed";
    }

    void Grant(const std::string& role, int rightClass, const std::string& content) {
        Env().deleteDB("delete from RL_ROLE_RIGHT_CLS where ROLE_ID=" + role +
                       " and RIGHT_CLS_ID=" + std::to_string(rightClass));
        Env().compileDB("insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT) values(?,?,?)",
                        {role, std::to_string(rightClass), content});
    }
};

TEST_F(RightLookupsTest, ListsOfTheRoleRights) {
    Grant("2", 3, R"({"field":["code","kind"],"value":[["A","1"],["B","2"],["C","1"],["D"],["E'x","2"]]})");
    Grant("2", 4, R"({"field":["id","kind"],"value":[["11","1"],["12","2"],["13","1"]]})");
    Grant("2", 6, R"({"field":["check_code","exec_right"],"value":[["K1","1"],["K2","0"]]})");
    Grant("2", 7, R"({"field":["id"],"value":[["5"],[""]]})");
    Grant("2", 8, R"({"field":["id"],"value":[["8"],["9"]]})");
    Grant("2", 2, R"({"field":["form_id"],"value":[["7"],["1) or (1=1"]]})");
    EXPECT_EQ(List(GetPermittedIndicatorSystemCodes), "'A','C'");
    EXPECT_EQ(List(GetPermittedIndicatorSetCodes), "'B','E''x'");
    EXPECT_EQ(List(GetPermittedRuleIds), "11,13");
    EXPECT_EQ(List(GetPermittedDesignFormIds), "12");
    EXPECT_EQ(List(GetCurrentRoleCheckCodes), "'K1','K2'");
    EXPECT_EQ(List(GetCurrentRoleSummaryTableIds), "5,");
    EXPECT_EQ(List(GetPermittedSummaryTableIds), "5");
    EXPECT_EQ(List(GetCurrentRoleCalcFormulaIds), "'8','9'");
    EXPECT_EQ(List(GetPermittedCalcFormulaIds), "8,9");
    // A stored id that is no number cannot change the statement it goes into.
    EXPECT_EQ(List(TryGetCurrentRoleFormIds), "7,'1) or (1=1'");
    Env().SetUserRoleId("");
    EXPECT_EQ(List(GetPermittedIndicatorSystemCodes), "");
    EXPECT_EQ(List(TryGetCurrentRoleFormIds), "");
    EXPECT_EQ(RoleList(GetRoleCheckCodes, "3"), "");
    Grant("3", 6, "not json");
    EXPECT_EQ(RoleList(GetRoleCheckCodes, "3"), "");

    // A list that cannot be read is no list of no rights; a statement built without a failure road of
    // its own gets one that fails.
    Env().SetUserRoleId("2");
    for (auto lookup : {GetPermittedIndicatorSystemCodes, GetPermittedRuleIds, GetCurrentRoleCheckCodes,
                        TryGetCurrentRoleFormIds, GetIndicatorSystemRightCondition}) {
        ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
        const std::string listed = List(lookup);
        DisarmStatementFault();
        EXPECT_EQ(listed, "failed");
    }
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
    const std::string unread = RightsListOrUnread(GetPermittedRuleIds);
    DisarmStatementFault();
    RowList rows;
    EXPECT_FALSE(Env().tryGetRows("select 1 where 1 in (" + unread + ")", rows));
}

TEST_F(RightLookupsTest, FormRightsAndPermittedForms) {
    Grant(
        "2", 2,
        R"({"field":["form_id","add_right","modify_right","delete_right","affirm_right","acceptance_right","rel_form"],)"
        R"("value":[["7","20","1","0","3","4",["7","9",["10","x"]]],["7","99","9","9","9","9",[]],["8"]]})");
    Grant("3", 2, R"({"field":["form_id"],"value":[["7"]]})");
    EXPECT_EQ(Right("2", "7", "add_right"), "20");
    EXPECT_EQ(Right("2", "7", "acceptance_right"), "4");
    EXPECT_EQ(Right("2", "7", "browse_right"), "");
    EXPECT_EQ(Right("2", "8", "add_right"), "");
    EXPECT_EQ(Right("2", "6", "add_right"), "");
    EXPECT_EQ(FormIds("2", false), "7,7,8");
    EXPECT_EQ(FormIds("2", true), "7,7,8,9,10");
    EXPECT_EQ(FormIds("3,2", false), "7,7,8,7");
    EXPECT_EQ(FormIds("3) or (1=1", false), "");

    Env().insertDB(
        "create table if not exists RE_FORM(FORM_ID INTEGER, FORM_CODE VARCHAR(20), FORM_NAME VARCHAR(60));"
        "insert into RE_FORM(FORM_ID, FORM_CODE, FORM_NAME) values(7,'T07','表七'); insert into "
        "RE_FORM(FORM_ID, FORM_CODE, FORM_NAME) values(8,'T''08','表八');"
        "insert into RE_FORM(FORM_ID, FORM_CODE, FORM_NAME) values(9,'T09','表九')");
    std::string codes;
    EXPECT_TRUE(GetPermittedFormCodes("2", false, codes));
    EXPECT_EQ(codes, "'T07','T''08'");
    EXPECT_EQ(RoleRightFindFormsByRole(R"({"FIELD":["FORM_CODE","form_name"]})"),
              R"({"state":"1","value":[["T07","表七"],["T'08","表八"]]})");
    EXPECT_EQ(RoleRightFindFormsByRole(R"j({"FIELD":["FORM_CODE","(select 1)"]})j"), R"({"state":"0"})");
    Env().SetUserRoleId("9");
    EXPECT_EQ(RoleRightFindFormsByRole(R"({"FIELD":["FORM_CODE"]})"), R"({"state":"1","value":[]})");
}

TEST_F(RightLookupsTest, IndicatorFiltersBindSpecialityManagersToTheirSpeciality) {
    Env().insertDB(
        "create table if not exists IN_ISYS(ISYS_CODE VARCHAR(20), CREATOR INTEGER);"
        "create table if not exists IN_INDICATOR_SET(ISET_CODE VARCHAR(20), CREATOR INTEGER);"
        "insert into IN_ISYS(ISYS_CODE, CREATOR) values('X',5); insert into IN_ISYS(ISYS_CODE, CREATOR) "
        "values('Y',6);"
        "insert into IN_INDICATOR_SET(ISET_CODE, CREATOR) values('S',5)");
    EXPECT_EQ(List(GetIndicatorSystemRightCondition), "ISYS_CODE in ('X')");
    EXPECT_EQ(List(GetIndicatorSetRightList), "('S')");
    Grant("2", 3, R"({"field":["code","kind"],"value":[["A","1"],["B","2"]]})");
    EXPECT_EQ(List(GetIndicatorSystemRightCondition), "ISYS_CODE in ('A','X')");
    EXPECT_EQ(List(GetIndicatorSetRightList), "('B','S')");
    Env().SetCurrentUserID("7");
    Grant("2", 3, "");
    EXPECT_EQ(List(GetIndicatorSystemRightCondition), "ISYS_CODE in ()");
    // TJ's administrator: every system and set but those of another speciality alone (Y is GY's, its
    // set T too; X is in none, a new system's parent in none either).
    Env().insertDB("insert into RL_SPE_ISYS(SPE_CODE, ISYS_CODE) values('GY','Y');"
                   "insert into IN_INDICATOR_SET(ISET_CODE, CREATOR) values('T',6);"
                   "insert into RL_ISET_ISYS(ISET_CODE, ISYS_CODE, ORDER_NUM) values('T','Y',1)");
    Env().SetUserRoleId("1");
    const auto codes = [this](const std::string& sql) {
        RowList rows;
        EXPECT_TRUE(Env().tryGetRows(sql, rows)) << sql;
        std::string text;
        for (const StringList& row : rows)
            text += row[0] + ";";
        return text;
    };
    const std::string systems = List(GetIndicatorSystemRightCondition);
    EXPECT_EQ(codes("select ISYS_CODE from (select ISYS_CODE from IN_ISYS union select 'NEW') where " + systems +
                    " order by 1"),
              "NEW;X;");
    EXPECT_EQ(codes("select ISET_CODE from IN_INDICATOR_SET where ISET_CODE in ('S','T') and ISET_CODE in " +
                    List(GetIndicatorSetRightList) + " order by 1"),
              "S;");
    Env().SetSpecCode("GY");
    EXPECT_EQ(codes("select ISET_CODE from IN_INDICATOR_SET where ISET_CODE in ('S','T') and ISET_CODE in " +
                    List(GetIndicatorSetRightList) + " order by 1"),
              "S;T;");
}

TEST_F(RightLookupsTest, RolesAndUsersThatReceiveAForm) {
    // Roles 1 and 3 of TJ hold form 7; role 4 of another speciality too.
    Grant("1", 2, R"({"field":["form_id"],"value":[["7"]]})");
    Grant("2", 2, R"(  {"field":["form_id"],"value":[["7"],["8"]]}  )");
    Grant("3", 2, R"({"field":["form_id"],"value":[["8"],["7"]]})");
    Env().insertDB(
        "insert into US_ROLE(ROLE_ID,SPE_CODE,LAYER,ORDER_NUM) values(4,'GY',1,4);"
        "insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT) values(4,2,'[[\"7\"]]');"
        "insert into RL_USR_ROLE values(1,11); insert into RL_USR_ROLE values(2,11);"
        "insert into RL_USR_ROLE values(2,12); insert into RL_USR_ROLE values(3,13);"
        "insert into RL_USR_ROLE values(4,14)");
    StringList roles;
    EXPECT_TRUE(GetRolesHoldingForm(roles, "7"));
    EXPECT_EQ(roles, (StringList{"2", "1", "3"}));
    roles.clear();
    EXPECT_TRUE(GetRolesHoldingForm(roles, ""));
    EXPECT_EQ(roles, (StringList{"2", "1", "3"}));
    StringList users;
    EXPECT_TRUE(GetFormReceiverUserIds(users, "8"));
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (StringList{"11", "12", "13"}));
    // Holders that cannot be read are no holders: the list says so, and appends nothing.
    for (long long k = 1; k <= 3; ++k) {
        SCOPED_TRACE("statement " + std::to_string(k));
        StringList partial;
        ArmStatementFault(Env().connection.GetFilePath(), k, StatementFault::IoError);
        const bool read = GetFormReceiverUserIds(partial, "");
        DisarmStatementFault();
        EXPECT_FALSE(read);
        EXPECT_TRUE(partial.empty());
    }
    Grant("2", 2, "   ");
    roles.clear();
    EXPECT_TRUE(GetRolesHoldingForm(roles, ""));
    EXPECT_EQ(roles, (StringList{"2"}));
    EXPECT_EQ(GetSpecialityRoleIds(), "select ROLE_ID from US_ROLE where SPE_CODE='TJ'");
}

}  // namespace
