// The loopback server without a window: what it serves, what it refuses, and the road of a bridge
// request to the command thread.

#include "platform/BridgeServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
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
        temp.Write("app/DB/tabron.db", "database");
        temp.Write("app/sysconfig.ini", "[param]");
        temp.Write("app/temp/x", "work");
        temp.Write("secret.txt", "outside");
        std::filesystem::create_directory_symlink(temp.Path(), root + "/WEBAPP/up");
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

    // Our Host, and the secret as the window's engine sends it.
    httplib::Headers Holder() const {
        return {{"Host", "127.0.0.1:" + std::to_string(server->GetPort())},
                {kBridgeSecretHeader, server->GetSecret()}};
    }
    httplib::Headers HolderFromOrigin() const {
        httplib::Headers headers = Holder();
        headers.emplace("Origin", server->GetOrigin());
        return headers;
    }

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
    auto page = Get("/webapp/VELMO/Login/LOGIN_LOCAL.HTM?type=dictionary", Holder());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(page->body.find(server->GetSecret()), std::string::npos);
    EXPECT_EQ(page->body.find("<!DOCTYPE html><html><head><script>"), 0u);
    EXPECT_NE(page->body.find("</script><title>t</title></head><body>login</body></html>"),
              std::string::npos);

    // Only pages carry the script.
    auto script = Get("/WEBAPP/velmo/common.js", Holder());
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "var x = '<head>';");
    EXPECT_EQ(server->GetPageUrl("\\webapp\\velmo\\basemetadata\\metadata.htm?type=dictionary"),
              server->GetOrigin() + "/webapp/velmo/basemetadata/metadata.htm?type=dictionary");
}

TEST_F(BridgeServerTest, ServesOnlyWebappToTheSecretsHolderOnOurHost) {
    const std::string port = std::to_string(server->GetPort());
    const std::string ours = "127.0.0.1:" + port;
    struct Case {
        std::string path;
        std::string host;
        int status;
    } const cases[] = {
        {"/WEBAPP/velmo/login/login_local.htm", "localhost:" + port, 200},
        {"/DB/tabron.db", ours, 404},
        {"/db/TABRON.DB", ours, 404},
        {"/sysconfig.ini", ours, 404},
        {"/temp/x", ours, 404},
        {"/WEBAPP/../DB/tabron.db", ours, 404},
        {"/../secret.txt", ours, 404},
        {"/%2e%2e/secret.txt", ours, 404},
        {"/WEBAPP/..%2f..%2fsecret.txt", ours, 404},
        {"/WEBAPP/up/secret.txt", ours, 404},
        {"/WEBAPP", ours, 404},
        {"/", ours, 404},
        {"/WEBAPP/velmo/nosuch.htm", ours, 404},
        {"/WEBAPP/velmo/login/login_local.htm", "attacker.example:" + port, 403},
        {"/WEBAPP/velmo/login/login_local.htm", "127.0.0.1:1", 403},
        {"/WEBAPP/velmo/login/login_local.htm", "", 403},
    };
    for (const Case& c : cases) {
        auto result = Get(c.path, {{"Host", c.host}, {kBridgeSecretHeader, server->GetSecret()}});
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path << " " << c.host;
        for (const char* content : {"outside", "database", "[param]", "work"})
            EXPECT_EQ(result->body.find(content), std::string::npos) << c.path;
    }

    // Without the secret, or with a wrong one, nothing at all.
    for (const char* path :
         {"/WEBAPP/velmo/login/login_local.htm", "/DB/tabron.db", "/WEBAPP/velmo/common.js"}) {
        for (const std::string& secret :
             {std::string(), server->GetSecret() + "0", server->GetSecret().substr(1)}) {
            auto result = Get(path, {{"Host", ours}, {kBridgeSecretHeader, secret}});
            ASSERT_TRUE(result) << path;
            EXPECT_EQ(result->status, 403) << path;
            EXPECT_EQ(result->body, "Forbidden") << path;
        }
    }

    // An outside client that sends the path exactly as written.
    EXPECT_EQ(RunShellOutput("curl -s --path-as-is -o /dev/null -w '%{http_code}' -H '" +
                             std::string(kBridgeSecretHeader) + ": " + server->GetSecret() + "' " +
                             server->GetOrigin() + "/WEBAPP/../../secret.txt"),
              "404");
}

TEST_F(BridgeServerTest, TheOneTimeAddressSetsTheSecretsCookieOnce) {
    const std::string address = server->MakeOneTimePageUrl("\\WEBAPP\\velmo\\login\\login_local.htm");
    ASSERT_EQ(address.find(server->GetPageUrl("\\WEBAPP\\velmo\\login\\login_local.htm") + "?tabron-key="),
              0u);
    const std::string path = address.substr(server->GetOrigin().size());
    const httplib::Headers host{{"Host", "127.0.0.1:" + std::to_string(server->GetPort())}};

    auto first = Get(path, host);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 303);
    EXPECT_EQ(first->get_header_value("Location"), "/WEBAPP/velmo/login/login_local.htm");
    const std::string cookie = server->GetSecretCookieName() + "=" + server->GetSecret();
    EXPECT_EQ(first->get_header_value("Set-Cookie"), cookie + "; Path=/; HttpOnly; SameSite=Strict");

    // Spent: the key lets nobody in again, and no other key does.
    auto again = Get(path, host);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 403);
    EXPECT_EQ(again->get_header_value("Set-Cookie"), "");
    EXPECT_EQ(Get("/WEBAPP/velmo/login/login_local.htm?tabron-key=0123", host)->status, 403);

    // The cookie is the secret, beside other cookies; one of another port is not.
    httplib::Headers withCookie = host;
    withCookie.emplace("Cookie", "a=1; " + cookie + "; b=2");
    EXPECT_EQ(Get("/WEBAPP/velmo/login/login_local.htm", withCookie)->status, 200);
    httplib::Headers otherPort = host;
    otherPort.emplace("Cookie", "tabron-1=" + server->GetSecret());
    EXPECT_EQ(Get("/WEBAPP/velmo/login/login_local.htm", otherPort)->status, 403);
}

TEST_F(BridgeServerTest, RunsARequestOnTheCommandThreadOnlyForTheHolderFromOurOrigin) {
    const std::string body = R"({"run":"User","method":"Create","parameter":"{\"a\":\"\\\\ 中\"}"})";
    const std::string port = std::to_string(server->GetPort());

    std::vector<httplib::Headers> refusals = {
        {{"Host", "127.0.0.1:" + port}, {"Origin", server->GetOrigin()}},
        {{"Host", "127.0.0.1:" + port}, {"Origin", server->GetOrigin()}, {kBridgeSecretHeader, "0"}},
        {{"Host", "evil.example"},
         {"Origin", server->GetOrigin()},
         {kBridgeSecretHeader, server->GetSecret()}},
        Holder(),  // no Origin
    };
    for (const std::string& origin : {std::string("http://evil.example"), std::string("null"),
                                      std::string("http://127.0.0.1:1"), "https://127.0.0.1:" + port}) {
        httplib::Headers headers = Holder();
        headers.emplace("Origin", origin);
        refusals.push_back(headers);
    }
    for (const auto& headers : refusals) {
        auto result = PostBridge(body, headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403);
    }
    EXPECT_TRUE(seen.run.empty());

    for (const char* malformed : {R"({"run":"User","method":"Create"})", "[1]", "not json"}) {
        auto result = PostBridge(malformed, HolderFromOrigin());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << malformed;
    }

    auto answered = PostBridge(body, HolderFromOrigin());
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(answered->body, R"({"state":"1","value":"User_Create"})");
    EXPECT_EQ(seen.run, "User");
    EXPECT_EQ(seen.method, "Create");
    EXPECT_EQ(seen.parameter, "{\"a\":\"\\\\ 中\"}");
    EXPECT_NE(handlerThread, std::this_thread::get_id());

    httplib::Client client("127.0.0.1", server->GetPort());
    EXPECT_EQ(client.Post("/.tabron/wobble", Holder(), "{}", "application/json")->status, 403);
    EXPECT_EQ(client.Post("/.tabron/wobble", HolderFromOrigin(), "{}", "application/json")->status, 200);
    EXPECT_EQ(wobbles, 1);
    // No menu is offered where the window shows its own.
    EXPECT_EQ(client.Get("/.tabron/menu", Holder())->status, 404);
}

TEST_F(BridgeServerTest, RefusesABodyTooLargeBeforeReadingIt) {
    // The head announces more than the bridge takes: refused from the head, whatever follows.
    const std::string port = std::to_string(server->GetPort());
    const std::string curl =
        "curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' "
        "-H 'Origin: " +
        server->GetOrigin() + "' ";
    const std::string secret = "-H '" + std::string(kBridgeSecretHeader) + ": " + server->GetSecret() + "' ";
    const std::string large =
        "-H 'Content-Length: " + std::to_string(kMaxBridgeBody + 1) + "' --data-binary x ";
    EXPECT_EQ(RunShellOutput(curl + secret + large + server->GetOrigin() + "/.tabron/bridge"), "413");
    EXPECT_EQ(RunShellOutput(curl + large + server->GetOrigin() + "/.tabron/bridge"), "403");
    EXPECT_TRUE(seen.run.empty());
}

TEST_F(BridgeServerTest, StopEndsIdleKeptAliveConnectionsAtOnce) {
    httplib::Client client("127.0.0.1", server->GetPort());
    client.set_keep_alive(true);
    auto page = client.Get("/WEBAPP/velmo/common.js", Holder());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    auto start = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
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
                                  {{"Origin", server.GetOrigin()}, {kBridgeSecretHeader, server.GetSecret()}},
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
    httplib::Headers headers{{"Origin", server.GetOrigin()}, {kBridgeSecretHeader, server.GetSecret()}};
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
