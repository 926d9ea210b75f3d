#include "compute/CalcRun.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "checks/DataTransfer.h"
#include "compute/CalcCompile.h"
#include "compute/CalcImport.h"
#include "compute/CalcPageData.h"
#include "compute/SummaryHooks.h"
#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/ProgressThreadDlg.h"
#include "env/SysEnv.h"
#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/RelativePeriods.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/TextReplace.h"
#include "util/Time.h"

namespace {

constexpr const char* kRunFailed = "计算执行失败";
constexpr int kSteps = 14;

// The first cell of the query, `found` false without a row; false when the query fails.
bool ReadCell(const std::string& sql, std::string& cell, bool& found) {
    return GetSysEnv().tryGetFirstCell(sql, cell, found);
}

// Where the run of one formula stands: the bar moves through 14 steps of each formula's share.
struct RunProgress {
    CProgressThreadDlg* dialog = nullptr;
    unsigned formula = 0, formulas = 1;
    void Step(unsigned step) const {
        if (dialog)
            dialog->SetProgressPos(static_cast<int>(10 + (980u * formula / formulas) * step / kSteps));
    }
};

// A source name becomes a Lua table key: letters, digits and "_", not starting with a digit.
bool IsCalcSourceName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_')
            return false;
    return true;
}

struct CalcSource {
    std::string name, form, periodText, tabTypeId, period;
};

// The source rows, each resolved to its table type and period. Each form is first tested once, with the
// period of its first row: a form without a table type, or a period that cannot be resolved, is named
// to the user. Then every row as its data transfer takes it: its period resolved and stored.
bool ResolveCalcSources(const RowList& rows, std::vector<CalcSource>& sources, std::string& message) {
    for (const StringList& row : rows)
        if (row.size() < 3) {
            message = kRunFailed;
            return false;
        }
    StringList forms, ids;
    if (!CheckCalcSourceForms(rows, forms, ids, message, kRunFailed))
        return false;
    std::map<std::string, std::string> tabTypeIds;
    for (size_t f = 0; f < forms.size(); ++f)
        tabTypeIds[forms[f]] = ids[f];
    std::set<std::string> tested;
    for (const StringList& row : rows) {
        if (!tested.insert(row[1]).second)
            continue;
        std::string period;
        const std::string reply = ResolveRelativePeriod(tabTypeIds[row[1]], row[2], period, "", true);
        if (reply != "{\"state\":\"1\"}") {
            message = "公式中指定报告期不存在:" + reply;
            return false;
        }
    }
    for (const StringList& row : rows) {
        CalcSource source{row[0], row[1], row[2], tabTypeIds[row[1]], ""};
        if (ResolveRelativePeriod(source.tabTypeId, source.periodText, source.period, "", true) !=
            "{\"state\":\"1\"}") {
            message = "解析报告期错误";
            return false;
        }
        bool found = false;
        std::string count;
        if (!ReadCell(" select count(code) from RE_RPT_DIV where TAB_TYPE_ID=" + source.tabTypeId +
                          " and PERIOD=" + QuoteSqlText(source.period),
                      count, found)) {
            message = kRunFailed;
            return false;
        }
        if (!found) {
            message = "报告期和表种号错误";
            return false;
        }
        if (count == "0") {
            const std::string text = TrimAsciiSpace(source.periodText);
            const std::string n = text.size() > 5 ? text.substr(5) : "";
            message = "公式中指定" + source.form +
                      "报告期不存在:" + (n == "1" ? "未设置上一期" : "未设置前" + n + "期");
            return false;
        }
        sources.push_back(source);
    }
    return true;
}

// The run's description: the sources' periods as Lua locals, then the compiled program.
bool WriteComputeDescFile(const std::string& formulaId, const std::string& sourceList,
                          const std::string& taskId, const std::string& targetPeriod,
                          const std::string& folder, const std::string& code) {
    bool found = false;
    std::string program;
    if (!ReadCell("select ifnull(CALC_COMPILE,'') from CALC_FORMULA WHERE CALC_FORMULA_ID=" + formulaId,
                  program, found) ||
        !found)
        return false;
    const std::string path = folder + "tmp_calc_" + code + "_" + taskId + "_des.lua";
    return GetSysEnv().ReDeleteTempPathOrFile(path, 0) == 1 &&
           WriteUtf8ScratchText(path, "local thisReport,modifyTime,targetReport={" + sourceList + "}," + taskId +
                                   "," + QuoteLuaString(targetPeriod) + ";\n" + program) == 1;
}

bool WriteComputeGuide(const std::string& taskId, const std::string& targetPeriod,
                       const std::string& sourceList, const std::string& code, const std::string& folder,
                       const std::string& level) {
    CGSysEnv& env = GetSysEnv();
    const std::string path = folder + "tmp_com_run_guide_" + taskId + ".lua";
    const std::string text =
        "guide={ \ntaskID=" + taskId + ", \nworkpath=" + QuoteLuaString(folder) +
        ",\nDBname=" + QuoteLuaString(GetLuaDataDbName()) + ", \nbasedata=" + QuoteLuaString("DB/tabron.db") +
        ", \ncurReport={" + sourceList + "}, \ntargetReport=" + QuoteLuaString(targetPeriod) +
        ", \nFormulaname=" + QuoteLuaString(code) + ", \nmodifyTime=" + QuoteLuaString(taskId) +
        ", \nchecklist=\"tmp_chk_list\", \nuserfunc=\"luaFunction.lua\", \nuserID=" +
        QuoteLuaString(env.GetCurrentUserID()) + ", \nlevel=" + QuoteLuaString(level) +
        "\n}\nreturnGuide={}\ndofile(guide.workpath..\"json.lua\")\ndofile(guide.workpath..\"chk_calc_"
        "include.lua\")\n"
        "local state,err = RunCalcMain()\nreturn state,err,json.encode(returnGuide)\n";
    return env.ReDeleteTempPathOrFile(path, 0) == 1 && WriteUtf8ScratchText(path, text) == 1;
}

bool RunComputeGuide(const std::string& taskId, const std::string& folder, std::string& result,
                     std::string& message) {
    const LuaRunOutcome run =
        RunLuaFile(folder + "tmp_com_run_guide_" + taskId + ".lua", true, {},
                   {{-3, LuaResultKind::Truth}, {-2, LuaResultKind::Text}, {-1, LuaResultKind::Text}});
    if (run.failed) {
        message = "执行计算公式出现错误：" + run.errorText;
        return false;
    }
    message = run.texts.size() > 0 ? PrepareLuaErrorText(run.texts[0]) : "";
    result = run.texts.size() > 1 ? run.texts[1] : "";
    return !run.truths.empty() && run.truths[0];
}

// The summary table codes a formula reads, in row order; false when one could not name a file.
bool ReadSummaryCodes(const RowList& summaries, StringList& codes) {
    for (const StringList& row : summaries) {
        if (row.empty() || row[0].empty())
            continue;
        for (unsigned char c : row[0])
            if (!std::isalnum(c) && c != '_')
                return false;
        codes.push_back(row[0]);
    }
    return true;
}

std::string QuotedSqlList(const StringList& values) {
    std::string list;
    for (const std::string& value : values)
        list += (list.empty() ? "" : ",") + QuoteSqlText(value);
    return list;
}

}  // namespace

bool ExecuteSourceSummaries(const StringList& codes, std::string& message) {
    if (codes.empty())
        return true;
    const CComputeSummaryHooks& hooks = GetComputeSummaryHooks();
    if (!hooks.initSummaryExecIndex || !hooks.executeSummaryTables || !hooks.userSummaryTable) {
        message = "计算公式数据源：汇总表不能执行，不能执行读取汇总表的计算公式";
        return false;
    }
    CGSysEnv& env = GetSysEnv();
    const std::string list = QuotedSqlList(codes);
    StringList ids;
    RowList idRows;
    // A failed read must not skip the execution and let the formula read an earlier run's sums.
    if (!env.tryGetRows("select table_id from SUMMARY_TABLE where table_code in (" + list + ")", idRows)) {
        message = "设置汇总执行状态失败";
        return false;
    }
    for (const StringList& row : idRows)
        if (!row.empty())
            ids.push_back(row[0]);
    if (!ids.empty()) {
        if (!hooks.initSummaryExecIndex(ids, ids)) {
            message = "设置汇总执行状态失败";
            return false;
        }
        std::string quotedIds;
        for (const std::string& id : ids)
            quotedIds += (quotedIds.empty() ? "" : ",") + QuoteJsonText(id);
        const std::string reply = hooks.executeSummaryTables("{\"table_id\":[" + quotedIds + "]}");
        if (ReadJsonPathText(reply, "state#") != "1") {
            message = ReadJsonPathText(reply, "value#");
            return false;
        }
    }
    // Only a table whose execution finished has results of this run; a missing or failed one would let
    // the formula read an earlier run's sums, or none.
    // Without the user's index table no execution finished; one that cannot be read proves nothing.
    const std::string index = hooks.userSummaryTable("SUMMARY_TABLE_INDEX_");
    StringList done;
    bool indexed = false;
    RowList finished;
    if (!index.empty() &&
        (!TryHasTableNamed(index, indexed) ||
         (indexed && !env.tryGetRows("select TABLE_CODE from " + index +
                                         " where EXEC_STATE=3 and TABLE_CODE in (" + list + ")",
                                     finished)))) {
        message = kRunFailed;
        return false;
    }
    for (const StringList& row : finished)
        if (!row.empty())
            done.push_back(row[0]);
    std::string missing;
    for (const std::string& code : codes)
        if (std::find(done.begin(), done.end(), code) == done.end())
            missing += (missing.empty() ? "" : ",") + code;
    if (missing.empty())
        return true;
    message = "计算公式数据源：汇总表" + missing + "执行未完成，不能执行计算";
    return false;
}

bool WriteComputeSummaryFiles(const std::string& taskId, const std::string& folder, const StringList& codes) {
    if (codes.empty())
        return true;
    const CComputeSummaryHooks& hooks = GetComputeSummaryHooks();
    const std::string results = hooks.userSummaryTable ? hooks.userSummaryTable("SUMMARY_RESULT_X_") : "";
    const std::string data = hooks.userSummaryTable ? hooks.userSummaryTable("SUMMARY_TABLE_DATA_") : "";
    if (results.empty() || data.empty())
        return false;
    CGSysEnv& env = GetSysEnv();
    // A column is named after its short code, or its combination code when it has none.
    const std::string item = "ifnull(nullif(s.short_code,''),t.comb_code)";
    for (const std::string& code : codes) {
        const std::string quoted = QuoteSqlText(code);
        std::string text = "UID,CID";
        // The sums a formula reads: a failed read must not pass for a table without rows.
        RowList columns, rows;
        if (!env.tryGetRows(
                "select 'B' || " + item + " from " + results + " t, summary_table_xy_desc s where " +
                    "t.table_code = s.table_code and t.comb_code = s.comb_code and t.table_code = " + quoted +
                    " and s.table_code = " + quoted + " and s.XY_FLAG = 1 order by t.order_num",
                columns) ||
            !env.tryGetRows(
                "select t.unit_code, " + item + ", t.row_data from " + data +
                    " t, summary_table_xy_desc s where t.table_code = s.table_code and t.comb_code = "
                    "s.comb_code and t.table_code = " +
                    quoted + " and s.table_code = " + quoted,
                rows))
            return false;
        for (const StringList& row : columns)
            text += "," + (row.empty() ? std::string() : ReplaceAllText(row[0], ",", "_"));
        text += "\n";
        for (const StringList& row : rows)
            if (row.size() == 3)
                text += row[0] + "," + ReplaceAllText(row[1], ",", "_") + "," + row[2] + "\n";
        const std::string path = folder + "tmp_" + code + "_" + taskId + ".txt";
        if (env.ReDeleteTempPathOrFile(path, 0) != 1 || WriteUtf8ScratchText(path, text) != 1)
            return false;
    }
    return true;
}

namespace {

// One formula, steps 1 to 14; the reply's message when it fails.
bool RunOneFormula(const std::string& formulaId, const std::string& level, const RunProgress& progress,
                   StringList& queuedSummaries, std::string& message) {
    CGSysEnv& env = GetSysEnv();
    // A finished step: its operation-log entry (none: nullptr), then its progress.
    auto done = [&](unsigned step, const char* label) {
        if (label)
            env.TimeCostRecord("--ExecBathCompute", label);
        progress.Step(step);
    };
    message = kRunFailed;
    const std::string taskId = std::to_string(GetCurrentTimeMs());
    bool found = false;
    std::string state;
    if (!ReadCell("select ifnull(COMPILE_STATE,'') from CALC_FORMULA WHERE CALC_FORMULA_ID=" + formulaId,
                  state, found) ||
        !found)
        return false;
    if (state != "0") {
        // A formula that does not compile must not run its earlier program.
        std::string answer;
        CompileCalcFormula(answer, "{\"calc_formula_id\":" + formulaId + "}");
        if (ReadJsonPathText(answer, "state#") != "1") {
            message = ReadJsonPathText(answer, "value#");
            return false;
        }
    }
    done(1, "判断公式是否已编译，没编译则调用编译函数");
    std::string dataSource;
    if (!ReadCell("select ifnull(CALC_DATASOURCE,'') from CALC_FORMULA WHERE CALC_FORMULA_ID=" + formulaId,
                  dataSource, found) ||
        !found)
        return false;
    RowList rows, summaries;
    ParseJsonRows(rows, ReadJsonPathText(dataSource, "DataSource#"));
    ParseJsonRows(summaries, ReadJsonPathText(dataSource, "Summary#"));
    std::vector<CalcSource> sources;
    if (!ResolveCalcSources(rows, sources, message))
        return false;
    done(2, "基础数据准备:BatchComputeCompilePrepare");
    std::string sourceList, targetPeriod;
    for (const CalcSource& source : sources) {
        if (source.name == "$")
            targetPeriod = source.period;
        else if (IsCalcSourceName(source.name))
            sourceList += (sourceList.empty() ? "" : ",") + source.name + "=" + QuoteLuaString(source.period);
    }
    done(3, nullptr);
    std::string code;
    if (!ReadCell("select CALC_FORMULA_CODE from CALC_FORMULA where CALC_FORMULA_ID = " + formulaId, code,
                  found) ||
        !found || targetPeriod.empty())
        return false;
    env.TimeCostRecord("--ExecBathCompute", "获取公式编号、名称和修改时间");
    done(4, nullptr);
    done(5, nullptr);
    StringList summaryCodes;
    if (!ReadSummaryCodes(summaries, summaryCodes))
        return false;
    queuedSummaries.insert(queuedSummaries.end(), summaryCodes.begin(), summaryCodes.end());
    if (!ExecuteSourceSummaries(summaryCodes, message))
        return false;
    done(6, "批量执行汇总表");
    if (!CheckSourceSummariesCompiled(summaryCodes, message))
        return false;
    done(7, "查看汇总表编译状态，只要有一个编译未通过，就不执行计算公式");
    const std::string folder = GetCalcRunFolder();
    MakeDirectoryPath(folder);
    message = kRunFailed;
    if (!WriteComputeDescFile(formulaId, sourceList, taskId, targetPeriod, folder, code))
        return false;
    done(8, "生成执行描述文件");
    for (const CalcSource& source : sources)
        if (RunDataTransfer(taskId, 0, {source.tabTypeId}, {source.period}, {source.form}) !=
            "{\"state\":\"1\"}") {
            message = "数据同步失败";
            return false;
        }
    done(9, "同步数据");
    env.TimeCostRecord("--ExecBathCompute", "非专业管理员，同步用户库");
    message = kRunFailed;
    if (!WriteComputeGuide(taskId, targetPeriod, sourceList, code, folder, level))
        return false;
    done(10, "生成计算Lua文件");
    if (!WriteComputeSummaryFiles(taskId, folder, summaryCodes))
        return false;
    done(11, "生成汇总文件");
    std::string result;
    const bool ran = RunComputeGuide(taskId, folder, result, message);
    if (!RegisterRunFilesByPrefix(folder, "tmp_calc_" + taskId + "_")) {
        message = kRunFailed;
        return false;
    }
    if (!ran) {
        if (message.empty())
            message = "执行计算公式出现错误";
        return false;
    }
    done(12, "执行计算");
    message = kRunFailed;
    const std::string resultPath = folder + "returnGuide_" + taskId + ".txt";
    if (env.ReDeleteTempPathOrFile(resultPath, 0) != 1 || WriteUtf8ScratchText(resultPath, result) != 1)
        return false;
    std::string refusal;
    if (!getDataFromTempFile(result, &refusal)) {
        if (!refusal.empty())
            message = std::string(kRunFailed) + "：" + refusal;
        return false;
    }
    done(13, "处理计算结果");
    if (env.compileDB("delete from CALC_TASK_QUEUE where CALC_FORMULA_ID=?", {formulaId}) != 0 ||
        env.compileDB("insert into CALC_TASK_QUEUE(TASK_ID,CALC_FORMULA_ID,EXE_STATE,TASK_END_TIME) values "
                      "(?,?,3,?)",
                      {taskId, formulaId, std::to_string(GetCurrentTimeMs())}) != 0)
        return false;
    done(14, "清理本公式的任务表；然后向计算任务列表，插入记录");
    return true;
}

}  // namespace

std::string ExecBathCompute(const std::string& parameter, CProgressThreadDlg* dialog,
                            StringList* queuedSummaries) {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord("--ExecBathCompute", "ExecBathCompute开始");
    std::string level;
    GetJsonPathValue(level, "mgt_level#", parameter, 1);
    // A level is a code: it goes into the guide and the scripts' statements.
    if (level.find_first_of("'\"\\%\r\n\t") != std::string::npos)
        return BuildBadParameterReply();
    if (dialog) {
        dialog->ShowProgress();
        dialog->SetProgressPos(10);
    }
    StringList ids;
    std::string list;
    if (GetJsonPathValue(list, "calc_formula_id#", parameter, 1) && !TrimAsciiSpace(list).empty() &&
        !ReadJsonIdList(parameter, "calc_formula_id#", ids))
        return BuildFailureReply(kRunFailed);
    RunProgress progress{dialog, 0, static_cast<unsigned>(ids.empty() ? 1 : ids.size())};
    StringList unused;
    StringList& queued = queuedSummaries ? *queuedSummaries : unused;
    for (size_t i = 0; i < ids.size(); ++i) {
        progress.formula = static_cast<unsigned>(i + 1);
        std::string message;
        if (!RunOneFormula(ids[i], level, progress, queued, message))
            return BuildFailureReply(message);
    }
    env.TimeCostRecord("--ExecBathCompute", "批量计算结束");
    if (dialog) {
        dialog->ShowProgress();
        dialog->SetProgressPos(990);
    }
    return BuildSuccessReply("成功");
}

std::string ComputeExeCompute(const std::string& parameter, StringList& queuedSummaries) {
    return RunReplyJob(
        parameter, "正在执行数据计算...",
        [&](const std::string& text, CProgressThreadDlg* dialog) {
            return ExecBathCompute(text, dialog, &queuedSummaries);
        },
        "Ok to cancel calculation", "计算执行被取消");
}
