// charindex and decode as every connection offers them.

#include <gtest/gtest.h>

#include <string>

#include "db/CppSQLite3.h"

namespace {

struct Case {
    const char* expression;
    const char* type;  // typeof() of the result
    const char* value;
};

// Evaluates each expression on a fresh connection and compares its storage class and text.
void CheckCases(const Case* cases, size_t count) {
    CppSQLite3DB db;
    db.Open(":memory:");
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        std::string sql = std::string("select typeof(") + c.expression + "), " + c.expression;
        CppSQLite3Query query = db.OpenQuery(sql);
        EXPECT_EQ(query.GetFieldText(0), c.type) << c.expression;
        EXPECT_EQ(query.GetFieldText(1), c.value) << c.expression;
    }
}

TEST(SqlFunctions, CharIndex) {
    const Case cases[] = {
        {"charindex('b', 'abcb')", "integer", "2"},
        {"charindex('b', 'abcb', 3)", "integer", "4"},
        {"charindex('b', 'abcb', 0)", "integer", "2"},
        {"charindex('b', 'abcb', -7)", "integer", "2"},
        {"charindex('b', 'abcb', 5)", "integer", "0"},
        {"charindex('b', 'abcb', 4294967298)", "integer", "0"},  // a start beyond 32 bits is not wrapped
        {"charindex('', 'abc')", "integer", "0"},
        {"charindex('x', 'abc')", "integer", "0"},
        {"charindex('bcd', 'abc')", "integer", "0"},  // the text ends first
        {"charindex('x', NULL)", "null", ""},
        {"charindex(NULL, 'x')", "null", ""},
        {"charindex('B', 'abcb')", "integer", "0"},       // exact: no case folding
        {"charindex('中', '统计中心')", "integer", "3"},  // three-byte characters count one each
        {"charindex('c', 'é中c')", "integer", "3"},
        {"charindex('心', '统计中心', 4)", "integer", "4"},
        {"charindex(3, 12345)", "integer", "3"},  // numbers as their text
    };
    CheckCases(cases, std::size(cases));
}

TEST(SqlFunctions, Decode) {
    const Case cases[] = {
        {"decode(1, 1, 'y', 'n')", "text", "y"},
        {"decode(1, '1', 'y', 'n')", "text", "n"},  // integer against text
        {"decode(NULL, NULL, 'y', 'n')", "null", ""},
        {"decode(1, NULL, 'y', 'n')", "null", ""},
        {"decode(1.5, 1.5, 'y', 'n')", "text", "y"},
        {"decode(1.5, 1.25, 'y', 'n')", "text", "n"},
        {"decode('a', 'a', 5, 'x')", "integer", "5"},
        {"decode('a', 'A', 5, 'x')", "text", "x"},
        {"decode(1.5, 1.5, NULL, 'x')", "null", ""},
        {"decode(x'01', x'01', 'y', 'n')", "null", ""},  // blobs are not compared
        {"decode(1, 2, 'y', x'01')", "null", ""},        // a blob result is NULL
        {"decode(2, 2, 2.5, 0)", "real", "2.5"},
        // 64-bit integers, compared and answered whole: 2^32+1 is not 1.
        {"decode(4294967297, 1, 'y', 'n')", "text", "n"},
        {"decode(4294967297, 4294967297, 'y', 'n')", "text", "y"},
        {"decode(1, 1, 4294967297, 0)", "integer", "4294967297"},
        {"decode(1, 1, -9223372036854775808, 0)", "integer", "-9223372036854775808"},
    };
    CheckCases(cases, std::size(cases));
}

TEST(SqlFunctions, WrongArgumentCountsAreRefused) {
    CppSQLite3DB db;
    db.Open(":memory:");
    EXPECT_THROW(db.OpenQuery("select charindex('a')"), CppSQLite3Exception);
    EXPECT_THROW(db.OpenQuery("select charindex('a', 'b', 1, 2)"), CppSQLite3Exception);
    EXPECT_THROW(db.OpenQuery("select decode(1, 1, 'y')"), CppSQLite3Exception);
}

}  // namespace
