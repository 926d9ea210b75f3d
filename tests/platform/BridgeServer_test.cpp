// The loopback server without a window: what it serves, what it refuses, and the road of a bridge
// request to the command thread.

#include "platform/BridgeServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/CommandThread.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace {

class BridgeServerTest : public testing::Test {
  protected:
    void SetUp() override {
        root = temp.Path() + "/app";
        temp.Write("app/WEBAPP/velmo/login/login_local.htm",
                   "<!DOCTYPE html><html><head><title>t</title></head><body>login</body></html>");
        temp.Write("app/WEBAPP/velmo/common.js", "var x = '<head>';");
        temp.Write("secret.txt", "outside");
        std::filesystem::create_directory_symlink(temp.Path(), root + "/up");
        server = std::make_unique<CBridgeServer>(
            root,
            [this](const BridgeFields& fields) {
                handlerThread = std::this_thread::get_id();
                seen = fields;
                return std::string("{\"state\":\"1\",\"value\":\"") + fields.run + "_" + fields.method +
                       "\"}";
            },
            [this]() { ++wobbles; }, [this](std::function<void()> job) { commands.Post(std::move(job)); });
        std::string error;
        ASSERT_TRUE(server->Start(0, error)) << error;
    }

    httplib::Headers OurHost() const { return {{"Host", "127.0.0.1:" + std::to_string(server->GetPort())}}; }

    httplib::Result Get(const std::string& path, httplib::Headers headers) {
        httplib::Client client("127.0.0.1", server->GetPort());
        return client.Get(path, headers);
    }

    httplib::Result PostBridge(const std::string& body, httplib::Headers headers) {
        httplib::Client client("127.0.0.1", server->GetPort());
        return client.Post("/.tabron/bridge", headers, body, "application/json");
    }

    CTempDir temp;
    std::string root;
    CCommandThread commands;
    std::unique_ptr<CBridgeServer> server;
    BridgeFields seen;
    std::thread::id handlerThread;
    std::atomic<int> wobbles{0};
};

TEST_F(BridgeServerTest, ServesPagesWithoutRegardToCaseAndInjectsTheScript) {
    auto page = Get("/webapp/VELMO/Login/LOGIN_LOCAL.HTM?type=dictionary", OurHost());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(page->body.find("'" + server->GetToken() + "'"), std::string::npos);
    EXPECT_EQ(page->body.find("<!DOCTYPE html><html><head><script>"), 0u);
    EXPECT_NE(page->body.find("</script><title>t</title></head><body>login</body></html>"),
              std::string::npos);

    // Only pages carry the script.
    auto script = Get("/WEBAPP/velmo/common.js", OurHost());
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "var x = '<head>';");
    EXPECT_EQ(server->GetPageUrl("\\webapp\\velmo\\basemetadata\\metadata.htm?type=dictionary"),
              "http://127.0.0.1:" + std::to_string(server->GetPort()) +
                  "/webapp/velmo/basemetadata/metadata.htm?type=dictionary");
}

TEST_F(BridgeServerTest, RefusesPathsOutsideTheProgramFolderAndForeignHosts) {
    const std::string port = std::to_string(server->GetPort());
    struct Case {
        std::string path;
        std::string host;
        int status;
    } const cases[] = {
        {"/WEBAPP/velmo/login/login_local.htm", "localhost:" + port, 200},
        {"/../secret.txt", "127.0.0.1:" + port, 404},
        {"/%2e%2e/secret.txt", "127.0.0.1:" + port, 404},
        {"/WEBAPP/..%2f..%2fsecret.txt", "127.0.0.1:" + port, 404},
        {"/up/secret.txt", "127.0.0.1:" + port, 404},
        {"/WEBAPP", "127.0.0.1:" + port, 404},
        {"/WEBAPP/velmo/nosuch.htm", "127.0.0.1:" + port, 404},
        {"/WEBAPP/velmo/login/login_local.htm", "attacker.example:" + port, 403},
        {"/WEBAPP/velmo/login/login_local.htm", "127.0.0.1:1", 403},
        {"/WEBAPP/velmo/login/login_local.htm", "", 403},
    };
    for (const Case& c : cases) {
        auto result = Get(c.path, {{"Host", c.host}});
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path << " " << c.host;
        EXPECT_EQ(result->body.find("outside"), std::string::npos) << c.path;
    }

    // An outside client that sends the path exactly as written.
    EXPECT_EQ(RunShellOutput("curl -s --path-as-is -o /dev/null -w '%{http_code}' http://127.0.0.1:" + port +
                             "/WEBAPP/../../secret.txt"),
              "404");
}

TEST_F(BridgeServerTest, RunsARequestOnTheCommandThreadOnlyWithTheToken) {
    const std::string body = R"({"run":"User","method":"Create","parameter":"{\"a\":\"\\\\ 中\"}"})";
    httplib::Headers withToken = OurHost();
    withToken.emplace("X-Tabron-Token", server->GetToken());

    std::vector<httplib::Result> refused;
    refused.push_back(PostBridge(body, OurHost()));
    refused.push_back(PostBridge(body, {{"Host", "127.0.0.1:" + std::to_string(server->GetPort())},
                                        {"X-Tabron-Token", server->GetToken() + "0"}}));
    refused.push_back(PostBridge(body, {{"Host", "evil.example"}, {"X-Tabron-Token", server->GetToken()}}));
    for (const auto& result : refused) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403);
    }
    EXPECT_TRUE(seen.run.empty());

    auto malformed = PostBridge(R"({"run":"User","method":"Create"})", withToken);
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 400);

    auto answered = PostBridge(body, withToken);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(answered->body, R"({"state":"1","value":"User_Create"})");
    EXPECT_EQ(seen.run, "User");
    EXPECT_EQ(seen.method, "Create");
    EXPECT_EQ(seen.parameter, "{\"a\":\"\\\\ 中\"}");
    EXPECT_NE(handlerThread, std::this_thread::get_id());

    httplib::Client client("127.0.0.1", server->GetPort());
    EXPECT_EQ(client.Post("/.tabron/wobble", OurHost(), "{}", "application/json")->status, 403);
    EXPECT_EQ(client.Post("/.tabron/wobble", withToken, "{}", "application/json")->status, 200);
    EXPECT_EQ(wobbles, 1);
}

TEST(BridgeServer, StopAnswersARequestThatStillWaitsForTheUiThread) {
    CTempDir temp;
    std::atomic<bool> posted{false};
    // A UI thread that never gets to the job.
    CBridgeServer server(
        temp.Path(), [](const BridgeFields&) { return std::string("never"); }, nullptr,
        [&](std::function<void()>) { posted = true; });
    std::string error;
    ASSERT_TRUE(server.Start(0, error)) << error;
    int status = 0;
    std::thread request([&]() {
        httplib::Client client("127.0.0.1", server.GetPort());
        auto result = client.Post("/.tabron/bridge",
                                  {{"Host", "127.0.0.1:" + std::to_string(server.GetPort())},
                                   {"X-Tabron-Token", server.GetToken()}},
                                  R"({"run":"a","method":"b","parameter":""})", "application/json");
        status = result ? result->status : -1;
    });
    while (!posted)
        std::this_thread::yield();
    server.Stop();
    request.join();
    EXPECT_EQ(status, 503);
}

TEST(BridgeServer, ACommandThatThrowsIsAnsweredAndTheCommandThreadGoesOn) {
    CTempDir temp;
    CCommandThread commands;
    CBridgeServer server(
        temp.Path(),
        [](const BridgeFields& fields) -> std::string {
            if (fields.run == "bad")
                throw std::runtime_error("bad");
            return "fine";
        },
        nullptr, [&](std::function<void()> job) { commands.Post(std::move(job)); });
    std::string error;
    ASSERT_TRUE(server.Start(0, error)) << error;
    httplib::Client client("127.0.0.1", server.GetPort());
    httplib::Headers headers{{"Host", "127.0.0.1:" + std::to_string(server.GetPort())},
                             {"X-Tabron-Token", server.GetToken()}};
    auto failed = client.Post("/.tabron/bridge", headers, R"({"run":"bad","method":"x","parameter":""})",
                              "application/json");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    auto next = client.Post("/.tabron/bridge", headers, R"({"run":"ok","method":"x","parameter":""})",
                            "application/json");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "fine");
}

TEST(BridgeServer, InjectsBeforeAnyScriptOfThePage) {
    struct Case {
        const char* html;
        const char* expected;
    } const cases[] = {
        {"<HTML><HEAD id=h><script>a()</script>", "<HTML><HEAD id=h><script>S</script><script>a()</script>"},
        {"<html><header></header><body>", "<html><script>S</script><header></header><body>"},
        {"<!doctype html><frameset>", "<!doctype html><script>S</script><frameset>"},
        {"<frameset rows=\"*,0\">", "<script>S</script><frameset rows=\"*,0\">"},
        {"", "<script>S</script>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InjectBridgeScript(c.html, "S"), c.expected) << c.html;
}

TEST(BridgeServer, PortInUseIsReported) {
    CTempDir temp;
    auto post = [](std::function<void()> job) { job(); };
    CBridgeServer first(temp.Path(), nullptr, nullptr, post);
    std::string error;
    ASSERT_TRUE(first.Start(0, error));
    CBridgeServer second(temp.Path(), nullptr, nullptr, post);
    EXPECT_FALSE(second.Start(first.GetPort(), error));
    EXPECT_NE(error.find(std::to_string(first.GetPort())), std::string::npos);
}

}  // namespace
