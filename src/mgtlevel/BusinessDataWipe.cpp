/*
 * Empties the business data tables in six steps and, through a separate call, deletes the related
 * files. Each step answers a reply text, and the first that differs from kStepDone ends the run
 * and becomes the answer. The table names come from fixed lists, from codes stored in RE_RPT_DIV
 * and CK_CHECK, or from name patterns looked up in sqlite_master. The small helpers that clear
 * named tables follow another convention, the empty text for success, which the steps turn into
 * kStepDone.
 */
#include "mgtlevel/BusinessDataWipe.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "db/SqlText.h"
#include "env/ImportTempTables.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Files.h"

namespace {

const std::string kStepDone = BuildSuccessReply();
// A list of tables that cannot be read empties nothing: the wipe fails rather than pass for done.
const std::string kListUnread = BuildFailureReply("初始管理级别失败");

std::string ClearFailed(const std::string& table) {
    return BuildFailureReply("清空数据表" + table + "失败");
}

// "delete from" the table, the name quoted so that whatever the database holds names exactly it.
// The empty text on success, else the failure answer.
std::string ClearTable(const std::string& table, const std::string& label) {
    return GetSysEnv().deleteDB("delete from " + QuoteSqlName(table)) == 0 ? std::string()
                                                                           : ClearFailed(label);
}

// Empties the named tables in turn, stopping at the first that fails.
std::string ClearTables(std::initializer_list<const char*> tables) {
    for (const char* table : tables) {
        const std::string failed = ClearTable(table, table);
        if (!failed.empty())
            return failed;
    }
    return std::string();
}

// Empties every table the query on sqlite_master names, in the order returned.
std::string ClearTablesNamedBy(const std::string& namesSql) {
    RowList names;
    // The names are read in full before the first delete runs. No matching table is a success, as
    // the loop then has nothing to do.
    if (!GetSysEnv().tryGetRows(namesSql, names))
        return kListUnread;
    for (const StringList& row : names) {
        if (row.empty())
            continue;
        const std::string failed = ClearTable(row[0], row[0]);
        if (!failed.empty())
            return failed;
    }
    return kStepDone;
}

std::string ClearPartitionTables() {
    CGSysEnv& env = GetSysEnv();
    RowList codes;
    if (!env.tryGetRows("select CODE from RE_RPT_DIV", codes))
        return kListUnread;
    for (const StringList& row : codes) {
        const std::string code = row.empty() ? std::string() : row[0];
        std::string condition;
        for (const char* pattern :
             {"RI_%", "DA_%_CCHAR", "DA_%_NINT", "DA_%_NFLOAT", "CA_DA_%_CCHAR", "CA_DA_%_NINT",
              "CA_DA_%_NFLOAT", "DE_DA_%_CCHAR", "DE_DA_%_NINT", "DE_DA_%_NFLOAT", "ST_%_NINT"}) {
            std::string name = pattern;
            // Each pattern holds one percent sign, which gives way to the code: for R01,
            // DA_%_CCHAR becomes DA_R01_CCHAR. The eleven names are joined with "or", so one
            // look-up per partition finds those that exist.
            name.replace(name.find('%'), 1, code);
            condition += std::string(condition.empty() ? "" : " or ") + "NAME like " + QuoteSqlPattern(name);
        }
        const std::string cleared =
            ClearTablesNamedBy("select NAME from SQLITE_MASTER where TYPE='table' and (" + condition + " )");
        if (cleared != kStepDone)
            return cleared;
    }
    const std::string failed = ClearTables({"DE_DA_ALL", "AD_DATA_SYNC"});
    if (!failed.empty())
        return failed;
    // Set back only after the tables above are empty; a failure before this point leaves the
    // counter alone.
    if (env.updateDB("update KM_VID set MAX_VALUE=1") != 0)
        return BuildFailureReply("重置VID最大值失败");
    return kStepDone;
}

// Whether the table exists (`exists`); false when that cannot be read.
bool ReadTableExists(const std::string& table, bool& exists) {
    bool zero = true;
    // SQLite matches table names without regard to case, while = on text by default does not,
    // hence the nocase collation.
    const bool read = GetSysEnv().tryIsCountZero(
        "select count(*) from sqlite_master where type='table' and name=" + QuoteSqlText(table) +
            " collate nocase",
        zero);
    // A failed read leaves exists false, so the caller must look at the returned value first.
    exists = read && !zero;
    return read;
}

// A check whose result tables are missing has no results to clear and is passed over.
std::string ClearCheckResultTables() {
    RowList checks;
    if (!GetSysEnv().tryGetRows("select CHECK_CODE from CK_CHECK", checks))
        return kListUnread;
    for (const StringList& row : checks) {
        const std::string code = row.empty() ? std::string() : row[0];
        // Check C1 has the tables CK_VID_C1 and CK_VID_C1_content.
        for (const std::string& table : {"CK_VID_" + code, "CK_VID_" + code + "_content"}) {
            bool exists = false;
            if (!ReadTableExists(table, exists))
                return kListUnread;
            // A delete from a missing table would fail and end the whole wipe.
            if (!exists)
                continue;
            const std::string failed = ClearTable(table, table);
            if (!failed.empty())
                return failed;
        }
    }
    return kStepDone;
}

std::string ClearSummaryResultTables() {
    return ClearTablesNamedBy(
        "select name from sqlite_master where type='table' and ( name like 'SUMMARY_TABLE_INDEX_%' or name "
        "like 'SUMMARY_RESULT_X_%' or name like 'SUMMARY_TABLE_DATA_%' or name like 'SUMMARY_UNIT_INDEX_%' "
        "or "
        "name like 'SUMMARY_TABLE_SHOW_%')");
}

std::string ClearArchiveTables() {
    const std::string cleared = ClearTablesNamedBy(
        "select name from sqlite_master where type='table' and ( name like 'SARC_TABLE_XY_DESC_%' or name "
        "like 'SARC_RESULT_X_%' or name like 'SARC_TABLE_DATA_%' or name like 'SARC_UNIT_INDEX_%' or name "
        "like 'SARC_TABLE_SHOW_%')");
    if (cleared != kStepDone)
        return cleared;
    const std::string failed = ClearTables({"SARC_TABLE", "RL_SARC_TABLE_CLASS"});
    return failed.empty() ? kStepDone : failed;
}

std::string ClearExchangeTables() {
    const std::string failed =
        ClearTables({"EX_TASK_QUEUE", "EX_TABS_VAL_RPTCODE", "ex_tabs_val_rptlocked", "Ex_tabs_val_MgtLevel",
                     "ex_tabs_val_rptcode_file", "ex_tabs_validate_in", "ex_tabs_validate"});
    if (!failed.empty())
        return failed;
    // These tables are dropped, not emptied. If the error tables cannot be dropped, the temporary
    // ones are not tried.
    if (!DropAllImportErrorTables() || !DropAllImportTempTables())
        return kListUnread;
    return kStepDone;
}

std::string ClearQueryResultTables() {
    return ClearTablesNamedBy(
        "select name from sqlite_master where type='table' and name like 'QUERY_RESULT_%'");
}

}  // namespace

std::string WipeBusinessData() {
    // A new store needs its step in this list; nothing else calls the steps.
    for (std::string (*step)() : {ClearPartitionTables, ClearCheckResultTables, ClearSummaryResultTables,
                                  ClearArchiveTables, ClearExchangeTables, ClearQueryResultTables}) {
        const std::string answer = step();
        if (answer != kStepDone)
            return answer;
    }
    return kStepDone;
}

void DeleteBusinessDataFiles() {
    namespace fs = std::filesystem;
    const std::string app = CGSysEnv::GetAppPath();
    std::error_code error;
    const fs::path folder = fs::path(app) / "DB";
    StringList found;
    // The error_code overloads report file system errors instead of throwing: a missing folder
    // sets error and the loop never runs, and a failed increment ends it with the names found so
    // far.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The search pattern data3_*.db, matched without regard to case as the file search matched it.
        const std::string lower = ToLowerAscii(name);
        // Nine is the length of data3_.db, the shortest name that matches.
        if (lower.size() >= 9 && lower.starts_with("data3_") && lower.ends_with(".db"))
            found.push_back(entry->path().string());
    }
    // Deleted after the listing, since it is unspecified whether a directory iterator notices
    // changes made meanwhile. symlink_status does not follow links, so a link to a folder is
    // itself removed; a real folder is skipped because fs::remove would delete an empty one.
    for (const std::string& path : found) {
        // Folders and files in use stay.
        if (!fs::is_directory(fs::symlink_status(path, error)))
            fs::remove(path, error);
    }
    // Runs even when the DB folder could not be listed, as error is not tested here.
    for (const char* name : {"Tmp", "Model", "ReportData"})
        DeleteFolderTree(app + "/RuleTransfer/" + name + "/");
}
