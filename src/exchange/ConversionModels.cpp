#include "exchange/ConversionModels.h"

#include <json/json.h>

#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "env/CommandFiles.h"
#include "env/SysEnv.h"
#include "exchange/RuleTransferFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "placement/FilePlacement.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/HostUi.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kModelCodeRefused = "模型编码不能为空，也不能包含路径分隔符或“..”";
constexpr const char* kModelIndexCut = "模型索引文件model_index.txt的零字节之后还有内容，改写会丢失这些内容";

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

// The index, read up to its first zero byte as a C text: null when missing, empty or no JSON. False,
// with the reply in `failure`, when it is there but cannot be read whole, so that it is never written
// back without its models; for an index to be written back (`rewrite`), also when something other
// than zeros follows that zero, which the rewrite would lose.
[[nodiscard]] bool ReadModelIndex(const std::string& folder, bool rewrite, Json::Value& index,
                                  std::string& failure) {
    index = Json::Value();
    std::string text;
    bool more = false;
    if (!ReadNarrowTextBeforeZero(folder + "model_index.txt", text, more)) {
        failure = BuildFailureReply(kReplyFailed);
        return false;
    }
    if (rewrite && more) {
        failure = BuildFailureReply(kModelIndexCut);
        return false;
    }
    if (!text.empty() && !ParseJson(text, index))
        index = Json::Value();
    return true;
}

std::string FileNameReply(const std::string& path) {
    return "{\"state\":\"1\",\"file_name\":" + QuoteJsonText(path) + "}";
}

std::string ShowZipFileDialog(const std::string& parameter, bool save, std::string fileName) {
    const std::string type = ReadParameterText(parameter, "file_type");
    FileDialogRequest request;
    request.save = save;
    // The dialog proposes the earlier name, so a kept result is named again at one click.
    request.fileName = fileName;
    request.filter = "压缩包(*." + type + ")|*." + type + "||";
    AskFileDialog(request, fileName);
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
    bool more = false;
    if (!ReadNarrowTextBeforeZero(folder + code + ".model", text, more))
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
    std::string failure;
    if (!ReadModelIndex(folder, true, index, failure))
        return failure;
    if (!index.isObject())
        index = Json::Value(Json::objectValue);
    CFilesSnapshot before;
    if (!before.Take(folder + code + ".model") || !before.Take(folder + "model_index.txt"))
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
    std::string failure;
    if (!ReadModelIndex(folder, true, index, failure))
        return failure;
    CFilesSnapshot before;
    if (!before.Take(folder + code + ".model") || !before.Take(folder + "model_index.txt"))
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
    std::string failure;
    if (!ReadModelIndex(GetModelFolder(), false, index, failure))
        return failure;
    Json::Value rows(Json::arrayValue);
    for (const auto& code : index.isObject() ? index.getMemberNames() : Json::Value::Members()) {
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
