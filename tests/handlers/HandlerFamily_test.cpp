// The transactional handler kinds on a real main database: what commits, what rolls back, and what the
// page gets back.

#include "handlers/HandlerFamily.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "json/JsonPath.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/Shell.h"

namespace fs = std::filesystem;

namespace {

class HandlerFamilyTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_EQ(Env().insertDB("create table T_WORK(x text)"), 0);
    }

    // Rows as the sqlite3 shell reads them from the file.
    std::string Query(const std::string& sql) {
        return RunShellOutput("sqlite3 '" + app.File("DB/tabron.db") + "' \"" + sql + "\"");
    }

    // An implementation that writes a row and answers the given reply.
    std::function<std::string()> WritesAndAnswers(std::string reply) {
        return [this, reply]() {
            Env().insertDB("insert into T_WORK values ('written')");
            return reply;
        };
    }
};

TEST_F(HandlerFamilyTest, CommitsOnlyWhenStateIsExactlyOne) {
    struct Case {
        std::string reply;
        bool commits;
    } const cases[] = {
        {R"({"state":"1","value":"增加用户成功!"})", true},
        {R"({"State":"1"})", true},  // the member name is matched without regard to case
        {R"({"state":"0","value":"增加用户失败!"})", false},
        {R"({"state":"2"})", false},
        {R"({"state":"-1"})", false},
        {R"({"state":" 1"})", false},
        {R"({"value":"x"})", false},
        {"", false},
        {"not json {", false},
    };
    for (const Case& c : cases) {
        Env().deleteDB("delete from T_WORK");
        EXPECT_EQ(RunTransaction(WritesAndAnswers(c.reply)), c.reply);  // returned exactly as produced
        EXPECT_EQ(Query("select count(*) from T_WORK"), c.commits ? "1\n" : "0\n") << c.reply;
        EXPECT_FALSE(Env().isInTransaction()) << c.reply;
    }
}

TEST_F(HandlerFamilyTest, AFailedCommitBecomesAFailureReply) {
    // Reopen the main database with a short wait, and hold a read lock on the file from elsewhere so
    // that the commit cannot get its exclusive lock.
    Env().closeDB();
    Env().connection.SetBusyTimeout(50);
    ASSERT_TRUE(Env().openDB(app.File("DB/tabron.db")));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(app.File("DB/tabron.db").c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from T_WORK;", nullptr, nullptr, nullptr),
              SQLITE_OK);

    std::string reply = RunTransaction(WritesAndAnswers(R"({"state":"1","value":"增加用户成功!"})"));
    sqlite3_exec(reader, "rollback;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    std::string state, value;
    EXPECT_TRUE(GetJsonPathValue(state, "state#", reply, 0));
    EXPECT_TRUE(GetJsonPathValue(value, "value#", reply, 0));
    EXPECT_EQ(state, "0");
    // Never the success text: the page would tell the user it worked.
    EXPECT_EQ(value, kReplyCommitFailed);
    EXPECT_FALSE(Env().isInTransaction());
    EXPECT_EQ(Query("select count(*) from T_WORK"), "0\n");
}

// A failed commit is said to have undone the work only once the database rolled it back: its files go
// back then. When the transaction is still open (the roll-back broken on purpose here), nothing is known:
// the reply says so, and the files stay journaled for the next opening, which puts them back.
TEST_F(HandlerFamilyTest, AFailedCommitDecidesTheFilesAsTheDatabaseTells) {
    const std::string page = app.Write("Export/page.txt", "old");
    Env().closeDB();
    Env().connection.SetBusyTimeout(50);
    ASSERT_TRUE(Env().openDB(app.File("DB/tabron.db")));
    const struct {
        EDatabaseBreak rule;
        const char* reply;
        const char* pageAfterReply;
    } cases[] = {
        {EDatabaseBreak::kNone, kReplyCommitFailed, "old"},
        {EDatabaseBreak::kFailedCommitLeftOpen, kReplyCommitUndetermined, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open(app.File("DB/tabron.db").c_str(), &reader), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from T_WORK;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        BreakDatabaseRule(c.rule);
        std::string reply = RunTransaction([&] {
            Env().insertDB("insert into T_WORK values ('written')");
            return std::string(Env().WriteFileForCommit(page, "wb", "new") ? R"({"state":"1"})" : "");
        });
        BreakDatabaseRule(EDatabaseBreak::kNone);
        sqlite3_exec(reader, "rollback;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        std::string value;
        GetJsonPathValue(value, "value#", reply, 0);
        EXPECT_EQ(value, c.reply);
        EXPECT_EQ(ReadWholeFile(page), c.pageAfterReply);
        Env().rollbackTransaction();
        EXPECT_FALSE(Env().isInTransaction());
        // The next opening decides what was left: the work did not commit, so the old page is back.
        EXPECT_EQ(Env().FinishLeftPlacements(false), "");
        EXPECT_EQ(ReadWholeFile(page), "old");
        EXPECT_EQ(Query("select count(*) from T_WORK"), "0\n");
    }
}

TEST_F(HandlerFamilyTest, AnOpenTransactionIsNeverJoined) {
    ASSERT_EQ(Env().beginTransaction(), 0);
    Env().insertDB("insert into T_WORK values ('earlier work')");
    bool ran = false;
    std::string reply = RunTransaction([&]() {
        ran = true;
        return std::string(R"({"state":"1"})");
    });
    EXPECT_FALSE(ran);
    std::string state, value;
    GetJsonPathValue(state, "state#", reply, 0);
    GetJsonPathValue(value, "value#", reply, 0);
    EXPECT_EQ(state, "0");
    EXPECT_EQ(value, kReplyTransactionNotBegun);
    // The open transaction is its owner's to end: it is neither committed nor rolled back here.
    EXPECT_TRUE(Env().isInTransaction());
    Env().rollbackTransaction();
}

TEST_F(HandlerFamilyTest, AnImplementationThatThrowsLeavesNoChange) {
    std::string reply = RunTransaction([this]() -> std::string {
        Env().insertDB("insert into T_WORK values ('half')");
        throw std::runtime_error("bad input");
    });
    std::string state;
    GetJsonPathValue(state, "state#", reply, 0);
    EXPECT_EQ(state, "0");
    EXPECT_FALSE(Env().isInTransaction());
    EXPECT_EQ(Query("select count(*) from T_WORK"), "0\n");
}

TEST_F(HandlerFamilyTest, CleanUpDeletesTheRegisteredFilesWhateverTheOutcome) {
    struct Case {
        const char* reply;
        bool keep;             // sysconfig.ini keeps temporary files
        bool filesGone;        // the registered file and folder are deleted
        const char* rowsLeft;  // DE_FILELIST rows after the command
    } const cases[] = {
        {R"({"state":"1"})", false, true, "0\n"},
        {R"({"state":"0"})", false, true, "2\n"},  // the rows come back with the roll-back, the files do not
        {R"({"state":"1"})", true, false, "2\n"},
    };
    for (const Case& c : cases) {
        Env().deleteDB("delete from DE_FILELIST");
        std::string file = app.Write("Temp/work.txt", "x");
        std::string folder = app.Write("Temp/unzipped/a.txt", "y");
        ASSERT_EQ(Env().ReDeleteTempPathOrFile(file, 0), 1);
        ASSERT_EQ(Env().ReDeleteTempPathOrFile(fs::path(folder).parent_path().string(), 1), 1);
        Env().prefs.keepTempFiles = c.keep;

        EXPECT_EQ(RunTransactionWithCleanup(WritesAndAnswers(c.reply)), c.reply);
        EXPECT_EQ(fs::exists(file), !c.filesGone) << c.reply << c.keep;
        EXPECT_EQ(fs::exists(folder), !c.filesGone) << c.reply << c.keep;
        EXPECT_EQ(Query("select count(*) from DE_FILELIST"), c.rowsLeft) << c.reply << c.keep;
    }
}

}  // namespace
