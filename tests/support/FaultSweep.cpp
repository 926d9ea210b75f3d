#include "support/FaultSweep.h"

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <sys/wait.h>
#include <unistd.h>

#include "db/CppSQLite3.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "shell/Startup.h"
#include "support/FileBytes.h"
#include "support/FullDiskVfs.h"
#include "support/IoFaults.h"
#include "support/PowerCut.h"
#include "support/QueueRows.h"
#include "util/FileIo.h"
#include "placement/FilePlacement.h"
#include "util/Files.h"
#include "util/FolderHold.h"
#include "util/Text.h"
#include "util/Time.h"

namespace fs = std::filesystem;

namespace {

// The sweep's clock window: a time stamp at or after `g_clockFrom` and less than a day later was taken
// from the clock during the sweep (0: no sweep runs; nothing is told apart).
int64_t g_clockFrom = 0;
constexpr int64_t kWindowMs = 24LL * 3600 * 1000;

bool IsSweepTime(int64_t ms) {
    return g_clockFrom != 0 && ms >= g_clockFrom && ms < g_clockFrom + kWindowMs;
}

// Starts the window on a fresh second, so that a time the fixture holds, even one formatted to the
// second, lies before it.
void OpenClockWindow() {
    int64_t now = GetCurrentTimeMs();
    const int64_t next = (now / 1000 + 1) * 1000;
    while ((now = GetCurrentTimeMs()) < next)
        std::this_thread::sleep_for(std::chrono::milliseconds(next - now));
    g_clockFrom = next;
}

// The local time of calendar fields as milliseconds, -1 when they are none.
int64_t LocalFieldsToMs(int year, int month, int day, int hour, int minute, int second) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return -1;
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    const time_t seconds = mktime(&fields);
    return seconds == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(seconds) * 1000;
}

int Digits(const std::string& text, size_t at, size_t count) {
    return std::atoi(text.substr(at, count).c_str());
}

// Whether the text at `at` is a "YYYY-MM-DD HH:MM:SS" time, or with `isoToo` also a
// "YYYY-MM-DDTHH:MM:SS" one (a workbook's properties hold when it was made so).
bool IsDateTimeAt(const std::string& text, size_t at, bool isoToo = false) {
    static const char shape[] = "dddd-dd-dd dd:dd:dd";
    for (size_t k = 0; k + 1 < sizeof shape; ++k) {
        if (at + k >= text.size())
            return false;
        const char c = text[at + k];
        if (shape[k] == 'd' ? !(c >= '0' && c <= '9') : c != shape[k] && !(isoToo && k == 10 && c == 'T'))
            return false;
    }
    return true;
}

// A stored text with the sweep's times inside it masked: a millisecond stamp (13 digits), a compact
// time to the second (14 digits) or to the minute (12 digits) and a "YYYY-MM-DD HH:MM:SS" time, each
// only when it falls in the window; any other number or time is data and stays.
std::string MaskSweepTimes(const std::string& text) {
    if (g_clockFrom == 0)
        return text;
    const auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    std::string masked;
    for (size_t at = 0; at < text.size();) {
        if (IsDateTimeAt(text, at) &&
            IsSweepTime(LocalFieldsToMs(Digits(text, at, 4), Digits(text, at + 5, 2), Digits(text, at + 8, 2),
                                        Digits(text, at + 11, 2), Digits(text, at + 14, 2),
                                        Digits(text, at + 17, 2)))) {
            masked += "#clock";
            at += 19;
            continue;
        }
        size_t end = at;
        while (digit(end))
            ++end;
        if (end == at) {
            masked += text[at++];
            continue;
        }
        const size_t length = end - at;
        bool sweepTime = false;
        // A millisecond stamp may follow other digits in a name (a period, then the stamp).
        if (length >= 14 && IsSweepTime(std::atoll(text.substr(end - 13, 13).c_str()))) {
            masked += text.substr(at, length - 13) + "#clock";
            at = end;
            continue;
        }
        if (length == 13)
            sweepTime = IsSweepTime(std::atoll(text.substr(at, 13).c_str()));
        else if (length == 14)
            sweepTime = IsSweepTime(LocalFieldsToMs(Digits(text, at, 4), Digits(text, at + 4, 2),
                                                    Digits(text, at + 6, 2), Digits(text, at + 8, 2),
                                                    Digits(text, at + 10, 2), Digits(text, at + 12, 2)));
        else if (length == 12) {
            // To the minute: a stamp of the window's first minute counts as the sweep's.
            const int64_t minute =
                LocalFieldsToMs(Digits(text, at, 4), Digits(text, at + 4, 2), Digits(text, at + 6, 2),
                                Digits(text, at + 8, 2), Digits(text, at + 10, 2), 0);
            sweepTime = minute >= 0 && minute + 59999 >= g_clockFrom && minute < g_clockFrom + kWindowMs;
        }
        masked += sweepTime ? std::string("#clock") : text.substr(at, length);
        at = end;
    }
    return masked;
}

// Tables left out of the comparison: the temporary-file registry lists what a run wrote, and the placement
// registry the ids of its file placements, not data.
bool IsLeftOut(const std::string& table) {
    return table == "DE_FILELIST" || table == "CL_FILE_PLACEMENT";
}

namespace {
bool IsCompactMinute(const std::string& digits) {
    const auto part = [&](size_t at, size_t length) { return std::stoi(digits.substr(at, length)); };
    return (digits.rfind("19", 0) == 0 || digits.rfind("20", 0) == 0) && part(4, 2) >= 1 && part(4, 2) <= 12 &&
           part(6, 2) >= 1 && part(6, 2) <= 31 && part(8, 2) < 24 && part(10, 2) < 60;
}
}  // namespace

// A text with the clock's values inside it masked, whenever they were taken: a run of 13 or more digits
// (a millisecond stamp, alone or after a period in a file name), a file name's compact minute
// (YYYYMMDDHHMM) and a "YYYY-MM-DD HH:MM:SS" time (or "YYYY-MM-DDTHH:MM:SS"), as a reply, a file's name, a package guide or a workbook holds them.
std::string MaskClockValues(const std::string& text) {
    const auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    std::string masked;
    for (size_t at = 0; at < text.size();) {
        if (IsDateTimeAt(text, at, true)) {
            masked += "#";
            at += 19;
            continue;
        }
        size_t end = at;
        while (digit(end))
            ++end;
        // Milliseconds of the clock, or a minute written compactly (YYYYMMDDHHMM) as file names carry it.
        if (end - at >= 13 || (end - at == 12 && IsCompactMinute(text.substr(at, 12)))) {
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

// A cell as the fingerprint shows it: a number taken from the clock during the sweep as "clock", a
// text with such times masked inside it.
std::string CellText(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return "∅";
        case SQLITE_INTEGER: {
            const int64_t value = sqlite3_column_int64(statement, column);
            return IsSweepTime(value) ? "clock" : "i" + std::to_string(value);
        }
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(statement, column);
            if (value == std::floor(value) && std::fabs(value) < 9e15 &&
                IsSweepTime(static_cast<int64_t>(value)))
                return "clock";
            std::ostringstream out;
            out.precision(17);
            out << "f" << value;
            return out.str();
        }
        default: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            const std::string value(text ? text : "",
                                    static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            return "t" + MaskSweepTimes(value);
        }
    }
}

// The rows of one query, each its cells joined; false when it fails.
bool ReadRows(sqlite3* connection, const std::string& sql, std::vector<std::string>& rows) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            row += CellText(statement, c) + "\x1f";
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

// The files below the program folder, path to bytes, leaving out its databases; with `withFolders`, its
// folders too, each as its path ended by "/" (a folder left behind or lost shows, an empty one too).
std::map<std::string, std::string> ReadProgramFiles(bool withFolders = false) {
    std::map<std::string, std::string> files;
    const fs::path root = CGSysEnv::GetAppPath();
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error)
            break;
        // The iterator's paths begin with the root: cut it off (fs::relative would resolve every name).
        const fs::path relative = it->path().lexically_relative(root);
        if (*relative.begin() == "DB") {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files[relative.string()] = ReadWholeFile(it->path().string());
        else if (withFolders && it->is_directory())
            files[relative.string() + "/"] = "";
    }
    return files;
}

bool IsFolderEntry(const std::string& path) {
    return !path.empty() && path.back() == '/';
}

}  // namespace

bool IsCrashRun() {
    static const bool crash = std::getenv("TABRON_CRASH_RUN") != nullptr;
    return crash;
}

CSweepSampling ReadSweepSampling() {
    static const unsigned seed = [] {
        const char* value = std::getenv("TABRON_SWEEP_SEED");
        return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10))
                               : static_cast<unsigned>(std::random_device{}());
    }();
    const char* full = std::getenv("TABRON_SWEEP_FULL");
    return {full != nullptr && std::strcmp(full, "1") == 0, seed};
}

std::vector<long long> SampleSweepPoints(long long count, const CSweepSampling& sampling, unsigned salt,
                                         long long keepAllUpTo) {
    constexpr long long kStride = 3;
    std::vector<long long> points;
    if (sampling.full || count <= std::max(keepAllUpTo, 2LL)) {
        for (long long k = 1; k <= count; ++k)
            points.push_back(k);
        return points;
    }
    // The seed and the kind's salt mixed, so that the kinds of one run do not share their offsets.
    unsigned long long mixed =
        (static_cast<unsigned long long>(sampling.seed) << 32 | salt) * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
    const long long offset = static_cast<long long>(mixed % kStride);
    points.push_back(1);
    for (long long k = 2 + offset; k < count; k += kStride)
        points.push_back(k);
    points.push_back(count);
    return points;
}

std::string FingerprintMainDatabase() {
    return FingerprintDatabaseFile(GetSysEnv().connection.GetFilePath());
}

namespace {

// A select of a table's rows, its run marks (support/QueueRows.h) read as NULL, a data package job's
// marks too, and the rows that are a run's mark as a whole left out.
std::string SelectWithoutRunMarks(sqlite3* connection, const std::string& table) {
    std::vector<std::string> names;
    std::string columns;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "select name from pragma_table_info(?)", -1, &statement, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const std::string column = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            const std::string name = QuoteName(column);
            columns +=
                (columns.empty() ? "" : ",") + (IsRunMarkColumn(table, column) ? "NULL"
                                                : IsPackageJobMarkColumn(table, column)
                                                    ? "case when BUSI_TYPE=3 then NULL else " + name + " end"
                                                    : name);
            names.push_back(column);
        }
    }
    sqlite3_finalize(statement);
    return "select " + (columns.empty() ? "*" : columns) + " from " + QuoteName(table) +
           RunMarkRowsLeftOut(table, names);
}

// The fingerprint of the main database of an open connection, read through the engine directly (so
// the reads are no statements of the command), inside its transaction when one is open; with the run
// marks masked, as the refusal sweep compares.
std::string ReadFingerprint(sqlite3* connection, bool withoutRunMarks = false) {
    std::string print;
    std::vector<std::string> tables;
    ReadRows(connection, "select name || char(31) || ifnull(sql,'') from sqlite_master order by type, name",
             tables);
    for (const std::string& table : tables)
        print += "schema " + MaskClockValues(table) + "\n";
    std::vector<std::string> names;
    sqlite3_stmt* listing = nullptr;
    if (sqlite3_prepare_v2(connection, "select name from sqlite_master where type='table' order by name", -1,
                           &listing, nullptr) == SQLITE_OK)
        while (sqlite3_step(listing) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(listing, 0)));
    sqlite3_finalize(listing);
    for (const std::string& name : names) {
        if (IsLeftOut(name))
            continue;
        std::vector<std::string> rows;
        if (!ReadRows(connection,
                      withoutRunMarks ? SelectWithoutRunMarks(connection, name)
                                      : "select * from " + QuoteName(name),
                      rows))
            print += "table " + MaskSweepTimes(name) + " unreadable\n";
        std::sort(rows.begin(), rows.end());
        print += "table " + MaskSweepTimes(name) + " " + std::to_string(rows.size()) + "\n";
        for (const std::string& row : rows)
            print += "  " + row + "\n";
    }
    return print;
}

}  // namespace

namespace {

// What a database file holds, as a hash of its bytes but for the counters in its header that change with
// every write of it (a rollback puts every other byte back); empty for a file a transaction is changing
// (a journal beside it) or that cannot be read.
std::string HashDatabaseBytes(const std::string& path) {
    std::error_code error;
    if (fs::exists(path + "-journal", error) || fs::exists(path + "-wal", error))
        return "";
    std::string bytes = ReadWholeFile(path);
    if (bytes.size() < 100)
        return "";
    std::fill(bytes.begin() + 24, bytes.begin() + 28, '\0');
    std::fill(bytes.begin() + 92, bytes.begin() + 96, '\0');
    const std::string_view all(bytes);
    return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string_view>()(all)) + ":" +
           std::to_string(std::hash<std::string_view>()(all.substr(bytes.size() / 3)));
}

// The fingerprints already read, by what the file held: the sweeps read the same few states again and
// again. Only a file no transaction is changing (no journal beside it) is looked up; the file's change
// counters in its header are left out of the key, as they change what it holds not at all.
std::unordered_map<std::string, std::string>& KnownFingerprints() {
    static std::unordered_map<std::string, std::string> known;
    return known;
}

std::string FingerprintKey(const std::string& path, bool withoutRunMarks) {
    const std::string bytes = HashDatabaseBytes(path);
    if (bytes.empty())
        return "";
    return bytes + (withoutRunMarks ? "#marks masked#" : "#") + std::to_string(g_clockFrom);
}

}  // namespace

std::string FingerprintDatabaseFile(const std::string& path, bool withoutRunMarks) {
    const std::string key = FingerprintKey(path, withoutRunMarks);
    if (!key.empty()) {
        auto known = KnownFingerprints().find(key);
        if (known != KnownFingerprints().end())
            return known->second;
    }
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(connection);
        return "cannot open " + path;
    }
    sqlite3_busy_timeout(connection, 60000);
    const std::string print = ReadFingerprint(connection, withoutRunMarks);
    sqlite3_close_v2(connection);
    // The same file again after a read (no journal came meanwhile) is what was read.
    if (!key.empty() && key == FingerprintKey(path, withoutRunMarks)) {
        if (KnownFingerprints().size() >= 32)
            KnownFingerprints().clear();
        KnownFingerprints()[key] = print;
    }
    return print;
}

struct CFixtureSnapshot::CState {
    sqlite3* copy = nullptr;
    std::map<std::string, std::string> files;
    std::string databaseName;
    std::map<std::string, sqlite3*> databases;  // the other databases by path, each copied into memory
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

// The program folder's databases whose file names hold the name (not their journals).
std::vector<std::string> ListDatabases(const std::string& name) {
    std::vector<std::string> paths;
    std::error_code error;
    if (name.empty())
        return paths;
    for (const auto& entry : fs::directory_iterator(fs::path(CGSysEnv::GetAppPath()) / "DB", error)) {
        const std::string file = entry.path().filename().string();
        if (file.find(name) != std::string::npos && file.find("-journal") == std::string::npos)
            paths.push_back(entry.path().string());
    }
    return paths;
}

// Copies a database file's content from or into memory through the engine, which settles a journal
// left behind and any connection holding the file.
bool CopyDatabaseFile(const std::string& path, sqlite3* memory, bool intoFile) {
    sqlite3* file = nullptr;
    bool copied = sqlite3_open_v2(path.c_str(), &file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                  SQLITE_OK;
    if (copied) {
        sqlite3_busy_timeout(file, 60000);
        copied = intoFile ? CopyDatabase(file, memory) : CopyDatabase(memory, file);
    }
    sqlite3_close_v2(file);
    return copied;
}

}  // namespace

CFixtureSnapshot::CFixtureSnapshot(const std::string& databaseName) : state(new CState) {
    sqlite3_open(":memory:", &state->copy);
    CopyDatabase(state->copy, GetSysEnv().connection.GetConnection());
    state->files = ReadProgramFiles(true);
    state->databaseName = databaseName;
    for (const std::string& path : ListDatabases(databaseName)) {
        sqlite3* copy = nullptr;
        sqlite3_open(":memory:", &copy);
        CopyDatabaseFile(path, copy, false);
        state->databases[path] = copy;
    }
}

CFixtureSnapshot::~CFixtureSnapshot() {
    sqlite3_close_v2(state->copy);
    for (const auto& [path, copy] : state->databases)
        sqlite3_close_v2(copy);
    delete state;
}

bool CFixtureSnapshot::Restore(std::string& error) {
    CGSysEnv& env = GetSysEnv();
    if (env.isInTransaction() || env.isTransactionLost())
        env.rollbackTransaction();
    if (!CopyDatabase(env.connection.GetConnection(), state->copy)) {
        error = "the main database could not be put back: " +
                std::string(sqlite3_errmsg(env.connection.GetConnection()));
        return false;
    }
    for (const std::string& path : ListDatabases(state->databaseName)) {
        if (!state->databases.count(path)) {
            fs::remove(path);
            fs::remove(path + "-journal");
        }
    }
    for (const auto& [path, copy] : state->databases) {
        if (!CopyDatabaseFile(path, copy, true)) {
            error = "the database " + path + " could not be put back";
            return false;
        }
    }
    // The files and folders as they were: those that came go (a folder with what it holds), those changed
    // or lost come back.
    const fs::path root = CGSysEnv::GetAppPath();
    const std::map<std::string, std::string> now = ReadProgramFiles(true);
    std::error_code ignored;
    for (const auto& [path, bytes] : now) {
        auto kept = state->files.find(path);
        if (kept == state->files.end())
            fs::remove_all(root / path, ignored);
        else if (!IsFolderEntry(path) && kept->second != bytes)
            std::ofstream(root / path, std::ios::binary | std::ios::trunc) << kept->second;
    }
    for (const auto& [path, bytes] : state->files) {
        if (now.count(path))
            continue;
        fs::create_directories(IsFolderEntry(path) ? root / path : (root / path).parent_path(), ignored);
        if (!IsFolderEntry(path))
            std::ofstream(root / path, std::ios::binary) << bytes;
    }
    return true;
}

namespace {

std::vector<std::string>* g_commitPrints = nullptr;
CRunMarksJudge* g_runMarks = nullptr;
bool g_commitPrintsWithoutMarks =
    false;  // the crash sweep compares the databases with the runs' marks masked

void RecordCommit() {
    if (g_commitPrints)
        g_commitPrints->push_back(g_commitPrintsWithoutMarks
                                      ? FingerprintDatabaseFile(GetSysEnv().connection.GetFilePath(), true)
                                      : FingerprintMainDatabase());
    if (g_runMarks)
        g_runMarks->RememberCommit();
}

bool IsSuccess(const std::string& reply) {
    std::string state;
    GetJsonPathValue(state, "state#", reply, 1);
    return state == "1";
}

// A zip's members, each as its name and its bytes with the clock's values masked; false when the bytes
// are no zip. The zip's own record of when a member was written is left out.
bool ReadZipMembers(const std::string& bytes, std::string& members) {
    if (bytes.rfind("PK\x03\x04", 0) != 0)
        return false;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source)
            zip_source_free(source);
        return false;
    }
    members.clear();
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        members += std::string("member ") + MaskClockValues(zip_get_name(archive, i, 0)) + "\n";
        zip_file_t* member = zip_fopen_index(archive, i, 0);
        std::string content;
        char buffer[8192];
        zip_int64_t got;
        while (member && (got = zip_fread(member, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<size_t>(got));
        if (member)
            zip_fclose(member);
        members += MaskClockValues(content) + "\n";
    }
    zip_close(archive);
    return true;
}

// A file's content as the sweep compares it: the clock's values masked, a zip (a package, a workbook)
// read member by member.
std::string ReadRunFile(const std::string& bytes) {
    // The shipped pages and scripts are read at every judgement: each content is masked once.
    static std::unordered_map<std::string, std::string> known;
    static size_t knownBytes = 0;
    const std::string key =
        std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
    auto found = known.find(key);
    if (found != known.end())
        return found->second;
    std::string members;
    std::string content = ReadZipMembers(bytes, members) ? members : MaskClockValues(bytes);
    if (knownBytes > (64u << 20)) {
        known.clear();
        knownBytes = 0;
    }
    knownBytes += content.size();
    known.emplace(key, content);
    return content;
}

// A file's name as the sweep compares it: the clock's values masked, and a compact time of the sweep (a
// package named to the minute) too.
std::string MaskFileName(const std::string& name) {
    return MaskClockValues(MaskSweepTimes(name));
}

// The files of the program folder as a run leaves them; with `withFolders`, its folders too.
std::map<std::string, std::string> ReadRunFiles(bool withFolders = false) {
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : ReadProgramFiles(withFolders))
        files[MaskFileName(path)] = ReadRunFile(bytes);
    return files;
}

// The first file two readings differ in, to say what a run wrote wrong.
std::string FirstFileDifference(const std::map<std::string, std::string>& found,
                                const std::map<std::string, std::string>& expected) {
    const auto kind = [](const std::string& path) {
        return IsFolderEntry(path) ? "the folder " : "the file ";
    };
    for (const auto& [path, content] : found) {
        auto other = expected.find(path);
        if (other == expected.end())
            return kind(path) + path + (IsFolderEntry(path) ? " was left" : " was written");
        if (other->second != content)
            return "the file " + path + " differs";
    }
    for (const auto& [path, content] : expected)
        if (!found.count(path))
            return kind(path) + path + " is missing";
    return "";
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

// What keeps the next command from running on the main database's holder: a transaction left open, or
// one the engine rolled back that the holder still takes for its own. Empty when the next command can
// begin its transaction.
std::string JudgeHolderReady() {
    CGSysEnv& env = GetSysEnv();
    if (env.isTransactionLost())
        return "the holder still owns a transaction the engine rolled back";
    if (env.isInTransaction())
        return "a transaction is left open on the holder";
    if (env.beginTransaction() != 0)
        return "the next command cannot begin a transaction: " + env.lastError();
    env.rollbackTransaction();
    return "";
}

// What a run, faulted or not, left in the way of the next command (none when empty).
std::vector<std::string> JudgeLeftState() {
    std::vector<std::string> problems;
    for (std::string problem : {JudgeHolderReady()})
        if (!problem.empty())
            problems.push_back(std::move(problem));
    return problems;
}

// The temporary tables on the holder's own connection, which no other connection sees: a work table
// a run leaves there stays until the program ends.
StringList ListHolderTempTables() {
    StringList names;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(GetSysEnv().connection.GetConnection(),
                           "select name from temp.sqlite_master where type='table' order by name", -1,
                           &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return names;
}

// Drops the temporary tables of the holder's connection that are not among `kept`.
void DropHolderTempTables(const StringList& kept) {
    for (const std::string& name : ListHolderTempTables())
        if (std::find(kept.begin(), kept.end(), name) == kept.end())
            sqlite3_exec(GetSysEnv().connection.GetConnection(),
                         ("drop table temp." + QuoteName(name)).c_str(), nullptr, nullptr, nullptr);
}

// What a run left, for the faulted runs to be judged against.
struct CRunResult {
    std::string reply;
    std::string database;
    std::map<std::string, std::string> files;
};

// What a sweep judges beside the program folder's files: `read` adds the files a run changed since
// before the command (each a name and its content as the sweep compares it); `left` says what a run,
// faulted or not, left in the way (a temporary file).
struct CExtraFiles {
    std::function<void(std::map<std::string, std::string>&)> read;
    std::function<std::vector<std::string>()> left;
};

bool IsTraced() {
    return std::getenv("TABRON_SWEEP_TRACE") != nullptr;
}

// One sweep: the fixture, the fault-free run, and the judgement of every faulted run against them.
class CSweep {
  public:
    CSweep(const std::function<std::string()>& run, const CSweepOptions& options,
           const std::string& databaseName)
        : run(run), options(options), snapshot(databaseName), sampling(ReadSweepSampling()) {
        sampling.full = sampling.full || options.everyPoint;
        OpenClockWindow();
        before = FingerprintMainDatabase();
        filesBefore = ReadProgramFiles();
        runMarks.RememberBefore();
    }
    ~CSweep() { g_clockFrom = 0; }

    // Judges the extra files too, from the fault-free run on.
    void SetExtraFiles(CExtraFiles files) { extra = std::move(files); }

    // A judge of the faulted runs that may be one step's failure alone: it answers true when it judged
    // the run so (its findings made), false to leave the run to the judgement of a faulted run.
    void SetUnitJudge(std::function<bool(const std::string& fault, const std::string& reply)> judge) {
        unitJudge = std::move(judge);
    }

    // What a run left: its reply, the main database and the files.
    CRunResult ReadResult(const std::string& reply) const {
        return {reply, FingerprintMainDatabase(), ReadFiles()};
    }

    // The fault-free run, its commits recorded; `arm` counts what the faults will be planted among.
    void RunFaultFree(const std::function<void()>& arm, const std::function<void()>& disarm) {
        std::vector<std::string> commitPrints;
        g_commitPrints = &commitPrints;
        g_runMarks = &runMarks;
        ObserveStatementFaultCommits(RecordCommit);
        ArmStatementFault(GetSysEnv().connection.GetFilePath(), 0, StatementFault::IoError);
        arm();
        const std::string reply = run();
        disarm();
        steps = CountStatementFaultSteps();
        statements = DisarmStatementFault();
        ObserveStatementFaultCommits(nullptr);
        g_commitPrints = nullptr;
        g_runMarks = nullptr;
        for (const std::string& problem : JudgeLeft())
            Find("the fault-free run answered " + reply + " but " + problem);
        faultFree = ReadResult(reply);
        faultFreeWithoutCheckMarks = FingerprintWithoutCheckMarks();
        KeepDeclaredStops(commitPrints);
        if (IsTraced())
            std::fprintf(stderr, "sweep: fault-free reply %s, %zu commits\n", reply.c_str(),
                         commitPrints.size());
    }

    // Puts the fixture back; false (with a finding) when it cannot be.
    bool Restore() {
        std::string error;
        if (snapshot.Restore(error))
            return true;
        Find(error);
        return false;
    }

    // Judges one faulted run that answered `reply`; answers whether it was judged as a step's failure
    // alone.
    bool JudgeFaulted(const std::string& fault, const std::string& reply) {
        if (IsTraced())
            std::fprintf(stderr, "sweep: %s: %s\n", fault.c_str(), reply.c_str());
        const bool unit = unitJudge && unitJudge(fault, reply);
        if (!unit)
            JudgeFaultedRun(fault, reply, FingerprintMainDatabase());
        for (const std::string& problem : JudgeLeft())
            Find(fault + ": the reply " + reply + " but " + problem);
        return unit;
    }

    // After a faulted run, one without a fault must give what a fault-free run gives from there: the
    // fault-free result after a failure, the second run's after a success.
    void JudgeRerun(const std::string& fault, bool faultedSucceeded, const CRunResult& second) {
        const std::string reply = run();
        const CRunResult& expected = faultedSucceeded ? second : faultFree;
        // The marks a failed check run leaves on its check stay after later successful runs.
        const std::string database =
            faultedSucceeded ? FingerprintMainDatabase() : FingerprintWithoutCheckMarks();
        if (MaskClockValues(reply) != MaskClockValues(expected.reply))
            Find(fault + ", then without a fault: the reply " + reply + " is not a fault-free run's " +
                 expected.reply);
        else if (const std::string& print = faultedSucceeded ? expected.database : faultFreeWithoutCheckMarks;
                 database != print)
            Find(fault + ", then without a fault: the database is not as a fault-free run leaves it: " +
                 FirstDifference(database, print));
        else if (const std::string files = FirstFileDifference(ReadFiles(), expected.files); !files.empty())
            Find(fault +
                 ", then without a fault: the files are not as a fault-free run leaves them: " + files);
    }

    // One faulted run: `arm` plants the fault, `disarm` ends it and answers whether the run met it. A run
    // that met it is followed by a fault-free one; one that took another road is judged as it is. After a
    // step that failed alone, the next run does its work again, as after a failed run.
    void RunFaulted(const std::string& fault, const std::function<void()>& arm,
                    const std::function<bool()>& disarm, const CRunResult& second) {
        arm();
        const std::string reply = run();
        const bool fired = disarm();
        const bool unit = JudgeFaulted(fault, reply);
        if (fired)
            JudgeRerun(fault, IsSuccess(reply) && !unit, second);
    }

    // The files as the sweep compares them: the program folder's and the extra ones.
    std::map<std::string, std::string> ReadFiles() const {
        std::map<std::string, std::string> files = ReadRunFiles();
        if (extra.read)
            extra.read(files);
        return files;
    }

    bool Full() const { return findings.size() >= options.mostFindings; }
    // The database at each commit declared as a place to stop, after the fault-free run.
    const std::vector<std::string>& StopPrints() const { return stopPrints; }
    long long Statements() const { return statements; }
    long long Steps() const { return steps; }
    const CRunResult& FaultFree() const { return faultFree; }
    const std::function<std::string()>& Run() const { return run; }
    std::vector<CSweepFinding> TakeFindings() { return std::move(findings); }
    // A finding of a sampled sweep names its seed, for the run to be repeated.
    void Find(const std::string& what) { findings.push_back({what + seedNote}); }

    // The points of 1..count of one fault kind this sweep runs (CSweepSampling), and those of `kept`
    // whatever the sample, counted for Tell.
    std::vector<long long> ChoosePoints(long long count, unsigned salt, const std::vector<long long>& kept = {}) {
        std::vector<long long> points = SampleSweepPoints(count, sampling, salt);
        for (long long k : kept)
            if (k >= 1 && k <= count)
                points.push_back(k);
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        ChosenFrom(points.size(), static_cast<size_t>(count));
        return points;
    }
    // Counts `chosen` points run of `all`, chosen elsewhere.
    void ChosenFrom(size_t chosen, size_t all) {
        pointsRun += chosen;
        pointsAll += all;
        if (!sampling.full)
            seedNote = " (TABRON_SWEEP_SEED=" + std::to_string(sampling.seed) + ")";
    }
    const CSweepSampling& Sampling() const { return sampling; }
    // One line on standard error: the seed, and how many points the sweep runs of how many.
    void TellPoints(const char* sweepName) const {
        if (sampling.full)
            std::fprintf(stderr, "%s: every point, %zu\n", sweepName, pointsAll);
        else
            std::fprintf(stderr, "%s: seed %u (TABRON_SWEEP_SEED), %zu of %zu points\n", sweepName,
                         sampling.seed, pointsRun, pointsAll);
    }

  private:
    // Only the declared commits are places to stop; any other commit before the end is a finding.
    void KeepDeclaredStops(const std::vector<std::string>& commitPrints) {
        const int commits = static_cast<int>(commitPrints.size());
        std::vector<int> kept;
        for (int stop : options.stops) {
            if (stop < 1 || stop > commits)
                Find("stop " + std::to_string(stop) + " is declared, but the fault-free run commits " +
                     std::to_string(commits) + " times");
            else
                kept.push_back(stop);
        }
        for (int k = 1; k < commits; ++k)
            if (std::find(kept.begin(), kept.end(), k) == kept.end())
                Find("the fault-free run commits (" + std::to_string(k) + " of " + std::to_string(commits) +
                     ") where no stop is declared: " + FirstDifference(commitPrints[k - 1], before));
        for (int stop : kept)
            stopPrints.push_back(commitPrints[stop - 1]);
        runMarks.KeepOnlyCommits(kept);
    }

    void JudgeFaultedRun(const std::string& fault, const std::string& reply, const std::string& after) {
        if (IsSuccess(reply)) {
            if (MaskClockValues(reply) != MaskClockValues(faultFree.reply))
                Find(fault + ": the reply " + reply + " is a success but not the fault-free run's " +
                     faultFree.reply);
            if (after != faultFree.database)
                Find(fault + ": the reply " + reply +
                     " is a success but the database is not as a fault-free run leaves it: " +
                     FirstDifference(after, faultFree.database));
            const std::string files = FirstFileDifference(ReadFiles(), faultFree.files);
            if (!files.empty())
                Find(fault + ": the reply " + reply +
                     " is a success but the files are not as a fault-free run leaves them: " + files);
            return;
        }
        std::string value, faultFreeValue;
        GetJsonPathValue(value, "value#", reply, 1);
        GetJsonPathValue(faultFreeValue, "value#", faultFree.reply, 1);
        if (!value.empty() && value == faultFreeValue && IsSuccess(faultFree.reply))
            Find(fault + ": the failure reply " + reply + " carries the success text");
        // A failed run's marks are written after its roll-back; no queue row of it may stay.
        const bool asBefore = after == before ||
                              std::find(stopPrints.begin(), stopPrints.end(), after) != stopPrints.end() ||
                              runMarks.IsRememberedButMarks();
        if (const std::string left = runMarks.ListLeftQueueRows(); !left.empty())
            Find(fault + ": the reply " + reply + " is a failure but it left queued or running " + left);
        if (!asBefore)
            Find(fault + ": the reply " + reply +
                 " is a failure but the database changed: " + FirstDifference(after, before));
        else if (const std::map<std::string, std::string> files = ReadProgramFiles(); files != filesBefore)
            Find(fault + ": the reply " + reply +
                 " is a failure but files were put in place: " + FirstFileDifference(files, filesBefore));
        else if (extra.read) {
            std::map<std::string, std::string> changed;
            extra.read(changed);
            if (!changed.empty())
                Find(fault + ": the reply " + reply + " is a failure but the file " + changed.begin()->first +
                     " is not as before");
        }
    }

    // What a run left in the way of the next command, or of the program's later life.
    std::vector<std::string> JudgeLeft() const {
        std::vector<std::string> problems = JudgeLeftState();
        if (extra.left)
            for (std::string& problem : extra.left())
                problems.push_back(std::move(problem));
        return problems;
    }

    std::function<std::string()> run;
    CSweepOptions options;
    CFixtureSnapshot snapshot;
    std::string before;
    std::map<std::string, std::string> filesBefore;
    CExtraFiles extra;
    std::function<bool(const std::string&, const std::string&)> unitJudge;
    CRunMarksJudge runMarks;
    std::vector<std::string> stopPrints;
    CRunResult faultFree;
    std::string faultFreeWithoutCheckMarks;
    long long statements = 0;
    long long steps = 0;
    std::vector<CSweepFinding> findings;
    CSweepSampling sampling;
    std::string seedNote;
    size_t pointsRun = 0;
    size_t pointsAll = 0;
};

// The writes of a fault-free run by table: how often each was written and the statement of its last
// write. A table written more than once ends with a record (a job's end, a run's state) that no sample
// may pass over.
struct CTableWrites {
    std::map<std::string, std::pair<int, long long>> tables;

    std::vector<long long> LastOfRewritten() const {
        std::vector<long long> statements;
        for (const auto& [table, writes] : tables)
            if (writes.first > 1)
                statements.push_back(writes.second);
        return statements;
    }
};

CTableWrites* g_tableWrites = nullptr;

void RecordTableWrite(StatementEvent event, const std::string& table, sqlite3*) {
    if (event != StatementEvent::Write || table.empty())
        return;
    auto& [count, statement] = g_tableWrites->tables[table];
    ++count;
    statement = CountStatementFaultStatements();
}

const char* DescribeStatementFault(StatementFault kind) {
    switch (kind) {
        case StatementFault::IoError:
            return "I/O error at statement ";
        case StatementFault::FullDisk:
            return "full disk at statement ";
        default:
            return "a failed step at later step ";
    }
}

const char* DescribeFileFault(FileFaultKind kind) {
    switch (kind) {
        case FileFaultKind::Read:
            return "I/O error at read ";
        case FileFaultKind::Write:
            return "I/O error at write ";
        case FileFaultKind::Sync:
            return "I/O error at sync ";
        default:
            return "full disk from write ";
    }
}

}  // namespace

std::vector<CSweepFinding> SweepStatementFaults(const std::function<std::string()>& run,
                                                std::string& faultFreeReply, const CSweepOptions& options) {
    if (IsCrashRun()) {
        faultFreeReply = run();
        return {};
    }
    CSweep sweep(run, options, "");
    const std::string file = GetSysEnv().connection.GetFilePath();
    CTableWrites writes;
    sweep.RunFaultFree(
        [&] {
            g_tableWrites = &writes;
            ObserveStatementFaultEvents(RecordTableWrite);
        },
        [] {
            ObserveStatementFaultEvents(nullptr);
            g_tableWrites = nullptr;
        });
    faultFreeReply = sweep.FaultFree().reply;
    const long long statements = sweep.Statements();
    const long long steps = sweep.Steps();
    if (IsTraced())
        std::fprintf(stderr, "sweep: %lld statements, %lld later steps\n", statements, steps);
    const StatementFault kinds[] = {StatementFault::IoError, StatementFault::FullDisk, StatementFault::Step};
    std::vector<long long> points[std::size(kinds)];
    for (size_t n = 0; n < std::size(kinds); ++n)
        points[n] = kinds[n] == StatementFault::Step
                        ? sweep.ChoosePoints(steps, n)
                        : sweep.ChoosePoints(statements, n, writes.LastOfRewritten());
    sweep.TellPoints("statement sweep");
    for (size_t n = 0; n < std::size(kinds); ++n) {
        const StatementFault kind = kinds[n];
        const long long count = kind == StatementFault::Step ? steps : statements;
        for (const long long k : points[n]) {
            if (sweep.Full())
                break;
            if (!sweep.Restore())
                return sweep.TakeFindings();
            ArmStatementFault(file, k, kind);
            const std::string reply = run();
            DisarmStatementFault();
            sweep.JudgeFaulted(
                DescribeStatementFault(kind) + std::to_string(k) + " of " + std::to_string(count), reply);
        }
    }
    // The state a fault-free run leaves, for what the caller checks next.
    if (sweep.Restore())
        faultFreeReply = run();
    return sweep.TakeFindings();
}

std::vector<CSweepFinding> SweepFileFaults(const std::function<std::string()>& run,
                                           const std::string& fileName, std::string& faultFreeReply,
                                           const CSweepOptions& options) {
    if (IsCrashRun()) {
        faultFreeReply = run();
        return {};
    }
    CSweep sweep(run, options, fileName);
    CFileCallCounts counts;
    sweep.RunFaultFree([&] { ArmFileFault(fileName, FileFaultKind::Read, 0); },
                       [&] {
                           counts = CountFileCalls();
                           DisarmFileFault();
                       });
    faultFreeReply = sweep.FaultFree().reply;
    // What a second fault-free run gives, for a rerun after a faulted run that succeeded.
    const CRunResult second = sweep.ReadResult(run());
    if (IsTraced())
        std::fprintf(stderr, "sweep: %lld reads, %lld writes, %lld syncs\n", counts.reads, counts.writes,
                     counts.syncs);
    const FileFaultKind kinds[] = {FileFaultKind::Read, FileFaultKind::Write, FileFaultKind::Sync,
                                   FileFaultKind::FullDisk};
    std::vector<long long> points[std::size(kinds)];
    for (size_t n = 0; n < std::size(kinds); ++n)
        points[n] = sweep.ChoosePoints(counts.Of(kinds[n]), n);
    sweep.TellPoints("file sweep");
    for (size_t n = 0; n < std::size(kinds); ++n) {
        const FileFaultKind kind = kinds[n];
        const long long count = counts.Of(kind);
        for (const long long k : points[n]) {
            if (sweep.Full())
                break;
            if (!sweep.Restore())
                return sweep.TakeFindings();
            sweep.RunFaulted(
                DescribeFileFault(kind) + std::to_string(k) + " of " + std::to_string(count),
                [&] { ArmFileFault(fileName, kind, k); },
                [] {
                    const bool fired = HasFileFaultFired();
                    DisarmFileFault();
                    return fired;
                },
                second);
        }
    }
    if (sweep.Restore())
        faultFreeReply = run();
    return sweep.TakeFindings();
}

namespace {

// A fingerprint's rows, each as its table and its text joined by a line feed, with how often each
// stands; the schema's lines as rows of the table "#schema".
std::map<std::string, long long> CountFingerprintRows(const std::string& print) {
    std::map<std::string, long long> rows;
    std::istringstream in(print);
    std::string line, table;
    while (std::getline(in, line)) {
        if (line.rfind("schema ", 0) == 0)
            ++rows["#schema\n" + line.substr(7)];
        else if (line.rfind("table ", 0) == 0)
            table = line.substr(6, line.rfind(' ') - 6);
        else if (line.rfind("  ", 0) == 0)
            ++rows[table + "\n" + line.substr(2)];
    }
    return rows;
}

std::string TableOfRow(const std::string& key) {
    return key.substr(0, key.find('\n'));
}

// The tables whose rows differ between two fingerprints.
void AddChangedTables(const std::string& from, const std::string& to, std::set<std::string>& tables) {
    const std::map<std::string, long long> a = CountFingerprintRows(from), b = CountFingerprintRows(to);
    for (const auto& [key, count] : a) {
        auto other = b.find(key);
        if (other == b.end() || other->second != count)
            tables.insert(TableOfRow(key));
    }
    for (const auto& [key, count] : b)
        if (!a.count(key))
            tables.insert(TableOfRow(key));
}

// The steps of a fault-free run, as its savepoints show them, and the step of each write. A commit
// inside a step (one carried over commits) ends the step's part before it; the savepoint opened again
// in the next transaction begins its next part, which the step's changes as a whole span.
struct CStepTrace {
    struct CStep {
        std::string name;
        int parent = 0;     // the enclosing step part, 0 for none
        int first = 0;      // the step's first part (itself unless it goes on after a commit)
        std::string open;   // the database at its SAVEPOINT
        std::string close;  // and at its RELEASE (or the transaction's end)
    };
    bool shapeOnly = false;       // the steps and writes alone, no database read
    std::vector<CStep> steps;     // part k (from 1) is steps[k - 1]
    std::vector<int> open;        // the parts open now, innermost last
    std::vector<int> suspended;   // the parts a commit ended, to go on when their savepoints open again
    std::vector<int> writeSteps;  // write n (from 1): its innermost part, 0 outside every step
    std::string gapStart;         // the database where the present stretch outside every step began
    std::set<std::string> outsideTables;  // the tables written outside every step

    std::string Print(sqlite3* connection) const {
        return shapeOnly ? "" : ReadFingerprint(connection, true);
    }
    int Outermost(int part) const {
        while (steps[part - 1].parent != 0)
            part = steps[part - 1].parent;
        return part;
    }
    // The database where the work a failure within `part` may take back began: at the opening of the
    // part directly within its outermost step that holds it (what the outer step did before, such as a
    // batch's check selecting its reports and clearing their old errors, may stay), or at the outermost
    // step's own opening.
    std::string TakenBackFrom(int part) const {
        while (steps[part - 1].parent != 0 && steps[steps[part - 1].parent - 1].parent != 0)
            part = steps[part - 1].parent;
        return steps[part - 1].open;
    }
    // The step a part belongs to, from the part's opening (what an earlier part committed stays) to
    // the step's last part's end.
    CStep FromPart(int part) const {
        CStep whole = steps[part - 1];
        for (const CStep& other : steps)
            if (other.first == steps[part - 1].first)
                whole.close = other.close;
        return whole;
    }
    // Closes the open parts from position `from` on (inner ones end with their outer one).
    void CloseFrom(size_t from, const std::string& print) {
        for (size_t k = from; k < open.size(); ++k)
            steps[open[k] - 1].close = print;
        open.resize(from);
        if (open.empty())
            gapStart = print;
    }
    // What a fault-free run did, as far as the refusals are numbered by it.
    bool SameShape(const CStepTrace& other) const {
        if (writeSteps.size() != other.writeSteps.size() || steps.size() != other.steps.size())
            return false;
        for (size_t k = 0; k < steps.size(); ++k)
            if (steps[k].name != other.steps[k].name || steps[k].parent != other.steps[k].parent)
                return false;
        return writeSteps == other.writeSteps;
    }
};

CStepTrace* g_stepTrace = nullptr;

void TraceStepEvent(StatementEvent event, const std::string& name, sqlite3* connection) {
    CStepTrace& trace = *g_stepTrace;
    const std::vector<int> suspended = std::move(trace.suspended);
    trace.suspended.clear();
    switch (event) {
        case StatementEvent::Write:
            trace.writeSteps.push_back(trace.open.empty() ? 0 : trace.open.back());
            return;
        case StatementEvent::Savepoint: {
            const std::string print = trace.Print(connection);
            if (trace.open.empty())
                AddChangedTables(trace.gapStart, print, trace.outsideTables);
            const int part = static_cast<int>(trace.steps.size()) + 1;
            const size_t depth = trace.open.size();
            const bool goesOn = depth < suspended.size() && trace.steps[suspended[depth] - 1].name == name;
            trace.steps.push_back({name, trace.open.empty() ? 0 : trace.open.back(),
                                   goesOn ? trace.steps[suspended[depth] - 1].first : part, print, ""});
            trace.open.push_back(part);
            if (goesOn)
                trace.suspended = suspended;
            return;
        }
        case StatementEvent::Release:
            for (size_t k = trace.open.size(); k-- > 0;)
                if (trace.steps[trace.open[k] - 1].name == name) {
                    trace.CloseFrom(k, trace.Print(connection));
                    return;
                }
            return;
        case StatementEvent::TransactionEnd:
            if (!trace.open.empty()) {
                trace.suspended = trace.open;
                trace.CloseFrom(0, trace.Print(connection));
            }
            return;
        case StatementEvent::RollbackTo:
            return;  // the savepoint stays open; its release shows what it kept
    }
}

// Counts the writes on the file and traces the steps into `trace` until StopStepTrace.
void StartStepTrace(CStepTrace& trace, const std::string& file) {
    g_stepTrace = &trace;
    ArmStatementFault(file, 0, StatementFault::Refusal);
    ObserveStatementFaultEvents(TraceStepEvent);
}

void StopStepTrace() {
    ObserveStatementFaultEvents(nullptr);
    g_stepTrace = nullptr;
}

std::string FingerprintMainDatabaseWithoutRunMarks() {
    return FingerprintDatabaseFile(GetSysEnv().connection.GetFilePath(), true);
}

// The first row in which a refused run's database differs from the fault-free run's beyond what the
// step changed in the fault-free run (from `open` to `close`, each row only back towards what it was
// before the step, or towards what it was at `kept`, where the work the failure takes back began; no
// step: nothing) and the tables written outside every step; empty when none.
std::string FindDifferenceBeyondStep(const std::string& found, const std::string& faultFree,
                                     const CStepTrace::CStep& step, const std::string& kept,
                                     const std::set<std::string>& outside) {
    const std::map<std::string, long long> f = CountFingerprintRows(found),
                                           e = CountFingerprintRows(faultFree),
                                           o = CountFingerprintRows(step.open),
                                           c = CountFingerprintRows(step.close),
                                           k = CountFingerprintRows(kept.empty() ? step.open : kept);
    const auto count = [](const std::map<std::string, long long>& rows, const std::string& key) {
        auto it = rows.find(key);
        return it == rows.end() ? 0LL : it->second;
    };
    std::set<std::string> keys;
    for (const auto& rows : {&f, &e})
        for (const auto& [key, n] : *rows)
            keys.insert(key);
    for (const std::string& key : keys) {
        const std::string table = TableOfRow(key);
        if (outside.count(table))
            continue;
        const long long extra = count(f, key) - count(e, key);
        const long long removedByStep =
            std::max({0LL, count(o, key) - count(c, key), count(k, key) - count(c, key)});
        const long long addedByStep =
            std::max({0LL, count(c, key) - count(o, key), count(c, key) - count(k, key)});
        std::string shown = key.substr(table.size() + 1);
        std::replace(shown.begin(), shown.end(), '\x1f', '|');
        if (extra > removedByStep)
            return "at [" + table + "] the row \"" + shown + "\" is there" +
                   (step.open.empty() ? "" : ", which the step did not remove");
        if (-extra > addedByStep)
            return "at [" + table + "] the row \"" + shown + "\" is missing" +
                   (step.open.empty() ? "" : ", which the step did not add");
    }
    return "";
}

}  // namespace

namespace {

// The process's temporary folder during a sweep: a fresh folder that TMPDIR names, so that what a run
// leaves there shows, and sweeps side by side keep apart.
class CSweepTemporaryFolder {
  public:
    CSweepTemporaryFolder() {
        if (const char* value = std::getenv("TMPDIR"))
            saved = value;
        std::string pattern = (fs::temp_directory_path() / "tabron-sweep-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~CSweepTemporaryFolder() {
        if (saved)
            setenv("TMPDIR", saved->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    CSweepTemporaryFolder(const CSweepTemporaryFolder&) = delete;
    CSweepTemporaryFolder& operator=(const CSweepTemporaryFolder&) = delete;

    const std::string& Path() const { return path; }

    // What a run left in it.
    std::vector<std::string> JudgeLeft() const {
        std::string names;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(path, error))
            names += (names.empty() ? "" : ", ") + fs::relative(entry.path(), path).string();
        if (names.empty())
            return {};
        return {"it left " + names + " in the temporary folder"};
    }

    void Empty() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path, error))
            fs::remove_all(entry.path(), error);
    }

  private:
    std::optional<std::string> saved;
    std::string path;
};

// The program's own scripts and pages (the .lua files of the installation data, and its pages below
// WEBAPP) are the program, not a command's files: the layer leaves them alone while the sweep runs. The
// scripts and pages a command writes are its files.
class CShippedFilesLeftAlone {
  public:
    explicit CShippedFilesLeftAlone(const std::string& app) {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(TABRON_APPDATA_DIR, error)) {
            const std::string relative = fs::relative(entry.path(), TABRON_APPDATA_DIR).string();
            const std::string ending = entry.path().extension().string();
            if (ending == ".lua" ||
                (relative.rfind("WEBAPP/", 0) == 0 &&
                 (ending == ".htm" || ending == ".html" || ending == ".js" || ending == ".css")))
                ExcludeFromIoFaults(app + "/" + relative);
        }
    }
    ~CShippedFilesLeftAlone() { ClearIoFaultExclusions(); }
    CShippedFilesLeftAlone(const CShippedFilesLeftAlone&) = delete;
    CShippedFilesLeftAlone& operator=(const CShippedFilesLeftAlone&) = delete;
};

// The list in the databases' folder where a process names the side files it writes
// (util/SideFiles.h): it lives as long as the process, emptied whenever no writer is at work.
bool IsSideFileList(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name.rfind("side-files-", 0) == 0 && fs::path(name).extension() == ".list";
}

bool IsJournalName(const std::string& name) {
    for (const char* ending : {"-journal", "-wal", "-shm"})
        if (name.size() >= std::strlen(ending) &&
            name.compare(name.size() - std::strlen(ending), std::string::npos, ending) == 0)
            return true;
    return false;
}

// The files the runs of a sweep wrote that the program folder's comparison leaves out: those outside
// the program folder (an export to a folder of the caller's choice, a staging file beside it), those in
// its databases folder that are no databases, and the databases that appear there. Each is kept with
// what it held before the sweep and compared by what a run changed in it.
class CWrittenFiles {
  public:
    CWrittenFiles(const std::string& app, const std::string& temporary)
        : app(app), databases(app + "/DB"), temporary(temporary), databasesBefore(ListDatabaseFolder()) {}

    // Learns the files the last armed run wrote that it did not know yet.
    void Learn(const std::vector<CIoFile>& files) {
        for (const CIoFile& file : files) {
            // The list of the side files the process is writing lives as long as the process.
            if (IsSideFileList(file.path))
                continue;
            if (!file.written || file.before == CIoFile::Before::Unknown || before.count(file.path) ||
                IsBelow(file.path, temporary) || (IsBelow(file.path, app) && !IsBelow(file.path, databases)))
                continue;
            before[file.path] = file.before == CIoFile::Before::Present
                                    ? std::optional<std::string>(file.bytes)
                                    : std::nullopt;
        }
    }

    // Learns the folders outside the program folder that a run's calls made (support/IoFaults.h).
    void LearnFolders(const std::vector<CIoKillCall>& calls) {
        for (const CIoKillCall& call : calls)
            if ((call.call == "mkdir" || call.call == "mkdirat") && !call.failed &&
                !IsBelow(call.path, temporary) && !IsBelow(call.path, app))
                madeFolders.insert(call.path);
    }

    // Every file as it was before the sweep; the databases and the folders that appeared gone.
    void PutBack() const {
        std::error_code error;
        for (const auto& [path, bytes] : before) {
            if (!bytes)
                fs::remove(path, error);
            else if (ReadWholeFile(path) != *bytes || !fs::exists(path))
                std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
        }
        for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder)
            fs::remove_all(*folder, error);
        for (const std::string& name : ListDatabaseFolder())
            if (!databasesBefore.count(name))
                fs::remove(databases + "/" + name, error);
    }

    // Adds what changed since before the sweep, each under its name masked: a file as it is now
    // ("absent" when it is gone), a database that appeared as "a database".
    void ReadChanged(std::map<std::string, std::string>& files) const {
        for (const auto& [path, bytes] : before) {
            std::error_code error;
            const bool exists = fs::exists(path, error);
            const std::string now = exists ? ReadWholeFile(path) : "";
            if (exists != bytes.has_value() || (exists && now != *bytes))
                files[MaskFileName(path)] = exists ? ReadRunFile(now) : "absent";
        }
        for (const std::string& name : ListDatabaseFolder())
            if (!databasesBefore.count(name))
                files["DB/" + MaskFileName(name)] = "a database";
        for (const std::string& folder : madeFolders) {
            std::error_code error;
            if (fs::is_directory(folder, error))
                files[MaskFileName(folder) + "/"] = "";
        }
    }

  private:
    static bool IsBelow(const std::string& path, const std::string& folder) {
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
               path[folder.size()] == '/';
    }

    std::set<std::string> ListDatabaseFolder() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(databases, error)) {
            const std::string name = entry.path().filename().string();
            if (!IsJournalName(name) && entry.path().extension() == ".db")
                names.insert(name);
        }
        return names;
    }

    std::string app, databases, temporary;
    std::set<std::string> databasesBefore;
    std::map<std::string, std::optional<std::string>> before;  // by path; none: it did not exist
    std::set<std::string> madeFolders;  // outside the program folder, absent before the sweep
};

const char* DescribeIoFault(IoFaultKind kind) {
    switch (kind) {
        case IoFaultKind::ReadError:
            return "I/O error at file read ";
        case IoFaultKind::ShortRead:
            return "a file cut short at read ";
        case IoFaultKind::WriteError:
            return "I/O error at file write ";
        default:
            return "full disk from file write ";
    }
}

// The step part a faulted run was in when its file fault fired, numbered as the fault-free run's trace
// numbers them (the runs are the same up to the fault): -1 before it fired, 0 outside every step.
struct CFiredStep {
    CStepTrace trace;
    int part = -1;

    void Take() {
        if (part < 0 && HasIoFaultFired())
            part = trace.open.empty() ? 0 : trace.open.back();
    }
};

CFiredStep* g_firedStep = nullptr;

void TraceFiredStepEvent(StatementEvent event, const std::string& name, sqlite3* connection) {
    g_firedStep->Take();
    g_stepTrace = &g_firedStep->trace;
    TraceStepEvent(event, name, connection);
}

void StartFiredStepTrace(CFiredStep& fired, const std::string& file) {
    fired = CFiredStep();
    fired.trace.shapeOnly = true;
    g_firedStep = &fired;
    ArmStatementFault(file, 0, StatementFault::Refusal);
    ObserveStatementFaultEvents(TraceFiredStepEvent);
}

void StopFiredStepTrace() {
    g_firedStep->Take();
    ObserveStatementFaultEvents(nullptr);
    DisarmStatementFault();
    g_firedStep = nullptr;
    g_stepTrace = nullptr;
}

// What the faulted runs of a command whose steps fail alone are judged against: the fault-free run's
// steps, its database with the run marks masked and the runs it recorded as failed.
struct CUnitRuns {
    CStepTrace trace;
    std::string faultFree;
    std::vector<std::string> failedRuns;
    CFiredStep fired;
    bool lasting = false;  // the fault stays (a full disk): every step from the faulted one on meets it
};

// Judges a faulted run whose fault fired within a step, as the refusal sweep judges a step refused at
// its first write: the run answers as the fault-free run, its database is the fault-free run's but for
// the rows the step changed there (each only back towards what it was before the step, or where the
// work the failure takes back began: CStepTrace::TakenBackFrom), the tables
// written outside every step and the runs' marks, the files are the fault-free run's, and the step's
// failure is recorded (a run marked failed that the fault-free run did not fail, or a table written
// outside every step). False, judging nothing, for a fault outside every step or a run as the
// fault-free one.
bool JudgeStepFailedAlone(CSweep& sweep, const CUnitRuns& units, const std::string& fault,
                          const std::string& reply) {
    const int part = units.fired.part;
    if (part <= 0 || part > static_cast<int>(units.trace.steps.size()))
        return false;
    const CRunResult& faultFree = sweep.FaultFree();
    if (MaskClockValues(reply) == MaskClockValues(faultFree.reply) &&
        FingerprintMainDatabase() == faultFree.database)
        return false;
    const std::string step = fault + " (in step part " + std::to_string(part) + ", savepoint " +
                             units.trace.steps[part - 1].name + ")";
    // The command goes on as without the fault; its reply may tell of the failed step.
    if (IsSuccess(reply) != IsSuccess(faultFree.reply)) {
        sweep.Find(step + ": the reply " + reply + " does not go on as the fault-free run's " +
                   faultFree.reply);
        return true;
    }
    const std::string found = FingerprintMainDatabaseWithoutRunMarks();
    CStepTrace::CStep failed = units.trace.FromPart(units.trace.Outermost(part));
    if (units.lasting)
        for (int later = part; later <= static_cast<int>(units.trace.steps.size()); ++later)
            if (units.trace.steps[later - 1].parent == 0)
                failed.close = units.trace.FromPart(later).close;
    if (const std::string beyond =
            FindDifferenceBeyondStep(found, units.faultFree, failed, units.trace.TakenBackFrom(part),
                                     units.trace.outsideTables);
        !beyond.empty()) {
        sweep.Find(step + ": the database differs from the fault-free run's beyond the step: " + beyond);
        return true;
    }
    if (const std::string files = FirstFileDifference(sweep.ReadFiles(), faultFree.files); !files.empty()) {
        sweep.Find(step + ": the files are not as the fault-free run leaves them: " + files);
        return true;
    }
    bool recorded = false;
    for (const std::string& row : ListFailedRunRows())
        recorded = recorded ||
                   std::find(units.failedRuns.begin(), units.failedRuns.end(), row) == units.failedRuns.end();
    std::set<std::string> changed;
    AddChangedTables(units.faultFree, found, changed);
    for (const std::string& table : changed)
        recorded = recorded || units.trace.outsideTables.count(table) > 0;
    if (!recorded)
        sweep.Find(step +
                   ": the step did not run as in the fault-free run, but no failure of it is recorded");
    return true;
}

}  // namespace

std::vector<CSweepFinding> SweepIoFaults(const std::function<std::string()>& run, std::string& faultFreeReply,
                                         const CSweepOptions& options, const std::string& databaseName) {
    if (IsCrashRun())
        return SweepKills(run, faultFreeReply, options, databaseName);
    const std::string app = CGSysEnv::GetAppPath();
    CSweepTemporaryFolder temporary;
    CShippedFilesLeftAlone shipped(app);
    CSweep sweep(run, options, databaseName);
    CWrittenFiles written(app, temporary.Path());
    const StringList tempTablesBefore = ListHolderTempTables();
    sweep.SetExtraFiles({[&](std::map<std::string, std::string>& files) { written.ReadChanged(files); },
                         [&] {
                             std::vector<std::string> problems = temporary.JudgeLeft();
                             if (const StringList tables = ListHolderTempTables(); tables != tempTablesBefore)
                                 problems.push_back("the holder's connection holds the temporary tables " +
                                                    JoinTexts(tables, ", "));
                             return problems;
                         }});
    const auto learn = [&] {
        written.Learn(ListIoFaultFiles());
        DisarmIoFault();
    };
    // With steps that fail alone, the fault-free run's steps are traced, and each faulted run's to tell
    // the step its fault fired in.
    const std::string file = GetSysEnv().connection.GetFilePath();
    CUnitRuns units;
    units.trace.gapStart = FingerprintMainDatabaseWithoutRunMarks();
    CIoCallCounts counts;
    sweep.RunFaultFree(
        [&] {
            if (options.unitsFailAlone)
                StartStepTrace(units.trace, file);
            ArmIoFault(IoFaultKind::ReadError, 0);
        },
        [&] {
            if (options.unitsFailAlone)
                StopStepTrace();
            counts = CountIoCalls();
            if (IsTraced())
                for (const CIoFile& file : ListIoFaultFiles())
                    std::fprintf(stderr, "sweep: file %s%s (opened by %s)\n", file.path.c_str(),
                                 file.written ? " written" : "", file.opener.c_str());
            learn();
        });
    faultFreeReply = sweep.FaultFree().reply;
    if (options.unitsFailAlone) {
        units.faultFree = FingerprintMainDatabaseWithoutRunMarks();
        units.failedRuns = ListFailedRunRows();
        if (!units.trace.open.empty())
            units.trace.CloseFrom(0, units.faultFree);
        AddChangedTables(units.trace.gapStart, units.faultFree, units.trace.outsideTables);
        sweep.SetUnitJudge([&](const std::string& fault, const std::string& reply) {
            return JudgeStepFailedAlone(sweep, units, fault, reply);
        });
    }
    // What a second fault-free run gives, for a rerun after a faulted run that succeeded.
    temporary.Empty();
    ArmIoFault(IoFaultKind::ReadError, 0);
    const std::string secondReply = run();
    learn();
    const CRunResult second = sweep.ReadResult(secondReply);
    if (IsTraced())
        std::fprintf(stderr, "sweep: %lld file reads, %lld file writes\n", counts.reads, counts.writes);
    const auto restore = [&] {
        temporary.Empty();
        DropHolderTempTables(tempTablesBefore);
        if (!sweep.Restore())
            return false;
        written.PutBack();
        return true;
    };
    const IoFaultKind kinds[] = {IoFaultKind::ReadError, IoFaultKind::ShortRead, IoFaultKind::WriteError,
                                 IoFaultKind::FullDisk};
    std::vector<long long> points[std::size(kinds)];
    for (size_t n = 0; n < std::size(kinds); ++n)
        points[n] = sweep.ChoosePoints(counts.Of(kinds[n]), n);
    sweep.TellPoints("file call sweep");
    for (size_t n = 0; n < std::size(kinds); ++n) {
        const IoFaultKind kind = kinds[n];
        const long long count = counts.Of(kind);
        for (const long long k : points[n]) {
            if (sweep.Full())
                break;
            if (!restore())
                return sweep.TakeFindings();
            sweep.RunFaulted(
                DescribeIoFault(kind) + std::to_string(k) + " of " + std::to_string(count),
                [&] {
                    if (options.unitsFailAlone)
                        StartFiredStepTrace(units.fired, file);
                    units.lasting = kind == IoFaultKind::FullDisk;
                    ArmIoFault(kind, k);
                },
                [&] {
                    if (options.unitsFailAlone)
                        StopFiredStepTrace();
                    const bool fired = HasIoFaultFired();
                    learn();
                    return fired;
                },
                second);
        }
    }
    if (restore())
        faultFreeReply = run();
    temporary.Empty();
    return sweep.TakeFindings();
}

std::vector<CSweepFinding> SweepRefusals(const std::function<std::string()>& run, std::string& faultFreeReply,
                                         const CSweepOptions& options) {
    if (IsCrashRun()) {
        faultFreeReply = run();
        return {};
    }
    // The scripts' database goes back too: a command must write the same statements from the fixture.
    CSweep sweep(run, options, "data3_");
    const std::string file = GetSysEnv().connection.GetFilePath();
    CStepTrace trace;
    trace.gapStart = FingerprintMainDatabaseWithoutRunMarks();
    sweep.RunFaultFree([&] { StartStepTrace(trace, file); }, StopStepTrace);
    faultFreeReply = sweep.FaultFree().reply;
    // A refused step's failure marks (on its check, its reports, its summary table) are its outcome.
    CRunResult faultFree = sweep.FaultFree();
    faultFree.database = FingerprintMainDatabaseWithoutRunMarks();
    if (!trace.open.empty())
        trace.CloseFrom(0, faultFree.database);  // steps the run left open end with it
    AddChangedTables(trace.gapStart, faultFree.database, trace.outsideTables);
    const long long writes = sweep.Statements();
    if (IsTraced())
        std::fprintf(stderr, "sweep: %lld writes, %zu step parts\n", writes, trace.steps.size());
    // The refusals are numbered by the fault-free run: a second one must write as it did.
    CStepTrace again;
    again.shapeOnly = true;
    if (!sweep.Restore())
        return sweep.TakeFindings();
    StartStepTrace(again, file);
    run();
    StopStepTrace();
    DisarmStatementFault();
    if (!again.SameShape(trace)) {
        sweep.Find("a second fault-free run from the fixture writes other statements or steps (" +
                   std::to_string(again.writeSteps.size()) + " writes, " +
                   std::to_string(again.steps.size()) + " step parts) than the first (" +
                   std::to_string(trace.writeSteps.size()) + ", " + std::to_string(trace.steps.size()) + ")");
        return sweep.TakeFindings();
    }
    // The run refused at each step part's first write, for the part's later writes to be held to.
    std::map<int, CRunResult> firstRefusals;
    // Each step part's first write is kept, the part's later writes being held to what it left.
    std::set<long long> points;
    std::set<int> partsSeen;
    for (long long k = 1; k <= writes; ++k)
        if (const int part =
                k <= static_cast<long long>(trace.writeSteps.size()) ? trace.writeSteps[k - 1] : 0;
            part != 0 && partsSeen.insert(part).second)
            points.insert(k);
    for (const long long k : SampleSweepPoints(writes, sweep.Sampling(), 0))
        points.insert(k);
    sweep.ChosenFrom(points.size(), static_cast<size_t>(writes));
    sweep.TellPoints("refusal sweep");
    for (const long long k : points) {
        if (sweep.Full())
            break;
        if (!sweep.Restore())
            return sweep.TakeFindings();
        ArmStatementFault(file, k, StatementFault::Refusal);
        const std::string reply = run();
        DisarmStatementFault();
        const int part = k <= static_cast<long long>(trace.writeSteps.size()) ? trace.writeSteps[k - 1] : 0;
        std::string fault = "refusal at write " + std::to_string(k) + " of " + std::to_string(writes);
        if (part == 0 || options.refusalFailsCommand) {
            sweep.JudgeFaulted(fault + (part == 0 ? " (outside every step)" : ""), reply);
            continue;
        }
        fault += " (in step part " + std::to_string(part) + ", savepoint " + trace.steps[part - 1].name + ")";
        if (IsTraced())
            std::fprintf(stderr, "sweep: %s: %s\n", fault.c_str(), reply.c_str());
        for (const std::string& problem : JudgeLeftState())
            sweep.Find(fault + ": the reply " + reply + " but " + problem);
        const CRunResult result{reply, FingerprintMainDatabaseWithoutRunMarks(), ReadRunFiles()};
        auto first = firstRefusals.find(part);
        if (first == firstRefusals.end()) {
            firstRefusals.emplace(part, result);
            // The command goes on as without the refusal; its reply may tell of the refused step.
            if (IsSuccess(reply) != IsSuccess(faultFree.reply))
                sweep.Find(fault + ": the reply " + reply + " does not go on as the fault-free run's " +
                           faultFree.reply);
            else if (const std::string beyond =
                         FindDifferenceBeyondStep(result.database, faultFree.database,
                                                  trace.FromPart(trace.Outermost(part)),
                                                  trace.TakenBackFrom(part), trace.outsideTables);
                     !beyond.empty())
                sweep.Find(fault +
                           ": the database differs from the fault-free run's beyond the step: " + beyond);
            else if (const std::string files = FirstFileDifference(result.files, faultFree.files);
                     !files.empty())
                sweep.Find(fault + ": the files are not as the fault-free run leaves them: " + files);
            continue;
        }
        // Where the part was refused may show in the outcome the command records for it, nowhere else.
        const CRunResult& expected = first->second;
        if (MaskClockValues(reply) != MaskClockValues(expected.reply))
            sweep.Find(fault + ": the reply " + reply +
                       " is not the one a refusal at the part's first write gives: " + expected.reply);
        else if (const std::string differs =
                     FindDifferenceBeyondStep(result.database, expected.database, {}, "", trace.outsideTables);
                 !differs.empty())
            sweep.Find(fault +
                       ": the database is not as a refusal at the part's first write leaves it: " + differs);
        else if (const std::string files = FirstFileDifference(result.files, expected.files); !files.empty())
            sweep.Find(fault +
                       ": the files are not as a refusal at the part's first write leaves them: " + files);
    }
    if (sweep.Restore())
        faultFreeReply = run();
    return sweep.TakeFindings();
}

namespace {

// What a crashed run, after the next start, or a run without a fault leaves: the database with the
// runs' marks masked, the files as the sweep compares them and the names in the databases' folder.
struct CCrashState {
    std::string reply;
    std::string database;
    std::map<std::string, std::string> files;
    std::set<std::string> databaseFolder;
};

std::set<std::string> ListDatabaseFolderNames() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(CGSysEnv::GetAppPath()) / "DB", error))
        if (!IsSideFileList(entry.path().string()))
            names.insert(MaskFileName(entry.path().filename().string()));
    return names;
}

}  // namespace

std::string CheckDatabasesIntegrity(const std::set<std::string>& known) {
    std::string problems;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(CGSysEnv::GetAppPath(), error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".db" ||
            known.count(entry.path().string()))
            continue;
        sqlite3* connection = nullptr;
        std::vector<std::string> rows;
        if (sqlite3_open_v2(entry.path().c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            !ReadRows(connection, "pragma integrity_check", rows) || rows.size() != 1 || rows[0] != "tok\x1f")
            problems += (problems.empty() ? "" : "; ") + entry.path().filename().string() + ": " +
                        (rows.empty() ? std::string(sqlite3_errmsg(connection)) : rows[0]);
        sqlite3_close_v2(connection);
    }
    return problems;
}

namespace {

// The calls a crashed run is killed before, of the `calls` a fault-free run made: every one when they
// are at most `spread`; else the ones where a kill matters most, each of them: the main database's and
// its journal's calls at each commit (every one but their plain writes, and of those the first and the
// last of each stretch between two of the others), the syncs and unlinks of the placement journals and
// the first and last rename of each (the rewrites between, of files the command makes, are alike), and
// an even spread of a quarter of `spread`; then the other renames and syncs, sampled evenly to make
// `spread` points where those are fewer, and a finer spread to make `spread` where they are still fewer. A
// kill just after a call leaves what a kill just before the next one leaves (the files made or emptied count
// as calls): only the last call is also killed after. `mostMatter` receives the points at the commits and
// the placement journals, which a sampled sweep keeps.
std::vector<long long> ChooseKillPoints(const std::vector<CIoKillCall>& calls, size_t spread,
                                        std::set<long long>& mostMatter) {
    const long long count = static_cast<long long>(calls.size());
    const auto isPlainWrite = [](const CIoKillCall& call) {
        return call.call == "write" || call.call == "pwrite" || call.call == "pwrite64" ||
               call.call == "writev" || call.call == "pwritev" || call.call == "pwritev64" ||
               call.call == "close" || call.call == "create";
    };
    const auto isSync = [](const CIoKillCall& call) {
        return call.call == "fsync" || call.call == "fdatasync";
    };
    const auto isRename = [](const CIoKillCall& call) { return call.call.rfind("rename", 0) == 0; };
    const std::string mainDatabase = fs::path(CGSysEnv::GetAppPath()) / "DB" / "tabron.db";
    const auto isMainDatabase = [&](const CIoKillCall& call) {
        return call.path == mainDatabase || call.path == mainDatabase + "-journal";
    };
    // The placement journal a call is on ("placing-<id>", its rewrites included), or empty.
    const auto journalOf = [](const CIoKillCall& call) {
        const std::string name = fs::path(call.path).filename().string();
        return name.rfind("placing-", 0) == 0 ? name.substr(0, name.find('.')) : std::string();
    };
    const auto isLeftOut = [](const CIoKillCall& call) {
        // A temporary file of the engine's, gone from its folder, and the side files' own list.
        return call.path.find("(deleted)") != std::string::npos ||
               fs::path(call.path).filename().string().rfind("side-files-", 0) == 0;
    };
    std::set<long long> kept;
    std::vector<long long> others;
    // A commit writes its journal, syncs it, writes the database, syncs it and removes the journal; a big
    // transaction spills pages between.
    std::map<std::string, std::pair<long long, long long>> segment;  // by file: its first and last write
    const auto endSegment = [&] {
        for (const auto& [path, writes] : segment) {
            kept.insert(writes.first);
            kept.insert(writes.second);
        }
        segment.clear();
    };
    std::map<std::string, std::vector<long long>> journalRenames;
    for (long long k = 1; k <= count; ++k) {
        const CIoKillCall& call = calls[k - 1];
        if (isLeftOut(call) || call.call == "close")
            continue;
        if (isMainDatabase(call)) {
            if (isPlainWrite(call) && call.call != "create") {
                auto [at, fresh] = segment.try_emplace(call.path, k, k);
                if (!fresh)
                    at->second.second = k;
            } else {
                endSegment();
                kept.insert(k);
            }
        } else if (const std::string journal = journalOf(call); !journal.empty()) {
            if (isRename(call))
                journalRenames[journal].push_back(k);
            else if (isSync(call) || call.call == "unlink")
                kept.insert(k);
        } else if (isRename(call) || isSync(call)) {
            others.push_back(k);
        }
    }
    endSegment();
    for (const auto& [journal, renames] : journalRenames) {
        kept.insert(renames.front());
        kept.insert(renames.back());
        for (size_t n = 1; n + 1 < renames.size(); ++n)
            others.push_back(renames[n]);
    }
    mostMatter = kept;
    if (count <= static_cast<long long>(spread)) {
        std::vector<long long> points;
        for (long long k = 1; k <= count; ++k)
            points.push_back(k);
        return points;
    }
    std::sort(others.begin(), others.end());
    // A coarse spread whatever the commits hold, so that the stretches between them are killed too.
    for (size_t n = 0; n < spread / 4; ++n)
        kept.insert(1 + static_cast<long long>(n) * (count - 1) / static_cast<long long>(spread / 4 - 1));
    const size_t room = spread > kept.size() ? spread - kept.size() : 0;
    for (size_t n = 0; n < others.size(); ++n)
        if (others.size() <= room || (room > 0 && n * room / others.size() != (n + 1) * room / others.size()))
            kept.insert(others[n]);
    // The spread, finer until it makes up the points.
    for (size_t parts = spread; kept.size() < spread && parts <= static_cast<size_t>(count); parts *= 2)
        for (size_t n = 0; n < parts && kept.size() < spread; ++n)
            kept.insert(1 + static_cast<long long>(n) * (count - 1) / static_cast<long long>(parts - 1));
    return {kept.begin(), kept.end()};
}

// Until every background job the command posted has ended.
void WaitForBackgroundWork() {
    CGSysEnv& env = GetSysEnv();
    while (env.pool && (env.pool->CountBusyWorkers() > 0 || env.pool->CountQueuedJobs() > 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The start of the program after a run: it holds the program folder alone and ends what an earlier run
// left, as the window and the headless host start. The environment stays: the child's run left nothing in
// it, and its connections settle what a killed run left in the databases at their next read.
void StartAfterRun() {
    HoldProgramFolder(true);
    ReleaseFolderHold();
}

}  // namespace

void WriteKillTrace(std::ostream& out, const std::vector<CIoKillCall>& trace) {
    out << trace.size() << "\n";
    for (const CIoKillCall& call : trace)
        out << call.call << "\t" << call.path.size() << "\t" << call.other.size() << "\t" << call.failed
            << call.counted << "\n"
            << call.path << call.other;
}

std::vector<CIoKillCall> ReadKillTrace(std::istream& in) {
    std::vector<CIoKillCall> trace;
    size_t count = 0;
    in >> count;
    in.get();
    std::string line;
    while (trace.size() < count && std::getline(in, line, '\t')) {
        CIoKillCall call;
        size_t pathSize = 0, otherSize = 0;
        char failed = '0', counted = '1';
        call.call = line;
        in >> pathSize;
        in.get();
        in >> otherSize;
        in.get();
        in.get(failed);
        in.get(counted);
        in.get();
        call.path.resize(pathSize);
        in.read(call.path.data(), static_cast<std::streamsize>(pathSize));
        call.other.resize(otherSize);
        in.read(call.other.data(), static_cast<std::streamsize>(otherSize));
        call.failed = failed == '1';
        call.counted = counted == '1';
        trace.push_back(call);
    }
    return trace;
}

namespace {

long long g_childRuns = 0;  // how many child processes the sweeps ran, told with the trace

// What one run in a child process did.
struct CChildRun {
    bool killed = false;
    std::string reply;
    std::vector<CIoKillCall> calls;  // the write-like calls it made, one a kill point
    std::vector<CIoKillCall> trace;  // every call recorded, the folders' syncs among them
    std::vector<CIoFile> written;    // the files it wrote, with what they held before
    std::string problem;
};

// Runs `body` in a child process, killed at the `killAt`-th write-like call (0: never, its calls
// recorded). The child takes over this process's environment, but for the thread pool, whose threads
// stay here: it gets one of its own, started only `withPool` (threads make every write to memory the
// child shares with this process cost far more).
CChildRun RunChild(const std::function<std::string()>& body, long long killAt, bool after,
                   const std::string& resultFile, bool withPool = true) {
    CChildRun result;
    ++g_childRuns;
    fs::remove(resultFile);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        CGSysEnv& env = GetSysEnv();
        (void)env.pool.release();  // its threads live in the parent
        env.pool = std::make_unique<CExportThreadPool>();
        if (withPool)
            env.pool->Start();
        ArmIoKill(killAt, after);
        const std::string reply = body();
        WaitForBackgroundWork();
        std::vector<CIoKillCall> trace;
        DisarmIoKill(&trace);
        std::ofstream out(resultFile, std::ios::binary);
        out << reply.size() << "\n" << reply << "\n";
        WriteKillTrace(out, trace);
        for (const CIoFile& file : ListIoFaultFiles())
            if (file.written)
                out << "written\t" << static_cast<int>(file.before) << "\t" << file.bytes.size() << "\t"
                    << file.path << "\n"
                    << file.bytes;
        out.close();
        _exit(out ? 0 : 4);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        result.problem = "the child process could not be run";
        return result;
    }
    result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!result.killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        result.problem = "the child process ended with status " + std::to_string(status);
    if (!result.killed && result.problem.empty()) {
        std::ifstream in(resultFile, std::ios::binary);
        size_t size = 0;
        in >> size;
        in.get();
        result.reply.resize(size);
        in.read(result.reply.data(), static_cast<std::streamsize>(size));
        in.get();
        result.trace = ReadKillTrace(in);
        for (const CIoKillCall& call : result.trace)
            if (call.counted)
                result.calls.push_back(call);
        std::string line;
        while (std::getline(in, line, '\t') && line == "written") {
            CIoFile file;
            int before = 0;
            size_t bytes = 0;
            in >> before;
            in.get();
            in >> bytes;
            in.get();
            std::getline(in, file.path);
            file.bytes.resize(bytes);
            in.read(file.bytes.data(), static_cast<std::streamsize>(bytes));
            file.written = true;
            file.before = static_cast<CIoFile::Before>(before);
            result.written.push_back(file);
        }
    }
    return result;
}

// Runs the command in a child process, as RunChild, then starts the program again in this process.
CChildRun RunInChild(const std::function<std::string()>& run, long long killAt, bool after,
                     const std::string& resultFile) {
    CChildRun result = RunChild(run, killAt, after, resultFile);
    StartAfterRun();
    return result;
}

// What the databases of the program folder hold, by path (HashDatabaseBytes).
std::map<std::string, std::string> ReadDatabaseBytes() {
    std::map<std::string, std::string> databases;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(CGSysEnv::GetAppPath()) / "DB", error))
        if (entry.is_regular_file() && entry.path().extension() == ".db")
            databases[entry.path().string()] = HashDatabaseBytes(entry.path().string());
    return databases;
}

}  // namespace

namespace {

// What the crash sweeps stand on: the fixture, the temporary folder, the files outside the program
// folder that runs write, the state before the command and after fault-free runs, and the calls of the
// fault-free run.
class CCrashBench {
  public:
    CCrashBench(const std::function<std::string()>& run, const CSweepOptions& options,
                const std::string& databaseName)
        : app(CGSysEnv::GetAppPath()),
          sweep(run, options, databaseName),
          written(app, temporary.Path()),
          resultFile(temporary.Path() + ".kill-result"),
          before(FingerprintDatabaseFile(GetSysEnv().connection.GetFilePath(), true)),
          databaseFolderBefore(ListDatabaseFolderNames()),
          filesBefore(ReadRunFiles(true)) {}

    // The files with the folders set aside that a fault-free run leaves standing where none stood
    // before: a killed run may have made such a folder (Export/, temp/) before the point that undoes
    // its work, as the first run of the command makes it.
    std::map<std::string, std::string> WithoutStandingFolders(
        const std::map<std::string, std::string>& files) const {
        std::map<std::string, std::string> kept = files;
        for (auto entry = kept.begin(); entry != kept.end();)
            if (IsFolderEntry(entry->first) && !filesBefore.count(entry->first) &&
                first.files.count(entry->first))
                entry = kept.erase(entry);
            else
                ++entry;
        return kept;
    }

    // What a run left, after the start that follows it.
    CCrashState ReadState(const std::string& reply) const {
        CCrashState state;
        state.reply = reply;
        state.database = FingerprintDatabaseFile(GetSysEnv().connection.GetFilePath(), true);
        state.files = ReadRunFiles(true);
        written.ReadChanged(state.files);
        state.databaseFolder = ListDatabaseFolderNames();
        return state;
    }

    // The fixture put back as the program finds it at a start: a start forgets, say, the placements
    // the fixture's commands finished.
    bool Restore() {
        temporary.Empty();
        if (!sweep.Restore())
            return false;
        written.PutBack();
        StartAfterRun();
        return true;
    }

    // The fault-free run here, for its commits (with the runs' marks masked, as a crashed run is
    // compared); then in a child, for its calls and the files it writes; then a second one here, for the
    // rerun after a crash that left the first one's result. False when the sweep cannot go on.
    bool RunFaultFree(std::string& faultFreeReply) {
        g_commitPrintsWithoutMarks = true;
        sweep.RunFaultFree([] {}, [] {});
        g_commitPrintsWithoutMarks = false;
        if (!Restore())
            return false;
        // Before the command is as the program leaves the folder at its start: a start removes, say, the
        // work folders an earlier command left.
        filesBefore = ReadRunFiles(true);
        databaseFolderBefore = ListDatabaseFolderNames();
        // The state as put back, for a kill that leaves everything as it was.
        restoredDatabases = ReadDatabaseBytes();
        restoredFiles = ReadProgramFiles(true);
        if (const std::string broken = CheckDatabasesIntegrity(); !broken.empty())
            sweep.Find("before the command a database fails its integrity check: " + broken);
        counted = RunInChild(sweep.Run(), 0, false, resultFile);
        if (!counted.problem.empty() || counted.killed) {
            sweep.Find("the fault-free run in a child process failed: " + counted.problem);
            return false;
        }
        written.Learn(counted.written);
        written.LearnFolders(counted.trace);
        faultFreeReply = counted.reply;
        first = ReadState(counted.reply);
        if (MaskClockValues(counted.reply) != MaskClockValues(sweep.FaultFree().reply))
            sweep.Find("the fault-free run in a child process answered " + counted.reply + ", in this one " +
                       sweep.FaultFree().reply);
        if (!temporary.JudgeLeft().empty())
            sweep.Find("the fault-free run: " + temporary.JudgeLeft()[0]);
        temporary.Empty();
        // Read after a start, as every state the sweep compares it with.
        const std::string secondReply = sweep.Run()();
        StartAfterRun();
        second = ReadState(secondReply);
        return true;
    }

    // Whether a state is the one before the command (or at a commit declared a stop), its files with
    // it.
    bool IsAsBefore(const CCrashState& state) const {
        bool asBefore = state.database == before;
        for (const std::string& stop : sweep.StopPrints())
            asBefore = asBefore || stop == state.database;
        return asBefore && WithoutStandingFolders(state.files) == filesBefore &&
               state.databaseFolder == databaseFolderBefore;
    }
    bool IsAsAfter(const CCrashState& state) const {
        return state.database == first.database && state.files == first.files &&
               state.databaseFolder == first.databaseFolder;
    }

    // Judges a state against the one expected: the database, the files, the databases' folder, the
    // temporary folder left empty and, with `withReply`, the reply.
    void JudgeState(const std::string& what, const CCrashState& found, const CCrashState& expected,
                    bool withReply) {
        if (withReply && MaskClockValues(found.reply) != MaskClockValues(expected.reply))
            sweep.Find(what + ": the reply " + found.reply + " is not " + expected.reply);
        else if (found.database != expected.database)
            sweep.Find(what +
                       ": the database differs: " + FirstDifference(found.database, expected.database));
        else if (const std::string differs = FirstFileDifference(found.files, expected.files);
                 !differs.empty())
            sweep.Find(what + ": " + differs);
        else if (found.databaseFolder != expected.databaseFolder)
            sweep.Find(what + ": the databases' folder holds " + JoinNames(found.databaseFolder) + ", not " +
                       JoinNames(expected.databaseFolder));
        else if (const std::vector<std::string> left = temporary.JudgeLeft(); !left.empty())
            sweep.Find(what + ": " + left[0]);
    }

    std::string MainDatabase() const { return (fs::path(app) / "DB" / "tabron.db").string(); }

    // Declared in this order: the temporary folder is the process's before the sweep copies the fixture.
    const std::string app;
    CSweepTemporaryFolder temporary;
    CSweep sweep;
    CWrittenFiles written;
    const std::string resultFile;
    const std::string before;
    std::set<std::string> databaseFolderBefore;
    std::map<std::string, std::string> filesBefore;
    std::map<std::string, std::string> restoredDatabases, restoredFiles;
    CChildRun counted;
    CCrashState first, second;

  private:
    static std::string JoinNames(const std::set<std::string>& names) {
        std::string joined;
        for (const std::string& name : names)
            joined += (joined.empty() ? "" : ", ") + name;
        return joined;
    }
};

}  // namespace

std::vector<CSweepFinding> SweepKills(const std::function<std::string()>& run, std::string& faultFreeReply,
                                      const CSweepOptions& options, const std::string& databaseName) {
    CCrashBench bench(run, options, databaseName);
    CSweep& sweep = bench.sweep;
    CSweepTemporaryFolder& temporary = bench.temporary;
    CWrittenFiles& written = bench.written;
    const std::string& resultFile = bench.resultFile;
    const std::string& before = bench.before;
    const std::set<std::string>& databaseFolderBefore = bench.databaseFolderBefore;
    const std::map<std::string, std::string>& filesBefore = bench.filesBefore;
    std::map<std::string, std::string>& restoredDatabases = bench.restoredDatabases;
    std::map<std::string, std::string>& restoredFiles = bench.restoredFiles;
    const auto readState = [&](const std::string& reply) { return bench.ReadState(reply); };
    const auto restore = [&] { return bench.Restore(); };
    if (!bench.RunFaultFree(faultFreeReply))
        return sweep.TakeFindings();
    const CChildRun& counted = bench.counted;
    // A power cut at any moment of the fault-free run may lose only what the order of its syncs allows.
    for (const std::string& broken : CheckPowerCutOrder(counted.trace, bench.MainDatabase()))
        sweep.Find("a power cut: " + broken);
    const CCrashState& first = bench.first;
    const CCrashState& second = bench.second;
    std::set<long long> mostMatter;
    const std::vector<long long> chosen = ChooseKillPoints(counted.calls, 40, mostMatter);
    // Sampled, the rest of the spread as a sweep's points of one fault kind.
    std::vector<long long> rest;
    for (long long k : chosen)
        if (!mostMatter.count(k))
            rest.push_back(k);
    std::set<long long> sampled(mostMatter.begin(), mostMatter.end());
    for (long long n : SampleSweepPoints(static_cast<long long>(rest.size()), sweep.Sampling(), 0, 2))
        sampled.insert(rest[n - 1]);
    std::vector<std::pair<long long, bool>> points;  // the call, and whether the kill comes after it
    for (long long k : sampled)
        points.emplace_back(k, false);
    if (!counted.calls.empty())
        points.emplace_back(static_cast<long long>(counted.calls.size()), true);
    sweep.ChosenFrom(points.size(), chosen.size() + (counted.calls.empty() ? 0 : 1));
    sweep.TellPoints("crash sweep");
    if (IsTraced())
        std::fprintf(stderr, "sweep: %zu write-like calls, %zu kill points\n", counted.calls.size(),
                     points.size());

    // Where the sweep spends its time, told with the trace.
    std::map<std::string, double> spent;
    auto clock = std::chrono::steady_clock::now();
    const auto lap = [&](const char* phase) {
        const auto now = std::chrono::steady_clock::now();
        spent[phase] += std::chrono::duration<double>(now - clock).count();
        clock = now;
    };
    {
        size_t pointNumber = 0;
        bool restored = false;
        for (const auto& [k, after] : points) {
            ++pointNumber;
            lap("other");
            if (sweep.Full() || (!restored && !restore()))
                return sweep.TakeFindings();
            if (!restored) {
                restoredDatabases = ReadDatabaseBytes();
                restoredFiles = ReadProgramFiles(true);
            }
            restored = true;
            const CIoKillCall& call = counted.calls[k - 1];
            const std::string fault = std::string("killed ") + (after ? "after" : "before") + " call " +
                                      std::to_string(k) + " of " + std::to_string(counted.calls.size()) +
                                      " (" + call.call + " " + call.path + ")";
            lap("restore");
            const CChildRun crashed = RunInChild(run, k, after, resultFile);
            lap("child and start");
            restored = false;
            if (!crashed.problem.empty()) {
                sweep.Find(fault + ": " + crashed.problem);
                continue;
            }
            if (IsTraced())
                std::fprintf(stderr, "sweep: %s%s\n", fault.c_str(),
                             crashed.killed ? "" : " (ran to its end)");
            // Run again after every eighth kill, and after the last one.
            const bool rerunHere = pointNumber % 8 == 1 || pointNumber == points.size();
            // A kill that left every database, file and folder as they were put back is judged at once.
            const std::map<std::string, std::string> databases = ReadDatabaseBytes();
            std::map<std::string, std::string> outside;
            written.ReadChanged(outside);
            if (databases == restoredDatabases && outside.empty() &&
                ReadProgramFiles(true) == restoredFiles &&
                ListDatabaseFolderNames() == databaseFolderBefore && temporary.JudgeLeft().empty() &&
                !rerunHere) {
                restored = true;
                lap("quick judge");
                continue;
            }
            std::set<std::string> unchanged;
            for (const auto& [path, bytes] : databases)
                if (auto was = restoredDatabases.find(path);
                    was != restoredDatabases.end() && was->second == bytes)
                    unchanged.insert(path);
            if (const std::string broken = CheckDatabasesIntegrity(unchanged); !broken.empty()) {
                sweep.Find(fault + ": after the next start a database fails its integrity check: " + broken);
                continue;
            }
            lap("integrity");
            const CCrashState now = readState(crashed.reply);
            lap("read state");
            bool asBefore = now.database == before;
            for (const std::string& stop : sweep.StopPrints())
                asBefore = asBefore || stop == now.database;
            const bool asAfter = now.database == first.database;
            if (!asBefore && !asAfter) {
                sweep.Find(fault +
                           ": after the next start the database is neither as before the command nor as "
                           "after it: " +
                           FirstDifference(now.database, before));
                continue;
            }
            // Together as before, or together as after (a command that changes no row compared may be
            // either).
            const bool filesAsBefore = asBefore && bench.WithoutStandingFolders(now.files) == filesBefore &&
                                       now.databaseFolder == databaseFolderBefore;
            const bool filesAsAfter = !filesAsBefore && asAfter && now.files == first.files &&
                                      now.databaseFolder == first.databaseFolder;
            if (!filesAsBefore && !filesAsAfter) {
                const bool after = asAfter && !asBefore;
                const std::map<std::string, std::string> files = after ? first.files : filesBefore;
                const std::set<std::string>& folder = after ? first.databaseFolder : databaseFolderBefore;
                std::string differs =
                    FirstFileDifference(after ? now.files : bench.WithoutStandingFolders(now.files), files);
                if (differs.empty())
                    for (const std::string& name : now.databaseFolder)
                        if (!folder.count(name))
                            differs = "the databases' folder holds " + name;
                if (differs.empty())
                    differs = "a file of the databases' folder is missing";
                sweep.Find(fault + ": after the next start the database is as " +
                           (after ? "after" : "before") + " the command but the files are not: " + differs);
                continue;
            }
            if (const std::vector<std::string> left = temporary.JudgeLeft(); !left.empty()) {
                sweep.Find(fault + ": after the next start " + left[0]);
                continue;
            }
            // Run again, the command gives what a fault-free run gives from there.
            lap("judge");
            if (!rerunHere)
                continue;
            const std::string rerunReply = run();
            StartAfterRun();
            lap("rerun");
            const CCrashState rerun = readState(rerunReply);
            lap("read state");
            const CCrashState& expected = filesAsAfter ? second : first;
            if (MaskClockValues(rerun.reply) != MaskClockValues(expected.reply))
                sweep.Find(fault + ", then run again: the reply " + rerun.reply +
                           " is not a fault-free run's " + expected.reply);
            else if (rerun.database != expected.database)
                sweep.Find(fault + ", then run again: the database is not as a fault-free run leaves it: " +
                           FirstDifference(rerun.database, expected.database));
            else if (const std::string differs = FirstFileDifference(rerun.files, expected.files);
                     !differs.empty())
                sweep.Find(fault +
                           ", then run again: the files are not as a fault-free run leaves them: " + differs);
        }
    }
    if (IsTraced())
        for (const auto& [phase, seconds] : spent)
            std::fprintf(stderr, "sweep: %.2f s in %s\n", seconds, phase.c_str());
    if (restore())
        faultFreeReply = run();
    temporary.Empty();
    return sweep.TakeFindings();
}

namespace {

// Where the recovery sweep kills a command: just after its first placement journal took its name, and
// just before and just after the call that decides that placement (the first commit of the main
// database after the journal's last rewrite, or the journal's rename to decided). None when the command
// placed nothing.
struct CRecoveryPoint {
    long long call = 0;
    bool after = false;
    std::string what;
};

std::vector<CRecoveryPoint> ChooseRecoveryPoints(const std::vector<CIoKillCall>& calls,
                                                 const std::string& mainDatabase) {
    static const std::regex journal(R"(placing-([0-9a-f]{16})\.journal)");
    const auto nameOf = [](const std::string& path) { return fs::path(path).filename().string(); };
    const auto isRename = [](const CIoKillCall& call) {
        return call.call.rfind("rename", 0) == 0 && !call.failed;
    };
    long long named = 0, decision = 0;
    std::string id;
    for (size_t k = 0; k < calls.size() && named == 0; ++k) {
        std::smatch match;
        const std::string to = nameOf(calls[k].other);
        if (isRename(calls[k]) && std::regex_match(to, match, journal)) {
            named = static_cast<long long>(k) + 1;
            id = match[1];
        }
    }
    if (named == 0)
        return {};
    for (size_t k = static_cast<size_t>(named); k < calls.size() && decision == 0; ++k) {
        const CIoKillCall& call = calls[k];
        if ((isRename(call) && nameOf(call.path) == "placing-" + id + ".journal" &&
             nameOf(call.other) == "placing-" + id + ".decided") ||
            (call.call == "unlink" && !call.failed && call.path == mainDatabase + "-journal"))
            decision = static_cast<long long>(k) + 1;
    }
    std::vector<CRecoveryPoint> points = {{named, true, "just after its placement journal took its name"}};
    if (decision > 0) {
        points.push_back({decision, false, "just before the call that decides its placement"});
        points.push_back({decision, true, "just after the call that decides its placement"});
    }
    return points;
}

// At most `most` of the values, evenly spread, the first and the last among them: where many alike calls
// follow one another (the files of a folder removed one by one), a few stand for them all.
std::vector<long long> SpreadEvenly(const std::vector<long long>& values, size_t most) {
    if (values.size() <= most)
        return values;
    std::vector<long long> spread;
    for (size_t n = 0; n < most; ++n)
        spread.push_back(values[n * (values.size() - 1) / (most - 1)]);
    return spread;
}

// How many of a start's calls on files, and on the databases, the sweep kills it at; and how many of its
// calls each fault fails.
constexpr size_t kMostFileKills = 4;
constexpr size_t kMostDatabaseKills = 2;
constexpr size_t kMostStartFaults = 3;

// The calls of a start to kill it at: those on files (its steps of the placements) and those on the
// databases, each spread evenly; of the plain writes of a database or its journal only the first and the
// last of a stretch (a kill between leaves what one at an end leaves), and no close (a kill before one
// leaves what one after the last write leaves).
std::vector<long long> ChooseStartKillPoints(const std::vector<CIoKillCall>& calls) {
    const auto isDatabase = [&](size_t k) {
        const std::string name = fs::path(calls[k].path).filename().string();
        return fs::path(name).extension() == ".db" || IsJournalName(name);
    };
    const auto isDatabaseWrite = [&](size_t k) {
        const std::string& call = calls[k].call;
        return (call == "write" || call == "pwrite" || call == "pwrite64") && isDatabase(k);
    };
    std::vector<long long> files, databases;
    for (size_t k = 0; k < calls.size(); ++k) {
        const bool between = k > 0 && k + 1 < calls.size() && isDatabaseWrite(k) && isDatabaseWrite(k - 1) &&
                             isDatabaseWrite(k + 1) && calls[k - 1].path == calls[k].path &&
                             calls[k + 1].path == calls[k].path;
        if (!between && calls[k].call != "close")
            (isDatabase(k) ? databases : files).push_back(static_cast<long long>(k) + 1);
    }
    std::vector<long long> points = SpreadEvenly(files, kMostFileKills);
    for (const long long k : SpreadEvenly(databases, kMostDatabaseKills))
        points.push_back(k);
    std::sort(points.begin(), points.end());
    return points;
}

// A placement journal standing in the databases' folder, as it reads.
struct CStandingJournal {
    std::string path;
    std::vector<CPlacedFile> files;
};

std::vector<CStandingJournal> ReadStandingJournals() {
    std::vector<CStandingJournal> journals;
    for (const std::string& id : ListPlacementJournalIds())
        for (const char* ending : {".journal", ".decided"}) {
            CStandingJournal journal;
            journal.path = GetPlacementJournalFolder() + "/placing-" + id + ending;
            std::string text, readId;
            EPlacementDecider decider = EPlacementDecider::kDatabase;
            if (ReadWholeFile(journal.path, text) == FileReadFailure::kNone &&
                CFilePlacement::ParseJournal(text, readId, decider, journal.files))
                journals.push_back(journal);
        }
    return journals;
}

// The path below the program folder, empty for one outside it.
std::string RelativeToProgramFolder(const std::string& path) {
    const std::string app = CGSysEnv::GetAppPath() + "/";
    return path.compare(0, app.size(), app) == 0 ? path.substr(app.size()) : std::string();
}

// Every file (its bytes) and folder below `folder`, the databases and their journals included.
std::map<std::string, std::string> ReadWholeFolder(const std::string& folder) {
    std::map<std::string, std::string> items;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        items[fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : "")] =
            entry.is_regular_file() ? ReadWholeFile(entry.path().string()) : "";
    return items;
}

// The first entry two readings of a folder differ in.
std::string FirstWholeFolderDifference(const std::map<std::string, std::string>& found,
                                       const std::map<std::string, std::string>& expected) {
    for (const auto& [path, bytes] : found)
        if (!expected.count(path) || expected.at(path) != bytes)
            return path;
    for (const auto& [path, bytes] : expected)
        if (!found.count(path))
            return path;
    return "";
}

// Closes the environment's databases, so that their folder may be moved, or read as it lies.
void CloseProgramFolder() {
    GetSysEnv().closeDB();
    GetSysEnv().logDb.closeDB();
}

// Points the environment at the program folder `folder`, its databases opened as a start opens them;
// the session stays. False with why when they cannot be.
bool OpenProgramFolderAt(const std::string& folder, std::string& error) {
    CloseProgramFolder();
    CGSysEnv::SetAppPath(folder);
    error = GetSysEnv().PrepareForCommands();
    return error.empty();
}

// The entries of a state at or below `path`.
std::map<std::string, std::string> EntriesBelow(const std::map<std::string, std::string>& files,
                                                const std::string& path) {
    std::map<std::string, std::string> below;
    for (const auto& [name, content] : files)
        if (name.compare(0, path.size(), path) == 0 &&
            (name.size() == path.size() || name[path.size()] == '/' || path.back() == '/'))
            below[name] = content;
    return below;
}

class CRecoverySweep {
  public:
    CRecoverySweep(const std::function<std::string()>& run, unsigned scenarios, const CSweepOptions& options,
                   const std::string& databaseName)
        : run(run), scenarios(scenarios), bench(run, options, databaseName), sweep(bench.sweep) {}

    std::vector<CSweepFinding> Sweep(std::string& faultFreeReply) {
        if (!bench.RunFaultFree(faultFreeReply))
            return sweep.TakeFindings();
        points = ChooseRecoveryPoints(bench.counted.calls, bench.MainDatabase());
        if (points.empty())
            sweep.Find("the command placed no file: there is no recovery to sweep");
        // The first point serves the --run before the start alone.
        for (size_t n = (scenarios & kRecoveryRunBefore) ? 0 : 1; n < points.size() && !sweep.Full(); ++n)
            SweepPoint(points[n], n > 0);
        if (bench.Restore())
            faultFreeReply = run();
        bench.temporary.Empty();
        if (IsTraced())
            std::fprintf(stderr, "recovery sweep: %lld child processes\n", g_childRuns);
        return sweep.TakeFindings();
    }

  private:
    // The fixture, then the command killed at the point; false when it ran to its end.
    bool KillAt(const CRecoveryPoint& point) {
        if (!bench.Restore())
            return false;
        const CChildRun killed = RunChild(run, point.call, point.after, bench.resultFile);
        if (!killed.problem.empty())
            sweep.Find(Describe(point) + ": " + killed.problem);
        return killed.killed;
    }

    std::string Describe(const CRecoveryPoint& point) const {
        const CIoKillCall& call = bench.counted.calls[static_cast<size_t>(point.call) - 1];
        return "killed " + point.what + " (" + (point.after ? "after" : "before") + " call " +
               std::to_string(point.call) + ", " + call.call + " " + call.path + ")";
    }

    void SweepPoint(const CRecoveryPoint& point, bool decisive) {
        const std::string killed = Describe(point);
        if (IsTraced())
            std::fprintf(stderr, "recovery sweep: %s\n", killed.c_str());
        // One start alone in the folder, uninterrupted: its calls are counted in a child process.
        if (!KillAt(point))
            return;
        const CChildRun start = RunChild(Start, 0, false, bench.resultFile, false);
        const CCrashState once = bench.ReadState("");
        if (IsTraced())
            std::fprintf(stderr, "recovery sweep: one start makes %zu write-like calls\n",
                         start.calls.size());
        if (!bench.IsAsBefore(once) && !bench.IsAsAfter(once)) {
            sweep.Find(killed + ": one start leaves neither what was before the command nor what it makes");
            return;
        }
        const bool kept = !bench.IsAsBefore(once);
        if (scenarios & kRecoveryRunBefore)
            JudgeRunBefore(point, killed, kept);
        if (!decisive)
            return;
        if (scenarios & kRecoveryKilledStart)
            SweepKilledStart(point, killed, start, once);
        // The live placement kept at both points, and undone where the killed one is undone too.
        if (scenarios & kRecoveryBesideLive)
            for (const bool commits : {true, false})
                if (commits || !point.after)
                    JudgeBesideLive(point, killed, once, kept, commits);
        if ((scenarios & kRecoveryUserFile) && !point.after)
            JudgeUserFile(point, killed, once);
        if (scenarios & kRecoveryFaultedStart)
            SweepFaultedStart(point, killed, once);
        if (scenarios & kRecoveryMovedFolder)
            JudgeMovedFolder(point, killed, once);
        if (scenarios & kRecoveryCopiedFolder)
            JudgeCopiedFolder(point, killed, once);
    }

    static std::string Start() {
        StartAfterRun();
        return std::string();
    }

    void SweepKilledStart(const CRecoveryPoint& point, const std::string& killed, const CChildRun& start,
                          const CCrashState& once) {
        for (const long long j : ChooseStartKillPoints(start.calls)) {
            if (sweep.Full() || !KillAt(point))
                return;
            RunChild(Start, j, false, bench.resultFile, false);
            StartAfterRun();
            const CIoKillCall& call = start.calls[static_cast<size_t>(j) - 1];
            bench.JudgeState(killed + ", the start killed before its call " + std::to_string(j) + " (" +
                                 call.call + " " + call.path + "), then a second start",
                             bench.ReadState(""), once, false);
        }
    }

    void JudgeRunBefore(const CRecoveryPoint& point, const std::string& killed, bool kept) {
        if (!KillAt(point))
            return;
        const CChildRun other = RunChild(
            [this] {
                HoldProgramFolder(false);
                const std::string reply = run();
                ReleaseFolderHold();
                return reply;
            },
            0, false, bench.resultFile);
        StartAfterRun();
        bench.JudgeState(killed + ", a --run of the command, then a start", bench.ReadState(other.reply),
                         kept ? bench.second : bench.first, true);
    }

    // A file below the program folder that stood before the command and that its placement puts in place
    // (between the journal and the decision), outside every folder it keeps: so that the command sets it
    // aside and makes the same calls, the live placement's file or not. A file of the live placement's
    // own when there is none.
    std::string ChooseLiveTarget() const {
        static const std::regex keptFolder(R"((.*)\.[0-9a-f]{16}\.kept)");
        std::vector<std::string> kept;
        std::smatch match;
        for (const CIoKillCall& call : bench.counted.calls)
            if (call.call.rfind("rename", 0) == 0 && std::regex_match(call.other, match, keptFolder))
                kept.push_back(RelativeToProgramFolder(match[1]) + "/");
        for (long long k = points.front().call; k < points.back().call; ++k) {
            const CIoKillCall& call = bench.counted.calls[static_cast<size_t>(k) - 1];
            const std::string relative = RelativeToProgramFolder(call.other);
            bool inKept = false;
            for (const std::string& folder : kept)
                inKept = inKept || relative.rfind(folder, 0) == 0;
            if (call.call.rfind("rename", 0) == 0 && !call.failed && !relative.empty() && !inKept &&
                relative.rfind("DB/", 0) != 0 && MaskFileName(relative) == relative &&
                bench.filesBefore.count(relative) && bench.first.files.count(relative))
                return relative;
        }
        return kOwnLiveTarget;
    }
    static constexpr const char* kOwnLiveTarget = "live-placement.txt";

    void JudgeBesideLive(const CRecoveryPoint& point, const std::string& killed, const CCrashState& once,
                         bool kept, bool commits) {
        const std::string what = killed + ", a start beside a running Tabron whose placement is then " +
                                 (commits ? "kept" : "undone");
        const std::string target = ChooseLiveTarget();
        const std::string path = bench.app + "/" + target;
        if (!bench.Restore())
            return;
        CFilePlacement live(EPlacementDecider::kDatabase);
        std::string beside, placeError;
        if (!WriteFileBeside(path, "live", beside)) {
            sweep.Find(what + ": the live placement's files cannot be written");
            return;
        }
        live.AddReplace(beside, path);
        if (!live.Place(placeError)) {
            sweep.Find(what + ": the live placement cannot be placed: " + placeError);
            return;
        }
        if (!RunChild(run, point.call, point.after, bench.resultFile).killed) {
            live.Undo();
            return;
        }
        std::string holdError;
        if (HoldFolder(bench.app, false, holdError) == EFolderHold::kUnknown)
            sweep.Find(what + ": the folder cannot be held: " + holdError);
        RunChild(Start, 0, false, bench.resultFile, false);
        if (ListPlacementJournalIds() != std::vector<std::string>{live.Id()})
            sweep.Find(what + ": the start beside left the journals " +
                       JoinTexts(ListPlacementJournalIds(), ", ") + ", not the live placement's alone");
        CGSysEnv& env = GetSysEnv();
        if (commits &&
            (env.beginTransaction() != 0 ||
             env.compileDB("insert into CL_FILE_PLACEMENT (PLACEMENT_ID) values (?)", {live.Id()}) != 0 ||
             env.commitTransaction() != 0)) {
            env.rollbackTransaction();
            sweep.Find(what + ": the live placement cannot be committed: " + env.lastError());
        }
        if (commits)
            live.Finish();
        else
            live.Undo();
        ReleaseFolderHold();
        StartAfterRun();
        // The command's file where a kept command placed it over the live one; else the live placement's,
        // or what stood there before it.
        CCrashState expected = once;
        if (!kept || target == kOwnLiveTarget) {
            if (commits)
                expected.files[target] = ReadRunFile("live");
            else if (target == kOwnLiveTarget)
                expected.files.erase(target);
            else
                expected.files[target] = bench.filesBefore.at(target);
        }
        bench.JudgeState(what, bench.ReadState(""), expected, false);
    }

    void JudgeUserFile(const CRecoveryPoint& point, const std::string& killed, const CCrashState& once) {
        if (!KillAt(point))
            return;
        std::string target;
        for (const CStandingJournal& journal : ReadStandingJournals())
            for (const CPlacedFile& file : journal.files)
                if (target.empty() && !file.earlier && file.placed.known &&
                    (file.kind == CPlacedFile::EKind::kReplace ||
                     file.kind == CPlacedFile::EKind::kMadeInPlace) &&
                    !RelativeToProgramFolder(file.path).empty() && IsSameFile(file.path, file.placed))
                    target = file.path;
        if (target.empty())
            return;  // no file of the command stands placed yet
        const std::string user = "the user's own file";
        std::ofstream(target + ".user", std::ios::binary) << user;
        std::rename((target + ".user").c_str(), target.c_str());
        StartAfterRun();
        CCrashState expected = once;
        expected.files[MaskFileName(RelativeToProgramFolder(target))] = ReadRunFile(user);
        bench.JudgeState(killed + ", a file put at " + RelativeToProgramFolder(target) + " before the start",
                         bench.ReadState(""), expected, false);
    }

    void SweepFaultedStart(const CRecoveryPoint& point, const std::string& killed, const CCrashState& once) {
        if (!KillAt(point))
            return;
        ArmIoFault(IoFaultKind::WriteError, 0, true);
        StartAfterRun();
        const long long calls = CountIoCalls().writes;
        DisarmIoFault();
        if (IsTraced())
            std::fprintf(stderr, "recovery sweep: the start makes %lld calls that may fail\n", calls);
        std::vector<long long> every;
        for (long long k = 1; k <= calls; ++k)
            every.push_back(k);
        for (const IoFaultKind kind : {IoFaultKind::WriteError, IoFaultKind::FullDisk})
            for (const long long k : SpreadEvenly(every, kMostStartFaults)) {
                if (sweep.Full() || !KillAt(point))
                    return;
                const std::vector<CStandingJournal> journals = ReadStandingJournals();
                ArmIoFault(kind, k, true);
                StartAfterRun();
                DisarmIoFault();
                const std::string what = killed + ", the start with " +
                                         (kind == IoFaultKind::WriteError ? "its write-like call "
                                                                          : "every write-like call from ") +
                                         std::to_string(k) + " of " + std::to_string(calls) + " failing";
                JudgeJournalsGone(what, journals, once);
                StartAfterRun();
                bench.JudgeState(what + ", then a start without faults", bench.ReadState(""), once, false);
            }
    }

    // A journal the faulted start removed must have left every file it names as one start leaves it.
    void JudgeJournalsGone(const std::string& what, const std::vector<CStandingJournal>& journals,
                           const CCrashState& once) {
        const CCrashState now = bench.ReadState("");
        for (const CStandingJournal& journal : journals) {
            if (fs::exists(journal.path))
                continue;
            for (const CPlacedFile& file : journal.files)
                for (const std::string& named : {file.path, file.temporary, file.kept}) {
                    const std::string relative = named.empty() ? "" : RelativeToProgramFolder(named);
                    if (relative.empty())
                        continue;
                    const std::string key = MaskFileName(relative);
                    if (EntriesBelow(now.files, key) != EntriesBelow(once.files, key)) {
                        sweep.Find(what + ": the journal went, but " + relative +
                                   " is not as one start leaves it");
                        return;
                    }
                }
        }
    }

    // A start in the program folder `folder`, judged against one start after the kill.
    void JudgeStartAt(const std::string& folder, const std::string& what, const CCrashState& once) {
        std::string error;
        if (!OpenProgramFolderAt(folder, error)) {
            sweep.Find(what + ": the folder cannot be opened: " + error);
            return;
        }
        StartAfterRun();
        bench.JudgeState(what, bench.ReadState(""), once, false);
    }

    void JudgeMovedFolder(const CRecoveryPoint& point, const std::string& killed, const CCrashState& once) {
        if (!KillAt(point))
            return;
        const std::string moved = bench.app + ".moved";
        const std::string what = killed + ", the program folder moved, then a start there";
        std::error_code ignored;
        CloseProgramFolder();
        fs::remove_all(moved, ignored);
        fs::rename(bench.app, moved, ignored);
        JudgeStartAt(moved, what, once);
        CloseProgramFolder();
        fs::rename(moved, bench.app, ignored);
        std::string error;
        if (!OpenProgramFolderAt(bench.app, error))
            sweep.Find(what + ": the program folder cannot be opened again: " + error);
    }

    void JudgeCopiedFolder(const CRecoveryPoint& point, const std::string& killed, const CCrashState& once) {
        if (!KillAt(point))
            return;
        const std::string copy = bench.app + ".copy";
        const std::string what = killed + ", the program folder copied";
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        fs::copy(bench.app, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ignored);
        CloseProgramFolder();
        const std::map<std::string, std::string> original = ReadWholeFolder(bench.app);
        JudgeStartAt(copy, what + ", then a start in the copy", once);
        CloseProgramFolder();
        if (const std::string changed = FirstWholeFolderDifference(ReadWholeFolder(bench.app), original);
            !changed.empty())
            sweep.Find(what + ": the copy's start changed the original's " + changed);
        JudgeStartAt(bench.app, what + ", then a start in the original", once);
        fs::remove_all(copy, ignored);
    }

    std::function<std::string()> run;
    unsigned scenarios;
    CCrashBench bench;
    CSweep& sweep;
    std::vector<CRecoveryPoint> points;
};

}  // namespace

std::vector<CSweepFinding> SweepRecovery(const std::function<std::string()>& run, std::string& faultFreeReply,
                                         unsigned scenarios, const CSweepOptions& options,
                                         const std::string& databaseName) {
    CRecoverySweep sweep(run, scenarios, options, databaseName);
    return sweep.Sweep(faultFreeReply);
}
