// The program serving its pages without a window, asked by an outside client (curl).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/AppFolder.h"
#include "support/HostileFiles.h"
#include "support/Shell.h"

extern char** environ;

namespace {

// The program started with the arguments, its standard output read through a pipe.
class CRunningProgram {
  public:
    explicit CRunningProgram(std::vector<std::string> arguments) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        arguments.insert(arguments.begin(), TABRON_BINARY);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, TABRON_BINARY, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        output = fdopen(pipeEnds[0], "r");
    }
    ~CRunningProgram() {
        if (pid > 0)
            End(SIGKILL);
        if (output)
            fclose(output);
    }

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
};

TEST(Headless, ServesTheLoginPageAndTheBridgeToAnyBrowser) {
    CAppFolder app;
    CRunningProgram program({"--home", app.Path(), "--headless", "--port", "0"});
    std::string address = program.ReadLine();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        address, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)/WEBAPP/velmo/login/login_local\.htm)")))
        << address;
    const std::string origin = "http://127.0.0.1:" + parts[1].str();

    std::string page = RunShellOutput("curl -s " + address);
    EXPECT_NE(page.find("name=\"Agency\""), std::string::npos);
    std::smatch token;
    ASSERT_TRUE(std::regex_search(page, token, std::regex("var token = '([0-9a-f]{32})'")));

    const std::string post =
        "curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' "
        "--data '{\"run\":\"TEST\",\"method\":\"Test\",\"parameter\":\"{}\"}' ";
    EXPECT_EQ(
        RunShellOutput(post + "-H 'X-Tabron-Token: " + token[1].str() + "' " + origin + "/.tabron/bridge"),
        "200");
    EXPECT_EQ(RunShellOutput(post + origin + "/.tabron/bridge"), "403");
    EXPECT_EQ(RunShellOutput(post + "-H 'X-Tabron-Token: " + token[1].str() + "' -H 'Host: tabron.example' " +
                             origin + "/.tabron/bridge"),
              "403");

    // A second program cannot take the same port.
    CRunningProgram second({"--home", app.Path(), "--headless", "--port", parts[1].str()});
    EXPECT_EQ(second.ReadLine(), "");
    EXPECT_EQ(second.End(), 4);

    EXPECT_EQ(program.End(SIGTERM), 0);
}

// A sysconfig.ini that is a pipe, a device or a huge file, and a level file that is a pipe, neither hold
// the program: it says so, serves its pages, answers the command and ends on SIGTERM.
TEST(Headless, FilesThatAreNoRegularFilesHoldNothing) {
    int made = 0;
    for (const HostileFileKind& kind : HostileFileKinds()) {
        CAppFolder app;
        std::filesystem::remove(app.File("sysconfig.ini"));
        ASSERT_TRUE(kind.make(app.File("sysconfig.ini"))) << kind.what;
        const std::string pipe = app.File("levels" + std::to_string(++made));
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

        CRunningProgram program({"--home", app.Path(), "--headless", "--port", "0"});
        const std::string address = program.ReadLine();
        ASSERT_NE(address.find("/WEBAPP/velmo/login/login_local.htm"), std::string::npos) << kind.what;
        const std::string page = RunShellOutput("curl -s " + address);
        std::smatch token;
        ASSERT_TRUE(std::regex_search(page, token, std::regex("var token = '([0-9a-f]{32})'"))) << kind.what;
        const std::string origin = address.substr(0, address.find("/WEBAPP"));
        const std::string reply = RunShellOutput(
            "curl -s -X POST -H 'Content-Type: application/json' -H 'X-Tabron-Token: " + token[1].str() +
            "' --data '{\"run\":\"mgtlevel\",\"method\":\"importMgtLevel\",\"parameter\":\"{\\\"url\\\":"
            "\\\"" +
            pipe + "\\\"}\"}' " + origin + "/.tabron/bridge");
        EXPECT_NE(reply.find("须为不大于256MB的普通文件"), std::string::npos) << kind.what << ": " << reply;
        EXPECT_EQ(program.End(SIGTERM), 0) << kind.what;
    }
}

}  // namespace
