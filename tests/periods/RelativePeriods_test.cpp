// Period names per kind, and relative period texts against a type's current period and against the
// speciality's.

#include "periods/RelativePeriods.h"

#include <gtest/gtest.h>

#include <tuple>

#include "forms/ReportPeriods.h"
#include "support/EnvFixture.h"

namespace {

// The kind is matched without regard to case, so "nb" and "NB" name a period alike. Month and day
// lose their leading zero: "20100305" becomes 3月5日. For a quarter the last two digits choose the
// ordinal, and a number past the fourth, as in 201005, still gives a name but without an ordinal.
TEST(PeriodNameTest, NamesPerKind) {
    struct Case {
        const char* kind;
        const char* code;
        const char* name;
    } const cases[] = {
        {"NB", "2010", "2010年"},
        {"nb", "2010", "2010年"},
        {"BNB", "200901", "2009年上半年"},
        {"BNB", "200902", "2009年下半年"},
        {"JB", "201001", "2010年一季度"},
        {"jb", "201004", "2010年四季度"},
        {"JB", "201005", "2010年季度"},
        {"YB", "201003", "2010年3月"},
        {"YB", "201012", "2010年12月"},
        {"QT", "20100305", "2010年3月5日"},
        {"RB", "20101231", "2010年12月31日"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakePeriodName(c.kind, c.code), c.name) << c.kind << " " << c.code;
}

// Kind NB with the codes 2018, 2019 and 2020; type 1 has the periods 2018 and 2020, current 2020.
class RelativePeriodTest : public EnvFixture {
  protected:
    // The rows leave gaps on purpose for the cases below: type 2 has a blank current period, type
    // 3 has a current period but an empty kind, and code 2019 exists for the kind without a
    // RE_PERIODS_STATE row for type 1.
    void SetUp() override {
        EnvFixture::SetUp();
        for (const char* sql :
             {"insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) "
              "values "
              "('NB',1,1,'2018',1,'a'), ('NB',2,2,'2019',1,'b'), ('NB',3,3,'2020',1,'c')",
              "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD) values "
              "(1,'T1','NB','2020'), "
              "(2,'T2','NB',' '), (3,'T3','','2020')",
              "insert into RE_PERIODS_STATE values (1,'2018',3,'2018','',''), (1,'2020',1,'2020','','')"})
            ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    }
};

// Steps are counted over the codes of the kind, and only then is the result checked against the
// type's own periods. From 2020, "this-2" passes 2019 and lands on 2018, while "this-1" lands on
// 2019 and is refused. One character after "this" is skipped whatever it is, so "this*1" acts as
// "this-1" and "thisabc" reports "bc". A text without "this" is trimmed and returned without a
// period test.
TEST_F(RelativePeriodTest, AgainstTheTypesCurrentPeriod) {
    struct Case {
        const char* type;
        const char* text;
        const char* result;
        const char* period;
    } const cases[] = {
        {"1", "this", R"({"state":"1"})", "2020"},
        {"1", " this ", R"({"state":"1"})", "2020"},
        {"1", "this-", R"({"state":"1"})", "2020"},
        {"1", "this-0", R"({"state":"1"})", "2020"},
        {"1", "this-2", R"({"state":"1"})", "2018"},
        {"1", "THIS-1", "未设置上一期", ""},  // 2019 is no period of the type
        {"1", "this*1", "未设置上一期", ""},
        {"1", "this-3", "未设置前3期", ""},
        {"1", "this-12", "未设置前12期", ""},
        {"1", "thisabc", "未设置前bc期", ""},
        {"1", "this-1;drop table RE_FORM", "未设置前1;drop table RE_FORM期", ""},
        {"1", "this-1 or 1=1", "未设置前1 or 1=1期", ""},
        {"1", "202003", R"({"state":"1"})", "202003"},
        {"1", " 2019 ", R"({"state":"1"})", "2019"},
        {"2", "this", "未设置当前期", "this"},
        {"3", "this", R"({"state":"1"})", "2020"},
        {"3", "this-1", "未设置报告期别", "this-1"},
        {"9", "this", "未设置当前期", "this"},
        {"1 or 1=1", "this", "未设置当前期", "this"},
    };
    for (const Case& c : cases) {
        // The preset value shows that a failed step back clears the period, as "stale" would
        // otherwise remain. Where the current period or the kind is missing, the period comes back
        // as the given text instead.
        std::string period = "stale";
        EXPECT_EQ(ResolveRelativePeriod(c.type, c.text, period, "", true), c.result)
            << c.type << " " << c.text;
        EXPECT_EQ(period, c.period) << c.type << " " << c.text;
    }
    // With the last argument false the check against the type's periods is dropped, so the same
    // "this-1" that failed above now yields 2019.
    std::string period;
    EXPECT_EQ(ResolveRelativePeriod("1", "this-1", period, "", false), R"({"state":"1"})")
        << "no period test";
    EXPECT_EQ(period, "2019");
    // A text passed as the fourth argument replaces the step wording in the message: 上年 appears
    // instead of 前5期.
    EXPECT_EQ(ResolveRelativePeriod("1", "this-5", period, "上年", true), "未设置上年");
    for (const auto& [period, n, previous] :
         {std::tuple{"2020", "2", "2018"}, std::tuple{"2020", "1", "2019"}, std::tuple{"2018", "1", ""}}) {
        std::string code = "stale";
        // The true result does not mean that a code was found: one step before 2018 also returns
        // true, and only the emptied code tells that there is none.
        EXPECT_TRUE(TryGetPreviousPeriodCode("NB", period, n, "", true, code));
        EXPECT_EQ(code, previous) << period << " " << n;
    }
}

// The current period now comes from the RE_SPECIALITY_PERIODS row of the speciality set here,
// looked up by the type's kind. Type 3 has no kind, so "this" fails for it, while the literal 2017
// needs no look-up and passes.
TEST_F(RelativePeriodTest, AgainstTheSpecialitysCurrentPeriod) {
    Env().SetSpecCode("TJ");
    std::string period;
    EXPECT_EQ(ResolveSpecialityRelativePeriod("1", "this", period, ""), " - 当前专业未设置NB当前期");
    EXPECT_EQ(ResolveSpecialityRelativePeriod("3", "this", period, ""), " - 获取报告期别失败");
    EXPECT_EQ(ResolveSpecialityRelativePeriod("3", "2017", period, ""), R"({"state":"1"})");
    // The row for XX and the type's own current period both say 2020, so the answer 2019 can only
    // come from the row for TJ. From there "this-1" gives 2018, and "this-2" runs past the first
    // code.
    ASSERT_EQ(
        Env().updateDB("insert into RE_SPECIALITY_PERIODS values ('TJ','NB','2019'), ('XX','NB','2020')"), 0);
    EXPECT_EQ(ResolveSpecialityRelativePeriod("1", "this", period, ""), R"({"state":"1"})");
    EXPECT_EQ(period, "2019");
    EXPECT_EQ(ResolveSpecialityRelativePeriod("1", "this-1", period, ""), R"({"state":"1"})");
    EXPECT_EQ(period, "2018");
    EXPECT_EQ(ResolveSpecialityRelativePeriod("1", "this-2", period, ""), "未设置前2期");
}

}  // namespace
