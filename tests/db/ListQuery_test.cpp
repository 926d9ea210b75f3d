// The list-query parameter read into a QuerySpec.

#include "db/ListQuery.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The record as one text: fields|key=value|getAll|onceRows|sort pairs|desc|conditions.
std::string Describe(const std::string& parameter) {
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    std::string text;
    // Fields end in a comma and pairs sit in brackets, so an entry with empty parts still shows:
    // one sort item with neither column nor value reads "(,)", while an empty list leaves nothing.
    for (const std::string& field : spec.fields)
        text += field + ",";
    text += "|" + spec.keyName + "=" + spec.keyValue + "|" + spec.getAll + "|" + spec.onceRows + "|";
    for (const auto& [column, value] : spec.sortItems)
        text += "(" + column + "," + value + ")";
    text += "|" + spec.desc + "|";
    for (const QueryCondition& c : spec.conditions)
        text += "(" + c.field + " " + c.op + " " + c.value + ")";
    return text;
}

TEST(QuerySpecTest, ReadsEachMemberWithoutRegardToCase) {
    struct Case {
        const char* parameter;
        const char* record;
    };
    // Numbers are read as their text, 20 as "20", but a boolean is not: getAll true leaves the
    // member empty. Key gives its first member as written, so b=2 wins over a=1. A member of the
    // wrong kind is passed over, while a condition of two parts is kept with an empty value.
    const Case cases[] = {
        {R"({"fields":["A","B"],"getAll":"1","onceRows":20,"SortItem":[["A","0105"]],)"
         R"("condition":[["FLAG","=","2"],["NAME","LIKE","x"]]})",
         "A,B,|=|1|20|(A,0105)||(FLAG = 2)(NAME LIKE x)"},
        {R"({"KEY":{"b":"2","a":"1"}})", "|b=2|||||"},
        {R"({"Key":{"ID":37},"Desc":"1","GETALL":"0"})", "|ID=37|0|||1|"},
        {R"({"getAll":true})", "|=|||||"},
        {R"({"CONDITION":[["A","="]]})", "|=|||||(A = )"},
        {R"({"SortItem":["CODE"]})", "|=|||(,)||"},
        {R"({"ONCEROWS":"10"})", "|=||10|||"},
        {R"({"FIELDS":{"a":1},"KEY":"x","SORTITEM":"CODE","CONDITION":{"a":1}})", "|=|||||"},
        {"x", "|=|||||"},
        {R"({"fields":["A"],"getAll":"1", broken)", "|=|||||"},  // a text that breaks off reads as nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(c.parameter), c.record) << c.parameter;
}

// ParseQuerySpec does not clear the lists it is given, so a caller that wants the lists of one
// parameter alone must start from a fresh QuerySpec.
TEST(QuerySpecTest, ASecondParseAppendsToTheLists) {
    QuerySpec spec;
    ParseQuerySpec(spec, R"({"fields":["A"],"condition":[["F","=","1"]]})");
    ParseQuerySpec(spec, R"({"fields":["A"],"condition":[["F","=","1"]]})");
    EXPECT_EQ(spec.fields.size(), 2u);
    EXPECT_EQ(spec.conditions.size(), 2u);
}

}  // namespace
