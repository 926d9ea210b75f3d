// The built program run from the command line with --run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProgramOutput {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Single-quotes an argument for the shell.
std::string QuoteForShell(const std::string& argument) {
    std::string quoted = "'";
    for (char c : argument)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

ProgramOutput RunProgram(const std::vector<std::string>& arguments) {
    std::string outPath = testing::TempDir() + "tabron_run_out.txt";
    std::string errPath = testing::TempDir() + "tabron_run_err.txt";
    std::string command = QuoteForShell(TABRON_BINARY);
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
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;
        bool message;  // something on standard error
    };
    const Case cases[] = {
        {{"--run", "Test_test", "{}"}, 0, "\n", false},
        {{"--home", testing::TempDir(), "--run", " TEST_TEST ", "{}"}, 0, "\n", false},
        {{"--run", "nosuch_cmd", "{}"}, 2, "", true},
        {{}, 0, "", true},                      // usage note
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

}  // namespace
