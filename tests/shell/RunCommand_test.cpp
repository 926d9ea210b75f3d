// The built program run from the command line with --run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "handlers/CommandTable.h"
#include "support/AppFolder.h"
#include "support/FileBytes.h"

namespace {

struct ProgramOutput {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Single-quotes an argument for the shell.
std::string QuoteForShell(const std::string& argument) {
    std::string quoted = "'";
    for (char c : argument)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the program; with a prefix such as "setpriv ..." in front of it when one is given.
ProgramOutput RunProgram(const std::vector<std::string>& arguments, const std::string& prefix = "") {
    CTempDir outputs;  // tests run in parallel: each run has its own output files
    std::string outPath = outputs.File("out.txt");
    std::string errPath = outputs.File("err.txt");
    std::string command = prefix + QuoteForShell(TABRON_BINARY);
    for (const std::string& argument : arguments)
        command += " " + QuoteForShell(argument);
    command += " >" + QuoteForShell(outPath) + " 2>" + QuoteForShell(errPath) + " </dev/null";
    int status = std::system(command.c_str());
    ProgramOutput output;
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    output.out = ReadWholeFile(outPath);
    output.err = ReadWholeFile(errPath);
    return output;
}

TEST(RunCommand, ExitCodesAndReplies) {
    CAppFolder app;
    CTempDir empty;
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;
        bool message;  // something on standard error
    };
    const Case cases[] = {
        {{"--home", app.Path(), "--run", "Test_test", "{}"}, 0, "\n", false},
        {{"--home", app.Path(), "--run", " TEST_TEST ", "{}"}, 0, "\n", false},
        {{"--home", app.Path(), "--run", "nosuch_cmd", "{}"}, 2, "", true},
        // A parameter that is not UTF-8 is refused before the command runs; an unknown name stays unknown.
        {{"--home", app.Path(), "--run", "indicatorSet_findIndicatorSet", "{\"ISET_CODE\":\"K\xFF\"}"},
         0,
         "{\"state\":\"0\",\"value\":\"传入参数不正确\"}\n",
         false},
        {{"--home", app.Path(), "--run", "nosuch_cmd", "{\"a\":\"\xFF\"}"}, 2, "", true},
        {{"--home", empty.Path(), "--run", "Test_test", "{}"}, 3, "", true},  // no DB folder
        {{"--headless", "--port", "70000"}, 1, "", true},
        {{"--headless", "--run", "Test_test", "{}"}, 1, "", true},
        {{"--run", "Test_test"}, 1, "", true},  // the parameter is missing
        {{"--bogus"}, 1, "", true},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += "[" + argument + "]";
        ProgramOutput output = RunProgram(c.arguments);
        EXPECT_EQ(output.exitCode, c.exitCode) << shown;
        EXPECT_EQ(output.out, c.out) << shown;
        EXPECT_EQ(!output.err.empty(), c.message) << shown << " stderr: " << output.err;
    }
}

// Without a display the window cannot open: the program says so instead of failing inside Qt.
TEST(RunCommand, WithoutADisplayTheWindowIsRefused) {
    CAppFolder app;
    ProgramOutput output =
        RunProgram({"--home", app.Path()}, "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ");
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_NE(output.err.find("--headless"), std::string::npos) << output.err;
}

// A program folder whose databases cannot serve ends with a message that says why, never a crash.
TEST(RunCommand, SaysWhatIsWrongWithTheDatabases) {
    struct Case {
        const char* what;
        void (*spoil)(const CAppFolder&);
        const char* message;
    };
    const Case cases[] = {
        {"no database", [](const CAppFolder& a) { a.Write("DB/tabron.db", std::string(3000, 'x')); },
         "不存在、为空或不是数据库"},
        {"missing", [](const CAppFolder& a) { std::filesystem::remove(a.File("DB/tabron.db")); },
         "不存在、为空或不是数据库"},
        {"empty", [](const CAppFolder& a) { a.Write("DB/tabron.db", ""); }, "不存在、为空或不是数据库"},
        {"a folder in its place",
         [](const CAppFolder& a) {
             std::filesystem::remove(a.File("DB/tabron.db"));
             std::filesystem::create_directories(a.File("DB/tabron.db"));
         },
         "不存在、为空或不是数据库"},
        {"read-only",
         [](const CAppFolder& a) {
             chmod(a.File("DB").c_str(), 0555);
             chmod(a.File("DB/tabron.db").c_str(), 0444);
         },
         "为只读"},
    };
    // Root writes any file, so the program runs as an unprivileged user then.
    std::string prefix = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    for (const Case& c : cases) {
        CAppFolder app;
        chmod(app.Path().c_str(), 0755);
        c.spoil(app);
        ProgramOutput output = RunProgram({"--home", app.Path(), "--run", "Test_test", "{}"}, prefix);
        EXPECT_EQ(output.exitCode, 3) << c.what;
        EXPECT_EQ(output.out, "") << c.what;
        EXPECT_NE(output.err.find(c.message), std::string::npos) << c.what << ": " << output.err;
        chmod(app.File("DB").c_str(), 0755);
        // Nothing was made in place of a missing database.
        if (std::string(c.what) == "missing")
            EXPECT_FALSE(std::filesystem::exists(app.File("DB/tabron.db")));
    }
}

// Every bound row of the command table answers from the command line: no name is unknown to the
// program. Each name runs once with an empty parameter object; four shells share the names, each on a
// program folder of its own.
TEST(RunCommand, EveryBoundCommandAnswers) {
    constexpr int kShells = 4;
    CAppFolder apps[kShells];
    CTempDir scratch;
    std::string scripts[kShells];
    int count = 0;
    for (const CommandEntry& entry : GetCommandTable()) {
        if (!entry.handler)
            continue;
        const int shell = count++ % kShells;
        scripts[shell] += QuoteForShell(TABRON_BINARY) + " --home " + QuoteForShell(apps[shell].Path()) +
                          " --run " + QuoteForShell(entry.name) +
                          " '{}' >/dev/null 2>&1 </dev/null; echo \"$? " + entry.name + "\"\n";
    }
    std::string all = "cd " + QuoteForShell(scratch.Path()) + "\n";
    for (int shell = 0; shell < kShells; ++shell) {
        const std::string path = scratch.File("names" + std::to_string(shell) + ".sh");
        FILE* file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(scripts[shell].c_str(), file);
        fclose(file);
        all += "sh " + QuoteForShell(path) + " > " + QuoteForShell(path + ".out") + " &\n";
    }
    all += "wait\ncat " + QuoteForShell(scratch.Path()) + "/*.out\n";
    std::string text;
    FILE* pipe = popen(all.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    int answered = 0;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.empty())
            continue;
        ++answered;
        EXPECT_EQ(line.substr(0, 2), "0 ") << "exit status and command: " << line;
    }
    EXPECT_EQ(answered, count);
}

// A command that starts a background job replies at once and the program ends while the job may still
// run: the end stops the job before anything it uses is taken down. The race shows on a share of the
// runs, so each command runs many times.
TEST(RunCommand, ABackgroundJobEndsWithTheProgram) {
    CAppFolder app;
    for (const char* name : {"indicatorImport_loadData", "indicatorExport_exportIndicator"}) {
        for (int run = 0; run < 40; ++run) {
            ProgramOutput output = RunProgram({"--home", app.Path(), "--run", name, "{}"});
            ASSERT_EQ(output.exitCode, 0) << name << " run " << run << ": " << output.err;
        }
    }
}

}  // namespace

namespace {

// The rows of the placements the main database still records, and the side-file lists in its folder.
void CountPlacementBookkeeping(const std::string& app, int& rows, int& lists) {
    rows = 0;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2((app + "/DB/tabron.db").c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "select count(*) from CL_FILE_PLACEMENT", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    lists = 0;
    for (const auto& entry : std::filesystem::directory_iterator(app + "/DB"))
        if (entry.path().filename().string().rfind("side-files-", 0) == 0)
            ++lists;
}

}  // namespace

// Each command run alone leaves its own bookkeeping of the files it placed at most until the next one:
// the finished placements' rows go with the next placing commit, and a process's list of side files
// goes when it ends.
TEST(RunCommand, RunsOneAfterAnotherLeaveNoGrowingBookkeeping) {
    CAppFolder app;
    // One user refused, so that each import places its error file.
    const std::string users =
        app.Write("temp/upload/u1/users.txt", "2,user1,name1,U1,unit,139,0101234,u1@x.cn,11\n");
    const std::string parameter = "{\"filepath\":\"" + users + "\"}";
    for (int run = 0; run < 60; ++run) {
        ProgramOutput output = RunProgram({"--home", app.Path(), "--run", "user_importUsers", parameter});
        ASSERT_EQ(output.exitCode, 0) << output.err;
        ASSERT_NE(output.out.find("USER_ERRORS_"), std::string::npos) << output.out;
    }
    int rows = 0, lists = 0;
    CountPlacementBookkeeping(app.Path(), rows, lists);
    EXPECT_LE(rows, 2);
    EXPECT_LE(lists, 2);
}

// The program folder's databases and work files are its user's alone: a start takes every right of
// others from DB/, its files and temp/, and what the program writes is made so (an export here).
TEST(RunCommand, TheProgramFolderIsItsUsersAlone) {
    CAppFolder app;
    std::filesystem::create_directories(app.File("temp/upload"));
    const char* workFolders[] = {"WEBAPP/temp", "WEBAPP/lua", "WEBAPP/velmo/collectionProcess/dataEdit/content",
                                 "search", "summary", "COMPUTE", "check", "transfer", "RuleTransfer", "tempDir"};
    for (const char* folder : workFolders)
        std::filesystem::create_directories(app.File(folder));
    for (const char* folder : {"DB", "temp", "temp/upload"})
        chmod(app.File(folder).c_str(), 0755);
    for (const char* folder : workFolders)
        chmod(app.File(folder).c_str(), 0755);
    chmod(app.File("DB/tabron.db").c_str(), 0644);
    ProgramOutput output = RunProgram({"--home", app.Path(), "--run", "user_exportUsers", "{}"});
    ASSERT_EQ(output.exitCode, 0) << output.err;
    ASSERT_NE(output.out.find("USER_"), std::string::npos) << output.out;
    auto mode = [&](const std::string& path) {
        struct stat status;
        return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
    };
    EXPECT_EQ(mode(app.File("DB")), 0700u);
    EXPECT_EQ(mode(app.File("temp")), 0700u);
    // The folders where scripts, compiles and queries leave what they make of the user's data.
    for (const char* folder : workFolders)
        EXPECT_EQ(mode(app.File(folder)), 0700u) << folder;
    for (const auto& entry : std::filesystem::directory_iterator(app.File("DB")))
        if (entry.is_regular_file())
            EXPECT_EQ(mode(entry.path().string()), 0600u) << entry.path();
    EXPECT_EQ(mode(app.File("Export")), 0700u);
    int exported = 0;
    for (const auto& entry : std::filesystem::directory_iterator(app.File("Export")))
        if (entry.path().filename().string().rfind("USER_", 0) == 0) {
            ++exported;
            EXPECT_EQ(mode(entry.path().string()), 0600u) << entry.path();
        }
    EXPECT_EQ(exported, 1);
}
