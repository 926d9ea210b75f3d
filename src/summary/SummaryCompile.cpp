#include "summary/SummaryCompile.h"

#include <algorithm>

#include "checks/CheckCompile.h"
#include "db/Savepoint.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormFiles.h"
#include "forms/FormLookups.h"
#include "indicators/IndicatorDictionary.h"
#include "indicators/LuaRun.h"
#include "indicators/SummaryCompileState.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/RelativePeriods.h"
#include "periods/ReportSelection.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/TextReplace.h"
#include "util/Time.h"

namespace {

const char* const kResultUnreadable = "读取编译结果文件失败";

bool IsSuccess(const std::string& reply) {
    return reply == BuildSuccessReply();
}

// A Lua table key or value: a whole number bare, anything else a quoted string.
std::string LuaNumberOrString(const std::string& value) {
    return IsIntegerText(value) ? value : QuoteLuaString(value);
}

// The text of an error file: empty when it is missing or blank, else the failure reply. One that is there
// but cannot be read whole is no "no error".
std::string ReadLuaErrorFile(const std::string& path) {
    std::string bytes;
    const FileReadFailure failure = ReadWholeFile(path, bytes);
    if (failure == FileReadFailure::kMissing)
        return std::string();
    if (failure != FileReadFailure::kNone)
        return BuildFailureReply("读取编译错误结果文件失败");
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    const std::string text = TrimAsciiSpace(bytes);
    if (text.empty())
        return std::string();
    return BuildFailureReply("编译失败：\n" + text);
}

// Stores the compiled formula and loads the word file into the table's items, all or nothing.
std::string SaveSummaryCompileResult(const std::string& tableId, const std::string& formulaPath,
                                     const std::string& wordPath) {
    std::string formula;
    if (!ReadFileBytes(formulaPath, formula))
        return BuildFailureReply(kResultUnreadable);
    CGSysEnv& env = GetSysEnv();
    CSavepoint savepoint(env, "summary_compile_result");
    if (!savepoint.IsOpen() || !SetSummaryCompileState(1, {tableId}, formula))
        return BuildFailureReply("修改编译状态失败");
    if (env.compileDB("delete from SUMMARY_TABLE_XY_DESC where TABLE_CODE in (select TABLE_CODE from "
                      "SUMMARY_TABLE where TABLE_ID=?)",
                      {tableId}) != 0)
        return BuildFailureReply("修改主栏、宾栏文字描述表失败");
    if (env.importDelimitedFile(wordPath, "SUMMARY_TABLE_XY_DESC", "\t") != 0 || !savepoint.Release())
        return BuildFailureReply(kResultUnreadable);
    return BuildSuccessReply();
}

// The design check: every source form must be designed. The message names each one that is not;
// false when a form cannot be read.
bool TryCheckSourcesDesigned(const std::vector<StyleLayer>& layers, std::string& message) {
    message.clear();
    for (size_t i = 0; i < layers.size(); ++i)
        for (const std::string& form : layers[i].forms) {
            bool undesigned = false;
            if (!GetSysEnv().tryHasRow(
                    "select 1 from RE_FORM where DESIGN_STATE<>1 and FORM_CODE=" + QuoteSqlText(form),
                    undesigned))
                return false;
            if (undesigned)
                message += "第" + std::to_string(i + 1) + "层数据源中表式" + form + "没有设计完毕,";
        }
    if (!message.empty())
        message.pop_back();
    return true;
}

// Writes the dictionary of the set when missing; its NormList entry, or a failure reply.
bool AddSetDictionary(const std::string& setCode, const std::string& folder, std::string& normList,
                      std::string& reply) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select LAST_MODIFY from IN_INDICATOR_SET where ISET_CODE=" + QuoteSqlText(setCode), rows)) {
        reply = BuildFailureReply(kReplyFailed);
        return false;
    }
    if (rows.empty() || rows[0].empty()) {
        reply = BuildFailureReply("指标集" + setCode + "不存在！");
        return false;
    }
    const std::string base = "dic_tmp_" + setCode + "_" + rows[0][0];
    if (!IsPlainFileName(setCode) || !IsPlainFileName(rows[0][0]) ||
        (IsFileMissing(folder, base + ".lua") && !WriteDictionaryCache(setCode, base, folder))) {
        reply = BuildFailureReply("根据指标集生成指标集文件失败");
        return false;
    }
    normList += "\n[" + QuoteLuaString(setCode) + "]=" + QuoteLuaString(base + ".lua") + ",";
    return true;
}

std::string WriteSummaryCompileGuide(const std::string& style, const std::string& stamp,
                                     const std::string& folder, const std::string& mapsName,
                                     const std::string& resultName, const std::string& formulaName,
                                     const std::string& guideName, const std::string& error2Name) {
    StringList setCodes;
    std::vector<StyleLayer> layers;
    std::string reply = ReadStyleDataSources(style, setCodes, layers);
    if (!IsSuccess(reply))
        return reply;
    std::string mainForm;
    StringList relative;
    if (!layers.empty())
        for (size_t i = 0; i < layers[0].aliases.size(); ++i)
            if (layers[0].aliases[i] == "A")
                mainForm = layers[0].forms[i];
    for (const StyleLayer& layer : layers)
        for (size_t i = 0; i < layer.forms.size(); ++i)
            if (layer.periods[i].find("this") != std::string::npos)
                relative.push_back(layer.forms[i]);
    std::string others;
    bool same = false;
    if (!CheckFormsSamePeriodKind(mainForm, others, relative, same))
        return BuildFailureReply("对数据源中的报告期别是否一致作校验失败");
    if (!same)
        return BuildFailureReply("数据源中：报告期为当前期或当前期-N的附数据源" + others +
                                 "的报告期别必须与第一层主数据源" + mainForm + "一致");
    std::string notDesigned;
    if (!TryCheckSourcesDesigned(layers, notDesigned))
        return BuildFailureReply(kReplyFailed);
    if (!notDesigned.empty())
        return BuildFailureReply(notDesigned);
    std::string normList;
    for (const std::string& setCode : setCodes)
        if (!AddSetDictionary(setCode, folder, normList, reply))
            return reply;
    std::string comparison, tablemode;
    for (const StyleLayer& layer : layers)
        for (const std::string& form : layer.forms) {
            std::string error;
            std::string tabTypeId;
            if (!GetTabTypeIdByFormCode(form, tabTypeId, error))
                return BuildFailureReply(error);
            if (tabTypeId.empty())
                return BuildFailureReply("数据源表式" + form + "不存在");
            comparison += "\n[" + QuoteLuaString(form) + "]={" + LuaNumberOrString(tabTypeId) + "},";
            std::string entry;
            // A form without structure fails the compile rather than landing in the maps file.
            if (!FormStruToLuaTable(form, entry))
                return entry;
            tablemode += entry;
        }
    CGSysEnv& env = GetSysEnv();
    const std::string mapsPath = folder + mapsName;
    if (WriteUtf8Text(mapsPath, "Comparison={" + comparison + "\n}\nTablemode={" + tablemode +
                                    "\n}\nNormList={" + normList + "\n}") != 1)
        return BuildFailureReply(kResultUnreadable);
    env.ReDeleteTempPathOrFile(mapsPath, 0);
    const std::string guide =
        "path=" + QuoteLuaString(folder) + "\nGUIDE={\nTaskID=" + stamp +
        ",\nerrorfile=" + QuoteLuaString(error2Name) + ",\nNorms={" + normList +
        "},\nTotalName=" + QuoteLuaString(resultName) + ",\nnewTotalName=" + QuoteLuaString(formulaName) +
        "\n}\ndofile(path..\"Tal_GetStyleWord.lua\")\nlocal state=Main_GetWord()\nif state "
        "then\nTotalDES=state\ndofile(path..\"totalCalculate.lua\")\nlocal "
        "errmsg=talCalculate()\nend";
    if (WriteUtf8Text(folder + guideName, guide) != 1)
        return BuildFailureReply(kResultUnreadable);
    env.ReDeleteTempPathOrFile(folder + guideName, 0);
    env.ReDeleteTempPathOrFile(folder + error2Name, 0);
    return BuildSuccessReply();
}

}  // namespace

std::string GetSummaryCompileFolder() {
    return CGSysEnv::GetAppPath() + "/WEBAPP/lua/summaryunite/";
}

std::string ReadStyleDataSources(const std::string& style, StringList& setCodes,
                                 std::vector<StyleLayer>& layers) {
    std::string setting, isets;
    RowList rows;
    if (!GetJsonPathValue(setting, "setting#", style, 1) ||
        !GetJsonPathValue(isets, "iset_code#", style, 1) || !ParseJsonRows(rows, isets))
        return BuildBadParameterReply();
    for (const StringList& row : rows)
        if (!row.empty())
            setCodes.push_back(row[0]);
    StringList values, names;
    GetJsonObjectMembers(values, names, setting);
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    for (size_t i : order) {
        std::string sources;
        RowList sourceRows;
        if (!GetJsonPathValue(sources, "data_source#", values[i], 1) || !ParseJsonRows(sourceRows, sources))
            return BuildBadParameterReply();
        StyleLayer layer;
        layer.name = names[i];
        for (const StringList& row : sourceRows) {
            // A row needs its name, form and period; the label is optional.
            if (row.size() < 3)
                return BuildBadParameterReply();
            layer.aliases.push_back(row[0]);
            layer.forms.push_back(row[1]);
            layer.periods.push_back(row[2]);
            layer.labels.push_back(row.size() > 4 ? row[4] : std::string());
        }
        layers.push_back(std::move(layer));
    }
    return BuildSuccessReply();
}

std::string BuildStyleSourceList(const std::string& style, std::string& entries) {
    StringList setCodes;
    std::vector<StyleLayer> layers;
    const std::string reply = ReadStyleDataSources(style, setCodes, layers);
    if (!IsSuccess(reply))
        return reply;
    entries.clear();
    for (const StyleLayer& layer : layers)
        for (size_t i = 0; i < layer.forms.size(); ++i) {
            std::string error;
            std::string tabTypeId;
            if (!GetTabTypeIdByFormCode(layer.forms[i], tabTypeId, error) || !error.empty())
                return BuildFailureReply(error);
            std::string period;
            const std::string resolved =
                ResolveSpecialityRelativePeriod(tabTypeId, layer.periods[i], period, layer.labels[i]);
            if (resolved != BuildSuccessReply())
                return BuildFailureReply("数据源中表式" + layer.forms[i] + resolved);
            entries += "{" + LuaNumberOrString(layer.name) + "," + QuoteLuaString(layer.aliases[i]) + "," +
                       QuoteLuaString(period) + "},";
        }
    return BuildSuccessReply();
}

bool FormStruToLuaTable(const std::string& formCode, std::string& entry) {
    RowList rows;
    if (!GetSysEnv().tryGetRows("select stru_desc from re_form where form_code=" + QuoteSqlText(formCode),
                                rows)) {
        entry = BuildFailureReply(kReplyFailed);
        return false;
    }
    std::string sub;
    if (rows.empty() || rows[0].empty() ||
        !GetJsonPathValue(sub, "Sub#", ReplaceAllText(rows[0][0], "\\\"", "\""), 1)) {
        entry = BuildBadParameterReply();
        return false;
    }
    StringList values, names;
    GetJsonObjectMembers(values, names, sub);
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    std::string lines;
    for (size_t i : order) {
        RowList items;
        ParseJsonRows(items, values[i]);
        auto item = [&](size_t k) {
            return k < items.size() && !items[k].empty() ? items[k][0] : std::string();
        };
        auto set = [&](size_t k) { return item(k).empty() ? std::string("nil") : QuoteLuaString(item(k)); };
        lines += "\n{" + QuoteLuaString(names[i]) + "," + LuaNumberOrString(item(0)) + "," + set(1) + "," +
                 set(2) + "},";
    }
    entry = "\n[" + QuoteLuaString(formCode) + "]={" + lines + "\n},";
    return true;
}

std::string RunSummaryStyleCompile(const std::string& parameter) {
    std::string tableId, style;
    if (!ReadJsonId(parameter, "table_id#", tableId) || !GetJsonPathValue(style, "style#", parameter, 1))
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    RowList table;
    if (!env.tryGetRows("select TABLE_CODE from SUMMARY_TABLE where TABLE_ID=" + QuoteSqlText(tableId),
                        table))
        return BuildFailureReply(kReplyFailed);
    if (table.empty() || table[0].empty())
        return BuildBadParameterReply();
    const std::string stamp = std::to_string(GetCurrentTimeMs());
    const std::string folder = GetSummaryCompileFolder();
    const std::string resultName = "tmp_svrsfile_" + stamp + ".lua",
                      error1Name = "tmp_sv_error_" + stamp + ".txt",
                      mapsName = "tmp_svmapes_" + stamp + ".txt", guideName = "tmp_sv_guid_" + stamp + ".lua",
                      error2Name = "tmp_sv_error2_" + stamp + ".txt",
                      formulaName = "tmp_new_svrsfile_" + stamp + ".lua",
                      jsonName = "tmp_svjon_" + stamp + ".lua";
    const std::string wordName = "tmp_" + stamp + "_word.txt";
    // Registered before the stages run: a compile that fails after a stage wrote one leaves none.
    for (const std::string* name : {&resultName, &error1Name, &formulaName, &wordName})
        env.ReDeleteTempPathOrFile(folder + *name, 0);
    std::string reply = WriteSummaryCompileGuide(style, stamp, folder, mapsName, resultName, formulaName,
                                                 guideName, error2Name);
    if (!IsSuccess(reply))
        return reply;
    if (WriteUtf8Text(folder + jsonName, style) != 1)
        return BuildFailureReply(kResultUnreadable);
    env.ReDeleteTempPathOrFile(folder + jsonName, 0);
    // The table's code goes with the inputs: the items and the formula carry it.
    LuaRunOutcome first = RunLuaFile(folder + "totalJsonToLua.lua", false,
                                     {{"path", folder},
                                      {"colltablefile", mapsName},
                                      {"jsonfile", jsonName},
                                      {"resultefile", resultName},
                                      {"errorlist", error1Name},
                                      {"tablecode", table[0][0]}},
                                     {});
    if (first.failed)
        return BuildFailureReply("编译(第一阶段)失败：" + first.errorText);
    reply = ReadLuaErrorFile(folder + error1Name);
    if (!reply.empty())
        return reply;
    LuaRunOutcome second = RunLuaFile(folder + guideName, false, {}, {});
    if (second.failed)
        return BuildFailureReply("编译(第二阶段)失败：" + second.errorText);
    reply = ReadLuaErrorFile(folder + error2Name);
    if (!reply.empty())
        return reply;
    return SaveSummaryCompileResult(tableId, folder + formulaName, folder + wordName);
}

void CompileSummaryStyle(std::string& answer, const std::string& parameter) {
    answer = RunSummaryStyleCompile(parameter);
    if (ReadJsonPathText(answer, "state#") == "0") {
        std::string tableId;
        if (ReadJsonId(parameter, "table_id#", tableId))
            SetSummaryCompileState(2, {tableId}, std::string());
    }
}

std::string CollectRptDesignSaveCollectRptStyle(const std::string& parameter) {
    std::string tableId, style;
    if (!ReadJsonId(parameter, "table_id#", tableId) || !GetJsonPathValue(style, "style#", parameter, 1))
        return BuildFailureReply("失败");
    CGSysEnv& env = GetSysEnv();
    // The new style waits for its compile (state 3): a run never uses the formula of an earlier one.
    if (env.compileDB("update SUMMARY_TABLE set style =? where table_id = ?", {style, tableId}) != 0 ||
        !SetSummaryCompileState(3, {tableId}, std::string()))
        return BuildFailureReply("失败");
    return BuildSuccessReply("成功");
}
