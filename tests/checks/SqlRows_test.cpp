// The scripts' statements and reads under file faults: the test program's file layer reaches the
// scripts' own LuaSQL connections; LuaSQL answers a failed read with nil and a message, which a bare
// loop takes for the end of its rows; the scripts' reader (lib/sqlrows.lua) raises with the message
// instead, and closes what it left open.

#include <gtest/gtest.h>

#include <string>

#include "indicators/LuaRun.h"
#include "support/FullDiskVfs.h"
#include "support/TempDir.h"

namespace {

// Runs a Lua chunk with `db` (the database path) and `lib` (the reader's path) as globals; its one
// result as text, or "raised: <message>".
std::string RunChunk(const CTempDir& folder, const std::string& chunk) {
    const std::string script = folder.File("chunk.lua");
    folder.Write("chunk.lua", chunk);
    const LuaRunOutcome run =
        RunLuaFile(script, false,
                   {{"db", folder.File("data3_T.db")},
                    {"lib", std::string(TABRON_SOURCE_DIR) + "/data/scripts/lib/sqlrows.lua"}},
                   {{-1, LuaResultKind::Text}});
    return run.failed ? "raised: " + run.message : run.texts.at(0);
}

// A table of 3000 rows over many pages, so that a read fault can meet a scan half-way.
void MakeTable(const CTempDir& folder) {
    ASSERT_EQ(RunChunk(folder,
                       "local luasql = require('luasql.sqlite3')\n"
                       "local env = luasql.sqlite3()\n"
                       "local conn = env:connect(db)\n"
                       "assert(conn:execute('create table t(n INTEGER, v TEXT)'))\n"
                       "assert(conn:execute('begin'))\n"
                       "for i = 1, 3000 do\n"
                       "  assert(conn:execute('insert into t values (' .. i .. ', hex(randomblob(40)))'))\n"
                       "end\n"
                       "assert(conn:execute('commit'))\n"
                       "conn:close() env:close()\n"
                       "return 'made'\n"),
              "made");
}

// Opens the database through the reader and runs `body`, which returns a text; a raise is reported
// after the reader closed what it had open.
std::string ThroughReader(const std::string& body) {
    return "local luasql = require('luasql.sqlite3')\n"
           "local S = dofile(lib)\n"
           "local d = assert(S.open(luasql, db, 'data3_T.db'))\n"
           "local ok, result = pcall(function()\n" +
           body +
           "\nend)\n"
           "d.close()\n"
           "return ok and tostring(result) or 'raised: ' .. tostring(result)\n";
}

TEST(ScriptFileFaults, ReachTheScriptsOwnConnections) {
    CTempDir folder;
    MakeTable(folder);
    const std::string write =
        "local luasql = require('luasql.sqlite3')\n"
        "local env = luasql.sqlite3()\n"
        "local conn, message = env:connect(db)\n"
        "if not conn then return message end\n"
        "local done, message = conn:execute('insert into t values (0, \\'x\\')')\n"
        "conn:close() env:close()\n"
        "return done and 'written' or message\n";
    ArmFileFault("data3_", FileFaultKind::Read, 0);
    EXPECT_EQ(RunChunk(folder, write), "written");
    const CFileCallCounts counts = CountFileCalls();
    DisarmFileFault();
    EXPECT_GT(counts.reads, 0);
    EXPECT_GT(counts.writes, 0);
    EXPECT_GT(counts.syncs, 0);
    const struct {
        FileFaultKind kind;
        const char* message;
    } cases[] = {
        {FileFaultKind::Read, "LuaSQL: disk I/O error"},
        {FileFaultKind::Write, "LuaSQL: disk I/O error"},
        {FileFaultKind::Sync, "LuaSQL: disk I/O error"},
        {FileFaultKind::FullDisk, "LuaSQL: database or disk is full"},
    };
    for (const auto& c : cases) {
        ArmFileFault("data3_", c.kind, 1);
        EXPECT_EQ(RunChunk(folder, write), c.message) << static_cast<int>(c.kind);
        EXPECT_TRUE(HasFileFaultFired());
        DisarmFileFault();
    }
    // Another file's calls are neither counted nor failed.
    ArmFileFault("data4_", FileFaultKind::Write, 1);
    EXPECT_EQ(RunChunk(folder, write), "written");
    EXPECT_EQ(CountFileCalls().writes, 0);
    DisarmFileFault();
}

// Each read, run once to count its file reads and then with the middle one failing: LuaSQL's own loop
// ends early as if the rows had ended; the reader raises LuaSQL's message and leaves nothing open.
TEST(SqlRows, AFailedReadRaisesWhereLuaSqlAnswersNil) {
    CTempDir folder;
    MakeTable(folder);
    const struct {
        const char* name;
        std::string chunk;
        const char* faultFree;
        const char* faulted;
    } cases[] = {
        {"LuaSQL's fetch loop",
         "local luasql = require('luasql.sqlite3')\n"
         "local env = luasql.sqlite3()\n"
         "local conn = env:connect(db)\n"
         "local cursor = conn:execute('select n from t')\n"
         "local n, row = 0, {}\n"
         "while cursor:fetch(row, 'n') do n = n + 1 end\n"
         "cursor:close() conn:close() env:close()\n"
         "return n < 3000 and 'ended early' or 'all rows'\n",
         "all rows", "ended early"},
        {"rows", ThroughReader("local n = 0 for row in d.rows('select n from t') do n = n + 1 end return n"),
         "3000", "raised: 执行sql失败：LuaSQL: disk I/O error"},
        {"rows, one a call",
         ThroughReader("local next = d.rows('select n, v from t') local n = 0\n"
                       "while next() do n = n + 1 end return n"),
         "3000", "raised: 执行sql失败：LuaSQL: disk I/O error"},
        {"a loop left early, then a failing read",
         ThroughReader("for row in d.rows('select n from t') do break end\n"
                       "return d.first('select sum(n) from t')[1]"),
         "4501500", "raised: 执行sql失败：LuaSQL: disk I/O error"},
        {"first", ThroughReader("return d.first('select count(*), sum(length(v)) from t')[1]"), "3000",
         "raised: 执行sql失败：LuaSQL: disk I/O error"},
        {"exists", ThroughReader("return tostring(d.exists('t')) .. tostring(d.exists('u'))"), "truefalse",
         "raised: 执行sql失败：LuaSQL: disk I/O error"},
    };
    for (const auto& c : cases) {
        ArmFileFault("data3_", FileFaultKind::Read, 0);
        EXPECT_EQ(RunChunk(folder, c.chunk), c.faultFree) << c.name;
        const long long reads = CountFileCalls().reads;
        DisarmFileFault();
        ASSERT_GT(reads, 1) << c.name;
        ArmFileFault("data3_", FileFaultKind::Read, (reads + 1) / 2);
        EXPECT_EQ(RunChunk(folder, c.chunk), c.faulted) << c.name;
        EXPECT_TRUE(HasFileFaultFired()) << c.name;
        DisarmFileFault();
    }
}

TEST(SqlRows, AStatementThatFailsRaisesAndAQueryGivesItsColumnNames) {
    CTempDir folder;
    MakeTable(folder);
    const struct {
        const char* body;
        const char* result;
    } cases[] = {
        {"d.run('insert into nowhere values (1)')", "raised: 执行sql失败：LuaSQL: no such table: nowhere"},
        {"return d.first('select n from t where n > 5000')", "nil"},
        {"local _, names = d.rows('select n as a, v as b from t') return table.concat(names, ',')", "a,b"},
        {"return d.rows('delete from t where 0')", "raised: 执行sql失败：不是查询语句"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunChunk(folder, ThroughReader(c.body)), c.result) << c.body;
    // A missing database is refused by name, never made.
    EXPECT_EQ(RunChunk(folder,
                       "local S = dofile(lib)\n"
                       "local d, message = S.open(require('luasql.sqlite3'), db .. 'x', 'X')\n"
                       "return tostring(d) .. ' ' .. message\n"),
              "nil 数据库X不存在");
}

}  // namespace
