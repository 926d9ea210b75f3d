#include "onetable/ExchangeTemplates.h"

#include <json/json.h>

#include <cstdio>

#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "db/TextFile.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "onetable/ExportTasks.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kReplyInvalidForm = "模板中表式无效，可能您选择的是其它专业的报表";

std::string Failed() {
    return BuildFailureReply(kExchangeRequestFailed);
}

bool ReadRequired(const std::string& parameter, const std::string& path, std::string& out) {
    return ReadKey(parameter, path, out) && !out.empty();
}

// A template is a JSON value: it is handed back embedded, never as a string.
bool IsTemplateContent(const std::string& content) {
    return IsJsonValueText(content);
}

// Saves a template of one kind in the current speciality: the row of this code, kind and speciality
// is rewritten (its id, creator and creation time kept), or a new row is added.
std::string SaveTemplate(const std::string& code, const std::string& name, const std::string& content,
                         const std::string& modelType, const std::string& busiType) {
    CGSysEnv& env = GetSysEnv();
    const std::string spec = env.GetSpecCode();
    const std::string now = std::to_string(GetCurrentTimeMs());
    const std::string key = " where MODEL_CODE=" + QuoteSqlText(code) + " and MODEL_TYPE=" + modelType +
                            " and BUSI_TYPE=" + busiType + " and SPE_CODE=" + QuoteSqlText(spec);
    bool saved = false;
    if (!env.tryHasRow("select 1 from EX_MODEL" + key, saved))
        return BuildFailureReply();
    int result;
    if (saved)
        result = env.compileDB("update EX_MODEL set MODEL_NAME=?,MODEL_CONTENT=?,LAST_MODIFY_TIME=?" + key,
                               {name, content, now});
    else
        result = env.compileDB(
            "insert into EX_MODEL(MODEL_ID,USR_ID,MODEL_CODE,MODEL_NAME,MODEL_CONTENT,MODEL_TYPE,BUSI_TYPE,"
            "SPE_CODE,CREATE_TIME,LAST_MODIFY_TIME) values((select ifnull(MAX(MODEL_ID),0)+1 from "
            "EX_MODEL),?,?,?,?," +
                modelType + "," + busiType + ",?,?,?)",
            {env.GetCurrentUserID(), code, name, content, spec, now, now});
    return result == 0 ? BuildSuccessReply("成功") : Failed();
}

std::string SaveFromParameter(const std::string& parameter, const char* modelType) {
    std::string code, name, content;
    if (!ReadRequired(parameter, "model_code#", code) || !ReadRequired(parameter, "model_name#", name) ||
        !ReadRequired(parameter, "model_content#", content) || !IsTemplateContent(content))
        return Failed();
    return SaveTemplate(code, name, content, modelType, "1");
}

// The page's "field" column list over EX_MODEL, each name checked against the table's columns. With
// userColumnAsCurrent, USR_ID shows the current user.
bool BuildTemplateColumns(const std::string& parameter, bool userColumnAsCurrent, std::string& list) {
    std::string field;
    RowList rows;
    if (!ReadKey(parameter, "field#", field) || !ParseJsonRows(rows, field) || rows.empty())
        return false;
    StringList columns;
    if (!ReadListColumns("EX_MODEL", columns))
        return false;
    list.clear();
    for (const StringList& row : rows) {
        const std::string name = row.empty() ? std::string() : TrimAsciiSpace(row[0]);
        std::string item;
        if (userColumnAsCurrent && EqualsNoCaseAscii(name, "USR_ID"))
            item = QuoteSqlText(GetSysEnv().GetCurrentUserID());
        for (const std::string& column : columns)
            if (item.empty() && EqualsNoCaseAscii(column, name))
                item = column;
        if (item.empty())
            return false;
        list += (list.empty() ? "" : ",") + item;
    }
    return true;
}

std::string FindTemplateList(const std::string& parameter, const char* modelType, bool userColumnAsCurrent) {
    std::string list;
    if (!BuildTemplateColumns(parameter, userColumnAsCurrent, list))
        return Failed();
    return GetSysEnv().queryToJson(
        "select " + list + " from EX_MODEL where MODEL_TYPE=" + modelType +
            " AND BUSI_TYPE=1 and SPE_CODE=" + QuoteSqlText(GetSysEnv().GetSpecCode()) + " order by MODEL_ID",
        2, 0);
}

// The template code as a file name: no folder part, nothing a path could climb with.
bool IsTemplateFileCode(const std::string& code) {
    if (code.empty() || code == "." || code.find("..") != std::string::npos)
        return false;
    for (unsigned char c : code)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

// A JSON number as the relation's bare items are written: an array holding it must parse.
bool IsBareJsonNumber(const std::string& text) {
    Json::Value number;
    return ParseJsonNumber(text, number);
}

std::string ItemText(const Json::Value& item) {
    std::string text;
    FormatJsonValue(text, item);
    return text;
}

}  // namespace

std::string OneTabExportSaveTemplate(const std::string& parameter) {
    return SaveFromParameter(parameter, "2");
}

std::string OneTabImportModifyTemplate(const std::string& parameter) {
    return SaveFromParameter(parameter, "1");
}

std::string OneTabExportFindTemplateByCode(const std::string& parameter) {
    std::string code, busiType, modelType;
    if (!ReadRequired(parameter, "model_code#", code) || !ReadJsonId(parameter, "busi_type#", busiType) ||
        !ReadJsonId(parameter, "model_type#", modelType))
        return Failed();
    std::string name;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select MODEL_NAME from EX_MODEL where MODEL_CODE=" + QuoteSqlText(code) +
                " and MODEL_TYPE=" + modelType + " AND BUSI_TYPE=" + busiType +
                " AND SPE_CODE=" + QuoteSqlText(GetSysEnv().GetSpecCode()),
            name, found) ||
        !found)
        return BuildFailureReply("");
    return BuildSuccessReply(name);
}

std::string OneTabExportFindTemplateList(const std::string& parameter) {
    return FindTemplateList(parameter, "2", false);
}

std::string OneTabImportFindTemplateList(const std::string& parameter) {
    return FindTemplateList(parameter, "1", true);
}

std::string FindTemplateContent(const std::string& parameter) {
    std::string id;
    if (!ReadJsonId(parameter, "model_id#", id))
        return Failed();
    return queryToJsonRawColumns("select MODEL_CONTENT from EX_MODEL where MODEL_ID=" + id, 2, 1,
                                 {"MODEL_CONTENT"});
}

std::string OneTabExportRemoveTemplate(const std::string& parameter) {
    std::string id;
    if (!ReadJsonId(parameter, "model_id#", id))
        return Failed();
    return GetSysEnv().deleteDB("delete from EX_MODEL where MODEL_ID=" + id) == 0 ? BuildSuccessReply("成功")
                                                                                  : Failed();
}

std::string OneTabExportDelModelFile(const std::string& parameter) {
    std::string path;
    if (!ReadRequired(parameter, "file_path#", path))
        return BuildFailureReply("删除文件失败!");
    // Only a template file that the export wrote: a page cannot delete other files with it.
    const std::string folder = CGSysEnv::GetAppPath() + "/temp/";
    const std::string name = GetPathFileName(path);
    if (path == folder + name && IsTemplateFileCode(name) && name.ends_with(".txt"))
        std::remove(path.c_str());
    return BuildSuccessReply("成功!");
}

std::string OneTabImportFindTemplate(const std::string& parameter) {
    std::string id;
    if (!ReadJsonId(parameter, "model_id#", id))
        return Failed();
    RowList kinds;
    if (!GetMainDatabase().tryGetRows("select MODEL_TYPE,BUSI_TYPE from EX_MODEL where MODEL_ID=" + id,
                                      kinds) ||
        kinds.empty() || kinds[0].size() < 2)
        return Failed();
    std::string reply = queryToJsonRawColumns("select MODEL_CONTENT from EX_MODEL where MODEL_ID=" + id, 2, 1,
                                              {"MODEL_CONTENT"});
    if (kinds[0][0] == "1" && kinds[0][1] == "1")
        return CheckImportTemplate(reply);
    return reply;
}

std::string CheckImportTemplate(const std::string& reply) {
    Json::Value root;
    if (!ParseJson(reply, root) || !root.isObject())
        return Failed();
    Json::Value content, target, relation, formCodeValue;
    if (!GetJsonMemberNoCase(content, root, "value") || !content.isObject() ||
        !GetJsonMemberNoCase(relation, content, "relation") ||
        !GetJsonMemberNoCase(target, content, "target") || !target.isObject() ||
        !GetJsonMemberNoCase(formCodeValue, target, "form_code"))
        return Failed();
    const std::string formCode = ItemText(formCodeValue);
    if (formCode.empty() || ItemText(relation).empty())
        return Failed();
    CGSysEnv& env = GetSysEnv();
    std::string formId;
    bool found = false;
    if (!env.tryGetFirstCell("select FORM_ID from RE_FORM where FORM_CODE=" + QuoteSqlText(formCode), formId,
                             found))
        return Failed();
    if (!found)
        return BuildFailureReply(kReplyInvalidForm);
    if (!relation.isObject() || relation.empty())
        return reply;
    bool changed = false;
    Json::Value& stored = root["value"]["relation"];
    for (const std::string& name : relation.getMemberNames()) {
        const Json::Value& member = relation[name];
        RowList rows;
        if (!ParseJsonRows(rows, ItemText(member)))
            return Failed();
        if (rows.size() != 5)
            continue;
        StringList items;
        for (const StringList& row : rows)
            items.push_back(row.empty() ? std::string() : row[0]);
        // Items 0, 1 and 4 are numbers: anything else leaves the member as it is.
        if (!IsBareJsonNumber(items[0]) || !IsBareJsonNumber(items[1]) || !IsBareJsonNumber(items[4]))
            continue;
        std::string indicatorCode;
        if (items[4] != "0" && IsIdText(items[0]) && IsIdText(items[4]) &&
            !env.tryGetFirstCell(
                "select t.indicator_code from rl_form_indicator t where t.form_id=" + formId +
                    " and t.sid=" + items[0] + " and t.indicator_id=" + items[4] + " and t.xy_flag=2",
                indicatorCode, found))
            return Failed();
        Json::Value extended(Json::arrayValue);
        Json::Value number;
        ParseJson(items[0], number);
        extended.append(number);
        ParseJson(items[1], number);
        extended.append(number);
        extended.append(items[2]);
        extended.append(items[3]);
        ParseJson(items[4], number);
        extended.append(number);
        extended.append(indicatorCode);
        stored[name] = extended;
        changed = true;
    }
    if (!changed)
        return reply;
    std::string styled;
    return WriteJsonStyled(root, styled) ? styled : reply;
}

std::string OneTabExportExpModel(const std::string& parameter) {
    std::string id;
    if (!ReadJsonId(parameter, "model_id#", id))
        return Failed();
    RowList rows;
    if (!GetMainDatabase().tryGetRows(
            "select MODEL_CONTENT,MODEL_CODE,MODEL_NAME,MODEL_TYPE,BUSI_TYPE from EX_MODEL where MODEL_ID=" +
                id,
            rows) ||
        rows.empty() || rows[0].size() < 5)
        return Failed();
    const StringList& row = rows[0];
    Json::Value content;
    if (!IsTemplateFileCode(row[1]) || !ParseJson(row[0], content))
        return Failed();
    Json::Value file(Json::objectValue);
    for (const char* name : {"model_name", "model_code", "model_type", "busi_type"})
        file["field"].append(name);
    Json::Value values(Json::arrayValue);
    for (size_t i = 1; i <= 4; ++i)
        values.append(row[i == 1 ? 2 : i == 2 ? 1 : i]);
    file["value"].append(values);
    file[row[1]] = content;
    std::string text;
    const std::string folder = CGSysEnv::GetAppPath() + "/temp";
    const std::string path = folder + "/" + row[1] + ".txt";
    // In GBK as peers read it, unless it holds a character GBK lacks: then in UTF-8 with its byte-order
    // mark, which the import reads as such, rather than that character lost to "?".
    if (!WriteJsonStyled(file, text) || !MakeDirectoryPath(folder))
        return Failed();
    const bool fits = ConvertNarrowToWide(ConvertWideToNarrow(text)) == text;
    if (!(fits ? WriteTextFileAnsi(path, "w", text) : WriteTextFileUtf8(path, "w", "\xEF\xBB\xBF" + text)))
        return Failed();
    return "{\"state\":\"1\", \"value\":" + QuoteJsonText(path) + "}";
}

std::string OneTabExportImpModel(const std::string& parameter) {
    std::string path, text;
    if (!ReadRequired(parameter, "file_name#", path))
        return Failed();
    std::string bytes;
    // A file the page names: a regular file of bounded size; written in GBK, UTF-8 (or marked UTF-16)
    // taken as well, up to a zero byte.
    if (!ReadFileBytes(path, bytes))
        return Failed();
    text = DecodeFileText(bytes);
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    Json::Value file, values, content;
    if (!ParseJson(text, file) || !file.isObject() || !GetJsonMemberNoCase(values, file, "value") ||
        !values.isArray() || values.empty() || !values[0].isArray() || values[0].size() < 4)
        return Failed();
    const Json::Value& row = values[0];
    const std::string name = ItemText(row[0]);
    const std::string code = ItemText(row[1]);
    long long modelType = 0, busiType = 0;
    if (code.empty() || !ReadIdText(ItemText(row[2]), modelType) || !ReadIdText(ItemText(row[3]), busiType) ||
        (modelType != 1 && modelType != 2) || (busiType != 1 && busiType != 3) ||
        !GetJsonMember(content, file, code) || content.isNull())
        return Failed();
    return SaveTemplate(code, name, WriteJsonCompact(content), std::to_string(modelType),
                        std::to_string(busiType));
}
