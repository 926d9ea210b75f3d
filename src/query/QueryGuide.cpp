#include "query/QueryGuide.h"

#include <json/json.h>

#include <cctype>

#include "env/SysEnv.h"
#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "periods/RelativePeriods.h"
#include "util/AsciiText.h"
#include "util/Files.h"

namespace {

std::string GuidePath(const std::string& taskId) {
    return GetQuerySearchFolder() + "tmp_search_guide_" + taskId + ".lua";
}

bool IsPlainAlias(const std::string& alias) {
    if (alias.empty() || alias.size() > 30 || std::isdigit(static_cast<unsigned char>(alias[0])))
        return false;
    for (const char c : alias)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// The items of a JSON array as Lua values separated by commas: texts as escaped literals, numbers and
// truths as they read, anything else as the literal of its JSON text. Not an array: nothing.
std::string BuildLuaItems(const std::string& arrayText) {
    Json::Value array;
    if (!ParseJson(arrayText, array) || !array.isArray())
        return std::string();
    std::string items;
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        const Json::Value& item = array[i];
        if (i > 0)
            items += ",";
        if (item.isString())
            items += QuoteLuaString(item.asString());
        else if (item.isNumeric() || item.isBool())
            items += WriteJsonCompact(item);
        else if (item.isNull())
            items += "nil";
        else
            items += QuoteLuaString(WriteJsonCompact(item));
    }
    return items;
}

// The guide's source table: {{'alias',tab,'period'},...,}; false for an entry it cannot take.
bool BuildSourceTable(const std::string& parameter, std::string& table) {
    RowList rows;
    ParseJsonRows(rows, ReadJsonPathText(parameter, "source#"));
    table = "{";
    for (const StringList& row : rows) {
        if (row.size() < 3 || !IsPlainAlias(row[0]) || !IsIdText(row[1]))
            return false;
        std::string period;
        if (ResolveSpecialityRelativePeriod(row[1], row[2], period, row[0]) != BuildSuccessReply() ||
            !IsPeriodCodeText(period))
            return false;
        table += "{'" + row[0] + "'," + row[1] + ",'" + period + "'},";
    }
    table += "}";
    return true;
}

// Only a whole number may stand as the row limit; anything else leaves the line without a value, so
// the guide does not load and the run fails.
std::string BuildTopValue(const std::string& top) {
    const std::string trimmed = TrimAsciiSpace(top);
    return IsIntegerText(trimmed) && trimmed[0] != '+' ? trimmed : std::string();
}

// A path inside a Lua comment: a line break would end the comment.
std::string CommentText(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

}  // namespace

std::string GetQuerySearchFolder() {
    return CGSysEnv::GetAppPath() + "/search/";
}

bool BuildQueryGuideText(const std::string& parameter, const std::string& taskId,
                         const std::string& formulaType, const std::string& formulaName, std::string& guide,
                         const std::string& fenceKey) {
    const std::string userId = GetSysEnv().GetCurrentUserID();
    if (!IsIdText(taskId) || !IsIdText(userId) ||
        (formulaType != "1" && formulaType != "2" && formulaType != "3"))
        return false;
    std::string source;
    if (!BuildSourceTable(parameter, source))
        return false;
    std::string note, sql;
    if (formulaType == "3") {
        note = BuildLuaItems(ReadJsonPathText(parameter, "select#"));
        sql = QuoteLuaString(parameter);
    } else {
        note = BuildLuaItems(TrimAsciiSpace(ReadJsonPathText(parameter, "note#")));
        sql = QuoteLuaString(ReadJsonPathText(parameter, "sql#"));
    }
    guide = "guide={taskID=" + taskId + ",\nworkpath=WorkPathParam, --\"" +
            CommentText(GetQuerySearchFolder()) +
            "\" \nDBname=" + QuoteLuaString("DB/data3_" + GetSysEnv().GetSpecCode() + ".db") +
            ",\nbasedata=" + QuoteLuaString("DB/tabron.db") +
            ",\ntop=" + BuildTopValue(ReadJsonPathText(parameter, "top#")) + ",\nsource=" + source +
            ",\nFormulaname=" + QuoteLuaString(formulaName) + ",\nformulatype=" + formulaType +
            ",\nuserID=" + userId + ",\nlevel=" + QuoteLuaString(TrimAsciiSpace(GetSysEnv().GetManagementLevelCode())) +
            ",\n" + (fenceKey.empty() ? std::string() : "fencekey=" + QuoteLuaString(fenceKey) + ",\n");
    if (formulaType != "2")
        guide += "note={" + note + "}\n";
    guide += "}\ndofile(guide.workpath..\"query_include.lua\")\nreturn execSQL(" + sql + ")\n";
    return true;
}

bool WriteQueryGuide(const std::string& parameter, const std::string& taskId, const std::string& formulaType,
                     const std::string& formulaName, const std::string& fenceKey) {
    std::string guide;
    if (!BuildQueryGuideText(parameter, taskId, formulaType, formulaName, guide, fenceKey))
        return false;
    MakeDirectoryPath(GetQuerySearchFolder());
    const std::string path = GuidePath(taskId);
    // The guide and the two result files the script writes are registered first: a run that fails
    // leaves none of them behind.
    CGSysEnv& env = GetSysEnv();
    for (const std::string& file : {path, GetQuerySearchFolder() + "tmp_que_info_" + taskId + ".txt",
                                    GetQuerySearchFolder() + "tmp_que_" + taskId + ".txt"})
        if (env.ReDeleteTempPathOrFile(file, 0) != 1)
            return false;
    return WriteUtf8ScratchFile(path, guide) == 1;
}

bool RunQueryGuide(const std::string& taskId, std::string& message) {
    const LuaRunOutcome outcome =
        RunLuaFile(GuidePath(taskId), true, {{"WorkPathParam", GetQuerySearchFolder()}},
                   {{-2, LuaResultKind::Truth}, {-1, LuaResultKind::Text}});
    if (outcome.failed) {
        message = outcome.errorText;
        return false;
    }
    message = PrepareLuaErrorText(outcome.texts.empty() ? std::string() : outcome.texts[0]);
    const bool succeeded = !outcome.truths.empty() && outcome.truths[0];
    return succeeded && message.empty();
}
