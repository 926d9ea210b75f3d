// The transcript driver: runs every tests/transcripts/*.transcript file as one test, each against a
// fresh copy of the program folder (build/app) with the environment pointed at it and a scripted host
// installed.
//
// A transcript is plain text, read line by line:
//   # ...            a comment; blank lines are ignored too
//   > GROUP_METHOD   runs this command; the next line, whatever it holds, is its parameter text
//   < REPLY          the reply the command must give, exactly (a lone "<" is the empty reply)
//   < ~REGEX         the reply must match this regular expression as a whole (ECMAScript)
//   <!               no command answers this name (unknown, or refused by its pre-hook)
//   sql: SELECT ...  a query on the main database; the "=" lines that follow are its rows, in order
//   = a|b|c          one expected row, its fields joined by "|" (NULL reads as the empty text)
//   session: NAME V  sets a session value as login and the main page would: NAME is user, spec, role
//                    or level (or mainsub: the preference isMainSubTable, "1" on), V the rest of the
//                    line after one blank (it may be empty or blank)
//   file: PATH       writes a file below the program folder; the "| " lines that follow are its lines
//                    (UTF-8, each ended by a line feed)
//   text: PATTERN    the one file below the program folder that the pattern ("*" within its last part)
//                    names, read as UTF-8 or else in the system code page, CR LF as a line feed; the
//                    "| " lines that follow are its lines
//   folder: NAME     switches to the program folder NAME (fresh on first use; the first is "first")
//   shell: CMD       runs CMD in the program folder; it must exit 0 and print the "| " lines after it
//   disk: N          from here on the disk has room for N more bytes: writes past them fail as on a
//                    full disk (every database file of the process); "disk: off" ends it
//   sweep> G_M       runs the command as "> G_M" does, then again under every statement and step fault
//                    (support/FaultSweep.h): each faulted run must fail and leave the database as it
//                    was, or succeed and leave it as the fault-free run does; "sweep> G_M stops 1,2"
//                    declares the fault-free run's commits 1 and 2 as places a failed run may stop
//   sweep-file> NAME G_M  the same under every read, write and sync fault on the files whose path
//                    holds NAME (any connection), each faulted run followed by a fault-free one
//   sweep-io> G_M    the same under every read, short read, write and full-disk fault on the other files
//                    the command reads and writes (exports, packages, imports, scripts it writes);
//                    "sweep-io> G_M units": a step (a savepoint) that meets the fault fails alone and
//                    records its failure while the command goes on, as a refused step does
//   sweep-refuse> G_M  the same, each write on the main database refused by the data in turn: a step
//                    (a savepoint) refused leaves nothing of itself while the command goes on as
//                    without the refusal ("sweep-refuse> G_M fails": the command fails as a whole)
//   sweep-kill> G_M  runs the command as "> G_M" does; in the crash run of the transcript it is swept
//                    as the "sweep-io>" lines are there
// In the crash run of the tests (support/FaultSweep.h: IsCrashRun), a transcript that holds a
// "sweep-io>" or "sweep-kill>" line sweeps those commands as crash sweeps (SweepKills: the command
// killed in a child process at its write-like calls, the program started again, files and databases
// judged together) and runs the other sweep lines' commands once, as ">" does; any other transcript is
// skipped.
// "$APP" in a parameter, reply, sql, file, text or shell line stands for the program folder, "$APP(NAME)"
// for the program folder NAME.
// Every command line needs its parameter line and one reply line after it. A "sql:" line without
// "=" lines expects no rows.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "env/SysEnv.h"
#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/FaultSweep.h"
#include "support/FileBytes.h"
#include "support/FullDiskVfs.h"
#include "support/Shell.h"
#include "util/Files.h"
#include "util/Text.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A sweep line: "sweep> G_M", "sweep-file> NAME G_M", "sweep-io> G_M [units]" or "sweep-refuse> G_M [fails]",
// then optionally "stops N,N": the commits of the fault-free run at which a failed run may stop.
struct CSweepLine {
    std::string kind;  // the line's first word
    std::string fileName;
    std::string command;
    CSweepOptions options;
};

bool ReadSweepLine(const std::string& line, CSweepLine& sweep) {
    std::istringstream words(line);
    std::string word;
    words >> sweep.kind;
    if (sweep.kind == "sweep-file>" && !(words >> sweep.fileName))
        return false;
    if (!(words >> sweep.command))
        return false;
    if (!(words >> word))
        return true;
    if (sweep.kind == "sweep-refuse>" && word == "fails") {
        sweep.options.refusalFailsCommand = true;
        if (!(words >> word))
            return true;
    }
    if (sweep.kind == "sweep-io>" && word == "units") {
        sweep.options.unitsFailAlone = true;
        if (!(words >> word))
            return true;
    }
    std::string list;
    if (word != "stops" || !(words >> list) || (words >> word))
        return false;
    std::istringstream numbers(list);
    for (std::string number; std::getline(numbers, number, ',');) {
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return false;
        sweep.options.stops.push_back(std::stoi(number));
    }
    return true;
}

// The rows of a query on the main database, each as its fields joined by "|"; `error` receives this
// query's own failure (the holder's last error may be an earlier statement's).
std::vector<std::string> QueryRows(const std::string& sql, std::string& error) {
    CppSQLite3Table table;
    try {
        CppSQLite3Table loaded = GetSysEnv().connection.LoadTable(sql);
        table.TakeOver(loaded);
    } catch (const CppSQLite3Exception& failure) {
        error = failure.GetErrorMessage();
    }
    std::vector<std::string> rows;
    for (int r = 0; r < table.GetRowCountOrZero(); ++r) {
        table.SelectRow(r);
        std::string row;
        for (int c = 0; c < table.GetColumnCount(); ++c)
            row += (c ? "|" : "") + table.GetCellText(c);
        rows.push_back(row);
    }
    return rows;
}

// Checks a command's outcome against its expectation line; failures name the transcript line.
void CheckReply(const std::string& where, const std::string& expectation, bool answered,
                const std::string& reply) {
    if (expectation == "<!") {
        EXPECT_FALSE(answered) << where << ": a command answered: " << reply;
        return;
    }
    if (!answered) {
        ADD_FAILURE() << where << ": no command answered";
        return;
    }
    std::string expected = expectation == "<" ? "" : expectation.substr(2);
    if (StartsWith(expected, "~")) {
        EXPECT_TRUE(std::regex_match(reply, std::regex(expected.substr(1))))
            << where << ": the reply " << reply << " does not match " << expected.substr(1);
    } else {
        EXPECT_EQ(reply, expected) << where;
    }
}

// The program folders of the running transcript by name ("first" is the one it starts in).
std::map<std::string, std::string> folderPaths;

// The line with every "$APP(NAME)" replaced by that program folder and every other "$APP" by the
// current one.
std::string WithAppPath(std::string line) {
    for (size_t at = line.find("$APP("); at != std::string::npos; at = line.find("$APP(", at + 1)) {
        size_t close = line.find(')', at);
        if (close == std::string::npos)
            break;
        auto found = folderPaths.find(line.substr(at + 5, close - at - 5));
        if (found != folderPaths.end())
            line.replace(at, close + 1 - at, found->second);
    }
    const std::string app = CGSysEnv::GetAppPath();
    for (size_t at = line.find("$APP"); at != std::string::npos; at = line.find("$APP", at + app.size()))
        line.replace(at, 4, app);
    return line;
}

// Points the environment at another program folder, its databases opened as start-up opens them; the
// session starts empty, as after a new start.
bool SwitchToFolder(const std::string& path) {
    CGSysEnv::SetAppPath(path);
    ResetSysEnv();
    return GetSysEnv().PrepareForCommands().empty();
}

// The "| " lines after line i (i moved to the last of them), each with its line feed.
std::string TakeFileLines(const std::vector<std::string>& lines, size_t& i) {
    std::string text;
    while (i + 1 < lines.size() && StartsWith(lines[i + 1], "| "))
        text += WithAppPath(lines[++i].substr(2)) + "\n";
    return text;
}

// The one file that a pattern below the program folder names ("*" within its last part); empty when
// none or several do.
std::string FindOneFile(const std::string& pattern) {
    StringList files;
    ListFilesRecursive(CGSysEnv::GetAppPath() + "/" + pattern, files, false);
    return files.size() == 1 ? files[0] : std::string();
}

// Sets one session value; false for a name it does not know.
bool SetSessionValue(const std::string& line) {
    std::string rest = line.substr(std::string("session: ").size());
    size_t blank = rest.find(' ');
    std::string name = rest.substr(0, blank);
    std::string value = blank == std::string::npos ? "" : rest.substr(blank + 1);
    CGSysEnv& env = GetSysEnv();
    if (name == "user")
        env.SetCurrentUserID(value);
    else if (name == "spec")
        env.SetSpecCode(value);
    else if (name == "role")
        env.SetUserRoleId(value);
    else if (name == "level")
        env.SetManagementLevelCode(value);
    else if (name == "mainsub")
        env.prefs.isMainSubTable = value == "1";
    else
        return false;
    return true;
}

// Runs a transcript on the environment as it stands; every mismatch is a test failure.
void RunTranscript(const std::string& name, const std::string& text) {
    std::vector<std::string> lines = SplitLines(text);
    const std::string firstFolder = CGSysEnv::GetAppPath();
    std::map<std::string, std::unique_ptr<CAppFolder>> otherFolders;
    folderPaths = {{"first", firstFolder}};
    struct CBackToFirst {
        const std::string& path;
        ~CBackToFirst() {
            if (CGSysEnv::GetAppPath() != path)
                SwitchToFolder(path);
            folderPaths.clear();
        }
    } backToFirst{firstFolder};
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string where = name + ":" + std::to_string(i + 1);
        if (line.empty() || StartsWith(line, "#"))
            continue;
        if (StartsWith(line, "> ")) {
            if (i + 2 >= lines.size() || !StartsWith(lines[i + 2], "<")) {
                ADD_FAILURE() << where << ": a command needs a parameter line and a reply line";
                return;
            }
            std::string reply;
            bool answered = DispatchOutsideCommand(line.substr(2), WithAppPath(lines[i + 1]), reply) != 0;
            CheckReply(where, WithAppPath(lines[i + 2]), answered, reply);
            i += 2;
        } else if (StartsWith(line, "sweep> ") || StartsWith(line, "sweep-file> ") ||
                   StartsWith(line, "sweep-io> ") || StartsWith(line, "sweep-refuse> ") ||
                   StartsWith(line, "sweep-kill> ")) {
            if (i + 2 >= lines.size() || !StartsWith(lines[i + 2], "<")) {
                ADD_FAILURE() << where << ": a command needs a parameter line and a reply line";
                return;
            }
            CSweepLine sweepLine;
            if (!ReadSweepLine(line, sweepLine)) {
                ADD_FAILURE()
                    << where << ": a sweep line is \"sweep> G_M [stops N,...]\", "
                    << "\"sweep-file> NAME G_M [stops N,...]\", \"sweep-io> G_M [units] [stops N,...]\", "
                    << "\"sweep-kill> G_M [stops N,...]\" or \"sweep-refuse> G_M [fails] [stops N,...]\"";
                return;
            }
            const std::string parameter = WithAppPath(lines[i + 1]);
            bool answered = true;
            std::string reply;
            const auto run = [&] {
                std::string answer;
                answered = DispatchOutsideCommand(sweepLine.command, parameter, answer) != 0 && answered;
                return answer;
            };
            const std::vector<CSweepFinding> findings =
                sweepLine.kind == "sweep-kill>"
                    ? (IsCrashRun() ? SweepKills(run, reply, sweepLine.options) : (reply = run(), std::vector<CSweepFinding>()))
                : sweepLine.kind == "sweep-io>"     ? SweepIoFaults(run, reply, sweepLine.options)
                : sweepLine.kind == "sweep-refuse>" ? SweepRefusals(run, reply, sweepLine.options)
                : sweepLine.kind == "sweep-file>"
                    ? SweepFileFaults(run, sweepLine.fileName, reply, sweepLine.options)
                    : SweepStatementFaults(run, reply, sweepLine.options);
            CheckReply(where, WithAppPath(lines[i + 2]), answered, reply);
            for (const CSweepFinding& finding : findings)
                ADD_FAILURE() << where << ": " << sweepLine.command << ": " << finding.what;
            i += 2;
        } else if (StartsWith(line, "sql: ")) {
            std::vector<std::string> expected;
            while (i + 1 < lines.size() && StartsWith(lines[i + 1], "= "))
                expected.push_back(lines[++i].substr(2));
            std::string error;
            std::vector<std::string> rows = QueryRows(WithAppPath(line.substr(5)), error);
            EXPECT_EQ(error, "") << where;
            EXPECT_EQ(rows, expected) << where << ": " << line;
        } else if (StartsWith(line, "session: ") && SetSessionValue(line)) {
            continue;
        } else if (StartsWith(line, "file: ")) {
            const fs::path path = fs::path(CGSysEnv::GetAppPath()) / line.substr(6);
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << TakeFileLines(lines, i);
        } else if (line == "disk: off") {
            DisarmFullDisk();
        } else if (StartsWith(line, "disk: ")) {
            ArmFullDisk(std::stoll(line.substr(6)));
        } else if (StartsWith(line, "text: ")) {
            const std::string path = FindOneFile(WithAppPath(line.substr(6)));
            const std::string expected = TakeFileLines(lines, i);
            EXPECT_NE(path, "") << where << ": no one file is named " << line.substr(6);
            if (!path.empty())
                EXPECT_EQ(FromTextMode(Utf8ToWide(ReadWholeFile(path))), expected) << where;
        } else if (StartsWith(line, "folder: ")) {
            const std::string folder = line.substr(8);
            if (!folderPaths.count(folder)) {
                otherFolders[folder] = std::make_unique<CAppFolder>();
                folderPaths[folder] = otherFolders[folder]->Path();
            }
            ASSERT_TRUE(SwitchToFolder(folderPaths[folder])) << where;
        } else if (StartsWith(line, "shell: ")) {
            const std::string expected = TakeFileLines(lines, i);
            std::string output;
            const std::string command = WithAppPath(line.substr(7));
            const int status =
                RunShell("cd '" + CGSysEnv::GetAppPath() + "' && { " + command + "; } 2>&1", &output);
            EXPECT_EQ(status, 0) << where << ": " << output;
            EXPECT_EQ(output, expected) << where << ": " << command;
        } else {
            ADD_FAILURE() << where << ": cannot read the line: " << line;
            return;
        }
    }
}

std::vector<std::string> ListTranscripts() {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(TABRON_SOURCE_DIR "/tests/transcripts")) {
        if (entry.path().extension() == ".transcript")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Each case on its own fresh program folder.
using TranscriptTest = EnvFixtureOf<testing::TestWithParam<std::string>>;

TEST_P(TranscriptTest, Runs) {
    std::string path = GetParam();
    const std::string text = ReadWholeFile(path);
    if (IsCrashRun() && text.find("\nsweep-io> ") == std::string::npos &&
        text.find("\nsweep-kill> ") == std::string::npos)
        GTEST_SKIP() << "no command of it is swept in the crash run";
    RunTranscript(fs::path(path).filename().string(), text);
    DisarmFullDisk();
}

std::string NameTranscriptCase(const testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).stem().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptTest, testing::ValuesIn(ListTranscripts()), NameTranscriptCase);


// The driver itself must notice a wrong reply, a wrong row and a line it cannot read.
TEST_F(TranscriptTest, DriverReportsMismatches) {
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "> Test_test\n{}\n< {\"state\":\"1\"}\n"), "t:1");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "> Test_test\n{}\n< ~.+\n"), "does not match");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "> nosuch_cmd\n{}\n<\n"), "no command answered");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "sql: select 1\n= 2\n"), "t:1");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "sql: select 1 from Missing\n"), "no such table");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "\n\nwhat\n"), "t:3: cannot read");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "session: nosuch 1\n"), "t:1: cannot read");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "> Test_test\n{}\n"), "needs a parameter line");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "sweep-io> Test_test\n{}\n< {\"state\":\"1\"}\n"), "t:1");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "sweep-io> Test_test stops x\n{}\n<\n"), "a sweep line is");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "file: a/b.txt\n| one\ntext: a/*.txt\n| two\n"), "t:3");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "text: a/nosuch*.txt\n"), "no one file");
    RunTranscript("t", "file: c/d.txt\n| 第一行\n| $APP\ntext: c/*.txt\n| 第一行\n| $APP\n");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "shell: echo one\n| two\n"), "t:1");
    EXPECT_NONFATAL_FAILURE(RunTranscript("t", "shell: false\n"), "t:1");
    // A second program folder: its own databases, files of the first reachable by name, and the
    // first one current again after the transcript.
    const std::string first = CGSysEnv::GetAppPath();
    RunTranscript(
        "t",
        "file: mark.txt\n| a\nfolder: second\nshell: test ! -e mark.txt && cat '$APP(first)/mark.txt'\n| a\n"
        "sql: select count(*) from US_USER where LOGIN_NAME='system'\n= 1\nfolder: first\nshell: ls "
        "mark.txt\n| mark.txt\n");
    EXPECT_EQ(CGSysEnv::GetAppPath(), first);
}

}  // namespace
