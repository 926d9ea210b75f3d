// Tabron's entry point.

#include <cstdio>
#include <string>

#include "env/SysEnv.h"
#include "shell/Startup.h"
#include "shell/qt/TabronApp.h"

namespace {

constexpr const char* kUsage =
    "usage: tabron [--home DIR] [--run GROUP_METHOD 'JSON' | --headless [--port N]]";

constexpr const char* kHelp =
    "\n"
    "Without --run or --headless, opens the window with the local login page.\n"
    "  --home DIR          use DIR as the program folder instead of the program's own folder\n"
    "  --run GROUP_METHOD 'JSON'\n"
    "                      run one command and print its reply\n"
    "  --headless          serve the pages without a window and print the login page's address,\n"
    "                      which carries a one-time key: the first browser to open it is let in;\n"
    "                      open the page named on standard error, readable by you alone, rather\n"
    "                      than the address (a command line can be read by every user)\n"
    "  --port N            the port --headless listens on, at an address of the run's own in\n"
    "                      127.0.0.0/8 (0 or none: a free one)\n"
    "  --help              print this help\n";

// What the switches ask for. Left at its defaults it means the desktop window on the executable's
// own folder.
struct CommandLine {
    std::string home;  // the program folder to use instead of the executable's folder
    bool run = false;  // run one command and print its reply
    std::string command;
    std::string parameter;
    bool help = false;      // print the usage
    bool headless = false;  // serve the pages without a window
    int port = 0;           // the page server's port; 0 lets the system choose
};

// Reads the switches into line; answers false with a message in error when they cannot be read.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string& error) {
    // A switch that lacks its values fails the i + 1 or i + 2 test and falls through to the last
    // branch, which refuses it by name. A repeated switch overwrites the earlier value.
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            // Parsing goes on, so an unreadable argument after --help still ends in an error.
            line.help = true;
        } else if (argument == "--home" && i + 1 < argc) {
            line.home = argv[++i];
        } else if (argument == "--headless") {
            line.headless = true;
        } else if (argument == "--port" && i + 1 < argc) {
            std::string port = argv[++i];
            // The order of the tests guards std::stoi, which throws on text without digits or on a
            // number beyond int: only one to five digits reach it, at most 99999. So 65535 passes
            // and 65536 is refused.
            if (port.empty() || port.size() > 5 ||
                port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
                error = "tabron: the port \"" + port + "\" is no number from 0 to 65535";
                return false;
            }
            line.port = std::stoi(port);
        } else if (argument == "--run" && i + 2 < argc) {
            line.run = true;
            // Both values are taken as they stand, even when they begin with dashes.
            line.command = argv[++i];
            line.parameter = argv[++i];
        } else {
            error = "tabron: cannot read the argument \"" + argument + "\"";
            return false;
        }
    }
    // Tested after the loop so that the order of the two switches does not matter.
    if (line.run && line.headless) {
        error = "tabron: --run and --headless exclude each other";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    RegisterLayerHooks();
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, line, error)) {
        std::fprintf(stderr, "%s\n%s\n", error.c_str(), kUsage);
        return 1;
    }
    // Answered before the program folder is set or made private.
    if (line.help) {
        std::printf("%s\n%s", kUsage, kHelp);
        return 0;
    }
    // Comes before MakeProgramFolderPrivate and the three ways to run, so that they find the
    // chosen folder. An empty --home counts as none.
    if (!line.home.empty())
        CGSysEnv::SetAppPath(line.home);
    MakeProgramFolderPrivate();
    if (line.headless)
        return RunHeadless(line.port);
    // A --port given without --headless has been checked by now but is not used.
    if (!line.run)
        return RunDesktop(argc, argv);
    return RunOutsideCommand(line.command, line.parameter);
}
