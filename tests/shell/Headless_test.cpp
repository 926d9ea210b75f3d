// The program serving its pages without a window, asked by an outside client (curl).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/AppFolder.h"
#include "support/FileBytes.h"
#include "support/HostileFiles.h"
#include "support/OtherUser.h"
#include "support/Shell.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

// The program started with the arguments, its standard output read through a pipe.
class CRunningProgram {
  public:
    explicit CRunningProgram(std::vector<std::string> arguments) : CRunningProgram(TABRON_BINARY, std::move(arguments), false) {}
    // Another program (found on the PATH), its standard input a pipe when `input` is set.
    CRunningProgram(const std::string& program, std::vector<std::string> arguments, bool input) {
        int outEnds[2];
        int inEnds[2] = {-1, -1};
        if (pipe(outEnds) != 0 || (input && pipe(inEnds) != 0))
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, outEnds[0]);
        if (input) {
            posix_spawn_file_actions_adddup2(&actions, inEnds[0], 0);
            posix_spawn_file_actions_addclose(&actions, inEnds[1]);
        }
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(outEnds[1]);
        output = fdopen(outEnds[0], "r");
        if (input) {
            close(inEnds[0]);
            inputFd = inEnds[1];
        }
    }
    ~CRunningProgram() {
        CloseInput();
        if (pid > 0)
            End(SIGKILL);
        if (output)
            fclose(output);
    }

    // Ends the program's standard input.
    void CloseInput() {
        if (inputFd >= 0)
            close(inputFd);
        inputFd = -1;
    }

    pid_t GetPid() const { return pid; }

    // The first line the program printed, without its line feed; empty when it ended first.
    std::string ReadLine() {
        char line[512] = {};
        if (!output || !fgets(line, sizeof line, output))
            return "";
        std::string text = line;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    // Sends the signal (none: just waits) and answers the exit code; -1 when it did not exit.
    int End(int signal = 0) {
        if (pid <= 0)
            return -1;
        if (signal)
            kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid = -1;
    FILE* output = nullptr;
    int inputFd = -1;
};

// The address the program printed, split into its origin and the one-time key.
struct PrintedAddress {
    std::string origin;
    std::string host;  // the run's own address in 127.0.0.0/8
    std::string port;
    std::string key;
};

bool ReadPrintedAddress(const std::string& line, PrintedAddress& address) {
    std::smatch parts;
    if (!std::regex_match(
            line, parts,
            std::regex(
                R"((http://(127\.\d+\.\d+\.\d+):(\d+))/WEBAPP/velmo/login/login_local\.htm\?tabron-key=([0-9a-f]{64}))")))
        return false;
    address = {parts[1].str(), parts[2].str(), parts[3].str(), parts[4].str()};
    return true;
}

// Opens the printed one-time address as a browser would and answers the secret it hands over, as curl
// options sending it the way the pages' script does; empty when none was handed over.
std::string TakeSecretHeader(const std::string& line) {
    const std::string page = RunShellOutput("curl -s '" + line + "'");
    std::smatch found;
    if (!std::regex_search(page, found, std::regex(R"(secret = '([0-9a-f]{64})')")))
        return "";
    return "-H 'X-Tabron-Secret: " + found[1].str() + "' ";
}

// A curl command posting a bridge call of the secret's holder: the body follows, then the address.
std::string MakeBridgePost(const PrintedAddress& address, const std::string& holder, const std::string& options = "") {
    return "curl -s " + options + "-X POST -H 'Content-Type: application/json' -H 'Origin: " + address.origin + "' " + holder +
           "--data ";
}

// The login of the user system (its password the first one), as the login page sends it.
const char* const kSystemLogin =
    "'{\"run\":\"login\",\"method\":\"login_local\",\"parameter\":\"{\\\"login_Name\\\":"
    "\\\"system\\\",\\\"login_Pwd\\\":\\\"system\\\"}\"}' ";

// What the program holds in memory now, in KiB.
long ReadResidentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

TEST(Headless, ServesItsOwnPagesToAnyoneHereAndTheBridgeOnlyToTheHolder) {
    CAppFolder app;
    CRunningProgram program({"--home", app.Path(), "--headless", "--port", "0"});
    const std::string line = program.ReadLine();
    PrintedAddress address;
    ASSERT_TRUE(ReadPrintedAddress(line, address)) << line;
    const std::string& origin = address.origin;
    const std::string status = "curl -s -o /dev/null -w '%{http_code}' ";
    const std::string bridgeCall =
        "-X POST -H 'Content-Type: application/json' "
        "--data '{\"run\":\"TEST\",\"method\":\"Test\",\"parameter\":\"{}\"}' ";
    const std::vector<std::string> paths = {"/DB/tabron.db", "/db/TABRON.DB", "/sysconfig.ini", "/temp/x",
                                            "/WEBAPP/velmo/main.htm"};

    // The program's own pages are for anyone here; nothing else is, nor the bridge.
    for (const std::string& path : paths) {
        std::string body = RunShellOutput("curl -s -i " + origin + path);
        EXPECT_EQ(body.find("SQLite"), std::string::npos) << path;
        EXPECT_NE(body.find(path == "/WEBAPP/velmo/main.htm" ? "200 OK" : "404 Not Found"), std::string::npos)
            << path;
    }
    EXPECT_EQ(
        RunShellOutput(status + bridgeCall + "-H 'Origin: " + origin + "' " + origin + "/.tabron/bridge"),
        "403");

    // The printed address hands the secret over once; its key is spent then, and the next one to
    // come is told so in words.
    const std::string holder = TakeSecretHeader(line);
    ASSERT_NE(holder, "");
    EXPECT_EQ(RunShellOutput(status + "'" + line + "'"), "403");
    EXPECT_NE(RunShellOutput("curl -s '" + line + "'").find("这个打开地址已经用过"), std::string::npos);
    EXPECT_EQ(RunShellOutput(status + holder + origin + "/WEBAPP/velmo/main.htm"), "200");
    EXPECT_EQ(RunShellOutput(status + holder + origin + "/WEBAPP/velmo/business/user/index.htm"), "200");
    for (const std::string& path :
         {"/DB/tabron.db", "/db/TABRON.DB", "/sysconfig.ini", "/temp/x", "/DB/log.db"})
        EXPECT_EQ(RunShellOutput(status + holder + origin + path), "404") << path;
    EXPECT_EQ(RunShellOutput("curl -s " + holder + bridgeCall + "-H 'Origin: " + origin + "' " + origin +
                             "/.tabron/bridge"),
              "");  // answered (the test command answers the empty text), not refused
    EXPECT_EQ(RunShellOutput(status + holder + bridgeCall + "-H 'Origin: " + origin + "' " + origin +
                             "/.tabron/bridge"),
              "200");
    for (const std::string& foreign :
         {std::string("http://evil.example"), std::string("null"), std::string("")})
        EXPECT_EQ(RunShellOutput(status + holder + bridgeCall + "-H 'Origin: " + foreign + "' " + origin +
                                 "/.tabron/bridge"),
                  "403")
            << foreign;
    EXPECT_EQ(RunShellOutput(status + holder + bridgeCall + "-H 'Origin: " + origin +
                             "' -H 'Host: tabron.example' " + origin + "/.tabron/bridge"),
              "403");

    // A port another server holds on every address of the machine cannot be ours.
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    socklen_t length = sizeof any;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&any), &length), 0);
    CRunningProgram second(
        {"--home", app.Path(), "--headless", "--port", std::to_string(ntohs(any.sin_port))});
    EXPECT_EQ(second.ReadLine(), "");
    EXPECT_EQ(second.End(), 4);
    ::close(other);

    EXPECT_EQ(program.End(SIGTERM), 0);
}

// The one-time address reaches a browser through a page only the user can read (every user can read
// a command line): 0600 in a folder 0700, sending the browser on to the address; gone at the end.
TEST(Headless, WritesTheOpeningPageForTheUserAlone) {
    CAppFolder app;
    CTempDir runtime;
    ASSERT_EQ(::chmod(runtime.Path().c_str(), 0755), 0);
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1), 0);
    CRunningProgram program({"--home", app.Path(), "--headless"});
    const std::string line = program.ReadLine();
    PrintedAddress address;
    ASSERT_TRUE(ReadPrintedAddress(line, address)) << line;
    const std::string page = runtime.Path() + "/tabron/open-" + std::to_string(program.GetPid()) + ".htm";
    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(::stat((runtime.Path() + "/tabron").c_str(), &folder), 0);
    ASSERT_EQ(::stat(page.c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    const std::string text = ReadWholeFile(page);
    EXPECT_NE(text.find("location.replace(\"" + line + "\")"), std::string::npos) << text;
    EXPECT_NE(text.find("content=\"0;url=" + line + "\""), std::string::npos) << text;
    EXPECT_EQ(program.End(SIGTERM), 0);
    EXPECT_FALSE(std::filesystem::exists(page));
}

// A sysconfig.ini that is a pipe, a device or a huge file, and a level file that is a pipe, neither hold
// the program: it says so, serves its pages, answers the command and ends on SIGTERM.
TEST(Headless, FilesThatAreNoRegularFilesHoldNothing) {
    int made = 0;
    for (const HostileFileKind& kind : HostileFileKinds()) {
        CAppFolder app;
        std::filesystem::remove(app.File("sysconfig.ini"));
        ASSERT_TRUE(kind.make(app.File("sysconfig.ini"))) << kind.what;
        // Where a page's upload lies.
        const std::string pipe = app.File("temp/upload/p" + std::to_string(++made) + "/levels");
        std::filesystem::create_directories(app.File("temp/upload/p" + std::to_string(made)));
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

        CRunningProgram program({"--home", app.Path(), "--headless", "--port", "0"});
        const std::string line = program.ReadLine();
        PrintedAddress address;
        ASSERT_TRUE(ReadPrintedAddress(line, address)) << kind.what << ": " << line;
        const std::string holder = TakeSecretHeader(line);
        EXPECT_NE(holder, "") << kind.what;
        const std::string post = MakeBridgePost(address, holder);
        EXPECT_EQ(RunShellOutput(post + kSystemLogin + address.origin + "/.tabron/bridge"), R"({"state":"1"})")
            << kind.what;
        const std::string reply = RunShellOutput(
            post +
            "'{\"run\":\"mgtlevel\",\"method\":\"importMgtLevel\",\"parameter\":\"{\\\"url\\\":"
            "\\\"" +
            pipe + "\\\"}\"}' " + address.origin + "/.tabron/bridge");
        EXPECT_NE(reply.find("须为不大于256MB的普通文件"), std::string::npos) << kind.what << ": " << reply;
        EXPECT_EQ(program.End(SIGTERM), 0) << kind.what;
    }
}

TEST(Headless, HostileClientsStallNobodyAndFillNoMemory) {
    CAppFolder app;
    CRunningProgram program({"--home", app.Path(), "--headless"});
    const std::string line = program.ReadLine();
    PrintedAddress address;
    ASSERT_TRUE(ReadPrintedAddress(line, address)) << line;
    EXPECT_EQ(RunShellOutput("timeout 60 python3 " TABRON_SOURCE_DIR "/tests/shell/probes/bridge_probe.py '" +
                             line + "' " + std::to_string(program.GetPid())),
              "ok\n");

    // An open kept-alive connection does not hold the end up.
    std::string ended =
        RunShellOutput("python3 -c \"import socket,time; s=socket.create_connection(('" + address.host +
                       "'," + address.port + ")); s.sendall(b'GET / HTTP/1.1\\r\\nHost: " + address.host +
                       ":" + address.port + "\\r\\n\\r\\n'); s.recv(1000); print('open')\"");
    EXPECT_EQ(ended, "open\n");
    // The connection's idle wait is 5 s: an end that waited for it would take that long. The margin
    // below it is wide, as a loaded machine is slow to start and stop a process.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program.End(SIGTERM), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
}

// Another user of the machine crowds the page server with more clients than it has workers, without
// the secret: some ask for a public script without end and take no answer, others ask without end and
// take every answer at once, and each comes back as soon as it is closed. A logged-in page is answered
// beside them, whole, and what the program keeps for clients that take nothing stays within its bound.
TEST(Headless, ACrowdThatNeverStopsAskingLeavesALoggedInPageAnswered) {
    CAppFolder app;
    CRunningProgram program({"--home", app.Path(), "--headless"});
    const std::string line = program.ReadLine();
    PrintedAddress address;
    ASSERT_TRUE(ReadPrintedAddress(line, address)) << line;
    const std::string holder = TakeSecretHeader(line);
    ASSERT_NE(holder, "");
    const std::string post = MakeBridgePost(address, holder);
    ASSERT_EQ(RunShellOutput(post + kSystemLogin + address.origin + "/.tabron/bridge"), R"({"state":"1"})");
    const std::string whoCall = "'{\"run\":\"mainPage\",\"method\":\"findUserName\",\"parameter\":\"{}\"}' ";
    const std::string who = RunShellOutput(post + whoCall + address.origin + "/.tabron/bridge");
    ASSERT_NE(who.find("system"), std::string::npos) << who;
    const std::string script = "/WEBAPP/velmo/common/lib/chart/chart.umd.js";
    const std::string scriptBytes = ReadWholeFile(app.File(script.substr(1)));
    ASSERT_GT(scriptBytes.size(), 100000u);
    const long before = ReadResidentKib(program.GetPid());

    CRunningProgram crowd("sh",
                          {"-c", "exec " + GetOtherUserPrefix() + "/usr/bin/python3 " TABRON_SOURCE_DIR
                                                        "/tests/shell/probes/crowd_probe.py " +
                                     address.host + " " + address.port + " " + script},
                          true);
    EXPECT_EQ(crowd.ReadLine(), "ready");
    // A page that waited this long for its answer would be taken for a program that hangs.
    const std::string bounded = "--max-time 120 ";
    EXPECT_EQ(RunShellOutput(MakeBridgePost(address, holder, bounded) + whoCall + address.origin + "/.tabron/bridge"), who);
    CTempDir jar;
    EXPECT_EQ(RunShellOutput("curl -s " + bounded + "-o '" + jar.File("script") + "' -w '%{http_code}' " + holder +
                             address.origin + script),
              "200");
    const std::string got = ReadWholeFile(jar.File("script"));
    EXPECT_EQ(got.size(), scriptBytes.size());
    EXPECT_TRUE(got == scriptBytes);
    EXPECT_LT(ReadResidentKib(program.GetPid()) - before, 160 * 1024);
    crowd.CloseInput();
    const std::string told = crowd.ReadLine();
    EXPECT_EQ(told.rfind("answers ", 0), 0u) << told;
    EXPECT_EQ(crowd.End(), 0);
    EXPECT_EQ(program.End(SIGTERM), 0);
}

// Another user of the machine floods the page server, without the secret, while a logged-in page calls
// on its one kept-alive connection, idle between calls (the program started as on a desktop, whose
// 1,024 files let the server hold 256 connections): pipelined requests asking for compressed answers,
// broken request heads, heads that never end, and clients that ask for a large script 50 times and take
// nothing. Every call of the page is answered while the flood stands; no answer is compressed; and once
// the flood has gone, the memory it took is given back.
class HeadlessFlood : public testing::TestWithParam<const char*> {};

TEST_P(HeadlessFlood, LeavesALoggedInPageAnsweredAndGivesItsMemoryBack) {
    CAppFolder app;
    CRunningProgram program(
        "sh", {"-c", "ulimit -S -n 1024 && exec " TABRON_BINARY " --home '" + app.Path() + "' --headless"}, false);
    const std::string line = program.ReadLine();
    PrintedAddress address;
    ASSERT_TRUE(ReadPrintedAddress(line, address)) << line;
    const std::string holder = TakeSecretHeader(line);
    ASSERT_NE(holder, "");
    const std::string secret = holder.substr(holder.find(": ") + 2, 64);
    ASSERT_EQ(RunShellOutput(MakeBridgePost(address, holder) + kSystemLogin + address.origin + "/.tabron/bridge"),
              R"({"state":"1"})");
    const std::string pageCalls = "python3 " TABRON_SOURCE_DIR "/tests/shell/probes/page_calls.py " + address.host +
                                  " " + address.port + " " + secret + " ";
    ASSERT_EQ(RunShellOutput(pageCalls + "3").rfind("ok 3", 0), 0u);
    const long before = ReadResidentKib(program.GetPid());

    CRunningProgram flood("sh",
                          {"-c", "exec " + GetOtherUserPrefix() + "/usr/bin/python3 " TABRON_SOURCE_DIR
                                                        "/tests/shell/probes/flood_probe.py " +
                                     GetParam() + " " + address.host + " " + address.port +
                                     " /WEBAPP/velmo/common/lib/chart/chart.umd.js"},
                          true);
    EXPECT_EQ(flood.ReadLine(), "ready");
    // Answered while the flood stands: the flood ends only after the last call.
    const std::string answered = RunShellOutput(pageCalls + "15");
    EXPECT_EQ(answered.rfind("ok 15", 0), 0u) << answered;
    flood.CloseInput();
    EXPECT_EQ(flood.ReadLine(), "compressed 0");
    EXPECT_EQ(flood.End(), 0);

    // The flood's connections end as the server sees them go: wait for that, within a bound that only
    // a program keeping the memory reaches.
    const long bound = 50 * 1024;
    long after = ReadResidentKib(program.GetPid());
    for (int round = 0; round < 600 && after - before > bound; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = ReadResidentKib(program.GetPid());
    }
    EXPECT_LE(after - before, bound) << "before " << before << " KiB";
    EXPECT_EQ(RunShellOutput(pageCalls + "1").rfind("ok 1", 0), 0u);
    EXPECT_EQ(program.End(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Floods, HeadlessFlood, testing::Values("pipelined", "broken", "slow-heads", "slow-readers"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 if (*c != '-')
                                     name += *c;
                             return name;
                         });

// A command whose script never ends holds no end: SIGTERM stops the script and the program within
// seconds. And jobs and summary runs left running by an earlier process are failed at the start, a
// half-written export file removed, so pages polling them stop waiting; an import waiting for its
// next step stays.
TEST(Headless, EndsOnSigtermWhileAScriptRunsAndFailsJobsAnEarlierRunLeft) {
    CAppFolder app;
    const std::string upload = app.Write("upload/ind.txt", "A\t甲\n");
    const std::string exported = app.Write("Export/S1.txt", "half");
    app.Write("WEBAPP/lua/importdata/indicatorImport.lua", "while true do end\n");
    const std::string setup = app.Write(
        "setup.sql",
        "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, CREATOR, STRU_DESC) values ('S1', '集一', '0', "
        "'[{\"typeName\":\"C\",\"width\":\"20\",\"orders\":\"1\",\"fields\":\"CODE\",\"name\":\"code\","
        "\"dot\":\"0\"}]');\n"
        "insert into EX_TASK_QUEUE (TASK_ID, USR_ID, STATE, EXE_STATE, MODEL_TYPE, BUSI_TYPE, UPLOAD_FILE, "
        "SPE_CODE) values (1, '0', 1, 1, 1, 2, '" +
            upload + "', ''), (2, '', 2, 1, 2, 2, '" + exported +
            "', ''), (3, '', 10, 3, 2, 2, 'x', 'A');\n"
            "create table SUMMARY_TABLE_INDEX_0 (TABLE_CODE VARCHAR(20) not null, TABLE_NAME VARCHAR(100) "
            "not "
            "null, SUM_TIME BIGINT, INDIV_DESC VARCHAR(4000), EXEC_STATE INTEGER, CREATE_TIME BIGINT, "
            "ERROR_MSG "
            "LONG VARBINARY);\n"
            "insert into SUMMARY_TABLE_INDEX_0 values ('T1', '甲', 1, NULL, 2, 1, ''), ('T2', '乙', 1, NULL, "
            "3, 1, "
            "'');\n");
    ASSERT_EQ(RunShell("sqlite3 '" + app.File("DB/tabron.db") + "' < '" + setup + "'"), 0);

    CRunningProgram program({"--home", app.Path(), "--headless"});
    const std::string line = program.ReadLine();
    PrintedAddress address;
    ASSERT_TRUE(ReadPrintedAddress(line, address)) << line;
    EXPECT_EQ(
        RunShellOutput("sqlite3 '" + app.File("DB/tabron.db") +
                       "' 'select TASK_ID, STATE, EXE_STATE, IMPORT_REPORT from EX_TASK_QUEUE order by 1'"),
        "1|1|1|\n2|2|4|程序中断\n3|10|3|\n");
    EXPECT_EQ(
        RunShellOutput("sqlite3 '" + app.File("DB/tabron.db") +
                       "' 'select TABLE_CODE, EXEC_STATE, ERROR_MSG from SUMMARY_TABLE_INDEX_0 order by 1'"),
        "T1|-3|程序中断\nT2|3|\n");
    EXPECT_FALSE(std::filesystem::exists(exported));
    EXPECT_TRUE(std::filesystem::exists(upload));

    CTempDir jar;
    const std::string holder = TakeSecretHeader(line);
    ASSERT_NE(holder, "");
    const std::string login = jar.Write(
        "login.json",
        R"({"run":"login","method":"login_local","parameter":"{\"login_Name\":\"system\",\"login_Pwd\":\"system\"}"})");
    ASSERT_EQ(
        RunShellOutput("curl -s -X POST -H 'Content-Type: application/json' -H 'Origin: " + address.origin +
                       "' " + holder + "--data @'" + login + "' " + address.origin + "/.tabron/bridge"),
        R"({"state":"1"})");
    const std::string body = jar.Write(
        "body.json",
        R"({"run":"indicatorImport","method":"validateData","parameter":"{\"iset_code\":\"S1\",\"iset_name\":\"集一\",\"separator\":\"\\t\",\"fieldRelation\":{\"value\":[[\"1\",\"code\"]]}}"})");
    // The call waits for its reply in the background while the script runs.
    RunShell("(curl -s --max-time 20 -X POST -H 'Content-Type: application/json' -H 'Origin: " +
             address.origin + "' " + holder + "--data @'" + body + "' " + address.origin +
             "/.tabron/bridge > '" + jar.Path() + "/reply' 2>&1 &)");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(std::filesystem::exists(jar.File("reply")));
    EXPECT_EQ(ReadWholeFile(jar.File("reply")), "");  // still running
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program.End(SIGTERM), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A second start beside a running Tabron on the same program folder, headless or --run, works but ends
// nothing of the first one's running work; once both have ended, the next start ends it.
TEST(Headless, ASecondStartEndsNoWorkOfARunningOne) {
    CAppFolder app;
    const std::string database = "sqlite3 '" + app.File("DB/tabron.db") + "' ";
    const std::string states =
        database +
        "'select (select EXEC_STATE from SUMMARY_TABLE_INDEX_0), (select group_concat(EXEC_STATE) from "
        "SUMMARY_TABLE_INDEX_9)'";
    CRunningProgram first({"--home", app.Path(), "--headless"});
    PrintedAddress address;
    ASSERT_TRUE(ReadPrintedAddress(first.ReadLine(), address));
    // The first one's run is under way (2); a table it left out stays queued (0).
    const std::string setup = app.Write(
        "setup.sql",
        "create table SUMMARY_TABLE_INDEX_0 (TABLE_CODE VARCHAR(20) not null, TABLE_NAME VARCHAR(100) not "
        "null, SUM_TIME BIGINT, INDIV_DESC VARCHAR(4000), EXEC_STATE INTEGER, CREATE_TIME BIGINT, ERROR_MSG "
        "LONG VARBINARY);\n"
        "create table SUMMARY_TABLE_INDEX_9 as select * from SUMMARY_TABLE_INDEX_0;\n"
        "insert into SUMMARY_TABLE_INDEX_0 values ('T1', '甲', 1, NULL, 2, 1, '');\n"
        "insert into SUMMARY_TABLE_INDEX_9 values ('T1', '甲', 1, NULL, 0, 1, '');\n");
    ASSERT_EQ(RunShell(database + "< '" + setup + "'"), 0);

    CRunningProgram second({"--home", app.Path(), "--headless"});
    ASSERT_TRUE(ReadPrintedAddress(second.ReadLine(), address));
    EXPECT_EQ(RunShellOutput(states), "2|0\n");
    std::string reply;
    EXPECT_EQ(RunShell("'" + std::string(TABRON_BINARY) + "' --home '" + app.Path() +
                           "' --run Test_test '{}' 2>/dev/null",
                       &reply),
              0);
    EXPECT_EQ(reply, "\n");
    EXPECT_EQ(RunShellOutput(states), "2|0\n");
    EXPECT_EQ(second.End(SIGTERM), 0);
    EXPECT_EQ(first.End(SIGTERM), 0);

    CRunningProgram third({"--home", app.Path(), "--headless"});
    ASSERT_TRUE(ReadPrintedAddress(third.ReadLine(), address));
    EXPECT_EQ(RunShellOutput(states), "-3|0\n");
    EXPECT_EQ(third.End(SIGTERM), 0);
}

TEST(Headless, HelpPrintsTheUsage) {
    std::string output;
    EXPECT_EQ(RunShell(std::string(TABRON_BINARY) + " --help", &output), 0);
    EXPECT_EQ(output.find("usage: tabron"), 0u) << output;
    EXPECT_NE(output.find("--headless"), std::string::npos);
}

}  // namespace
