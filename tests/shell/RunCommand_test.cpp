// The built program run from the command line with --run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "handlers/CommandTable.h"
#include "support/AppFolder.h"
#include "support/FileBytes.h"
#include "support/OtherUser.h"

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
    // The build lays the databases out so: a folder copied from it is private before any start.
    for (const auto& [path, mode] : {std::pair<std::string, mode_t>{TABRON_APPDATA_DIR "/DB", 0700},
                                     {TABRON_APPDATA_DIR "/DB/tabron.db", 0600}}) {
        struct stat laid;
        ASSERT_EQ(stat(path.c_str(), &laid), 0) << path;
        EXPECT_EQ(laid.st_mode & 0777, mode) << path;
    }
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

namespace {

// What another user's descriptor on a file read, opened before the program started.
struct HeldRead {
    bool opened = false;      // the file could be opened, before the start
    bool found = false;       // the text was in what the descriptor read, after the command
    bool reopened = false;    // a new descriptor could be opened after the start
    long long bytes = -1;     // how many the descriptor read
};

// Another user opens `path` and keeps the descriptor; `between` runs; then it reads the file whole
// through that descriptor, looks for `text` in it and tries to open the file anew.
HeldRead ReadThroughHeldDescriptor(const std::string& path, const std::string& text,
                                   const std::function<void()>& between) {
    std::vector<char> buffer(16u << 20);  // before the fork: the child allocates nothing
    int toParent[2];
    int toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0)
        return {};
    const pid_t child = ForkOtherUser({toParent[1], toChild[0]});
    if (child == 0) {
        HeldRead read;
        const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        read.opened = held >= 0;
        char go = 0;
        if (::write(toParent[1], &read.opened, 1) != 1 || ::read(toChild[0], &go, 1) != 1)
            _exit(1);
        if (held >= 0) {
            long long total = 0;
            for (ssize_t got = 1; got > 0 && total < static_cast<long long>(buffer.size()); total += got)
                got = ::pread(held, buffer.data() + total, buffer.size() - static_cast<size_t>(total), total);
            read.bytes = total;
            read.found = memmem(buffer.data(), static_cast<size_t>(total), text.data(), text.size()) != nullptr;
        }
        const int again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        read.reopened = again >= 0;
        _exit(::write(toParent[1], &read, sizeof read) == sizeof read ? 0 : 1);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    HeldRead read;
    bool opened = false;
    if (child > 0 && ::read(toParent[0], &opened, 1) == 1) {
        between();
        if (::write(toChild[1], "r", 1) != 1 || ::read(toParent[0], &read, sizeof read) != sizeof read)
            read = {};
    }
    ::close(toParent[0]);
    ::close(toChild[1]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return read;
}

}  // namespace

// A program folder laid out or restored open to others (a build before, a copy made with a umask of
// 022): another user opened its main database before the first start. The start replaces the file by a
// copy of the user's alone before anything is written, so that descriptor reads nothing written then,
// and nobody else opens the file any more.
TEST(RunCommand, ADescriptorOpenedBeforeTheStartReadsNothingWrittenAfterIt) {
    CAppFolder app;
    for (const char* folder : {"", "DB"})
        chmod(app.File(folder).c_str(), 0755);
    chmod(app.File("DB/tabron.db").c_str(), 0644);
    const std::string level = "描述符之后的级别";
    ProgramOutput output;
    const HeldRead read = ReadThroughHeldDescriptor(app.File("DB/tabron.db"), level, [&] {
        output = RunProgram({"--home", app.Path(), "--run", "mgtlevel_createMgtLevel",
                             R"({"mgt_level_code":"1177","mgt_level_name":")" + level + R"("})"});
    });
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(output.out, "{\"state\":\"1\",\"value\":\"添加管理级别成功\"}\n") << output.err;
    EXPECT_GT(read.bytes, 0);
    EXPECT_FALSE(read.found);
    // The level stands in the database the program uses now, which is its user's alone.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(app.File("DB/tabron.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select mgt_level_name from US_MGT_LEVEL where mgt_level_code = '1177'", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), level);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    struct stat status;
    ASSERT_EQ(stat(app.File("DB/tabron.db").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(app.File("DB/tabron.db.private-copy")));
    if (RunsAsOtherUser())
        EXPECT_FALSE(read.reopened);
}
