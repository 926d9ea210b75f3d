// The server list, the relayed requests, the upload and the download against a loopback stand-in for
// the collection server.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "exchange/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "support/CollectionServer.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "util/FileIo.h"
#include "util/Text.h"

namespace {

class ServerExchangeTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetSpecCode("SP1");
        Env().SetCurrentUserID("7");
    }
    std::string Run(const std::string& command, const std::string& parameter) {
        std::string reply;
        DispatchCommand(command, parameter, reply);
        return reply;
    }
    std::string Folder() { return app.Path() + "/RuleTransfer/"; }
    std::string ListFile() { return Folder() + "ReportData/reportServer.txt"; }
    std::string DownloadFolder(const std::string& server) {
        return Folder() + "Tmp/DownloadRule/" + server + "/SP1/";
    }
    std::string Download(const std::string& address, const std::string& fileName, const std::string& time) {
        return Run("reportData_downloadRuleZip",
                   R"({"url":")" + address + R"(","do":"rule","method":"get","params":"id=1","file_name":")" +
                       fileName + R"(","update_time":")" + time + R"("})");
    }
    static std::string Gbk(const std::string& text) { return ConvertWideToNarrow(text); }
    // The bytes of a package holding one file with the text.
    std::string Package(const std::string& text) {
        const std::string path = app.Path() + "/made.zip";
        WritePackage(path, {{"Index_Rule.txt", text}});
        return ReadWholeFile(path);
    }
    // The names in the folder, sorted.
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    CCollectionServer server;
};

// An address on which nothing listens: a server made and stopped.
std::string DeadAddress() {
    CCollectionServer gone;
    return gone.Address();
}

}  // namespace

TEST_F(ServerExchangeTest, RelaysArriveAsThePageSentThemAndAnswersComeBackUnchanged) {
    server.reply = "any answer, not even JSON";
    const std::string plain =
        R"({"url":")" + server.Address() + R"(","do":"login","method":"rand","params":{"a":"1"}})";
    for (const char* command : {"reportData_getSRand", "reportData_verifyReportRight"}) {
        EXPECT_EQ(Run(command, plain), server.reply) << command;
        const auto request = server.Requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/TABRON/login.do");
        EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
        EXPECT_EQ(request.body, "method=rand&params={\n   \"a\" : \"1\"\n}");
    }
    // The speciality joins "params", replacing one the page sent.
    const std::string withSpec =
        R"({"url":")" + server.Address() +
        R"(","do":"login","method":"in","params":{"login_name":"张三","spe_code":"X"}})";
    for (const char* command : {"reportData_login", "reportData_getTargetRuleZipList"}) {
        EXPECT_EQ(Run(command, withSpec), server.reply) << command;
        const auto fields = server.Requests().back().fields;
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields.find("method")->second, "in");
        const std::string params = fields.find("params")->second;
        EXPECT_EQ(ReadJsonPathText(params, "spe_code#"), "SP1");
        EXPECT_EQ(ReadJsonPathText(params, "login_name#"), "张三");
    }
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(Run("reportData_getSRand", R"({"url":")" + DeadAddress() + R"(","do":"a","method":"b"})"),
              R"({"state":"0","value":"向服务器发送请求失败"})");
    // An address that is no host: nothing is sent anywhere.
    for (const char* address : {"../x", "a/b", "user@host", ""})
        EXPECT_EQ(Run("reportData_getSRand", std::string(R"({"url":")") + address + R"(","do":"a"})"),
                  R"({"state":"0","value":"服务器地址不合法：应为主机名或IP地址，可带端口"})");
}

TEST_F(ServerExchangeTest, UploadSendsTheFileEncodedForTheServerWithItsBareName) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i * 7 & 0xFF);
    const std::string path = app.Path() + "/Export/数据_1.zip";
    std::filesystem::create_directories(app.Path() + "/Export");
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    server.reply = R"({"state":"1","value":"上报成功"})";
    const std::string parameter = R"({"url":")" + server.Address() +
                                  R"(","do":"upload","method":"up","params":{"file_name":")" + path +
                                  R"(","login_name":"a\"b","login_pwd":"p","rand":"r"}})";
    EXPECT_EQ(Run("reportData_uploadDataZip", parameter), server.reply);
    const auto fields = server.Only().fields;
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields.find("method")->second, "up");
    const std::string params = fields.find("params")->second;
    EXPECT_EQ(ReadJsonPathText(params, "file_name#"), "数据_1.zip");
    EXPECT_EQ(ReadJsonPathText(params, "login_name#"), "a\"b");
    EXPECT_EQ(ReadJsonPathText(params, "spe_code#"), "SP1");
    // An outside decoder gives the file's bytes back.
    const std::string encoded = ReadJsonPathText(params, "file_Content#");
    const std::string encodedPath = app.Path() + "/encoded.txt", decodedPath = app.Path() + "/decoded.bin";
    file = std::fopen(encodedPath.c_str(), "wb");
    std::fwrite(encoded.data(), 1, encoded.size(), file);
    std::fclose(file);
    const std::string command = "tr '*-' '+/' < '" + encodedPath +
                                "' | python3 -c \"import sys,base64; t=sys.stdin.read(); "
                                "sys.stdout.buffer.write(base64.b64decode(t + '=' * (-len(t) % 4)))\" > '" +
                                decodedPath + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadWholeFile(decodedPath), bytes);

    EXPECT_EQ(Run("reportData_uploadDataZip",
                  R"({"url":")" + server.Address() + R"(","params":{"file_name":"/no/such.zip"}})"),
              R"({"state":"0","value":"读取文件/no/such.zip失败"})");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(ServerExchangeTest, ServerListStartsFromTheDefaultAndKeepsItsOrder) {
    EXPECT_EQ(Run("reportData_getReportURL", "{}"), R"({"state":"1","value":[["本机","127.0.0.1:8080"]]})");
    EXPECT_EQ(ReadWholeFile(ListFile()), Gbk("本机,127.0.0.1:8080"));
    EXPECT_EQ(Run("reportData_saveReportURL", R"({"server_name":"省局","server_url":" 10.0.0.1:80 "})"),
              R"({"state":"1","value":"保存成功"})");
    EXPECT_EQ(Run("reportData_saveReportURL", R"({"server_name":"本机","server_url":"localhost:81"})"),
              R"({"state":"1","value":"保存成功"})");
    EXPECT_EQ(ReadWholeFile(ListFile()), Gbk("省局,10.0.0.1:80\n本机,localhost:81"));
    EXPECT_EQ(Run("reportData_getReportURL", "{}"),
              R"({"state":"1","value":[["省局","10.0.0.1:80"],["本机","localhost:81"]]})");

    // Names that would cut the list or climb out of the download folder are refused.
    for (const char* name : {"a,b", "../x", "a/b", ""})
        EXPECT_EQ(Run("reportData_saveReportURL",
                      std::string(R"({"server_name":")") + name + R"(","server_url":"h:1"})"),
                  R"({"state":"0","value":"服务器名称不能为空，不能包含逗号、控制字符、路径分隔符或“..”"})")
            << name;
    EXPECT_EQ(Run("reportData_saveReportURL", R"({"server_name":"x","server_url":"h,1"})"),
              R"({"state":"0","value":"服务器地址不合法：应为主机名或IP地址，可带端口"})");
    EXPECT_EQ(ReadWholeFile(ListFile()), Gbk("省局,10.0.0.1:80\n本机,localhost:81"));

    // A list holding a zero byte, in a line or at its start, cannot be read: neither answered cut at the
    // zero nor rewritten from what came before it.
    for (const std::string& bytes : {Gbk("省局,10.0.0") + '\0' + ".1:80\n" + Gbk("本机,localhost:81"),
                                     Gbk("省局,10.0.0.1:80\n") + '\0' + Gbk("本机,localhost:81")}) {
        ASSERT_TRUE(WriteWholeFile(ListFile(), bytes));
        EXPECT_EQ(Run("reportData_getReportURL", "{}"), R"({"state":"0","value":"失败"})");
        EXPECT_EQ(Run("reportData_saveReportURL", R"({"server_name":"新","server_url":"h:1"})"),
                  R"({"state":"0","value":"失败"})");
        EXPECT_EQ(ReadWholeFile(ListFile()), bytes);
    }
}

TEST_F(ServerExchangeTest, DownloadFetchesOnlyNewerVersionsAndKeepsNothingOfAFailure) {
    ASSERT_EQ(Run("reportData_saveReportURL",
                  R"({"server_name":"省局","server_url":")" + server.Address() + R"("})"),
              R"({"state":"1","value":"保存成功"})");
    const std::string folder = DownloadFolder("省局");
    const std::string one = Package("one"), two = Package("two");
    server.reply = one;
    EXPECT_EQ(Download(server.Address(), "制度.zip", "2024-01-01"),
              R"({"state":"1","value":")" + folder + R"(制度.zip"})");
    EXPECT_EQ(server.Only().target, "/TABRON/rule?method=get&id=1");
    EXPECT_EQ(ReadWholeFile(folder + "制度.zip"), one);
    const std::string index = ReadWholeFile(folder + "RuleDownloadIndex.txt");
    EXPECT_EQ(index, Gbk("{\n   \"制度.zip\" : \"2024-01-01\"\n}"));

    // The same version is there: no request.
    EXPECT_EQ(Download(server.Address(), "制度.zip", "2024-01-01"),
              R"({"state":"1","value":")" + folder + R"(制度.zip"})");
    EXPECT_EQ(server.Requests().size(), 1u);

    // An error answer saves nothing and leaves the index as it was.
    for (int status : {404, 500}) {
        server.status = status;
        server.reply = "<html>error</html>";
        EXPECT_EQ(Download(server.Address(), "制度.zip", "2024-02-01"),
                  R"({"state":"0","value":"向服务器发送请求失败"})");
        EXPECT_EQ(ReadWholeFile(folder + "制度.zip"), one);
        EXPECT_EQ(ReadWholeFile(folder + "RuleDownloadIndex.txt"), index);
    }
    EXPECT_EQ(Download(DeadAddress(), "制度.zip", "2024-02-01"),
              R"({"state":"0","value":"向服务器发送请求失败"})");

    // A newer version is fetched again, and the index keeps one member for the file.
    server.status = 200;
    server.reply = two;
    EXPECT_EQ(Download(server.Address(), "制度.zip", "2024-02-01"),
              R"({"state":"1","value":")" + folder + R"(制度.zip"})");
    EXPECT_EQ(ReadWholeFile(folder + "制度.zip"), two);
    EXPECT_EQ(ReadWholeFile(folder + "RuleDownloadIndex.txt"), Gbk("{\n   \"制度.zip\" : \"2024-02-01\"\n}"));
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST_F(ServerExchangeTest, DownloadNamesThatWouldLeaveTheFolderAreRefused) {
    server.reply = Package("p");
    for (const char* name : {"../x.zip", "a/b.zip", "..", ""})
        EXPECT_EQ(Download(server.Address(), name, "1"), R"({"state":"0","value":"制度包文件名不合法"})")
            << name;
    // A server name from a list edited by hand that would climb out.
    Run("reportData_getReportURL", "{}");
    FILE* list = std::fopen(ListFile().c_str(), "wb");
    const std::string line = "../up," + server.Address();
    std::fwrite(line.data(), 1, line.size(), list);
    std::fclose(list);
    EXPECT_EQ(Download(server.Address(), "r.zip", "1"),
              R"({"state":"0","value":"服务器名称不能为空，不能包含逗号、控制字符、路径分隔符或“..”"})");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(Folder() + "Tmp/up"));
    // An address in no list line downloads under "undefined".
    const std::string other = "localhost:" + server.Address().substr(server.Address().find(':') + 1);
    EXPECT_EQ(Download(other, "r.zip", "1"),
              R"({"state":"1","value":")" + DownloadFolder("undefined") + R"(r.zip"})");
}

// A whole reply whose body is no whole zip (half a package, a changed byte, an error page sent as 200)
// is no version of the package: the good older file and the index stay, nothing is left beside them,
// and the version is fetched again once the server sends it whole.
TEST_F(ServerExchangeTest, ADamagedPackageNeverReplacesAGoodOne) {
    ASSERT_EQ(Run("reportData_saveReportURL",
                  R"({"server_name":"省局","server_url":")" + server.Address() + R"("})"),
              R"({"state":"1","value":"保存成功"})");
    const std::string folder = DownloadFolder("省局");
    // Letters that deflate packs little, so that the middle of the package is its member's data.
    std::string letters;
    for (unsigned seed = 1; letters.size() < 3000;) {
        seed = seed * 1103515245u + 12345u;
        letters += static_cast<char>('a' + (seed >> 16) % 26);
    }
    const std::string good = Package(letters), newer = Package("newer");
    server.reply = good;
    ASSERT_EQ(Download(server.Address(), "制度.zip", "2024-01-01"),
              R"({"state":"1","value":")" + folder + R"(制度.zip"})");
    const std::string index = ReadWholeFile(folder + "RuleDownloadIndex.txt");

    std::string changed = good;
    changed[changed.size() / 2] ^= 0x55;
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"half a package", good.substr(0, good.size() / 2)},
        {"a changed byte", changed},
        {"an error page", "<html>系统忙</html>"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.reply = c.body;
        EXPECT_EQ(Download(server.Address(), "制度.zip", "2024-02-01"),
                  R"({"state":"0","value":"保存下载的制度包失败：制度.zip"})");
        EXPECT_EQ(ReadWholeFile(folder + "制度.zip"), good);
        EXPECT_EQ(ReadWholeFile(folder + "RuleDownloadIndex.txt"), index);
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"RuleDownloadIndex.txt", "制度.zip"}));
        // A package downloaded for the first time takes no name either.
        EXPECT_EQ(Download(server.Address(), "新.zip", "1"),
                  R"({"state":"0","value":"保存下载的制度包失败：新.zip"})");
        EXPECT_FALSE(std::filesystem::exists(folder + "新.zip"));
    }
    // The whole outside unzip tool reads what is kept.
    EXPECT_EQ(std::system(("unzip -tq '" + folder + "制度.zip' >/dev/null").c_str()), 0);

    server.reply = newer;
    EXPECT_EQ(Download(server.Address(), "制度.zip", "2024-02-01"),
              R"({"state":"1","value":")" + folder + R"(制度.zip"})");
    EXPECT_EQ(ReadWholeFile(folder + "制度.zip"), newer);
    EXPECT_EQ(ReadWholeFile(folder + "RuleDownloadIndex.txt"), Gbk("{\n   \"制度.zip\" : \"2024-02-01\"\n}"));
}
