// The set services that have no command of their own yet: the set lists of the indicator tree and of
// the searches, the date test against a system, the id keeping of a submission where the Part's
// numbering would hand out an id the working copy already holds, the check-out on a connection of its
// own and the submission as the rule-package import calls it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/DatabaseHolder.h"
#include "indicators/IndicatorLists.h"
#include "indicators/IndicatorSetCopies.h"
#include "indicators/IndicatorSets.h"
#include "indicators/IndicatorSystemServices.h"
#include "indicators/SetCheckOut.h"
#include "indicators/SetSubmission.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "support/EachStatementFault.h"
#include "support/EnvFixture.h"
#include "support/TestReads.h"
#include "users/UsersFixture.h"

namespace {

// Runs the set services against a small live set-up and compares their replies as exact text and
// the tables row by row. SetUp links four sets to four systems of two specialities, one public and
// one not in each, so that a rule on speciality or publicity shows in which codes come back. The
// revision tests build on each other's order of steps: a check-out fills the working tables
// IN_INDICATOR_SET2 and IN_INDICATOR2, the test edits those rows, and a submission carries them
// into the live tables. Two services are also run over a second connection to the same database
// file.
class IndicatorSetsTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        // The tests count on these contrasts: A_1 is in S1 (TJ, not public), P in S4 (TJ, public),
        // AB1 in S2 (GY, public) and C in S3 (GY, not public). A_1 alone ends at 200, so a date of
        // 300 drops it. The codes A_1 and AB1, and c_1 and cx1, differ just where "_" would stand
        // as a wildcard.
        for (const char* sql :
             {"insert into IN_ISYS (ISYS_CODE, ISYS_TYPE, ORDER_NUM, BEGIN_DATE, END_DATE, IF_PUBLIC) values "
              "('S1', 1, 1, 100, 900, 0), ('S2', 1, 2, 100, 900, 1), ('S3', 1, 3, 100, 900, 0), "
              "('S4', 1, 4, 100, 900, 1)",
              "insert into RL_SPE_ISYS values ('TJ', 'S1'), ('GY', 'S2'), ('GY', 'S3'), ('TJ', 'S4')",
              "insert into RL_ISET_ISYS values ('A_1', 'S1', 1), ('AB1', 'S2', 1), ('C', 'S3', 1), ('P', "
              "'S4', "
              "1)",
              "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, ISET_VSN, BEGIN_DATE, END_DATE) values "
              "('A_1', '甲', 'V1', 100, 200), ('AB1', '乙%', 'V1', 100, 500), ('C', '丙', 'V1', 100, 500), "
              "('P', '丁', 'V1', 100, 500)",
              "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, "
              "INDICATOR_GUID) values ('A_1', 1, 1, 'c_1', 1, '一', ''), ('A_1', 2, 2, 'cx1', 1, '二', ''), "
              "('AB1', 1, 1, 'c_1', 1, '三', ''), ('C', 1, 1, 'c_1', 1, '四', '')"})
            ASSERT_EQ(Env().insertDB(sql), 0) << sql;
    }
};

// The set codes of a {"field":[...],"value":[...]} list, sorted.
StringList ListedCodes(const std::string& list) {
    // The code is taken from the first column of a row, so this relies on iset_code leading the
    // field list; the tree test pins that order.
    StringList columns, codes;
    RowList rows;
    EXPECT_TRUE(ParseJsonTable(columns, rows, list)) << list;
    for (const StringList& row : rows)
        codes.push_back(row.at(0));
    // Sorting is by bytes, where "B" comes before "_": expected lists must therefore put AB1 ahead
    // of A_1.
    std::sort(codes.begin(), codes.end());
    return codes;
}

TEST_F(IndicatorSetsTest, TreeListsFollowTheSpecialityRule) {
    struct Case {
        std::string date, curSpec, mode;
        StringList codes;
    };
    // In the plain mode "1" gives the sets of TJ, and "0" adds the public set AB1 of the other
    // speciality; C, neither public nor of TJ, stays out. ForUpdate never offers AB1: there "1"
    // leaves just A_1, and "0" brings back the public P. An empty date filters nothing, 300 lies
    // past the end of A_1, and a date holding a quote lists nothing rather than everything.
    const std::vector<Case> cases = {
        {"", "1", "", {"A_1", "P"}},     {"", "0", "", {"AB1", "A_1", "P"}},
        {"", "1", "ForUpdate", {"A_1"}}, {"", "0", "ForUpdate", {"A_1", "P"}},
        {"300", "0", "", {"AB1", "P"}},  {"' or 1=1 --", "0", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListedCodes(FindTreeIndicatorSets(c.date, c.curSpec, "1", c.mode)), c.codes)
            << c.date << "/" << c.curSpec << "/" << c.mode;
    // rfind with position 0 can match only at the start, so this pins the column names and their
    // order without fixing the rows.
    EXPECT_EQ(
        FindTreeIndicatorSets("", "1", "1", "")
            .rfind(R"({"field":["iset_code","iset_name","iset_vsn","begin_date","end_date"],"value":[[)", 0),
        0u);
    // A set under revision is listed once, by its working copy.
    ASSERT_EQ(CheckOutIndicatorSet("A_1"), 1);
    // No where clause is needed, as the check-out above made the one working copy. The new code
    // lets the two lists be told apart: ForUpdate shows A2 in place of A_1, while the plain list
    // goes on showing the live A_1.
    ASSERT_EQ(Env().updateDB("update IN_INDICATOR_SET2 set ISET_CODE='A2', ISET_NAME='甲改'"), 0);
    EXPECT_EQ(ListedCodes(FindTreeIndicatorSets("", "0", "1", "ForUpdate")), (StringList{"A2", "P"}));
    EXPECT_EQ(ListedCodes(FindTreeIndicatorSets("", "0", "1", "")), (StringList{"AB1", "A_1", "P"}));
}

TEST_F(IndicatorSetsTest, SearchesKeepTheLikeRule) {
    // "_" matches only itself, "%" stays a wildcard.
    EXPECT_EQ(
        SearchIndicatorSets("_", "0", "1"),
        R"({"state":"1","indCollect":{"field":["iset_code","iset_name","iset_vsn"],"value":[["A_1","甲","V1"]]}})");
    // "A%1" reaches both A_1 and AB1, and with the speciality flag "1" below AB1 falls away. The
    // whole reply is compared, so the row order counts too: AB1 comes first.
    EXPECT_EQ(
        SearchIndicatorSets("A%1", "0", "1"),
        R"({"state":"1","indCollect":{"field":["iset_code","iset_name","iset_vsn"],"value":[["AB1","乙%","V1"],["A_1","甲","V1"]]}})");
    EXPECT_EQ(
        SearchIndicatorSets("A%1", "1", "1"),
        R"({"state":"1","indCollect":{"field":["iset_code","iset_name","iset_vsn"],"value":[["A_1","甲","V1"]]}})");
    // A search that finds nothing still succeeds with state 1, but its field list is empty as
    // well, so a reader cannot count on the column names being there.
    EXPECT_EQ(SearchIndicatorSets("'", "0", "1"), R"({"state":"1","indCollect":{"field":[],"value":[]}})");

    const std::string fields =
        R"("fields":["iset_code","code","indicator_name"],"SortItem":[["iset_code",""],["code",""]],"Desc":"0")";
    // The text c_1 must not find cx1 of A_1. The c_1 of set C is absent although it matches,
    // because the speciality rule holds for indicators as it does for sets.
    EXPECT_EQ(
        SearchIndicators("{" + fields + R"(,"condition":[["isCurSpec","=","0"],["text","like","c_1"]]})",
                         "1"),
        R"({"state":"1","field":["iset_code","code","indicator_name"],"value":[["AB1","c_1","三"],["A_1","c_1","一"]]})");
    EXPECT_EQ(
        SearchIndicators("{" + fields + R"(,"condition":[["isCurSpec","=","1"],["text","like","c%1"]]})",
                         "1"),
        R"({"state":"1","field":["iset_code","code","indicator_name"],"value":[["A_1","c_1","一"],["A_1","cx1","二"]]})");
    // Without an isCurSpec condition the search is not narrowed to the user's own speciality: AB1
    // is found.
    EXPECT_EQ(SearchIndicators("{" + fields + R"(,"condition":[["iset_code","=","AB1"]]})", "1"),
              R"({"state":"1","field":["iset_code","code","indicator_name"],"value":[["AB1","c_1","三"]]})");
    // The middle part of a condition is an operator, and one that is not known gets the same
    // bad-parameter reply as text that is no JSON; the search is not run with the condition left
    // out.
    EXPECT_EQ(SearchIndicators("{" + fields + R"(,"condition":[["text","; drop table x","c"]]})", "1"),
              BuildBadParameterReply());
    EXPECT_EQ(SearchIndicators("not json", "1"), BuildBadParameterReply());
}

TEST_F(IndicatorSetsTest, DatesInsideTheSystem) {
    struct Case {
        std::string begin, end, key, kind;
        int result;
    };
    // S1 runs from 100 to 900, both ends included. Result 1 means the begin lies before the
    // system's (99 < 100), 2 that the end lies after it (901 > 900), and 0 that nothing was found
    // against the dates. That 0 also covers an unknown system and dates that are empty or no
    // number, so it does not prove the system exists. The end is not compared with the begin: 150
    // to -5 gives 0. ISYS_ORDERNUM looks the system up by its order number, here S2.
    const std::vector<Case> cases = {
        {"150", "800", "S1", "ISYS_CODE", 0},
        {"100", "900", "S1", "ISYS_CODE", 0},
        {"99", "800", "S1", "ISYS_CODE", 1},
        {"150", "901", "S1", "ISYS_CODE", 2},
        {"-5", "-5", "S1", "ISYS_CODE", 1},
        {"150", "-5", "S1", "ISYS_CODE", 0},
        {"99", "800", "S9", "ISYS_CODE", 0},
        {"abc", "800", "S1", "ISYS_CODE", 0},
        {"", "", "S1", "ISYS_CODE", 0},
        {"99", "800", "2", "ISYS_ORDERNUM", 1},
        {"99", "800", "' or 1=1 --", "ISYS_CODE", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckDatesInsideSystem(c.begin, c.end, c.key, c.kind), c.result) << c.begin << " " << c.end;
}

// Live A 1, B 2; in the copy B came back as 4, the new C took 2 and the new D 3. C must not get 3.
TEST_F(IndicatorSetsTest, IdKeepingHandsOutIdsFreeInTheCopy) {
    ASSERT_EQ(
        Env().insertDB("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                       "INDICATOR_NAME) values ('K', 1, 1, 'A', 1, 'a'), ('K', 2, 2, 'B', 1, 'b');"
                       "insert into IN_INDICATOR2 (ISET_CODE, INDICATOR_ID, CODE) values ('K', 1, 'A'), "
                       "('K', 4, 'B'), ('K', 2, 'C'), ('K', 3, 'D')"),
        0);
    // An indicator whose code is live gets its live id back, so B goes from 4 to 2 and pushes C
    // off 2. The next number after the live ids would be 3, which D holds; C gets 4, free once B
    // has left it.
    ASSERT_TRUE(KeepIndicatorIds("K", "K"));
    EXPECT_EQ(ReadMainRows("select CODE, INDICATOR_ID from IN_INDICATOR2 where ISET_CODE='K' order by CODE"),
              (RowList{{"A", "1"}, {"B", "2"}, {"C", "4"}, {"D", "3"}}));
    // Both indexes with this name must stand in the schema after the renumbering.
    EXPECT_EQ(ReadMainRows("select count(*) from sqlite_master where name like "
                           "'INDEX_SET_INDICT_FK_IND%'"),
              (RowList{{"2"}}));
}

TEST_F(IndicatorSetsTest, CheckOutOnAConnectionOfItsOwn) {
    // A second connection to the file the program's own connection has open: what one writes, the
    // other must see.
    CDatabaseHolder own;
    ASSERT_TRUE(own.openDB(app.Path() + "/DB/tabron.db"));
    // The editor check answers 0 while nobody has the set checked out, 2 when the current user has
    // and 1 when another user has. The 2 from the check without OnDb shows that the check-out made
    // on this connection is visible on the program's.
    EXPECT_EQ(CheckIndicatorSetEditorOnDb("A_1", 1, own), 0);
    EXPECT_EQ(CheckOutIndicatorSetOnDb("A_1", own), 1);
    EXPECT_EQ(CheckIndicatorSetEditorOnDb("A_1", 1, own), 2);
    EXPECT_EQ(CheckIndicatorSetEditor("A_1", 0), 2);
    // The user is taken from the program's environment even when the connection is handed in, so
    // changing it here turns the answer from 2 to 1.
    Env().SetCurrentUserID("5");
    EXPECT_EQ(CheckIndicatorSetEditorOnDb("A_1", 0, own), 1);
    EXPECT_EQ(ReadMainRows("select count(*) from IN_INDICATOR2 where ISET_CODE='A_1'"), (RowList{{"2"}}));
    // A code without a live set is no set to edit: nothing is copied, the check-out fails.
    EXPECT_EQ(CheckOutIndicatorSetOnDb("none", own), 0);
    EXPECT_EQ(ReadMainRows("select count(*) from IN_INDICATOR_SET2 where ISET_CODE='none'"),
              (RowList{{"0"}}));
    EXPECT_EQ(CheckIndicatorSetEditor("none", 1), 0);
    own.closeDB();
}

// The rule-package import submits by the working code alone; the forms are looked up (none here).
TEST_F(IndicatorSetsTest, SubmissionFromTheImport) {
    // The submission gets only C2, so the way back to the live set is ISET_CODE_OLD, which keeps
    // C. The indicators in IN_INDICATOR2 hang on the set by its code and must be renamed along
    // with it.
    ASSERT_EQ(CheckOutIndicatorSet("C"), 1);
    ASSERT_EQ(
        Env().updateDB("update IN_INDICATOR_SET2 set ISET_CODE='C2' where ISET_CODE_OLD='C';"
                       "update IN_INDICATOR2 set ISET_CODE='C2', INDICATOR_NAME='四改' where ISET_CODE='C'"),
        0);
    EXPECT_EQ(IndicatorSetSubmitModify("C2", true), BuildSuccessReply("指标提交成功"));
    EXPECT_EQ(ReadMainRows("select ISET_CODE, INDICATOR_NAME from IN_INDICATOR where ISET_CODE "
                           "like 'C%'"),
              (RowList{{"C2", "四改"}}));
    // The link to the system has to follow the new code, or the renamed set would belong to no
    // system.
    EXPECT_EQ(ReadMainRows("select ISET_CODE, ISYS_CODE from RL_ISET_ISYS where ISYS_CODE='S3'"),
              (RowList{{"C2", "S3"}}));
    EXPECT_EQ(ReadMainRows("select count(*) from IN_INDICATOR_SET where ISET_CODE='C'"), (RowList{{"0"}}));
}

}  // namespace

// A value range that cannot be read is a failure in words, never the answer of an indicator without a
// range (or of one the dictionary lacks): data entry would let its cells pass unchecked.
TEST_F(IndicatorSetsTest, AValueRangeThatCannotBeReadIsToldAsSuch) {
    // A value range needs both halves: a REF_ISET column in the set's description and, at its
    // place in the indicator's OTHERS, the code of the set to choose from. OTHERS holds JSON,
    // hence the quotes around C.
    ASSERT_EQ(Env().updateDB("update IN_INDICATOR_SET set STRU_DESC='[{\"fields\":\"CODE\"},{\"fields\":\"REF_ISET\"}]' "
                             "where ISET_CODE='A_1'"),
              0);
    ASSERT_EQ(Env().updateDB("update IN_INDICATOR set OTHERS='\"C\"' where ISET_CODE='A_1' and CODE='c_1'"), 0);
    const auto scope = [] { return CollectRptDesignFindValueScope(R"({"iset_code":"A_1","code":"c_1"})"); };
    // The good answer is pinned first, so that a failure below comes from the statement made to
    // fail and not from the data.
    ASSERT_EQ(scope(), R"({"state":"1", "if_exist_value_area":"1","ISET_CODE":"C","ISET_NAME":"丙" })");
    EXPECT_EQ(CollectRptDesignFindValueScope(R"({"iset_code":"A_1","code":"nope"})"), R"({"state":"0","value":""})");
    // The same question is asked again with a different statement failing each time, and each
    // reply must carry the failure text, unlike the empty value given for the unknown code above.
    const long long statements =
        ForEachFailingStatement(Env().connection.GetFilePath(), scope, [](long long failAt, const std::string& reply) {
            EXPECT_EQ(reply, R"({"state":"0","value":"读取指标的取值范围失败"})") << "statement " << failAt;
        });
    // The count keeps the sweep from passing without having tried anything; it changes when the
    // service runs more or fewer statements.
    EXPECT_EQ(statements, 3);
}
