// The sweep itself: runs with a planted fault are reported, a sound run is not.

#include "support/FaultSweep.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <lua.hpp>

#include <functional>
#include <string>

#include "db/Savepoint.h"
#include "support/EnvFixture.h"
#include "util/Files.h"
#include "util/Time.h"

namespace {

class FaultSweepTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_TRUE(
            Env().createTable("create table T_SWEEP(ID integer, START_TIME integer, END_TIME integer)"));
    }

    // The sweep's findings over `run`, joined, and the fault-free reply checked.
    std::string Sweep(const std::function<std::string()>& run, const CSweepOptions& options = {},
                      const char* faultFreeReply = kDone) {
        std::string reply, found;
        for (const CSweepFinding& finding : SweepStatementFaults(run, reply, options))
            found += finding.what + "\n";
        EXPECT_EQ(reply, faultFreeReply);
        return found;
    }

    // The outcome of a run as a reply.
    static std::string Reply(bool done) { return done ? kDone : kFailed; }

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
             (void)env.tryGetRows("select count(*) from T_SWEEP", rows);  // the planted fault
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

// The roads by which a fault passed a sweep before: each must now be reported, and its sound form not.
TEST_F(FaultSweepTest, TheRoadsFaultsTookPastTheSweepAreFound) {
    CGSysEnv& env = GetSysEnv();
    ASSERT_TRUE(env.createTable("create table T_ITEM(CODE text, LAST_MODIFY float)"));
    ASSERT_TRUE(env.createTable("create table T_LINK(CODE text)"));
    const std::string earlier = std::to_string(GetCurrentTimeMs() - 5000);
    const auto fixture = [&] {
        return env.deleteDB("delete from T_ITEM; delete from T_LINK; delete from T_SWEEP") == 0 &&
               env.insertDB(
                   "insert into T_ITEM values('A'," + earlier + "),('B'," + earlier +
                   "); insert into T_LINK values('A'),('A'); insert into T_SWEEP(ID) values(1),(2),(3)") == 0;
    };
    const auto finish = [&](bool done) {
        if (done && env.commitTransaction() == 0)
            return Reply(true);
        env.rollbackTransaction();
        return Reply(false);
    };
    const auto touch = [&] {
        return "update T_ITEM set LAST_MODIFY=" + std::to_string(GetCurrentTimeMs()) + " where CODE='A'";
    };
    // Whether code A is taken, the failure of the read told apart or folded into "not taken".
    const auto isTaken = [&](bool folded, bool& taken) {
        bool has = false;
        const bool read = env.tryHasRow("select 1 from T_ITEM where CODE='A'", has);
        taken = read && has;
        return folded || read;
    };
    // The sum of T_SWEEP's ids read row by row, a failed later step read as the end of the rows or not.
    const auto sumIds = [&](bool endOnFailure, long long& sum) {
        sum = 0;
        sqlite3_stmt* statement = nullptr;
        try {
            env.connection.StartStatement();
        } catch (const CppSQLite3Exception&) {
            return false;
        }
        if (sqlite3_prepare_v2(env.connection.GetConnection(), "select ID from T_SWEEP order by ID", -1,
                               &statement, nullptr) != SQLITE_OK)
            return false;
        int rc = sqlite3_step(statement);
        for (; rc == SQLITE_ROW; rc = StepLaterRow(statement))
            sum += sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE || endOnFailure;
    };
    // The links removed and committed, then the item in a transaction of its own.
    const auto twoTransactions = [&] {
        if (!(env.beginTransaction() == 0 && env.deleteDB("delete from T_LINK where CODE='A'") == 0 &&
              env.commitTransaction() == 0))
            return finish(false);
        return finish(env.beginTransaction() == 0 && env.deleteDB("delete from T_ITEM where CODE='A'") == 0);
    };
    const struct {
        const char* what;
        std::function<std::string()> run;
        CSweepOptions options;
        const char* faultFreeReply;
        const char* finding;  // a part of the findings; empty: none
    } cases[] = {
        {"a renewed time whose write is checked",
         [&] { return finish(env.beginTransaction() == 0 && env.updateDB(touch()) == 0); },
         {},
         kDone,
         ""},
        {"a renewed time whose failed write is ignored",
         [&] {
             const bool begun = env.beginTransaction() == 0;
             env.updateDB(touch());
             return finish(begun);
         },
         {},
         kDone,
         "is a success but the database is not as a fault-free run leaves it"},
        {"a uniqueness read told apart, the code taken",
         [&] {
             bool taken = false;
             if (env.beginTransaction() != 0 || !isTaken(false, taken) || taken)
                 return finish(false);
             return finish(env.insertDB("insert into T_ITEM(CODE) values('A')") == 0);
         },
         {},
         kFailed,
         ""},
        {"a uniqueness read folded into 'not taken', the code taken",
         [&] {
             bool taken = false;
             if (env.beginTransaction() != 0 || !isTaken(true, taken) || taken)
                 return finish(false);
             return finish(env.insertDB("insert into T_ITEM(CODE) values('A')") == 0);
         },
         {},
         kFailed,
         "is a success but not the fault-free run's"},
        {"a removal in one transaction",
         [&] {
             return finish(env.beginTransaction() == 0 &&
                           env.deleteDB("delete from T_LINK where CODE='A'") == 0 &&
                           env.deleteDB("delete from T_ITEM where CODE='A'") == 0);
         },
         {},
         kDone,
         ""},
        {"a removal committed before its last step",
         [&] {
             if (env.beginTransaction() != 0 || env.deleteDB("delete from T_LINK where CODE='A'") != 0 ||
                 env.commitTransaction() != 0)
                 return finish(false);
             return Reply(env.deleteDB("delete from T_ITEM where CODE='A'") == 0);
         },
         {},
         kDone,
         "is a failure but the database changed"},
        {"two transactions, the first commit undeclared",
         twoTransactions,
         {},
         kDone,
         "the fault-free run commits (1 of 2) where no stop is declared"},
        {"two transactions, the first commit declared", twoTransactions, CSweepOptions{{1}}, kDone, ""},
        {"a sum whose failed step fails it",
         [&] {
             long long sum = 0;
             return finish(
                 env.beginTransaction() == 0 && sumIds(false, sum) &&
                 env.updateDB("update T_ITEM set CODE='" + std::to_string(sum) + "' where CODE='B'") == 0);
         },
         {},
         kDone,
         ""},
        {"a sum whose failed step reads as the end of the rows",
         [&] {
             long long sum = 0;
             return finish(
                 env.beginTransaction() == 0 && sumIds(true, sum) &&
                 env.updateDB("update T_ITEM set CODE='" + std::to_string(sum) + "' where CODE='B'") == 0);
         },
         {},
         kDone,
         "is a success but the database is not as a fault-free run leaves it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fixture());
        const std::string found = Sweep(c.run, c.options, c.faultFreeReply);
        if (*c.finding)
            EXPECT_NE(found.find(c.finding), std::string::npos) << found;
        else
            EXPECT_EQ(found, "");
    }
}

// A script reading rows through its own connection: a failed fetch read as the end of the rows is found by
// the file sweep, which reaches that connection; the script that raises on it is not.
TEST_F(FaultSweepTest, AScriptTakingAFailedFetchForTheEndIsFound) {
    const std::string data = CGSysEnv::GetAppPath() + "/DB/data3_sweep.db";
    {
        sqlite3* connection = nullptr;
        ASSERT_EQ(sqlite3_open(data.c_str(), &connection), SQLITE_OK);
        // Rows over many pages, so that the reads of a scan go on after its first row.
        ASSERT_EQ(
            sqlite3_exec(connection,
                         "create table cells(v integer, pad text); with recursive n(i) as (select 1 union "
                         "all select i+1 from n where i<400) insert into cells select i, "
                         "printf('%0200d', i) from n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(connection);
    }
    const auto script = [&](bool endOnFailure) {
        return std::string(R"(
            local luasql = require("luasql.sqlite3")
            local environment = luasql.sqlite3()
            local conn = assert(environment:connect(...))
            local cursor, why = conn:execute("select v from cells")
            if not cursor then error(why) end
            local sum, row = 0, {}
            while true do
                local got, message = cursor:fetch(row, "n")
                if not got then
                    if message and )") +
               (endOnFailure ? "false" : "true") + R"( then error(message) end
                    break
                end
                sum = sum + row[1]
            end
            cursor:close() conn:close() environment:close()
            return sum)";
    };
    CGSysEnv& env = GetSysEnv();
    const auto run = [&](bool endOnFailure) {
        lua_State* lua = luaL_newstate();
        luaL_openlibs(lua);
        long long sum = -1;
        if (luaL_loadstring(lua, script(endOnFailure).c_str()) == 0) {
            lua_pushstring(lua, data.c_str());
            if (lua_pcall(lua, 1, 1, 0) == 0)
                sum = static_cast<long long>(lua_tonumber(lua, -1));
        }
        lua_close(lua);
        if (sum < 0)
            return Reply(false);
        if (env.beginTransaction() != 0 ||
            env.insertDB("insert into T_SWEEP(ID) values(" + std::to_string(sum) + ")") != 0 ||
            env.commitTransaction() != 0) {
            env.rollbackTransaction();
            return Reply(false);
        }
        return Reply(true);
    };
    for (const bool endOnFailure : {false, true}) {
        SCOPED_TRACE(endOnFailure ? "a failed fetch read as the end" : "a failed fetch raised");
        std::string reply, found;
        for (const CSweepFinding& finding :
             SweepFileFaults([&] { return run(endOnFailure); }, "data3_sweep", reply))
            found += finding.what + "\n";
        EXPECT_EQ(reply, kDone);
        if (endOnFailure)
            EXPECT_NE(found.find("is a success but the database is not as a fault-free run leaves it"),
                      std::string::npos)
                << found;
        else
            EXPECT_EQ(found, "");
        env.deleteDB("delete from T_SWEEP");
    }
}

// A command of three steps, each two rows in a savepoint of its own, that goes on past a step the data
// refuses and answers success; the ways a refused step can leave something of itself are found.
TEST_F(FaultSweepTest, ARefusedStepThatLeavesSomethingIsFound) {
    CGSysEnv& env = GetSysEnv();
    ASSERT_TRUE(env.createTable("create table T_RUNS(N integer)"));
    ASSERT_EQ(env.insertDB("insert into T_RUNS values(0)"), 0);
    enum class Road { Sound, ReleasedAfterFailure, FailsCommand, SkipsLaterSteps, IgnoredOutsideWrite };
    const auto run = [&](Road road) {
        if (env.beginTransaction() != 0)
            return Reply(false);
        bool refused = false;
        for (int id = 1; id <= 3; ++id) {
            if (refused && road == Road::SkipsLaterSteps)
                break;
            CSavepoint step(env, "sweep_step");
            const std::string values = "(" + std::to_string(id) + ", " + std::to_string(id * 10) + ")";
            const bool done =
                env.insertDB("insert into T_SWEEP(ID, START_TIME) values" + values) == 0 &&
                env.updateDB("update T_SWEEP set END_TIME=1 where ID=" + std::to_string(id)) == 0;
            refused = refused || !done;
            if (done || road == Road::ReleasedAfterFailure)  // the plant: a failed step released
                step.Release();
            if (!done && road == Road::FailsCommand) {
                step.Rollback();
                env.rollbackTransaction();
                return Reply(false);
            }
        }
        const bool outside = env.updateDB("update T_RUNS set N=N+1") == 0;
        if ((!outside && road != Road::IgnoredOutsideWrite) || env.commitTransaction() != 0) {
            env.rollbackTransaction();
            return Reply(false);
        }
        return Reply(true);
    };
    const struct {
        const char* what;
        Road road;
        bool failsCommand;    // the command declared to stop at a refused step
        const char* finding;  // a part of the findings; empty: none
    } cases[] = {
        {"a refused step taken back", Road::Sound, false, ""},
        {"a refused step released", Road::ReleasedAfterFailure, false,
         "the database is not as a refusal at the part's first write leaves it"},
        {"a refused step failing the command", Road::FailsCommand, false,
         "does not go on as the fault-free run's"},
        {"a refused step failing the command, so declared", Road::FailsCommand, true, ""},
        {"a refused step ending the later ones", Road::SkipsLaterSteps, false,
         "differs from the fault-free run's beyond the step"},
        {"a refused write outside the steps ignored", Road::IgnoredOutsideWrite, false,
         "is a success but the database is not as a fault-free run leaves it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSweepOptions options;
        options.refusalFailsCommand = c.failsCommand;
        std::string reply, found;
        for (const CSweepFinding& finding : SweepRefusals([&] { return run(c.road); }, reply, options))
            found += finding.what + "\n";
        EXPECT_EQ(reply, kDone);
        if (*c.finding)
            EXPECT_NE(found.find(c.finding), std::string::npos) << found;
        else
            EXPECT_EQ(found, "");
        env.deleteDB("delete from T_SWEEP");
    }
}
