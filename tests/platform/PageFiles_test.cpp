// What a page in a browser has in place of the window's dialogs: a file uploaded for the next command
// that opens one, the files a command writes offered back as downloads, and the running progress job
// followed and cancelled without the command thread.

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "env/CommandFiles.h"
#include "json/JsonPath.h"
#include "platform/BridgeServer.h"
#include "platform/CommandThread.h"
#include "platform/HeadlessHostUi.h"
#include "platform/PageUploads.h"
#include "platform/ProgressBoard.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/ScriptedHostUi.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "util/Files.h"

namespace fs = std::filesystem;

namespace {

// A progress job that stands at the middle until Cancel reaches it.
class CWaitingJob : public CProgressJob {
  public:
    void Run() override {
        std::unique_lock<std::mutex> lock(mutex);
        cancelled.wait(lock, [this] { return cancelPressed; });
    }
    int GetProgress() const override { return 500; }
    void OnCancelPressed() override {
        std::lock_guard<std::mutex> lock(mutex);
        cancelPressed = true;
        cancelled.notify_all();
    }

  private:
    std::mutex mutex;
    std::condition_variable cancelled;
    bool cancelPressed = false;
};

class PageFilesTest : public testing::Test {
  protected:
    void SetUp() override { Start(true); }

    // A server as the headless program makes it: each command's dialogs answered around it. The
    // command "open" answers the bytes of the file its open dialog gives; "save" writes into the file
    // its save dialog gives for the proposed name (the parameter); "folder" writes two files into the
    // folder its dialog gives; "progress" runs a job until it is cancelled.
    void Start(bool headless) {
        root = temp.Path() + "/app";
        temp.Write("app/WEBAPP/velmo/main.htm", "<html><head></head><body>main</body></html>");
        temp.Write("app/DB/tabron.db", "database");
        server = std::make_unique<CBridgeServer>(
            root,
            [this](const BridgeFields& fields) {
                CHeadlessCommandFiles files(fields.uploadedFile, fields.downloadFolder);
                seen = fields;
                CHostUi& host = GetHeadlessHostUi();
                std::string path;
                if (fields.method == "open") {
                    std::string bytes;
                    if (!host.ShowFileDialog(FileDialogRequest{}, path))
                        return std::string("cancelled");
                    return ReadFileBytes(path, bytes) ? bytes : "unreadable " + path;
                }
                if (fields.method == "save") {
                    FileDialogRequest request;
                    request.save = true;
                    request.fileName = fields.parameter;
                    if (!host.ShowFileDialog(request, path))
                        return std::string("cancelled");
                    return WriteStringToFile(path, "saved") ? path : "unwritten";
                }
                if (fields.method == "folder") {
                    if (!host.ShowFolderDialog("", path))
                        return std::string("cancelled");
                    return MakeDirectoryPath(path + "/分表") && WriteStringToFile(path + "/a.txt", "A") &&
                                   WriteStringToFile(path + "/分表/b.txt", "B")
                               ? path
                               : "unwritten";
                }
                if (fields.method == "progress") {
                    CWaitingJob job;
                    host.RunModalProgress("汇总计算", job);
                    return std::string("cancelled");
                }
                return std::string("{}");
            },
            nullptr, [this](std::function<void()> job) { commands.Post(std::move(job)); });
        server->SetHeadless(headless);
        std::string error;
        ASSERT_TRUE(server->Start(0, error)) << error;
    }

    httplib::Headers Holder() const {
        return {{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())},
                {kBridgeSecretHeader, server->GetSecret()},
                {"Origin", server->GetOrigin()}};
    }

    httplib::Result Upload(const std::string& name, const std::string& bytes) {
        httplib::Client client(server->GetHost(), server->GetPort());
        return client.Post(("/.tabron/upload?name=" + httplib::detail::encode_query_param(name)).c_str(),
                           Holder(), bytes, "application/octet-stream");
    }

    httplib::Result Call(const std::string& method, const std::string& parameter = "",
                         const std::string& upload = "") {
        Json::Value body(Json::objectValue);
        body["run"] = "test";
        body["method"] = method;
        body["parameter"] = parameter;
        if (!upload.empty())
            body["upload"] = upload;
        httplib::Client client(server->GetHost(), server->GetPort());
        client.set_read_timeout(60, 0);
        return client.Post("/.tabron/bridge", Holder(), WriteJsonCompact(body), "application/json");
    }

    httplib::Result Get(const std::string& path) {
        httplib::Client client(server->GetHost(), server->GetPort());
        return client.Get(path.c_str(), Holder());
    }

    static Json::Value ReadJson(const std::string& text) {
        Json::Value value;
        EXPECT_TRUE(ParseJson(text, value)) << text;
        return value;
    }

    // What the folder holds, below it, by relative path.
    static std::vector<std::string> List(const std::string& folder) {
        std::vector<std::string> found;
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
             entry.increment(error))
            found.push_back(fs::relative(entry->path(), folder).generic_string());
        std::sort(found.begin(), found.end());
        return found;
    }

    CTempDir temp;
    std::string root;
    CCommandThread commands;
    std::unique_ptr<CBridgeServer> server;
    BridgeFields seen;
};

TEST_F(PageFilesTest, AnUploadAnswersTheOpenDialogOfOneCommandAndIsRemovedAfterIt) {
    auto uploaded = Upload("../季报/甲 乙.txt", std::string("第一行\n\0二", 14));
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(uploaded->status, 200) << uploaded->body;
    const Json::Value answer = ReadJson(uploaded->body);
    const std::string token = answer["token"].asString();
    EXPECT_EQ(answer["name"].asString(), "甲 乙.txt");
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(List(root + "/temp/upload"), (std::vector<std::string>{token, token + "/甲 乙.txt"}));
    EXPECT_EQ(answer["path"].asString(), root + "/temp/upload/" + token + "/甲 乙.txt");

    auto opened = Call("open", "{}", token);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 200);
    EXPECT_EQ(opened->body, std::string("第一行\n\0二", 14));
    EXPECT_EQ(seen.uploadedFile, root + "/temp/upload/" + token + "/甲 乙.txt");
    EXPECT_TRUE(List(root + "/temp/upload").empty());

    // Spent with its command; a command without one has its open dialog cancelled.
    auto again = Call("open", "{}", token);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 400);
    EXPECT_NE(again->body.find("上传的文件已不存在"), std::string::npos) << again->body;
    EXPECT_EQ(Call("open")->body, "cancelled");
    EXPECT_EQ(Call("open", "{}", "0123")->status, 400);

    // What no command took is gone at the end.
    ASSERT_EQ(Upload("b.txt", "B")->status, 200);
    server->Stop();
    EXPECT_TRUE(List(root + "/temp/upload").empty());
}

TEST_F(PageFilesTest, UploadsAreRefusedForBadNamesTooLargeBodiesAndStrangers) {
    struct Case {
        std::string name;
        int status;
        std::string placed;
    } cases[] = {
        {"", 400, ""},
        {".", 400, ""},
        {"..", 400, ""},
        {"a/..", 400, ""},
        {"季报/", 400, ""},
        {"..\\..\\sysconfig.ini", 200, "sysconfig.ini"},
        {"/etc/passwd", 200, "passwd"},
        {"a\x01.txt", 400, ""},
        {std::string(201, 'x'), 400, ""},
        // Names that are not UTF-8 are neither stored nor echoed.
        {"\xff\xfe.txt", 400, ""},
        {"\xe5\xad.txt", 400, ""},
        {"\xc0\xaf.txt", 400, ""},
    };
    for (const Case& c : cases) {
        auto result = Upload(c.name, "x");
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
        if (c.status == 200) {
            EXPECT_EQ(ReadJson(result->body)["name"].asString(), c.placed);
        } else {
            EXPECT_EQ(ReadJson(result->body)["state"].asString(), "0") << result->body;
        }
    }
    EXPECT_FALSE(fs::exists(root + "/sysconfig.ini"));
    EXPECT_EQ(List(root + "/temp/upload").size(), 4u);  // the two placed, each in its folder

    // Larger than a file the program reads: refused from the head, before any byte is stored.
    const std::string curl = "curl -s -X POST -H 'Origin: " + server->GetOrigin() + "' ";
    const std::string secret = "-H '" + std::string(kBridgeSecretHeader) + ": " + server->GetSecret() + "' ";
    const std::string large =
        "-H 'Content-Length: " + std::to_string(kMaxReadFileBytes + 1) + "' --data-binary x ";
    const std::string url = "'" + server->GetOrigin() + "/.tabron/upload?name=big.zip'";
    const std::string refused = RunShellOutput(curl + secret + large + "-w ' %{http_code}' " + url);
    EXPECT_NE(refused.find("256MB"), std::string::npos) << refused;
    EXPECT_EQ(refused.substr(refused.size() - 4), " 413");
    EXPECT_EQ(RunShellOutput(curl + "-o /dev/null -w '%{http_code}' --data-binary x " + url), "403");
    EXPECT_EQ(RunShellOutput("curl -s -o /dev/null -w '%{http_code}' " + secret + "--data-binary x " + url),
              "403");  // no Origin
    EXPECT_EQ(List(root + "/temp/upload").size(), 4u);
}

TEST_F(PageFilesTest, AnUploadOverTheLimitSentInChunksIsRefusedAndNothingStays) {
    // A stream without a length, one byte over what the program reads: nothing is kept of it.
    httplib::Client client(server->GetHost(), server->GetPort());
    client.set_write_timeout(60, 0);
    client.set_read_timeout(60, 0);
    const std::string chunk(1 << 20, 'x');
    unsigned long long sent = 0;
    auto refused = client.Post(
        "/.tabron/upload?name=big.zip", Holder(),
        [&](size_t, httplib::DataSink& sink) {
            if (sent > static_cast<unsigned long long>(kMaxReadFileBytes)) {
                sink.done();
                return true;
            }
            const size_t length =
                sent == static_cast<unsigned long long>(kMaxReadFileBytes) ? 1 : chunk.size();
            sent += length;
            return sink.write(chunk.data(), length);
        },
        "application/octet-stream");
    // Refused: answered 413 with the reason, or cut off while the client was still sending.
    if (refused) {
        EXPECT_EQ(refused->status, 413);
        EXPECT_NE(refused->body.find("256MB"), std::string::npos) << refused->body;
    }
    EXPECT_TRUE(List(root + "/temp/upload").empty());
    // The server goes on, and so do uploads.
    auto small = Upload("a.txt", "A");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
}

// A page that uploads and never names its files does not block the uploads after them: the oldest
// waiting upload makes room.
TEST_F(PageFilesTest, AFloodOfWaitingUploadsMakesRoomForTheNext) {
    std::vector<std::string> tokens;
    for (int i = 0; i < 70; ++i) {
        auto uploaded = Upload("a.txt", "A");
        ASSERT_TRUE(uploaded);
        ASSERT_EQ(uploaded->status, 200) << i << " " << uploaded->body;
        tokens.push_back(ReadJson(uploaded->body)["token"].asString());
    }
    EXPECT_EQ(List(root + "/temp/upload").size(), 2u * 64u);
    auto gone = Call("open", "{}", tokens.front());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 400);
    EXPECT_NE(ReadJson(gone->body)["value"].asString().find("已不存在"), std::string::npos);
    auto taken = Call("open", "{}", tokens.back());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200);
    EXPECT_EQ(List(root + "/temp/upload").size(), 2u * 63u);
}

// A page that no longer needs its upload (a flow of several commands ended or was given up) lets it go:
// the file goes at once and no command can take it after.
TEST_F(PageFilesTest, AnUploadThePageLetsGoIsRemovedAtOnce) {
    const std::string kept = ReadJson(Upload("kept.txt", "K")->body)["token"].asString();
    const std::string let = ReadJson(Upload("let.txt", "L")->body)["token"].asString();
    auto release = [&](const std::string& token) {
        httplib::Client client(server->GetHost(), server->GetPort());
        return client.Post(("/.tabron/upload/release?token=" + token).c_str(), Holder(), "", "text/plain");
    };
    ASSERT_EQ(release(let)->status, 200);
    EXPECT_EQ(List(root + "/temp/upload"), (std::vector<std::string>{kept, kept + "/kept.txt"}));
    EXPECT_EQ(release(let)->status, 200);  // once gone, nothing more to do
    EXPECT_EQ(release("../../DB")->status, 200);
    EXPECT_TRUE(fs::exists(root + "/DB/tabron.db"));
    EXPECT_EQ(Call("open", "{}", let)->status, 400);
    EXPECT_EQ(Call("open", "{}", kept)->body, "K");
    // Only the holder, from our origin, may.
    const std::string other = ReadJson(Upload("other.txt", "O")->body)["token"].asString();
    httplib::Client stranger(server->GetHost(), server->GetPort());
    EXPECT_EQ(stranger.Post(("/.tabron/upload/release?token=" + other).c_str(),
                            {{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())}}, "", "text/plain")
                  ->status,
              403);
    EXPECT_EQ(List(root + "/temp/upload").size(), 2u);
}

// In the window a page asks the program's own open dialog for the file a command is to read: the path
// it answers (nothing when cancelled) may then be named to a command. A browser uploads instead.
TEST_F(PageFilesTest, TheWindowsOpenDialogChoosesAFileForThePage) {
    EXPECT_EQ(ReadJson(Get("/.tabron/home")->body)["home"].asString(), root);
    auto choose = [&]() {
        httplib::Client client(server->GetHost(), server->GetPort());
        return client.Post("/.tabron/choose", Holder(),
                           R"({"title":"选择数据包","filter":"ZIP 压缩文件|*.zip|所有文件|*.*||"})",
                           "application/json");
    };
    EXPECT_EQ(choose()->status, 404);
    server->Stop();
    Start(false);
    CScriptedHostUi host;
    const std::string mine = temp.Write("home/数据/单位.zip", "PK");
    EXPECT_NE(RefuseOutsideFile(mine), "");
    host.fileAnswers = {mine, ""};
    const Json::Value chosen = ReadJson(choose()->body);
    EXPECT_EQ(chosen["path"].asString(), mine);
    EXPECT_EQ(chosen["name"].asString(), "单位.zip");
    ASSERT_EQ(host.fileDialogs.size(), 1u);
    EXPECT_FALSE(host.fileDialogs[0].save);
    EXPECT_EQ(host.fileDialogs[0].title, "选择数据包");
    EXPECT_EQ(host.fileDialogs[0].filter, "ZIP 压缩文件|*.zip|所有文件|*.*||");
    EXPECT_EQ(RefuseOutsideFile(mine), "");
    EXPECT_EQ(ReadJson(choose()->body)["path"].asString(), "");  // cancelled
    httplib::Client client(server->GetHost(), server->GetPort());
    EXPECT_EQ(client.Post("/.tabron/choose", Holder(), "[1]", "application/json")->status, 400);
    EXPECT_EQ(host.fileDialogs.size(), 2u);
}

TEST_F(PageFilesTest, WhatACommandWritesThroughItsDialogsIsOfferedAsDownloads) {
    // The header as it goes over the wire is ASCII, the names escaped in the JSON and in the address
    // (the library's client would decode the address).
    const std::string raw =
        RunShellOutput("curl -s -D - -o /dev/null -H 'Origin: " + server->GetOrigin() + "' -H '" +
                       kBridgeSecretHeader + ": " + server->GetSecret() +
                       "' --data '{\"run\":\"test\",\"method\":\"save\",\"parameter\":\"x/季报 1.zip\"}' " +
                       server->GetOrigin() + "/.tabron/bridge");
    const size_t at = raw.find(std::string(kOfferedFilesHeader) + ": ");
    ASSERT_NE(at, std::string::npos) << raw;
    const std::string header = raw.substr(at, raw.find('\r', at) - at);
    for (unsigned char c : header)
        ASSERT_LT(c, 0x80) << header;
    EXPECT_NE(header.find(R"("name":"\u5b63\u62a5 1.zip")"), std::string::npos) << header;
    EXPECT_NE(header.find("/%E5%AD%A3%E6%8A%A5%201.zip\""), std::string::npos) << header;

    auto saved = Call("save", "D:\\报表\\季报 1.zip");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200);
    Json::Value files = ReadJson(saved->get_header_value(kOfferedFilesHeader));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["name"].asString(), "季报 1.zip");
    const std::string url = files[0]["url"].asString();
    // A grant for that one file: the browser follows the link without any header of ours.
    EXPECT_EQ(url.rfind("/.tabron/grant/", 0), 0u) << url;
    EXPECT_EQ(saved->body, seen.downloadFolder + "/季报 1.zip");

    httplib::Client stranger(server->GetHost(), server->GetPort());
    auto file = stranger.Get(url.c_str(), {{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())}});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, "saved");
    EXPECT_EQ(file->get_header_value("Content-Type"), "application/zip");
    EXPECT_EQ(file->get_header_value("Content-Disposition"), "");
    auto download = Get(url + "?download=1");
    ASSERT_TRUE(download);
    // Sent percent-encoded; the library's client decodes header values.
    EXPECT_EQ(download->get_header_value("Content-Disposition"),
              "attachment; filename=\"__ 1.zip\"; filename*=UTF-8''季报 1.zip");

    auto folder = Call("folder");
    files = ReadJson(folder->get_header_value(kOfferedFilesHeader));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["name"].asString(), "a.txt");
    EXPECT_EQ(files[1]["name"].asString(), "分表/b.txt");
    EXPECT_EQ(Get(files[1]["url"].asString())->body, "B");

    // A command that writes nothing leaves no folder; the offered ones stay until the end.
    EXPECT_EQ(Call("other")->get_header_value(kOfferedFilesHeader), "[]");
    EXPECT_EQ(Call("save", "")->body, "cancelled");       // no name proposed
    EXPECT_EQ(List(root + "/temp/download").size(), 8u);  // 3 folders, 2 zips, a.txt, 分表, 分表/b.txt
    EXPECT_EQ(ReadJson(Get("/.tabron/mode")->body)["mode"].asString(), "headless");
    server->Stop();
    EXPECT_TRUE(List(root + "/temp/download").empty());
}

TEST_F(PageFilesTest, TheWindowOffersNoDownloadsAndSaysSo) {
    server->Stop();
    Start(false);
    auto saved = Call("save", "a.zip");
    EXPECT_EQ(saved->body, "cancelled");
    EXPECT_FALSE(saved->has_header(kOfferedFilesHeader));
    EXPECT_EQ(seen.downloadFolder, "");
    EXPECT_EQ(ReadJson(Get("/.tabron/mode")->body)["mode"].asString(), "window");
}

TEST_F(PageFilesTest, FilesAreServedOnlyFromTempAndExport) {
    temp.Write("app/temp/下载/表 1.txt", "one");
    temp.Write("app/Export/S1.htm", "<html><head><title>t</title></head><body>汇总</body></html>");
    temp.Write("outside.txt", "outside");
    fs::create_symlink(temp.Path() + "/outside.txt", root + "/Export/out.txt");
    fs::create_directory_symlink(temp.Path(), root + "/temp/up");
    fs::create_symlink(root + "/temp/下载/表 1.txt", root + "/Export/in.txt");
    ASSERT_EQ(mkfifo((root + "/temp/pipe").c_str(), 0600), 0);

    struct Case {
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"/.tabron/file/TEMP/%E4%B8%8B%E8%BD%BD/%E8%A1%A8%201.TXT", 200, "one"},
        {"/.tabron/file/export/in.txt", 404, ""},  // a link leaving Export, if only into temp
        {"/.tabron/file/Export/out.txt", 404, ""},
        {"/.tabron/file/temp/up/outside.txt", 404, ""},
        {"/.tabron/file/temp/../DB/tabron.db", 404, ""},
        {"/.tabron/file/temp/%2E%2E/DB/tabron.db", 404, ""},
        {"/.tabron/file/temp/..%5CDB%5Ctabron.db", 404, ""},
        {"/.tabron/file/DB/tabron.db", 404, ""},
        {"/.tabron/file/WEBAPP/velmo/main.htm", 404, ""},
        {"/.tabron/file/temp/pipe", 404, ""},
        {"/.tabron/file/temp", 404, ""},
        {"/.tabron/file/temp/", 404, ""},
    };
    for (const Case& c : cases) {
        auto result = Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        if (c.status == 200)
            EXPECT_EQ(result->body, c.body) << c.path;
    }

    // A page of the user's data runs nothing, and none of ours: shown under a sandbox, or downloaded.
    auto page = Get("/.tabron/file/Export/S1.htm");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<html><head><title>t</title></head><body>汇总</body></html>");
    // Nor does it load anything from another server.
    EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("sandbox; default-src 'none';", 0), 0u);
    EXPECT_EQ(Get("/.tabron/file/Export/S1.htm?download=1")->get_header_value("Content-Disposition"),
              "attachment; filename=\"S1.htm\"; filename*=UTF-8''S1.htm");

    // A picture that could run a script runs none with the page's rights.
    temp.Write("app/Export/chart.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>x()</script></svg>");
    EXPECT_EQ(Get("/.tabron/file/Export/chart.svg")->get_header_value("Content-Security-Policy"),
              page->get_header_value("Content-Security-Policy"));

    httplib::Client client(server->GetHost(), server->GetPort());
    EXPECT_EQ(client.Get("/.tabron/file/Export/S1.htm")->status, 403);

    // A page's link becomes a grant for its one file, asked for by the holder alone; a file that is not
    // one of the user's data gets none, and a token nobody was given opens nothing.
    auto granted = client.Post("/.tabron/grant", Holder(), "/.tabron/file/Export/S1.htm", "text/plain");
    ASSERT_TRUE(granted);
    ASSERT_EQ(granted->status, 200);
    const std::string url = ReadJson(granted->body)["url"].asString();
    EXPECT_EQ(url.rfind("/.tabron/grant/", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 7), "/S1.htm");
    const httplib::Headers host{{"Host", server->GetHost() + ":" + std::to_string(server->GetPort())}};
    auto followed = client.Get((url + "?download=1").c_str(), host);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->status, 200);
    EXPECT_NE(followed->body.find("汇总"), std::string::npos);
    EXPECT_EQ(followed->get_header_value("Content-Disposition").rfind("attachment;", 0), 0u);
    for (const char* path : {"/.tabron/file/DB/tabron.db", "/.tabron/file/temp/up/outside.txt", "/WEBAPP/velmo/main.htm"})
        EXPECT_EQ(client.Post("/.tabron/grant", Holder(), path, "text/plain")->status, 404) << path;
    httplib::Headers stranger = host;
    stranger.emplace("Origin", server->GetOrigin());
    EXPECT_EQ(client.Post("/.tabron/grant", stranger, "/.tabron/file/Export/S1.htm", "text/plain")->status, 403);
    std::string forged = url;
    forged[15] = forged[15] == '0' ? '1' : '0';
    EXPECT_EQ(client.Get(forged.c_str(), host)->status, 404);
    // A grant answers its own file's name alone: no other file of the folder, and not without a name.
    temp.Write("app/Export/other.txt", "other");
    const std::string token = url.substr(0, url.size() - std::string("S1.htm").size());
    for (const std::string& name : {"other.txt", "s1.htm", "S1.htm/", "", "S1.htm/../other.txt"})
        EXPECT_EQ(client.Get((token + name).c_str(), host)->status, 404) << name;
    EXPECT_EQ(client.Get(token.substr(0, token.size() - 1).c_str(), host)->status, 404);
    EXPECT_EQ(client.Get(url.c_str(), host)->status, 200);
}

TEST_F(PageFilesTest, AProgressJobIsFollowedAndCancelledWithoutTheCommandThread) {
    auto idle = ReadJson(Get("/.tabron/progress")->body);
    EXPECT_FALSE(idle["running"].asBool());
    httplib::Client client(server->GetHost(), server->GetPort());
    EXPECT_EQ(client.Post("/.tabron/cancel", Holder(), "", "text/plain")->body, R"({"ok":false})");

    auto reply = std::async(std::launch::async, [this] { return Call("progress"); });
    Json::Value progress;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        progress = ReadJson(Get("/.tabron/progress")->body);
        if (progress["position"].asInt() == 500)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(progress["running"].asBool());
    EXPECT_EQ(progress["title"].asString(), "汇总计算");
    EXPECT_EQ(progress["position"].asInt(), 500);
    EXPECT_TRUE(progress["cancelable"].asBool());

    // Strangers cannot cancel; the page can.
    httplib::Headers stranger = Holder();
    stranger.erase(kBridgeSecretHeader);
    EXPECT_EQ(client.Post("/.tabron/cancel", stranger, "", "text/plain")->status, 403);
    EXPECT_EQ(client.Post("/.tabron/cancel", Holder(), "", "text/plain")->body, R"({"ok":true})");
    auto answered = reply.get();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->body, "cancelled");
    EXPECT_FALSE(ReadJson(Get("/.tabron/progress")->body)["running"].asBool());
    EXPECT_EQ(client.Post("/.tabron/cancel", Holder(), "", "text/plain")->body, R"({"ok":false})");
}

// What a spent upload took goes back to the uploads' room: a page that uploads and opens file after
// file, each within the room alone, is never refused for the ones it spent.
TEST(PageUploads, ASpentUploadGivesItsRoomBack) {
    CTempDir temp;
    CPageUploads uploads(temp.Path(), 100);
    auto upload = [&uploads](size_t bytes) {
        httplib::Request request;
        request.params.emplace("name", "a.txt");
        const std::string body(bytes, 'x');
        httplib::ContentReader reader(
            [&body](httplib::ContentReceiver receive) { return receive(body.data(), body.size()); },
            [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return false; });
        httplib::Response response;
        uploads.Receive(request, response, reader);
        Json::Value answer;
        return ParseJson(response.body, answer) ? answer["token"].asString() : std::string();
    };
    for (int round = 0; round < 3; ++round) {
        const std::string token = upload(60);
        ASSERT_NE(token, "") << round;
        std::string path;
        ASSERT_TRUE(uploads.Spend(token, path)) << round;
        fs::remove_all(fs::path(path).parent_path());
    }
    // Two waiting together pass the room: the older makes room for the newer, which is kept.
    const std::string first = upload(60);
    const std::string second = upload(60);
    ASSERT_NE(second, "");
    std::string path;
    EXPECT_FALSE(uploads.Spend(first, path));
    EXPECT_TRUE(uploads.Spend(second, path));
    // One alone larger than the room is refused.
    EXPECT_EQ(upload(101), "");
}

// A file a page offers goes once the user has downloaded it, though a clean-up passed it over while
// it was offered.
class OfferedDownloadTest : public EnvFixture {};

TEST_F(OfferedDownloadTest, ADownloadLetsGoOfTheOfferedFile) {
    const std::string offered = app.Write("temp/查询结果.xlsx", "PK");
    ASSERT_EQ(Env().ReDeleteTempPathOrFile(offered, 0), 1);
    CGSysEnv::HoldOfferedFile(offered);
    EXPECT_EQ(Env().DeleteTempPathOrFile(), 1);
    ASSERT_TRUE(fs::exists(offered));
    CCommandThread commands;
    CBridgeServer server(
        app.Path(), [](const BridgeFields&) { return std::string("{}"); }, nullptr,
        [&commands](std::function<void()> job) { commands.Post(std::move(job)); });
    std::string error;
    ASSERT_TRUE(server.Start(0, error)) << error;
    httplib::Client client(server.GetHost(), server.GetPort());
    const httplib::Headers holder{{kBridgeSecretHeader, server.GetSecret()}};
    // Looked at, it stays offered; downloaded, it goes.
    auto shown = client.Get("/.tabron/file/temp/%E6%9F%A5%E8%AF%A2%E7%BB%93%E6%9E%9C.xlsx", holder);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body, "PK");
    EXPECT_TRUE(fs::exists(offered));
    auto downloaded = client.Get("/.tabron/file/temp/%E6%9F%A5%E8%AF%A2%E7%BB%93%E6%9E%9C.xlsx?download=1", holder);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->status, 200);
    EXPECT_EQ(downloaded->body, "PK");
    EXPECT_FALSE(fs::exists(offered));
}

}  // namespace
