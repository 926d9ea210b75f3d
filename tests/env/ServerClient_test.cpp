// The server request client against a loopback stand-in for the collection server.

#include "env/ServerClient.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "json/JsonPath.h"
#include "support/FileBytes.h"
#include "support/CollectionServer.h"
#include "support/ScriptedHostUi.h"
#include "support/TempDir.h"

namespace {

// A parameter text as a page composes it; `extra` is further member text.
std::string Parameter(const std::string& address, const std::string& paramsJson,
                      const std::string& extra = "") {
    return R"({"url":")" + address + R"(","do":"report","method":"m","params":)" + paramsJson + extra + "}";
}

class ServerClientTest : public testing::Test {
  protected:
    // An address on which nothing listens: a server made and stopped.
    static std::string DeadAddress() {
        CCollectionServer gone;
        return gone.Address();
    }
    std::string SaveParameter(const std::string& path) { return R"(,"save_FPath":")" + path + R"(")"; }

    CScriptedHostUi host;
    CCollectionServer server;
    CTempDir folder;
};

}  // namespace

// The body carries the texts as they are, nothing URL-encoded: the collection server, reading it so,
// gets exactly the texts sent, whatever "&", "=", "+", "%", blanks, quotes or Chinese they hold.
TEST_F(ServerClientTest, PostBodyShapesTravelUnescaped) {
    struct Case {
        std::string method, params, body;
    } cases[] = {
        {"m", "p", "method=m&params=p"},
        {"", "p", "params=p"},
        {"m", "", "method=m"},
        {"", "", ""},
        {"m=1", R"(a&b=c d "q" 中文+%2B&params=x)", R"(method=m=1&params=a&b=c d "q" 中文+%2B&params=x)"},
        {"", "[{\"spe_code\":\"01\"}]", "params=[{\"spe_code\":\"01\"}]"},
    };
    for (const Case& c : cases) {
        CCollectionServer one;
        EXPECT_EQ(PostServerAction(one.Address(), "report", c.method, c.params), one.reply) << c.body;
        auto request = one.Only();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/TABRON/report.do");
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
        std::multimap<std::string, std::string> fields;
        if (!c.method.empty())
            fields.emplace("method", c.method);
        if (!c.params.empty())
            fields.emplace("params", c.params);
        EXPECT_EQ(request.fields, fields) << c.body;
    }
    EXPECT_TRUE(host.messages.empty());
}

// An action that would step out of the server's folder, or end its path early, is refused before
// anything is sent, posted or downloaded; a sub-path of plain names goes as it is.
TEST_F(ServerClientTest, ActionThatLeavesTheServersFolderIsRefused) {
    const std::string refused = R"({"state":"0","value":"服务器操作名称不正确"})";
    const std::string path = folder.File("rule.zip");
    const std::string parameter = R"({"save_fpath":")" + path + R"("})";
    for (const char* action :
         {"../../../admin", "..", "a/../../b", "./x", "a\\..\\b", "a%2e%2e/b", "a?b=1", "a#b", "a b"}) {
        EXPECT_EQ(PostServerAction(server.Address(), action, "m", "p"), refused) << action;
        EXPECT_EQ(DownloadServerFile(server.Address(), action, "m", "a=1", parameter), refused) << action;
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(PostServerAction(server.Address(), "data/upload", "m", "p"), server.reply);
    EXPECT_EQ(server.Only().target, "/TABRON/data/upload.do");
}

TEST_F(ServerClientTest, SendServerRequestReadsKeysWithoutRegardToCaseAndPostsArraysAsJson) {
    const std::string parameter = R"({"URL":")" + server.Address() +
                                  R"(","Do":"login","METHOD":"getSRand","Params":[{"spe_code":"01"}]})";
    EXPECT_EQ(SendServerRequest(parameter, true), R"({"state":"1","value":"x"})");
    auto request = server.Only();
    EXPECT_EQ(request.target, "/TABRON/login.do");
    std::string array;
    ASSERT_TRUE(GetJsonPathValue(array, "Params#", parameter, 1));
    EXPECT_EQ(request.fields,
              (std::multimap<std::string, std::string>{{"method", "getSRand"}, {"params", array}}));
    EXPECT_NE(array.find(R"("spe_code" : "01")"), std::string::npos);
}

TEST_F(ServerClientTest, LargePostBodyArrivesWhole) {
    // An uploaded package travels in the params text as encoded content: a body well past the size at
    // which a client would first wait for the server's leave to send (the stand-in takes up to 8 KB).
    std::string params = R"({"content":")";
    for (int i = 0; i < 8000; ++i)
        params += "ABCDEFGHIJKLMNOPQRSTUVWXYZ*-0123456789"[i % 38];
    params += R"("})";
    EXPECT_EQ(PostServerAction(server.Address(), "upload", "uploadDataZip", params), server.reply);
    EXPECT_EQ(server.Only().fields,
              (std::multimap<std::string, std::string>{{"method", "uploadDataZip"}, {"params", params}}));
}

TEST_F(ServerClientTest, PostReturnsAnyResponseUnchangedWhateverTheStatus) {
    server.status = 500;
    server.reply = "<html>内部错误</html>";
    EXPECT_EQ(SendServerRequest(Parameter(server.Address(), R"("p")"), true), "<html>内部错误</html>");
}

TEST_F(ServerClientTest, UnreachableServerRepliesFailureWithoutMessageBox) {
    const std::string expected = R"({"state":"0","value":"向服务器发送请求失败"})";
    EXPECT_EQ(SendServerRequest(Parameter(DeadAddress(), R"("p")"), true), expected);
    EXPECT_EQ(
        SendServerRequest(Parameter(DeadAddress(), R"("p")", SaveParameter(folder.File("a.zip"))), false),
        expected);
    EXPECT_FALSE(std::filesystem::exists(folder.File("a.zip")));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ServerClientTest, DownloadQueryShapes) {
    struct Case {
        std::string method, params, target;
    } cases[] = {
        {"m", "a=1", "/TABRON/rule?method=m&a=1"},
        {"", "", "/TABRON/rule?"},
        {"", "a=1", "/TABRON/rule?a=1"},
        {"m", "", "/TABRON/rule?method=m"},
        // Bytes a request line cannot carry, and "#", arrive encoded; the rest as they are.
        {"m", "a=b c#d", "/TABRON/rule?method=m&a=b%20c%23d"},
    };
    for (const Case& c : cases) {
        CCollectionServer one;
        one.reply = "PK-bytes";
        const std::string path = folder.File("rule.zip");
        const std::string parameter = R"({"save_fpath":")" + path + R"("})";
        EXPECT_EQ(DownloadServerFile(one.Address(), "rule", c.method, c.params, parameter),
                  R"({"state":"1"})");
        auto request = one.Only();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
        EXPECT_EQ(ReadWholeFile(path), "PK-bytes");
    }
}

TEST_F(ServerClientTest, DownloadSavesTheRawBodyOnlyWhenTheServerSaysOk) {
    std::string bytes;
    for (int i = 0; i < 70000; ++i)
        bytes += static_cast<char>(i * 31 & 0xFF);
    server.reply = bytes;
    const std::string path = folder.File("pkg.zip");
    folder.Write("pkg.zip", "an older package");
    EXPECT_EQ(SendServerRequest(Parameter(server.Address(), R"("a=1")", SaveParameter(path)), false),
              R"({"state":"1"})");
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_EQ(server.Only().target, "/TABRON/report?method=m&a=1");

    // An error page is no package: the file stays as it was and no partial file is left.
    for (int status : {404, 500}) {
        server.status = status;
        server.reply = "error page";
        EXPECT_EQ(SendServerRequest(Parameter(server.Address(), R"("a=1")", SaveParameter(path)), false),
                  R"({"state":"0","value":"向服务器发送请求失败"})");
        EXPECT_EQ(ReadWholeFile(path), bytes);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ServerClientTest, DownloadThatCannotBeSavedFails) {
    const std::string expected = R"({"state":"0","value":"保存下载的制度包失败"})";
    EXPECT_EQ(SendServerRequest(
                  Parameter(server.Address(), R"("a=1")", SaveParameter(folder.File("no/x.zip"))), false),
              expected);
    EXPECT_EQ(SendServerRequest(Parameter(server.Address(), R"("a=1")"), false), expected);
}

TEST_F(ServerClientTest, MissingComponentShowsTheMessageOncePerRequest) {
    SetHttpSessionFactory([]() -> CURL* { return nullptr; });
    const std::string expected = R"({"state":"0","value":"向服务器发送请求失败"})";
    EXPECT_EQ(SendServerRequest(Parameter(server.Address(), R"("p")"), true), expected);
    EXPECT_EQ(
        SendServerRequest(Parameter(server.Address(), R"("p")", SaveParameter(folder.File("x.zip"))), false),
        expected);
    SetHttpSessionFactory(nullptr);
    ASSERT_EQ(host.messages.size(), 2u);
    for (const auto& message : host.messages) {
        EXPECT_EQ(message.text, "无法创建XMLHTTP对象，请检查是否安装了Msxml2.dll!");
        EXPECT_EQ(message.type, MB_OK);
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.File("x.zip")));
}
