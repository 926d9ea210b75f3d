// The two column formats of indicator sets: OTHERS read and written as JSON values (a comma inside a
// value is no separator), the extra columns of a description, the logic type from the type columns,
// the value at a description position and the batch rewrite of a description change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indicators/ExtraColumns.h"
#include "indicators/IndicatorStructure.h"
#include "support/EnvFixture.h"

namespace {

// Checks how the values of an indicator's extra columns are cut from the OTHERS text, put back,
// rewritten when columns change, and read through the set's description. OTHERS is the inside of a
// JSON array without its brackets, and its values match the description's columns by position
// alone, so most cases turn on commas, missing values and shifted positions. The text functions
// are tested without an environment; reading a stored description and resolving a logic type from
// the type columns need the database of EnvFixture.
TEST(OthersTextTest, ValuesAreSplitAsJsonNeverByCommas) {
    struct Case {
        std::string others;
        bool readable;
        StringList values;
    };
    // Values come back as their raw JSON text: quotes and escapes stay, 1.50 is not shortened to
    // 1.5, and only blanks around a value go. Empty or blank text is readable and has no values.
    // The text "a"],["b" must be refused although putting brackets around it gives balanced ones,
    // and so must a trailing comma, bare words and a comment.
    const std::vector<Case> cases = {
        {"", true, {}},
        {"  ", true, {}},
        {R"("a")", true, {R"("a")"}},
        {R"("a,b", "c" ,1.50,null,["x,y"],{"k":"v,w"})",
         true,
         {R"("a,b")", R"("c")", "1.50", "null", R"(["x,y"])", R"({"k":"v,w"})"}},
        {R"("a\",b","c")", true, {R"("a\",b")", R"("c")"}},
        {R"("a"],["b")", false, {}},
        {R"("a",)", false, {}},
        {R"(a,b)", false, {}},
        {R"("a" /* c */)", false, {}},
    };
    for (const Case& c : cases) {
        StringList values;
        EXPECT_EQ(SplitOthersValues(c.others, values), c.readable) << c.others;
        // Unreadable text must leave the list empty, with no values from the part before the
        // error.
        EXPECT_EQ(values, c.values) << c.others;
        if (c.readable)
            EXPECT_EQ(SplitOthersValues(JoinOthersValues(values), values), true);
    }
    // Unlike the split, this gives plain texts: strings lose their quotes, a number keeps its
    // digits, and null becomes the same empty text as "".
    StringList texts;
    ASSERT_TRUE(ReadOthersTexts(R"("a,b",12,null,"")", texts));
    EXPECT_EQ(texts, (StringList{"a,b", "12", "", ""}));
    EXPECT_EQ(QuoteOthersText("引\"号,"), R"("引\"号,")");
}

// The worked examples of a description change and its edge cases; E is the empty JSON string.
TEST(OthersTextTest, BatchRewriteFollowsTheColumnPositions) {
    const std::string a = R"("a")", b = R"("b,1")", c = R"("c")", e = R"("")";
    struct Case {
        StringList values;
        std::vector<long long> deleted, added;
        StringList expected;
    };
    // Positions count from 1. Deleted ones refer to the old row and go first, added ones to the
    // finished row: from a, b, c, deleting 2 leaves a, c, and adding 1 gives E, a, c. Adding 1 to
    // 4 to a, b therefore puts four empties in front and not between the values. A deleted
    // position past the end is ignored, and an added one past the end is appended.
    const std::vector<Case> cases = {
        {{a, b, c}, {}, {2, 5}, {a, e, b, c, e}},
        {{a, b, c}, {2}, {1}, {e, a, c}},
        {{a, b, c}, {}, {}, {a, b, c}},
        {{a, b, c}, {1, 2, 3}, {}, {}},
        {{}, {1}, {1, 2}, {e, e}},
        {{a, b}, {}, {1, 2, 3, 4}, {e, e, e, e, a, b}},
        {{a, b, c}, {9}, {7}, {a, b, c, e}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(RewriteOthersValues(test.values, test.deleted, test.added), test.expected);
    // No length limit: a long value comes through whole.
    const std::string longValue = "\"" + std::string(600, 'x') + ",\"";
    EXPECT_EQ(JoinOthersValues(RewriteOthersValues({longValue, a}, {}, {1})), e + "," + longValue + "," + a);
}

class IndicatorStructureTest : public EnvFixture {};

TEST_F(IndicatorStructureTest, ExtraColumnsOfADescription) {
    StringList names, descs;
    EXPECT_TRUE(ReadStruDescOtherFields(kDefaultStruDesc, names, &descs));
    EXPECT_TRUE(names.empty());
    // Key names and the column name CODE are matched in any case, while names are returned as
    // written. CODE is no extra column and is left out. An entry without a name still yields an
    // empty one, which keeps the later positions in step. Each description is type, width and dot
    // as texts, so the number 2 becomes "2".
    EXPECT_TRUE(ReadStruDescOtherFields(
        R"([{"FIELDS":"Code"},{"fields":"UNIT","typeName":"C","width":"8"},{"Fields":"ref_iset","dot":2},{}])",
        names, &descs));
    EXPECT_EQ(names, (StringList{"UNIT", "ref_iset", ""}));
    EXPECT_EQ(descs, (StringList{R"(["C","8",""])", R"(["","","2"])", R"(["","",""])"}));
    // A description needs at least one entry, and its entries must be objects. The list of
    // descriptions is optional and may be null.
    for (const char* bad : {"[]", "[\"CODE\"]", "{}", "not json"}) {
        StringList more;
        EXPECT_FALSE(ReadStruDescOtherFields(bad, more, nullptr)) << bad;
    }
    // The answer -1 stands both for a stored description that cannot be read and for a code
    // without a set.
    ASSERT_EQ(Env().insertDB("insert into IN_INDICATOR_SET (ISET_CODE, STRU_DESC) values ('S', '[]')"), 0);
    EXPECT_EQ(GetIndicatorSetOtherFields("S", names, 0), -1);
    EXPECT_EQ(GetIndicatorSetOtherFields("none", names, 0), -1);
    EXPECT_EQ(GetIndicatorSetOtherFields("S", names, 1), -1);

    // Positions here count from 0 over the whole description, CODE included, but CODE has no value
    // in OTHERS. Position 2 therefore reads the second value, "L", and position 0 reads nothing.
    // The -1 of a column not found can be passed straight on and gives an empty text, as does a
    // row with too few values.
    const std::string description = R"([{"fields":"CODE"},{"fields":"UNIT"},{"fields":"Ref_Iset"}])";
    EXPECT_EQ(FindStruDescFieldIndex("REF_ISET", description), 2);
    EXPECT_EQ(FindStruDescFieldIndex("REF_ISET", kDefaultStruDesc), -1);
    EXPECT_EQ(GetOthersValueAt(2, description, R"("万,元","L")"), "L");
    EXPECT_EQ(GetOthersValueAt(1, description, R"("万,元","L")"), "万,元");
    EXPECT_EQ(GetOthersValueAt(0, description, R"("万,元","L")"), "");
    EXPECT_EQ(GetOthersValueAt(2, description, R"("万")"), "");
    EXPECT_EQ(GetOthersValueAt(-1, description, R"("万","L")"), "");
}

TEST_F(IndicatorStructureTest, LogicTypeFromTheTypeColumns) {
    const StringList names = {"UNIT", "data_type", "LENGTH", "Scale"};
    struct Case {
        std::string others;
        std::string type;
        std::string message;
    };
    // The type columns are found by name in any case, and blanks around their values are dropped.
    // Any scale, even "00", makes N a float, and a C column refuses even a "0". An empty type, too
    // few values or unreadable text mean no type and no error. A length or scale that is not a
    // plain number fits no type and gives -3.
    const std::vector<Case> cases = {
        {R"("","N","10","")", "NINT", ""},
        {R"("",  " N ", " 10 " , "")", "NINT", ""},
        {R"("","N","10","2")", "NFLOAT", ""},
        {R"("","N","10","00")", "NFLOAT", ""},
        {R"("","C","20","")", "CCHAR", ""},
        {R"("","","","")", "", ""},
        {R"("","N","10")", "", ""},
        {R"(not json)", "", ""},
        {R"("","N","","")", "-1", "若数据类型不为空则长度不允许为空！"},
        {R"("","C","20","0")", "-2", "数据类型为C时不允许输入小数位！"},
        {R"("","N","99","")", "-3", "没有找到对应的数据类型，整型长度不能大于18"},
        {R"("","N","99","3")", "-3", "没有找到对应的数据类型，浮点型长度不能大于18，小数位不能大于6"},
        {R"("","C","51","")", "-3", "没有找到对应的数据类型，字符型长度不能大于50"},
        {R"("","N","1x","")", "-3", "没有找到对应的数据类型，整型长度不能大于18"},
        {R"("","N","10","1 or 1=1")", "-3", "没有找到对应的数据类型，浮点型长度不能大于18，小数位不能大于6"},
        {R"("","X'","10","")", "-3", "没有找到对应的数据类型"},
    };
    for (const Case& c : cases) {
        // The marker shows that the message is written only on a refusal and otherwise left as the
        // caller had it.
        std::string message = "untouched";
        EXPECT_EQ(ResolveDataTypeCode("S", c.others, names, message), c.type) << c.others;
        EXPECT_EQ(message, c.message.empty() ? "untouched" : c.message) << c.others;
    }
}

}  // namespace
