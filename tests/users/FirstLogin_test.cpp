// First-login initialisation against a loopback resource server: the package fetched and unpacked, the
// per-user database built from initial.sql and res.txt, the registration marked.

#include "users/FirstLogin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/ResourceServer.h"
#include "support/TempDir.h"
#include "support/TestReads.h"
#include "support/UnzipLimits.h"
#include "util/InfoZip.h"
#include "util/Text.h"

namespace {

class FirstLoginTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        UseResourceServer(server.Root());
        Env().SetLoginName("wang");
        ASSERT_EQ(
            Env().insertDB("insert into CL_USERS_LOGIN (SERVER_ADDRESS, LOGIN_NAME, IF_INITIALIZE) values "
                           "('127.0.0.1', 'wang', 0)"),
            0);
        server.package = MakePackage(ConvertWideToNarrow("A01    名称一    值1\r\nA02    名称二    值2\r\n"));
    }

    // A package holding res.txt and the data files res1.dat (given) and res2.dat (one row).
    std::string MakePackage(
        const std::string& firstData,
        const std::string& list =
            "name=\"USER_RESOURCE\" data=\"res1.dat\"\r\n"
            "this line names no data file\r\n"
            "metadata=\"x.dat\" data=\"res2.dat\" filename=\"NO_TABLE\" name=\"USER_RESOURCE\"\r\n") {
        CTempDir source;
        const std::vector<std::string> files = {source.Write("res.txt", list),
                                                source.Write("res1.dat", firstData),
                                                source.Write("res2.dat", "B01    n    v\r\n")};
        const std::string archive = source.File("res.zip");
        EXPECT_EQ(ZipFiles(archive, files), 1);
        return ReadWholeFile(archive);
    }

    // The package with a member that declares 1 KB and holds 64 MB.
    std::string LyingPackage() {
        CTempDir folder;
        const std::string zip = folder.Write("res.zip", MakePackage("A01    名称一    值1\r\n"));
        EXPECT_TRUE(AddPaddedMembers(zip, {{"lying.dat", "", 64 << 20}}));
        EXPECT_TRUE(MakeMemberLie(zip, "lying.dat", 1024));
        return ReadWholeFile(zip);
    }

    // Points sysconfig.ini at the server's root ("http://host:port").
    void UseResourceServer(const std::string& root) {
        std::ofstream(app.File("sysconfig.ini")) << "[resource]\nserver=" << root.substr(7) << "\n";
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const MessageBoxCall& call : host.messages)
            texts.push_back(call.text);
        return texts;
    }

    std::string Initialised() {
        return ReadTable(Env(), "select IF_INITIALIZE from CL_USERS_LOGIN where LOGIN_NAME='wang'")
            .GetCellText(0);
    }

    std::string UserDbPath() const { return app.Path() + "/DB/wang_127.0.0.1/TABRON_USER.DB"; }

    CResourceServer server;
};

}  // namespace

TEST_F(FirstLoginTest, ACompleteRunBuildsTheUserDatabaseAndMarksTheRegistration) {
    EXPECT_EQ(GetResourceServiceUrl(), server.ServiceUrl());
    EXPECT_EQ(InitializeSystem(), 1);
    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 7u) << testing::PrintToString(messages);
    const std::string data = app.Path() + "/tempDir/res/res";
    EXPECT_EQ(messages[0], "获取资源成功");
    EXPECT_EQ(messages[1], "用户DB创建成功");
    EXPECT_EQ(messages[2], "读" + app.Path() + "/initial.sql并执行sql成功");
    EXPECT_EQ(messages[3].rfind("从" + data + "1.dat导入数据到用户DB耗费", 0), 0u) << messages[3];
    EXPECT_EQ(messages[4].rfind("从" + data + "2.dat导入数据到用户DB耗费", 0), 0u) << messages[4];
    EXPECT_EQ(messages[5], "从资源文件导入数据到用户DB成功");
    EXPECT_EQ(messages[6], "系统初始化完毕");
    EXPECT_EQ(Initialised(), "1");
    EXPECT_FALSE(Env().userDb.isOpen());

    // The per-user database as the sqlite3 shell reads it.
    std::string rows;
    std::FILE* pipe =
        popen(("sqlite3 '" + UserDbPath() + "' 'select * from USER_RESOURCE order by 1'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        rows += buffer;
    pclose(pipe);
    EXPECT_EQ(rows, "A01|名称一|值1\nA02|名称二|值2\nB01|n|v\n");
}

TEST_F(FirstLoginTest, AnExistingPackageIsReplacedOnlyWhenTheUserAgrees) {
    app.Write("tempDir/res/res.zip", "old");
    host.answers = {IDCANCEL};
    EXPECT_EQ(InitializeSystem(), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, app.Path() + "/tempDir/res/res.zip已经存在，是否覆盖？");
    EXPECT_EQ(host.messages[0].type & 0xF, static_cast<unsigned>(MB_OKCANCEL));
    EXPECT_TRUE(server.PackageRequests().empty());
    EXPECT_EQ(ReadWholeFile(app.File("tempDir/res/res.zip")), "old");

    host.messages.clear();
    EXPECT_EQ(InitializeSystem(), 1);  // OK (the scripted default) replaces it
    EXPECT_EQ(Initialised(), "1");
}

TEST_F(FirstLoginTest, AFailingStepEndsTheRunAndLeavesTheRegistration) {
    struct Case {
        const char* name;
        std::string package;  // empty: the server answers 404
        std::string message;  // the last message shown
    };
    const std::string data = app.Path() + "/tempDir/res/";
    const Case cases[] = {
        {"wrong field count", MakePackage("A01    only two\r\n"),
         "从" + data + "res1.dat导入数据到用户DB失败"},
        {"data outside the folder",
         MakePackage("", "name=\"USER_RESOURCE\" data=\"../../sysconfig.ini\"\r\n"),
         "从" + data + "../../sysconfig.ini导入数据到用户DB失败"},
        {"no such table", MakePackage("", "name=\"NO_TABLE\" data=\"res1.dat\"\r\n"),
         "从" + data + "res1.dat导入数据到用户DB失败"},
        {"package not found", "", "更新失败! 网络错误 : HTTP 404\n"},
        {"no archive", "this is no zip", "更新失败! 错误 : Not a zip archive"},
        {"half an archive", MakePackage("").substr(0, 150), "更新失败! 错误 : Not a zip archive"},
        {"a member lying about its size", LyingPackage(), std::string("更新失败! 错误 : ") + kArchiveTooLargeText},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(app.File("tempDir"));
        host.messages.clear();
        server.package = c.package;
        server.packageStatus = c.package.empty() ? 404 : 200;
        {
            // No file of the process grows far beyond what the package declares.
            CFileSizeLimit bound(16 << 20);
            EXPECT_EQ(InitializeSystem(), 0) << c.name;
        }
        ASSERT_FALSE(host.messages.empty()) << c.name;
        EXPECT_EQ(host.messages.back().text.rfind(c.message, 0), 0u)
            << c.name << ": " << host.messages.back().text;
        EXPECT_EQ(Initialised(), "0") << c.name;
        EXPECT_FALSE(Env().userDb.isOpen()) << c.name;
        // A package that would not unpack is kept under no name, neither as whole nor as a beginning.
        if (c.message.rfind("更新失败! 错误", 0) == 0) {
            EXPECT_FALSE(std::filesystem::exists(data + "res.zip")) << c.name;
            EXPECT_FALSE(std::filesystem::exists(data + "res.zip.df!")) << c.name;
        }
    }
}

TEST_F(FirstLoginTest, TheServiceOutOfReachEndsTheRunAtOnce) {
    std::string root;
    {
        CResourceServer gone;
        root = gone.Root();
    }
    UseResourceServer(root);
    EXPECT_EQ(InitializeSystem(), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "网络无法连通，请稍候再试!");
    EXPECT_FALSE(std::filesystem::exists(UserDbPath()));
}

TEST_F(FirstLoginTest, ScriptStatementsEndAtEachSemicolonOutsideQuotes) {
    ASSERT_TRUE(Env().userDb.openDB(app.File("script.db")));
    const std::string script = app.Write("script.sql",
                                         "-- it's a comment; not a statement\n"
                                         "create table T(A, B); insert into T values (1, 'a;b--c');\r\n"
                                         "insert into T\n"
                                         " values (2, 'x');\n"
                                         "insert into T values (3, 'lost')");
    EXPECT_EQ(ExecuteSqlFile(script), 1);
    EXPECT_EQ(host.messages.back().text, "读" + script + "并执行sql成功");
    CppSQLite3Table rows = ReadTable(Env().userDb, "select group_concat(A || B, ' ') from T");
    EXPECT_EQ(rows.GetCellText(0), "1a;b--c 2x");

    EXPECT_EQ(ExecuteSqlFile(app.Write("bad.sql", "create table T(A);")), 0);
    EXPECT_EQ(host.messages.back().text, "读" + app.File("bad.sql") + "并执行sql失败");
    EXPECT_EQ(ExecuteSqlFile(app.File("missing.sql")), 0);
    EXPECT_EQ(host.messages.back().text, "sql文件" + app.File("missing.sql") + "不存在！");
    Env().userDb.closeDB();
}

TEST_F(FirstLoginTest, MarkingWithoutARegistrationRowStillSucceeds) {
    Env().SetLoginName("nobody");
    EXPECT_EQ(MarkUserInitialized(), 1);
    EXPECT_EQ(Initialised(), "0");
}

// Every read and write of the first login's files (the package downloaded and unpacked, the list, a
// data file of several reads) failing in turn, and a read cut short: the run succeeds with every row,
// or fails with the registration left unmarked, and the next run completes it.
TEST_F(FirstLoginTest, UnderFileFaultsARunIsWholeOrLeavesTheRegistrationForTheNext) {
    std::string rows;
    for (int i = 1; i <= 3000; ++i)
        rows += "C" + std::to_string(i) + "    名称" + std::to_string(i) + "    值\r\n";
    server.package = MakePackage(ConvertWideToNarrow(rows));
    auto userRows = [&] {
        CDatabaseHolder userDb;
        EXPECT_TRUE(userDb.openDB(UserDbPath()));
        const std::string count = ReadTable(userDb, "select count(*) from USER_RESOURCE").GetCellText(0);
        userDb.closeDB();
        return count;
    };
    auto runOnce = [&](IoFaultKind kind, long long failAt, CIoCallCounts* counts) {
        std::filesystem::remove_all(app.File("tempDir"));
        std::filesystem::remove_all(app.File("DB/wang_127.0.0.1"));
        EXPECT_EQ(Env().updateDB("update CL_USERS_LOGIN set IF_INITIALIZE = 0"), 0);
        CIoFault fault(kind, failAt);
        const int result = InitializeSystem();
        if (counts)
            *counts = CountIoCalls();
        return result;
    };
    CIoCallCounts counts;
    ASSERT_EQ(runOnce(IoFaultKind::ReadError, 0, &counts), 1);
    ASSERT_EQ(userRows(), "3001");
    ASSERT_GT(counts.reads, 3);
    for (IoFaultKind kind :
         {IoFaultKind::ReadError, IoFaultKind::ShortRead, IoFaultKind::WriteError, IoFaultKind::FullDisk})
        for (long long k = 1; k <= counts.Of(kind); ++k) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at " + std::to_string(k));
            if (runOnce(kind, k, nullptr) == 1) {
                EXPECT_EQ(Initialised(), "1");
                EXPECT_EQ(userRows(), "3001");
                continue;
            }
            EXPECT_EQ(Initialised(), "0");
            EXPECT_FALSE(Env().userDb.isOpen());
            EXPECT_EQ(InitializeSystem(), 1);
            EXPECT_EQ(Initialised(), "1");
            EXPECT_EQ(userRows(), "3001");
        }
}
