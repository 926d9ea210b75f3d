// The management-level code rule and the read commands of the level tree.

#include <gtest/gtest.h>

#include <string>

#include "mgtlevel/MgtLevelCode.h"
#include "mgtlevel/MgtLevelQueries.h"
#include "support/EnvFixture.h"
#include "support/LevelTree.h"

namespace {

// Every test starts from the same rows: the seven levels of the small tree (blank, 11, 1101,
// 110101, 1102, 12, 1201) and a user 5 who logs in as bj and stands at level 11. The base SetUp
// has to run first, since the two inserts need its open database.
class MgtLevelQueriesTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        AddSmallLevelTree();
        ASSERT_EQ(Env().insertDB("insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, MGT_LEVEL) values "
                                 "(5, 2, 'bj', '11')"),
                  0);
    }

    // The codes of the subtree statement of a level, joined by "|"; "failed" when a read fails.
    std::string Codes(const std::string& code) {
        // The statement is run only when it could be built. Both failures give "failed", which
        // keeps them apart from "", the result of a read that worked and found no level.
        std::string sql;
        RowList rows;
        if (!BuildMgtLevelSubtreeQuery(code, sql) || !Env().tryGetRows(sql, rows))
            return "failed";
        std::string codes;
        // The separator goes before each code but the first, so the blank top level stays visible:
        // " |11" starts with the code " ".
        for (size_t r = 0; r < rows.size(); ++r)
            codes += (r ? "|" : "") + rows[r][0];
        return codes;
    }

    // The user's level; "failed" when it cannot be read.
    std::string Level(const std::string& userId) {
        // The start value "x" tells a call that succeeds without setting the level from one that
        // sets it to "", the answer for an unknown user.
        std::string level = "x";
        return ReadUserMgtLevel(userId, level) ? level : "failed";
    }
};

// The closing brace is left off on purpose, so that a test can append either "}" or a condition
// member and then the brace.
constexpr const char* kCodeList = R"({"fields":["mgt_level_code"],"SortItem":["order_num"],"Desc":"0")";

}  // namespace

TEST(MgtLevelCodeRule, LengthsFollowTheWidths) {
    struct Case {
        const char* code;
        const char* widths;
        int layer;  // -1: invalid
    };
    // Each digit of the widths is the number of characters its layer adds. "022233" allows lengths
    // 0, 2, 4, 6, 9 and 12, so 110101 (2+2+2) is layer 3 and the code of 13 characters fits none.
    // In "0202" the layer of width 0 adds nothing: length 2 counts as layer 1, the first that
    // reaches it, and length 4 as layer 3.
    const Case cases[] = {
        {" ", "022233", 0},
        {"", "022233", 0},
        {"11", "022233", 1},
        {"1101", "022233", 2},
        {"110101", "022233", 3},
        {"110101001", "022233", 4},
        {"110101001001", "022233", 5},
        {"1", "022233", -1},
        {"123", "022233", -1},
        {"1101010010011", "022233", -1},
        {"1a", "022233", -1},
        {" 1", "022233", -1},
        {"  ", "022233", -1},
        {"11", "0202", 1},
        {"1111", "0202", 3},
    };
    for (const Case& c : cases) {
        // An invalid code has to leave -1 here, so a rejected code can never hand its caller a
        // usable layer.
        int layer = -1;
        EXPECT_EQ(ValidateMgtLevelCode(c.code, c.widths, layer), c.layer >= 0) << c.code << " " << c.widths;
        EXPECT_EQ(layer, c.layer) << c.code << " " << c.widths;
    }
}

TEST_F(MgtLevelQueriesTest, UserLevelAndSubtreeStatements) {
    EXPECT_EQ(Level("5"), "11");
    EXPECT_EQ(Level("0"), " ");
    EXPECT_EQ(Level("99"), "");
    // A user id that is not a plain number finds nobody. Were it pasted into the statement, the
    // condition would match every user.
    EXPECT_EQ(Level("0 or 1=1"), "");

    EXPECT_EQ(Codes(" "), " |11|1101|110101|1102|12|1201");
    EXPECT_EQ(Codes("11"), "11|1101|110101|1102");
    EXPECT_EQ(Codes("1101"), "1101|110101");
    EXPECT_EQ(Codes("110101"), "110101");
    EXPECT_EQ(Codes("1201"), "1201");
    EXPECT_EQ(Codes("99"), "");
    EXPECT_EQ(Codes("11' or '1'='1"), "");

    // A read that fails is no missing user or level: the listing of the user's levels fails with it.
    Env().SetCurrentUserID("5");
    // Each of the first five statements of the command is made to fail in turn, and none of the
    // failures may shorten the list or look like a user without levels.
    for (long long k = 1; k <= 5; ++k) {
        SCOPED_TRACE("statement " + std::to_string(k));
        ArmStatementFault(Env().connection.GetFilePath(), k, StatementFault::IoError);
        const std::string reply = MgtlevelFindMgtLevels("");
        DisarmStatementFault();
        EXPECT_EQ(reply, "");
    }
    // The layer in the reply runs one above that of ValidateMgtLevelCode: 11 is 2 here and 1
    // there.
    EXPECT_EQ(MgtlevelFindMgtLevels(""),
              R"({"state":"1","field":["mgt_level_code","layer","mgt_level_name"],"value":[)"
              R"(["11","2","北京"],["1101","3","东城"],["110101","4","东华门"],["1102","3","西城"]]})");
}

TEST_F(MgtLevelQueriesTest, LevelsUnderTheLoginUserAndUnderTheCurrentLevel) {
    Env().SetLoginName("bj");
    Env().SetManagementLevelCode("1101");
    const std::string list = std::string(kCodeList) + "}";
    // The same list request gives two scopes. This command starts from the level of the login user
    // bj (11, four codes), the next from the session's current level (1101, two codes).
    EXPECT_EQ(MgtlevelFindMgtLevelsByLoginUser(list),
              R"({"state":"1","field":["mgt_level_code"],"value":[["11"],["1101"],["110101"],["1102"]]})");
    EXPECT_EQ(MgtlevelFindMgtLevelByCurMgtLevel(list),
              R"({"state":"1","field":["mgt_level_code"],"value":[["1101"],["110101"]]})");

    // A layer condition of -1 stands for any layer; any other layer filters.
    EXPECT_EQ(
        MgtlevelFindMgtLevelsByLoginUser(std::string(kCodeList) + R"(,"condition":[["LAYER","=","-1"]]})"),
        R"({"state":"1","field":["mgt_level_code"],"value":[["11"],["1101"],["110101"],["1102"]]})");
    // The conditions add up: like 11% keeps 11, 1101, 110101 and 1102, the -1 drops out, and layer
    // 3 leaves 1101 and 1102.
    EXPECT_EQ(MgtlevelFindMgtLevelsByLoginUser(std::string(kCodeList) +
                                               R"(,"condition":[["mgt_level_code","like","11%"],)"
                                               R"(["layer","=","-1"],["layer","=", "3"]]})"),
              R"({"state":"1","field":["mgt_level_code"],"value":[["1101"],["1102"]]})");

    // The blank top level lists the whole tree; a session without a user has no level.
    Env().SetManagementLevelCode(" ");
    EXPECT_EQ(MgtlevelFindMgtLevelByCurMgtLevel(list),
              R"({"state":"1","field":["mgt_level_code"],"value":[[" "],["11"],["1101"],["110101"],["1102"],)"
              R"(["12"],["1201"]]})");
    Env().SetLoginName("nobody");
    EXPECT_EQ(MgtlevelFindMgtLevelsByLoginUser(list),
              R"({"state":"0","value":"获取当前用户管理级别失败！"})");

    // Names and values from the page never reach the statement unchecked.
    Env().SetLoginName("bj");
    // A field that is no plain name refuses the whole request with state 0, while a bad condition
    // value, as in the next call, gives state 1 with empty lists.
    EXPECT_EQ(MgtlevelFindMgtLevelsByLoginUser(R"({"fields":["mgt_level_code from US_USER --"]})"),
              R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(MgtlevelFindMgtLevelsByLoginUser(std::string(kCodeList) +
                                               R"(,"condition":[["mgt_level_code","=","x' or '1'='1"]]})"),
              R"({"state":"1","field":[],"value":[]})");
}

TEST_F(MgtLevelQueriesTest, CheckOfOneLevelAgainstTheCurrentLevel) {
    // This test has set no current level yet, and the answer is then an empty string instead of
    // JSON.
    EXPECT_EQ(MgtLevelCheckAndGetMgt(R"({"mgt_level_code":"1101"})"), "");
    Env().SetManagementLevelCode("11");
    EXPECT_EQ(MgtLevelCheckAndGetMgt(R"({"MGT_LEVEL_CODE":"1101"})"),
              R"({"state":"1","isRight":"1","mgt_level_code":"1101","mgt_level_name":"东城","layer":"3",)"
              R"("order_num":"3","smgt_level_code":"11"})");
    // A level outside the current subtree is still described in full; only isRight turns to 0.
    EXPECT_EQ(MgtLevelCheckAndGetMgt(R"({"mgt_level_code":"1201"})"),
              R"({"state":"1","isRight":"0","mgt_level_code":"1201","mgt_level_name":"和平","layer":"3",)"
              R"("order_num":"7","smgt_level_code":"12"})");
    // A code that matches no level is a valid question with an empty answer, state 1. Only an
    // empty or absent code counts as a wrong parameter, state 0.
    const std::string none =
        R"({"state":"1","isRight":"0","mgt_level_code":"","mgt_level_name":"","layer":"","order_num":"",)"
        R"("smgt_level_code":""})";
    EXPECT_EQ(MgtLevelCheckAndGetMgt(R"({"mgt_level_code":"1103"})"), none);
    EXPECT_EQ(MgtLevelCheckAndGetMgt(R"({"mgt_level_code":"11' or '1'='1"})"), none);
    EXPECT_EQ(MgtLevelCheckAndGetMgt(R"({"mgt_level_code":""})"),
              R"({"state":"0","value":"传入参数不正确"})");
    EXPECT_EQ(MgtLevelCheckAndGetMgt("{}"), R"({"state":"0","value":"传入参数不正确"})");
    // Under the blank top level every level is right.
    Env().SetManagementLevelCode(" ");
    // The first 26 characters end right after the value of isRight, so the level's other fields
    // are left out of the comparison.
    EXPECT_EQ(MgtLevelCheckAndGetMgt(R"({"mgt_level_code":"1201"})").substr(0, 26),
              R"({"state":"1","isRight":"1")");
}

TEST_F(MgtLevelQueriesTest, InitialisedOnceTheMirrorHasRows) {
    // The answer depends on whether IN_INDICATOR holds rows; the parameter has no influence, as ""
    // and "anything" show.
    EXPECT_EQ(MainPageIsSystemInIntial(""), R"({"state":"1","value":"1"})");
    ASSERT_EQ(Env().deleteDB("delete from IN_INDICATOR"), 0);
    EXPECT_EQ(MainPageIsSystemInIntial("anything"), R"({"state":"1","value":"0"})");
}
