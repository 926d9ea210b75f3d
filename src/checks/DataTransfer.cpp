#include "checks/DataTransfer.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "db/CppSQLite3.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/LuaRun.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/Text.h"
#include "util/TextReplace.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGuideFile = "trans_guide.lua";
constexpr const char* kFilesFailed = "生成数据文件失败";
constexpr const char* kGuideFailed = "生成数据同步向导文件失败";
constexpr const char* kSyncTimesFailed = "获取同步数据库中该表种各报告期的最后修改时间失败";
constexpr const char* kMainFailed = "数据同步：生成main.lua文件失败";

std::string FormatTime(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The first cell of a query as a number (0 for no row or NULL); false when the statement failed, so
// that a failed read never passes for "nothing changed".
bool ReadNumber(const std::string& sql, double& value, bool* found = nullptr) {
    RowList rows;
    const bool ran = GetSysEnv().tryGetRows(sql, rows);
    if (found)
        *found = !rows.empty();
    value = rows.empty() || rows[0].empty() ? 0.0 : std::atof(rows[0][0].c_str());
    return ran;
}

std::string Condition(double lastTime) {
    return lastTime > 0 ? FormatTime("and LAST_MODIFY>%.1f", lastTime) : std::string();
}

// The entries' values go into table names and the guide bare: only whole numbers and period codes.
bool IsPlainEntry(const std::string& tabTypeId, const std::string& period) {
    return IsIntegerText(tabTypeId) && IsPeriodCodeText(period);
}

std::string IndexFilter(const std::string& tabTypeId, const std::string& period,
                        const std::string& condition) {
    return "where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) + " and PERIOD=" + QuoteSqlText(period) + " " +
           condition;
}

bool SplitFieldTypes(const std::string& tabTypeId, StringList& numeric, StringList& character) {
    StringList types;
    if (!GetTabTypeFieldTypes(tabTypeId, types))
        return false;
    for (const std::string& type : types) {
        // The type names a table: letters, digits and "_" only.
        if (type.empty() ||
            type.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
                std::string::npos)
            continue;
        if (type[0] == 'N' || type[0] == 'n')
            numeric.push_back(type);
        else if (type[0] == 'C' || type[0] == 'c')
            character.push_back(type);
    }
    return true;
}

void Log(const char* label, const char* depth) {
    GetSysEnv().TimeCostRecord(label, depth);
}

std::string BasePath(const std::string& taskId, const std::string& tabTypeId, const std::string& period) {
    return GetTransferFolder() + "tmp_" + taskId + "_" + tabTypeId + "_" + period;
}

std::string LuaList(const StringList& values) {
    std::string text;
    for (const std::string& value : values)
        text += (text.empty() ? "" : ",") + QuoteLuaString(value);
    return "{" + text + "}";
}

// The guide members naming the changed cells of one table type and period, which the script copies
// from the main database: the partitions, the number and text data types, the change time after which
// a report counts as changed (0: every report) and, for a batch of a large partition, its window. The
// steps log under the labels of the data files they replace: the number part and the text part of the
// cells, or "before exportFileEx" and "after exportFileEx" around each part of a batch.
bool DescribeChangedCells(const std::string& tabTypeId, double lastTime, const StringList& partitions,
                          const std::string& window, std::string& members) {
    StringList numeric, character;
    if (!SplitFieldTypes(tabTypeId, numeric, character))
        return false;
    const bool batch = !window.empty();
    const char* depth = "-- -- -- -- -- GeneTranDataTxtNotDiv";
    Log(batch ? "before exportFileEx" : "执行exportFileEx：生成数据文件1开始", batch ? "" : depth);
    members = ",parts=" + LuaList(partitions) + ",numbers=" + LuaList(numeric);
    if (lastTime > 0)
        members += ",after=" + QuoteLuaString(FormatTime("%.1f", lastTime));
    members += window;
    if (batch)
        Log("after exportFileEx", "");
    else
        Log("执行exportFileEx：生成数据文件1结束", depth);
    if (!character.empty()) {
        Log(batch ? "before exportFileEx" : "执行exportFileEx：生成数据文件2开始", batch ? "" : depth);
        members += ",texts=" + LuaList(character);
        if (batch)
            Log("after exportFileEx", "");
    }
    return true;
}

bool GeneDelFile(const std::string& tabTypeId, const std::string& period, const std::string& taskId,
                 const std::string& condition) {
    if (condition.empty())
        return true;
    const std::string path = BasePath(taskId, tabTypeId, period) + "_Delind.txt";
    return GetSysEnv().ReDeleteTempPathOrFile(path, 0) == 1 &&
           ExportRunRows("select VID from DE_DA_ALL where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) +
                             " and PERIOD=" + QuoteSqlText(period) + " " + condition,
                         path);
}

struct TransferEntry {
    std::string tabTypeId, period, formCode;
    StringList partitions;
    // The partitions holding reports changed since lastTime: the others add nothing to the files.
    StringList changedPartitions;
    double lastTime = 0, lastDeleteTime = 0;
    // Whether the script run of these partitions completes the copy of the table type and period (no
    // batch of a large partition follows it): only that run writes its synchronisation times.
    bool completes = true;
};

struct GuideEntries {
    std::string data, update;
    // Whether the update entry tells the script to remove the reports of the deleted-report file.
    bool hasDelete = false;
};

// The data entry of one table type and period, with the members naming its changed cells.
std::string DataEntry(const TransferEntry& entry, const std::string& cells) {
    return "\n{tabID=" + entry.tabTypeId + ",report=" + entry.period +
           ",tabstyle=" + QuoteLuaString(entry.formCode) + ",files={[1]=0,[2]=1}" + cells + "}";
}

// The synchronisation decision and the update entry of one table type and period, for the first script
// run of this transfer that copies it (it empties the copy or removes the deleted reports) and for the
// last (it writes the synchronisation times, in the transaction that completes the copy; a run that
// empties the copy and is not the last sets them to 0, so that the next transfer after a failed later
// run copies every report again).
std::string ComTranDataAndUpdata(const TransferEntry& entry, GuideEntries& entries, std::string& clearAll,
                                 bool first, bool last) {
    double clearTime = 0;
    if ((first || last) && !ReadNumber(" select max(LAST_CLEAR) from AD_DATA_SYNC", clearTime))
        return BuildFailureReply(kSyncTimesFailed);
    clearAll = first && entry.lastDeleteTime != clearTime ? "true" : "false";
    double changeTime = 0, deleteTime = 0;
    if (first || last) {
        const char* depth = "-- -- -- -- --ComTranDataAndUpdata";
        Log("GetMaxTimeForTabTypePeriod开始", depth);
        const bool changeRead = GetMaxTimeForTabTypePeriod(entry.tabTypeId, entry.period, changeTime);
        Log("GetMaxTimeForTabTypePeriod结束", depth);
        if (!changeRead)
            return BuildFailureReply(kSyncTimesFailed);
        bool found = false;
        Log("GetMaxDelTime开始", depth);
        const bool deleteRead = ReadNumber(
            " select max(LAST_MODIFY) from DE_DA_ALL where TAB_TYPE_ID=" + QuoteSqlText(entry.tabTypeId) +
                " and PERIOD=" + QuoteSqlText(entry.period),
            deleteTime, &found);
        Log("GetMaxDelTime结束", depth);
        if (!deleteRead || !found)
            return BuildFailureReply("判断表种报告期自上次数据同步之后是否有删除报表失败");
    }
    const std::string hasDelete =
        first && entry.lastTime > 0 && entry.lastTime < deleteTime && clearAll == "false" ? "true" : "false";
    const double lastDelete = last ? clearTime : 0;
    const double upTime = last ? std::max(changeTime, deleteTime) : 0;
    entries.hasDelete = hasDelete == "true";
    entries.update = "\n{tabID=" + entry.tabTypeId + ",report=" + entry.period +
                     ",tabstyle=" + QuoteLuaString(entry.formCode) + ",uptime=" + FormatTime("%f", upTime) +
                     ",hasdelete=\"" + hasDelete + "\",lastdeletetime=" + FormatTime("%f", lastDelete) +
                     ",clearAllData=\"" + clearAll + "\"}";
    return BuildSuccessReply();
}

std::string TransferPrepare(const std::string& taskId, const TransferEntry& entry, GuideEntries& entries) {
    const char* depth = "-- -- -- -- TransferPrepare";
    std::string clearAll;
    Log("ComTranDataAndUpdata开始", depth);
    const std::string reply = ComTranDataAndUpdata(entry, entries, clearAll, true, entry.completes);
    Log("ComTranDataAndUpdata结束", depth);
    if (reply != BuildSuccessReply())
        return reply;
    const bool incremental = clearAll == "false";
    const std::string condition = incremental ? Condition(entry.lastTime) : std::string();
    Log("GeneTranDataTxtNotDiv开始", depth);
    std::string cells;
    const bool described =
        DescribeChangedCells(entry.tabTypeId, incremental ? entry.lastTime : 0,
                             incremental ? entry.changedPartitions : entry.partitions, "", cells);
    Log("GeneTranDataTxtNotDiv结束", depth);
    if (!described)
        return BuildFailureReply(kFilesFailed);
    entries.data = DataEntry(entry, cells);
    Log("GeneDelFile开始", depth);
    // The script reads the deleted reports only when told there are some: without, no file (and none of
    // its syncs) is needed.
    const bool delFileWritten =
        !entries.hasDelete || GeneDelFile(entry.tabTypeId, entry.period, taskId, condition);
    Log("GeneDelFile结束", depth);
    if (!delFileWritten)
        return BuildFailureReply(kFilesFailed);
    return BuildSuccessReply();
}

// The times of the copies; a copy without its row (or a database without the table) has none. False
// when a read failed: times taken for none would copy every report without removing the deleted ones.
bool GetLuaSyncTimes(std::vector<TransferEntry>& entries) {
    CDatabaseHolder db;
    if (!db.openDB(CGSysEnv::GetAppPath() + "/" + GetLuaDataDbName()))
        return false;
    // A data database the script has not filled yet has no times: everything is to be transferred.
    // One whose times cannot be read is no such database.
    bool synchronised = false;
    if (!db.tryHasRow("select 1 from sqlite_master where type='table' and upper(name)='AD_DATA_SYNC'",
                      synchronised)) {
        db.closeDB();
        return false;
    }
    for (TransferEntry& entry : entries) {
        RowList rows;
        if (synchronised &&
            !db.tryGetRows(" select LAST_TIME,LAST_DELETE_TIME from AD_DATA_SYNC where TAB_TABLE_ID=" +
                               QuoteSqlText(entry.tabTypeId) + " and PERIOD=" + QuoteSqlText(entry.period),
                           rows)) {
            db.closeDB();
            return false;
        }
        if (!rows.empty() && rows[0].size() >= 2) {
            entry.lastTime = std::atof(rows[0][0].c_str());
            entry.lastDeleteTime = std::atof(rows[0][1].c_str());
        }
    }
    db.closeDB();
    return true;
}

std::string WriteGuide(const std::string& checkListLine, const std::string& taskId, const std::string& data,
                       const std::string& update) {
    const std::string guide =
        "guide={\nworkpath=main_workpath," + checkListLine + "\ntaskID=" + taskId +
        ",\nDBname=" + QuoteLuaString(GetLuaDataDbName()) +
        ",\nbasedata=\"DB/tabron.db\",\nupdateIndicator=\"false\",\nupdateReformTime=\"false\","
        "\nformulaUpdate=\"true\",\ndata={" +
        data + "\n},\nupdatedata={" + update + "\n}\n}";
    // Registered before it is written: a run that fails leaves no guide behind.
    const std::string path = GetTransferFolder() + kGuideFile;
    return GetSysEnv().ReDeleteTempPathOrFile(path, 0) == 1 && WriteUtf8ScratchFile(path, guide) == 1
               ? BuildSuccessReply()
               : BuildFailureReply(kGuideFailed);
}

std::string InvokeLuaTransfer() {
    CGSysEnv& env = GetSysEnv();
    const char* depth = "-- -- -- -- InvokeLuaTransfer";
    Log("InvokeLuaTransfer开始", depth);
    const std::string folder = GetTransferFolder();
    if (env.ReDeleteTempPathOrFile(folder + "main.lua", 0) != 1)
        return BuildFailureReply(kMainFailed);
    // The script reads the main database: what the caller wrote so far must be there for it. Later
    // runs rely on this commit. A transaction the engine already rolled back has nothing to commit,
    // and the caller's work is gone with it.
    if (env.isTransactionLost() ||
        (env.isInTransaction() && (env.commitTransaction() != 0 || env.beginTransaction() != 0)))
        return BuildFailureReply("数据同步：提交事务失败");
    std::string script;
    if (!ReadScriptText(folder + "test1_main.lua", script))
        return BuildFailureReply(kMainFailed);
    const std::string main =
        BuildLuaAssignments({{"main_indexfilename", kGuideFile}, {"main_workpath", folder}}) + script;
    if (WriteUtf8ScratchFile(folder + "main.lua", main) != 1)
        return BuildFailureReply(kMainFailed);
    Log("数据同步调用lua开始", depth);
    const LuaRunOutcome run =
        RunLuaFile(folder + "main.lua", true, {}, {{-2, LuaResultKind::Truth}, {-1, LuaResultKind::Text}});
    Log("数据同步调用lua结束", depth);
    if (run.failed)
        return BuildFailureReply("数据同步出现错误：" + run.errorText);
    if (run.truths.at(0) && run.texts.at(0).empty())
        return BuildSuccessReply();
    return BuildFailureReply("数据同步出现错误：" + PrepareLuaErrorText(run.texts.at(0)));
}

std::string JoinEntries(const std::vector<GuideEntries>& entries, std::string GuideEntries::*member) {
    std::string text;
    for (const GuideEntries& entry : entries)
        text += (text.empty() ? "" : ",") + entry.*member;
    return text;
}

}  // namespace

std::string GetTransferFolder() {
    return CGSysEnv::GetAppPath() + "/transfer/";
}

std::string GetLuaDataDbName() {
    return "DB/data3_" + GetSysEnv().GetSpecCode() + ".db";
}

bool ReadScriptText(const std::string& path, std::string& text) {
    if (!ReadFileBytes(path, text))
        return false;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return true;
}

bool ExportRunRows(const std::string& sql, const std::string& path) {
    if (GetSysEnv().exportQueryToFile(sql, path, "\t", true, false, false, false) == 0)
        return true;
    NoteFileFault();
    return false;
}

bool RegisterRunFilesByPrefix(const std::string& folder, const std::string& prefix) {
    CGSysEnv& env = GetSysEnv();
    bool registered = true;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A folder that cannot be listed could hide a file of the run.
    if (error)
        return false;
    while (entries != fs::directory_iterator()) {
        const std::string name = entries->path().filename().string();
        if (name.rfind(prefix, 0) == 0 && env.ReDeleteTempPathOrFile(folder + name, 0) != 1) {
            std::error_code removal;
            fs::remove(entries->path(), removal);
            registered = false;
        }
        if (entries.increment(error); error)
            return false;
    }
    return registered;
}

long long& TransferReportLimit() {
    static long long limit = 1000000000LL;
    return limit;
}

bool GetMaxTimeForTabTypePeriod(const std::string& tabTypeId, const std::string& period, double& time) {
    time = 0;
    RowList codes;
    if (!GetSysEnv().tryGetRows(" select CODE from RE_RPT_DIV where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) +
                                    " and PERIOD=" + QuoteSqlText(period),
                                codes))
        return false;
    std::string pieces;
    for (const StringList& code : codes) {
        if (code.empty() || !IsIntegerText(code[0]))
            continue;
        pieces += std::string(pieces.empty() ? "" : " union") +
                  " select max(LAST_MODIFY) as LAST_TIME from RI_" + code[0] +
                  " where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) + " and PERIOD=" + QuoteSqlText(period);
    }
    if (pieces.empty())
        return true;
    return ReadNumber(" select max(LAST_TIME) from (" + pieces + ") where LAST_TIME is NOT NULL ", time);
}

std::string RunDataTransfer(const std::string& taskId, int checkList, const StringList& tabTypeIds,
                            const StringList& periods, const StringList& formCodes) {
    if (!IsIntegerText(taskId) || tabTypeIds.size() != periods.size() ||
        tabTypeIds.size() != formCodes.size())
        return BuildFailureReply();
    // The speciality names the Lua data database's file: no folder may hide in it.
    const std::string spec = GetSysEnv().GetSpecCode();
    if (spec.empty() || spec.find_first_of("/\\:\"'") != std::string::npos ||
        spec.find("..") != std::string::npos)
        return BuildFailureReply("获取同步数据库中该表种各报告期的最后修改时间失败");
    const std::string lastList = checkList ? "\nchecklist=\"chk_list\"," : "";
    const std::string otherList = checkList ? "\nchecklist=\"chk_list_tmp\"," : "";
    std::vector<TransferEntry> entries;
    for (size_t i = 0; i < tabTypeIds.size(); ++i) {
        if (!IsPlainEntry(tabTypeIds[i], periods[i]))
            return BuildFailureReply();
        TransferEntry entry;
        entry.tabTypeId = tabTypeIds[i];
        entry.period = periods[i];
        entry.formCode = formCodes[i];
        entries.push_back(entry);
    }
    MakeDirectoryPath(GetTransferFolder());
    CGSysEnv& env = GetSysEnv();
    const char* depth = "-- -- -- ExeTransfer";
    env.TimeCostRecord("获取lua同步数据库中该表种各报告期的最后修改时间、清理时间开始", depth);
    const bool timesRead = GetLuaSyncTimes(entries);
    env.TimeCostRecord("获取lua同步数据库中该表种各报告期的最后修改时间、清理时间结束", depth);
    if (!timesRead)
        return BuildFailureReply("获取同步数据库中该表种各报告期的最后修改时间失败");
    // A copy answering to an older clear of the deletion log is emptied and filled again: all its
    // reports count, so that the batches of a large partition bring them all back.
    double clearTime = 0;
    if (!ReadNumber(" select max(LAST_CLEAR) from AD_DATA_SYNC", clearTime))
        return BuildFailureReply(kSyncTimesFailed);
    for (TransferEntry& entry : entries)
        if (entry.lastDeleteTime != clearTime)
            entry.lastTime = 0;
    env.TimeCostRecord("数据同步是否分批判断开始", depth);
    struct LargePartition {
        TransferEntry entry;
        std::string code;
        long long count = 0;
    };
    std::vector<TransferEntry> groups;
    std::vector<LargePartition> large;
    long long total = 0;
    for (const TransferEntry& entry : entries) {
        RowList codes;
        if (!env.tryGetRows(
                " select CODE from RE_RPT_DIV where TAB_TYPE_ID=" + QuoteSqlText(entry.tabTypeId) +
                    " and PERIOD=" + QuoteSqlText(entry.period) + " ",
                codes) ||
            codes.empty())
            return BuildFailureReply();
        TransferEntry group = entry;
        const size_t largeBefore = large.size();
        for (const StringList& row : codes) {
            if (row.empty() || !IsIntegerText(row[0]))
                return BuildFailureReply();
            bool found = false;
            double counted = 0;
            if (!ReadNumber(" select count(*) from RI_" + row[0] + " " +
                                IndexFilter(entry.tabTypeId, entry.period, Condition(entry.lastTime)),
                            counted, &found) ||
                !found)
                return BuildFailureReply();
            const long long count = static_cast<long long>(counted);
            if (count > TransferReportLimit())
                large.push_back({entry, row[0], count});
            else {
                group.partitions.push_back(row[0]);
                if (count > 0)
                    group.changedPartitions.push_back(row[0]);
            }
            total += count;
        }
        // Batches of this entry's large partitions follow the run of its other partitions.
        group.completes = large.size() == largeBefore;
        if (!group.partitions.empty())
            groups.push_back(group);
    }
    env.TimeCostRecord("数据同步是否分批判断结束", depth);
    // Only the unbatched transfer logs its steps here; the batched one leaves that to its callees.
    auto runGroups = [&](const std::string& listLine, bool logged) {
        auto log = [&](const char* label) {
            if (logged)
                Log(label, depth);
        };
        std::vector<GuideEntries> guide;
        for (const TransferEntry& group : groups) {
            GuideEntries one;
            log("TransferPrepare开始");
            const std::string reply = TransferPrepare(taskId, group, one);
            log("TransferPrepare结束");
            if (reply != BuildSuccessReply())
                return reply;
            guide.push_back(one);
        }
        const std::string written = WriteGuide(listLine, taskId, JoinEntries(guide, &GuideEntries::data),
                                               JoinEntries(guide, &GuideEntries::update));
        if (written != BuildSuccessReply())
            return written;
        log("InvokeLuaTransfer开始");
        const std::string reply = InvokeLuaTransfer();
        log("InvokeLuaTransfer结束");
        return reply;
    };
    if (total <= TransferReportLimit())
        return runGroups(lastList, true);
    if (checkList) {
        const std::string empty = GetTransferFolder() + "tmp_" + taskId + "_chk_list_tmp.txt";
        if (env.ReDeleteTempPathOrFile(empty, 0) != 1 || WriteUtf8ScratchFile(empty, "") != 1)
            return BuildFailureReply("生成待审核列表文件失败");
    }
    std::string reply = BuildSuccessReply();
    if (large.empty()) {
        const std::vector<TransferEntry> all = groups;
        for (size_t i = 0; i < all.size(); ++i) {
            groups = {all[i]};
            reply = runGroups(i + 1 == all.size() ? lastList : otherList, false);
            if (reply != BuildSuccessReply())
                return reply;
        }
        return reply;
    }
    if (!groups.empty()) {
        reply = runGroups(otherList, false);
        if (reply != BuildSuccessReply())
            return reply;
    }
    // The copy of a table type and period is emptied only by the first run that brings it cells; the
    // later runs of this transfer add to it, and the last one sets its times.
    std::set<std::pair<std::string, std::string>> begun;
    for (const TransferEntry& group : groups)
        begun.emplace(group.tabTypeId, group.period);
    for (size_t i = 0; i < large.size(); ++i) {
        LargePartition part = large[i];
        for (size_t later = i + 1; later < large.size(); ++later)
            if (large[later].entry.tabTypeId == part.entry.tabTypeId &&
                large[later].entry.period == part.entry.period)
                part.entry.completes = false;
        if (!begun.emplace(part.entry.tabTypeId, part.entry.period).second)
            part.entry.lastDeleteTime = clearTime;
        const std::string condition = Condition(part.entry.lastTime);
        const long long limit = TransferReportLimit();
        const long long batches = part.count / limit + (part.count % limit ? 1 : 0);
        if (!GeneDelFile(part.entry.tabTypeId, part.entry.period, taskId, condition))
            return BuildFailureReply(kFilesFailed);
        for (long long b = 0; b < batches; ++b) {
            // One window of the partition's reports, in a stable order.
            const std::string window =
                ",window={limit=" + std::to_string(limit) + ",offset=" + std::to_string(b * limit) + "}";
            std::string cells;
            if (!DescribeChangedCells(part.entry.tabTypeId, part.entry.lastTime, {part.code}, window, cells))
                return BuildFailureReply(kFilesFailed);
            GuideEntries one;
            std::string clearAll;
            reply = ComTranDataAndUpdata(part.entry, one, clearAll, b == 0,
                                         part.entry.completes && b + 1 == batches);
            if (reply != BuildSuccessReply())
                return reply;
            one.data = DataEntry(part.entry, cells);
            reply = WriteGuide(b + 1 == batches ? lastList : otherList, taskId, one.data, one.update);
            if (reply != BuildSuccessReply())
                return reply;
            reply = InvokeLuaTransfer();
            if (reply != BuildSuccessReply())
                return reply;
        }
    }
    return reply;
}
