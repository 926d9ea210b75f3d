/*
 * Runs the chosen summary tables from their stored styles to rows in the user's result tables,
 * answering with a JSON reply at each step. Tables waiting for compilation are compiled first,
 * then their formulas are merged by a Lua script into groups, and the groups run one after
 * another: source data moved, a second Lua script run, its text files imported. Control between
 * C++ and Lua passes through generated files whose names carry a time stamp, so both sides must
 * use the same stamp. A table's progress is kept in its row of the user's index table, and the
 * closing step relies on the states set earlier. A group can fail alone, while a database fault
 * ends the whole run.
 */
#include "summary/SummaryExecution.h"

#include <algorithm>

#include "checks/DataTransfer.h"
#include "db/CppSQLite3.h"
#include "db/Savepoint.h"
#include "db/SqlText.h"
#include "env/ProgressThreadDlg.h"
#include "env/SysEnv.h"
#include "forms/FormFiles.h"
#include "indicators/IndicatorDictionary.h"
#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "mgtlevel/MgtLevelCode.h"
#include "summary/SummaryCompile.h"
#include "summary/SummaryResultTables.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

// Also answers a group whose source rows or table names cannot be read, not only a merge result
// that is no JSON.
const char* const kMergeNotJson = "公式合并结果内容不满足json格式！";
const char* const kResultUnreadable = "读取汇总运行结果文件失败";

// Compares the whole text, so a reply that differs in any way from the bare success, even by a
// value, counts as a failure.
bool IsSuccess(const std::string& reply) {
    return reply == BuildSuccessReply();
}

// Registers a file the run or its scripts write, before it is written: a run that fails leaves none.
bool RegisterRunFile(const std::string& path) {
    return GetSysEnv().ReDeleteTempPathOrFile(path, 0) == 1;
}

// Ends with "/", so callers append a file name directly.
std::string SummaryRunFolder() {
    return CGSysEnv::GetAppPath() + "/summary/";
}

// Milliseconds as plain digits: the stamp goes into file names and, unquoted, into the merge
// script as "TaskID=<stamp>", so it has to stay a valid Lua number.
std::string Stamp() {
    return std::to_string(GetCurrentTimeMs());
}

// Writes "local curReport={<sources>}\n<formula>" of the table; false (the reply set) on failure.
bool WriteTableFormula(const std::string& tableId, const std::string& formula, const std::string& style,
                       const std::string& path, std::string& reply) {
    // Each source adds one entry with a trailing comma, which a Lua table constructor accepts, so
    // the entries go between the braces as they are.
    std::string entries;
    reply = BuildStyleSourceList(style, entries);
    if (!IsSuccess(reply))
        return false;
    // The local must stand before the formula in the same chunk, or the formula could not see
    // curReport. Registration comes first in the condition, so a file that could not be registered
    // is not written.
    if (!RegisterRunFile(path) || WriteUtf8Text(path, "local curReport={" + entries + "}\n" + formula) != 1) {
        reply = BuildFailureReply("生成汇总公式文件失败");
        return false;
    }
    (void)tableId;
    return true;
}

// Writes one formula file per table into the compile folder for the merge. On success `ids` is
// narrowed to the tables that got a file, and `indexList` names those files in the same order.
// With ids 3 and 7 where 3 has an unusable style, `ids` becomes {7} and the list holds only
// "tmp_Tal_guid_tal_<stamp>_7.lua" and its comma.
std::string GeneForumulaFForUnite(StringList& ids, const std::string& stamp, std::string& indexList) {
    CGSysEnv& env = GetSysEnv();
    const CFaultMark fault(env);
    StringList passed;
    // The tables left out for their own style, each with why: their index rows tell the page.
    StringList skipped, reasons;
    for (const std::string& id : ids) {
        RowList rows;
        if (!env.tryGetRows("select COMPILE_FORMULA,STYLE,TABLE_CODE from SUMMARY_TABLE where TABLE_ID=" +
                                QuoteSqlText(id),
                            rows))
            return BuildFailureReply(kReplyFailed);
        // An id without a row in SUMMARY_TABLE is a wrong request, not a bad style, so it ends the
        // run instead of leaving the table out.
        if (rows.empty() || rows[0].size() < 3)
            return BuildBadParameterReply();
        const std::string name = "tmp_Tal_guid_tal_" + stamp + "_" + id + ".lua";
        std::string reply;
        if (!WriteTableFormula(id, rows[0][0], rows[0][1], GetSummaryCompileFolder() + name, reply)) {
            // A table is left out for its own style, unrecorded: never for a failing database or file.
            const std::string reason = "汇总表" + rows[0][2] + ReadJsonPathText(reply, "value#");
            // With a single table there is nothing left to run, so its reason becomes the reply of
            // the run. A fault also ends here, since the next tables would probably meet it too
            // and be blamed for it.
            if (ids.size() == 1 || fault.faulted())
                return BuildFailureReply(reason);
            skipped.push_back(id);
            reasons.push_back(reason);
            continue;
        }
        indexList += QuoteLuaString(name) + ",";
        passed.push_back(id);
    }
    // None left: the run fails with every table's reason; else the left-out ones are marked failed.
    if (passed.empty() && !reasons.empty())
        return BuildFailureReply(JoinTexts(reasons, "；"));
    // Passed as the state a row must still have, so the failure is set only on rows that have not
    // started.
    const int queued = 0;
    for (size_t i = 0; i < skipped.size(); ++i)
        if (!SetSummaryExecState(-3, BuildFailureReply(reasons[i]), true, {skipped[i]}, &queued))
            return BuildFailureReply(kSummaryStateNotSet);
    // The caller goes on with this list: a left-out table must not be set to running, or its
    // recorded reason would be lost.
    ids = passed;
    return BuildSuccessReply();
}

// Reads the group's "Source#" rows: cell 0 is the form, cell 1 the period and cell 3 the table the
// transfer works with. One row with fewer than four cells refuses the whole list, so callers may
// index up to cell 3 unchecked.
bool ReadSourceRows(const std::string& group, RowList& rows) {
    std::string value;
    if (!GetJsonPathValue(value, "Source#", group, 1) || !ParseJsonRows(rows, value))
        return false;
    for (const StringList& row : rows)
        if (row.size() < 4)
            return false;
    return true;
}

// Moves the group's source data before its script reads it. The three lists are parallel: entry i
// of each comes from source row i, so they must be filled together.
std::string TransferSummarySources(const std::string& group, const std::string& stamp) {
    RowList rows;
    if (!ReadSourceRows(group, rows))
        return BuildFailureReply(kMergeNotJson);
    StringList tabs, periods, forms;
    for (const StringList& row : rows) {
        tabs.push_back(row[3]);
        periods.push_back(row[1]);
        forms.push_back(row[0]);
    }
    const std::string reply = RunDataTransfer(stamp, 0, tabs, periods, forms);
    // A failure that brings its own message is passed on unchanged; only a silent one gets the
    // text built below.
    if (IsSuccess(reply) || !ReadJsonPathText(reply, "value#").empty())
        return reply;
    // Said without a message, the failure still names the data it could not move.
    std::string sources;
    // Forms A and B with periods P and Q give "表式A报告期P、表式B报告期Q": the separator stands only between
    // entries.
    for (size_t i = 0; i < forms.size(); ++i)
        sources += (i ? "、" : "") + std::string("表式") + forms[i] + "报告期" + periods[i];
    return BuildFailureReply("汇总数据传输失败：" + sources + "的数据没有读出");
}

// The reply of a script that returns a flag and a message: success only for true and no message.
std::string ScriptReply(const LuaRunOutcome& outcome, const std::string& prefix) {
    // Both results have to be present: a script that returns too few values is a failure, even
    // when it ended without a Lua error. The message then comes from the second value, or is just
    // the prefix when there is none.
    if (!outcome.failed && outcome.truths.size() == 1 && outcome.truths[0] && outcome.texts.size() == 1 &&
        outcome.texts[0].empty())
        return BuildSuccessReply();
    const std::string message = outcome.failed
                                    ? outcome.errorText
                                    : PrepareLuaErrorText(outcome.texts.empty() ? "" : outcome.texts[0]);
    return BuildFailureReply(prefix + message);
}

// Fills the user's own copy of the data database through transSqlite.lua, limited by the user's
// management level and the group's sources. The sources travel as one text, "<table>:<period>"
// joined by commas: tables T1 and T2 with period P become "T1:P,T2:P".
std::string TransUsrDB(const std::string& group, const std::string& copyPath, const std::string& userId) {
    RowList rows;
    if (!ReadSourceRows(group, rows))
        return BuildFailureReply(kMergeNotJson);
    std::string pairs;
    for (const StringList& row : rows)
        pairs += (pairs.empty() ? "" : ",") + row[3] + ":" + row[1];
    std::string level;
    if (!ReadUserMgtLevel(userId, level))
        return BuildFailureReply("数据同步出现错误：" + GetSysEnv().lastError());
    // Negative positions count from the last returned value: -2 is the flag, -1 the message after
    // it, the order ScriptReply expects.
    const LuaRunOutcome outcome = RunLuaFile(GetTransferFolder() + "transSqlite.lua", true,
                                             {{"srcDB", GetLuaDataDbName()},
                                              {"desDB", copyPath},
                                              {"useid", userId},
                                              {"desLEV", level},
                                              {"path", GetTransferFolder()},
                                              {"tabComArray", pairs}},
                                             {{-2, LuaResultKind::Truth}, {-1, LuaResultKind::Text}});
    return ScriptReply(outcome, "数据同步出现错误：");
}

// Loads the three result files into the user's result tables, all or nothing.
std::string SaveSummaryResult(const std::string& stamp) {
    CGSysEnv& env = GetSysEnv();
    const std::string folder = SummaryRunFolder();
    // Pairs each file suffix the script uses with the table it fills; UserSummaryTable makes the
    // current user's table name from the prefix.
    const std::pair<const char*, const char*> files[] = {{"_Col.txt", "SUMMARY_RESULT_X_"},
                                                         {"_data.txt", "SUMMARY_TABLE_DATA_"},
                                                         {"_Unit.txt", "SUMMARY_UNIT_INDEX_"}};
    const char* name = "-- -- --SaveSummaryResult";
    env.TimeCostRecord(name, "处理汇总结果数据、导入DB开始");
    CSavepoint savepoint(env, "summary_result");
    // Each file read whole or not at all (an empty one loads nothing): one missing, unreadable or cut
    // takes back what the others loaded.
    for (const auto& [suffix, table] : files)
        if (env.importDelimitedFile(folder + "tmp_" + stamp + suffix, UserSummaryTable(table), "\t") != 0)
            return BuildFailureReply(kResultUnreadable);
    // The rows count as loaded only once the savepoint is released, so success must not be
    // answered before this.
    if (!savepoint.Release())
        return BuildFailureReply(kResultUnreadable);
    env.TimeCostRecord(name, "处理汇总结果数据、导入DB结束");
    return BuildSuccessReply();
}

// Runs one group: writes a formula file per table, a guide file that lists them above the merge's
// description, and main.lua, then runs main.lua and imports what it wrote. `dataDb` is the
// database the script reads, and `stamp` ties together the files of this group. Here one unusable
// table fails the whole group, because the merged description was made for its tables together.
std::string ExeSummary(const std::string& group, const std::string& stamp, const std::string& dataDb,
                       const StringList& codes) {
    CGSysEnv& env = GetSysEnv();
    std::string desName;
    Json::Value parsed;
    // The parsed value itself is not used; parsing only makes sure the group is JSON before its
    // description name is read from it.
    if (!ParseJson(group, parsed))
        return BuildFailureReply(kMergeNotJson);
    GetJsonPathValue(desName, "desFileName#", group, 1);
    const char* name = "-- --ExeSummary";
    env.TimeCostRecord(name, "生成汇总公式文本文件、运行向导文件开始");
    const std::string folder = SummaryRunFolder();
    std::string index;
    for (const std::string& code : codes) {
        RowList rows;
        if (!env.tryGetRows("select COMPILE_FORMULA,TABLE_ID,STYLE from SUMMARY_TABLE where TABLE_CODE=" +
                                QuoteSqlText(code),
                            rows))
            return BuildFailureReply(kReplyFailed);
        if (rows.empty() || rows[0].size() < 3)
            return BuildBadParameterReply();
        const std::string name = "tmp_sumtab_" + stamp + "_" + rows[0][1] + ".lua";
        std::string reply;
        if (!WriteTableFormula(rows[0][1], rows[0][0], rows[0][2], folder + name, reply))
            return reply;
        // Commas stand between the names here, so two files give "a","b" with no comma at the end.
        index += (index.empty() ? "" : ",") + QuoteLuaString(name);
    }
    std::string description;
    // The name comes from the merge result and is joined to a folder, so it must be a plain file
    // name. That is tested before the file is read, which keeps the read inside the compile
    // folder.
    const std::string desPath = GetSummaryCompileFolder() + desName;
    if (!IsPlainFileName(desName) || !ReadFileBytes(desPath, description))
        return BuildFailureReply("读取公式合并结果文件失败");
    const std::string guideName = "tmp_sumguid_" + stamp + ".lua";
    // The guide defines Index first, so the description below it can use the list of formula
    // files.
    if (!RegisterRunFile(folder + guideName) ||
        WriteUtf8Text(folder + guideName, "Index={" + index + "}\n" + description) != 1)
        return BuildFailureReply("汇总：生成main.lua文件失败");
    env.TimeCostRecord(name, "生成汇总公式文本文件、运行向导文件结束");
    RowList user;
    // The user's own level, passed as topLEV, is read apart from the environment's current level,
    // passed as Mgt_level. A user without a row or with an empty level cannot run the group.
    if (!env.tryGetRows("select mgt_level from us_user where usr_id=" + QuoteSqlText(env.GetCurrentUserID()),
                        user) ||
        user.empty() || user[0].empty())
        return BuildFailureReply("数据同步：获取当前用户的管理级别失败");
    std::string script;
    if (!ReadFileBytes(folder + "tal_getdata.lua", script))
        return BuildFailureReply("数据同步：生成main.lua文件失败");
    // These assignments go in front of tal_getdata.lua, so the script finds its inputs set when it
    // starts. taskID has to be the stamp that SaveSummaryResult gets, since the result files are
    // looked up as "tmp_<stamp>_Col.txt" and so on.
    const std::string head = BuildLuaAssignments({{"path", folder},
                                                  {"dbName", dataDb},
                                                  {"basedata", "DB/tabron.db"},
                                                  {"taskID", stamp},
                                                  {"IndextaskName", guideName},
                                                  {"Mgt_level", env.GetManagementLevelCode()},
                                                  {"topLEV", user[0][0]}});
    // The script's three result files are registered with main.lua before it runs.
    for (const char* name : {"main.lua", "_Col.txt", "_data.txt", "_Unit.txt"})
        if (!RegisterRunFile(folder + (name[0] == '_' ? "tmp_" + stamp + name : std::string(name))))
            return BuildFailureReply("汇总：生成main.lua文件失败");
    // main.lua has the same name for each group and is written anew each time, so groups must run
    // one after another, never side by side.
    if (WriteUtf8Text(folder + "main.lua", head + script) != 1)
        return BuildFailureReply("汇总：生成main.lua文件失败");
    env.TimeCostRecord(name, "汇总调用lua开始");
    const LuaRunOutcome outcome =
        RunLuaFile(folder + "main.lua", true, {}, {{-2, LuaResultKind::Truth}, {-1, LuaResultKind::Text}});
    env.TimeCostRecord(name, "汇总调用lua结束");
    const std::string reply = ScriptReply(outcome, "汇总运行出现错误：");
    // The result files are imported only after the script reported success, so a broken run does
    // not load half-written results.
    if (!IsSuccess(reply))
        return reply;
    env.TimeCostRecord(name, "SaveSummaryResult开始");
    const std::string saved = SaveSummaryResult(stamp);
    env.TimeCostRecord(name, "SaveSummaryResult结束");
    return saved;
}

// Runs the groups of the merge; `succeeded` receives the codes of the groups that ran through.
std::string UniteSummaryFormula(StringList ids, StringList& succeeded) {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord("--UniteSummaryFormula", "UniteSummaryFormula开始");
    // This stamp belongs to the merge; each group takes another one below for its own files.
    const std::string stamp = Stamp();
    std::string indexList;
    env.TimeCostRecord("--UniteSummaryFormula", "GeneForumulaFForUnite开始");
    // `ids` is this function's own copy and comes back without the tables left out, while the
    // caller keeps its full list for the closing states.
    std::string reply = GeneForumulaFForUnite(ids, stamp, indexList);
    env.TimeCostRecord("--UniteSummaryFormula", "GeneForumulaFForUnite结束");
    if (!IsSuccess(reply))
        return reply;
    // An empty list passes the step above as a success, so it is caught here before any state is
    // set.
    if (ids.empty())
        return BuildFailureReply("没有可以执行的汇总表");
    // The tables have to be running before the first group starts: the closing step in
    // ExecuteSummaryTables changes only rows still in state 2.
    if (!SetSummaryExecState(2, std::string(), true, ids))
        return BuildFailureReply(kSummaryStateNotSet);
    const std::string folder = GetSummaryCompileFolder();
    const std::string mergePath = folder + "tmp_summaryunite_" + stamp + ".lua";
    // The merge script builds this name itself from TaskID and path, so it has to follow the same
    // pattern here.
    const std::string resultPath = folder + "tmp_" + stamp + "_ind.js";
    // The generated script sets the globals tal_createFunc.lua works with, calls MainGetFunction
    // on the list of formula files and then clears the globals again. A trailing comma in Index is
    // valid Lua.
    if (!RegisterRunFile(mergePath) || !RegisterRunFile(resultPath) ||
        WriteUtf8Text(mergePath,
                      "TaskID=" + stamp + "\npath=" + QuoteLuaString(folder) + "\nIndex={" + indexList +
                          "}\ndofile(path..\"tal_createFunc.lua\")\nMainGetFunction(Index)\nTaskID=nil\n"
                          "path=nil\nIndex=nil\nTotalDES=nil") != 1)
        return BuildFailureReply("公式合并失败：");
    env.TimeCostRecord("--UniteSummaryFormula", "公式合并调用lua 开始");
    const LuaRunOutcome merged = RunLuaFile(mergePath, false, {}, {});
    env.TimeCostRecord("--UniteSummaryFormula", "公式合并调用lua 结束");
    // The merge wrote one description per group ("tmp_<stamp>_des_<n>.lua") before its result: all are
    // registered whatever became of the merge, before any group runs, so that the clean-up knows every
    // file it wrote.
    if (!RegisterRunFilesByPrefix(folder, "tmp_" + stamp + "_des_"))
        return BuildFailureReply("读取公式合并结果文件失败");
    if (merged.failed)
        return BuildFailureReply("公式合并失败：" + merged.errorText);
    std::string text;
    if (!ReadFileBytes(resultPath, text))
        return BuildFailureReply("读取公式合并结果文件失败");
    RowList groups;
    if (!ParseJsonRows(groups, text))
        return BuildFailureReply(kMergeNotJson);
    const std::string index = UserSummaryTable("SUMMARY_TABLE_INDEX_");
    for (const StringList& row : groups) {
        if (row.empty())
            continue;
        // The first cell of a row holds the whole group as JSON text, with its table names,
        // sources and description file name.
        const std::string& group = row[0];
        // Taken anew for each group and for database faults only, so a file that cannot be read or
        // written fails this group and not the run.
        const CFaultMark fault(env, FaultScope::DatabaseOnly);
        const std::string groupStamp = Stamp();
        std::string names;
        RowList nameRows;
        if (!GetJsonPathValue(names, "totalNames#", group, 1) || !ParseJsonRows(nameRows, names))
            return BuildFailureReply(kMergeNotJson);
        StringList codes;
        for (const StringList& name : nameRows) {
            bool failed = false;
            if (name.empty())
                continue;
            // A table already marked failed is dropped from the group. With names A and B where A
            // stands at -3, only B is run; a failed query ends the run, since it must not pass for
            // "not failed".
            if (!env.tryHasRow("select 1 from " + index + " where TABLE_CODE=? and EXEC_STATE=-3", {name[0]},
                               failed))
                return BuildFailureReply(kSummaryStateNotSet);
            if (!failed)
                codes.push_back(name[0]);
        }
        if (codes.empty())
            continue;
        // Each group is a step: a group that fails is taken back to its start, or to where its data
        // transfer last committed, before its tables are marked failed.
        CSavepoint step(env, "summary_group", true);
        if (!step.IsOpen())
            return BuildFailureReply(kSummaryStateNotSet);
        env.TimeCostRecord("--UniteSummaryFormula", "ExeTransfer开始");
        reply = TransferSummarySources(group, groupStamp);
        env.TimeCostRecord("--UniteSummaryFormula", "ExeTransfer结束 结果：" + reply);
        // A special manager reads the shared data database directly. Other users get a copy of
        // their own, filled first by TransUsrDB, so the script sees only what was copied for them.
        bool manager = false;
        if (IsSuccess(reply) && !env.TryIsUserSpeManager(manager))
            reply = BuildFailureReply(kReplyFailed);
        if (IsSuccess(reply)) {
            std::string dataDb = GetLuaDataDbName();
            if (!manager) {
                const std::string user = env.GetCurrentUserID();
                dataDb = "DB/data3_" + env.GetSpecCode() + "_" + user + ".db";
                env.TimeCostRecord("--UniteSummaryFormula", "TransUsrDB开始");
                reply = TransUsrDB(group, dataDb, user);
                env.TimeCostRecord("--UniteSummaryFormula", "TransUsrDB结束");
            }
            if (IsSuccess(reply)) {
                env.TimeCostRecord("--UniteSummaryFormula", "ExeSummary开始");
                reply = ExeSummary(group, groupStamp, dataDb, codes);
                env.TimeCostRecord("--UniteSummaryFormula", "ExeSummary结束 结果：" + reply);
            }
        }
        if (!IsSuccess(reply)) {
            // A failure without a message still tells the page what failed.
            if (ReadJsonPathText(reply, "value#").empty())
                reply = BuildFailureReply("汇总数据传输失败");
            env.TimeCostRecord("", "执行汇总出错：" + reply);
            // A group fails alone for its own data, script or files; a failing database fails the run.
            if (fault.faulted())
                return reply;
            // The rollback must come before the failed state is written, or it would take the mark
            // back too. The fault is tested again because the rollback itself may have met one.
            step.Rollback();
            if (fault.faulted() || !SetSummaryExecState(-3, reply, false, codes))
                return BuildFailureReply(kSummaryStateNotSet);
            continue;
        }
        if (!step.Release())
            return BuildFailureReply(kSummaryStateNotSet);
        // Codes are added only after the release, so a group counts as run only when its rows are
        // kept.
        succeeded.insert(succeeded.end(), codes.begin(), codes.end());
    }
    // Success here means the run reached its end, even when no group ran through: failed groups
    // are told by their tables' index rows and are missing from `succeeded`.
    return BuildSuccessReply();
}

}  // namespace

// Compiles what still waits, makes sure the result tables exist, runs the compiled tables and then
// gives each chosen table its closing state. The result tables must come before the run, which
// sets states and looks up failures in the index table. The reply is a success even if single
// tables failed; their rows hold the reasons.
std::string ExecuteSummaryTables(const std::string& parameter) {
    StringList ids;
    // An empty list is refused here, which also keeps "in ()" out of the queries below.
    if (!ReadJsonIdList(parameter, "table_id#", ids) || ids.empty())
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    // A compile that met a fault, a file's included, records nothing: the table would be left out unsaid.
    const CFaultMark fault(env);
    std::string marks;
    for (size_t i = 0; i < ids.size(); ++i)
        marks += (i ? "," : "") + QuoteSqlText(ids[i]);
    // Which tables run is read from the database: a failed read must not leave a chosen table out.
    RowList toCompile, compiledRows;
    if (!env.tryGetRows(
            "select table_id,style from SUMMARY_TABLE where table_id in (" + marks + ") and COMPILE_STATE=3",
            toCompile))
        return BuildFailureReply(kSummaryStateNotSet);
    // The compile's answer is not looked at: whether it worked is read back from COMPILE_STATE
    // below, together with the tables compiled earlier. A style that is JSON goes into the
    // parameter as it is, any other text as a quoted string, so the parameter stays valid JSON.
    for (const StringList& row : toCompile) {
        std::string answer;
        CompileSummaryStyle(answer, "{\"table_id\":\"" + row[0] + "\",\"style\":" +
                                        (IsJsonValueText(row[1]) ? row[1] : QuoteJsonText(row[1])) + "}");
    }
    if (fault.faulted() ||
        !env.tryGetRows(
            "select table_id from SUMMARY_TABLE where compile_state=1 and table_id in (" + marks + ")",
            compiledRows))
        return BuildFailureReply(kSummaryStateNotSet);
    StringList compiled;
    for (const StringList& row : compiledRows)
        compiled.push_back(row[0]);
    if (compiled.empty())
        return BuildFailureReply("所选汇总表未通过编译，请先编译再执行");
    // Takes all the chosen ids, not only the compiled ones, because the uncompiled tables are also
    // given a state in the index at the end.
    std::string reply = EnsureSummaryResultTables(ids);
    if (!IsSuccess(reply))
        return BuildFailureReply(ReadJsonPathText(reply, "value#"));
    StringList succeeded;
    reply = UniteSummaryFormula(compiled, succeeded);
    if (!IsSuccess(reply))
        return reply;
    // Only the tables of groups that ran through are executed; a table that no group ran is not, nor
    // a chosen one that is not compiled: each says so in its index row.
    const int running = 2, queued = 0;
    // Compared with the list read from the database, before tables were left out for their style;
    // those already have their own reason and are not in this list.
    StringList uncompiled;
    for (const std::string& id : ids)
        if (std::find(compiled.begin(), compiled.end(), id) == compiled.end())
            uncompiled.push_back(id);
    // The order matters. Succeeded tables go from 2 to 3 first, so the second call, which takes
    // all compiled ids but changes only rows still at 2, reaches just those no group ran. For
    // tables A and B where only A succeeded, A ends at 3 and B at -3. Tables a group marked failed
    // are already at -3 and keep their message. The first call names tables by code, the others by
    // id.
    if ((!succeeded.empty() && !SetSummaryExecState(3, std::string(), false, succeeded, &running)) ||
        !SetSummaryExecState(-3, BuildFailureReply("汇总表没有被执行"), true, compiled, &running) ||
        (!uncompiled.empty() &&
         !SetSummaryExecState(-3, BuildFailureReply("汇总表未通过编译，请先编译再执行"), true, uncompiled,
                              &queued)))
        return BuildFailureReply(kSummaryStateNotSet);
    return BuildSuccessReply("成功");
}

// Runs the execution as a job with a progress text and a cancel question; the work itself does not
// use the dialog it is handed.
std::string CollectRptBrowseExeCollectRpt(const std::string& parameter) {
    return RunReplyJob(
        parameter, "正在执行汇总...",
        [](const std::string& text, CProgressThreadDlg*) { return ExecuteSummaryTables(text); },
        "Ok to cancel collection", "汇总执行被取消");
}
