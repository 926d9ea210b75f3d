// A write in a transaction of its own: a passing fault at any of its statements (the begin, the write,
// the commit) is met by a fresh try; a write that keeps failing leaves nothing and no transaction open.

#include "db/OwnTransaction.h"

#include <gtest/gtest.h>

#include <string>

#include "db/CppSQLite3.h"
#include "support/TempDir.h"

namespace {

class OwnTransactionTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(holder.openDB(dir.File("test.db")));
        ASSERT_EQ(holder.insertDB("create table T(A INTEGER)"), 0);
    }

    std::string Count() {
        RowList rows;
        EXPECT_TRUE(holder.tryGetRows("select count(*) from T", rows));
        return rows.empty() ? "" : rows[0][0];
    }

    CTempDir dir;
    CDatabaseHolder holder;
};

TEST_F(OwnTransactionTest, APassingFaultAtAnyStatementIsMetByAFreshTry) {
    for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk})
        for (long long at = 1; at <= 3; ++at) {
            SCOPED_TRACE(std::string(kind == StatementFault::IoError ? "I/O error" : "full disk") +
                         " at statement " + std::to_string(at));
            ASSERT_EQ(holder.deleteDB("delete from T"), 0);
            int tries = 0;
            ArmStatementFault(holder.connection.GetFilePath(), at, kind);
            const bool written = WriteInOwnTransaction(holder, [&] {
                ++tries;
                return holder.insertDB("insert into T values (1)") == 0;
            });
            DisarmStatementFault();
            EXPECT_TRUE(written);
            EXPECT_EQ(Count(), "1");
            EXPECT_FALSE(holder.isInTransaction());
            // A fault at the begin spends no call of the write.
            EXPECT_EQ(tries, at == 1 ? 1 : 2);
        }
}

TEST_F(OwnTransactionTest, AWriteThatKeepsFailingLeavesNothing) {
    int tries = 0;
    EXPECT_FALSE(WriteInOwnTransaction(holder, [&] {
        ++tries;
        holder.insertDB("insert into T values (1)");
        return false;
    }));
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(Count(), "0");
    EXPECT_FALSE(holder.isInTransaction());
}

}  // namespace
