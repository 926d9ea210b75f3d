#include "exchange/ConversionModels.h"

#include <json/json.h>

#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "env/SysEnv.h"
#include "exchange/RuleTransferFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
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

// The index as an object (empty when missing, empty or no JSON); false when it is there but cannot be
// read whole, so that it is never written back without its models.
[[nodiscard]] bool ReadModelIndex(const std::string& folder, Json::Value& index) {
    if (!ReadJsonFileValue(folder + "model_index.txt", index))
        return false;
    if (!index.isObject())
        index = Json::Value(Json::objectValue);
    return true;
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
    if (folder.empty())
        return BuildSuccessReplyJson("{}");
    std::string text;
    if (!ReadNarrowFileIfAny(folder + code + ".model", text))
        return BuildFailureReply(kReplyFailed);
    if (text.empty())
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
    // The model and the index change together or not at all.
    Json::Value index;
    CFilesSnapshot before;
    if (!ReadModelIndex(folder, index) || !before.Take(folder + code + ".model") ||
        !before.Take(folder + "model_index.txt"))
        return BuildFailureReply(kReplyFailed);
    RemoveMemberNoCase(index, code);
    index[code] = ReadParameterText(parameter, "model_name");
    if (WriteNarrowTextFile(folder + code + ".model", content) != 1 ||
        !WriteJsonFileValue(folder + "model_index.txt", index)) {
        before.Restore();
        return BuildFailureReply(kReplyFailed);
    }
    return BuildSuccessReply("成功");
}

std::string RuleTransferDeleteModel(const std::string& parameter) {
    const std::string code = ReadParameterText(parameter, "model_code");
    if (!IsSafePathName(code))
        return BuildFailureReply(kModelCodeRefused);
    const std::string folder = EnsureModelFolder();
    if (folder.empty())
        return BuildSuccessReply("成功");
    // The index and the model change together or not at all.
    Json::Value index;
    CFilesSnapshot before;
    if (!ReadJsonFileValue(folder + "model_index.txt", index) || !before.Take(folder + code + ".model") ||
        !before.Take(folder + "model_index.txt"))
        return BuildFailureReply(kReplyFailed);
    if (index.isObject()) {
        RemoveMemberNoCase(index, code);
        if (!WriteJsonFileValue(folder + "model_index.txt", index)) {
            before.Restore();
            return BuildFailureReply(kReplyFailed);
        }
    }
    if (unlink((folder + code + ".model").c_str()) != 0 && errno != ENOENT) {
        before.Restore();
        return BuildFailureReply(kReplyFailed);
    }
    return BuildSuccessReply("成功");
}

std::string RuleTransferGetAllModel(const std::string& parameter) {
    Json::Value index;
    if (!ReadModelIndex(GetModelFolder(), index))
        return BuildFailureReply(kReplyFailed);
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
