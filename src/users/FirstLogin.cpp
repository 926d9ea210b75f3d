/*
 * Sets up a user's local database: it downloads a resource package, unpacks it, runs an SQL script
 * and imports the data files the package lists. InitializeSystem drives the steps in that order
 * and stops with 0 at the first that fails, while message boxes report progress. The script and
 * the import work on the shared userDb of the environment, so it must be open before they run. The
 * mark that the user is initialized comes last, through the environment's own compileDB and not
 * through userDb.
 */
#include "users/FirstLogin.h"

#include <cctype>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "env/Ini.h"
#include "env/SysEnv.h"
#include "users/UserFiles.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/HostUi.h"
#include "util/InfoZip.h"
#include "util/ResourceClient.h"
#include "util/Text.h"

namespace {

// Relative to the program folder. The final "/" is needed because file names are appended
// directly.
constexpr const char* kResourceFolder = "tempDir/res/";
constexpr const char* kUserDbFile = "TABRON_USER.DB";
constexpr const char* kDataSeparator = "    ";
constexpr const char* kDefaultResourceServer = "127.0.0.1:8080";

// True for folders as well as files. Any failure of stat counts as absent, including a path that
// may not be read.
bool PathExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Replaces the first "%s" and leaves a pattern without one unchanged. The value is inserted as
// plain text, so a percent sign in a path has no effect.
std::string Format(const char* pattern, const std::string& value) {
    std::string text = pattern;
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, value);
}

// The statements of a script: each ends at a ";" outside quotes and is trimmed; lines are joined with
// nothing between them, a "--" comment outside quotes ending at its line; what follows the last ";" is
// no statement.
StringList SplitSqlStatements(const std::string& script) {
    StringList lines;
    SplitBySeparator(FromTextMode(script), "\n", lines);
    StringList statements;
    std::string current;
    // Holds the open quote character, or 0 outside quotes. It lives outside the line loop, so a
    // quoted text may run over several lines.
    char quote = 0;
    for (const std::string& line : lines) {
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\r')
                continue;
            // Tested before the character is added, so neither the dashes nor the rest of the
            // line, including any ";" in it, reaches the statement.
            if (!quote && c == '-' && i + 1 < line.size() && line[i + 1] == '-')
                break;
            current += c;
            if (quote) {
                // Only the same character closes a quote. A doubled quote closes and reopens at
                // once, so the ";" in 'it''s; ok' does not end the statement.
                if (c == quote)
                    quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == ';') {
                const std::string statement = TrimAsciiSpace(current);
                // The statement keeps its ";", so an empty one is exactly ";" after trimming and
                // is dropped.
                if (statement != ";")
                    statements.push_back(statement);
                current.clear();
            }
        }
    }
    return statements;
}

// The value of key="..." in a line; false when the line holds no such pair with its closing quote.
bool ReadQuotedValue(const std::string& line, const std::string& key, std::string& value) {
    // The key is a word of its own: "name" must not be read out of "filename".
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    size_t at = line.find(key + "=\"");
    while (at != std::string::npos && at > 0 && isWordChar(line[at - 1]))
        at = line.find(key + "=\"", at + 1);
    if (at == std::string::npos)
        return false;
    // Skips the key, the "=" and the opening quote. For name="T1" at position 0 the value starts
    // at 6 and ends before 8. An empty pair of quotes counts as found, with an empty value.
    const size_t start = at + key.size() + 2;
    const size_t end = line.find('"', start);
    if (end == std::string::npos)
        return false;
    value = line.substr(start, end - start);
    return true;
}

// Whether a data file named by res.txt stays inside the resource folder.
bool IsInsideFolder(const std::string& relative) {
    if (relative.empty() || relative[0] == '/' || relative[0] == '\\')
        return false;
    StringList parts;
    std::string normalized = relative;
    for (char& ch : normalized)
        if (ch == '\\')
            ch = '/';
    SplitBySeparator(normalized, "/", parts);
    for (const std::string& part : parts)
        if (part == "..")
            return false;
    return true;
}

// The package's file name: the text after the last "/" of its address; empty when that names no file.
std::string PackageFileName(const std::string& address) {
    const size_t slash = address.rfind('/');
    std::string name = slash == std::string::npos ? address : address.substr(slash + 1);
    // The name is appended to the resource folder, so names that mean a folder or contain another
    // separator become empty, which the caller treats as a failure.
    return name == "." || name == ".." || name.find('\\') != std::string::npos ? std::string() : name;
}

// Steps 10 on the open per-user database.
int BuildUserDatabase(const std::string& resourceFolder) {
    // The order is fixed by the short circuit: the script runs before the data is imported, and
    // the user is marked only when both succeeded.
    if (!ExecuteSqlFile(CGSysEnv::GetAppPath() + "/initial.sql") || !ImportResourceData(resourceFolder) ||
        !MarkUserInitialized())
        return 0;
    ShowMessage("系统初始化完毕");
    return 1;
}

}  // namespace

std::string GetResourceServiceUrl() {
    CIni ini(CGSysEnv::GetAppPath() + "/sysconfig.ini", "resource");
    ini.relativeToProgram = false;
    std::string server = TrimAsciiSpace(ini.GetString("server"));
    // A server without a colon gets port 8080: "reshost" becomes "reshost:8080", while
    // "reshost:90" stays as it is.
    if (server.empty())
        server = kDefaultResourceServer;
    else if (server.find(':') == std::string::npos)
        server += ":8080";
    return "http://" + server + "/getResFile.jsp";
}

// Returns 1 when the database was built and the user marked, and 0 otherwise, also when the user
// declines to overwrite an existing package.
int InitializeSystem() {
    CResourceClient client;
    client.serviceUrl = GetResourceServiceUrl();
    const std::string address = client.QueryResAddress();
    if (address.empty())
        return 0;
    const std::string fileName = PackageFileName(address);
    if (fileName.empty()) {
        ShowMessage("PathIsURL failed");
        return 0;
    }
    const std::string appPath = CGSysEnv::GetAppPath();
    const std::string resourceFolder = appPath + "/" + kResourceFolder;
    const std::string packagePath = resourceFolder + fileName;
    if (PathExists(packagePath)) {
        if (ShowMessage(Format("%s已经存在，是否覆盖？", packagePath), MB_OKCANCEL) != IDOK)
            return 0;
        // Removed before the download, so that the old package is not found under the new one's
        // name.
        std::remove(packagePath.c_str());
    }
    if (!MakeSubFolders(appPath, kResourceFolder))
        return 0;
    client.resourceUrl = address;
    client.localPath = packagePath;
    // A package that would not unpack must not pass for a complete download at the next login; one
    // too large is told so in the words every unpacking command uses.
    client.checkComplete = [](const std::string& path) {
        std::string fault;
        const UnzipFailure failure = TestZipArchive(path, &fault);
        return failure == UnzipFailure::kNone       ? std::string()
               : failure == UnzipFailure::kTooLarge ? std::string(kArchiveTooLargeText)
                                                    : fault;
    };
    if (!client.GetResFile())
        return 0;
    ShowMessage("获取资源成功");
    // A damaged package must not leave the files of an earlier one to be loaded instead.
    if (!UnzipFile(ConvertWideToNarrow(packagePath), ConvertWideToNarrow(resourceFolder)))
        return 0;

    const std::string userFolder = GetUserDbFolder();
    if (userFolder.empty())
        return 0;
    CDatabaseHolder& userDb = GetSysEnv().userDb;
    if (!userDb.openDB(userFolder + kUserDbFile))
        return 0;
    ShowMessage("用户DB创建成功");
    // The result is kept in a variable so that the database is closed after a failed build too.
    const int result = BuildUserDatabase(resourceFolder);
    userDb.closeDB();
    return result;
}

std::string GetUserDbFolder() {
    CGSysEnv& env = GetSysEnv();
    // Login name and server address together name the folder, so one login on two servers gets two
    // databases. The folder is created when absent, and an empty result means that this failed.
    const std::string relative =
        "DB/" + ToFileNamePart(env.GetLoginName()) + "_" + ToFileNamePart(env.GetServerIP()) + "/";
    if (!MakeSubFolders(CGSysEnv::GetAppPath(), relative))
        return std::string();
    return CGSysEnv::GetAppPath() + "/" + relative;
}

int ExecuteSqlFile(const std::string& path) {
    if (!PathExists(path)) {
        ShowMessage(Format("sql文件%s不存在！", path));
        return 0;
    }
    std::string script;
    if (!ReadFileBytes(path, script)) {
        ShowMessage(Format("打开sql文件%s失败！", path));
        return 0;
    }
    // The statements go to userDb in one call, and 0 from compileDB means success, the reverse of
    // this function's own result.
    if (GetSysEnv().userDb.compileDB(SplitSqlStatements(script)) != 0) {
        ShowMessage(Format("读%s并执行sql失败", path));
        return 0;
    }
    ShowMessage(Format("读%s并执行sql成功", path));
    return 1;
}

int ImportResourceData(const std::string& folder) {
    const std::string listPath = folder + "res.txt";
    if (!PathExists(listPath)) {
        ShowMessage(Format("资源目录文件%s不存在！", listPath));
        return 0;
    }
    std::string list;
    if (!ReadFileIntoString(listPath, list)) {
        ShowMessage(Format("打开资源目录文件%s失败！", listPath));
        return 0;
    }
    StringList lines;
    SplitBySeparator(FromTextMode(list), "\n", lines);
    for (const std::string& line : lines) {
        std::string table;
        std::string data;
        // A line without both a table name and a data file is skipped and is no error, so blank
        // lines in res.txt do no harm.
        if (!ReadQuotedValue(line, "name", table) || !ReadQuotedValue(line, "data", data))
            continue;
        const std::string dataPath = folder + data;
        const auto start = std::chrono::steady_clock::now();
        // The path is checked first, so a file outside the folder is never opened. The first
        // refused or failed import ends the whole run, and later lines are not read.
        if (!IsInsideFolder(data) ||
            GetSysEnv().userDb.importTextFile(dataPath, table, kDataSeparator, 0) != 0) {
            ShowMessage(Format("从%s导入数据到用户DB失败", dataPath));
            return 0;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ShowMessage(Format("从%s导入数据到用户DB耗费", dataPath) + std::to_string(elapsed.count()) + "毫秒");
    }
    ShowMessage("从资源文件导入数据到用户DB成功");
    return 1;
}

int MarkUserInitialized() {
    CGSysEnv& env = GetSysEnv();
    // The values are bound in the order of the two question marks: login name, then server
    // address.
    return env.compileDB(
               " update CL_USERS_LOGIN set IF_INITIALIZE = 1 where LOGIN_NAME=? and SERVER_ADDRESS=? ",
               {env.GetLoginName(), env.GetServerIP()}) == 0
               ? 1
               : 0;
}
