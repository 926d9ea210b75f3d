#include "forms/FormPageFiles.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormFiles.h"
#include "indicators/DeclaredScales.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kStructurePrefix = "tableDES = ";

// Writes the two files of the form code (in place at the command's commit); `pagePath` and `structurePath`
// get their paths. "state" "0" naming the file that cannot be written (a code that is no plain file name is
// never written).
std::string WritePageFiles(const std::string& formCode, const std::string& pageText,
                           const std::string& structure, std::string& pagePath, std::string& structurePath) {
    const std::string pageName = formCode + "_form.htm";
    const std::string structureName = formCode + "_des.js";
    if (!GetWebFilePath(kFormContentFolder, pageName, pagePath) ||
        !GetSysEnv().WriteFileForCommit(pagePath, "w", kFormPageHeader + pageText))
        return BuildFailureReply("生成文件" + (pagePath.empty() ? pageName : pagePath) + "失败");
    if (!GetWebFilePath(kFormContentFolder, structureName, structurePath) ||
        !GetSysEnv().WriteFileForCommit(structurePath, "w", kStructurePrefix + structure))
        return BuildFailureReply("生成文件" + (structurePath.empty() ? structureName : structurePath) +
                                 "失败");
    return BuildSuccessReply();
}

// The structure as the data entry page reads it: the stored one with the member "Scale", per set of
// its "Norm" the declared decimal places of the items it uses ({"S1":{"AMT":2}}), when any declares
// them. A structure that is no JSON object goes as it is. False when an indicator set cannot be read.
bool AddDeclaredScales(std::string& structure) {
    Json::Value value;
    if (!IsJsonValueText(structure) || !ParseJson(structure, value) || !value.isObject() ||
        !value["Norm"].isObject())
        return true;
    Json::Value scales(Json::objectValue);
    const Json::Value& norm = value["Norm"];
    for (const std::string& set : norm.getMemberNames()) {
        std::map<std::string, int> byId, byCode;
        if (!ReadDeclaredScales(set, byId, byCode))
            return false;
        if (!norm[set].isObject())
            continue;
        for (const std::string& code : norm[set].getMemberNames()) {
            const auto found = byCode.find(code);
            if (found != byCode.end())
                scales[set][code] = found->second;
        }
    }
    // Added before the closing brace, the stored text otherwise as it stands.
    const size_t close = structure.find_last_of('}');
    if (scales.empty() || close == std::string::npos)
        return true;
    structure = structure.substr(0, close) + ",\"Scale\":" + WriteJsonCompact(scales) + structure.substr(close);
    return true;
}

}  // namespace

std::string PublishFormPageFiles(const std::string& parameter) {
    std::string formId;
    GetJsonPathValue(formId, "form_id#", parameter, 1);
    const std::string reply = queryToJsonRawColumns(
        "select form_look, stru_desc, form_code from re_form where form_id = " + QuoteSqlText(formId) + ";",
        0, 0, {"stru_desc"});
    // Without the row there is no page to write: files named by an empty code would stand for it.
    std::string state;
    GetJsonPathValue(state, "state#", reply, 1);
    if (state != "1")
        return BuildFailureReply(kReplyFailed);
    std::string pageText, structure, formCode;
    GetJsonPathValue(pageText, "value#!0#!0#", reply, 1);
    GetJsonPathValue(structure, "value#!0#!1#", reply, 1);
    GetJsonPathValue(formCode, "value#!0#!2#", reply, 1);
    if (!AddDeclaredScales(structure))
        return BuildFailureReply(kReplyFailed);
    std::string pagePath, structurePath;
    return WritePageFiles(formCode, pageText, structure, pagePath, structurePath);
}

std::string DataEditGetPageURL(const std::string& parameter) {
    std::string formCode;
    GetJsonPathValue(formCode, "form_code#", parameter, 1);
    if (formCode.empty())
        return BuildFailureReply("传入参数不正确");
    const std::string code = QuoteSqlText(formCode);
    CGSysEnv& env = GetSysEnv();
    const std::string look =
        env.queryToJson("select FORM_LOOK from RE_FORM where FORM_CODE = " + code + ";", 2, 1);
    std::string state;
    if (!GetJsonPathValue(state, "state#", look, 1) || state != "1")
        return BuildFailureReply(kReplyFailed);
    std::string pageText;
    GetJsonPathValue(pageText, "value#FORM_LOOK#", look, 1);
    if (pageText.empty())
        return BuildSuccessReply("");
    std::string structure;
    bool found = false;
    if (!env.tryGetFirstCell("select STRU_DESC from RE_FORM where FORM_CODE = " + code + ";", structure,
                             found) ||
        !AddDeclaredScales(structure))
        return BuildFailureReply(kReplyFailed);
    std::string pagePath, structurePath;
    std::string written =
        WritePageFiles(formCode, JsonUnescapeWide(pageText), structure, pagePath, structurePath);
    if (written != BuildSuccessReply())
        return written;
    return "{\"state\":\"1\",\"value\":" + QuoteJsonText(ToPagePath(pagePath)) +
           ",\"desjs_url\":" + QuoteJsonText(ToPagePath(structurePath)) + "}";
}

std::string DataEditGetTabDes(const std::string& parameter) {
    std::string formId;
    GetJsonPathValue(formId, "FORM_ID#", parameter, 1);
    if (!IsIdText(formId))
        return BuildFailureReply("传入参数不正确");
    std::string structure;
    bool found = false;
    Json::Value value;
    if (!GetSysEnv().tryGetFirstCell("select STRU_DESC from RE_FORM where FORM_ID = " + QuoteSqlText(formId),
                                     structure, found))
        return BuildFailureReply(kReplyFailed);
    if (!found || !IsJsonValueText(structure) || !ParseJson(structure, value))
        return "{\"state\":\"1\",\"tabDes\":{}}";
    // With the declared places of its real-number items, as the data entry page gets it.
    if (!AddDeclaredScales(structure) || !ParseJson(structure, value))
        return BuildFailureReply(kReplyFailed);
    std::string styled;
    WriteJsonStyled(value, styled);
    return "{\"state\":\"1\",\"tabDes\":" + styled + "}";
}
