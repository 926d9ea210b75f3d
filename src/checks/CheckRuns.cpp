#include "checks/CheckRuns.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "checks/CheckResultTables.h"
#include "checks/DataTransfer.h"
#include "db/CppSQLite3.h"
#include "db/OwnTransaction.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/LuaRun.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/RelativePeriods.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/Text.h"
#include "util/Time.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kListFailed = "数据同步：更新待审核列表中失败";
constexpr const char* kSelectionColumns = "ID,RPT_CODE,MGT_LEVEL,D_LAST_MODIFY,SAVE_REGION,PERIODS";
constexpr const char* kStateColumns =
    "USR_ID,CHECK_FLAG,TASK_NUM,SERVER_CODE,M_ERR_NUM,C_ERR_NUM,P_CHK_LAST_MODIFY,CHK_REFER_TIME,CHK_FINISH_"
    "TIME";
constexpr const char* kFirstColumns =
    "T1.ID,T1.RPT_CODE,T1.MGT_LEVEL,T1.D_LAST_MODIFY,T1.SAVE_REGION,T1.PERIODS";

// The operation-log labels of a report selection's steps, before and after each (none: nullptr), on
// the single-check road and on the form road.
struct SelectionLabels {
    const char* depth;
    const char* steps[11][2];
};
enum SelectionStep {
    kCreateFirst,
    kChangeTime,
    kFillFirst,
    kMarkListed,
    kCreateSecond,
    kFillSecond,
    kDeleteListed,
    kPutBack,
    kMarkChanged,
    kEnterNew,
    kDropWork
};
constexpr SelectionLabels kSelectionLabels[2] = {
    {"-- -- --GeneChkList",
     {{"执行sql：创建临时表开始", "执行sql：创建临时表结束"},
      {nullptr, "GeneLastModifyByDataSource结束"},
      {"执行sql：从各个报表索引表（RI_存储区号）中取存储数据存入临时表开始",
       "执行sql：从各个报表索引表（RI_存储区号）中取存储数据存入临时表结束"},
      {"执行sql：将临时表数据与待审核表比较，部分更新，部分插入，更新部分作标记：将FLAG置1开始",
       "执行sql：将临时表数据与待审核表比较，部分更新，部分插入，更新部分作标记：将FLAG置1结束"},
      {"执行sql：创建临时表2开始", "执行sql：创建临时表2结束"},
      {"执行sql：插入临时表2开始", "执行sql：插入临时表2结束"},
      {"执行sql：从待审列表删除需要覆盖的数据开始", "执行sql：从待审列表删除需要覆盖的数据结束"},
      {"执行sql：覆盖记录插入待审列表开始", "执行sql：覆盖记录插入待审列表开始"},
      {"执行sql：设置审核标志和提交审核时间开始", "执行sql：设置审核标志和提交审核时间完毕"},
      {"执行sql：新增记录插入待审列表开始", "执行sql：新增记录插入待审列表结束"},
      {nullptr, "执行sql：删除临时表结束"}}},
    {"-- -- -- GeneChkList",
     {{"创建临时表开始", "创建临时表结束"},
      {"GeneLastModifyByDataSource开始", "GeneLastModifyByDataSource结束"},
      {"执行sql：插入临时表开始", "执行sql：插入临时表结束"},
      {"执行sql：将临时表数据与待审核表数据比较，部分更新，部分插入，更新部分作标记：将FLAG置1开始",
       "执行sql：将临时表数据与待审核表数据比较，部分更新，部分插入，更新部分作标记：将FLAG置1结束"},
      {"执行sql：创建临时表2开始", "执行sql：创建临时表2结束"},
      {"执行sql：插入临时表2开始", "执行sql：插入临时表2结束"},
      {"执行sql：从待审核列表删除需要覆盖的记录开始", "执行sql：从待审核列表删除需要覆盖的记录结束"},
      {"执行sql：将覆盖记录插入待审核列表开始", "执行sql：将覆盖记录插入待审核列表结束"},
      {"执行sql：对待审核列表设置审核标志和提交审核时间开始",
       "执行sql：对待审核列表设置审核标志和提交审核时间结束"},
      {"执行sql：将新增记录插入待审核列表开始", "执行sql：将新增记录插入待审核列表结束"},
      {"执行sql：删除临时表开始", "执行sql：删除临时表结束"}}}};

void Log(const std::string& label, const char* depth) {
    GetSysEnv().TimeCostRecord(label, depth);
}

// A label followed by a step's answer; nothing is joined while logging is off.
void LogAnswer(const char* label, const std::string& answer, const char* depth) {
    if (GetSysEnv().prefs.isLogging)
        Log(label + answer, depth);
}

bool IsSuccess(const std::string& reply) {
    return reply == BuildSuccessReply();
}

std::string NowText() {
    return std::to_string(GetCurrentTimeMs());
}

// A management level as a LIKE pattern for the levels at and below it, its own "_" and "%" escaped.
std::string LevelPattern(const std::string& level) {
    std::string pattern;
    for (char c : TrimAsciiSpace(level)) {
        if (c == '_' || c == '%' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return "like " + QuoteSqlPattern(pattern + "%") + " escape '\\'";
}

// Whether the form is published; false when the read failed.
bool ReadFormPublished(const std::string& formCode, bool& published) {
    return GetSysEnv().tryHasRow("select 1 from RE_FORM where FORM_CODE=? and DESIGN_STATE=1", {formCode},
                                 published);
}

void EraseEntry(StringList& a, StringList& b, StringList& c, StringList& d, size_t i) {
    for (StringList* list : {&a, &b, &c, &d})
        list->erase(list->begin() + static_cast<long>(i));
}

// The change time the selection gives its reports (`changeTime`): their own, or one common time when a
// secondary data source changed at or after the oldest of them. False when a read failed: a guess
// could leave changed reports unchecked.
bool GeneLastModifyByDataSource(const std::string& checkCode, const RowList& partitions,
                                const std::string& levelCondition, const std::string& extra,
                                std::string& changeTime) {
    changeTime = "LAST_MODIFY";
    const char* depth = "-- -- -- --GeneLastModifyByDataSource";
    Log("GeneLastModifyByDataSource开始", depth);
    StringList tabs, periods, forms, numbers;
    Log("获取主、副数据源表种报告期开始", depth);
    bool readFailed = false;
    const std::string sources =
        GetTabTypePeriodFormForTran(checkCode, tabs, periods, forms, numbers, &readFailed);
    Log("获取主、副数据源表种报告期结束", depth);
    if (!IsSuccess(sources))
        return !readFailed;
    StringList resolved;
    for (size_t i = 0; i < tabs.size();) {
        std::string period;
        const std::string answer = ResolveRelativePeriod(tabs[i], periods[i], period, "", true);
        if (answer == kPeriodReadFailed)
            return false;
        const bool ok = IsSuccess(answer);
        if (!ok && numbers[i] == "A")
            return true;
        bool published = false;
        if (!ReadFormPublished(forms[i], published))
            return false;
        if (!published || numbers[i] == "A" || !ok) {
            EraseEntry(tabs, periods, forms, numbers, i);
            continue;
        }
        resolved.push_back(period);
        ++i;
    }
    double secondary = 0;
    for (size_t i = 0; i < tabs.size(); ++i) {
        Log("执行GetMaxTimeForTabTypePeriod开始", depth);
        double time = 0;
        const bool read = GetMaxTimeForTabTypePeriod(tabs[i], resolved[i], time);
        Log("执行GetMaxTimeForTabTypePeriod结束", depth);
        if (!read)
            return false;
        secondary = std::max(secondary, time);
    }
    std::string pieces;
    for (const StringList& row : partitions)
        pieces +=
            std::string(pieces.empty() ? "" : " UNION") +
            " select max(LAST_MODIFY) as MAX_LAST_MODIFY, min(LAST_MODIFY) as MIN_LAST_MODIFY from RI_" +
            row[0] + " where TAB_TYPE_ID=" + QuoteSqlText(row[2]) + " and PERIOD=" + QuoteSqlText(row[1]) +
            " and MGT_LEVEL " + levelCondition + " " + extra;
    Log("执行sql:获取主数据源的需要审核的报表的last_modify最大值、最小值开始", depth);
    RowList times;
    const bool read = GetSysEnv().tryGetRows(
        "select max(MAX_LAST_MODIFY),min(MIN_LAST_MODIFY) from (" + pieces + ")", times);
    Log("执行sql:获取主数据源的需要审核的报表的last_modify最大值、最小值结束", depth);
    if (!read)
        return false;
    if (times.empty() || times[0].size() < 2)
        return true;
    const double newest = std::atof(times[0][0].c_str()), oldest = std::atof(times[0][1].c_str());
    if (secondary < oldest)
        return true;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::max(newest, secondary));
    changeTime = buffer;
    return true;
}

std::string ReplyValue(const std::string& reply) {
    return ReadJsonPathText(reply, "value#");
}

// The data transfer of one batch: every published data source whose period resolves.
std::string ExeTransfer(const std::string& checkCode, const std::string& taskId) {
    const char* depth = "-- -- -- ExeTransfer";
    Log("ExeTransfer开始", depth);
    if (!fs::is_directory(GetTransferFolder()))
        return BuildFailureReply("执行数据同步程序文件不存在");
    StringList tabs, periods, forms, numbers;
    Log("GetTabTypePeriodFormForTran(分析审核公式的数据源，获得需要同步的表种、报告期)开始", depth);
    const std::string reply = GetTabTypePeriodFormForTran(checkCode, tabs, periods, forms, numbers);
    Log("GetTabTypePeriodFormForTran结束", depth);
    if (!IsSuccess(reply))
        return reply;
    StringList resolved;
    for (size_t i = 0; i < tabs.size();) {
        std::string period;
        const std::string answer = ResolveRelativePeriod(tabs[i], periods[i], period, "", true);
        if (answer == kPeriodReadFailed)
            return BuildFailureReply("失败");
        if (!IsSuccess(answer) && numbers[i] == "A")
            return BuildFailureReply("数据源中表式" + forms[i] + answer);
        bool published = false;
        if (!ReadFormPublished(forms[i], published))
            return BuildFailureReply("失败");
        if (!published || !IsSuccess(answer)) {
            EraseEntry(tabs, periods, forms, numbers, i);
            continue;
        }
        resolved.push_back(period);
        ++i;
    }
    return RunDataTransfer(taskId, 1, tabs, resolved, forms);
}

// The run's batches of one check: clear the old errors of the marked reports, then per batch write
// the check list, transfer the data and run the check step. The form road logs under its own labels.
// `reached`, when given, is called once the reports are selected and again once their old errors are
// gone, before the batches (see ExeSinCheck).
std::string RunBatches(const std::string& checkCode, bool formRoad,
                       const std::function<bool()>& reached = {}) {
    CGSysEnv& env = GetSysEnv();
    const std::string list = CheckListTableName(checkCode);
    const char* clearing = "执行sql：先删除审核错误内容表中此次审核的VID 开始";
    const char* clearDepth = formRoad ? "-- -- ExeRptTranAndCheck" : "-- -- ExeSinTranAndCheck";
    const char* depth = formRoad ? "-- -- ExeRptTranAndCheck" : "-- --ExeSinTranAndCheck";
    if (reached && !reached())
        return BuildFailureReply(kListFailed);
    Log(clearing, clearDepth);
    if (env.updateDB(" delete from " + CheckContentTableName(checkCode) + " where VID in ( select ID from " +
                     list + " where CHECK_FLAG=2)") != 0)
        return BuildFailureReply("删除审核错误内容表中此次审核的VID失败");
    Log(clearing, clearDepth);
    if (reached && !reached())
        return BuildFailureReply(kListFailed);
    long long count = 0;
    if (!env.tryGetCount("select count(*) from " + list + " where CHECK_FLAG=2", count))
        return BuildFailureReply("读取待审核列表失败");
    for (long long offset = 0; offset < count; offset += kCheckBatchSize) {
        const std::string taskId = NowText();
        const std::string path = GetTransferFolder() + "tmp_" + taskId + "_chk_list.txt";
        // Ordered, so that the pages of the batches neither overlap nor leave a report out.
        if (env.ReDeleteTempPathOrFile(path, 0) != 1 ||
            !ExportRunRows(" select ID,RPT_CODE from " + list + " where CHECK_FLAG=2 order by ID limit " +
                               std::to_string(kCheckBatchSize) + " offset " + std::to_string(offset),
                           path))
            return BuildFailureReply("数据同步：生成待审核列表文件失败");
        if (formRoad)
            Log("ExeTransfer开始", depth);
        std::string reply = ExeTransfer(checkCode, taskId);
        LogAnswer(formRoad ? "ExeTransfer完毕 结果:" : "执行ExeTransfer完毕 结果：", reply, depth);
        if (!IsSuccess(reply))
            return reply;
        if (formRoad)
            Log("ExeCheck开始", depth);
        reply = ExeCheck(checkCode, taskId);
        LogAnswer(formRoad ? "ExeCheck完毕 结果:" : "执行ExeCheck完毕 结果：", reply, depth);
        if (!IsSuccess(reply))
            return reply;
    }
    return BuildSuccessReply();
}

// The final marks of a successful run: the marked reports are checked as of their change time.
bool WriteFinishedMarks(const std::string& checkCode, const std::string& finished) {
    return compileSinDB(" update " + CheckListTableName(checkCode) +
                            " set CHECK_FLAG=3, P_CHK_LAST_MODIFY=D_LAST_MODIFY, CHK_FINISH_TIME=? where "
                            "CHECK_FLAG=2 ",
                        {finished}) == 0;
}

// ---- the check step ----

std::string LuaBool(const std::string& value) {
    return EqualsNoCaseAscii(TrimAsciiSpace(value), "true") ? "true" : "false";
}

std::string GeneCheckGuid(const std::string& checkCode, const std::string& guideName) {
    std::string guide;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            " select FORMULA_GUIDE from CK_CHECK where CHECK_CODE=" + QuoteSqlText(checkCode), guide, found))
        return BuildFailureReply("获取编译后的审核结构失败");
    std::string structure, sources, meta;
    if (!guide.empty() && (!GetJsonPathValue(structure, "check_stru#", guide, 1) || structure.empty()))
        return BuildFailureReply("获取编译后的审核结构失败");
    structure = JsonUnescapeWide(structure);
    // Line 13 of the guide is Lua as it stands: nothing but the structure assignment may pass.
    if (structure.find_first_of("\\\"\n\r") != std::string::npos)
        return BuildFailureReply("获取编译后的审核结构失败");
    RowList rows;
    if (!GetJsonPathValue(sources, "datasource#value#", guide, 1) || !ParseJsonRows(rows, sources) ||
        rows.empty())
        return BuildFailureReply("获取编译后的数据源失败");
    std::string alias;
    for (const StringList& row : rows) {
        if (row.size() < 6)
            return BuildFailureReply("编译后的数据源不满足格式");
        if (EqualsNoCaseAscii(row[4], "db")) {
            bool published = false;
            if (!ReadFormPublished(row[1], published))
                return BuildFailureReply("获取编译后的数据源失败");
            if (!published)
                continue;
            if (!IsIntegerText(row[2]))
                return BuildFailureReply("编译后的数据源不满足格式");
            std::string period;
            const std::string answer = ResolveRelativePeriod(row[2], row[3], period, "", true);
            if (answer == kPeriodReadFailed)
                return BuildFailureReply("获取编译后的数据源失败");
            if (IsSuccess(answer))
                alias += "\n{" + QuoteLuaString(row[0]) + "," +
                         QuoteLuaString("dat_" + row[2] + "_" + period) + "," + QuoteLuaString(row[4]) + "," +
                         LuaBool(row[5]) + "},";
            else if (row[0] == "A")
                return BuildFailureReply("数据源中表式" + row[1] + answer);
            else
                alias += "\n{" + QuoteLuaString(row[0]) + "," + QuoteLuaString("dat_" + row[2] + "_") + "," +
                         QuoteLuaString(row[4]) + "," + LuaBool(row[5]) + "},";
        } else if (EqualsNoCaseAscii(row[4], "sql")) {
            // Our compile script writes no such source; an SQL text cannot be handed to the script.
            return BuildFailureReply("编译后的数据源不满足格式");
        }
    }
    if (!alias.empty())
        alias.pop_back();
    RowList metaRows;
    if (!GetJsonPathValue(meta, "Meta#", guide, 1) || !ParseJsonRows(metaRows, meta))
        return BuildFailureReply("获取编译后的基础元失败");
    std::string metaText;
    for (const StringList& row : metaRows)
        metaText += QuoteLuaString(row.empty() ? std::string() : row[0]) + ",";
    const std::string text =
        "guide={\ntaskID=main_taskID,\nworkpath=main_workpath,\nchecklist=\"chk_list\",\nDBname=" +
        QuoteLuaString(GetLuaDataDbName()) +
        ",\nbasedata=\"DB/tabron.db\",\nuserfunc=main_userFormulafc,\nformula=main_userFormula,\nMeta={" +
        metaText + "},\nErrFile=\"check_error.txt\",\nalia={" + alias + "\n},\n" + structure + "\n}";
    const std::string path = GetCheckFolder() + guideName;
    if (GetSysEnv().ReDeleteTempPathOrFile(path, 0) != 1 || WriteUtf8ScratchText(path, text) != 1)
        return BuildFailureReply("生成审核向导文件失败");
    return BuildSuccessReply();
}

std::string GeneCheckTxtAndFn(const std::string& checkCode, const std::string& formulaName,
                              const std::string& functionName) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            " select CHECK_LUA,CHECK_LUA_FN from CK_CHECK where CHECK_CODE=" + QuoteSqlText(checkCode),
            rows) ||
        rows.empty() || rows[0].size() < 2)
        return BuildFailureReply("生成审核公式文本文件失败");
    for (const auto& [name, text] :
         {std::pair{formulaName, rows[0][0]}, std::pair{functionName, rows[0][1]}}) {
        const std::string path = GetCheckFolder() + name;
        if (GetSysEnv().ReDeleteTempPathOrFile(path, 0) != 1 ||
            WriteUtf8ScratchText(path, JsonUnescapeWide(text)) != 1)
            return BuildFailureReply("生成审核公式文本文件失败");
    }
    return BuildSuccessReply();
}

std::string InvokeLuaCheck(const std::string& guideName, const std::string& formulaName,
                           const std::string& functionName, const std::string& taskId) {
    const std::string folder = GetCheckFolder();
    std::string script;
    if (!ReadScriptText(folder + "test_main.lua", script))
        return BuildFailureReply("审核：生成main.lua文件失败");
    const std::string main = BuildLuaAssignments({{"main_indexfilename", guideName},
                                                  {"main_workpath", folder},
                                                  {"main_userFormula", formulaName},
                                                  {"main_userFormulafc", functionName},
                                                  {"main_taskID", taskId}}) +
                             "\n" + script;
    // The script's error file is registered with main.lua before the run: a run that fails after
    // writing it leaves neither behind.
    CGSysEnv& env = GetSysEnv();
    if (env.ReDeleteTempPathOrFile(folder + "main.lua", 0) != 1 ||
        env.ReDeleteTempPathOrFile(folder + "tmp_" + taskId + "_check_error.txt", 0) != 1 ||
        WriteUtf8ScratchFile(folder + "main.lua", main) != 1)
        return BuildFailureReply("审核：生成main.lua文件失败");
    Log("审核执行调用lua 开始", "-- -- -- -- InvokeLuaCheck");
    const LuaRunOutcome run =
        RunLuaFile(folder + "main.lua", true, {},
                   {{-3, LuaResultKind::Truth}, {-2, LuaResultKind::Text}, {-1, LuaResultKind::Text}});
    Log("审核执行调用lua 结束", "-- -- -- -- InvokeLuaCheck");
    if (run.failed)
        return BuildFailureReply("审核出现错误：" + run.errorText);
    // Texts in slot order: the message, then the error text, which wins.
    if (!run.texts.at(1).empty())
        return BuildFailureReply("审核出现错误：" + PrepareLuaErrorText(run.texts.at(1)));
    if (run.truths.at(0) && run.texts.at(0).empty())
        return BuildSuccessReply();
    return BuildFailureReply("审核出现错误：" + PrepareLuaErrorText(run.texts.at(0)));
}

std::string DealCheckResult(const std::string& checkCode, const std::string& taskId) {
    CGSysEnv& env = GetSysEnv();
    const std::string path = GetCheckFolder() + "tmp_" + taskId + "_check_error.txt";
    const std::string name = "CK_TEMP_" + checkCode;
    const std::string work = QuoteSqlName(name);
    env.updateDB(" drop table if exists temp." + work + " ");
    // Dropped on every way out: the connection outlives the command, and a failed step must leave no
    // work table behind.
    struct CDropWorkTable {
        CGSysEnv& env;
        const std::string& work;
        ~CDropWorkTable() { env.updateDB(" drop table if exists temp." + work + " "); }
    } dropWork{env, work};
    const char* failed = "将审核结果导入数据库失败";
    if (!env.createTable(" create temporary table " + work +
                         "(VID,CHK_FLG,ERR_NUM,ROW_COL_CODE,ROW_COL_ISET,ERR_TYPE,ERR_DATA)"))
        return BuildFailureReply(failed);
    // Read whole or not at all: a file the step left missing, unreadable or cut fails it.
    if (env.importDelimitedFile(path, name, "\t") != 0)
        return BuildFailureReply(failed);
    const char* depth = "-- -- -- -- DealCheckResult";
    Log("执行sql：将所有错误内容导入开始", depth);
    if (env.updateDB(" insert into " + CheckContentTableName(checkCode) +
                     "(VID,CHK_FLG,ERR_NUM,ROW_COL_CODE,ROW_COL_ISET,ERR_TYPE,ERR_DATA) select "
                     "VID,CHK_FLG,ERR_NUM,ROW_COL_CODE,ROW_COL_ISET,ERR_TYPE,ERR_DATA from temp." +
                     work + " ") != 0)
        return BuildFailureReply(failed);
    Log("执行sql：将所有错误内容导入结束", depth);
    return BuildSuccessReply();
}

}  // namespace

std::string GetCheckFolder() {
    return CGSysEnv::GetAppPath() + "/check/";
}

std::string GetTabTypePeriodFormForTran(const std::string& checkCode, StringList& tabTypeIds,
                                        StringList& periods, StringList& formCodes, StringList& numbers,
                                        bool* readFailed) {
    RowList stored;
    const bool read =
        GetSysEnv().tryGetRows("select datasource from ck_check where check_code = ?", {checkCode}, stored);
    if (readFailed)
        *readFailed = !read;
    RowList rows;
    std::string value;
    if (!read)
        return BuildFailureReply("失败");
    if (stored.empty() || stored[0].empty() ||
        !GetJsonPathValue(value, "datasource#value#", stored[0][0], 1) || !ParseJsonRows(rows, value) ||
        rows.empty())
        return BuildFailureReply("数据源不能为空");
    struct Entry {
        std::string tab, period, form, no;
    };
    std::vector<Entry> entries;
    for (const StringList& row : rows) {
        if (row.size() < 3 || (row.size() >= 4 && row[3] != "1"))
            continue;
        std::string tab;
        bool found = false;
        if (!GetSysEnv().tryGetFirstCell(
                "select t.TAB_TYPE_ID from RE_FORM r, RE_TAB_TYPE t where r.FORM_CODE=" +
                    QuoteSqlText(row[1]) + " and r.TAB_TYPE_CODE=t.TAB_TYPE_CODE",
                tab, found)) {
            if (readFailed)
                *readFailed = true;
            return BuildFailureReply("失败");
        }
        if (tab.empty())
            continue;
        // One entry per table type and period: the last row naming the pair wins.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->tab == tab && it->period == row[2]) {
                entries.erase(it);
                break;
            }
        entries.push_back({tab, row[2], row[1], row[0]});
    }
    if (entries.empty())
        return BuildFailureReply("失败");
    for (const Entry& entry : entries) {
        tabTypeIds.push_back(entry.tab);
        periods.push_back(entry.period);
        formCodes.push_back(entry.form);
        numbers.push_back(entry.no);
    }
    return BuildSuccessReply();
}

std::string GeneChkList(const std::string& checkCode, const std::string& tabTypeId,
                        const std::string& mgtLevel, bool formRoad, const std::string& restriction,
                        const std::string& period) {
    CGSysEnv& env = GetSysEnv();
    const SelectionLabels& labels = kSelectionLabels[formRoad ? 1 : 0];
    auto mark = [&](SelectionStep step, int end) {
        if (const char* label = labels.steps[step][end])
            Log(label, labels.depth);
    };
    Log("GeneChkList开始", labels.depth);
    const std::string submitted = NowText();
    const std::string tab = QuoteSqlText(tabTypeId);
    const std::string partitionSql =
        formRoad && !period.empty()
            ? " select CODE,PERIOD,TAB_TYPE_ID from RE_RPT_DIV where TAB_TYPE_ID=" + tab +
                  " and PERIOD=" + QuoteSqlText(period) + " order by CODE "
            : " select CODE,PERIOD,TAB_TYPE_ID from RE_RPT_DIV where TAB_TYPE_ID=" + tab +
                  " and PERIOD in ( select PERIOD from RE_PERIODS_STATE where TAB_TYPE_ID=" + tab +
                  " and (STATE=1 or STATE=2)) order by CODE ";
    const std::string early = formRoad ? "失败" : kListFailed;
    RowList partitions;
    const bool partitionsRead = env.tryGetRows(partitionSql, partitions);
    Log("获取报告期和存储区号完毕", labels.depth);
    if (!partitionsRead)
        return BuildFailureReply(early);
    if (partitions.empty())
        return BuildSuccessReply();
    for (const StringList& row : partitions)
        if (row.size() < 3 || !IsIntegerText(row[0]))
            return BuildFailureReply("失败");
    const std::string first = QuoteSqlName("RI_TEMP_" + checkCode);
    const std::string second = QuoteSqlName("TMP_CK_VID_" + checkCode);
    const std::string list = CheckListTableName(checkCode);
    mark(kCreateFirst, 0);
    env.updateDB(" drop table if exists " + first + " ");
    if (!env.createTable(" create table " + first + "(" + kSelectionColumns + ",FLAG)"))
        return BuildFailureReply(early);
    mark(kCreateFirst, 1);
    const std::string levelCondition = LevelPattern(mgtLevel);
    const std::string extra = restriction.empty() ? "" : " and VID in (" + restriction + ") ";
    mark(kChangeTime, 0);
    std::string changeTime;
    const bool timed = GeneLastModifyByDataSource(checkCode, partitions, levelCondition, extra, changeTime);
    mark(kChangeTime, 1);
    if (!timed)
        return BuildFailureReply(early);
    std::string query;
    for (const StringList& row : partitions)
        query += std::string(query.empty() ? "" : " UNION") + " select VID, RPT_CODE, MGT_LEVEL, " +
                 changeTime + ", " + QuoteSqlText(row[0]) + "," + QuoteSqlText(row[1]) + ",0 from RI_" +
                 row[0] + " where TAB_TYPE_ID=" + QuoteSqlText(row[2]) +
                 " and PERIOD=" + QuoteSqlText(row[1]) + " and MGT_LEVEL " + levelCondition + extra;
    mark(kFillFirst, 0);
    if (env.updateDB(" insert into " + first + "(" + kSelectionColumns + ",FLAG) select * from (" + query +
                     ")") != 0)
        return BuildFailureReply(early);
    mark(kFillFirst, 1);
    const std::string full = std::string(kSelectionColumns) + "," + kStateColumns;
    env.updateDB(" drop table if exists " + second + " ");
    // In the order of the steps from kMarkListed on.
    const StringList steps = {
        " update " + first + " set FLAG=1 where exists (select ID from " + list + " where ID=" + first +
            ".ID) ",
        " create table " + second + "(" + full + ") ",
        "insert into " + second + "(" + full + ")  select " + kFirstColumns + ", " + kStateColumns +
            " from " + first + " T1, " + list + " T2 where T1.FLAG=1 and T1.ID=T2.ID ",
        " delete from " + list + " where ID in (select ID from " + first + " where FLAG=1) ",
        " insert into " + list + "( " + full + " ) select " + full + " from " + second + " ",
        " update " + list + " set CHECK_FLAG=2, CHK_REFER_TIME=" + submitted +
            " where (P_CHK_LAST_MODIFY is NULL or D_LAST_MODIFY<>P_CHK_LAST_MODIFY) and ID in (select ID "
            "from " +
            first + " where FLAG=1) ",
        " insert into " + list +
            "(ID,RPT_CODE,MGT_LEVEL,D_LAST_MODIFY,SAVE_REGION,PERIODS,CHECK_FLAG,CHK_REFER_TIME) select "
            "ID,RPT_CODE,MGT_LEVEL,D_LAST_MODIFY,SAVE_REGION,PERIODS,2," +
            submitted + " from " + first + " where FLAG=0 "};
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto step = static_cast<SelectionStep>(kMarkListed + i);
        mark(step, 0);
        if (env.updateDB(steps[i]) != 0)
            return BuildFailureReply(kListFailed);
        mark(step, 1);
    }
    mark(kDropWork, 0);
    // The work tables live in the main database: one left behind would be kept by the commit.
    if (env.updateDB(" drop table if exists " + first + " ") != 0 ||
        env.updateDB(" drop table if exists " + second + " ") != 0)
        return BuildFailureReply(kListFailed);
    mark(kDropWork, 1);
    return BuildSuccessReply();
}

std::string ExeCheck(const std::string& checkCode, const std::string& taskId) {
    if (!fs::is_directory(GetCheckFolder()))
        return BuildFailureReply("执行审核程序文件不存在");
    const std::string guide = "tmp_" + taskId + "_check_guard.lua";
    const std::string formula = "tmp_" + taskId + "_ck_fm.lua";
    const std::string functions = "tmp_" + taskId + "_ck_fmfc.lua";
    const char* depth = "-- -- --ExeCheck";
    // Each step between its two labels; a step after a failure does not run.
    std::string reply = BuildSuccessReply();
    auto step = [&](const char* name, const std::function<std::string()>& run) {
        if (!IsSuccess(reply))
            return;
        Log(std::string(name) + "开始", depth);
        reply = run();
        Log(std::string(name) + "结束", depth);
    };
    Log("ExeCheck开始", depth);
    step("GeneCheckGuid", [&] { return GeneCheckGuid(checkCode, guide); });
    step("GeneCheckTxtAndFn", [&] { return GeneCheckTxtAndFn(checkCode, formula, functions); });
    step("InvokeLuaCheck", [&] { return InvokeLuaCheck(guide, formula, functions, taskId); });
    step("DealCheckResult", [&] { return DealCheckResult(checkCode, taskId); });
    return reply;
}

bool HasCheckExecRight(const std::string& checkCode, bool& right) {
    CGSysEnv& env = GetSysEnv();
    right = false;
    bool manager = false;
    if (!env.TryIsUserSpeManager(manager))
        return false;
    if (manager) {
        right = true;
        return true;
    }
    std::string content;
    bool found = false;
    if (!env.tryGetFirstCell(
            "select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID=" + QuoteSqlText(env.GetUserRoleId()) +
                " and RIGHT_CLS_ID=6 and RIGHT_CONTENT is not NULL and RIGHT_CONTENT<>''",
            content, found))
        return false;
    StringList columns;
    RowList rows;
    if (content.empty() || !ParseJsonTable(columns, rows, content))
        return true;
    int code = -1, exec = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (EqualsNoCaseAscii(columns[i], "check_code"))
            code = static_cast<int>(i);
        if (EqualsNoCaseAscii(columns[i], "exec_right"))
            exec = static_cast<int>(i);
    }
    if (code < 0 || exec < 0)
        return true;
    for (const StringList& row : rows)
        if (static_cast<int>(row.size()) > std::max(code, exec) && row[code] == checkCode && row[exec] == "1")
            right = true;
    return true;
}

std::string GetRunnableFormChecks(const std::string& formCode, StringList& checkCodes) {
    const std::string form = QuoteSqlText(formCode);
    RowList rows;
    if (!GetSysEnv().tryGetRows(" select CHECK_CODE from CK_CHECK where CHECK_OBJECT=" + form +
                                    " and COMPILE_STATE=1 AND SUSPEND_FLAG=1 and CHECK_CODE in (select "
                                    "C.check_code from CK_CHECK "
                                    "C,RE_FORM "
                                    "F,RE_TAB_TYPE T where C.CHECK_OBJECT=" +
                                    form +
                                    " and C.check_object=F.form_code and F.TAB_TYPE_CODE=T.TAB_TYPE_CODE and "
                                    "( T.CUR_PERIOD is null or "
                                    "T.CUR_PERIOD='' or (C.BEGIN_DATE<=T.CUR_PERIOD and C.END_DATE "
                                    ">=T.CUR_PERIOD) )  union  select "
                                    "check_code "
                                    "from CK_CHECK where CHECK_OBJECT=" +
                                    form + " and check_object=CHECK_CODE)",
                                rows))
        return BuildFailureReply("失败");
    if (rows.empty())
        return BuildFailureReply("表式" + formCode + "下没有编译成功且启用的审核公式");
    for (const StringList& row : rows) {
        bool right = false;
        if (row.empty())
            continue;
        if (!HasCheckExecRight(row[0], right))
            return BuildFailureReply("失败");
        if (right)
            checkCodes.push_back(row[0]);
    }
    if (checkCodes.empty())
        return BuildFailureReply("您不具有表式" + formCode + "下的任一审核公式的执行权");
    return BuildSuccessReply();
}

bool WriteCheckFailureMarks(const std::string& checkCode, const std::string& message) {
    CGSysEnv& env = GetSysEnv();
    return env.updateDB("update " + CheckListTableName(checkCode) +
                        " set CHECK_FLAG=-3 where CHECK_FLAG=2") == 0 &&
           env.compileDB("update CK_CHECK set ERROR_MSG=?,CHECK_STATE=-3 where CHECK_CODE=?",
                         {message, checkCode}) == 0;
}

bool EndCheckRunsAsFailed(const StringList& checkCodes, const std::string& message) {
    CGSysEnv& env = GetSysEnv();
    return WriteInOwnTransaction(env, [&] {
        // A check whose list the data refuses keeps what it has; only a fault is tried again.
        const CFaultMark fault(env);
        for (const std::string& check : checkCodes)
            WriteCheckFailureMarks(check, message);
        return !fault.faulted();
    });
}

bool EndLeftCheckEntries(CDatabaseHolder& database, const std::string& checkCode,
                         const std::string& message) {
    const std::string list = CheckListTableName(checkCode);
    return database.compileDB(
               "update CK_CHECK set ERROR_MSG=?,CHECK_STATE=-3 where CHECK_CODE=? and exists "
               "(select 1 from " +
                   list + " where CHECK_FLAG=2)",
               {message, checkCode}) == 0 &&
           database.updateDB("update " + list + " set CHECK_FLAG=-3 where CHECK_FLAG=2") == 0;
}

int EndInterruptedCheckRuns(CDatabaseHolder& database) {
    RowList codes;
    if (!database.tryGetRows("select CHECK_CODE from CK_CHECK C where exists (select 1 from sqlite_master "
                             "where type='table' and name='CK_VID_'||C.CHECK_CODE)",
                             codes))
        return -1;
    for (const StringList& row : codes)
        if (!row.empty() && !EndLeftCheckEntries(database, row[0], kTaskInterrupted))
            return -1;
    return 0;
}

std::string ExeSinCheck(const std::string& checkCode, bool& started,
                        const std::function<bool()>& selectionMade) {
    started = false;
    CGSysEnv& env = GetSysEnv();
    // A file fault leaves the database as it was: the run's failure is recorded all the same.
    const CFaultMark fault(env, FaultScope::DatabaseOnly);
    const char* depth = "--ExeSinCheck";
    Log("ExeSinCheck开始", depth);
    const std::string code = QuoteSqlText(checkCode);
    bool hasPeriod = false;
    if (!env.tryHasRow("select 1 from CK_CHECK a,re_form b,re_tab_type c,RE_PERIODS_STATE d where "
                       "a.CHECK_CODE = " +
                           code +
                           " and a.CHECK_OBJECT = b.FORM_CODE and b.TAB_TYPE_CODE = c.TAB_TYPE_CODE and "
                           "c.TAB_TYPE_ID = d.TAB_TYPE_ID and STATE in (1,2)",
                       hasPeriod))
        return BuildFailureReply("失败");
    if (!hasPeriod)
        return BuildFailureReply("没有报告期，审核公式不能执行");
    bool inactive = true;
    if (!env.tryHasRow(" select 1 from CK_CHECK where CHECK_CODE=" + code +
                           " and ( COMPILE_STATE is null or COMPILE_STATE<>1 or SUSPEND_FLAG<>1 )",
                       inactive))
        return BuildFailureReply("失败");
    if (inactive)
        return BuildFailureReply("审核公式处于未激活状态！请确定审核公式已启用且已验证");
    Log("判断审核公式的激活状态 完毕", depth);
    bool right = false;
    if (!HasCheckExecRight(checkCode, right))
        return BuildFailureReply("失败");
    if (!right)
        return BuildFailureReply("您没有审核权");
    Log("判断当前用户的当前角色对该审核公式是否具有执行审核权 完毕", depth);
    Log("ExeSinTranAndCheck开始", "-- --ExeSinTranAndCheck");
    started = true;
    std::string reply;
    std::string tabTypeId;
    bool found = false;
    if (!env.tryGetFirstCell(
            "select t.TAB_TYPE_ID from RE_FORM r, RE_TAB_TYPE t where r.FORM_CODE in (select CHECK_OBJECT "
            "from CK_CHECK where check_code=" +
                code + ") and r.TAB_TYPE_CODE=t.TAB_TYPE_CODE",
            tabTypeId, found))
        reply = BuildFailureReply("失败");
    else if (tabTypeId.empty())
        reply = BuildFailureReply("获取审核公式所属表式失败");
    else {
        reply = GeneChkList(checkCode, tabTypeId, env.GetManagementLevelCode(), false, "", "");
        LogAnswer("执行GeneChkList完毕 结果：", reply, "-- --ExeSinTranAndCheck");
    }
    if (IsSuccess(reply))
        reply = RunBatches(checkCode, false, selectionMade);
    LogAnswer("执行ExeSinTranAndCheck 完毕， 结果：", reply, depth);
    if (IsSuccess(reply) && !WriteFinishedMarks(checkCode, NowText()))
        reply = BuildFailureReply("更新审核标志失败");
    if (!IsSuccess(reply)) {
        // Written here as the run's own end; a failing database takes them back, and the caller
        // writes them again after its roll-back.
        if (!fault.faulted())
            WriteCheckFailureMarks(checkCode, ReplyValue(reply));
        return reply;
    }
    return BuildSuccessReply("成功提交审核任务");
}

std::string ExeRptCheck(const std::string& formCode, const std::string& tabTypeId,
                        const std::string& restriction, const std::string& period,
                        const std::string& mgtLevel, StringList& startedChecks) {
    const char* depth = "--ExeRptCheck";
    const CFaultMark fault(GetSysEnv(), FaultScope::DatabaseOnly);
    Log("ExeRptCheck开始", depth);
    StringList checks;
    Log("获取当前用户有权限的当前表式下的审核公式开始", depth);
    std::string reply = GetRunnableFormChecks(formCode, checks);
    Log("获取当前用户有权限的当前表式下的审核公式结束", depth);
    if (!IsSuccess(reply))
        return reply;
    startedChecks = checks;
    const std::string level = mgtLevel.empty() ? GetSysEnv().GetManagementLevelCode() : mgtLevel;
    const char* runDepth = "-- -- ExeRptTranAndCheck";
    Log("ExeRptTranAndCheck开始", runDepth);
    for (const std::string& check : checks) {
        Log("GeneChkList开始", runDepth);
        reply = GeneChkList(check, tabTypeId, level, true, restriction, period);
        LogAnswer("GeneChkList完毕 结果:", reply, runDepth);
        if (!IsSuccess(reply))
            break;
        reply = RunBatches(check, true);
        if (!IsSuccess(reply))
            break;
    }
    LogAnswer("执行ExeRptTranAndCheck 完毕， 结果：", reply, depth);
    if (IsSuccess(reply)) {
        const std::string finished = NowText();
        for (const std::string& check : checks)
            if (!WriteFinishedMarks(check, finished)) {
                reply = BuildFailureReply("更新审核标志失败");
                break;
            }
    }
    if (!IsSuccess(reply) && !fault.faulted())
        for (const std::string& check : checks)
            WriteCheckFailureMarks(check, ReplyValue(reply));
    Log("更新审核状态 完毕", depth);
    return IsSuccess(reply) ? BuildSuccessReply("成功") : reply;
}
