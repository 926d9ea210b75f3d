// The sweep itself: runs with a planted fault are reported, a sound run is not.

#include "support/FaultSweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "db/Savepoint.h"
#include "handlers/HandlerFamily.h"
#include "support/EnvFixture.h"
#include "support/TempDir.h"
#include "util/Files.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

// The planted faults stand at chosen points: these sweeps run every point, whatever the sampling.
CSweepOptions EveryPoint(CSweepOptions options = {}) {
    options.everyPoint = true;
    return options;
}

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
        for (const CSweepFinding& finding : SweepStatementFaults(run, reply, EveryPoint(options)))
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
             SweepFileFaults([&] { return run(endOnFailure); }, "data3_sweep", reply, EveryPoint()))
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

namespace {

// A file's bytes read through a stream, told apart from a failed read and from a file cut short (fewer
// bytes than its size); false when it could not be read whole.
bool ReadWholeChecked(const std::string& path, std::string& bytes) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    struct stat info;
    bool read = fstat(fileno(in), &info) == 0;
    bytes.assign(read ? static_cast<size_t>(info.st_size) : 0, '\0');
    read = read && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size() && !std::ferror(in);
    return std::fclose(in) == 0 && read;
}

// Writes the bytes to a new file through a stream, every call checked; false (the file removed) when
// they could not all be written.
bool WriteChecked(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) == 0 && wrote)
        return true;
    std::remove(path.c_str());
    return false;
}

// Lines of text, each long enough that a file of them spans many reads and writes; `wide` puts
// characters beyond ASCII in them.
std::string TextLines(int count, bool wide) {
    std::string text;
    for (int line = 0; line < count; ++line)
        text += (wide ? "第" : "line ") + std::to_string(line) + (wide ? "行：数据" : " data") + "\n";
    return text;
}

class IoSweepTest : public FaultSweepTest {
  protected:
    // The file sweep's findings over `run`, joined, and the fault-free reply checked.
    std::string SweepIo(const std::function<std::string()>& run) {
        std::string reply, found;
        for (const CSweepFinding& finding : SweepIoFaults(run, reply, EveryPoint()))
            found += finding.what + "\n";
        EXPECT_EQ(reply, kDone);
        return found;
    }

    // Stores what a run read as a row, in a transaction of its own.
    const char* Store(long long id, long long value) {
        CGSysEnv& env = GetSysEnv();
        if (env.beginTransaction() == 0 &&
            env.insertDB("insert into T_SWEEP(ID, START_TIME) values(" + std::to_string(id) + "," +
                         std::to_string(value) + ")") == 0 &&
            env.commitTransaction() == 0)
            return kDone;
        env.rollbackTransaction();
        return kFailed;
    }
};

}  // namespace

// The roads by which a fault in a command's own files passes unseen: each planted one must be reported
// by the file sweep, and its sound twin not.
TEST_F(IoSweepTest, TheRoadsFaultsTakeThroughFilesAreFound) {
    const std::string app = CGSysEnv::GetAppPath();
    CTempDir outside;  // a folder of the caller's choice, outside the program folder
    std::filesystem::create_directories(app + "/export");
    const std::string lines = app + "/import/lines.txt";
    const std::string encoded = app + "/import/encoded.txt";
    std::filesystem::create_directories(app + "/import");
    ASSERT_TRUE(WriteChecked(lines, TextLines(3000, false)));
    ASSERT_TRUE(WriteChecked(encoded, TextLines(2000, true)));

    // An export written through a stream; the failure of its close (the last buffer's write) ignored or not.
    const auto exportRows = [&](bool checkClose) {
        const std::string path = app + "/export/rows.txt";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out)
            return kFailed;
        bool wrote = true;
        for (int row = 0; row < 3000; ++row) {
            const std::string line = "row " + std::to_string(row) + "\n";
            wrote = std::fwrite(line.data(), 1, line.size(), out) == line.size() && wrote;
        }
        const bool closed = std::fclose(out) == 0;
        if (!wrote || (checkClose && !closed)) {
            std::remove(path.c_str());
            return kFailed;
        }
        return kDone;
    };
    // A report staged beside its place outside the program folder, then put in place before the reply or
    // after it (as the function returns, its failure unseen).
    const auto placeReport = [&](bool beforeReply) {
        const std::string staged = outside.File("report.tmp");
        const std::string placed = outside.File("report.txt");
        struct CPlaceOnReturn {
            const std::string *from = nullptr, *to = nullptr;
            ~CPlaceOnReturn() {
                if (from)
                    (void)std::rename(from->c_str(), to->c_str());
            }
        } place;
        std::string bytes;
        if (!ReadWholeChecked(lines, bytes) || !WriteChecked(staged, bytes))
            return kFailed;
        if (!beforeReply) {
            place.from = &staged;
            place.to = &placed;
            return kDone;
        }
        if (std::rename(staged.c_str(), placed.c_str()) != 0) {
            std::remove(staged.c_str());
            return kFailed;
        }
        return kDone;
    };
    // A Lua script counting the lines of a file read until nil: the nil of a failed read (and the end of
    // a file cut short) taken for the end of the file, or told apart.
    const auto countLines = [&](bool checked) {
        const std::string script = std::string(R"(
            local f = assert(io.open(..., "r"))
            local size = f:seek("end")
            f:seek("set")
            local count, bytes = 0, 0
            while true do
                local line, why = f:read("*l")
                if not line then
                    if why and )") +
                                   (checked ? "true" : "false") + R"( then error(why) end
                    break
                end
                count, bytes = count + 1, bytes + #line + 1
            end
            f:close()
            if )" + (checked ? "true" : "false") +
                                   R"( and bytes ~= size then error("cut short") end
            return count, bytes)";
        lua_State* lua = luaL_newstate();
        luaL_openlibs(lua);
        long long count = -1, bytes = -1;
        if (luaL_loadstring(lua, script.c_str()) == 0) {
            lua_pushstring(lua, lines.c_str());
            if (lua_pcall(lua, 1, 2, 0) == 0) {
                count = static_cast<long long>(lua_tonumber(lua, -2));
                bytes = static_cast<long long>(lua_tonumber(lua, -1));
            }
        }
        lua_close(lua);
        return count < 0 ? kFailed : Store(count, bytes);
    };
    // A text file whose encoding is guessed from its first lines, read once for the guess and again to
    // decode it: a failed first read guessing "the code page" or failing the run.
    const auto decodeText = [&](bool checkGuess) {
        std::string head(4096, '\0');
        std::FILE* in = std::fopen(encoded.c_str(), "rb");
        if (!in)
            return kFailed;
        head.resize(std::fread(head.data(), 1, head.size(), in));
        const bool guessed = !std::ferror(in);
        std::fclose(in);
        if (checkGuess && !guessed)
            return kFailed;
        head.resize(head.rfind('\n') == std::string::npos ? 0 : head.rfind('\n') + 1);
        const bool utf8 = guessed && !head.empty() && IsWellFormedUtf8(head);
        std::string bytes;
        if (!ReadWholeChecked(encoded, bytes))
            return kFailed;
        const std::string text = utf8 ? bytes : ConvertNarrowToWide(bytes);
        return Store(static_cast<long long>(text.size()),
                     static_cast<long long>(std::hash<std::string>()(text) % 1000000007));
    };
    // A work table on the holder's connection filled from a file: dropped on every road, or left behind
    // when the file cannot be read.
    const auto fillWorkTable = [&](bool dropOnFailure) {
        CGSysEnv& env = GetSysEnv();
        if (!env.createTable("create temp table T_WORK(BYTES integer)"))
            return kFailed;
        std::string bytes;
        if (!ReadWholeChecked(lines, bytes)) {
            if (dropOnFailure)
                env.dropTable("drop table temp.T_WORK");
            return kFailed;
        }
        const bool filled =
            env.insertDB("insert into temp.T_WORK values(" + std::to_string(bytes.size()) + ")") == 0;
        return env.dropTable("drop table temp.T_WORK") && filled
                   ? Store(1, static_cast<long long>(bytes.size()))
                   : kFailed;
    };
    const struct {
        const char* what;
        std::function<std::string()> run;
        const char* finding;  // a part of the findings; empty: none
    } cases[] = {
        {"an export whose close is checked", [&] { return exportRows(true); }, ""},
        {"an export whose failed close is ignored", [&] { return exportRows(false); },
         "is a success but the files are not as a fault-free run leaves them: the file export/rows.txt "
         "differs"},
        {"a report put in place before the reply", [&] { return placeReport(true); }, ""},
        {"a report put in place after the reply", [&] { return placeReport(false); },
         "is a success but the files are not as a fault-free run leaves them"},
        {"a script telling a failed read from the end", [&] { return countLines(true); }, ""},
        {"a script taking a failed read for the end", [&] { return countLines(false); },
         "is a success but the database is not as a fault-free run leaves it"},
        {"a guess whose read is checked", [&] { return decodeText(true); }, ""},
        {"a guess made from a failed read", [&] { return decodeText(false); }, "I/O error at file read 1 of"},
        {"a work table dropped on every road", [&] { return fillWorkTable(true); }, ""},
        {"a work table left when its file cannot be read", [&] { return fillWorkTable(false); },
         "the holder's connection holds the temporary tables T_WORK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string found = SweepIo(c.run);
        if (*c.finding)
            EXPECT_NE(found.find(c.finding), std::string::npos) << found;
        else
            EXPECT_EQ(found, "");
        // The next case starts from the fixture, not from what this one left.
        GetSysEnv().deleteDB("delete from T_SWEEP");
        for (const std::string& left : {app + "/export/rows.txt", outside.File("report.txt")})
            std::remove(left.c_str());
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
        for (const CSweepFinding& finding :
             SweepRefusals([&] { return run(c.road); }, reply, EveryPoint(options)))
            found += finding.what + "\n";
        EXPECT_EQ(reply, kDone);
        if (*c.finding)
            EXPECT_NE(found.find(c.finding), std::string::npos) << found;
        else
            EXPECT_EQ(found, "");
        env.deleteDB("delete from T_SWEEP");
    }
}

namespace {

class KillSweepTest : public FaultSweepTest {
  protected:
    // The crash sweep's findings over `run`, joined, and the fault-free reply checked.
    std::string SweepKill(const std::function<std::string()>& run) {
        std::string reply, found;
        for (const CSweepFinding& finding : SweepKills(run, reply, EveryPoint()))
            found += finding.what + "\n";
        EXPECT_EQ(reply, kDone);
        return found;
    }
};

}  // namespace

// The roads by which a kill leaves files and databases apart, or something behind: each planted one is
// reported by the crash sweep, and the sound command is not.
TEST_F(KillSweepTest, AKillThatLeavesFilesAndDatabasesApartIsFound) {
    // The sweep starts the program again and again: the environment is a fresh one each time.
    const auto env = []() -> CGSysEnv& { return GetSysEnv(); };
    const std::string app = CGSysEnv::GetAppPath();
    CTempDir outside;  // a folder of the caller's choice, outside the program folder
    std::filesystem::create_directories(app + "/Export");
    const std::string exported = app + "/Export/rows.txt";
    const auto insert = [&] {
        return env().insertDB("insert into T_SWEEP(ID, START_TIME) values(1, 2)") == 0;
    };
    // A folder made, and its parent synced so that the name survives a power cut.
    const std::string madeFolder = app + "/Export/made";
    const auto makeFolderSynced = [](const std::string& path) {
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        const int parent = open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
        const bool synced = parent >= 0 && fsync(parent) == 0;
        return parent >= 0 && close(parent) == 0 && synced;
    };
    // A file written with plain calls: no writer of the program lists it.
    const auto writePlainly = [](const std::string& path, const std::string& bytes) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool written =
            fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        return fd >= 0 && close(fd) == 0 && written;
    };
    const struct {
        const char* what;
        std::function<std::string()> run;
        const char* finding;  // a part of the findings; empty: none
    } cases[] = {
        {"sound: the file placed with the commit",
         [&] {
             return RunTransaction([&] {
                 return insert() && env().WriteFileForCommit(exported, "wb", "rows\n") ? kDone : kFailed;
             });
         },
         ""},
        {"the file placed after the commit",
         [&] {
             const std::string reply = RunTransaction([&] { return insert() ? kDone : kFailed; });
             return reply == kDone && WriteWholeFile(exported, "rows\n") ? kDone : kFailed;
         },
         "is as after the command but the files are not"},
        {"a journal the start cannot read, left undecided",
         [&] {
             const std::string journal = app + "/DB/placing-0123456789abcdef.journal";
             return RunTransaction([&] {
                 if (!insert() || !writePlainly(journal, "not a journal\n") ||
                     !env().WriteFileForCommit(exported, "wb", "rows\n"))
                     return kFailed;
                 return unlink(journal.c_str()) == 0 ? kDone : kFailed;
             });
         },
         "placing-0123456789abcdef.journal"},
        {"a file being written that no start removes",
         [&] {
             const std::string target = outside.Path() + "/rows.txt";
             return RunTransaction([&] {
                 return insert() && writePlainly(target + ".1.writing", "rows\n") &&
                                rename((target + ".1.writing").c_str(), target.c_str()) == 0
                            ? kDone
                            : kFailed;
             });
         },
         "rows.txt.1.writing"},
        {"a folder made with the transaction, kept by its placement and synced in its parent",
         [&] {
             return RunTransaction([&] {
                 return insert() && env().NoteFileMadeAtCommit(madeFolder) && makeFolderSynced(madeFolder) &&
                                env().WriteFileForCommit(madeFolder + "/rows.txt", "wb", "rows\n")
                            ? kDone
                            : kFailed;
             });
         },
         ""},
        {"a work folder made beside the transaction, removed after it",
         [&] {
             const std::string reply = RunTransaction([&] {
                 return insert() && makeFolderSynced(madeFolder) &&
                                WriteWholeFile(madeFolder + "/part", "rows\n") &&
                                env().WriteFileForCommit(exported, "wb", "rows\n")
                            ? kDone
                            : kFailed;
             });
             std::filesystem::remove_all(madeFolder);
             return reply;
         },
         "the folder Export/made/ was left"},
        {"the folders of the files placed not synced after their renames",
         [&] {
             BreakPlacementRule(EPlacementBreak::kNoFolderSyncAfterRename);
             const std::string reply = RunTransaction([&] {
                 return insert() && env().WriteFileForCommit(exported, "wb", "rows\n") ? kDone : kFailed;
             });
             BreakPlacementRule(EPlacementBreak::kNone);
             return reply;
         },
         "a power cut: call "},
        {"the placement's id recorded outside its transaction",
         [&] {
             CFilePlacement placement(EPlacementDecider::kDatabase);
             std::string written, error;
             if (!WriteFileBeside(exported, "rows\n", written))
                 return kFailed;
             placement.AddReplace(written, exported);
             if (!placement.Place(error))
                 return kFailed;
             // Recorded in a transaction of its own, committed before the command's.
             if (env().beginTransaction() != 0 ||
                 env().compileDB("insert into CL_FILE_PLACEMENT (PLACEMENT_ID) values (?)",
                                 {placement.Id()}) != 0 ||
                 env().commitTransaction() != 0 || env().beginTransaction() != 0 || !insert() ||
                 env().commitTransaction() != 0) {
                 env().rollbackTransaction();
                 placement.Undo();
                 return kFailed;
             }
             placement.Finish();
             return kDone;
         },
         "is as before the command but the files are not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string found = SweepKill(c.run);
        if (*c.finding)
            EXPECT_NE(found.find(c.finding), std::string::npos) << found;
        else
            EXPECT_EQ(found, "");
        env().deleteDB("delete from T_SWEEP");
        std::filesystem::remove(exported);
        std::filesystem::remove_all(madeFolder);
        std::filesystem::remove(outside.Path() + "/rows.txt");
    }
}

// The points a sampled sweep runs: all of a few, else the first, the last and a third between from the
// seed's offset; three seeds of different offsets cover every point together.
TEST(SweepSamplingTest, SmallCountsWholeLargeOnesAThirdAndSeedsTogetherAll) {
    const auto all = [](long long count) {
        std::vector<long long> points;
        for (long long k = 1; k <= count; ++k)
            points.push_back(k);
        return points;
    };
    for (const long long count : {0LL, 1LL, 2LL, 12LL})
        EXPECT_EQ(SampleSweepPoints(count, {false, 7}, 0), all(count)) << count;
    EXPECT_EQ(SampleSweepPoints(500, {true, 7}, 0), all(500));
    EXPECT_EQ(SampleSweepPoints(2, {false, 7}, 0, 0), all(2));
    EXPECT_LT(SampleSweepPoints(12, {false, 7}, 0, 2).size(), 12u);
    for (const long long count : {13LL, 14LL, 100LL, 3001LL}) {
        SCOPED_TRACE(count);
        std::set<long long> covered;
        std::set<long long> offsets;
        for (unsigned seed = 0; offsets.size() < 3 && seed < 1000; ++seed) {
            const std::vector<long long> points = SampleSweepPoints(count, {false, seed}, 2);
            ASSERT_FALSE(points.empty());
            EXPECT_EQ(points.front(), 1);
            EXPECT_EQ(points.back(), count);
            EXPECT_TRUE(std::is_sorted(points.begin(), points.end()));
            EXPECT_LE(points.size(), static_cast<size_t>(count / 3 + 3));
            EXPECT_GE(points.size(), static_cast<size_t>(count / 3));
            // The same seed, the same points: a run can be repeated.
            EXPECT_EQ(SampleSweepPoints(count, {false, seed}, 2), points);
            offsets.insert(points[1]);
            covered.insert(points.begin(), points.end());
        }
        EXPECT_EQ(offsets.size(), 3u);
        EXPECT_EQ(covered.size(), static_cast<size_t>(count));
    }
}

// A sampled sweep keeps each kind's first and last point: a failed commit (the last statement) that
// leaves its transaction to the holder is found whatever the seed, and the finding names the seed.
TEST_F(FaultSweepTest, ASampledSweepFindsAFaultAtItsLastPointAndNamesTheSeed) {
    CGSysEnv& env = GetSysEnv();
    const auto run = [&]() -> std::string {
        if (env.beginTransaction() != 0)
            return kFailed;
        for (int n = 0; n < 30; ++n)
            if (env.insertDB("insert into T_SWEEP(ID) values(" + std::to_string(n) + ")") != 0) {
                env.rollbackTransaction();
                return kFailed;
            }
        return env.commitTransaction() == 0 ? kDone : kFailed;
    };
    std::string reply, found;
    for (const CSweepFinding& finding : SweepStatementFaults(run, reply))
        found += finding.what + "\n";
    EXPECT_EQ(reply, kDone);
    EXPECT_TRUE(std::regex_search(found, std::regex("full disk at statement ([0-9]+) of \\1: .*transaction")))
        << found;
    if (!ReadSweepSampling().full)
        EXPECT_NE(found.find("(TABRON_SWEEP_SEED=" + std::to_string(ReadSweepSampling().seed) + ")"),
                  std::string::npos)
            << found;
}

// A sampled sweep keeps the last write of every table a run writes more than once, wherever it falls:
// a job row whose end is written past a failure, the run answering success all the same, is found
// whatever the seed. The run is laid out so that the job's end falls outside this seed's sample.
TEST_F(FaultSweepTest, ASampledSweepFindsAJobsEndWrittenPastAFailure) {
    CGSysEnv& env = GetSysEnv();
    ASSERT_TRUE(env.createTable("create table T_JOB(ID integer, STATE integer)"));
    constexpr int kAfter = 10;
    // Statements: the begin, the job row, `before` rows, the job's end, kAfter rows, the commit.
    const auto count = [](int before) { return static_cast<long long>(before) + kAfter + 4; };
    const auto sampled = [&](int before, unsigned salt) {
        const std::vector<long long> points = SampleSweepPoints(count(before), ReadSweepSampling(), salt);
        return std::find(points.begin(), points.end(), before + 3) != points.end();
    };
    int before = 20;
    while (!ReadSweepSampling().full && (sampled(before, 0) || sampled(before, 1)))
        ++before;
    const auto run = [&]() -> std::string {
        const auto fail = [&] {
            env.rollbackTransaction();
            return std::string(kFailed);
        };
        if (env.beginTransaction() != 0 || env.insertDB("insert into T_JOB values(1, 3)") != 0)
            return fail();
        for (int n = 0; n < before; ++n)
            if (env.insertDB("insert into T_SWEEP(ID) values(" + std::to_string(n) + ")") != 0)
                return fail();
        (void)env.updateDB("update T_JOB set STATE=10");  // the planted fault
        for (int n = 0; n < kAfter; ++n)
            if (env.insertDB("insert into T_SWEEP(ID) values(-1)") != 0)
                return fail();
        return env.commitTransaction() == 0 ? kDone : fail();
    };
    std::string reply, found;
    for (const CSweepFinding& finding : SweepStatementFaults(run, reply))
        found += finding.what + "\n";
    EXPECT_EQ(reply, kDone);
    const std::string at = "at statement " + std::to_string(before + 3) + " of " + std::to_string(count(before));
    EXPECT_NE(found.find("I/O error " + at + ": the reply " + std::string(kDone) +
                         " is a success but the database is not as a fault-free run leaves it"),
              std::string::npos)
        << found;
}
