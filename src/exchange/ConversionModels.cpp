#include "exchange/ConversionModels.h"

#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "env/SysEnv.h"
#include "exchange/RuleTransferFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/HostUi.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kModelCodeRefused = "模型编码不能为空，也不能包含路径分隔符或“..”";

std::string GetModelFolder() {
    return GetRuleTransferFolder() + "Model/" + GetSysEnv().GetSpecCode() + "/";
}

// The model folder, created; empty when the speciality cannot name a folder or it cannot be made.
std::string EnsureModelFolder() {
    if (!IsSafePathName(GetSysEnv().GetSpecCode()))
        return std::string();
    const std::string folder = GetModelFolder();
    return MakeDirectoryPath(folder) ? folder : std::string();
}

void RemoveMemberNoCase(Json::Value& index, const std::string& code) {
    for (const auto& name : index.getMemberNames())
        if (EqualsNoCaseAscii(name, code)) {
            index.removeMember(name);
            return;
        }
}

Json::Value ReadModelIndex(const std::string& folder) {
    Json::Value index = ReadJsonFileValue(folder + "model_index.txt");
    return index.isObject() ? index : Json::Value(Json::objectValue);
}

std::string FileNameReply(const std::string& path) {
    return "{\"state\":\"1\",\"file_name\":" + QuoteJsonText(path) + "}";
}

std::string ShowZipFileDialog(const std::string& parameter, bool save, std::string fileName) {
    const std::string type = ReadParameterText(parameter, "file_type");
    FileDialogRequest request;
    request.save = save;
    request.filter = "压缩包(*." + type + ")|*." + type + "||";
    GetHostUi().ShowFileDialog(request, fileName);
    for (char& c : fileName)
        if (c == '\\')
            c = '/';
    return fileName;
}

}  // namespace

std::string RuleTransferGetModel(const std::string& parameter) {
    const std::string code = ReadParameterText(parameter, "model_code");
    if (!IsSafePathName(code))
        return BuildFailureReply(kModelCodeRefused);
    const std::string folder = EnsureModelFolder();
    std::string text;
    if (folder.empty() || !ReadFileIntoString(folder + code + ".model", text) || text.empty())
        return BuildSuccessReplyJson("{}");
    return BuildSuccessReplyJson(EmbedJsonText(text));
}

std::string RuleTransferSaveModel(const std::string& parameter) {
    const std::string code = ReadParameterText(parameter, "model_code");
    if (!IsSafePathName(code))
        return BuildFailureReply(kModelCodeRefused);
    const std::string folder = EnsureModelFolder();
    if (folder.empty())
        return BuildFailureReply(kReplyFailed);
    const std::string content = ReadParameterText(parameter, "content");
    const std::string dataB = IsJsonObjectText(content) ? ReadJsonPathText(content, "dataB#") : std::string();
    if (!dataB.empty()) {
        const std::string dataFolder = GetPathFolder(dataB);
        std::error_code error;
        if (dataFolder.empty() || !std::filesystem::is_directory(dataFolder, error))
            return BuildFailureReply("转换结果数据压缩包所在目录不存在：" + dataFolder);
    }
    if (!WriteNarrowFileInPlace(folder + code + ".model", content))
        return BuildFailureReply(kReplyFailed);
    Json::Value index = ReadModelIndex(folder);
    RemoveMemberNoCase(index, code);
    index[code] = ReadParameterText(parameter, "model_name");
    if (!WriteJsonFileValue(folder + "model_index.txt", index))
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string RuleTransferDeleteModel(const std::string& parameter) {
    const std::string code = ReadParameterText(parameter, "model_code");
    if (!IsSafePathName(code))
        return BuildFailureReply(kModelCodeRefused);
    const std::string folder = EnsureModelFolder();
    if (folder.empty())
        return BuildSuccessReply("成功");
    std::remove((folder + code + ".model").c_str());
    Json::Value index = ReadJsonFileValue(folder + "model_index.txt");
    if (index.isObject()) {
        RemoveMemberNoCase(index, code);
        WriteJsonFileValue(folder + "model_index.txt", index);
    }
    return BuildSuccessReply("成功");
}

std::string RuleTransferGetAllModel(const std::string& parameter) {
    const Json::Value index = ReadModelIndex(GetModelFolder());
    Json::Value rows(Json::arrayValue);
    for (const auto& code : index.getMemberNames()) {
        Json::Value row(Json::arrayValue);
        row.append(code);
        std::string name;
        FormatJsonValue(name, index[code]);
        row.append(name);
        rows.append(row);
    }
    return BuildSuccessReplyJson(WriteJsonCompact(rows));
}

std::string RuleTransferSelectFile(const std::string& parameter) {
    return FileNameReply(ShowZipFileDialog(parameter, false, std::string()));
}

std::string RuleTransferNameSaveFile(const std::string& parameter) {
    std::string path = ShowZipFileDialog(parameter, true, ReadParameterText(parameter, "old_file_name"));
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".zip") != 0)
        path += ".zip";
    return FileNameReply(path);
}
