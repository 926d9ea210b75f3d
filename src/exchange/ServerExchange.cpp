#include "exchange/ServerExchange.h"

#include <json/json.h>

#include "db/DelimitedText.h"
#include "env/ServerClient.h"
#include "env/SysEnv.h"
#include "exchange/RuleTransferFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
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
// two fields.
std::string ReadServerRows() {
    std::string message;
    return ReadDelimitedFile(GetServerListPath(), ",", 2, "", {}, false, message);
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
    if (!OpenRegularFileForReading(list)) {
        std::string bytes;
        if (ReadFileBytes(defaults, bytes)) {
            // Never over a list that exists: the copy is written beside it and linked into place.
            FilePtr out(std::fopen((list + ".part").c_str(), "wb"));
            if (out && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size() &&
                std::fclose(out.release()) == 0)
                std::rename((list + ".part").c_str(), list.c_str());
            std::remove((list + ".part").c_str());
        }
    }
    return BuildSuccessReplyJson("[" + ReadServerRows() + "]");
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
    ParseJsonRows(rows, "[" + ReadServerRows() + "]");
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
    if (!MakeDirectoryPath(GetReportDataFolder()) || !WriteNarrowFileInPlace(GetServerListPath(), text))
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
    GetJsonPathValue(listed, "value#", ReportDataGetReportURL(std::string()), 1);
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

    Json::Value index = ReadJsonFileValue(indexPath);
    if (!index.isObject())
        index = Json::Value(Json::objectValue);
    bool needed = !OpenRegularFileForReading(localPath);
    if (!needed) {
        std::string known;
        FormatJsonValue(known, FindMemberNoCase(index, fileName));
        needed = updateTime > known;
    }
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
        WriteJsonFileValue(indexPath, index);
    }
    return BuildSuccessReply(localPath);
}
