// The report selections on a store with a partition shared by two table types: judged by the reports
// the texts select when they are run, never by their wording.

#include "periods/ReportSelection.h"

#include <gtest/gtest.h>

#include <functional>

#include "periods/StoreFixture.h"

namespace {

using Set = std::set<std::string>;

// Most expectations here run the built text through Vids, which wraps it as a subquery, so a text
// must stay valid inside parentheses. Vids gives the empty set both for an empty text and for a
// selection without rows. Where that difference matters, the tests compare the text itself or use
// Column, which turns a failing query into "<failed>".
class ReportSelectionTest : public StoreFixture {};

// Types and periods may be bare, quoted, listed or given as a select, and an empty value sets no
// limit. The level is a prefix when like is 1 and exact when it is 0: "11" reaches reports 1 and 2
// in the first case, but only report 1 in the second. A code written as 'A02:1101' is split into
// code and level only when withLevel is 1; otherwise it is compared whole and matches nothing.
TEST_F(ReportSelectionTest, IndexSelectionsReachTheirTypesAndPeriodsOnly) {
    struct Case {
        const char* types;
        const char* period;
        const char* rptCodes;
        const char* level;
        int like;
        const char* extra;
        int withLevel;
        Set vids;
    } const cases[] = {
        {"1", "201003", "", "", 0, "", 0, {"1", "2"}},
        {"1", "'201003'", "", "", 0, "", 0, {"1", "2"}},
        {"\"1\"", "\"201003\"", "", "", 0, "", 0, {"1", "2"}},
        // partition 2 holds reports of types 2 and 3: each type sees its own
        {"2", "201003", "", "", 0, "", 0, {"3"}},
        {"3", "201003", "", "", 0, "", 0, {"4"}},
        {"2,3", "201003", "", "", 0, "", 0, {"3", "4"}},
        {"1", "'201003','201004'", "", "", 0, "", 0, {"1", "2", "5"}},
        {"1", " select '201004'", "", "", 0, "", 0, {"5"}},
        {"select TAB_TYPE_ID from RE_TAB_TYPE where TAB_TYPE_CODE='T1'", "201004", "", "", 0, "", 0, {"5"}},
        {"", "", "", "", 0, "", 0, {"1", "2", "3", "4", "5"}},
        {"", "201003", "", "", 0, "", 0, {"1", "2", "3", "4"}},
        {"1", "201003", "'A02'", "", 0, "", 0, {"2"}},
        {"1", "201003", "A01", "", 0, "", 0, {"1"}},
        {"1", "201003", "'A01','A02'", "", 0, "", 0, {"1", "2"}},
        {"1", "201003", "'A02:1101'", "", 0, "", 1, {"2"}},
        {"1", "201003", "'A02:1101'", "", 0, "", 0, {}},
        {"1", "201003", "", "11", 1, "", 0, {"1", "2"}},
        {"1", "201003", "", "11", 0, "", 0, {"1"}},
        {"1", "201003", "", "'11','1101'", 0, "", 0, {"1", "2"}},
        {"1", "201003", "", "", 0, "VID > 1", 0, {"2"}},
        // values that would end a literal stay inside it
        {"1", "201003", "A01' or '1'='1", "", 0, "", 0, {}},
        {"1", "201003' or '1'='1", "", "", 0, "", 0, {}},
        {"1", "201003", "", "11' or '1'='1", 1, "", 0, {}},
    };
    for (const Case& c : cases) {
        std::string sql =
            BuildReportIndexQuery(c.types, c.period, c.rptCodes, c.level, c.like, c.extra, "", c.withLevel);
        EXPECT_EQ(Vids(sql), c.vids) << c.types << " / " << c.period << " / " << c.rptCodes << " / "
                                     << c.level;
        // The same selection is asked for again in its VID-only form. The spaces and lower case in
        // " vid " must not matter, and the set of reports must not change with the shape.
        std::string vidOnly = BuildReportIndexQuery(c.types, c.period, c.rptCodes, c.level, c.like, c.extra,
                                                    " vid ", c.withLevel);
        EXPECT_EQ(Vids(vidOnly), c.vids) << "VID shape: " << c.types << " / " << c.period;
    }
}

TEST_F(ReportSelectionTest, IndexRowsCarryTheirPartition) {
    // The field list does not name CODE, yet the outer query reads it, so the builder has to add
    // the partition number itself. Report 5 shows why a caller needs it: it lies in partition 3,
    // the others in partition 1, and one text covers both.
    std::string sql = BuildReportIndexQuery("1", "'201003','201004'", "", "", 0, "", "VID,RPT_CODE", 0);
    EXPECT_EQ(Column("select VID||'@'||CODE from (" + sql + ")"), (Set{"1@1", "2@1", "5@3"}));
    // the VID shape has no CODE column
    EXPECT_EQ(
        Column("select CODE from (" + BuildReportIndexQuery("1", "201003", "", "", 0, "", "Vid", 0) + ")"),
        Set{"<failed>"});
}

// Type 9 has no partition for any period, and type 1 has none for 209901. Callers can therefore
// test for an empty text before running anything.
TEST_F(ReportSelectionTest, NoPartitionGivesTheEmptyText) {
    EXPECT_EQ(BuildReportIndexQuery("9", "201003", "", "", 0, "", "", 0), "");
    EXPECT_EQ(BuildReportIndexQuery("1", "209901", "", "", 0, "", "", 0), "");
    EXPECT_EQ(BuildReportDataQuery("9", "'201003'", "", "", "CCHAR", 0, "#", "", "", ""), "");
    EXPECT_EQ(BuildReportStateQuery("9", "'201003'", "", ""), "");
    EXPECT_EQ(BuildVidsByRptCodesQuery("9", "201003", "'A01'"), "");
    EXPECT_EQ(BuildRptCodesByMgtLevelQuery("9", "201003", "11%", ""), "");
    // The look-up returns true because it ran without error, and it must overwrite the preset "x",
    // so that a caller does not go on with a code left from an earlier call.
    std::string code = "x";
    EXPECT_TRUE(GetStoreCodeByRptCode("9", "201003", "A01", code));
    EXPECT_EQ(code, "");
}

// A catalogue read that fails is no missing partition: each builder gives a selection that fails when it
// runs, and the look-ups say so, where the empty text would read as no report at all.
TEST_F(ReportSelectionTest, AFailedCatalogueReadSelectsNoReportsSilently) {
    struct Case {
        const char* what;
        std::function<std::string()> build;
    };
    const Case cases[] = {
        {"index", [] { return BuildReportIndexQuery("1", "201003", "", "", 0, "", "", 0); }},
        {"cells", [] { return BuildReportDataQuery("1", "'201003'", "", "", "CCHAR", 0, "", "", "", ""); }},
        {"states", [] { return BuildReportStateQuery("2", "'201003'", "", ""); }},
        {"by form", [] { return BuildReportIndexQueryForForms("F1", "201003", "", "", 0, "", "", 0); }},
        {"codes by level", [] { return BuildRptCodesByMgtLevelQuery("1", "201003", "11%", ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fault hits the first statement and is armed only while the text is built. It is
        // disarmed before the text is run below, so "<failed>" there comes from the text itself
        // and not from the injected error.
        ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
        const std::string sql = c.build();
        DisarmStatementFault();
        EXPECT_FALSE(sql.empty());
        EXPECT_EQ(Column(sql), Set{"<failed>"});
    }
    std::string code;
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
    // False is kept for a read that failed. A report that is merely not found gives true and an
    // empty code, as the other tests show.
    EXPECT_FALSE(GetStoreCodeByRptCode("1", "'201004'", "A01", code));
    DisarmStatementFault();
    std::string others;
    bool same = true;
    // The check reads the catalogue more than once, so the fault is placed on the first statement
    // and then on the second. A failure at either point must give false and not an answer in same.
    for (long long k = 1; k <= 2; ++k) {
        ArmStatementFault(Env().connection.GetFilePath(), k, StatementFault::IoError);
        EXPECT_FALSE(CheckFormsSamePeriodKind("F1", others, {"F2"}, same)) << "statement " << k;
        DisarmStatementFault();
    }
    std::string tabTypeId, curPeriod;
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
    EXPECT_EQ(GetTabTypeAndCurPeriodOfForm("FORM_ID=11", tabTypeId, curPeriod),
              R"({"state":"0","value":"失败"})");
    DisarmStatementFault();
}

// DA_2_NINT holds the cells of reports 3 and 4, so the partition alone cannot tell types 2 and 3
// apart. Without "#" the builder has to narrow the cells by the reports of the type, which leaves
// report 3 for type 2. With "#" that narrowing is skipped and both come back.
TEST_F(ReportSelectionTest, CellSelections) {
    // cells of the selected reports only, also in the shared partition
    EXPECT_EQ(Vids(BuildReportDataQuery("2", "'201003'", "", "", "NINT", 0, "", "", "", "")), Set{"3"});
    EXPECT_EQ(Vids(BuildReportDataQuery("1", "'201003','201004'", "", "11", "CCHAR", 1, "", "", "", "")),
              (Set{"1", "2", "5"}));
    EXPECT_EQ(Vids(BuildReportDataQuery("1", "'201003'", "'A02'", "", "CCHAR", 0, "", "", "", "")), Set{"2"});
    // "#": every cell of the partitions; a VID list narrows them
    EXPECT_EQ(Vids(BuildReportDataQuery("2", "'201003'", "", "", "NINT", 0, "#", "", "", "")),
              (Set{"3", "4"}));
    EXPECT_EQ(Vids(BuildReportDataQuery("1", "'201003'", "", "", "NINT", 0, "2", "", "", "")), Set{"2"});
    // inner and outer fields and the cell condition
    EXPECT_EQ(
        Column(BuildReportDataQuery("1", "'201003'", "", "", "CCHAR", 0, "#", "yid=1", "VID,VAL", "VAL")),
        (Set{"A01", "A02"}));
}

TEST_F(ReportSelectionTest, StateAndCodeLookups) {
    EXPECT_EQ(Vids(BuildReportStateQuery("2", "'201003'", "", "")), Set{"3"});
    // Type 3 shares partition 2, where the only state row belongs to report 3 of type 2. Its own
    // report 4 has none, so nothing may be returned.
    EXPECT_EQ(Vids(BuildReportStateQuery("3", "'201003'", "", "")), Set{});
    EXPECT_EQ(Column("select VAL from (" + BuildReportStateQuery("2,3", "'201003'", "", "1") + ")"),
              Set{"1"});
    EXPECT_EQ(Vids(BuildReportStateQueryForForms("'F2'", "'201003'", "", "")), Set{"3"});
    EXPECT_EQ(Column(BuildVidsByRptCodesQuery("1", "201003", "'A02'")), Set{"2"});
    std::string code;
    // The code returned is the partition's number: A01 of 201004 is report 5, which lies in RI_3.
    // The same report code also exists in partition 1, so the period decides which one is meant.
    EXPECT_TRUE(GetStoreCodeByRptCode("1", "'201004'", "A01", code));
    EXPECT_EQ(code, "3");
    EXPECT_TRUE(GetStoreCodeByRptCode("1", "201003", "A01' or '1'='1", code));
    EXPECT_EQ(code, "");
    EXPECT_EQ(Column(BuildRptCodesByMgtLevelQuery("1", "201003", "11%", "")), (Set{"A01", "A02"}));
    EXPECT_EQ(Column(BuildRptCodesByMgtLevelQuery("1", "201003", "11%", "1")), Set{"A01"});
}

// Forms lead to types through TAB_TYPE_CODE, so F1 selects the reports of type 1, and F2 with F3
// those of types 2 and 3 in their shared partition.
TEST_F(ReportSelectionTest, SelectionsByForm) {
    EXPECT_EQ(Vids(BuildReportIndexQueryForForms("F1", "201003", "", "", 0, "", "", 0)), (Set{"1", "2"}));
    EXPECT_EQ(Vids(BuildReportIndexQueryForForms("'F2','F3'", "201003", "", "", 0, "", "", 0)),
              (Set{"3", "4"}));
    // no such form: the period alone selects
    EXPECT_EQ(Vids(BuildReportIndexQueryForForms("'NOSUCH'", "201004", "", "", 0, "", "", 0)), Set{"5"});
    EXPECT_EQ(Vids(BuildReportIndexQueryForForms("F1' or '1'='1", "201004", "", "", 0, "", "", 0)), Set{"5"});

    std::string tabTypeId, curPeriod;
    // The first argument is a condition on the form and not an id. Form 11 leads to type 1 with
    // current period 201003, while form 21 leads to type 2, whose current period is NULL and is
    // answered with state 0.
    EXPECT_EQ(GetTabTypeAndCurPeriodOfForm("FORM_ID=11", tabTypeId, curPeriod), R"({"state":"1"})");
    EXPECT_EQ(tabTypeId + "/" + curPeriod, "1/201003");
    EXPECT_EQ(GetTabTypeAndCurPeriodOfForm("FORM_ID=21", tabTypeId, curPeriod),
              R"({"state":"0","value":"当前表式未设置当前报告期"})");

    // All three types start with kind YB. Moving type 3 to JB makes F3 the one form that differs
    // from F1 and F2.
    Exec("update RE_TAB_TYPE set RPT_PERIOD='JB' where TAB_TYPE_ID=3");
    std::string others;
    struct Case {
        const char* form;
        StringList forms;
        bool same;
    } const cases[] = {
        {"F1", {"F2"}, true},
        {"F1", {}, true},
        {"F1", {"F2", "F3", "F3' or '1'='1"}, false},
        {"NOSUCH", {"F2"}, false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected answer proves that the call writes same in
        // each case, also for an empty list of forms and for an unknown form.
        bool same = !c.same;
        EXPECT_TRUE(CheckFormsSamePeriodKind(c.form, others, c.forms, same));
        EXPECT_EQ(same, c.same) << c.form;
    }
    // The list of differing forms is shared by the cases and read once at the end. F3 comes from
    // the third case; F2 has the same kind and is left out, the unknown name is not listed, and
    // the later call for NOSUCH does not disturb the value.
    EXPECT_EQ(others, "F3");
}

// Each form id leads to a form code and on to the tables CK_VID_ plus that code, with _CONTENT
// added for the errors. The tables of several forms are read as one result: F1 gives 1 and 2, F2
// gives 3. With CHECK_FLAG=2 applied to each table, 1 and 3 remain.
TEST_F(ReportSelectionTest, CheckTablesOfForms) {
    Exec("insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT) values ('F1','F1'), ('F2','F2')");
    for (const char* code : {"F1", "F2"}) {
        Exec(std::string("create table CK_VID_") + code + " (ID INTEGER, CHECK_FLAG INTEGER)");
        Exec(std::string("create table CK_VID_") + code + "_CONTENT (VID INTEGER, ERR_NUM INTEGER)");
    }
    Exec("insert into CK_VID_F1 values (1,2), (2,3)");
    Exec("insert into CK_VID_F2 values (3,2)");
    Exec("insert into CK_VID_F2_CONTENT values (3,7)");
    EXPECT_EQ(
        Column(BuildCheckListQueryForForms(R"({"form_id":["11","21"],"fields":["ID"],"conditions":""})")),
        (Set{"1", "2", "3"}));
    EXPECT_EQ(Column(BuildCheckListQueryForForms(
                  R"({"form_id":["11","21"],"fields":["ID"],"conditions":"CHECK_FLAG=2"})")),
              (Set{"1", "3"}));
    EXPECT_EQ(Column(BuildCheckErrorQueryForForms(
                  R"({"form_id":["21"],"fields":["VID","ERR_NUM"],"conditions":""})")),
              Set{"3"});
    // Form 31 has no check and no tables, so the text is empty. The next two calls get the same
    // answer for a form id that is not a number and for a field that is not a plain column name.
    EXPECT_EQ(BuildCheckListQueryForForms(R"({"form_id":["31"],"fields":["ID"],"conditions":""})"), "");
    EXPECT_EQ(BuildCheckListQueryForForms(R"({"form_id":["11) or (1=1"],"fields":["ID"],"conditions":""})"),
              "");
    EXPECT_EQ(
        BuildCheckListQueryForForms(R"({"form_id":["11"],"fields":["ID from US_USER --"],"conditions":""})"),
        "");
}

}  // namespace
