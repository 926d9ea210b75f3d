// Outside texts put into SQL text: the engine reads the literal back as the very text, zero bytes and
// quotes included, and a search pattern it could only match in part fails its statement.

#include "db/SqlText.h"

#include <gtest/gtest.h>

#include <string>

#include "db/CppSQLite3.h"

namespace {

using namespace std::string_literals;

TEST(SqlText, AQuotedTextIsReadBackWholeWithItsZeroBytes) {
    CppSQLite3DB db;
    db.Open(":memory:");
    db.ExecuteSql("create table t (v text)");
    const std::string cases[] = {""s,       "a'b"s,    "\0"s,         "\0system"s, "system\0"s,
                                 "a\0\0b"s, "'\0'--"s, "综合\0统计"s, "\0'\0"s};
    for (const std::string& value : cases) {
        const std::string quoted = QuoteSqlText(value);
        EXPECT_EQ(quoted.find('\0'), std::string::npos) << quoted;
        db.ExecuteSql("delete from t");
        db.ExecuteSql("insert into t values (" + quoted + ")");
        CppSQLite3Query stored = db.OpenQuery("select v, v = " + quoted + ", typeof(v) from t");
        ASSERT_FALSE(stored.IsEof()) << quoted;
        EXPECT_EQ(stored.GetFieldText(0), value) << quoted;
        EXPECT_EQ(stored.GetFieldText(1), "1") << quoted;
        EXPECT_EQ(stored.GetFieldText(2), "text") << quoted;
    }
    // The text before a zero byte is another text.
    EXPECT_EQ(db.OpenQuery("select " + QuoteSqlText("\0system"s) + " = 'system'").GetFieldText(0), "0");
}

TEST(SqlText, APatternWithAZeroByteFailsItsStatement) {
    CppSQLite3DB db;
    db.Open(":memory:");
    db.ExecuteSql("create table t (v text)");
    db.ExecuteSql("insert into t values ('总目标'), ('目标二')");
    EXPECT_EQ(
        db.OpenQuery("select count(*) from t where v like " + QuoteSqlPattern("%目标%")).GetFieldText(0),
        "2");
    for (const char* op : {" like ", " not like ", " glob "})
        EXPECT_THROW(
            db.OpenQuery("select count(*) from t where v" + std::string(op) + QuoteSqlPattern("%目标\0x%"s)),
            CppSQLite3Exception)
            << op;
}

}  // namespace
