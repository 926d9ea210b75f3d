// The resource download client against a loopback resource server.

#include "util/ResourceClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/ResourceServer.h"
#include "support/ScriptedHostUi.h"
#include "support/TempDir.h"

namespace {

// A package of several kilobytes whose every position differs from its neighbours.
std::string MakePackage(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
        bytes += static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class ResourceClientTest : public testing::Test {
  protected:
    void SetUp() override {
        server.package = MakePackage(10000);
        client.serviceUrl = server.ServiceUrl();
        client.resourceUrl = server.PackageUrl();
        client.localPath = folder.File("res.zip");
    }
    std::string Partial() const { return client.localPath + kPartialDownloadSuffix; }
    bool Exists(const std::string& path) const { return std::filesystem::exists(path); }

    CScriptedHostUi host;
    CResourceServer server;
    CTempDir folder;
    CResourceClient client;
};

// Compares bytes without printing them: the sizes and the first differing position.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return testing::AssertionFailure()
           << actual.size() << " bytes instead of " << expected.size() << ", first difference at " << at;
}

// A port on which nothing listens: a server made and stopped.
std::string DeadUrl(const std::string& path) {
    std::string root;
    {
        CResourceServer gone;
        root = gone.Root();
    }
    return root + path;
}

}  // namespace

TEST_F(ResourceClientTest, QueryResAddressPostsTheActionAndTrimsTheAnswer) {
    EXPECT_EQ(client.QueryResAddress(), server.PackageUrl());
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "action=QueryResAddress");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ResourceClientTest, QueryResAddressFailures) {
    server.serviceStatus = 500;
    EXPECT_EQ(client.QueryResAddress(), "");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "错误：'HTTP 500'\n");

    client.serviceUrl = DeadUrl("/getResFile.jsp");
    EXPECT_EQ(client.QueryResAddress(), "");
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].text, "网络无法连通，请稍候再试!");
}

TEST_F(ResourceClientTest, AFreshDownloadAsksForNoRangeAndLeavesNoPartialFile) {
    EXPECT_EQ(client.GetResFile(), 1);
    EXPECT_TRUE(SameBytes(ReadWholeFile(client.localPath), server.package));
    EXPECT_FALSE(Exists(Partial()));
    auto requests = server.PackageRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ResourceClientTest, APartialFileIsContinuedFromItsLength) {
    folder.Write("res.zip.df!", server.package.substr(0, 1000));
    EXPECT_EQ(client.GetResFile(), 1);
    EXPECT_TRUE(SameBytes(ReadWholeFile(client.localPath), server.package));
    auto requests = server.PackageRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "bytes=1000-");
}

// A server that answers a resumed request with the whole resource restarts the file instead of
// appending the beginning a second time.
TEST_F(ResourceClientTest, AServerIgnoringTheRangeRestartsTheFile) {
    server.rangeMode = CResourceServer::RangeMode::kIgnore;
    folder.Write("res.zip.df!", server.package.substr(0, 1000));
    EXPECT_EQ(client.GetResFile(), 1);
    EXPECT_TRUE(SameBytes(ReadWholeFile(client.localPath), server.package));
}

// A partial file as long as the resource or longer holds nothing to continue: it is started again.
TEST_F(ResourceClientTest, APartialFileWithNothingAfterItIsStartedAgain) {
    folder.Write("res.zip.df!", std::string(20000, 'x'));
    EXPECT_EQ(client.GetResFile(), 1);
    EXPECT_TRUE(SameBytes(ReadWholeFile(client.localPath), server.package));
}

TEST_F(ResourceClientTest, AnErrorStatusIsAFailureAndItsPageIsNeverSaved) {
    folder.Write("res.zip.df!", server.package.substr(0, 1000));
    for (int status : {404, 500, 403}) {
        server.packageStatus = status;
        EXPECT_EQ(client.GetResFile(), 0) << status;
        EXPECT_FALSE(Exists(client.localPath)) << status;
        EXPECT_EQ(ReadWholeFile(Partial()), server.package.substr(0, 1000)) << status;
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages.back().text, "更新失败! 网络错误 : HTTP " + std::to_string(status) + "\n");
    }
}

TEST_F(ResourceClientTest, ADroppedTransferKeepsItsBytesForTheNextAttempt) {
    server.rangeMode = CResourceServer::RangeMode::kBreakOff;
    EXPECT_EQ(client.GetResFile(), 0);
    EXPECT_FALSE(Exists(client.localPath));
    const std::string kept = ReadWholeFile(Partial());
    EXPECT_TRUE(SameBytes(kept, server.package.substr(0, kept.size())));
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back().text.rfind("更新失败! 网络错误 : ", 0), 0u) << host.messages.back().text;

    EXPECT_EQ(client.GetResFile(), 1);
    EXPECT_TRUE(SameBytes(ReadWholeFile(client.localPath), server.package));
    auto requests = server.PackageRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(kept.size()) + "-");
}

TEST_F(ResourceClientTest, GetResFileRefusals) {
    struct Case {
        std::string url;
        std::string message;
    };
    const Case cases[] = {
        {"C:\\tabron\\res.zip", "PathIsURL failed"},
        {"/tmp/res.zip", "PathIsURL failed"},
        {"ftp://127.0.0.1/res.zip", "PathIsURL failed"},
        {DeadUrl("/res/res.zip"), "网络无法连通，请稍候再试!"},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        client.resourceUrl = c.url;
        EXPECT_EQ(client.GetResFile(), 0) << c.url;
        ASSERT_EQ(host.messages.size(), 1u) << c.url;
        EXPECT_EQ(host.messages[0].text, c.message) << c.url;
        EXPECT_FALSE(Exists(Partial())) << c.url;
    }
    EXPECT_TRUE(server.PackageRequests().empty());
}

// Every write of the download failing in turn, once and as a full disk, fresh and resumed: the resource
// is in place whole, or not at all with a partial file that is the resource's beginning; the next
// attempt completes it.
TEST_F(ResourceClientTest, UnderWriteFaultsTheResourceIsWholeOrItsBeginningIsKept) {
    server.package = MakePackage(300000);
    for (const size_t resumeFrom : {size_t{0}, size_t{100000}}) {
        auto prepare = [&] {
            std::filesystem::remove(client.localPath);
            std::filesystem::remove(Partial());
            if (resumeFrom > 0)
                folder.Write("res.zip.df!", server.package.substr(0, resumeFrom));
        };
        prepare();
        long long writes = 0;
        {
            CIoFault counting(IoFaultKind::WriteError, 0);
            ASSERT_EQ(client.GetResFile(), 1);
            writes = CountIoCalls().writes;
        }
        ASSERT_GT(writes, 3);
        for (IoFaultKind kind : {IoFaultKind::WriteError, IoFaultKind::FullDisk})
            for (long long k = 1; k <= writes; ++k) {
                SCOPED_TRACE(std::to_string(resumeFrom) + " bytes there, fault " +
                             std::to_string(static_cast<int>(kind)) + " at write " + std::to_string(k));
                prepare();
                int got = 0;
                {
                    CIoFault fault(kind, k);
                    got = client.GetResFile();
                    EXPECT_TRUE(HasIoFaultFired());
                }
                if (got == 1) {
                    EXPECT_TRUE(SameBytes(ReadWholeFile(client.localPath), server.package));
                } else {
                    EXPECT_FALSE(Exists(client.localPath));
                    const std::string kept = Exists(Partial()) ? ReadWholeFile(Partial()) : std::string();
                    EXPECT_TRUE(SameBytes(kept, server.package.substr(0, kept.size())));
                    EXPECT_EQ(client.GetResFile(), 1);
                    EXPECT_TRUE(SameBytes(ReadWholeFile(client.localPath), server.package));
                }
                EXPECT_FALSE(Exists(Partial()));
                size_t files = 0;
                for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                    ++files;
                EXPECT_EQ(files, 1u);
            }
    }
}
