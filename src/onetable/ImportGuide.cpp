#include "onetable/ImportGuide.h"

#include <json/json.h>

#include "db/DatabaseHolder.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "indicators/IndicatorDictionary.h"
#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "reportdata/DeclaredPlaces.h"
#include "util/JsonText.h"

namespace {

// A key of the object at mode 1; false when missing, or empty where it must not be.
bool ReadKey(const std::string& document, const std::string& key, bool mayBeEmpty, std::string& out) {
    return GetJsonPathValue(out, key + "#", document, 1) && (mayBeEmpty || !out.empty());
}

// A value the page gives as JSON: itself when it is one JSON value, else as a string.
Json::Value JsonOf(const std::string& text) {
    Json::Value value;
    if (!ParseJson(EmbedJsonText(text), value))
        return Json::Value(text);
    return value;
}

// The first text of one relation row: a row array's first element, else the item itself.
std::string FirstText(const Json::Value& row) {
    const Json::Value& item = row.isArray() ? (row.empty() ? Json::Value("") : row[0]) : row;
    if (item.isString())
        return item.asString();
    std::string text;
    FormatJsonValue(text, item);
    return text;
}

// The relation as the script reads it: per member (ascending names) rows 0-1 and 4 as values, 2, 3
// and 5 as strings, and the column's storage kind after row 4.
bool RebuildRelation(const std::string& text, Json::Value& out) {
    Json::Value relation;
    if (!ParseJson(text, relation) || !relation.isObject())
        return false;
    out = Json::Value(Json::objectValue);
    for (const std::string& name : relation.getMemberNames()) {
        const Json::Value& rows = relation[name];
        if (!rows.isArray() || rows.size() < 6)
            return false;
        Json::Value column(Json::arrayValue);
        column.append(JsonOf(FirstText(rows[0])));
        column.append(JsonOf(FirstText(rows[1])));
        column.append(FirstText(rows[2]));
        column.append(FirstText(rows[3]));
        column.append(JsonOf(FirstText(rows[4])));
        column.append(FirstText(rows[3]) == "CCHAR" ? "TEXT" : "FLOAT");
        column.append(FirstText(rows[5]));
        out[name] = column;
    }
    return true;
}

}  // namespace

std::string BuildImportGuide(const std::string& parameter, const std::string& workFolder,
                             const std::string& checkFile, const std::string& listFile,
                             const std::string& inputFile, const CCellPlaces* places) {
    std::string taskId, setting;
    if (!ReadKey(parameter, "task_id", false, taskId) || !ReadKey(parameter, "setting", false, setting))
        return "";
    std::string dealWay, hasTitle, codeCol, isetCode, option, separator, code, relationText, condition;
    if (!ReadKey(setting, "deal_way", true, dealWay) || !ReadKey(setting, "has_title", false, hasTitle) ||
        !ReadKey(setting, "codeCol", true, codeCol) || !ReadKey(setting, "iset_code", true, isetCode) ||
        !ReadKey(setting, "option", false, option) || !ReadKey(setting, "separator", false, separator) ||
        !ReadKey(setting, "code", true, code) || !ReadKey(setting, "relation", false, relationText) ||
        !ReadKey(setting, "search_condition", true, condition))
        return "";
    std::string target, period, formCode, mgtLevel, formName;
    if (!ReadKey(setting, "target", false, target) || !ReadKey(target, "period", false, period) ||
        !ReadKey(target, "form_code", false, formCode) || !ReadKey(target, "mgt_Level", false, mgtLevel) ||
        !ReadKey(target, "form_name", false, formName))
        return "";
    std::string formId;
    Json::Value relation;
    if (!GetFormIdOfFormCode(formCode, formId) || formId.empty() || !RebuildRelation(relationText, relation))
        return "";
    if (places)
        for (const std::string& name : relation.getMemberNames()) {
            Json::Value& column = relation[name];
            // A column without a row takes its row indicator's; a floating row has no row of its own.
            const std::string xid =
                column[2].asString().empty() ? FirstText(column[4]) : column[2].asString();
            column.append(places->PlacesOf(FirstText(column[0]), xid == "*" ? std::string() : xid,
                                           FirstText(column[1])));
        }
    std::string tabTypeId;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select b.TAB_TYPE_ID from re_form a,re_tab_type b where a.TAB_TYPE_CODE = "
            "b.TAB_TYPE_CODE and a.FORM_ID = " +
                formId,
            tabTypeId, found) ||
        tabTypeId.empty())
        return "";
    std::string codeFileName;
    if (!isetCode.empty()) {
        codeFileName = workFolder + "dic_tmp_" + isetCode + ".lua";
        if (isetCode.find('/') != std::string::npos || isetCode.find("..") != std::string::npos ||
            WriteIndicatorDictionary(isetCode, codeFileName, -1) != 1)
            return "";
    }

    Json::Value guide(Json::objectValue);
    guide["inx"] =
        "VID NUMBER(20),TAB_TYPE_ID NUMBER,RPT_CODE VARCHAR2(40),PERIOD VARCHAR2(8),"
        "MGT_LEVEL VARCHAR2(30),LAST_MODIFY NUMBER,CREAT_TIME NUMBER";
    guide["outPath"] = workFolder;
    guide["checkFile"] = checkFile;
    guide["listFile"] = listFile;
    guide["task_id"] = taskId;
    guide["db"] = "sqlite";
    Json::Value& set = guide["setting"];
    set["deal_way"] = dealWay;
    set["has_title"] = hasTitle;
    set["codeCol"] = JsonOf(codeCol.empty() ? "0" : codeCol);
    set["iset_code"] = isetCode;
    set["option"] = JsonOf(option);
    set["target"]["period"] = JsonOf(period);
    set["target"]["form_id"] = JsonOf(formId);
    set["target"]["mgt_Level"] = JsonOf(mgtLevel);
    set["target"]["tab_type_id"] = tabTypeId;
    set["target"]["form_name"] = formName;
    set["separator"] = separator;
    set["Code"] = JsonOf(code.empty() ? "0" : code);
    set["relation"] = relation;
    set["search_condition"] = condition;
    guide["inPath"] = inputFile;
    guide["codeFileName"] = codeFileName;
    return WriteJsonCompact(guide);
}

std::string InvokeLuaExchange(const std::string& scriptName, const std::string& guide, std::string* fileFault) {
    const std::string folder = CGSysEnv::GetAppPath() + "/WEBAPP/lua/importdata/";
    // Globals are texts: the script reads the row bound with tonumber.
    const LuaRunOutcome run = RunLuaFile(
        folder + scriptName, false,
        {{"mainWorkSpace", folder}, {"jsonGuide", guide}, {"SortMaxRow", "20000"}}, {LuaResultSlot{}});
    if (fileFault)
        *fileFault = run.failed && run.message.starts_with(kScriptFileFault) ? run.errorText : std::string();
    if (run.failed || run.texts.empty())
        return "{\"state\":\"0\", \"value\":\"LUA数据转置失败\"}";
    return run.texts[0];
}
