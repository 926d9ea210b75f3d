#include "support/FaultSweep.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "db/CppSQLite3.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "support/FileBytes.h"
#include "support/QueueRows.h"
#include "util/Files.h"

namespace fs = std::filesystem;

namespace {

// Columns whose values are the clock's: two runs of one command differ there and nowhere else.
bool IsTimeColumn(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    const auto endsWith = [&](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith("TIME") || name.find("LAST_MODIFY") != std::string::npos || name == "LAST_REFRESH" ||
           name == "STAMP" || name == "STAMPS";
}

// Tables left out of the comparison: the temporary-file registry lists what a run wrote, not data.
bool IsLeftOut(const std::string& table) {
    return table == "DE_FILELIST";
}

// Keys taken from the clock: a calculation run's task id is its start time.
bool IsClockKey(const std::string& table, const std::string& column) {
    return table == "CALC_TASK_QUEUE" && column == "TASK_ID";
}

// A text with the clock's values inside it masked: a run of 13 or more digits (a millisecond stamp,
// alone or after a period in a file name) and a "YYYY-MM-DD HH:MM:SS" time, as a package guide or a
// task's description holds them.
std::string MaskClockValues(const std::string& text) {
    const auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    const auto isDateTime = [&](size_t at) {
        static const char shape[] = "dddd-dd-dd dd:dd:dd";
        for (size_t k = 0; k + 1 < sizeof shape; ++k)
            if (shape[k] == 'd' ? !digit(at + k) : at + k >= text.size() || text[at + k] != shape[k])
                return false;
        return true;
    };
    std::string masked;
    for (size_t at = 0; at < text.size();) {
        if (isDateTime(at)) {
            masked += "#";
            at += 19;
            continue;
        }
        size_t end = at;
        while (digit(end))
            ++end;
        if (end - at >= 13) {
            masked += "#";
            at = end;
        } else if (end > at) {
            masked.append(text, at, end - at);
            at = end;
        } else {
            masked += text[at++];
        }
    }
    return masked;
}

std::string CellText(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return "∅";
        case SQLITE_INTEGER:
            return "i" + std::to_string(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT: {
            std::ostringstream out;
            out.precision(17);
            out << "f" << sqlite3_column_double(statement, column);
            return out.str();
        }
        default: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return "t" + MaskClockValues(std::string(
                             text ? text : "", static_cast<size_t>(sqlite3_column_bytes(statement, column))));
        }
    }
}

// The rows of one query, each its cells joined; false when it fails.
bool ReadRows(sqlite3* connection, const std::string& sql, std::vector<std::string>& rows,
              const std::set<int>& skipped = {}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            if (!skipped.count(c))
                row += CellText(statement, c) + "\x1f";
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

std::string QuoteName(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The files below the program folder, path to bytes, leaving out its databases.
std::map<std::string, std::string> ReadProgramFiles() {
    std::map<std::string, std::string> files;
    const fs::path root = CGSysEnv::GetAppPath();
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error)
            break;
        const fs::path relative = fs::relative(it->path(), root);
        if (*relative.begin() == "DB") {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files[relative.string()] = ReadWholeFile(it->path().string());
    }
    return files;
}

}  // namespace

std::string FingerprintMainDatabase() {
    return FingerprintDatabaseFile(GetSysEnv().connection.GetFilePath());
}

std::string FingerprintDatabaseFile(const std::string& path) {
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(connection);
        return "cannot open " + path;
    }
    sqlite3_busy_timeout(connection, 60000);
    std::string print;
    std::vector<std::string> tables;
    ReadRows(connection, "select name || char(31) || ifnull(sql,'') from sqlite_master order by type, name",
             tables);
    for (const std::string& table : tables)
        print += "schema " + MaskClockValues(table) + "\n";
    std::vector<std::string> names;
    ReadRows(connection, "select name from sqlite_master where type='table' order by name", names);
    for (std::string name : names) {
        name = name.substr(1, name.size() - 2);  // "t" ... "\x1f"
        if (IsLeftOut(name))
            continue;
        std::vector<std::string> columns;
        std::string quoted = "'";
        for (char c : name)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        ReadRows(connection, "select name from pragma_table_info(" + quoted + "')", columns);
        std::set<int> skipped;
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string column = columns[c].substr(1, columns[c].size() - 2);
            if (IsTimeColumn(column) || IsClockKey(name, column))
                skipped.insert(static_cast<int>(c));
        }
        std::vector<std::string> rows;
        if (!ReadRows(connection, "select * from " + QuoteName(name), rows, skipped))
            print += "table " + name + " unreadable\n";
        std::sort(rows.begin(), rows.end());
        print += "table " + name + " " + std::to_string(rows.size()) + "\n";
        for (const std::string& row : rows)
            print += "  " + row + "\n";
    }
    sqlite3_close_v2(connection);
    return print;
}

std::vector<std::string> ListProgramFiles() {
    std::vector<std::string> listing;
    for (const auto& [path, bytes] : ReadProgramFiles())
        listing.push_back(path + " " + std::to_string(bytes.size()));
    return listing;
}

struct CFixtureSnapshot::CState {
    sqlite3* copy = nullptr;
    std::map<std::string, std::string> files;
};

namespace {

bool CopyDatabase(sqlite3* to, sqlite3* from) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return false;
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    return rc == SQLITE_DONE;
}

}  // namespace

CFixtureSnapshot::CFixtureSnapshot() : state(new CState) {
    sqlite3_open(":memory:", &state->copy);
    CopyDatabase(state->copy, GetSysEnv().connection.GetConnection());
    state->files = ReadProgramFiles();
}

CFixtureSnapshot::~CFixtureSnapshot() {
    sqlite3_close_v2(state->copy);
    delete state;
}

bool CFixtureSnapshot::Restore(std::string& error) {
    CGSysEnv& env = GetSysEnv();
    if (env.isInTransaction())
        env.rollbackTransaction();
    if (!CopyDatabase(env.connection.GetConnection(), state->copy)) {
        error = "the main database could not be put back: " +
                std::string(sqlite3_errmsg(env.connection.GetConnection()));
        return false;
    }
    const fs::path root = CGSysEnv::GetAppPath();
    for (const auto& [path, bytes] : ReadProgramFiles()) {
        auto kept = state->files.find(path);
        if (kept == state->files.end())
            fs::remove(root / path);
        else if (kept->second != bytes)
            std::ofstream(root / path, std::ios::binary | std::ios::trunc) << kept->second;
    }
    for (const auto& [path, bytes] : state->files) {
        if (!fs::exists(root / path)) {
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path, std::ios::binary) << bytes;
        }
    }
    return true;
}

namespace {

std::vector<std::string>* g_commitPrints = nullptr;
CRunMarksJudge* g_runMarks = nullptr;

void RecordCommit() {
    if (g_commitPrints)
        g_commitPrints->push_back(FingerprintMainDatabase());
    if (g_runMarks)
        g_runMarks->RememberCommit();
}

bool IsSuccess(const std::string& reply) {
    std::string state;
    GetJsonPathValue(state, "state#", reply, 1);
    return state == "1";
}

// The first line where two fingerprints differ, to say what a run left wrong.
std::string FirstDifference(const std::string& found, const std::string& expected) {
    std::istringstream a(found), b(expected);
    std::string lineA, lineB, table;
    while (true) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB)
            return "";
        if (lineA.rfind("table ", 0) == 0)
            table = lineA;
        if (!moreA || !moreB || lineA != lineB) {
            std::string shown = "at [" + table + "] found \"" + (moreA ? lineA : "<end>") + "\" expected \"" +
                                (moreB ? lineB : "<end>") + "\"";
            for (char& c : shown)
                if (c == '\x1f')
                    c = '|';
            return shown;
        }
    }
}

}  // namespace

std::vector<CSweepFinding> SweepStatementFaults(const std::function<std::string()>& run,
                                                std::string& faultFreeReply, size_t mostFindings) {
    std::vector<CSweepFinding> findings;
    const std::string file = GetSysEnv().connection.GetFilePath();
    CFixtureSnapshot snapshot;
    const std::string before = FingerprintMainDatabase();
    const std::vector<std::string> filesBefore = ListProgramFiles();
    CRunMarksJudge runMarks;
    runMarks.RememberBefore();

    std::vector<std::string> commitPrints;
    g_commitPrints = &commitPrints;
    g_runMarks = &runMarks;
    ObserveStatementFaultCommits(RecordCommit);
    ArmStatementFault(file, 0, StatementFault::IoError);
    faultFreeReply = run();
    const long long statements = DisarmStatementFault();
    g_commitPrints = nullptr;
    g_runMarks = nullptr;
    ObserveStatementFaultCommits(nullptr);
    const std::string faultFree = FingerprintMainDatabase();
    if (std::getenv("TABRON_SWEEP_TRACE"))
        std::fprintf(stderr, "sweep: %lld statements; fault-free reply %s\n", statements,
                     faultFreeReply.c_str());

    std::string error;
    for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk}) {
        for (long long k = 1; k <= statements && findings.size() < mostFindings; ++k) {
            if (!snapshot.Restore(error)) {
                findings.push_back({error});
                return findings;
            }
            ArmStatementFault(file, k, kind);
            const std::string reply = run();
            DisarmStatementFault();
            const std::string after = FingerprintMainDatabase();
            if (std::getenv("TABRON_SWEEP_TRACE"))
                std::fprintf(stderr, "sweep: %s at %lld: %s\n",
                             kind == StatementFault::IoError ? "io" : "full", k, reply.c_str());
            const std::string fault =
                std::string(kind == StatementFault::IoError ? "I/O error" : "full disk") + " at statement " +
                std::to_string(k) + " of " + std::to_string(statements);
            if (IsSuccess(reply)) {
                if (after != faultFree)
                    findings.push_back(
                        {fault + ": the reply " + reply +
                         " is a success but the database is not as a fault-free run leaves it: " +
                         FirstDifference(after, faultFree)});
                continue;
            }
            std::string value, faultFreeValue;
            GetJsonPathValue(value, "value#", reply, 1);
            GetJsonPathValue(faultFreeValue, "value#", faultFreeReply, 1);
            if (!value.empty() && value == faultFreeValue && IsSuccess(faultFreeReply))
                findings.push_back({fault + ": the failure reply " + reply + " carries the success text"});
            // A failed run's marks are written after its roll-back; no queue row of it may stay.
            const bool asBefore =
                after == before ||
                std::find(commitPrints.begin(), commitPrints.end(), after) != commitPrints.end() ||
                runMarks.IsRememberedButMarks();
            if (const std::string left = runMarks.ListLeftQueueRows(); !left.empty())
                findings.push_back(
                    {fault + ": the reply " + reply + " is a failure but it left queued or running " + left});
            if (!asBefore)
                findings.push_back(
                    {fault + ": the reply " + reply +
                     " is a failure but the database changed: " + FirstDifference(after, before)});
            else if (ListProgramFiles() != filesBefore)
                findings.push_back(
                    {fault + ": the reply " + reply + " is a failure but files were put in place"});
        }
    }
    // The state a fault-free run leaves, for what the caller checks next.
    if (!snapshot.Restore(error))
        findings.push_back({error});
    faultFreeReply = run();
    return findings;
}
