// Lua runs: results read from the stack, failures with their prepared text, globals that do not
// outlive their run, the current folder during and after a run, and generated script heads.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/CppSQLite3.h"
#include "indicators/LuaRun.h"
#include "support/DatabaseLocks.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/KilledRun.h"
#include "support/Shell.h"
#include "util/FileIo.h"

extern "C" {
#include <lua.h>
}

namespace {

using LuaRunTest = EnvFixture;

LuaRunOutcome RunText(CTempDir& folder, const std::string& script, const LuaGlobalList& globals,
                      const std::vector<LuaResultSlot>& slots) {
    folder.Write("run.lua", script);
    return RunLuaFile(folder.File("run.lua"), false, globals, slots);
}

TEST_F(LuaRunTest, ResultsComeFromTheTopOfTheStack) {
    struct Case {
        const char* script;
        std::vector<LuaResultSlot> slots;
        StringList texts;
        std::vector<bool> truths;
    };
    const LuaResultSlot text1{-1, LuaResultKind::Text}, text2{-2, LuaResultKind::Text},
        truth1{-1, LuaResultKind::Truth}, truth3{-3, LuaResultKind::Truth};
    std::vector<Case> cases = {
        {"local x = 1", {text1, truth1}, {""}, {false}},
        {"return nil, 'b', true", {text1, text2, truth3}, {"", "b"}, {false}},
        {"return true, 'b', 'c'", {text1, text2, truth3}, {"c", "b"}, {true}},
        {"return 42", {text1}, {"42"}, {}},
        {"return 2.5", {text1}, {"2.5"}, {}},
        {"return {}", {text1, truth1}, {""}, {true}},
        {"return nil, false", {truth1, text2}, {""}, {false}},
        {"return 'x'", {{-5, LuaResultKind::Text}, {-5, LuaResultKind::Truth}}, {""}, {false}},
    };
    CTempDir folder;
    for (const Case& c : cases) {
        LuaRunOutcome outcome = RunText(folder, c.script, {}, c.slots);
        EXPECT_FALSE(outcome.failed) << c.script << outcome.errorText;
        EXPECT_EQ(outcome.texts, c.texts) << c.script;
        EXPECT_EQ(outcome.truths, c.truths) << c.script;
    }
}

// A library of the interpreter's own, with an opening function, for the roads that load one: it is
// loaded already, so opening it again changes nothing.
std::string FindInterpreterLibrary() {
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&lua_newstate), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

// Every road by which a script opens, removes or renames a file by its name refuses the main database and
// its journal while the program holds them in a transaction, as it answers a file it cannot open, with
// one message; the program's locks stay. On any other file each works as before.
TEST_F(LuaRunTest, AScriptCannotOpenADatabaseTheProgramHolds) {
    struct Road {
        const char* name;
        const char* body;  // uses `target`, and the plain file `other`; answers as the road answered
        const char* held;  // "nil" and the third value (the error number, "open", or none), or "raised"
        const char* third;
        bool library;       // on a library rather than the plain file
        const char* plain;  // what it gives on that: a value, or "raised: " and part of what it raised
    };
    const std::string busy = std::to_string(EBUSY);
    const std::vector<Road> roads = {
        {"io.open",
         "local f, m, c = io.open(target, 'rb') if not f then return nil, m, c end "
         "local t = f:read('*a') f:close() return t",
         "nil", busy.c_str(), false, "return 'plain'"},
        {"io.lines",
         "local t = {} for line in io.lines(target) do t[#t + 1] = line end return table.concat(t)", "raised",
         "", false, "return 'plain'"},
        {"io.input",
         "local f = io.input(target) local t = f:read('*a') f:close() io.input(io.stdin) return t", "raised",
         "", false, "return 'plain'"},
        {"io.output",
         "io.output(target) io.write('written') io.close() io.output(io.stdout) "
         "local f = assert(io.open(target, 'rb')) local t = f:read('*a') f:close() return t",
         "raised", "", false, "written"},
        {"loadfile", "local f, m = loadfile(target) if not f then return nil, m end return f()", "nil", "nil",
         false, "plain"},
        {"dofile", "return dofile(target)", "raised", "", false, "plain"},
        {"require, a Lua file", "package.path = target package.cpath = '' return require('guarded')",
         "raised", "", false, "plain"},
        {"require, a library",
         "package.path = '' package.cpath = target package.loaded.math = nil return "
         "require('math').floor(2.5)",
         "raised", "", true, "2"},
        {"require, a library's submodule",
         "local folder, root, rest = target:match('^(.*/)([^/.]+)(.*)$') "
         "package.path = '' package.cpath = folder .. '?' .. rest return require(root .. '.part')",
         "raised", "", true, "raised: no module '"},
        {"package.loadlib",
         "local f, m, k = package.loadlib(target, 'luaopen_math') if not f then return nil, m, k end "
         "return type(f)",
         "nil", "open", true, "function"},
        {"os.remove",
         "local ok, m, c = os.remove(target) if not ok then return nil, m, c end "
         "return tostring(file_exists(target))",
         "nil", busy.c_str(), false, "false"},
        {"os.rename, from",
         "local ok, m, c = os.rename(target, other) if not ok then return nil, m, c end return dofile(other)",
         "nil", busy.c_str(), false, "plain"},
        {"os.rename, to",
         "local ok, m, c = os.rename(other, target) if not ok then return nil, m, c end return "
         "dofile(target)",
         "nil", busy.c_str(), false, "other"},
        {"side_file_place",
         "local ok, m = side_file_place(other, target) if not ok then return nil, m end return "
         "dofile(target)",
         "nil", "nil", false, "other"},
    };
    const std::string library = FindInterpreterLibrary();
    ASSERT_NE(library, "");
    CTempDir folder;
    auto run = [&](const Road& road, const std::string& target) {
        folder.Write("plain.lua", "return 'plain'");
        folder.Write("other.lua", "return 'other'");
        return RunText(folder,
                       std::string("local ok, value, message, third = pcall(function() ") + road.body +
                           " end)\n"
                           "if not ok then return 'raised', tostring(value), '' end\n"
                           "if value == nil then return 'nil', tostring(message), tostring(third) end\n"
                           "return 'value', tostring(value), ''",
                       {{"target", target}, {"other", folder.File("other.lua")}},
                       {{-3, LuaResultKind::Text}, {-2, LuaResultKind::Text}, {-1, LuaResultKind::Text}});
    };

    // The files are refused by whatever name they are given: a path with "." and "..", a doubled "/", a
    // relative one, a symbolic link to the file or to its folder, a hard link (made while the file stands).
    const std::string database = app.File("DB/tabron.db");
    namespace fs = std::filesystem;
    fs::create_symlink(app.File("DB"), folder.File("folder-link"));
    const std::string relative = "./" + fs::relative(app.Path()).string();
    std::vector<std::pair<std::string, std::string>> names;  // a name, and "-journal" for the journal's
    for (const std::string& suffix : {std::string(), std::string("-journal")}) {
        fs::create_symlink(database + suffix, folder.File("link" + suffix));
        for (const std::string& name :
             {database, app.Path() + "/DB/../DB/tabron.db", app.Path() + "/DB//tabron.db",
              relative + "/./DB/../DB/tabron.db", folder.File("folder-link") + "/tabron.db"})
            names.emplace_back(name + suffix, suffix);
        names.emplace_back(folder.File("link" + suffix), suffix);
        names.emplace_back(app.File("hard" + suffix), suffix);
    }
    // Each road in a transaction of its own, so that a road whose close dropped the locks shows alone.
    for (const auto& [held, suffix] : names) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.name) + " on " + held);
            ASSERT_EQ(Env().beginTransaction(), 0);
            ASSERT_EQ(Env().insertDB("create table GuardedRoads(A TEXT)"), 0);  // the journal stands
            if (held == app.File("hard" + suffix)) {
                fs::remove(held);
                fs::create_hard_link(database + suffix, held);
            }
            const LuaRunOutcome outcome = run(road, held);
            EXPECT_TRUE(Env().isInTransaction());
            EXPECT_TRUE(IsWriteLockSeenFromAnotherProcess(database));
            Env().rollbackTransaction();
            ASSERT_FALSE(outcome.failed) << outcome.errorText;
            ASSERT_EQ(outcome.texts.size(), 3u);
            EXPECT_EQ(outcome.texts[0], road.held) << outcome.texts[1];
            EXPECT_NE(outcome.texts[1].find(held + ": a database file the program holds is read and written "
                                                   "through the database only"),
                      std::string::npos)
                << outcome.texts[1];
            if (outcome.texts[0] == "nil") {
                EXPECT_EQ(outcome.texts[2], road.third);
            }
        }
    }

    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const LuaRunOutcome outcome = run(road, road.library ? library : folder.File("plain.lua"));
        ASSERT_FALSE(outcome.failed) << outcome.errorText;
        ASSERT_EQ(outcome.texts.size(), 3u);
        const std::string plain = road.plain;
        if (plain.rfind("raised: ", 0) == 0) {
            EXPECT_EQ(outcome.texts[0], "raised");
            EXPECT_NE(outcome.texts[1].find(plain.substr(8)), std::string::npos) << outcome.texts[1];
        } else {
            EXPECT_EQ(outcome.texts[0], "value") << outcome.texts[1];
            EXPECT_EQ(outcome.texts[1], plain);
        }
    }
}

// Without a name, the roads that read or write the standard streams, or a file the script opened, work as
// before.
TEST_F(LuaRunTest, TheFileRoadsWithoutANameWorkAsBefore) {
    CTempDir folder;
    folder.Write("plain.txt", "first\nsecond\n");
    const std::string script =
        "local f = assert(io.open(plain, 'rb'))\n"
        "io.input(f)\n"
        "local first = io.read('*l')\n"
        "local rest = {} for line in io.lines() do rest[#rest + 1] = line end\n"
        "f:close()\n"
        "local same = io.input() == f and io.output() == io.stdout\n"
        "return first .. '|' .. table.concat(rest, ',') .. '|' .. tostring(same)";
    const LuaRunOutcome outcome =
        RunText(folder, script, {{"plain", folder.File("plain.txt")}}, {{-1, LuaResultKind::Text}});
    ASSERT_FALSE(outcome.failed) << outcome.errorText;
    EXPECT_EQ(outcome.texts, StringList({"first|second|true"}));
}

TEST_F(LuaRunTest, FailuresComeBackPreparedForAReply) {
    CTempDir folder;
    LuaRunOutcome load = RunText(folder, "return (", {}, {{-1, LuaResultKind::Text}});
    EXPECT_TRUE(load.failed);
    EXPECT_NE(load.errorText.find("run.lua"), std::string::npos) << load.errorText;
    EXPECT_TRUE(load.texts.empty());

    LuaRunOutcome run = RunText(folder, "error('in C:\\\\data\\\\x.txt the \"word\"', 0)", {}, {});
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.errorText, "in C:/data/x.txt the 'word'");

    LuaRunOutcome table = RunText(folder, "error({})", {}, {});
    EXPECT_TRUE(table.failed);
    EXPECT_EQ(table.errorText, "");

    LuaRunOutcome missing = RunLuaFile(folder.File("none.lua"), false, {}, {});
    EXPECT_TRUE(missing.failed);
    EXPECT_NE(missing.errorText.find("none.lua"), std::string::npos);
}

// A script read by halves (cut underneath, or a read that fails) never runs as far as it was read:
// the run fails. A first line beginning with '#' is skipped, its line number kept.
TEST_F(LuaRunTest, AScriptIsRunWholeOrNotAtAll) {
    CTempDir folder;
    std::string script = "#!/usr/bin/lua5.1\nlocal line = debug.getinfo(1, 'l').currentline\n";
    for (int i = 0; i < 4000; ++i)
        script += "-- a comment line that a script cut short would still parse\n";
    script += "return 'whole ' .. line";
    folder.Write("run.lua", script);
    const LuaResultSlot text{-1, LuaResultKind::Text};
    EXPECT_EQ(RunLuaFile(folder.File("run.lua"), false, {}, {text}).texts, StringList{"whole 2"});
    for (IoFaultKind kind : {IoFaultKind::ShortRead, IoFaultKind::ReadError}) {
        LuaRunOutcome outcome;
        {
            CIoFault fault(kind, 2);
            outcome = RunLuaFile(folder.File("run.lua"), false, {}, {text});
            EXPECT_TRUE(HasIoFaultFired());
        }
        EXPECT_TRUE(outcome.failed) << static_cast<int>(kind);
        EXPECT_NE(outcome.errorText.find("run.lua"), std::string::npos) << outcome.errorText;
    }
}

TEST_F(LuaRunTest, GlobalsArriveIntactAndDoNotOutliveTheRun) {
    CTempDir folder;
    const std::string chinese = "指标\"集\\名\n第二行";
    LuaRunOutcome first = RunText(folder, "kept = 1\nreturn jsonGuide, mainWorkSpace",
                                  {{"mainWorkSpace", "/a/b/"}, {"jsonGuide", chinese}},
                                  {{-2, LuaResultKind::Text}, {-1, LuaResultKind::Text}});
    ASSERT_FALSE(first.failed) << first.errorText;
    EXPECT_EQ(first.texts, (StringList{chinese, "/a/b/"}));

    LuaRunOutcome second =
        RunText(folder, "return kept == nil and jsonGuide == nil", {}, {{-1, LuaResultKind::Truth}});
    ASSERT_FALSE(second.failed) << second.errorText;
    EXPECT_EQ(second.truths, std::vector<bool>{true});
}

TEST_F(LuaRunTest, ASetDirectoryRunWorksInTheProgramFolderAndReturns) {
    CTempDir folder;
    const auto before = std::filesystem::current_path();
    folder.Write("run.lua",
                 "local f = assert(io.open('relative.txt', 'w')) f:write('here') f:close() return 'ok'");
    LuaRunOutcome outcome = RunLuaFile(folder.File("run.lua"), true, {}, {{-1, LuaResultKind::Text}});
    ASSERT_FALSE(outcome.failed) << outcome.errorText;
    EXPECT_EQ(ReadWholeFile(app.Path() + "/relative.txt"), "here");
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_F(LuaRunTest, GeneratedHeadsCompileAndCarryTheirValues) {
    CTempDir folder;
    const LuaGlobalList values = {{"main_indexfilename", "C:\\work\\\"idx\".txt"},
                                  {"main_workpath", "第一行\n第二行\r\t\x01 end"},
                                  {"main_taskID", "]]\\\\"}};
    std::string script =
        BuildLuaAssignments(values) + "return main_indexfilename, main_workpath, main_taskID\n";
    folder.Write("main.lua", script);
    EXPECT_EQ(RunShell("luac5.1 -p " + folder.File("main.lua")), 0);
    LuaRunOutcome outcome =
        RunLuaFile(folder.File("main.lua"), false, {},
                   {{-3, LuaResultKind::Text}, {-2, LuaResultKind::Text}, {-1, LuaResultKind::Text}});
    ASSERT_FALSE(outcome.failed) << outcome.errorText;
    EXPECT_EQ(outcome.texts, (StringList{values[0].second, values[1].second, values[2].second}));
}

// A script that never ends, one that swallows the stop, and one that eats memory: each fails with its
// message within its limit, and the next run goes on as usual.
TEST_F(LuaRunTest, RunsEndAtTheirTimeAndMemoryLimits) {
    CTempDir folder;
    struct Case {
        const char* script;
        LuaRunLimits limits;
        const char* message;
    };
    const Case cases[] = {
        {"while true do end", {1, 32}, "脚本运行超过1秒，已中止"},
        {"while true do pcall(function() while true do end end) end", {1, 32}, "脚本运行超过1秒，已中止"},
        {"local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 100) .. i end",
         {30, 32},
         "脚本占用内存超过32MB，已中止"},
        {"local s = 'x' while true do s = s .. s end", {30, 32}, "脚本占用内存超过32MB，已中止"},
    };
    for (const Case& c : cases) {
        folder.Write("run.lua", c.script);
        const auto start = std::chrono::steady_clock::now();
        const LuaRunOutcome outcome = RunLuaFileWithLimits(folder.File("run.lua"), false, {}, {}, c.limits);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.limits.seconds + 5))
            << c.script;
        EXPECT_TRUE(outcome.failed) << c.script;
        EXPECT_EQ(outcome.errorText, c.message) << c.script;
    }
    // A global larger than the cap fails the run as well.
    folder.Write("run.lua", "return 1");
    const LuaRunOutcome large = RunLuaFileWithLimits(folder.File("run.lua"), false,
                                                     {{"big", std::string(40 << 20, 'x')}}, {}, {30, 32});
    EXPECT_TRUE(large.failed);
    EXPECT_EQ(large.errorText, "脚本占用内存超过32MB，已中止");
    const LuaRunOutcome next = RunText(folder, "return 'goes on'", {}, {{-1, LuaResultKind::Text}});
    EXPECT_FALSE(next.failed);
    EXPECT_EQ(next.texts, StringList{"goes on"});
    // The preferences give the limits of RunLuaFile; a missing key keeps the default.
    EXPECT_EQ(Env().prefs.luaRunSeconds, 600);
    EXPECT_EQ(Env().prefs.luaMemoryMegabytes, 1024);
}

// A script that could not read or write a file whole says so with the file library's error: a fault
// beneath the run, as a database's is, counted whether the script raised it or returned it; the script's
// own errors are not.
TEST_F(LuaRunTest, AScriptsFileFaultCountsAsAFault) {
    struct Case {
        const char* script;
        bool fault;
    };
    const Case cases[] = {
        {"error('文件读写失败：读取 /a/b.txt：Input/output error', 0)", true},
        {"return false, '读取审核程序失败：文件读写失败：写入 /a/b.txt：No space left on device'", true},
        {"error('第1行：无法识别的名称', 0)", false},
        {"return false, '审核公式需要重新编译'", false},
    };
    CTempDir folder;
    for (const Case& c : cases) {
        const unsigned long long before = CountFileFaults(), databaseBefore = CountDatabaseFaults();
        const LuaRunOutcome outcome =
            RunText(folder, c.script, {}, {{-2, LuaResultKind::Truth}, {-1, LuaResultKind::Text}});
        EXPECT_EQ(CountFileFaults() - before, c.fault ? 1u : 0u) << c.script;
        // A file's fault is no database's: a step may fail alone for it.
        EXPECT_EQ(CountDatabaseFaults(), databaseBefore) << c.script;
        EXPECT_FALSE(outcome.failed && outcome.errorText.empty()) << c.script;
    }
}

// The scripts' text readers (files.lua): lines as the C library's line reader gives them, a line longer
// than a read block included; a file holding a zero byte, wherever it lies, refused whole by both with
// an error of its own, never read up to the zero (which would cut its line and join the rest to the
// next one), and counted as no fault beneath the run.
TEST_F(LuaRunTest, TheScriptsTextReadersRefuseAZeroByte) {
    CTempDir folder;
    const std::string library = std::string(TABRON_SOURCE_DIR) + "/data/scripts/lib/files.lua";
    const std::string script = "local files = dofile(" + QuoteLuaString(library) + ")\n" + R"(
local function each(path)
    local out = {}
    for line in files.lines(path) do out[#out + 1] = "[" .. (#line > 20 and #line or line) .. "]" end
    return table.concat(out)
end
local linesOk, lines = pcall(each, textPath)
local textOk, text = pcall(files.text, textPath)
return (linesOk and lines or "!" .. lines) .. "|" .. (textOk and #text or "!" .. text)
)";
    const std::string zero(1, '\0');
    const std::string path = folder.File("in.txt");
    const std::string refused = "!文件" + path + "含有零字节，不是文本文件";
    struct Case {
        std::string bytes, reply;
    };
    const Case cases[] = {
        {"", "|0"},
        {"a\nb\r\n\nc", "[a][b\r][][c]|7"},
        {"a\n", "[a]|2"},
        {std::string(70000, 'x') + "\ny\n", "[70000][y]|70003"},
        {"a" + zero + "b\nc\n", refused + "|" + refused},
        {"a\n" + zero + "b\nc\n", refused + "|" + refused},
        {std::string(70000, 'x') + zero + "\n", refused + "|" + refused},
    };
    for (const Case& c : cases) {
        folder.Write("in.txt", c.bytes);
        const unsigned long long before = CountFileFaults();
        const LuaRunOutcome outcome =
            RunText(folder, script, {{"textPath", path}}, {{-1, LuaResultKind::Text}});
        ASSERT_FALSE(outcome.failed) << outcome.errorText;
        EXPECT_EQ(outcome.texts, StringList{c.reply}) << c.bytes.size();
        EXPECT_EQ(CountFileFaults(), before) << c.bytes.size();
    }
}

// A file a script writes through files.lua lies beside its target under a name the program lists until
// it takes its name: a run killed while it writes leaves it for the next start to remove, wherever the
// target lies. A run's work file (written "scratch", unsynced) the same.
TEST_F(LuaRunTest, AFileAScriptWasWritingGoesAtTheNextStart) {
    for (const std::string kind : {"", ", 'scratch'"}) {
        CTempDir scripts, chosen;
        const std::string library = std::string(TABRON_SOURCE_DIR) + "/data/scripts/lib/files.lua";
        scripts.Write("run.lua", "local files = dofile(" + QuoteLuaString(library) +
                                     ")\nlocal w = files.create(" + QuoteLuaString(chosen.File("out.txt")) + kind +
                                     ")\nw:write('x')\nw:close()\n");
        const auto run = [&] { return RunLuaFile(scripts.File("run.lua"), false, {}, {}); };
        const auto start = [] { EXPECT_EQ(GetSysEnv().FinishLeftPlacements(false), ""); };
        const auto write = [&] { run(); };
        EXPECT_EQ(KillJustAfterMakingIn(chosen.Path(), write, start), std::vector<std::string>{}) << kind;
        ASSERT_FALSE(run().failed) << kind;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(chosen.Path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"out.txt"}) << kind;
        EXPECT_EQ(ReadWholeFile(chosen.File("out.txt")), "x") << kind;
    }
}

}  // namespace
