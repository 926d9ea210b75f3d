// Main and sub table types: when a link is in force, and what the lookups and listings give with the
// main/sub switch on.

#include "forms/MainSubRelations.h"

#include <gtest/gtest.h>

#include "users/UsersFixture.h"

namespace {

class MainSubRelationsTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        Env().prefs.isMainSubTable = true;
        // Main type M (monthly) with forms 1 and 2, yearly main type Y with form 3, monthly sub type S at
        // its third month with form 4. Role 1 may use forms 1, 2, 3 and 4.
        Exec(
            "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD) values "
            "(1, 'M', 'YB', '201001'), (2, 'Y', 'NB', '2010'), (3, 'S', 'YB', '201003')");
        Exec(
            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, BEGIN_DATE, END_DATE) values "
            "(1, 'FM1', 'M', '201001', '201012'), (2, 'FM2', 'M', '201001', '201012'), "
            "(3, 'FY', 'Y', '2009', '2010'), (4, 'FS', 'S', '201001', '201012')");
        Exec(
            "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, "
            "'{\"field\":[\"form_id\"],\"value\":[[\"1\"],[\"2\"],[\"3\"],[\"4\"]]}')");
    }

    void Exec(const std::string& sql) { ASSERT_EQ(Env().updateDB(sql), 0) << Env().lastError(); }
    // What a look-up answers; "failed" when its read fails.
    static std::string Main(const std::string& form, const std::string& cell) {
        std::string main = "x";
        return TryGetMainFormCode(form, cell, main) ? main : "failed";
    }
    static std::string Relation(const std::string& form) {
        std::string relation = "x";
        return TryGetRelationIndOfForm(form, relation) ? relation : "failed";
    }
    static std::string Valid(const std::string& main, const std::string& sub) {
        bool valid = false;
        return TryIsMainFormValidAtSubPeriod(main, sub, valid) ? (valid ? "valid" : "lapsed") : "failed";
    }
    void SetForm(const char* code, const char* begin, const char* end) {
        Exec(std::string("update RE_FORM set BEGIN_DATE='") + begin + "', END_DATE='" + end +
             "' where FORM_CODE='" + code + "'");
    }
};

TEST_F(MainSubRelationsTest, LinkIsInForceWhenAMainFormCoversTheSubPeriod) {
    struct Case {
        const char* form;
        const char* begin;
        const char* end;
        const char* main;
        bool valid;
    } cases[] = {
        {"FM1", "201001", "201012", "M", true},  // same kind: the month itself
        {"FM1", "201001", "201002", "M", false},
        {"FY", "2009", "2010", "Y", true},  // other kinds: the year
        {"FY", "2011", "2012", "Y", false},
    };
    for (const Case& c : cases) {
        SetForm("FM2", "209901", "209912");
        SetForm(c.form, c.begin, c.end);
        EXPECT_EQ(Valid(c.main, "S"), c.valid ? "valid" : "lapsed")
            << c.form << " " << c.begin << "-" << c.end;
    }
    EXPECT_EQ(Valid("M", "NO_SUCH_TYPE"), "lapsed");
}

TEST_F(MainSubRelationsTest, LookupsFollowTheLinkAndItsCell) {
    Exec(
        "insert into RE_PRI_UNI_DEF (FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values ('S', 'M', "
        "'2,3,4,NINT')");
    EXPECT_EQ(Relation("FS"), "2,3,4,NINT");
    EXPECT_EQ(Main("FS", ""), "FM1");
    EXPECT_EQ(Main("FS", "2,3,4,NINT"), "FM1");
    EXPECT_EQ(Main("FS", "0,0,1,CCHAR"), "");
    std::string main;
    EXPECT_TRUE(TryGetMainFormCodeOfFormId("4", "", main));
    EXPECT_EQ(main, "FM1");
    EXPECT_EQ(Main("FS' or '1'='1", ""), "");

    // Every read of the link fails its caller rather than reading as no link: the look-ups, and the
    // listing, which answers the empty text of a failed statement.
    for (long long k = 1; k <= 3; ++k) {
        SCOPED_TRACE("statement " + std::to_string(k));
        ArmStatementFault(Env().connection.GetFilePath(), k, StatementFault::IoError);
        const std::string found = Main("FS", "");
        DisarmStatementFault();
        ArmStatementFault(Env().connection.GetFilePath(), k, StatementFault::IoError);
        const std::string listed = ReportRuleFindRelation(R"({"form_code":["FS"]})");
        DisarmStatementFault();
        EXPECT_EQ(found, "failed");
        EXPECT_NE(listed.rfind("{\"state\":\"1\"", 0), 0u) << listed;
    }
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
    EXPECT_EQ(Relation("FS"), "failed");
    DisarmStatementFault();

    // Two permitted main forms: the sub form is listed with each.
    EXPECT_EQ(ReportRuleFindRelation(R"({"form_code":["FS"]})"),
              R"({"state":"1","value":[["FS","FM1","2,3,4,NINT"],["FS","FM2","2,3,4,NINT"]]})");

    // A lapsed link: the lookups and the listing give nothing, the editing list still shows it.
    SetForm("FM1", "201101", "201112");
    SetForm("FM2", "201101", "201112");
    EXPECT_EQ(Main("FS", ""), "");
    EXPECT_EQ(ReportRuleFindRelation(R"({"form_code":["FS"]})"), R"({"state":"1","value":[]})");
    EXPECT_EQ(ReportRuleFindRelationForEdit(R"({"form_code":["FS"]})"),
              R"({"state":"1","value":[["FS","FM1","2,3,4,NINT"],["FS","FM2","2,3,4,NINT"]]})");
    // Lapsed sub types: those without a form at the main type's current period.
    std::string lapsed = "'X'";
    EXPECT_TRUE(GetLapsedSubTabTypeCodes(lapsed));
    EXPECT_EQ(lapsed, "'X'");
    SetForm("FS", "201101", "201112");
    EXPECT_TRUE(GetLapsedSubTabTypeCodes(lapsed));
    EXPECT_EQ(lapsed, "'X','S'");

    Env().prefs.isMainSubTable = false;
    SetForm("FM1", "201001", "201012");
    EXPECT_EQ(Main("FS", ""), "");
    EXPECT_EQ(Relation("FS"), "");
}

}  // namespace
