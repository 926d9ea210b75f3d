// The validation of a design against its table type before publishing: sub-tables that change between
// one- and two-dimensional while reports are stored, and the same-kind forms' sub-table types, set
// structures and indicators bound by the same id or code (a NULL against a value is a difference).

#include <gtest/gtest.h>

#include <string>

#include "forms/SameKindForms.h"
#include "json/JsonReply.h"
#include "support/EnvFixture.h"

namespace {

class SameKindFormsTest : public EnvFixture {
  protected:
    // RE_FORM and RL_FORM_INDICATOR hold the forms as they stand, while RE_FORM2 and
    // RL_FORM_INDICATOR2 hold the design being submitted. Form 2 is in the first pair only, so
    // each test alters the design through the second pair and leaves F2 as the yardstick.
    void SetUp() override {
        EnvFixture::SetUp();
        Run("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE) values (1, 'T1')");
        // A and A2 differ in code but share the structure [1], so using one against the other is
        // no difference in itself. C has [2] and exists to cause one.
        Run("insert into IN_INDICATOR_SET (ISET_CODE, STRU_DESC) values ('A', '[1]'), ('A2', '[1]'), ('C', "
            "'[2]')");
        // The two indicators agree in id, code, layer and name. OTHERS alone differs, NULL against
        // a value, which is the single thing the first test depends on.
        Run("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, "
            "OTHERS) values "
            "('A', 1, 1, 'X1', 1, '甲', NULL), ('A2', 1, 1, 'X1', 1, '甲', '\"吨\"')");
        // Form 1 is the design under test, form 2 its same-kind form.
        Run("insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, STRU_DESC) values "
            "(1, 'F1', 'T1', '{\"sub\":{\"1\":[\"1\",\"A\",\"\"]}}'), (2, 'F2', 'T1', "
            "'{\"sub\":{\"1\":[\"1\",\"A2\",\"\"]}}')");
        Run("insert into RE_FORM2 (FORM_ID, FORM_CODE, TAB_TYPE_CODE, STRU_DESC) values "
            "(1, 'F1', 'T1', '{\"sub\":{\"1\":[\"1\",\"A\",\"\"]}}')");
        Run("insert into RL_FORM_INDICATOR (FORM_ID, SID, INDICATOR_ID, INDICATOR_CODE, XY_FLAG, ISET_CODE) "
            "values "
            "(1, 1, 1, 'X1', 1, 'A'), (2, 1, 1, 'X1', 1, 'A2')");
        Run("insert into RL_FORM_INDICATOR2 (FORM_ID, SID, INDICATOR_ID, INDICATOR_CODE, XY_FLAG, ISET_CODE) "
            "values "
            "(1, 1, 1, 'X1', 1, 'A')");
    }
    void Run(const std::string& sql) { ASSERT_EQ(Env().insertDB(sql), 0) << sql; }
};

TEST_F(SameKindFormsTest, AnIndicatorOfTheSameIdWhoseAttributeIsNullOnOneSideDiffers) {
    EXPECT_EQ(ValidateDesignSubmit("1"),
              BuildFailureReply(
                  "当前表式的子表1宾栏指标X1与同类表式F2的子表1宾栏指标X1的指标id相同，而指标属性不一致"));
    // Giving A the same OTHERS as A2 removes the last difference, so the submit passes although
    // the set codes still differ.
    Run("update IN_INDICATOR set OTHERS='\"吨\"' where ISET_CODE='A'");
    EXPECT_EQ(ValidateDesignSubmit("1"), BuildSuccessReply());
}

TEST_F(SameKindFormsTest, SubTableTypesAndSetStructuresMustAgree) {
    // The first entry of a sub-table is its type, here 2 against 1 in F2. The NULL in OTHERS is
    // still there, so this also shows that the type difference is reported ahead of the indicator
    // one.
    Run("update RE_FORM2 set STRU_DESC='{\"sub\":{\"1\":[\"2\",\"A\",\"\"]}}'");
    EXPECT_EQ(ValidateDesignSubmit("1"), BuildFailureReply("当前表式的子表1与同类表式F2的子表1的类型不一致"));
    Run("update RE_FORM2 set STRU_DESC='{\"sub\":{\"1\":[\"1\",\"C\",\"\"]}}'");
    // The set is named both in the structure and on the indicator rows, so both move to C to keep
    // the design consistent.
    Run("update RL_FORM_INDICATOR2 set ISET_CODE='C'");
    EXPECT_EQ(
        ValidateDesignSubmit("1"),
        BuildFailureReply("当前表式子表1宾栏指标集[C]的结构与同类表式F2的子表1宾栏指标集[A2]的结构不一致"));
}

TEST_F(SameKindFormsTest, OneDimensionalBecomingTwoDimensionalWithStoredReportsIsRefused) {
    // Without F2 there is no same-kind form to compare with, which leaves the change of dimension
    // as the only ground for refusal.
    Run("delete from RE_FORM where FORM_ID=2");
    // Type 3 with the two sets A and B makes the sub-table two-dimensional, where RE_FORM still
    // has type 1 with one set. With no report stored yet, the change is accepted.
    Run("update RE_FORM2 set STRU_DESC='{\"sub\":{\"1\":[\"3\",\"A\",\"B\"]}}'");
    EXPECT_EQ(ValidateDesignSubmit("1"), BuildSuccessReply());
    Run("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE) values (1, '201001', 1)");
    Run("insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1, '201001', 1)");
    Run("create table RI_1 (VID NUMERIC(20) not null,TAB_TYPE_ID BIGINT,RPT_CODE VARCHAR(20) not null,PERIOD "
        "VARCHAR(8) not null,MGT_LEVEL VARCHAR(30) not null,LAST_MODIFY FLOAT,CREAT_TIME FLOAT not "
        "null,primary "
        "key (VID))");
    // The stored report of period 201001 turns the same design into a refusal, and the reply lists
    // that period.
    Run("insert into RI_1 values (1, 1, 'U1', '201001', ' ', 0, 0)");
    EXPECT_EQ(ValidateDesignSubmit("1"),
              BuildFailureReply(
                  "当前表式的子表1由一维表改为二维表，请先删除数据再作此操作；有数据的报告期有：201001"));
    // No form has id 9, and the answer is the general failure text.
    EXPECT_EQ(ValidateDesignSubmit("9"), BuildFailureReply("表式提交失败！"));
}

}  // namespace
