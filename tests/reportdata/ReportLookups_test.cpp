// The clean-up page's synchronisation command: every speciality's script data database goes, and one
// that cannot be deleted is named in a failure.

#include "reportdata/ReportLookups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "users/UsersFixture.h"

namespace {

namespace fs = std::filesystem;

class ReportLookupsTest : public UsersFixture {};

TEST_F(ReportLookupsTest, SynchronisationDatabasesAreDeletedOrNamed) {
    ASSERT_EQ(Env().updateDB(
                  "insert into US_SPECIALITY (SPE_CODE, SPE_NAME, CREATE_TIME) values ('GY', '工业', 1)"),
              0);
    const fs::path db = fs::path(CGSysEnv::GetAppPath()) / "DB";
    std::ofstream(db / "data3_TJ.db") << "x";
    std::ofstream(db / "data3_GY.db") << "x";
    std::ofstream(db / "data3_TJ_5.db") << "x";  // a user's copy is not this command's
    EXPECT_EQ(SystemCleanCleanSynchTime("{}"), R"({"state":"1","value":"重新同步设置成功"})");
    EXPECT_FALSE(fs::exists(db / "data3_TJ.db"));
    EXPECT_FALSE(fs::exists(db / "data3_GY.db"));
    EXPECT_TRUE(fs::exists(db / "data3_TJ_5.db"));
    // Nothing to delete is no failure.
    EXPECT_EQ(SystemCleanCleanSynchTime("{}"), R"({"state":"1","value":"重新同步设置成功"})");

    // A folder in the file's place cannot be deleted as a file.
    fs::create_directories(db / "data3_GY.db" / "inner");
    const std::string reply = SystemCleanCleanSynchTime("{}");
    EXPECT_EQ(reply.rfind(R"({"state":"0","value":"删除文件)", 0), 0u) << reply;
    EXPECT_NE(reply.find("data3_GY.db"), std::string::npos) << reply;
}

}  // namespace
