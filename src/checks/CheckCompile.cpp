#include "checks/CheckCompile.h"

#include <filesystem>
#include <regex>

#include "checks/CheckResultTables.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorDictionary.h"
#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/TextReplace.h"
#include "util/Time.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDsFile = "dsfile.lua";
constexpr const char* kMapFile = "mapdesfile.lua";
constexpr const char* kResultFile = "Result.lua";
constexpr const char* kCompileScript = "replacecheck.lua";
constexpr const char* kNoSource = "获取数据源失败";
constexpr const char* kFilesUnwritten = "生成审核公式编译文件失败";

// A step that fails carries its reply; an empty reply is the failure without a message.
struct StepOutcome {
    bool ok = true;
    std::string reply;
};

StepOutcome Fail(std::string reply) {
    return {false, std::move(reply)};
}

// The data-source rows of the check's stored DATASOURCE; false when the check has no row or it cannot
// be read.
bool ReadStoredSources(const std::string& code, RowList& rows) {
    bool found = false;
    std::string stored;
    if (!GetSysEnv().tryGetFirstCell(
            "select datasource from ck_check where check_code = " + QuoteSqlText(code), stored, found) ||
        !found)
        return false;
    std::string value;
    if (GetJsonPathValue(value, "datasource#value#", stored, 1))
        ParseJsonRows(rows, value);
    return true;
}

std::string UnescapeFormulaText(std::string text) {
    text = ReplaceAllText(text, "\\\\\"", "\"");
    return ReplaceAllText(text, "\\\"", "\"");
}

StepOutcome GeneCheckDsFile(const std::string& code, const std::string& folder) {
    RowList sources;
    if (!ReadStoredSources(code, sources))
        return Fail(BuildFailureReply("失败"));
    std::string text;
    for (const StringList& row : sources)
        text += "@" + (row.size() > 0 ? row[0] : "") + "=" + (row.size() > 1 ? row[1] : "") + "(" +
                (row.size() > 2 ? row[2] : "") + ")\n";
    CGSysEnv& env = GetSysEnv();
    StringList columns;
    RowList formulas;
    const std::string list = env.queryToJson(
        "select * from CK_FORMULA where check_code = " + QuoteSqlText(code) + " order by rowid", 3, 0);
    ParseJsonTableWithoutColumns(columns, formulas, list.empty() ? "{}" : list, {});
    auto column = [&](const char* name) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (EqualsNoCaseAscii(columns[i], name))
                return static_cast<int>(i);
        return -1;
    };
    const int expressions = column("formula_expressions"), message = column("formula_errmsg"),
              errorData = column("formula_errdata");
    if (list.empty() || expressions < 0 || message < 0 || errorData < 0)
        return Fail(BuildFailureReply("获取公式列表失败！"));
    const int used = column("if_used"), type = column("formula_type"), rowCheck = column("if_row_check"),
              number = column("formula_num"), exception = column("formula_exception"),
              shared = column("sharedcode");
    for (const StringList& row : formulas) {
        auto at = [&](int i) { return i < 0 || i >= static_cast<int>(row.size()) ? std::string() : row[i]; };
        const std::string off = at(used) == "1" ? "" : "--";
        text += off + (at(type) == "0" ? "!" : "?") + (at(rowCheck) == "0" ? "C" : "R") + " " +
                UnescapeFormulaText(at(expressions)) + "\n";
        text += off + "\"" + at(number) + ":" + UnescapeFormulaText(at(message)) + "\",\"" +
                UnescapeFormulaText(at(errorData)) + "\",\"" + at(exception) + "\",\"" + at(shared) + "\"\n";
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::string path = folder + kDsFile;
    if (WriteUtf8Text(path, text) != 1)
        return Fail(BuildFailureReply(kFilesUnwritten));
    env.ReDeleteTempPathOrFile(path, 0);
    if (env.compileMulDB("update ck_check set check_txt = ? where check_code = ?", {{text, code}}) != 0)
        return Fail("");
    return {};
}

// A value of the map as Lua reads it: a whole number bare, anything else a quoted string.
std::string LuaNumberOrString(const std::string& value) {
    return IsIntegerText(value) ? value : QuoteLuaString(value);
}

// A set code names a dictionary file: no folder may hide in it.
bool IsDictionaryNamePart(const std::string& text) {
    if (text.empty() || text == "." || text == "..")
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

StepOutcome GeneCheckMapDesFile(const std::string& code, const std::string& folder) {
    RowList sources;
    if (!ReadStoredSources(code, sources))
        return Fail(BuildFailureReply("数据源不能为空"));
    CGSysEnv& env = GetSysEnv();
    std::string comparison, tablemode, normList;
    for (const StringList& row : sources) {
        const std::string form = row.size() > 1 ? row[1] : "";
        if (row.size() > 3 && row[3] == "2")
            continue;
        // A form left out by a failed read would be missing from the compiled map.
        bool published = false;
        if (!env.tryHasRow(
                "select 1 from RE_FORM where FORM_CODE=" + QuoteSqlText(form) + " and DESIGN_STATE=1",
                published))
            return Fail(BuildFailureReply("失败"));
        if (!published)
            continue;
        RowList design;
        if (!env.tryGetRows(
                "select stru_desc, tab_type_code from re_form where form_code = " + QuoteSqlText(form),
                design) ||
            design.empty() || design[0].size() < 2 || design[0][0].empty())
            return Fail(BuildFailureReply("失败"));
        bool found = false;
        std::string tabTypeId;
        if (!env.tryGetFirstCell(
                "select TAB_TYPE_ID from re_tab_type where tab_type_code = " + QuoteSqlText(design[0][1]),
                tabTypeId, found) ||
            !found)
            return Fail(BuildFailureReply("失败"));
        std::string message;
        if (!AppendFormMapEntries(form, tabTypeId, design[0][0], folder, comparison, tablemode, normList,
                                  message))
            return Fail(BuildFailureReply(message));
    }
    for (std::string* list : {&comparison, &tablemode, &normList})
        if (!list->empty())
            list->pop_back();
    const std::string path = folder + kMapFile;
    if (WriteUtf8Text(path, "Comparison={" + comparison + "\n}\nTablemode={" + tablemode + "\n}\nNormList={" +
                                normList + "\n}") != 1)
        return Fail(BuildFailureReply(kFilesUnwritten));
    env.ReDeleteTempPathOrFile(path, 0);
    return {};
}


// Reads the result object written by the compile script (UTF-8, a byte-order mark dropped), whole: a
// read that fails or ends early is no result.
bool ReadCompileResult(const std::string& folder, std::string& result) {
    const std::string path = folder + kResultFile;
    const FileReadFailure failure = ReadWholeFile(path, result);
    if (failure != FileReadFailure::kMissing)
        GetSysEnv().ReDeleteTempPathOrFile(path, 0);
    if (failure != FileReadFailure::kNone)
        return false;
    if (result.compare(0, 3, "\xEF\xBB\xBF") == 0)
        result.erase(0, 3);
    return IsJsonObjectText(result);
}

std::string ResultText(const std::string& result, const char* key) {
    return ReadJsonPathText(result, key);
}

// A JSON value of the result as it goes into the guide: itself when it is one JSON value, else null.
std::string ResultJson(const std::string& result, const char* key) {
    std::string value;
    if (!GetJsonPathValue(value, key, result, 1))
        return "null";
    const std::string text = TrimAsciiSpace(value);
    // Strings come back decoded; only objects and arrays stand as they are.
    return (!text.empty() && (text[0] == '{' || text[0] == '[') && IsJsonValueText(text))
               ? text
               : QuoteJsonText(value);
}

StepOutcome SaveCheckCompileResult(const std::string& code, const std::string& result) {
    CGSysEnv& env = GetSysEnv();
    // The structure text goes between quotes: escaped, so no value of it can break the guide.
    const std::string guide = "{\"Meta\":" + ResultJson(result, "Meta#") +
                              ", \"datasource\":" + ResultJson(result, "datasource#") +
                              ", \"check_stru\":" + QuoteJsonText(ResultText(result, "check_stru#")) + "}";
    const std::string compileTime = std::to_string(GetCurrentTimeMs());
    const std::string js = ResultText(result, "Check_js#");
    if (env.compileMulDB(
            "update ck_check set formula_guide=?, Check_lua=?, Check_lua_fn=? where check_code = ?",
            {{guide, ResultText(result, "Check_lua#"), ResultText(result, "Check_lua_fn#"), code}}) != 0)
        return Fail("");
    if (WriteCheckJsFile(code, js, compileTime) != 1)
        return Fail("");
    if (env.compileMulDB("update ck_check set Check_js=?, COMPILE_TIME=?, Check_js_fn=? where check_code = ?",
                         {{js, compileTime, ResultText(result, "Check_js_fn#"), code}}) != 0)
        return Fail("");
    return {};
}

}  // namespace

bool WriteDictionaryCache(const std::string& set, const std::string& base, const std::string& folder) {
    // Whatever the write leaves (a side file before a failed dictionary included) goes with a roll-back,
    // a kill before the commit included: noted before it is written.
    for (const char* ending : {".lua", ".luatxt"})
        if (!GetSysEnv().NoteFileMadeAtCommit(folder + base + ending))
            return false;
    return WriteIndicatorSetDic(set, base, folder) == 1;
}

bool AppendFormMapEntries(const std::string& form, const std::string& tabTypeId,
                          const std::string& structureText, const std::string& folder,
                          std::string& comparison, std::string& tablemode, std::string& normList,
                          std::string& message) {
    std::string sub;
    StringList values, names;
    const std::string structure = ReplaceAllText(structureText, "\\\"", "\"");
    if (GetJsonPathValue(sub, "sub#", structure, 1))
        GetJsonObjectMembers(values, names, sub);
    comparison += "\n[" + QuoteLuaString(form) + "]={" + LuaNumberOrString(tabTypeId) + "},";
    std::string entries;
    for (size_t i = 0; i < names.size(); ++i) {
        RowList items;
        ParseJsonRows(items, values[i]);
        auto item = [&](size_t k) {
            return k < items.size() && !items[k].empty() ? items[k][0] : std::string();
        };
        const std::string rows = item(1).empty() ? "nil" : item(1);
        const std::string cols = item(2).empty() ? "nil" : item(2);
        entries += "\n{" + QuoteLuaString(names[i]) + ", " + LuaNumberOrString(item(0)) + ", " +
                   QuoteLuaString(rows) + ", " + QuoteLuaString(cols) + "},";
        for (const std::string& set : {rows, cols}) {
            if (set == "nil")
                continue;
            bool found = false;
            std::string lastModify;
            if (!GetSysEnv().tryGetFirstCell(
                    "select LAST_MODIFY from IN_INDICATOR_SET where ISET_CODE=" + QuoteSqlText(set),
                    lastModify, found)) {
                message = "根据指标集生成指标集文件失败";
                return false;
            }
            if (!found) {
                message = "指标集" + set + "不存在！";
                return false;
            }
            const std::string base = "dic_tmp_" + set + "_" + lastModify;
            if (!IsDictionaryNamePart(set) || !IsDictionaryNamePart(lastModify) ||
                (IsFileMissing(folder, base + ".lua") && !WriteDictionaryCache(set, base, folder))) {
                message = "根据指标集生成指标集文件失败";
                return false;
            }
            normList += "\n[" + QuoteLuaString(set) + "]=" + QuoteLuaString(base + ".lua") + ",";
        }
    }
    if (!entries.empty())
        entries.pop_back();
    tablemode += "\n[" + QuoteLuaString(form) + "]={" + entries + "\n},";
    return true;
}

std::string GetCheckCompileFolder() {
    return CGSysEnv::GetAppPath() + "/WEBAPP/lua/checkcompile/";
}

std::string GetCheckScriptFolder() {
    return CGSysEnv::GetAppPath() + "/WEBAPP/velmo/collectionProcess/dataEdit/content/";
}

int WriteCheckJsFile(const std::string& checkCode, const std::string& script,
                     const std::string& compileTime) {
    if (!IsCheckCodeText(checkCode) || !IsIntegerText(compileTime))
        return 0;
    const std::string folder = GetCheckScriptFolder();
    if (!MakeDirectoryPath(folder))
        return 0;
    std::error_code error;
    const std::string name = "CHK_" + checkCode + "_" + compileTime + ".js";
    // The page takes the script with the compile that names it: at the commit.
    if (!GetSysEnv().WriteFileForCommit(folder + name, "w", JsonUnescapeWide(script)))
        return 0;
    // Only this check's own scripts go: CHK_<code>_<digits>.js, never a file of a check whose code
    // merely begins with this one. They go with the commit, so that a failed compile keeps them.
    const std::regex own("CHK_" + checkCode + "_[0-9]+\\.js");
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string other = entry.path().filename().string();
        std::error_code kind;
        if (other != name && std::regex_match(other, own) && entry.is_regular_file(kind) &&
            !GetSysEnv().RemoveFileAtCommit(entry.path().string()))
            return 0;
    }
    // A folder that could not be listed may keep an older script for the page.
    return error ? 0 : 1;
}

std::string CompileCheckByLua(const std::string& parameter) {
    std::string code;
    if (!GetJsonPathValue(code, "CHECK_CODE#", parameter, 1) || code.empty())
        return BuildFailureReply("获取审核公式编码失败");
    CGSysEnv& env = GetSysEnv();
    // A count that cannot be read is no "nothing to compile".
    bool nothingUsed = false;
    if (!env.tryIsCountZero(
            "select count(*) from CK_FORMULA where CHECK_CODE = " + QuoteSqlText(code) + " and IF_USED = 1",
            nothingUsed))
        return BuildFailureReply("获取公式列表失败！");
    if (nothingUsed) {
        // Nothing to compile: the program of an earlier compile must not stay runnable.
        if (env.compileDB("update CK_CHECK set COMPILE_STATE=0 where CHECK_CODE=? and COMPILE_STATE=1",
                          {code}) != 0)
            return BuildFailureReply("修改审核公式激活状态失败！");
        return BuildSuccessReply("验证成功");
    }
    std::string fieldText, valueText;
    RowList fields, rows;
    if (!GetJsonPathValue(fieldText, "check_object#datasource#field#", parameter, 1) || fieldText.empty() ||
        !GetJsonPathValue(valueText, "check_object#datasource#value#", parameter, 1) ||
        !ParseJsonRows(fields, fieldText) || !ParseJsonRows(rows, valueText) || fields.empty() ||
        rows.empty())
        return BuildFailureReply(kNoSource);
    int source = -1, no = -1, period = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string name = fields[i].empty() ? "" : fields[i][0];
        if (EqualsNoCaseAscii(name, "source") && source < 0)
            source = static_cast<int>(i);
        if (EqualsNoCaseAscii(name, "no") && no < 0)
            no = static_cast<int>(i);
        if (EqualsNoCaseAscii(name, "period") && period < 0)
            period = static_cast<int>(i);
    }
    auto value = [&](const StringList& row, int i) {
        return i < 0 || i >= static_cast<int>(row.size()) ? std::string() : row[i];
    };
    const std::string mainSource = value(rows[0], source);
    if (mainSource.empty())
        return BuildFailureReply(kNoSource);
    if (no < 0 || period < 0)
        return BuildFailureReply("对数据源中的报告期别是否一致作校验失败");
    std::string mainForm;
    StringList relatives;
    for (const StringList& row : rows) {
        if (EqualsNoCaseAscii(value(row, no), "A"))
            mainForm = value(row, source);
        else if (value(row, period).find("this") != std::string::npos)
            relatives.push_back(value(row, source));
    }
    std::string others;
    bool same = true;
    if (!relatives.empty() && !CheckFormsSamePeriodKind(mainForm, others, relatives, same))
        return BuildFailureReply("对数据源中的报告期别是否一致作校验失败");
    if (!same)
        return BuildFailureReply("数据源中：报告期为当前期或当前期-N的附数据源" + others +
                                 "的报告期别必须与主数据源" + mainForm + "一致");
    const std::string folder = GetCheckCompileFolder();
    MakeDirectoryPath(folder);
    StepOutcome step = GeneCheckDsFile(code, folder);
    if (!step.ok)
        return step.reply;
    step = GeneCheckMapDesFile(code, folder);
    if (!step.ok)
        return step.reply;
    // A run that writes no result must not find the previous compile's.
    std::error_code error;
    fs::remove(folder + kResultFile, error);
    if (error)
        return BuildFailureReply("读取编译结果文件失败");
    const LuaRunOutcome run = RunLuaFile(folder + kCompileScript, false,
                                         {{"workpath", folder},
                                          {"mapdesfile", kMapFile},
                                          {"dsfile", kDsFile},
                                          {"resultfile", kResultFile},
                                          {"check_object", mainSource},
                                          {"check_code", code}},
                                         {});
    if (run.failed)
        return BuildFailureReply(run.errorText);
    std::string result;
    if (!ReadCompileResult(folder, result))
        return BuildFailureReply("读取编译结果文件失败");
    std::string errorList;
    RowList errors;
    if (GetJsonPathValue(errorList, "Errorlist#", result, 1))
        ParseJsonRows(errors, errorList);
    if (!errors.empty()) {
        std::string message = "审核公式编译失败：";
        for (const StringList& row : errors)
            message += "第" + value(row, 0) + "条公式，" + value(row, 1);
        return BuildFailureReply(message);
    }
    step = SaveCheckCompileResult(code, result);
    if (!step.ok)
        return step.reply;
    // The verdicts stored by the program just replaced are not this program's.
    if (!MarkCheckResultsStale(code))
        return BuildFailureReply("更新待审核列表时出现错误!");
    if (env.compileDB(" update CK_CHECK set COMPILE_STATE= 1 where CHECK_CODE=? ", {code}) != 0 ||
        env.compileDB(" update CK_CHECK set CHECK_ACT_FLG=1 where CHECK_CODE=? and SUSPEND_FLAG=1", {code}) !=
            0)
        return BuildFailureReply("修改审核公式激活状态失败！");
    return BuildSuccessReply("验证成功");
}

void CompileCheck(std::string& answer, const std::string& parameter) {
    answer = CompileCheckByLua(parameter);
    if (ReadJsonPathText(answer, "state#") == "0")
        compileSinDB(" update CK_CHECK set COMPILE_STATE=? where CHECK_CODE=?",
                     {"2", ReadJsonPathText(parameter, "CHECK_CODE#")});
}
