// Removing and clearing exchange tasks, the division's status and the package export's reset when the
// statement that decides them fails: each answers failure and leaves the rows and files it would have
// changed, never "success" with the change half made or not made at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "db/CppSQLite3.h"
#include "handlers/DataPackageHandlers.h"
#include "handlers/OneTableHandlers.h"
#include "support/EnvFixture.h"

namespace {

namespace fs = std::filesystem;

class ExchangeTaskFaultsTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetSpecCode("TJ");
        Env().SetManagementLevelCode("11");
        // Import tasks 3 (a data package) and 4 (a text), export task 6 with its file.
        ASSERT_EQ(Env().insertDB("insert into EX_TASK_QUEUE (TASK_ID, USR_ID, MODEL_TYPE, BUSI_TYPE, FILE_TYPE, "
                                 "UPLOAD_FILE, SPE_CODE, STATE, EXE_STATE) values (3, 0, 1, 3, 5, 'x.zip', 'TJ', "
                                 "10, 3), (4, 0, 1, 1, 1, 'y.txt', 'TJ', 10, 3), (6, 0, 2, 1, 1, 'e.txt', 'TJ', "
                                 "10, 3)"),
                  0);
        ASSERT_EQ(Env().insertDB("insert into TASK_STATUS values ('DataExp', '1', 'DataExp.rar', '')"), 0);
        exported = app.Write("Export/e.txt", "e");
        package = app.Write("DataExp.rar", "p");
    }
    std::string exported, package;
};

TEST_F(ExchangeTaskFaultsTest, AFailedReadOrWriteFailsTheCommandAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<std::string()> run;
        long long failAt;  // the statement that decides (1 outside a transaction, 2 after its begin)
    };
    const Case cases[] = {
        {"export task removal", [] { return oneTabExport_remove(R"({"task_id":"6"})"); }, 1},
        {"export tasks cleared", [] { return oneTabExport_clearAll("{}"); }, 1},
        {"import task removal", [] { return oneTabImport_removeImport(R"({"task_id":"3"})"); }, 1},
        {"import tasks cleared", [] { return oneTabImport_clearAll("{}"); }, 1},
        {"division status", [] { return tableDivide_findStatus("{}"); }, 2},
        {"package export reset", [] { return dataExport_cancel("{}"); }, 2},
    };
    const std::string tasks = "select TASK_ID, STATE from EX_TASK_QUEUE order by TASK_ID";
    const std::string states = "select TASK_NAME, STATUS from TASK_STATUS order by TASK_NAME";
    const std::string tasksBefore = Rows(tasks), statesBefore = Rows(states);
    for (const Case& c : cases)
        for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk}) {
            ArmStatementFault(Env().connection.GetFilePath(), c.failAt, kind);
            const std::string reply = c.run();
            DisarmStatementFault();
            EXPECT_EQ(reply.rfind(R"({"state":"0")", 0), 0u) << c.name << ": " << reply;
            EXPECT_EQ(Rows(tasks), tasksBefore) << c.name;
            EXPECT_EQ(Rows(states), statesBefore) << c.name;
            EXPECT_TRUE(fs::exists(exported)) << c.name;
            EXPECT_TRUE(fs::exists(package)) << c.name;
        }
    // Without a fault the same commands do their work.
    EXPECT_EQ(oneTabExport_remove(R"({"task_id":"6"})"), R"({"state":"1","value":"成功"})");
    EXPECT_FALSE(fs::exists(exported));
    EXPECT_EQ(dataExport_cancel("{}"), R"({"state":"1","value":""})");
    EXPECT_FALSE(fs::exists(package));
    EXPECT_EQ(Rows(states), "");
}

}  // namespace
