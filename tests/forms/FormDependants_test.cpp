// The dependants of a form: which checks, summary tables and calculation formulas the finders and the
// recompiling operations reach. Until the summary compiler exists its compile records a failure, which
// is how the reached tables show here.

#include <gtest/gtest.h>

#include <string>

#include "forms/FormDependants.h"
#include "support/EnvFixture.h"
#include "support/TestReads.h"

namespace {

class FormDependantsTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        // The default checks of F1 and F10, checks naming F1, F10, both, F1 only outside a data-source
        // row, and nothing readable.
        AddCheck(
            "F1",
            R"({"datasource":{"field":["no","source","period","type"],"value":[["A","F1","this","1"]]}})");
        AddCheck(
            "F10",
            R"({"datasource":{"field":["no","source","period","type"],"value":[["A","F10","this","1"]]}})");
        AddCheck("C_F1", R"({"datasource":{"field":["no","source"],"value":[["A","F1","this","1"]]}})");
        AddCheck("C_F10", R"({"datasource":{"field":["no","source"],"value":[["A","F10","this","1"]]}})");
        AddCheck("C_BOTH", R"({"datasource":{"value":[["A","F10"],["B","F1"]]}})");
        AddCheck("C_TEXT", R"({"datasource":{"value":[["F1"]]},"note":"F1"})");
        AddCheck("C_BAD", "F1 is not json");
        // Summary tables: F1 in the first layer, F1 behind a layer without data sources, F10 only.
        AddSummary(1, R"({"setting":{"a":{"data_source":[["A","F1"]]}}})");
        AddSummary(2, R"({"setting":{"a":{"other":"F1"},"b":{"data_source":[["A","F1"]]}}})");
        AddSummary(3, R"({"setting":{"a":{"data_source":[["A","F10"]]}}})");
        // Calculation formulas: of G2 reading F1, of F1 reading only itself ("$"), of G2 naming F1 in a
        // comment only.
        ASSERT_EQ(
            Env().insertDB("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD) "
                           "values (1, 'T1', 'MONTH', '201003')"),
            0);
        ASSERT_EQ(Env().insertDB("insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, DESIGN_STATE, "
                                 "STRU_DESC) values (1, 'F1', 'T1', 1, '{\"sub\":{}}'), (2, 'G2', 'T1', 1, "
                                 "'{\"sub\":{}}')"),
                  0);
        ASSERT_EQ(Env().insertDB("insert into CALC_FORMULA (CALC_FORMULA_ID, FORM_ID, CALC_FORMULA_CODE, "
                                 "EXEC_TYPE, CALC_TXT, COMPILE_STATE) values "
                                 "(1, 2, 'K1', 2, '@B = F1(this)\n[0:0,9] := B[0:0,9]', -1), "
                                 "(2, 1, 'K2', 2, '[0:0,9] := 1', -1), "
                                 "(3, 2, 'K3', 2, '-- F1\n[0:0,9] := 1', -1)"),
                  0);
    }
    void AddCheck(const std::string& code, const std::string& dataSource) {
        ASSERT_EQ(Env().compileDB(
                      "insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT, DATASOURCE, COMPILE_STATE) values "
                      "(?, 'F1', ?, 1)",
                      {code, dataSource}),
                  0);
    }
    void AddSummary(int id, const std::string& style) {
        ASSERT_EQ(
            Env().compileDB("insert into SUMMARY_TABLE (TABLE_ID, STYLE, COMPILE_STATE) values (?, ?, 1)",
                            {std::to_string(id), style}),
            0);
    }
    std::string Column(const std::string& sql) {
        std::string text;
        for (const StringList& row : ReadMainRows(sql))
            text += (text.empty() ? "" : ",") + row[0];
        return text;
    }
};

TEST_F(FormDependantsTest, RecompilingReachesOnlyTheObjectsNamingTheFormExactly) {
    RecompileChecksUsingForm("F1");
    RecompileSummaryTablesUsingForm("F1");
    RecompileCalcFormulasUsingForm("F1");
    // Reached checks have no formula in use: their old programs no longer count as compiled (0); the
    // others keep their state.
    EXPECT_EQ(Column("select CHECK_CODE from CK_CHECK where COMPILE_STATE=0 order by CHECK_CODE"),
              "C_BOTH,C_F1,F1");
    // The layer without data sources is passed over.
    EXPECT_EQ(Column("select TABLE_ID from SUMMARY_TABLE where COMPILE_STATE=2 order by TABLE_ID"), "1,2");
    // Formulas reading the form, by name or as their own "$", are compiled; a mention in a comment is not
    // a reading.
    EXPECT_EQ(Column("select CALC_FORMULA_ID||':'||COMPILE_STATE||':'||(ifnull(COMPILE_TIME,0)>0) from "
                     "CALC_FORMULA order "
                     "by CALC_FORMULA_ID"),
              "1:0:1,2:0:1,3:-1:0");
}

TEST_F(FormDependantsTest, FindersListEachObjectOnceWithoutCompiling) {
    StringList checks, tables, formulas;
    FindChecksUsingForms(checks, {"F1", "F10"});
    FindSummaryTablesUsingForms(tables, {"F1", "F10"});
    EXPECT_EQ(checks, (StringList{"F1", "F10", "C_F1", "C_F10", "C_BOTH"}));
    EXPECT_EQ(tables, (StringList{"1", "2", "3"}));
    EXPECT_EQ(Column("select count(*) from CK_CHECK where COMPILE_STATE=2"), "0");

    StringList none;
    FindChecksUsingForms(none, {});
    FindSummaryTablesUsingForms(none, {});
    FindCalcFormulasUsingForms(none, {});
    EXPECT_TRUE(none.empty());
    // A code with LIKE wildcards matches only itself.
    FindChecksUsingForms(none, {"F_"});
    EXPECT_TRUE(none.empty());
}

}  // namespace
