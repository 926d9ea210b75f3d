// The data transfer keeps the Lua data database equal to the main database's cells through random
// saves, cell and report deletions and a clear of the deletion log, on the single and the batched
// road; a failing transfer script changes nothing there.

#include "checks/DataTransfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "checks/CheckFixture.h"
#include "util/Files.h"

namespace {

class DataTransferTest : public CheckFixture {
  protected:
    void SetUp() override {
        CheckFixture::SetUp();
        for (int vid = 1; vid <= 12; ++vid)
            AddReport(vid % 2 ? "1" : "2", vid, "R" + std::to_string(vid), "201003", vid % 3 ? "11" : "1101",
                      100, {{{1, 1, 1, vid}}, {{1, 2, 1, vid * 10}}});
    }

    std::string Transfer() { return RunDataTransfer(std::to_string(++task), 0, {"1"}, {"201003"}, {"F1"}); }

    // The cells of the period as the main database holds them, header rows of the index included.
    std::set<std::string> MainCells() {
        std::set<std::string> cells;
        for (const char* code : {"1", "2"})
            for (const std::string& sql : {std::string("select VID,SID,XID,YID,VAL from DA_") + code +
                                               "_NINT where VID in (select VID from RI_" + code + ")",
                                           std::string("select VID,SID,XID,YID,VAL from DA_") + code +
                                               "_CCHAR where VID in (select VID from RI_" + code + ")",
                                           std::string("select VID,0,0,5,LAST_MODIFY from RI_") + code,
                                           std::string("select VID,0,0,6,CREAT_TIME from RI_") + code})
                for (const StringList& row : Env().getRows(sql))
                    cells.insert(Joined(row));
        return cells;
    }

    std::set<std::string> LuaCells() {
        CDatabaseHolder db;
        EXPECT_TRUE(db.openDB(app.Path() + "/" + GetLuaDataDbName()));
        std::set<std::string> cells;
        for (const StringList& row : db.getRows("select VID,SID,XID,YID,VAL from dat_1_201003"))
            cells.insert(Joined(row));
        return cells;
    }

    static std::string Joined(const StringList& row) {
        std::string text;
        for (const std::string& value : row) {
            // Numbers as numbers: 100 and 100.0 are one value.
            char* end = nullptr;
            const double number = std::strtod(value.c_str(), &end);
            text += (!value.empty() && *end == '\0' ? std::to_string(number) : value) + "|";
        }
        return text;
    }

    void RandomChanges(std::mt19937& random, double now) {
        CGSysEnv& env = Env();
        for (int i = 0; i < 4; ++i) {
            const int vid = 1 + static_cast<int>(random() % 12);
            const std::string code = vid % 2 ? "1" : "2";
            if (env.getRows("select 1 from RI_" + code + " where VID=" + std::to_string(vid)).empty())
                continue;
            const std::string v = std::to_string(vid), time = std::to_string(now + i);
            switch (random() % 4) {
                case 0:  // a saved cell
                    ASSERT_EQ(env.updateDB("insert or replace into DA_" + code + "_NINT values (" + v +
                                           ",1,2,2," + std::to_string(random() % 1000) + ")"),
                              0);
                    break;
                case 1:  // a deleted cell
                    ASSERT_EQ(env.updateDB("delete from DA_" + code + "_NINT where VID=" + v + " and XID=1"),
                              0);
                    break;
                case 2:  // a text cell
                    ASSERT_EQ(env.updateDB("insert or replace into DA_" + code + "_CCHAR values (" + v +
                                           ",1,1,3,'文''字" + std::to_string(random() % 10) + "')"),
                              0);
                    break;
                default:  // a deleted report
                    for (const std::string& sql :
                         {"insert into DE_DA_ALL (VID, LAST_MODIFY, TAB_TYPE_ID, PERIOD) values (" + v + "," +
                              time + ",1,'201003')",
                          "delete from DA_" + code + "_NINT where VID=" + v,
                          "delete from DA_" + code + "_CCHAR where VID=" + v,
                          "delete from RI_" + code + " where VID=" + v})
                        ASSERT_EQ(env.updateDB(sql), 0);
                    continue;
            }
            ASSERT_EQ(env.updateDB("update RI_" + code + " set LAST_MODIFY=" + time + " where VID=" + v), 0);
        }
    }

    int task = 1000;
};

TEST_F(DataTransferTest, KeepsTheLuaCopyEqualThroughChanges) {
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    EXPECT_EQ(LuaCells(), MainCells());
    std::mt19937 random(26);
    double now = 1000;
    for (int round = 0; round < 6; ++round) {
        RandomChanges(random, now);
        now += 100;
        if (round == 3) {
            // The deletion log is cleared: the next transfer reloads everything.
            ASSERT_EQ(Env().updateDB("delete from DE_DA_ALL"), 0);
            ASSERT_EQ(Env().updateDB(
                          "insert into AD_DATA_SYNC (TAB_TYPE_ID, PERIOD, LAST_CLEAR) values (1, '201003', " +
                          std::to_string(static_cast<long long>(now)) + ")"),
                      0);
        }
        if (round == 4)
            TransferReportLimit() = 2;  // the batched road, windows of two reports
        ASSERT_EQ(Transfer(), R"({"state":"1"})") << round;
        EXPECT_EQ(LuaCells(), MainCells()) << round;
    }
    TransferReportLimit() = 1000000000LL;
}

TEST_F(DataTransferTest, AFailingScriptChangesNothing) {
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    const std::set<std::string> before = LuaCells();
    ASSERT_EQ(Env().updateDB("update DA_1_NINT set VAL=VAL+1"), 0);
    ASSERT_EQ(Env().updateDB("update RI_1 set LAST_MODIFY=500"), 0);
    // A data file that the script cannot read as cells.
    const std::string script = GetTransferFolder() + "test1_main.lua";
    std::string original;
    ASSERT_TRUE(ReadFileBytes(script, original));
    ASSERT_EQ(WriteUtf8FileRaw(script, "error(\"坏\\\"\", 0)"), 1);
    EXPECT_EQ(Transfer(), R"({"state":"0","value":"数据同步出现错误：坏'"})");
    EXPECT_EQ(LuaCells(), before);
    ASSERT_EQ(WriteUtf8FileRaw(script, original), 1);
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    EXPECT_EQ(LuaCells(), MainCells());
}

TEST_F(DataTransferTest, RefusesEntriesThatAreNoCodes) {
    EXPECT_EQ(RunDataTransfer("1", 0, {"1 or 1=1"}, {"201003"}, {"F1"}), R"({"state":"0"})");
    EXPECT_EQ(RunDataTransfer("1", 0, {"1"}, {"2010'03"}, {"F1"}), R"({"state":"0"})");
    EXPECT_EQ(RunDataTransfer("1", 0, {"1"}, {"201099"}, {"F1"}), R"({"state":"0"})");
    Env().SetSpecCode("../x");
    EXPECT_EQ(RunDataTransfer("1", 0, {"1"}, {"201003"}, {"F1"}),
              R"({"state":"0","value":"获取同步数据库中该表种各报告期的最后修改时间失败"})");
}

}  // namespace
