#include "support/FaultSweep.h"

#include <sqlite3.h>
#include <zip.h>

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

// A column the code fills from the clock: two runs of one command differ there and nowhere else.
// `table` is a name or a pattern ('*' stands for any run of characters), matched, like the column,
// without regard to case; `when`, when given, picks the rows whose value is the clock's.
struct CClockColumn {
    const char* table;
    const char* column;
    const char* when = nullptr;
};

// Every column a writer fills with the time (found by its writers: GetCurrentTimeMs and the stamps
// made from it). Columns that only hold a time the user gave (a period's or a rule's dates, a
// formula's validity) or one copied from another row (a check list's modification times) are data.
constexpr CClockColumn kClockColumns[] = {
    {"AD_DATA_SYNC", "LAST_CLEAR"},
    {"CALC_FORMULA", "CREATE_TIME"},
    {"CALC_FORMULA", "COMPILE_TIME"},
    {"CALC_FORMULA", "MODIFY_TIME"},
    {"CALC_TASK_QUEUE", "TASK_ID"},  // a calculation run's task id is its start time
    {"CALC_TASK_QUEUE", "TASK_END_TIME"},
    {"CK_CHECK", "COMPILE_TIME"},
    {"CK_VID_*", "CHK_REFER_TIME"},
    {"CK_VID_*", "CHK_FINISH_TIME"},
    {"DA_*", "OPT"},
    {"DE_DA_ALL", "LAST_MODIFY"},
    {"EX_MODEL", "CREATE_TIME"},
    {"EX_MODEL", "LAST_MODIFY_TIME"},
    {"EX_TASK_QUEUE", "TASK_END_TIME"},
    {"IN_INDICATOR_SET", "LAST_MODIFY"},
    {"IN_INDICATOR_SET", "LAST_REFRESH"},
    {"IN_INDICATOR_SET2", "LAST_MODIFY"},
    {"IN_INDICATOR_SET2", "LAST_REFRESH"},
    {"IN_ISYS", "MODIFY_TIME"},
    {"QUERY_FORMULA_LOGIN", "EXEC_TIME"},
    {"RE_CHECKS_STATISTIC", "D_LAST_MODIFY"},
    {"RE_CHECKS_STATISTIC", "EXEC_TIME"},
    {"RE_FORM", "LAST_MODIFY"},
    {"RE_FORM2", "LAST_MODIFY"},
    {"RE_FORM_STATISTIC", "STAT_TIME"},
    {"RE_REPEAT_CODES_STATISTIC", "EXEC_TIME"},
    {"RE_REPEAT_CODES_STATISTIC", "CREATE_TIME"},
    {"RE_RPT_DIV", "DIV_TIME"},
    {"RE_RULE", "MODIFY_TIME"},
    {"RE_STATISTIC_INSPECT", "MODIFY_TIME"},
    {"RE_TAB_TYPE", "LAST_MODIFY"},
    {"RI_*", "LAST_MODIFY"},
    {"RI_*", "CREAT_TIME"},
    {"RL_ROLE_RIGHT_CLS", "LAST_MODIFY"},
    {"SARC_TABLE", "PUBLISH_TIME"},
    {"ST_*_NINT", "VAL", "SID=99 and YID in (3,4)"},  // the time rows of a report's state
    {"SUMMARY_TABLE", "CREATE_TIME"},
    {"SUMMARY_TABLE", "COMPILE_TIME"},
    {"SUMMARY_TABLE_INDEX_*", "CREATE_TIME"},
    {"SUMMARY_TABLE_INDEX_*", "SUM_TIME"},
    {"US_SPECIALITY", "CREATE_TIME"},
};

// Texts that carry a stamp of the clock inside them: a file's name, a task's description.
constexpr CClockColumn kStampedTexts[] = {
    {"EX_TASK_QUEUE", "UPLOAD_FILE"},   {"EX_TASK_QUEUE", "DESC_GUIDE"}, {"EX_TASK_QUEUE", "INIT_GUIDE"},
    {"EX_TASK_QUEUE", "IMPORT_REPORT"}, {"EX_TASK_QUEUE", "EXC_REPORT"},
};

bool EqualsNoCase(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// Whether the name matches the pattern, '*' standing for any run of characters.
bool MatchesName(const char* pattern, const char* name) {
    if (*pattern == '*')
        return MatchesName(pattern + 1, name) || (*name && MatchesName(pattern, name + 1));
    if (!*pattern || !*name)
        return !*pattern && !*name;
    return EqualsNoCase(*pattern, *name) && MatchesName(pattern + 1, name + 1);
}

template <size_t N>
const CClockColumn* FindColumn(const CClockColumn (&list)[N], const std::string& table,
                               const std::string& column) {
    for (const CClockColumn& entry : list)
        if (MatchesName(entry.column, column.c_str()) && MatchesName(entry.table, table.c_str()))
            return &entry;
    return nullptr;
}

// Tables left out of the comparison: the temporary-file registry lists what a run wrote, not data.
bool IsLeftOut(const std::string& table) {
    return table == "DE_FILELIST";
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

std::string CellText(sqlite3_stmt* statement, int column, bool stamped) {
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
            const std::string value(text ? text : "",
                                    static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            return "t" + (stamped ? MaskClockValues(value) : value);
        }
    }
}

// The rows of one query, each its cells joined, the stamps inside the `stamped` columns masked; false
// when it fails.
bool ReadRows(sqlite3* connection, const std::string& sql, std::vector<std::string>& rows,
              const std::set<int>& stamped = {}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            row += CellText(statement, c, stamped.count(c) != 0) + "\x1f";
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
        // A clock column reads as a mark where it holds a value, so a time left out still shows.
        std::string select;
        std::set<int> stamped;
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string bare = columns[c].substr(1, columns[c].size() - 2);
            const std::string column = QuoteName(bare);
            select += c ? "," : "";
            if (const CClockColumn* clock = FindColumn(kClockColumns, name, bare))
                select += "case when " + column + " is not null and (" + (clock->when ? clock->when : "1") +
                          ") then 'clock' else " + column + " end";
            else
                select += column;
            if (FindColumn(kStampedTexts, name, bare))
                stamped.insert(static_cast<int>(c));
        }
        std::vector<std::string> rows;
        if (!ReadRows(connection, "select " + select + " from " + QuoteName(name), rows, stamped))
            print += "table " + name + " unreadable\n";
        std::sort(rows.begin(), rows.end());
        print += "table " + name + " " + std::to_string(rows.size()) + "\n";
        for (const std::string& row : rows)
            print += "  " + row + "\n";
    }
    sqlite3_close_v2(connection);
    return print;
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
    if (env.isInTransaction() || env.isTransactionLost())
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

// The files of the program folder as a run leaves them: names and contents with the clock's values
// masked, a zip (a package, a workbook) read member by member.
std::map<std::string, std::string> ReadRunFiles() {
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : ReadProgramFiles()) {
        std::string members;
        files[MaskClockValues(path)] = ReadZipMembers(bytes, members) ? members : MaskClockValues(bytes);
    }
    return files;
}

// The first file two readings differ in, to say what a run wrote wrong.
std::string FirstFileDifference(const std::map<std::string, std::string>& found,
                                const std::map<std::string, std::string>& expected) {
    for (const auto& [path, content] : found) {
        auto other = expected.find(path);
        if (other == expected.end())
            return "the file " + path + " was written";
        if (other->second != content)
            return "the file " + path + " differs";
    }
    for (const auto& [path, content] : expected)
        if (!found.count(path))
            return "the file " + path + " is missing";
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

// What the fault-free run left, for the faulted runs to be judged against.
struct CRunResult {
    std::string reply;
    std::string database;
    std::map<std::string, std::string> files;
};

// The findings of one faulted run that answered `reply` and left `after` in the main database.
void JudgeFaultedRun(const std::string& fault, const std::string& reply, const std::string& after,
                     const std::string& before, const std::map<std::string, std::string>& filesBefore,
                     const std::vector<std::string>& commitPrints, const CRunMarksJudge& runMarks,
                     const CRunResult& faultFree, std::vector<CSweepFinding>& findings) {
    if (IsSuccess(reply)) {
        if (MaskClockValues(reply) != MaskClockValues(faultFree.reply))
            findings.push_back({fault + ": the reply " + reply +
                                " is a success but not the fault-free run's " + faultFree.reply});
        if (after != faultFree.database)
            findings.push_back({fault + ": the reply " + reply +
                                " is a success but the database is not as a fault-free run leaves it: " +
                                FirstDifference(after, faultFree.database)});
        const std::string files = FirstFileDifference(ReadRunFiles(), faultFree.files);
        if (!files.empty())
            findings.push_back(
                {fault + ": the reply " + reply +
                 " is a success but the files are not as a fault-free run leaves them: " + files});
        return;
    }
    std::string value, faultFreeValue;
    GetJsonPathValue(value, "value#", reply, 1);
    GetJsonPathValue(faultFreeValue, "value#", faultFree.reply, 1);
    if (!value.empty() && value == faultFreeValue && IsSuccess(faultFree.reply))
        findings.push_back({fault + ": the failure reply " + reply + " carries the success text"});
    // A failed run's marks are written after its roll-back; no queue row of it may stay.
    const bool asBefore = after == before ||
                          std::find(commitPrints.begin(), commitPrints.end(), after) != commitPrints.end() ||
                          runMarks.IsRememberedButMarks();
    if (const std::string left = runMarks.ListLeftQueueRows(); !left.empty())
        findings.push_back(
            {fault + ": the reply " + reply + " is a failure but it left queued or running " + left});
    if (!asBefore)
        findings.push_back({fault + ": the reply " + reply +
                            " is a failure but the database changed: " + FirstDifference(after, before)});
    else if (ReadProgramFiles() != filesBefore)
        findings.push_back({fault + ": the reply " + reply + " is a failure but files were put in place"});
}

}  // namespace

std::vector<CSweepFinding> SweepStatementFaults(const std::function<std::string()>& run,
                                                std::string& faultFreeReply, size_t mostFindings) {
    std::vector<CSweepFinding> findings;
    const std::string file = GetSysEnv().connection.GetFilePath();
    CFixtureSnapshot snapshot;
    const std::string before = FingerprintMainDatabase();
    const std::map<std::string, std::string> filesBefore = ReadProgramFiles();
    CRunMarksJudge runMarks;
    runMarks.RememberBefore();

    std::vector<std::string> commitPrints;
    g_commitPrints = &commitPrints;
    g_runMarks = &runMarks;
    ObserveStatementFaultCommits(RecordCommit);
    ArmStatementFault(file, 0, StatementFault::IoError);
    CRunResult faultFree;
    faultFree.reply = run();
    const long long statements = DisarmStatementFault();
    g_commitPrints = nullptr;
    g_runMarks = nullptr;
    ObserveStatementFaultCommits(nullptr);
    for (const std::string& problem : JudgeLeftState())
        findings.push_back({"the fault-free run answered " + faultFree.reply + " but " + problem});
    faultFree.database = FingerprintMainDatabase();
    faultFree.files = ReadRunFiles();
    faultFreeReply = faultFree.reply;
    if (std::getenv("TABRON_SWEEP_TRACE"))
        std::fprintf(stderr, "sweep: %lld statements; fault-free reply %s\n", statements,
                     faultFree.reply.c_str());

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
            if (std::getenv("TABRON_SWEEP_TRACE"))
                std::fprintf(stderr, "sweep: %s at %lld: %s\n",
                             kind == StatementFault::IoError ? "io" : "full", k, reply.c_str());
            const std::string fault =
                std::string(kind == StatementFault::IoError ? "I/O error" : "full disk") + " at statement " +
                std::to_string(k) + " of " + std::to_string(statements);
            JudgeFaultedRun(fault, reply, FingerprintMainDatabase(), before, filesBefore, commitPrints,
                            runMarks, faultFree, findings);
            for (const std::string& problem : JudgeLeftState())
                findings.push_back({fault + ": the reply " + reply + " but " + problem});
        }
    }
    // The state a fault-free run leaves, for what the caller checks next.
    if (!snapshot.Restore(error))
        findings.push_back({error});
    faultFreeReply = run();
    return findings;
}
