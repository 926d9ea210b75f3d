// Tabron's entry point.

#include <cstdio>
#include <string>

#include "env/SysEnv.h"
#include "shell/CommandTable.h"

namespace {

constexpr const char* kUsage = "usage: tabron [--home DIR] [--run GROUP_METHOD 'JSON']";

struct CommandLine {
    std::string home;  // the program folder to use instead of the executable's folder
    bool run = false;  // run one command and print its reply
    std::string command;
    std::string parameter;
};

// Reads the switches into line; answers false with a message in error when they cannot be read.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--home" && i + 1 < argc) {
            line.home = argv[++i];
        } else if (argument == "--run" && i + 2 < argc) {
            line.run = true;
            line.command = argv[++i];
            line.parameter = argv[++i];
        } else {
            error = "tabron: cannot read the argument \"" + argument + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, line, error)) {
        std::fprintf(stderr, "%s\n%s\n", error.c_str(), kUsage);
        return 1;
    }
    if (!line.home.empty())
        CGSysEnv::SetAppPath(line.home);
    if (!line.run) {
        // The desktop shell is not part of this program yet.
        std::fprintf(stderr, "%s\n", kUsage);
        return 0;
    }
    // What start-up does with the databases, before any command runs.
    std::string failure = GetSysEnv().PrepareForCommands();
    if (!failure.empty()) {
        std::fprintf(stderr, "tabron: %s\n", failure.c_str());
        return 3;
    }
    std::string reply;
    if (DispatchCommand(line.command, line.parameter, reply) == 0) {
        std::fprintf(stderr, "tabron: no command answered \"%s\" (unknown or refused)\n",
                     line.command.c_str());
        return 2;
    }
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
