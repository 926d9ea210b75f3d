#include "exchange/ServerExchange.h"

#include <json/json.h>

#include "db/DelimitedText.h"
#include "env/ServerClient.h"
#include "env/SysEnv.h"
#include "exchange/RuleTransferFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "placement/FilePlacement.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/InfoZip.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

constexpr const char* kListFolderFailed = "创建上报记录文件夹失败";
constexpr const char* kDownloadFolderFailed = "创建下载制度包存放目录失败";
constexpr const char* kFileNameMissing = "获取文件名失败";
constexpr const char* kServerEntryRefused = "服务器名称不能为空，不能包含逗号、控制字符、路径分隔符或“..”";
constexpr const char* kPackageNameRefused = "制度包文件名不合法";
constexpr const char* kAddressRefused = "服务器地址不合法：应为主机名或IP地址，可带端口";
constexpr const char* kSpecialityRefused = "当前专业编码不能用作目录名";

std::string GetServerListPath() {
    return GetReportDataFolder() + "reportServer.txt";
}

// A line of the list cannot hold its own separator.
bool IsListField(const std::string& text) {
    return text.find(',') == std::string::npos;
}

// The rows of the list file as JSON rows (no outer brackets), up to the first line without exactly
// two fields; a missing list holds none. False when the list is there but cannot be read whole: a
// save must not rewrite it from nothing.
[[nodiscard]] bool ReadServerRows(std::string& rows) {
    std::string message;
    FileReadFailure failure = FileReadFailure::kNone;
    rows = ReadDelimitedFile(GetServerListPath(), ",", 2, "", {}, false, message, &failure);
    if (failure == FileReadFailure::kMissing)
        rows.clear();
    return failure == FileReadFailure::kNone || failure == FileReadFailure::kMissing;
}

// A server address is a host with an optional port: anything else could point the request elsewhere
// than the page means ("a/b", "user@host", a query).
bool IsServerAddress(const std::string& address) {
    if (address.empty() || address.size() > 255)
        return false;
    for (unsigned char c : address)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_' || c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

std::string Quote(const std::string& text) {
    return QuoteJsonText(text);
}

}  // namespace

std::string GetReportDataFolder() {
    return GetRuleTransferFolder() + "ReportData/";
}

std::string ReportDataGetReportURL(const std::string& parameter) {
    if (!MakeDirectoryPath(GetReportDataFolder()))
        return BuildFailureReply(kListFolderFailed);
    const std::string list = GetServerListPath();
    const std::string defaults = CGSysEnv::GetAppPath() + "/WEBAPP/initdata/reportServer.txt";
    // A list copied from the default and then not read goes again: the command changes nothing.
    CFilesSnapshot before;
    if (!before.Take(list))
        return BuildFailureReply(kReplyFailed);
    if (ProbeFileForReading(list) == FileReadFailure::kMissing) {
        std::string bytes;
        const FileReadFailure read = ReadWholeFile(defaults, bytes);
        if (read != FileReadFailure::kNone && read != FileReadFailure::kMissing)
            return BuildFailureReply(kReplyFailed);
        // Never over a list that came meanwhile.
        if (read == FileReadFailure::kNone && !WriteFileIfAbsent(list, bytes))
            return BuildFailureReply(kReplyFailed);
    }
    std::string rows;
    if (!ReadServerRows(rows)) {
        before.Restore();
        return BuildFailureReply(kReplyFailed);
    }
    return BuildSuccessReplyJson("[" + rows + "]");
}

std::string ReportDataSaveReportURL(const std::string& parameter) {
    const std::string name = ReadParameterText(parameter, "server_name");
    std::string address = ReadParameterText(parameter, "server_url");
    const size_t first = address.find_first_not_of(" \t\r\n");
    const size_t last = address.find_last_not_of(" \t\r\n");
    address = first == std::string::npos ? std::string() : address.substr(first, last - first + 1);
    // The name becomes a download folder and both go into a comma-separated line.
    if (!IsSafePathName(name) || !IsListField(name))
        return BuildFailureReply(kServerEntryRefused);
    if (!IsServerAddress(address))
        return BuildFailureReply(kAddressRefused);

    RowList rows;
    std::string listed;
    if (!ReadServerRows(listed))
        return BuildFailureReply(kReplyFailed);
    ParseJsonRows(rows, "[" + listed + "]");
    bool matched = false;
    for (auto& row : rows)
        if (row.size() == 2 && row[0] == name) {
            row[1] = address;
            matched = true;
        }
    std::string text = matched ? std::string() : name + "," + address;
    for (const auto& row : rows) {
        if (row.size() != 2)
            continue;
        text += (text.empty() ? "" : "\n") + row[0] + "," + row[1];
    }
    if (!MakeDirectoryPath(GetReportDataFolder()) || WriteNarrowTextFile(GetServerListPath(), text) != 1)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("保存成功");
}

std::string RelayServerRequest(const std::string& parameter) {
    if (!IsServerAddress(ReadParameterText(parameter, "url")))
        return BuildFailureReply(kAddressRefused);
    return SendServerRequest(parameter, true);
}

std::string RelayServerRequestWithSpeciality(const std::string& parameter) {
    std::string relayed = parameter;
    const std::string member = "\"spe_code\":" + Quote(GetSysEnv().GetSpecCode());
    SetJsonPathValue("params#!0#", JsonInsert, member, relayed);
    return RelayServerRequest(relayed);
}

std::string ReportDataUploadDataZip(const std::string& parameter) {
    const std::string server = ReadParameterText(parameter, "url");
    if (!IsServerAddress(server))
        return BuildFailureReply(kAddressRefused);
    const std::string action = ReadParameterText(parameter, "do");
    const std::string method = ReadParameterText(parameter, "method");
    const std::string params = ReadParameterText(parameter, "params");
    const std::string path = ReadParameterText(params, "file_name");
    std::string encoded;
    if (!ReadFileAsBase64(path, encoded))
        return BuildFailureReply("读取文件" + path + "失败");
    const std::string fileName = GetPathFileName(path);
    if (fileName.empty())
        return BuildFailureReply(kFileNameMissing);
    // Member order as the server expects it; every value escaped.
    const std::string body = "{\"login_name\":" + Quote(ReadParameterText(params, "login_name")) +
                             ",\"login_pwd\":" + Quote(ReadParameterText(params, "login_pwd")) +
                             ",\"rand\":" + Quote(ReadParameterText(params, "rand")) +
                             ",\"file_name\":" + Quote(fileName) + ",\"file_Content\":" + Quote(encoded) +
                             ",\"spe_code\":" + Quote(GetSysEnv().GetSpecCode()) + "}";
    return PostServerAction(server, action, method, body);
}

std::string ReportDataDownloadRuleZip(const std::string& parameter) {
    const std::string url = ReadParameterText(parameter, "url");
    const std::string fileName = ReadParameterText(parameter, "file_name");
    const std::string updateTime = ReadParameterText(parameter, "update_time");
    if (!IsServerAddress(url))
        return BuildFailureReply(kAddressRefused);
    if (!IsSafePathName(fileName))
        return BuildFailureReply(kPackageNameRefused);

    // The server's name is the last list line with this address.
    std::string serverName = "undefined";
    RowList rows;
    std::string listed;
    const std::string servers = ReportDataGetReportURL(std::string());
    // A list that cannot be read names no server: the package would land under another one's folder.
    // Without a list folder there is no list, and the server is "undefined".
    if (ReadJsonPathText(servers, "state#") != "1" && servers != BuildFailureReply(kListFolderFailed))
        return servers;
    GetJsonPathValue(listed, "value#", servers, 1);
    ParseJsonRows(rows, listed);
    for (const auto& row : rows)
        if (row.size() == 2 && row[1] == url)
            serverName = row[0];
    if (!IsSafePathName(serverName))
        return BuildFailureReply(kServerEntryRefused);
    const std::string spec = GetSysEnv().GetSpecCode();
    if (!IsSafePathName(spec))
        return BuildFailureReply(kSpecialityRefused);
    const std::string folder = GetRuleTransferFolder() + "Tmp/DownloadRule/" + serverName + "/" + spec + "/";
    if (!MakeDirectoryPath(folder))
        return BuildFailureReply(kDownloadFolderFailed);
    const std::string localPath = folder + fileName;
    const std::string indexPath = folder + "RuleDownloadIndex.txt";

    // An index that cannot be read would be written back with this package alone.
    Json::Value index;
    if (!ReadJsonFileValue(indexPath, index))
        return BuildFailureReply(kServerDownloadSaveFailed);
    if (!index.isObject())
        index = Json::Value(Json::objectValue);
    const FileReadFailure present = ProbeFileForReading(localPath);
    if (present != FileReadFailure::kNone && present != FileReadFailure::kMissing)
        return BuildFailureReply(kServerDownloadSaveFailed);
    bool needed = present == FileReadFailure::kMissing;
    if (!needed) {
        std::string known;
        FormatJsonValue(known, FindMemberNoCase(index, fileName));
        needed = updateTime > known;
    }
    // The package and its index change together or not at all.
    CFilesSnapshot before;
    if (needed && (!before.Take(localPath) || !before.Take(indexPath)))
        return BuildFailureReply(kServerDownloadSaveFailed);
    if (needed) {
        Json::Value save(Json::objectValue);
        save["save_FPath"] = localPath;
        // A package that would not unpack is no version of it: the older file and its index entry stay.
        const auto isWholePackage = [&fileName](const std::string& body) {
            return TestZipArchive(body) == UnzipFailure::kNone
                       ? std::string()
                       : std::string(kServerDownloadSaveFailed) + "：" + fileName;
        };
        const std::string answer = DownloadServerFile(
            url, ReadParameterText(parameter, "do"), ReadParameterText(parameter, "method"),
            ReadParameterText(parameter, "params"), WriteJsonCompact(save), isWholePackage);
        if (answer != BuildSuccessReply())
            return answer;
        for (const auto& member : index.getMemberNames())
            if (EqualsNoCaseAscii(member, fileName)) {
                index.removeMember(member);
                break;
            }
        index[fileName] = updateTime;
        if (!WriteJsonFileValue(indexPath, index)) {
            before.Restore();
            return BuildFailureReply(kServerDownloadSaveFailed);
        }
    }
    return BuildSuccessReply(localPath);
}
