// The sweep itself: runs with a planted fault are reported, a sound run is not.

#include "support/FaultSweep.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/EnvFixture.h"
#include "util/Files.h"

namespace {

class FaultSweepTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_TRUE(
            Env().createTable("create table T_SWEEP(ID integer, START_TIME integer, END_TIME integer)"));
    }

    // The sweep's findings over `run`, joined, and the fault-free reply checked.
    std::string Sweep(const std::function<std::string()>& run) {
        std::string reply, found;
        for (const CSweepFinding& finding : SweepStatementFaults(run, reply))
            found += finding.what + "\n";
        EXPECT_EQ(reply, kDone);
        return found;
    }

    static constexpr const char* kDone = R"({"state":"1","value":"done"})";
    static constexpr const char* kFailed = R"({"state":"0","value":"failed"})";
};

// Each run writes a row with its dates in a transaction and answers success, but for the fault planted.
TEST_F(FaultSweepTest, APlantedFaultIsFound) {
    CGSysEnv& env = GetSysEnv();
    const auto begin = [&] {
        return env.beginTransaction() == 0 && env.insertDB("insert into T_SWEEP(ID) values(1)") == 0;
    };
    const auto setDates = [&] {
        return env.updateDB("update T_SWEEP set START_TIME=20100101, END_TIME=20101231") == 0;
    };
    const auto commit = [&] {
        if (env.commitTransaction() == 0)
            return true;
        env.rollbackTransaction();
        return false;
    };
    const struct {
        const char* what;
        std::function<std::string()> run;
        const char* finding;  // a part of the findings; empty: none
    } cases[] = {
        {"sound",
         [&] {
             if (begin() && setDates() && commit())
                 return kDone;
             env.rollbackTransaction();
             return kFailed;
         },
         ""},
        {"a write whose failure is ignored",
         [&] {
             if (!begin()) {
                 env.rollbackTransaction();
                 return kFailed;
             }
             setDates();
             return commit() ? kDone : kFailed;
         },
         "is a success but the database is not as a fault-free run leaves it"},
        {"a failed commit that leaves its transaction open",
         [&] {
             if (begin() && setDates() && env.commitTransaction() == 0)
                 return kDone;
             return kFailed;
         },
         "a transaction is left open"},
        {"a file written from a failed read",
         [&] {
             RowList rows;
             env.tryGetRows("select count(*) from T_SWEEP", rows);
             const std::string count = rows.empty() ? "none" : rows[0][0];
             return WriteNarrowTextFile(CGSysEnv::GetAppPath() + "/count.txt", count) == 1 ? kDone : kFailed;
         },
         "the file count.txt differs"},
        {"a success that answers another reply",
         [&] {
             RowList rows;
             if (!env.tryGetRows("select count(*) from T_SWEEP", rows))
                 return R"({"state":"1","value":"nothing"})";
             return kDone;
         },
         "is a success but not the fault-free run's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string found = Sweep(c.run);
        if (*c.finding)
            EXPECT_NE(found.find(c.finding), std::string::npos) << found;
        else
            EXPECT_EQ(found, "");
        env.deleteDB("delete from T_SWEEP");
    }
}

}  // namespace
