// Whether stored values fit a new logic type: the SQL type of each type and the reason a value does not
// fit, over the scratch table the checks fill.

#include <gtest/gtest.h>

#include <string>

#include "forms/StoredDataChange.h"
#include "indicators/LogicTypeCheck.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "support/EnvFixture.h"

namespace {

// Checks whether values already stored would survive a change of logic type, first on a scratch
// table and then through a whole revision. Fit looks up the type, stores the values in a column of
// its SQL type and passes the type's class, length and precision to the check, which answers with
// the success reply or the reason as text. The last test lets CheckLogicTypeChange find the
// affected cells by itself and expects that same reason, with the place of the cell put in front.
class LogicTypeCheckTest : public EnvFixture {
  protected:
    // The fit of the values (SQL literals) stored in a column of the type's SQL type.
    std::string Fit(const std::string& logicType, const std::string& values) {
        std::string sqlType, typeClass;
        int length = 0, precision = 0;
        EXPECT_EQ(GetLogicTypeSqlType(logicType, sqlType, typeClass, length, precision), BuildSuccessReply());
        // Fit runs many times within one test, so the table of the previous call has to go before
        // one with another column type is made.
        Env().dropTableIfExists("TMP_FIT");
        // The column type matters: SQLite turns '12' into a number in an INTEGER column and '1.5'
        // into a real, but keeps 'abc' as text, so what is stored shows what could not be
        // converted.
        EXPECT_TRUE(Env().createTable("create table TMP_FIT(VAL " + sqlType + ")"));
        if (!values.empty())
            EXPECT_EQ(Env().insertDB("insert into TMP_FIT(VAL) values " + values), 0);
        return CheckStoredValuesFit("TMP_FIT", typeClass, length, precision);
    }
};

TEST_F(LogicTypeCheckTest, SqlTypesFollowTheDataTypeTable) {
    std::string sqlType, typeClass;
    int length = 0, precision = 0;
    ASSERT_EQ(GetLogicTypeSqlType("CCHAR", sqlType, typeClass, length, precision), BuildSuccessReply());
    EXPECT_EQ(sqlType, "VARCHAR(50)");
    ASSERT_EQ(GetLogicTypeSqlType("NINT", sqlType, typeClass, length, precision), BuildSuccessReply());
    EXPECT_EQ(sqlType, "INTEGER");
    ASSERT_EQ(GetLogicTypeSqlType("NFLOAT", sqlType, typeClass, length, precision), BuildSuccessReply());
    EXPECT_EQ(sqlType, "NUMERIC(18,6)");
    // An unknown type is answered in words, and a quote in its name comes through unchanged.
    EXPECT_EQ(GetLogicTypeSqlType("X'Y", sqlType, typeClass, length, precision),
              BuildFailureReply("指标的逻辑类型X'Y在数据类型表中不存在"));
}

TEST_F(LogicTypeCheckTest, ReasonsOfValuesThatDoNotFit) {
    // C4 holds 4 characters. N10 has 10 digits, 2 of them decimals, which leaves 8 for the integer
    // part.
    ASSERT_EQ(Env().insertDB("insert into IN_DATA_TYPE values ('C4','四字','C',4,0),('N10','十位','N',10,2)"),
              0);
    const std::string fits = BuildSuccessReply();
    EXPECT_EQ(Fit("NINT", ""), fits);
    // Empty text and NULL fit a number type, so cells without a value do not block a change.
    EXPECT_EQ(Fit("NINT", "(''),(NULL)"), fits);
    EXPECT_EQ(Fit("NINT", "('12'),(7)"), fits);
    EXPECT_EQ(Fit("NINT", "('abc')"), "已存在字符型数据,不能转换为数值型");
    EXPECT_EQ(Fit("NINT", "('1.5')"), "已存在浮点型数据,不能转换为整型");
    EXPECT_EQ(Fit("C4", "('12345')"), "已有数据的长度最长为5,超出了该限制");
    EXPECT_EQ(Fit("C4", "('1234')"), fits);
    // The limits of N10 one by one: 3.14159 has 5 decimals against 2, 12345678 just fills the 8
    // integer places, and 123456789 is one too long. The 13 digits of the last value break the
    // total of 10 as well, and then the total length is the reason given.
    EXPECT_EQ(Fit("N10", "('3.14159')"), "已有数据的小数位长度大于等于5,超出了该限制");
    EXPECT_EQ(Fit("N10", "('3.14'),('12345678')"), fits);
    EXPECT_EQ(Fit("N10", "('123456789')"), "已有浮点型数据的整数部分长度大于等于9,超出了该限制");
    EXPECT_EQ(Fit("N10", "('1234567890123')"), "已有数据的长度最长为13,超出了该限制");
}

// A set revision turns A1 (a column indicator of form F1) from text into an integer while a report holds
// the text "abc" for it: the submission's check names the form, sub-table, axis and codes.
TEST_F(LogicTypeCheckTest, SubmissionRefusesValuesTheRevisedTypeCannotHold) {
    // The live indicator and its revision share the id 11 while the code goes from A1 to A2, which
    // is why the message can name both codes. RI_1 is made here by hand and has to exist before
    // its row goes in.
    for (const char* sql : {"insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE) values (1, 'T1')",
                            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE) values (1, 'F1', 'T1')",
                            "insert into RL_FORM_INDICATOR values (1, 2, 11, 'A1', 1, 'A')",
                            "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                            "INDICATOR_NAME, LOGIC_TYPE) values "
                            "('A', 11, 1, 'A1', 1, '甲', 'CCHAR')",
                            "insert into IN_INDICATOR2 (ISET_CODE, INDICATOR_ID, CODE, LOGIC_TYPE) values "
                            "('A', 11, 'A2', 'NINT')",
                            "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE) values (1, '201001', 1)",
                            "create table RI_1 (VID NUMERIC(20) not null,TAB_TYPE_ID BIGINT,RPT_CODE "
                            "VARCHAR(20) not null,PERIOD "
                            "VARCHAR(8) not null,MGT_LEVEL VARCHAR(30) not null,LAST_MODIFY FLOAT,CREAT_TIME "
                            "FLOAT not null,primary key "
                            "(VID))",
                            "insert into RI_1 values (1, 1, 'U1', '201001', ' ', 0, 0)"})
        ASSERT_EQ(Env().insertDB(sql), 0) << sql;
    // The store table DA_1_CCHAR has to be created before the cell can be written to it.
    ASSERT_EQ(CreateStoreTables("1", "CCHAR", 0), BuildSuccessReply());
    ASSERT_EQ(Env().insertDB("insert into DA_1_CCHAR values (1, 2, 5, 11, 'abc')"), 0);
    // The query is built once and used for both checks, since only the stored value changes
    // between them.
    const std::string cells = BuildChangedLogicTypeQuery("A", "A");
    EXPECT_EQ(CheckLogicTypeChange("1", "CCHAR", cells, 1, "", "A", "A"),
              BuildFailureReply("相关联表式F1中子表2宾栏指标A1(对应修改后的指标编码为A2)对应的数据不能转储:"
                                "已存在字符型数据,不能转换为数值型"));
    // The text "12" reads as an integer, so the same change of type is now accepted: the value
    // decides, not the old type.
    ASSERT_EQ(Env().insertDB("update DA_1_CCHAR set VAL='12'"), 0);
    EXPECT_EQ(CheckLogicTypeChange("1", "CCHAR", cells, 1, "", "A", "A"), BuildSuccessReply());
}

}  // namespace
