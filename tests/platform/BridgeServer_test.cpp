// The loopback server without a window: what it serves, what it refuses, and the road of a bridge
// request to the command thread.

#include "platform/BridgeServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "json/JsonPath.h"
#include "platform/CommandThread.h"
#include "support/OtherUser.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "util/AsciiText.h"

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
        StartServer();
    }

    // A run of the server over the program folder.
    void StartServer() {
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
        return {{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())},
                {kBridgeSecretHeader, server->GetSecret()}};
    }
    httplib::Headers HolderFromOrigin() const {
        httplib::Headers headers = Holder();
        headers.emplace("Origin", server->GetOrigin());
        return headers;
    }

    httplib::Result Get(const std::string& path, httplib::Headers headers) {
        httplib::Client client(server->GetHost(), server->GetPort());
        return client.Get(path, headers);
    }

    httplib::Result PostBridge(const std::string& body, httplib::Headers headers) {
        httplib::Client client(server->GetHost(), server->GetPort());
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

// The import map a page names its modules by, and the address it sends them to.
std::string ModulesAddress(const std::string& page) {
    const std::string key = "\"imports\":{\"/WEBAPP/velmo/\":\"";
    const size_t at = page.find(key);
    if (at == std::string::npos)
        return "";
    return page.substr(at + key.size(), page.find('"', at + key.size()) - at - key.size());
}

TEST_F(BridgeServerTest, ThePagesModulesAreKeptForTheRunAndAnUpgradedKitIsSentFresh) {
    temp.Write("app/WEBAPP/velmo/kit/page.htm",
               "<html><head><script type=\"module\">import './a.js';</script></head><body></body></html>");
    temp.Write("app/WEBAPP/velmo/kit/a.js", "export const kit = 1;");
    temp.Write("app/WEBAPP/velmo/common/kit/kit.js", "export const all = 1;");
    // The menu names pages in lower case: the page's relative imports are mapped all the same, and the
    // kit's modules named up front.
    auto page = Get("/webapp/velmo/kit/page.htm", Holder());
    ASSERT_TRUE(page);
    const std::string address = ModulesAddress(page->body);
    ASSERT_EQ(address.rfind("/WEBAPP/~", 0), 0u) << page->body;
    EXPECT_NE(page->body.find("\"/webapp/velmo/\":\"" + address + "\"}}</script><link rel=\"modulepreload\" href=\"" +
                              address + "common/kit/kit.js\"><script type=\"module\">"),
              std::string::npos)
        << page->body;
    auto kept = Get(address + "kit/a.js", Holder());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 200);
    EXPECT_EQ(kept->body, "export const kit = 1;");
    EXPECT_EQ(kept->get_header_value("Cache-Control"), "private, max-age=86400");
    // Not a way to what a stranger may not read.
    auto beyond = Get(address + "../DB/tabron.db", {});
    ASSERT_TRUE(beyond);
    EXPECT_NE(beyond->status, 200);
    EXPECT_EQ(beyond->body.find("database"), std::string::npos);

    // An upgrade: the program stops, its kit changes, it starts again on the same folder.
    server->Stop();
    temp.Write("app/WEBAPP/velmo/kit/a.js", "export const kit = 2;");
    StartServer();
    auto next = Get("/webapp/velmo/kit/page.htm", Holder());
    ASSERT_TRUE(next);
    const std::string nextAddress = ModulesAddress(next->body);
    EXPECT_NE(nextAddress, address);
    auto fresh = Get(nextAddress + "kit/a.js", Holder());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->body, "export const kit = 2;");
    // What still asks at the last run's address gets the new kit, and keeps it no longer.
    auto old = Get(address + "kit/a.js", Holder());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->body, "export const kit = 2;");
    EXPECT_EQ(old->get_header_value("Cache-Control"), "no-cache");
}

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
    // At its plain address the kit's script is asked for again at each use by its version; a changed
    // file is a new version, sent whole.
    EXPECT_EQ(script->get_header_value("Cache-Control"), "no-cache");
    const std::string version = script->get_header_value("ETag");
    ASSERT_FALSE(version.empty());
    httplib::Headers asking = Holder();
    asking.emplace("If-None-Match", version);
    auto same = Get("/WEBAPP/velmo/common.js", asking);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 304);
    EXPECT_EQ(same->body, "");
    temp.Write("app/WEBAPP/velmo/common.js", "var x = '<body>', y;");
    auto changed = Get("/WEBAPP/velmo/common.js", asking);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, "var x = '<body>', y;");
    EXPECT_NE(changed->get_header_value("ETag"), version);
    EXPECT_EQ(server->GetPageUrl("\\webapp\\velmo\\basemetadata\\metadata.htm?type=dictionary"),
              server->GetOrigin() + "/webapp/velmo/basemetadata/metadata.htm?type=dictionary");
}

TEST_F(BridgeServerTest, ServesOnlyWebappToTheSecretsHolderOnOurHost) {
    const std::string port = std::to_string(server->GetPort());
    const std::string ours = server->GetHost() + ":" + port;
    struct Case {
        std::string path;
        std::string host;
        int status;
    } const cases[] = {
        {"/WEBAPP/velmo/login/login_local.htm", "localhost:" + port, 403},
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

    // The program's own pages are for anyone here; what the run holds or does only for the holder of
    // the secret, and a wrong one is none.
    for (const std::string& secret :
         {std::string(), server->GetSecret() + "0", server->GetSecret().substr(1)}) {
        for (const char* path : {"/.tabron/mode", "/.tabron/progress", "/.tabron/file/temp/x", "/.tabron/menu"}) {
            auto result = Get(path, {{"Host", ours}, {kBridgeSecretHeader, secret}});
            ASSERT_TRUE(result) << path;
            EXPECT_EQ(result->status, 403) << path;
            EXPECT_EQ(result->body, "Forbidden") << path;
        }
        auto page = Get("/WEBAPP/velmo/login/login_local.htm", {{"Host", ours}, {kBridgeSecretHeader, secret}});
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }

    // An outside client that sends the path exactly as written.
    EXPECT_EQ(RunShellOutput("curl -s --path-as-is -o /dev/null -w '%{http_code}' -H '" +
                             std::string(kBridgeSecretHeader) + ": " + server->GetSecret() + "' " +
                             server->GetOrigin() + "/WEBAPP/../../secret.txt"),
              "404");
}

TEST_F(BridgeServerTest, TheOneTimeAddressHandsTheSecretOverOnceAndThenSaysItWasSpent) {
    const std::string address = server->MakeOneTimePageUrl("\\WEBAPP\\velmo\\login\\login_local.htm");
    ASSERT_EQ(address.find(server->GetPageUrl("\\WEBAPP\\velmo\\login\\login_local.htm") + "?tabron-key="),
              0u);
    const std::string path = address.substr(server->GetOrigin().size());
    const httplib::Headers host{{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())}};

    // The first answer keeps the secret in the origin's storage and goes on to the page; no cookie.
    auto first = Get(path, host);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Set-Cookie"), "");
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(first->body.find("localStorage.setItem(name, secret)"), std::string::npos) << first->body;
    EXPECT_NE(first->body.find("'" + server->GetSecret() + "'"), std::string::npos);
    EXPECT_NE(first->body.find("location.replace(\"/WEBAPP/velmo/login/login_local.htm\")"), std::string::npos);

    // Spent: whoever comes next is told so in words, and gets no secret; no other key works either.
    for (const std::string& again : {path, std::string("/WEBAPP/velmo/login/login_local.htm?tabron-key=0123")}) {
        auto refused = Get(again, host);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
        EXPECT_EQ(refused->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(refused->body.find("这个打开地址已经用过"), std::string::npos);
        EXPECT_NE(refused->body.find("重新启动"), std::string::npos);
        EXPECT_EQ(refused->body.find(server->GetSecret()), std::string::npos);
    }
}

// A link of another site with a made-up key opens none of our pages through the answer to a spent
// key: only the key that was spent goes on, and only to the page it opened.
TEST_F(BridgeServerTest, OnlyTheSpentKeyItselfGoesOnAndOnlyToItsOwnPage) {
    const std::string address = server->MakeOneTimePageUrl("\\WEBAPP\\velmo\\login\\login_local.htm");
    const std::string key = address.substr(address.find("tabron-key=") + 11);
    const httplib::Headers crossSite{{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())},
                                     {"Sec-Fetch-Site", "cross-site"}};
    ASSERT_EQ(Get(address.substr(server->GetOrigin().size()), crossSite)->status, 200);
    struct Case {
        std::string path;
        bool goesOn;
    } const cases[] = {
        {"/WEBAPP/velmo/sysManagement/clean.htm?tabron-key=0123", false},
        {"/WEBAPP/velmo/sysManagement/clean.htm?tabron-key=" + key, true},
    };
    for (const Case& c : cases) {
        auto answer = Get(c.path, crossSite);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, 403) << c.path;
        EXPECT_NE(answer->body.find("这个打开地址已经用过"), std::string::npos) << c.path;
        EXPECT_EQ(answer->body.find("clean.htm"), std::string::npos) << c.path;
        EXPECT_EQ(answer->body.find("location.replace(\"/WEBAPP/velmo/login/login_local.htm\")") != std::string::npos,
                  c.goesOn)
            << c.path;
    }
}

// Any server on the machine may read and set the cookies of our host: none of them lets anyone in,
// and a flood of them keeps nobody out.
TEST_F(BridgeServerTest, CookiesOpenNothingAndAFloodOfThemLocksNobodyOut) {
    const std::string secret = server->GetSecret();
    const std::string port = std::to_string(server->GetPort());
    for (const std::string& cookie :
         {"tabron-" + port + "=" + secret, "tabron-secret=" + secret, "a=1; tabron-" + port + "=" + secret}) {
        httplib::Headers headers{{"Host", server->GetHost() + ":" + port}, {"Origin", server->GetOrigin()},
                                 {"Cookie", cookie}};
        EXPECT_EQ(Get("/.tabron/mode", headers)->status, 403) << cookie;
        EXPECT_EQ(PostBridge(R"({"run":"a","method":"b","parameter":""})", headers)->status, 403) << cookie;
    }
    EXPECT_TRUE(seen.run.empty());
    // As many cookies as a browser keeps for a host, small ones and ones of the largest size: far beyond
    // what a request head or one of its lines may hold otherwise.
    for (const size_t size : {100u, 4000u}) {
        std::string flood;
        for (int i = 0; i < 180; ++i)
            flood += "junk" + std::to_string(i) + "=" + std::string(size, 'x') + "; ";
        httplib::Headers headers = HolderFromOrigin();
        headers.emplace("Cookie", flood);
        seen = BridgeFields();
        auto answered = PostBridge(R"({"run":"a","method":"b","parameter":""})", headers);
        ASSERT_TRUE(answered) << size;
        EXPECT_EQ(answered->status, 200) << size;
        EXPECT_EQ(seen.run, "a") << size;
        headers.emplace("Cookie", flood);
        auto page = Get("/WEBAPP/velmo/login/login_local.htm", headers);
        ASSERT_TRUE(page) << size;
        EXPECT_EQ(page->status, 200) << size;
    }
}

TEST_F(BridgeServerTest, RunsARequestOnTheCommandThreadOnlyForTheHolderFromOurOrigin) {
    const std::string body = R"({"run":"User","method":"Create","parameter":"{\"a\":\"\\\\ 中\"}"})";
    const std::string port = std::to_string(server->GetPort());

    std::vector<httplib::Headers> refusals = {
        {{"Host", server->GetHost() + ":" + port}, {"Origin", server->GetOrigin()}},
        {{"Host", server->GetHost() + ":" + port},
         {"Origin", server->GetOrigin()},
         {kBridgeSecretHeader, "0"}},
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

    httplib::Client client(server->GetHost(), server->GetPort());
    EXPECT_EQ(client.Post("/.tabron/wobble", Holder(), "{}", "application/json")->status, 403);
    EXPECT_EQ(client.Post("/.tabron/wobble", HolderFromOrigin(), "{}", "application/json")->status, 200);
    EXPECT_EQ(wobbles, 1);
    // No menu is offered where the window shows its own.
    EXPECT_EQ(client.Get("/.tabron/menu", Holder())->status, 404);
}

// The body is read as JSON is: escapes and characters beyond the basic plane decoded, other members
// skipped, anything but an object of the three texts refused.
TEST_F(BridgeServerTest, ReadsTheBodyAsJson) {
    struct Case {
        std::string body;
        int status;
        std::string parameter;
    } const cases[] = {
        {R"({"run":"a","method":"b","parameter":"\u4e2d\ud83d\ude00\n\t\"\\\/ü"})", 200, "中😀\n\t\"\\/ü"},
        {R"( { "upload" : null , "other":[1,-2.5e3,{"k":[true,false,null,"}"]}], "run":"a","method":"b","parameter":"" } )",
         200, ""},
        {R"({"run":"a","method":"b","parameter":"\udc00"})", 400, ""},
        {R"({"run":"a","method":"b","parameter":"\ud800x"})", 400, ""},
        {R"({"run":"a","method":"b","parameter":"\x"})", 400, ""},
        {R"({"run":"a","method":"b","parameter":1})", 400, ""},
        {R"({"run":"a","method":"b","parameter":"x","upload":5})", 400, ""},
        {R"({"run":"a","method":"b","parameter":"x"} x)", 400, ""},
        {R"({"run":"a","method":"b","parameter":"x)", 400, ""},
        {R"({"run":"a","method":"b","parameter":"x",})", 400, ""},
        {R"({"run":"a","method":"b"})", 400, ""},
    };
    for (const Case& c : cases) {
        seen = BridgeFields();
        auto result = PostBridge(c.body, HolderFromOrigin());
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, c.status) << c.body;
        EXPECT_EQ(seen.parameter, c.parameter) << c.body;
        EXPECT_EQ(seen.run, c.status == 200 ? "a" : "") << c.body;
    }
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

// A plain connection to the server, waiting at most `seconds` for each read.
int Connect(const CBridgeServer& server, int seconds = 30) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.GetPort()));
    inet_pton(AF_INET, server.GetHost().c_str(), &address.sin_addr);
    timeval wait{seconds, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

void Send(int sock, const std::string& bytes) {
    ASSERT_EQ(::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What arrives until the server closes the connection; `closed` false when a read waited in vain.
std::string ReadUntilClosed(int sock, bool& closed) {
    std::string received;
    char chunk[4096];
    for (;;) {
        ssize_t count = ::recv(sock, chunk, sizeof chunk, 0);
        if (count <= 0) {
            closed = count == 0;
            return received;
        }
        received.append(chunk, static_cast<size_t>(count));
    }
}

// The process's peak resident memory in KiB.
long ReadPeakMemoryKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST_F(BridgeServerTest, RequestsABrowserMarksAsFromAnotherSiteAreRefused) {
    for (const auto& [site, status] : std::vector<std::pair<std::string, int>>{{"cross-site", 403},
                                                                               {"same-site", 403},
                                                                               {"Same-Site", 403},
                                                                               {"same-origin", 200},
                                                                               {"none", 200}}) {
        httplib::Headers headers = Holder();
        headers.emplace("Sec-Fetch-Site", site);
        auto page = Get("/WEBAPP/velmo/login/login_local.htm", headers);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, status) << site;
        headers.emplace("Origin", server->GetOrigin());
        auto call = PostBridge(R"({"run":"a","method":"b","parameter":""})", headers);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->status, status) << site;
    }
    // The opening page is a local file, which the browser marks as another site: the one-time address
    // is answered all the same, and only it.
    const std::string path =
        server->MakeOneTimePageUrl("WEBAPP/velmo/login/login_local.htm").substr(server->GetOrigin().size());
    const httplib::Headers fromFile{{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())},
                                    {"Sec-Fetch-Site", "cross-site"}};
    EXPECT_EQ(Get("/WEBAPP/velmo/login/login_local.htm", fromFile)->status, 403);
    auto sent = Get(path, fromFile);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200);
    EXPECT_NE(sent->body.find(server->GetSecret()), std::string::npos);
}

TEST_F(BridgeServerTest, TheOneTimeAddressLeadsOnlyToOurOwnPaths) {
    for (const auto& [path, location] : std::vector<std::pair<std::string, std::string>>{
             {"//evil.test/x", "/evil.test/x"},
             {"///evil.test/x", "/evil.test/x"},
             {"/\\evil.test/x", "/evil.test/x"},
             {"/%2F%2Fevil.test/x", "/evil.test/x"},
             {"/WEBAPP/velmo/main.htm", "/WEBAPP/velmo/main.htm"}}) {
        auto sent = Get(path + "?tabron-key=anything", Holder());
        ASSERT_TRUE(sent) << path;
        EXPECT_EQ(sent->status, 303) << path;
        EXPECT_EQ(sent->get_header_value("Location"), location) << path;
    }
}

TEST_F(BridgeServerTest, WrittenFormPagesAreServedAsDataThatRunsNothing) {
    const std::string page = "<table><tr><td><img src=x onerror=alert(1)></td></tr></table>";
    temp.Write("app/WEBAPP/velmo/collectionProcess/dataEdit/content/F1_form.htm", page);
    temp.Write("app/WEBAPP/velmo/collectionProcess/dataEdit/content/Calc_F1_1.js", "var TabronCalcs = {};");
    temp.Write("app/temp/tableform/RD_F1_20240101.htm", page);
    temp.Write("app/temp/print.htm", "<html><head></head><body>p</body></html>");
    for (const std::string& path :
         {std::string("/WEBAPP/velmo/collectionProcess/dataEdit/content/F1_form.htm"),
          std::string("/webapp/VELMO/collectionprocess/DATAEDIT/content/f1_FORM.HTM"),
          std::string("/.tabron/file/temp/tableform/RD_F1_20240101.htm"),
          std::string("/.tabron/file/TEMP/TableForm/rd_f1_20240101.htm")}) {
        auto served = Get(path, Holder());
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(served->status, 200) << path;
        EXPECT_EQ(served->body, page) << path;  // no script of ours either
        const std::string policy = served->get_header_value("Content-Security-Policy");
        EXPECT_EQ(policy.rfind("sandbox;", 0), 0u) << path << ": " << policy;
        EXPECT_NE(policy.find("script-src 'none'"), std::string::npos) << path;
        EXPECT_EQ(served->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    }
    // The program's own scripts there are what they were; a page of the user's data runs nothing.
    auto script = Get("/WEBAPP/velmo/collectionProcess/dataEdit/content/Calc_F1_1.js", Holder());
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "var TabronCalcs = {};");
    auto printable = Get("/.tabron/file/temp/print.htm", Holder());
    ASSERT_TRUE(printable);
    EXPECT_EQ(printable->get_header_value("Content-Security-Policy").rfind("sandbox; default-src 'none';", 0), 0u);
    EXPECT_EQ(printable->body, "<html><head></head><body>p</body></html>");
}

// What the program writes below WEBAPP from the user's data (the forms' written pages and scripts,
// the scripts' work files, the data kept for editing, the designer's files) is the run's data: another
// user of the machine who finds the port reads none of it; the program's own pages stay open to all.
TEST_F(BridgeServerTest, WhatIsWrittenBelowThePagesFromTheUsersDataIsOnlyForTheHolder) {
    const std::string written[][2] = {
        {"WEBAPP/velmo/collectionProcess/dataEdit/content/F1_form.htm", "<table>工资表</table>"},
        {"WEBAPP/velmo/collectionProcess/dataEdit/content/CHK_F1_1.js", "var TabronChecks = {};"},
        {"WEBAPP/lua/importdata/1_inImport.txt", "3\t工资 12000"},
        {"WEBAPP/lua/compute/errmsgfile.txt", "A1+B1"},
        {"WEBAPP/initdata/reportServer.txt", "总部,http://10.0.0.1"},
        {"WEBAPP/temp/tableform/RD_F1.htm", "<table>designed</table>"},
        {"WEBAPP/lua/importdata/report.htm", "<script>alert(1)</script>"},
    };
    const std::string ours = server->GetHost() + ":" + std::to_string(server->GetPort());
    for (const auto& [file, content] : written) {
        temp.Write("app/" + file, content);
        for (const std::string& path : {"/" + file, "/" + ToUpperAscii(file)}) {
            auto refused = Get(path, {{"Host", ours}});
            ASSERT_TRUE(refused) << path;
            EXPECT_EQ(refused->status, 403) << path;
            EXPECT_EQ(refused->body.find(content), std::string::npos) << path;
            auto served = Get(path, Holder());
            ASSERT_TRUE(served) << path;
            EXPECT_EQ(served->status, 200) << path;
            EXPECT_EQ(served->body, content) << path;  // no script of ours
            EXPECT_EQ(served->get_header_value("Content-Security-Policy").rfind("sandbox;", 0), 0u) << path;
        }
    }
    auto page = Get("/WEBAPP/velmo/common.js", {{"Host", ours}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Whether such a file is there or not, a stranger is answered alike, however the path is spelled.
    for (const std::string& path :
         {std::string("/WEBAPP/velmo/collectionProcess/dataEdit/content/F1_form.htm"),
          std::string("/WEBAPP/velmo/collectionProcess/dataEdit/content/NOSUCH_form.htm"),
          std::string("/WEBAPP//velmo/collectionProcess/./dataEdit\\content/F1_form.htm"),
          std::string("/WEBAPP/velmo/collectionProcess/./dataEdit/content/NOSUCH_form.htm"),
          std::string("/WEBAPP/lua/nosuch.txt"), std::string("/WEBAPP/initdata/reportServer.txt")}) {
        auto refused = Get(path, {{"Host", ours}});
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 403) << path;
    }
    // A browser sent to one is told in words, and shown nothing of it.
    auto told = Get("/" + written[0][0], {{"Host", ours}, {"Sec-Fetch-Mode", "navigate"}});
    ASSERT_TRUE(told);
    EXPECT_EQ(told->body.find(written[0][1]), std::string::npos);
    EXPECT_NE(told->body.find("只能在程序的页面中查看"), std::string::npos);
    EXPECT_EQ(told->get_header_value("Content-Security-Policy").rfind("sandbox;", 0), 0u);

    // The designer's files reach a link through a grant, as the run's other files do.
    httplib::Client client(server->GetHost(), server->GetPort());
    auto grant = client.Post("/.tabron/grant", HolderFromOrigin(), "/.tabron/file/webapp/TEMP/tableform/RD_F1.htm",
                             "text/plain");
    ASSERT_TRUE(grant);
    ASSERT_EQ(grant->status, 200) << grant->body;
    Json::Value answer;
    ASSERT_TRUE(ParseJson(grant->body, answer));
    auto granted = Get(answer["url"].asString() + "?download=1", {{"Host", ours}});
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->body, "<table>designed</table>");
    EXPECT_NE(granted->get_header_value("Content-Disposition").find("RD_F1.htm"), std::string::npos);
    // Nothing else of the pages' folder is a file of the user's.
    for (const char* path : {"/.tabron/file/WEBAPP/initdata/reportServer.txt", "/.tabron/file/WEBAPP/temp/../initdata/reportServer.txt",
                             "/.tabron/file/WEBAPP/velmo/common.js", "/.tabron/file/WEBAPP/temp"}) {
        auto none = client.Post("/.tabron/grant", HolderFromOrigin(), path, "text/plain");
        ASSERT_TRUE(none) << path;
        EXPECT_EQ(none->status, 404) << path;
    }
}

// A request for byte ranges, many or one, is answered whole: thousands of overlapping ranges of a
// public script would otherwise make an answer of hundreds of megabytes.
TEST_F(BridgeServerTest, ByteRangesAreAnsweredWhole) {
    std::string script;
    for (int i = 0; script.size() < 222000; ++i)
        script += "var v" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
    temp.Write("app/WEBAPP/velmo/big.js", script);
    temp.Write("app/Export/table.txt", "0123456789abcdefghij");
    // 2,700 times the whole script, in 8 KB of head.
    std::string many = "bytes=0-";
    for (int i = 1; i < 2700; ++i)
        many += ",0-";
    const httplib::Headers stranger{{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())}};
    struct Case {
        std::string path;
        httplib::Headers headers;
        std::string range;
        std::string whole;
    } const cases[] = {
        {"/WEBAPP/velmo/big.js", stranger, many, script},
        {"/WEBAPP/velmo/big.js", stranger, "bytes=5-9", script},
        {"/.tabron/file/Export/table.txt", Holder(), "bytes=10-19", "0123456789abcdefghij"},
        {"/.tabron/file/Export/table.txt", Holder(), "bytes=0-1,4-5", "0123456789abcdefghij"},
    };
    for (const Case& c : cases) {
        httplib::Headers headers = c.headers;
        headers.emplace("Range", c.range);
        auto answer = Get(c.path, headers);
        ASSERT_TRUE(answer) << c.path << " " << c.range.substr(0, 20);
        EXPECT_EQ(answer->status, 200) << c.path << " " << c.range.substr(0, 20);
        EXPECT_EQ(answer->body, c.whole) << c.path << " " << c.range.substr(0, 20);
        EXPECT_FALSE(answer->has_header("Content-Range")) << c.path;
    }
}

// Nothing is compressed, whatever a client accepts: on loopback it saves no time, and brotli took most
// of a second of a core for one public script, which anyone here could ask for without end.
TEST_F(BridgeServerTest, AnswersGoUncompressedWhateverTheClientAccepts) {
    std::string script;
    for (int i = 0; script.size() < 222000; ++i)
        script += "var v" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
    temp.Write("app/WEBAPP/velmo/big.js", script);
    const httplib::Headers stranger{{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())}};
    for (const char* accepted : {"gzip, deflate, br, zstd", "br", "gzip"}) {
        for (const char* name : {"Accept-Encoding", "ACCEPT-ENCODING"}) {
            httplib::Client client(server->GetHost(), server->GetPort());
            client.set_decompress(false);
            httplib::Headers page = stranger;
            page.emplace(name, accepted);
            auto answer = client.Get("/WEBAPP/velmo/big.js", page);
            ASSERT_TRUE(answer) << accepted;
            EXPECT_FALSE(answer->has_header("Content-Encoding")) << accepted << ": " << answer->get_header_value("Content-Encoding");
            EXPECT_TRUE(answer->body == script) << accepted;
            httplib::Headers call = HolderFromOrigin();
            call.emplace(name, accepted);
            auto reply = client.Post("/.tabron/bridge", call, R"({"run":"a","method":"b","parameter":""})",
                                     "application/json");
            ASSERT_TRUE(reply) << accepted;
            EXPECT_FALSE(reply->has_header("Content-Encoding")) << accepted;
            EXPECT_EQ(reply->body, R"({"state":"1","value":"a_b"})") << accepted;
        }
    }
    // Nor are requests sent behind the first on one connection, read with it or after its answer:
    // each is answered whole and plain.
    const std::string asking = "GET /WEBAPP/velmo/big.js HTTP/1.1\r\nHost: " + server->GetHost() + ":" +
                               std::to_string(server->GetPort()) +
                               "\r\nAccept-Encoding: br, gzip\r\nRange: bytes=0-1,4-5\r\nCookie: a=b\r\n";
    const int sock = Connect(*server);
    ASSERT_GE(sock, 0);
    Send(sock, asking + "\r\n" + asking + "\r\n" + asking + "Connection: close\r\n\r\n");
    bool closed = false;
    const std::string answers = ReadUntilClosed(sock, closed);
    ::close(sock);
    EXPECT_TRUE(closed);
    size_t whole = 0;
    const std::string length = "Content-Length: " + std::to_string(script.size()) + "\r\n";
    for (size_t at = answers.find(length); at != std::string::npos; at = answers.find(length, at + 1))
        ++whole;
    EXPECT_EQ(whole, 3u);
    EXPECT_EQ(answers.find("HTTP/1.1 206"), std::string::npos);
    EXPECT_EQ(ToLowerAscii(answers).find("content-encoding"), std::string::npos);
}

TEST_F(BridgeServerTest, ARequestItCannotReadEndsItsConnection) {
    const std::string good = "GET /WEBAPP/velmo/common.js HTTP/1.1\r\nHost: " + server->GetHost() + ":" +
                             std::to_string(server->GetPort()) + "\r\n" + kBridgeSecretHeader + ": " +
                             server->GetSecret() + "\r\n\r\n";
    for (const std::string& bad :
         {std::string("GARBAGE\r\n\r\n"), std::string("GET / HTTP/1.1\r\nNoColon\r\n\r\n"),
          "GET /" + std::string(20000, 'x') + " HTTP/1.1\r\n\r\n"}) {
        const int sock = Connect(*server);
        ASSERT_GE(sock, 0);
        // A good request right behind the bad one is never served on that connection.
        Send(sock, bad + good);
        bool closed = false;
        const std::string answer = ReadUntilClosed(sock, closed);
        ::close(sock);
        EXPECT_TRUE(closed) << bad.substr(0, 20);
        EXPECT_EQ(answer.rfind("HTTP/1.1 4", 0), 0u) << answer;
        EXPECT_EQ(answer.find("200 OK"), std::string::npos) << answer;
    }
}

TEST_F(BridgeServerTest, SlowClientsHoldNoWorkerAndAreClosedWhenTheirHeadIsLate) {
    // Many clients that send a request's head a line at a time and never finish it, without the secret.
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int sock = Connect(*server);
        ASSERT_GE(sock, 0);
        Send(sock, "GET /WEBAPP/velmo/common.js HTTP/1.1\r\nX-Slow: 1\r\n");
        slow.push_back(sock);
    }
    // A page is answered long before any of them runs out of time.
    httplib::Client client(server->GetHost(), server->GetPort());
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(3, 0);
    auto page = client.Get("/WEBAPP/velmo/common.js", Holder());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // A head not whole in time ends its connection, with no answer that would keep it open.
    bool closed = false;
    const std::string answer = ReadUntilClosed(slow.front(), closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 408", 0) == 0) << answer;
    EXPECT_EQ(answer.find("Keep-Alive"), std::string::npos) << answer;
    for (int sock : slow)
        ::close(sock);
}

TEST_F(BridgeServerTest, ABridgeBodySentInChunksIsBoundedToo) {
    const long before = ReadPeakMemoryKib();
    httplib::Client client(server->GetHost(), server->GetPort());
    const std::string chunk(1 << 20, ' ');
    size_t sent = 0;
    // 100 MiB of blanks announcing no length.
    auto result = client.Post(
        "/.tabron/bridge", HolderFromOrigin(),
        [&](size_t, httplib::DataSink& sink) {
            if (sent >= (100u << 20)) {
                sink.done();
                return true;
            }
            sent += chunk.size();
            return sink.write(chunk.data(), chunk.size());
        },
        "application/json");
    // Refused: answered 413, or cut off while the client was still sending.
    if (result)
        EXPECT_EQ(result->status, 413);
    EXPECT_TRUE(seen.run.empty());
    EXPECT_LT(ReadPeakMemoryKib() - before, 96 * 1024);
    // The server goes on.
    auto page = Get("/WEBAPP/velmo/common.js", Holder());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(BridgeServerTest, AParameterOfTooManyValuesOrTooDeepIsRefusedBeforeItIsRead) {
    // 21 million empty objects in 63 MB, and a nesting deeper than any page sends (neither needs an
    // escape in the body).
    std::string many = "[";
    many.reserve(63u << 20);
    for (int i = 0; i < 21000000; ++i)
        many += i ? ",{}" : "{}";
    many += "]";
    // Two million numbers in a flat array count as much as objects do.
    std::string flat = "[";
    flat.reserve(16u << 20);
    for (int i = 0; i < 2000000; ++i)
        flat += i ? "," + std::to_string(i % 10) : "0";
    flat += "]";
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    for (const std::string* parameter : {static_cast<const std::string*>(&many), static_cast<const std::string*>(&flat), static_cast<const std::string*>(&deep)}) {
        auto refused =
            PostBridge(R"({"run":"a","method":"b","parameter":")" + *parameter + "\"}", HolderFromOrigin());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 200);
        EXPECT_EQ(refused->body, R"({"state":"0","value":"传入参数过大"})");
    }
    EXPECT_TRUE(seen.run.empty());
    // Strings are not counted: a long text of brackets passes.
    auto answered =
        PostBridge(R"({"run":"a","method":"b","parameter":"[\"[[[[{{{{,,,,\"]"})", HolderFromOrigin());
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(seen.parameter, R"(["[[[[{{{{,,,,"])");
}

TEST_F(BridgeServerTest, StopEndsIdleKeptAliveConnectionsAtOnce) {
    httplib::Client client(server->GetHost(), server->GetPort());
    client.set_keep_alive(true);
    auto page = client.Get("/WEBAPP/velmo/common.js", Holder());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    auto start = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// A long parameter is held at most twice on its way to the command (the body and its text), never
// copied again on the way; sent by another process, so that only the server's memory counts here.
TEST(BridgeServer, ALongParameterCostsAtMostTwiceItsSize) {
    CTempDir temp;
    CCommandThread commands;
    size_t received = 0;
    CBridgeServer server(
        temp.Path(),
        [&](const BridgeFields& fields) {
            received = fields.parameter.size();
            return std::string("{\"state\":\"1\"}");
        },
        nullptr, [&](std::function<void()> job) { commands.Post(std::move(job)); });
    std::string error;
    ASSERT_TRUE(server.Start(0, error)) << error;
    const size_t length = 60u << 20;
    {
        std::ofstream body(temp.Path() + "/body.json", std::ios::binary);
        // Written a piece at a time: a whole copy here would raise the peak before it is measured.
        const std::string piece(1u << 20, 'a');
        body << R"({"run":"a","method":"b","parameter":"\")";
        for (size_t written = 0; written < length; written += piece.size())
            body << piece;
        body << R"(\""})";
    }
    const long before = ReadPeakMemoryKib();
    EXPECT_EQ(RunShellOutput("curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -H 'Origin: " +
                             server.GetOrigin() + "' -H '" + kBridgeSecretHeader + ": " + server.GetSecret() +
                             "' --data-binary @'" + temp.Path() + "/body.json' " + server.GetOrigin() +
                             "/.tabron/bridge"),
              "200");
    EXPECT_EQ(received, length + 2);
    const long grown = ReadPeakMemoryKib() - before;
    EXPECT_LT(grown, static_cast<long>(length / 1024 * 22 / 10)) << grown << " KiB";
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
        httplib::Client client(server.GetHost(), server.GetPort());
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
    httplib::Client client(server.GetHost(), server.GetPort());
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

// Without a window a command runs on its request's own thread, never while another job of the command
// thread runs; a request still waiting for its turn when the server stops is answered 503.
TEST(BridgeServer, WithoutAWindowACommandRunsOnItsRequestsThreadOneAtATime) {
    CTempDir temp;
    CCommandThread commands;
    std::atomic<int> ran{0};
    std::atomic<bool> arrived{false};
    std::thread::id commandThread;
    std::thread::id handlerThread;
    CBridgeServer server(
        temp.Path(),
        [&](const BridgeFields& fields) {
            handlerThread = std::this_thread::get_id();
            ++ran;
            return fields.run;
        },
        nullptr, [&](std::function<void()> job) { commands.Post(std::move(job)); });
    server.SetCommandRunner([&](const std::function<void()>& job, const std::function<bool()>& giveUp) {
        arrived = true;
        return commands.RunHere(job, giveUp);
    });
    std::string error;
    ASSERT_TRUE(server.Start(0, error)) << error;
    const httplib::Headers headers{{"Origin", server.GetOrigin()}, {kBridgeSecretHeader, server.GetSecret()}};
    auto call = [&](const std::string& run) {
        httplib::Client client(server.GetHost(), server.GetPort());
        auto result = client.Post("/.tabron/bridge", headers, R"({"run":")" + run + R"(","method":"m","parameter":""})",
                                  "application/json");
        return result ? std::make_pair(result->status, result->body) : std::make_pair(-1, std::string());
    };

    // A job of the command thread holds its turn until let go.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    auto hold = [&]() {
        arrived = false;
        holding = false;
        release = false;
        commands.Post([&]() {
            commandThread = std::this_thread::get_id();
            holding = true;
            while (!release)
                std::this_thread::yield();
        });
        while (!holding)
            std::this_thread::yield();
    };
    hold();
    std::pair<int, std::string> answer;
    std::thread waiting([&]() { answer = call("first"); });
    while (!arrived)
        std::this_thread::yield();
    EXPECT_EQ(ran, 0);  // the job holds the turn
    release = true;
    waiting.join();
    EXPECT_EQ(answer, std::make_pair(200, std::string("first")));
    EXPECT_EQ(ran, 1);
    EXPECT_NE(handlerThread, commandThread);

    hold();
    std::thread stopped([&]() { answer = call("second"); });
    while (!arrived)
        std::this_thread::yield();
    server.Stop();
    stopped.join();
    release = true;
    EXPECT_EQ(answer.first, 503);
    EXPECT_EQ(ran, 1);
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

// Another user's process that opens connections to the server and holds them, sending nothing, until
// it is told to end (the object's end).
class CConnectionFlood {
  public:
    CConnectionFlood(const CBridgeServer& server, int count) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server.GetPort()));
        inet_pton(AF_INET, server.GetHost().c_str(), &address.sin_addr);
        if (pipe(ready) != 0 || pipe(end) != 0)
            return;
        child = ForkOtherUser({ready[1], end[0]});
        if (child == 0) {
            int held = 0;
            for (; held < count; ++held) {
                const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
                if (sock < 0 || ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                    break;
            }
            if (::write(ready[1], &held, sizeof held) != sizeof held)
                _exit(1);
            char ignored;
            while (::read(end[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        if (child < 0 || ::read(ready[0], &opened, sizeof opened) != sizeof opened)
            opened = 0;
    }
    ~CConnectionFlood() {
        ::close(end[1]);
        ::close(ready[0]);
        if (child > 0)
            waitpid(child, nullptr, 0);
    }
    int Opened() const { return opened; }

  private:
    int ready[2] = {-1, -1};
    int end[2] = {-1, -1};
    pid_t child = -1;
    int opened = 0;
};

// The descriptors this process holds.
size_t CountOpenFiles() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Another user opens more idle connections than the program may hold files (a desktop's 1,024): the
// server holds a quarter of that at most, closing those that wait longest, pages and commands are
// answered all the same, and the server says so on standard error and to the pages.
TEST(BridgeServer, AFloodOfIdleConnectionsLeavesRoomForThePagesAndIsTold) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_GE(before.rlim_max, 1024u);
    rlimit desktop = before;
    desktop.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
    CTempDir temp;
    temp.Write("WEBAPP/velmo/common.js", "var x = 1;");
    CCommandThread commands;
    auto server = std::make_unique<CBridgeServer>(
        temp.Path(), [](const BridgeFields& fields) { return "{\"state\":\"1\",\"value\":\"" + fields.method + "\"}"; },
        nullptr, [&](std::function<void()> job) { commands.Post(std::move(job)); });
    std::string error;
    ASSERT_TRUE(server->Start(0, error)) << error;
    testing::internal::CaptureStderr();
    {
        // As many as the flood's own limit lets it open, up to 1,200.
        const int count = static_cast<int>(std::min<rlim_t>(1200, before.rlim_max - 32));
        CConnectionFlood flood(*server, count);
        EXPECT_GE(flood.Opened(), count - 8);
        httplib::Client client(server->GetHost(), server->GetPort());
        client.set_connection_timeout(60, 0);
        client.set_read_timeout(60, 0);
        const httplib::Headers holder{{"Origin", server->GetOrigin()}, {kBridgeSecretHeader, server->GetSecret()}};
        // Behind the whole flood in the server's queue.
        auto page = client.Get("/WEBAPP/velmo/common.js", holder);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->body, "var x = 1;");
        auto call = client.Post("/.tabron/bridge", holder, R"({"run":"a","method":"b","parameter":""})",
                                "application/json");
        ASSERT_TRUE(call);
        EXPECT_EQ(call->body, R"({"state":"1","value":"b"})");
        const std::string closed = call->get_header_value(kCrowdedHeader);
        EXPECT_GE(closed.empty() ? 0 : std::stoi(closed), flood.Opened() - 256) << closed;
        EXPECT_LE(CountOpenFiles(), 256u + 64u);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("the page server holds at most 256 connections and "), std::string::npos) << told;
    server.reset();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

TEST(BridgeServer, PortInUseIsReported) {
    CTempDir temp;
    auto post = [](std::function<void()> job) { job(); };
    // A server of another program on every address of the machine holds the port.
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    CBridgeServer server(temp.Path(), nullptr, nullptr, post);
    std::string error;
    EXPECT_FALSE(server.Start(port, error));
    // Both addresses tried are named, the run's own first, each with the port and the system's reason.
    const std::string suffix = ":" + std::to_string(port) + " (Address already in use)";
    const size_t own = error.find(suffix);
    ASSERT_NE(own, std::string::npos) << error;
    EXPECT_EQ(error.rfind("cannot listen on 127.", 0), 0u) << error;
    EXPECT_EQ(error.find("127.0.0.1"), error.find(" nor on ") + 8) << error;
    EXPECT_NE(error.find("127.0.0.1" + suffix), std::string::npos) << error;
    EXPECT_NE(error.find(suffix), error.rfind(suffix)) << error;
    ::close(other);
}

// Each server listens on an address of its own, so two share no cookies (cookies keep hosts apart but
// not ports), and both may use the same port.
TEST(BridgeServer, EachServerHasAnAddressOfItsOwn) {
    CTempDir temp;
    auto post = [](std::function<void()> job) { job(); };
    CBridgeServer first(temp.Path(), nullptr, nullptr, post);
    std::string error;
    ASSERT_TRUE(first.Start(0, error)) << error;
    CBridgeServer second(temp.Path(), nullptr, nullptr, post);
    ASSERT_TRUE(second.Start(first.GetPort(), error)) << error;
    EXPECT_NE(first.GetHost(), second.GetHost());
    for (const CBridgeServer* server : {&first, &second}) {
        EXPECT_NE(server->GetHost(), "127.0.0.1");
        EXPECT_EQ(server->GetHost().rfind("127.", 0), 0u);
        EXPECT_EQ(server->GetOrigin(), "http://" + server->GetHost() + ":" + std::to_string(first.GetPort()));
    }
}

}  // namespace
