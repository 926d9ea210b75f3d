// Form rights of the current role around the current form of a table type, read back with python's
// strict json reader; the form lookups and the current-form rule they use.

#include "forms/FormRights.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/DatabaseHolder.h"
#include "forms/CurrentForm.h"
#include "forms/FormLookups.h"
#include "support/EnvFixture.h"
#include "support/StrictJson.h"
#include "util/Text.h"

namespace {

// Checks how a role's form rights are kept up to date when forms are granted, changed or removed,
// and the look-ups that lead from forms to table types. The rights are one JSON text per role,
// with a row for each table type keyed by the id of its current form, so a test changes the
// tables, calls a function and compares the whole text. The current form depends on the type's
// current period, which the last test moves back and forth. Injected read errors separate a failed
// read from one that finds nothing.
class FormRightsTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Exec(
            "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD) values "
            "(1,'T1','YB','201006'),"
            "(2,'T2','YB',' ')");
        // A and B overlap from 201007 on. In T1's period 201006 A alone is valid, and one month
        // later both are.
        Exec(
            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, BEGIN_DATE, END_DATE, DESIGN_STATE, "
            "STRU_DESC_BASIC) values (3,'A','T1','201001','209912',1,'{\"b\":1}'), "
            "(7,'B','T1','201007','209912',-1,''),"
            "(9,'C','T2','201001','209912',-2,'')");
        Env().SetCurrentUserID("0");
    }
    void Exec(const std::string& sql) { ASSERT_EQ(Env().updateDB(sql), 0) << sql; }
    // The role's class-2 content as python reads it (compact, members sorted).
    std::string Content(const std::string& role) {
        std::string content;
        bool found = false;
        EXPECT_TRUE(Env().tryGetFirstCell(
            "select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID=" + role + " and RIGHT_CLS_ID=2",
            content, found));
        return ReadWithStrictJson(content);
    }
};

// A fragment without its outer braces; the tests add them and the value list. It can stand first
// because the reader sorts members and "field" comes before "value". Its order is the order of the
// cells in a value row.
const std::string kFields =
    R"("field":["form_id","add_right","modify_right","delete_right","affirm_right","acceptance_right","rel_form"])";

TEST_F(FormRightsTest, GrantUpdateAndRemoval) {
    // the first form of a role: one row, the level value (7 - layer 1) * 2, the type's forms related
    EXPECT_EQ(GrantFormRightToCreatorRole("3", "", "3", "3"), 0);
    EXPECT_EQ(Content("3"), "{" + kFields + R"(,"value":[["3","20","1","1","12","12",["3","7"]]]})");
    // a row of another type stays; a second form of the type replaces the type's row
    Exec(
        "update RL_ROLE_RIGHT_CLS set "
        "RIGHT_CONTENT='{\"field\":[\"a\"],\"value\":[[\"9\",\"1\",\"x\"],[\"3\",\"20\"]]}' "
        "where ROLE_ID=3 and RIGHT_CLS_ID=2");
    // Form 7 is granted while 3 is the current form: the row stays keyed by 3 and names 7 among
    // the related forms.
    EXPECT_EQ(GrantFormRightToCreatorRole("7", "", "3", "3"), 0);
    // The old field list is replaced by the full one, but the row of form 9 keeps its three cells
    // untouched.
    EXPECT_EQ(Content("3"),
              "{" + kFields + R"(,"value":[["9","1","x"],["3","20","1","1","12","12",["3","7"]]]})");
    // the role already holds the current form: nothing written
    EXPECT_EQ(UpdateFormRightsOfTabType("T1", "", "3", "3"), 0);
    // With 7 as the current form the type's row is rewritten under 7, not added beside the old
    // one.
    EXPECT_EQ(UpdateFormRightsOfTabType("T1", "", "3", "7"), 0);
    EXPECT_EQ(Content("3"),
              "{" + kFields + R"(,"value":[["9","1","x"],["7","20","1","1","12","12",["3","7"]]]})");
    // a role without class-2 content cannot be updated
    EXPECT_EQ(UpdateFormRightsOfTabType("T1", "", "2", "3"), -1);
    // removing one of two forms, then the only one
    Exec("delete from RE_FORM where FORM_ID=7");
    // The form's own row must be deleted first, as above, since the related forms are those still
    // in the table: ["3","7"] becomes ["3"].
    EXPECT_EQ(UpdateFormRightsAfterFormRemoval("7", "T1", "", "3", "3"), 0);
    EXPECT_EQ(Content("3"),
              "{" + kFields + R"(,"value":[["9","1","x"],["3","20","1","1","12","12",["3"]]]})");
    Exec("delete from RE_FORM where FORM_ID=3");
    // An empty current form means the type has none left, so its row goes and nothing replaces it.
    // Form 9's row stays.
    EXPECT_EQ(UpdateFormRightsAfterFormRemoval("3", "T1", "", "3", ""), 0);
    EXPECT_EQ(Content("3"), "{" + kFields + R"(,"value":[["9","1","x"]]})");
}

// The user's level now has layer 6, so the level value is (7 - 6) * 2 = 2. It fills affirm_right
// and acceptance_right; the other rights do not depend on it.
TEST_F(FormRightsTest, LevelValueFollowsTheUsersLayer) {
    Exec("insert into US_MGT_LEVEL values ('110101','某地',' ',2,6)");
    Exec("update US_USER set MGT_LEVEL='110101' where USR_ID=0");
    EXPECT_EQ(GrantFormRightToCreatorRole("9", "", "3", "9"), 0);
    EXPECT_EQ(Content("3"), "{" + kFields + R"(,"value":[["9","20","1","1","2","2",["9"]]]})");
    Env().SetCurrentUserID("99");
    EXPECT_EQ(GrantFormRightToCreatorRole("9", "", "3", "9"), -1) << "a user without a level";
}

TEST_F(FormRightsTest, FormLookups) {
    // The text a look-up gives; "failed" when its read fails.
    auto look = [](bool (*lookup)(const std::string&, std::string&), const std::string& key) {
        // Starts with a text no look-up gives, so an expected empty answer proves that a miss
        // clears the value.
        std::string value = "x";
        return lookup(key, value) ? value : std::string("failed");
    };
    std::string error;
    std::string id;
    EXPECT_TRUE(GetTabTypeIdByFormCode("A", id, error));
    EXPECT_EQ(id, "1");
    EXPECT_EQ(error, "");
    // A miss still returns true, as the read itself worked; the empty id and the error text tell
    // of it.
    EXPECT_TRUE(GetTabTypeIdByFormCode("Z", id, error));
    EXPECT_EQ(id, "");
    EXPECT_EQ(error, "解析表样：根据表式获取表种失败");
    EXPECT_TRUE(GetTabTypeCodeByFormCode("A'Z", id, error));
    EXPECT_EQ(id, "");
    EXPECT_EQ(error, "获取表式A'Z的表种编码失败");
    for (const auto& [form, under] : {std::pair{"A", false}, {"B", true}, {"C", true}}) {
        // Starts as the opposite of the expected answer, so a flag left unset fails the test.
        bool underDesign = !under;
        EXPECT_TRUE(IsFormUnderDesign(form, underDesign));
        EXPECT_EQ(underDesign, under) << form;
    }
    // The codes are appended to what the list holds, hence the x in front. The malformed id in the
    // second call adds nothing; run as SQL, it would have brought in C.
    StringList codes = {"x"};
    EXPECT_TRUE(GetFormCodesOfTabTypeId("1", codes));
    EXPECT_TRUE(GetFormCodesOfTabTypeId("1 or 1=1", codes));
    EXPECT_EQ(codes, (StringList{"x", "A", "B"}));
    EXPECT_EQ(look(GetTabTypeCodeById, "2"), "T2");
    EXPECT_EQ(look(GetTabTypeCodeById, ""), "");
    EXPECT_EQ(look(GetTabTypeIdOfForm, "C"), "2");
    EXPECT_EQ(look(GetTabTypeCodeOfForm, "B"), "T1");
    EXPECT_EQ(look(GetFormIdOfFormCode, "B"), "7");
    EXPECT_EQ(look(GetFormCodeOfFormId, "9"), "C");
    EXPECT_EQ(look(GetFormCodeOfFormId, "9' or '1'='1"), "");
    EXPECT_EQ(look(GetFormStruDescBasic, "A"), "{\"b\":1}");
    // Differs from both possible answers without a stored maximum: 0 in a new database and -1 once
    // the row is gone.
    int64_t maxVid = -2;
    EXPECT_TRUE(GetMaxVid(maxVid));
    EXPECT_EQ(maxVid, 0);
    Exec("update KM_VID set MAX_VALUE=57");
    EXPECT_TRUE(GetMaxVid(maxVid));
    EXPECT_EQ(maxVid, 57);

    // A read that fails is no miss: every look-up says so, whatever a miss would have answered.
    const std::string file = Env().connection.GetFilePath();
    // Makes the next statement on the database file fail, and lifts the fault before returning so
    // that the following calls run normally.
    auto faulted = [&](const std::function<bool()>& lookup) {
        ArmStatementFault(file, 1, StatementFault::IoError);
        const bool ran = lookup();
        DisarmStatementFault();
        return ran;
    };
    bool under = false;
    EXPECT_FALSE(faulted([&] { return GetTabTypeIdByFormCode("A", id, error); }));
    EXPECT_FALSE(faulted([&] { return GetTabTypeCodeByFormCode("A", id, error); }));
    EXPECT_FALSE(faulted([&] { return IsFormUnderDesign("B", under); }));
    EXPECT_FALSE(faulted([&] { return GetFormCodesOfTabTypeId("1", codes); }));
    // These six share one signature. The key 2 does not matter, since the read fails before
    // anything could be found.
    for (auto lookup : {GetTabTypeCodeById, GetTabTypeIdOfForm, GetTabTypeCodeOfForm, GetFormIdOfFormCode,
                        GetFormCodeOfFormId, GetFormStruDescBasic})
        EXPECT_FALSE(faulted([&] { return lookup("2", id); }));
    EXPECT_FALSE(faulted([&] { return GetMaxVid(maxVid); }));

    Exec("delete from KM_VID");
    EXPECT_TRUE(GetMaxVid(maxVid));
    EXPECT_EQ(maxVid, -1);
}

TEST_F(FormRightsTest, CurrentFormOfATableType) {
    // The current form; "failed" when it cannot be read.
    auto current = [](const std::string& key, bool byCode, const std::string& extra) {
        // The x would show up in the result if a successful call left the id unset.
        std::string formId = "x";
        return TryFindCurrentFormOfTabType(key, byCode, extra, formId) ? formId : std::string("failed");
    };
    EXPECT_EQ(current("T1", true, ""), "3");
    Exec("update RE_TAB_TYPE set CUR_PERIOD='201007' where TAB_TYPE_ID=1");
    // Both forms are valid in 201007, and B, which begins later, is the one expected.
    EXPECT_EQ(current("T1", true, ""), "7");
    // Without byCode the key is a form id, not a type id: 3 is form A, and the answer is the
    // current form of A's type.
    EXPECT_EQ(current("3", false, ""), "7");
    // The extra text narrows the search as a further SQL condition. Without form 7, A is the valid
    // one again.
    EXPECT_EQ(current("T1", true, "and FORM_ID<>7"), "3");
    EXPECT_EQ(current("T2", true, ""), "") << "blank current period";
    EXPECT_EQ(current("3 or 1=1", false, ""), "");
    // Fails the first statement and then the second, so an error at either step must be reported
    // and not pass for a type without a current form.
    for (long long k = 1; k <= 2; ++k) {
        ArmStatementFault(Env().connection.GetFilePath(), k, StatementFault::IoError);
        EXPECT_EQ(current("T1", true, ""), "failed") << "statement " << k;
        DisarmStatementFault();
    }
    // Before both forms begin, so the answer is empty, but the call succeeds.
    Exec("update RE_TAB_TYPE set CUR_PERIOD='200912' where TAB_TYPE_ID=1");
    EXPECT_EQ(current("T1", true, ""), "");
}

}  // namespace
