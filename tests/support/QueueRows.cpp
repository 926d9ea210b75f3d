/*
 * Lists the rows that runs leave queued or failed in the main database, and judges a failed run by
 * comparing fingerprints with its marks masked. Both listings go through one reader, ListRunRows,
 * which asks a callback for the query of each run table. CRunMarksJudge holds the state between
 * calls: RememberBefore comes first, then RememberCommit at each commit, then KeepOnlyCommits if
 * wanted. Only after that do its two questions about the failed run have something to compare
 * with.
 */
#include "support/QueueRows.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "env/SysEnv.h"
#include "support/FaultSweep.h"

namespace fs = std::filesystem;

namespace {

// The run tables of a database: the summary indexes and the check lists, each with its state column.
constexpr const char* kRunTables =
    "select m.name, c.name from sqlite_master m, pragma_table_info(m.name) c where m.type='table' and "
    "((m.name glob 'SUMMARY_TABLE_INDEX_*' and c.name='EXEC_STATE') or (m.name glob 'CK_VID_*' and "
    "c.name='CHECK_FLAG')) order by m.name";

// Gives every cell as text, with NULL as an empty string. A statement that cannot be prepared
// gives one row holding its SQL, so the trouble shows up in the listing and does not pass for an
// empty table.
std::vector<std::vector<std::string>> Query(sqlite3* connection, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return {{"unreadable: " + sql}};
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            row.emplace_back(text ? text : "");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

// Doubles each quote inside the name, as SQL asks of a quoted identifier: a"b becomes "a""b".
std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// rfind with position 0 can match only at the start, so this is a prefix test that does not search
// the rest of the name.
bool IsSummaryIndex(const std::string& table) {
    return table.rfind("SUMMARY_TABLE_INDEX_", 0) == 0;
}

// The main database's fingerprint, taken of a copy on which the statements have run.
std::string FingerprintCopyAfter(const std::function<void(sqlite3*)>& mask) {
    // The process id keeps test processes running side by side from sharing one copy. A copy left
    // by an earlier process with the same id is removed before use.
    const fs::path copy =
        fs::temp_directory_path() / ("tabron_run_marks_" + std::to_string(getpid()) + ".db");
    fs::remove(copy);
    sqlite3 *from = nullptr, *to = nullptr;
    sqlite3_open_v2(GetSysEnv().connection.GetFilePath().c_str(), &from, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(copy.string().c_str(), &to);
    sqlite3_busy_timeout(from, 60000);
    // A step of -1 copies all remaining pages in one go.
    if (sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main")) {
        sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
    }
    sqlite3_close_v2(from);
    // The statements run on the copy alone, and it is closed before its file is fingerprinted, so
    // the main database keeps its marks.
    mask(to);
    sqlite3_close_v2(to);
    std::string print = FingerprintDatabaseFile(copy.string());
    fs::remove(copy);
    return print;
}

// Clears the marks on every check, failed or not, so two databases that differ only in them come
// out alike.
void MaskCheckMarks(sqlite3* copy) {
    sqlite3_exec(copy, "update CK_CHECK set CHECK_STATE=NULL, ERROR_MSG=NULL", nullptr, nullptr, nullptr);
}

// The main database's fingerprint with the queue states and failure marks masked. They are masked
// whatever they hold: a failed run marks -3 a row it found done as well as one it queued.
std::string FingerprintWithoutRunMarks() {
    return FingerprintDatabaseFile(GetSysEnv().connection.GetFilePath(), true);
}

}  // namespace

// Names are compared with their exact case, as glob does in kRunTables. CHECK_FLAG counts in
// CK_VID_7, for example, but not in CK_CHECK.
bool IsRunMarkColumn(const std::string& table, const std::string& column) {
    if (IsSummaryIndex(table))
        return column == "EXEC_STATE" || column == "ERROR_MSG" || column == "SUM_TIME";
    if (table == "CK_CHECK")
        return column == "CHECK_STATE" || column == "ERROR_MSG";
    return table.rfind("CK_VID_", 0) == 0 && column == "CHECK_FLAG";
}

// Sees only the table and column, not the row, so limiting the answer to certain rows of the queue
// is left to the caller.
bool IsPackageJobMarkColumn(const std::string& table, const std::string& column) {
    return table == "EX_TASK_QUEUE" && (column == "STATE" || column == "EXE_STATE" || column == "EXC_REPORT");
}

// The condition is given only if the table really has the column. NULL is asked for by name
// because NULL not in (2,-3) is itself NULL in SQL, and rows without a flag would be dropped too.
std::string RunMarkRowsLeftOut(const std::string& table, const std::vector<std::string>& columns) {
    for (const std::string& column : columns)
        if (column == "CHECK_FLAG" && IsRunMarkColumn(table, column))
            return " where CHECK_FLAG is null or CHECK_FLAG not in (2,-3)";
    return std::string();
}

std::string FingerprintWithoutCheckMarks() {
    return FingerprintCopyAfter(MaskCheckMarks);
}

namespace {

// The rows that `select` (a run table's name to its query, empty for none) finds in the main database's
// run tables and in CK_CHECK, each its table and its cells, sorted.
std::vector<std::string> ListRunRows(const std::function<std::string(const std::string&)>& select) {
    // SQLite usually hands out a connection even when opening fails, so it is closed on that path
    // as well. The failure comes back as a row, which keeps it from looking like a database
    // without runs.
    sqlite3* connection = nullptr;
    std::vector<std::string> listing;
    if (sqlite3_open_v2(GetSysEnv().connection.GetFilePath().c_str(), &connection, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(connection);
        return {"the main database cannot be opened"};
    }
    sqlite3_busy_timeout(connection, 60000);
    std::vector<std::vector<std::string>> tables = Query(connection, kRunTables);
    // CK_CHECK matches neither name pattern of kRunTables, so it is added by hand.
    tables.push_back({"CK_CHECK"});
    for (const auto& table : tables) {
        const std::string sql = table.empty() ? std::string() : select(table[0]);
        if (sql.empty())
            continue;
        for (const auto& row : Query(connection, sql)) {
            // A check list's row with ID 12 and flag 2 becomes "CK_VID_7 12 2".
            std::string line = table[0];
            for (const std::string& cell : row)
                line += " " + cell;
            listing.push_back(line);
        }
    }
    sqlite3_close_v2(connection);
    std::sort(listing.begin(), listing.end());
    return listing;
}

}  // namespace

// CK_CHECK holds no queue state and is passed over.
std::vector<std::string> ListQueuedRunRows() {
    return ListRunRows([](const std::string& table) -> std::string {
        if (table == "CK_CHECK")
            return "";
        return IsSummaryIndex(table)
                   ? "select TABLE_CODE, EXEC_STATE from " + Quoted(table) + " where EXEC_STATE in (0,2)"
                   : "select ID, CHECK_FLAG from " + Quoted(table) + " where CHECK_FLAG=2";
    });
}

// Check lists are passed over here, since a failed check is read from CK_CHECK, where its message
// stands.
std::vector<std::string> ListFailedRunRows() {
    return ListRunRows([](const std::string& table) -> std::string {
        if (table == "CK_CHECK")
            return "select CHECK_CODE, ERROR_MSG from CK_CHECK where CHECK_STATE=-3";
        return IsSummaryIndex(table)
                   ? "select TABLE_CODE, ERROR_MSG from " + Quoted(table) + " where EXEC_STATE=-3"
                   : "";
    });
}

// Must come before any RememberCommit: the first fingerprint is taken as the state before the
// command, which leaves commit n at index n.
void CRunMarksJudge::RememberBefore() {
    remembered.push_back(FingerprintWithoutRunMarks());
    queuedBefore = ListQueuedRunRows();
}

void CRunMarksJudge::RememberCommit() {
    remembered.push_back(FingerprintWithoutRunMarks());
}

// Index 0 is kept whatever the stops are. With the start and three commits remembered, stops {1,3}
// leave the start and commits 1 and 3. Afterwards the positions no longer match the commit
// numbers, so a second call would pick by the wrong ones.
void CRunMarksJudge::KeepOnlyCommits(const std::vector<int>& stops) {
    std::vector<std::string> kept;
    for (size_t k = 0; k < remembered.size(); ++k)
        if (k == 0 || std::find(stops.begin(), stops.end(), static_cast<int>(k)) != stops.end())
            kept.push_back(remembered[k]);
    remembered = std::move(kept);
}

bool CRunMarksJudge::IsRememberedButMarks() const {
    return std::find(remembered.begin(), remembered.end(), FingerprintWithoutRunMarks()) != remembered.end();
}

// Rows are compared as whole lines, state included. A summary table at state 0 before the command
// and at 2 after it is therefore listed as left, while a row unchanged since then is not.
std::string CRunMarksJudge::ListLeftQueueRows() const {
    std::string left;
    for (const std::string& row : ListQueuedRunRows())
        if (std::find(queuedBefore.begin(), queuedBefore.end(), row) == queuedBefore.end())
            left += (left.empty() ? "" : "; ") + row;
    return left;
}
