// Whether stored values fit a new logic type: the SQL type of each type and the reason a value does not
// fit, over the scratch table the checks fill.

#include <gtest/gtest.h>

#include <string>

#include "indicators/LogicTypeCheck.h"
#include "shell/JsonReply.h"
#include "support/EnvFixture.h"

namespace {

class LogicTypeCheckTest : public EnvFixture {
  protected:
    // The fit of the values (SQL literals) stored in a column of the type's SQL type.
    std::string Fit(const std::string& logicType, const std::string& values) {
        std::string sqlType, typeClass;
        int length = 0, precision = 0;
        EXPECT_EQ(GetLogicTypeSqlType(logicType, sqlType, typeClass, length, precision), BuildSuccessReply());
        Env().dropTableIfExists("TMP_FIT");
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
    EXPECT_EQ(GetLogicTypeSqlType("X'Y", sqlType, typeClass, length, precision),
              BuildFailureReply("指标的逻辑类型X'Y在数据类型表中不存在"));
}

TEST_F(LogicTypeCheckTest, ReasonsOfValuesThatDoNotFit) {
    ASSERT_EQ(Env().insertDB("insert into IN_DATA_TYPE values ('C4','四字','C',4,0),('N10','十位','N',10,2)"),
              0);
    const std::string fits = BuildSuccessReply();
    EXPECT_EQ(Fit("NINT", ""), fits);
    EXPECT_EQ(Fit("NINT", "(''),(NULL)"), fits);
    EXPECT_EQ(Fit("NINT", "('12'),(7)"), fits);
    EXPECT_EQ(Fit("NINT", "('abc')"), "已存在字符型数据,不能转换为数值型");
    EXPECT_EQ(Fit("NINT", "('1.5')"), "已存在浮点型数据,不能转换为整型");
    EXPECT_EQ(Fit("C4", "('12345')"), "已有数据的长度最长为5,超出了该限制");
    EXPECT_EQ(Fit("C4", "('1234')"), fits);
    EXPECT_EQ(Fit("N10", "('3.14159')"), "已有数据的小数位长度大于等于5,超出了该限制");
    EXPECT_EQ(Fit("N10", "('3.14'),('12345678')"), fits);
    EXPECT_EQ(Fit("N10", "('123456789')"), "已有浮点型数据的整数部分长度大于等于9,超出了该限制");
    EXPECT_EQ(Fit("N10", "('1234567890123')"), "已有数据的长度最长为13,超出了该限制");
}

}  // namespace
