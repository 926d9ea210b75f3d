// The data transfer keeps the Lua data database equal to the main database's cells through random
// saves, cell and report deletions and a clear of the deletion log, on the single and the batched
// road; a failing transfer script changes nothing there.

#include "checks/DataTransfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "checks/CheckFixture.h"
#include "db/DatabaseHolder.h"
#include "support/FaultSweep.h"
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
                for (const StringList& row : ReadRows(Env(), sql))
                    cells.insert(Joined(row));
        return cells;
    }

    // The copy's cells; with `aside`, read from a copy of its file under another name, out of reach of
    // the file faults armed on the scripts' databases.
    std::set<std::string> LuaCells(bool aside = false) {
        std::string path = app.Path() + "/" + GetLuaDataDbName();
        if (aside) {
            const std::string copy = app.Path() + "/cells_aside.db";
            std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
            path = copy;
        }
        CDatabaseHolder db;
        EXPECT_TRUE(db.openDB(path));
        std::set<std::string> cells;
        for (const StringList& row : ReadRows(db, "select VID,SID,XID,YID,VAL from dat_1_201003"))
            cells.insert(Joined(row));
        db.closeDB();
        if (aside)
            std::filesystem::remove(path);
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
            if (ReadRows(env, "select 1 from RI_" + code + " where VID=" + std::to_string(vid)).empty())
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

// Every read, write and sync of the scripts' database failing in turn during a transfer cut into
// batches (a run for one partition, then one per report of the other), after changed and deleted
// reports and after a clear of the deletion log: a transfer that succeeds leaves the copy equal to the main
// database's cells, and after one that fails the next transfer does, whichever of its runs the fault stopped:
// the copy's times are written only by the run that completes it.
class DataTransferFileFaultTest : public DataTransferTest, public testing::WithParamInterface<bool> {
  protected:
    void TearDown() override { TransferReportLimit() = 1000000000LL; }
};

TEST_P(DataTransferFileFaultTest, AFaultAtAnyCallLeavesACopyTheNextTransferCompletes) {
    // Four reports: 1 and 3 in partition 1, 2 and 4 in partition 2.
    for (const char* code : {"1", "2"})
        for (const std::string table : {"RI_", "DA_"})
            ASSERT_EQ(Env().updateDB("delete from " + table + code + (table == "DA_" ? "_NINT" : "") +
                                     " where VID > 4"),
                      0);
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    // Both reports of partition 1 changed, so that it goes in two batches after the run of partition 2,
    // which removes report 4.
    ASSERT_EQ(Env().updateDB("update RI_1 set LAST_MODIFY=300"), 0);
    ASSERT_EQ(Env().updateDB("update DA_1_NINT set VAL=VAL+1 where VID=1"), 0);
    for (const char* sql :
         {"insert into DE_DA_ALL (VID, LAST_MODIFY, TAB_TYPE_ID, PERIOD) values (4,300,1,'201003')",
          "delete from DA_2_NINT where VID=4", "delete from RI_2 where VID=4"})
        ASSERT_EQ(Env().updateDB(sql), 0);
    if (GetParam())
        ASSERT_EQ(Env().updateDB(
                      "insert into AD_DATA_SYNC (TAB_TYPE_ID, PERIOD, LAST_CLEAR) values (1, '201003', 400)"),
                  0);
    CGSysEnv::DeleteTempPathFile();
    TransferReportLimit() = 1;
    // A transfer that succeeds must leave the copy equal to the main database's cells: one that does
    // not answers otherwise than the fault-free run.
    const auto run = [&] {
        const std::string reply = Transfer();
        // As a command's handler does after its run.
        CGSysEnv::DeleteTempPathFile();
        return reply == R"({"state":"1"})" && LuaCells(true) != MainCells()
                   ? std::string(R"({"state":"1","value":"copy differs"})")
                   : reply;
    };
    std::string reply;
    for (const CSweepFinding& finding : SweepFileFaults(run, "data3_", reply))
        ADD_FAILURE() << finding.what;
    EXPECT_EQ(reply, R"({"state":"1"})");
    EXPECT_EQ(LuaCells(), MainCells());
}

INSTANTIATE_TEST_SUITE_P(Batches, DataTransferFileFaultTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "AfterAClear" : "AfterChangedReports";
                         });

// Every kind of value the scripts read, copied as it stands: numbers of each store type, texts holding
// separators, line breaks and quotes, empty and missing values, the header rows, over two partitions
// and two periods. The first copy is recorded row by row with each value's type; every later state,
// reached by incremental, deleting, clearing and batched transfers, must equal a copy made afresh.
class DataTransferValuesTest : public CheckFixture {
  protected:
    void SetUp() override {
        CheckFixture::SetUp();
        ASSERT_TRUE(CreatePartitionTables("4"));
        ASSERT_EQ(Env().updateDB("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values "
                                 "(1,'201002',4,0)"),
                  0);
        AddReport("1", 1, "R1", "201003", "11", 100.5, {});
        const char* const cells[] = {
            "NINT values (1,1,1,1,7), (1,1,1,2,-42), (1,1,2,1,9007199254740993), "
            "(1,1,2,2,9223372036854775807), (1,1,3,1,-9223372036854775807), (1,1,3,2,NULL), "
            "(1,1,4,1,''), (1,1,4,2,'abc'), (1,1,5,1,'0x10')",
            "NFLOAT values (1,1,1,3,1.5), (1,1,1,4,-2.25), (1,1,2,3,100.0), (1,1,2,4,1e20), "
            "(1,1,3,3,1.0e-7), (1,1,3,4,123456.789), (1,1,4,3,-0.001), (1,1,4,4,0), (1,1,5,3,3)",
            "CCHAR values (1,2,1,1,''), (1,2,1,2,NULL), (1,2,1,3,'a'||char(9)||'b'), "
            "(1,2,1,4,'line1'||char(10)||'line2'), (1,2,2,1,'crlf'||char(13,10)||'x'), "
            "(1,2,2,2,'it''s \"q\"'), (1,2,2,3,'007'), (1,2,2,4,'12.50'), (1,2,3,1,' spaced '), "
            "(1,2,3,2,'中文'), (1,2,3,3,'end'||char(10)), (1,2,3,4,char(13)), (1,2,4,1,'-5'), "
            "(1,2,4,2,'1e5'), (1,2,4,3,'5'||char(9)), (1,2,4,4,char(10)||'x'||char(13))",
        };
        for (const char* sql : cells)
            ASSERT_EQ(Env().updateDB(std::string("insert into DA_1_") + sql), 0) << sql;
        AddReport("1", 3, "R3", "201003", "1101", 100, {{1, 1, 1, 3}, {1, 2, 1, 30}});
        AddReport("1", 5, "R5", "201003", "1101", 100, {{1, 1, 1, 5}});
        ASSERT_EQ(Env().updateDB("update RI_1 set LAST_MODIFY=NULL where VID=5"), 0);
        AddReport("1", 7, "R7", "201003", "1102", 101, {{1, 1, 1, 7}});
        AddReport("1", 9, "R9", "201003", "1102", 102, {{1, 1, 1, 9}});
        AddReport("2", 2, "R2", "201003", "12", 103, {{1, 1, 1, 2}, {10, 0, 1, 20}});
        AddReport("2", 4, "R4", "201003", "1201", 104, {{1, 1, 1, 4}});
        AddReport("2", 6, "R6", "201003", "1201", 105, {{1, 1, 1, 6}});
        ASSERT_EQ(Env().updateDB("insert into DA_2_CCHAR values (2,2,1,1,'t2'), (6,2,1,1,'t6')"), 0);
        AddReport("4", 20, "R1", "201002", "11", 90, {{1, 1, 1, 200}});
        AddReport("4", 21, "R2", "201002", "12", 91, {{1, 1, 1, 210}});
    }
    void TearDown() override { TransferReportLimit() = 1000000000LL; }

    std::string Transfer() {
        return RunDataTransfer(std::to_string(++task), 0, {"1", "1"}, {"201003", "201002"}, {"F1", "F1"});
    }

    // The tables of the Lua data database, each value with its type, rows of a report in the order an
    // index read by VID meets them.
    std::string Snapshot() {
        CDatabaseHolder db;
        EXPECT_TRUE(db.openDB(app.Path() + "/" + GetLuaDataDbName()));
        const std::string shown =
            "typeof(%1)||':'||case typeof(%1) when 'real' then printf('%.17g',%1) when 'text' then "
            "replace(replace(replace(%1,char(9),'\\t'),char(10),'\\n'),char(13),'\\r') else ifnull(%1,'') "
            "end";
        auto value = [&](const std::string& column) {
            std::string text = shown;
            for (size_t at; (at = text.find("%1")) != std::string::npos;)
                text.replace(at, 2, column);
            return text;
        };
        std::string text;
        for (const std::string& table :
             {std::string("dat_1_201003"), std::string("rpt_1_201003"), std::string("dat_1_201002"),
              std::string("rpt_1_201002"), std::string("AD_DATA_SYNC")}) {
            std::string columns;
            for (const StringList& column :
                 ReadRows(db, "select name from pragma_table_info('" + table + "')"))
                columns += (columns.empty() ? "" : "||' '||") + value(column[0]);
            const std::string order = table.starts_with("dat_")   ? "VID, rowid"
                                      : table.starts_with("rpt_") ? "VID"
                                                                  : "TAB_TABLE_ID, PERIOD";
            text += table + "\n";
            for (const StringList& row :
                 ReadRows(db, "select " + columns + " from " + table + " order by " + order))
                text += row[0] + "\n";
        }
        db.closeDB();
        return text;
    }

    // The Lua data database made afresh from the main database as it now stands.
    std::string FreshSnapshot() {
        std::filesystem::remove(app.Path() + "/" + GetLuaDataDbName());
        EXPECT_EQ(Transfer(), R"({"state":"1"})");
        return Snapshot();
    }

    void Touch(const std::string& code, int vid, double time) {
        ASSERT_EQ(Env().updateDB("update RI_" + code + " set LAST_MODIFY=" + std::to_string(time) +
                                 " where VID=" + std::to_string(vid)),
                  0);
    }

    void DeleteReport(const std::string& code, int vid, double time) {
        const std::string v = std::to_string(vid);
        for (const std::string& sql :
             {"insert into DE_DA_ALL (VID, LAST_MODIFY, TAB_TYPE_ID, PERIOD) values (" + v + "," +
                  std::to_string(time) + ",1,'201003')",
              "delete from DA_" + code + "_NINT where VID=" + v,
              "delete from DA_" + code + "_CCHAR where VID=" + v,
              "delete from DA_" + code + "_NFLOAT where VID=" + v,
              "delete from RI_" + code + " where VID=" + v})
            ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    }

    int task = 2000;
};

// Recorded from the copy made through data files, which kept every value here as it stands.
const char* const kFirstCopy = R"(dat_1_201003
integer:1 integer:1 integer:1 integer:1 integer:7
integer:1 integer:1 integer:1 integer:2 integer:-42
integer:1 integer:1 integer:2 integer:1 integer:9007199254740993
integer:1 integer:1 integer:2 integer:2 integer:9223372036854775807
integer:1 integer:1 integer:3 integer:1 integer:-9223372036854775807
integer:1 integer:1 integer:3 integer:2 null:
integer:1 integer:1 integer:4 integer:1 null:
integer:1 integer:1 integer:4 integer:2 text:abc
integer:1 integer:1 integer:5 integer:1 text:0x10
integer:1 integer:1 integer:1 integer:3 real:1.5
integer:1 integer:1 integer:1 integer:4 real:-2.25
integer:1 integer:1 integer:2 integer:3 real:100
integer:1 integer:1 integer:2 integer:4 real:1e+20
integer:1 integer:1 integer:3 integer:3 real:9.999999999999999e-08
integer:1 integer:1 integer:3 integer:4 real:123456.789
integer:1 integer:1 integer:4 integer:3 real:-0.001
integer:1 integer:1 integer:4 integer:4 real:0
integer:1 integer:1 integer:5 integer:3 real:3
integer:1 integer:0 integer:0 integer:5 real:100.5
integer:1 integer:0 integer:0 integer:6 real:1
integer:1 integer:0 integer:0 integer:1 text:R1
integer:1 integer:0 integer:0 integer:4 text:11
integer:1 integer:2 integer:1 integer:1 text:
integer:1 integer:2 integer:1 integer:2 text:
integer:1 integer:2 integer:1 integer:3 text:a\tb
integer:1 integer:2 integer:1 integer:4 text:line1\nline2
integer:1 integer:2 integer:2 integer:1 text:crlf\r\nx
integer:1 integer:2 integer:2 integer:2 text:it's "q"
integer:1 integer:2 integer:2 integer:3 text:007
integer:1 integer:2 integer:2 integer:4 text:12.50
integer:1 integer:2 integer:3 integer:1 text: spaced 
integer:1 integer:2 integer:3 integer:2 text:中文
integer:1 integer:2 integer:3 integer:3 text:end\n
integer:1 integer:2 integer:3 integer:4 text:\r
integer:1 integer:2 integer:4 integer:1 text:-5
integer:1 integer:2 integer:4 integer:2 text:1e5
integer:1 integer:2 integer:4 integer:3 text:5\t
integer:1 integer:2 integer:4 integer:4 text:\nx\r
integer:2 integer:1 integer:1 integer:1 integer:2
integer:2 integer:10 integer:0 integer:1 integer:20
integer:2 integer:0 integer:0 integer:5 real:103
integer:2 integer:0 integer:0 integer:6 real:1
integer:2 integer:0 integer:0 integer:1 text:R2
integer:2 integer:0 integer:0 integer:4 text:12
integer:2 integer:2 integer:1 integer:1 text:t2
integer:3 integer:1 integer:1 integer:1 integer:3
integer:3 integer:1 integer:2 integer:1 integer:30
integer:3 integer:0 integer:0 integer:5 real:100
integer:3 integer:0 integer:0 integer:6 real:1
integer:3 integer:0 integer:0 integer:1 text:R3
integer:3 integer:0 integer:0 integer:4 text:1101
integer:4 integer:1 integer:1 integer:1 integer:4
integer:4 integer:0 integer:0 integer:5 real:104
integer:4 integer:0 integer:0 integer:6 real:1
integer:4 integer:0 integer:0 integer:1 text:R4
integer:4 integer:0 integer:0 integer:4 text:1201
integer:5 integer:1 integer:1 integer:1 integer:5
integer:5 integer:0 integer:0 integer:5 null:
integer:5 integer:0 integer:0 integer:6 real:1
integer:5 integer:0 integer:0 integer:1 text:R5
integer:5 integer:0 integer:0 integer:4 text:1101
integer:6 integer:1 integer:1 integer:1 integer:6
integer:6 integer:0 integer:0 integer:5 real:105
integer:6 integer:0 integer:0 integer:6 real:1
integer:6 integer:0 integer:0 integer:1 text:R6
integer:6 integer:0 integer:0 integer:4 text:1201
integer:6 integer:2 integer:1 integer:1 text:t6
integer:7 integer:1 integer:1 integer:1 integer:7
integer:7 integer:0 integer:0 integer:5 real:101
integer:7 integer:0 integer:0 integer:6 real:1
integer:7 integer:0 integer:0 integer:1 text:R7
integer:7 integer:0 integer:0 integer:4 text:1102
integer:9 integer:1 integer:1 integer:1 integer:9
integer:9 integer:0 integer:0 integer:5 real:102
integer:9 integer:0 integer:0 integer:6 real:1
integer:9 integer:0 integer:0 integer:1 text:R9
integer:9 integer:0 integer:0 integer:4 text:1102
rpt_1_201003
integer:1 text:R1 text:11 real:100.5
integer:2 text:R2 text:12 integer:103
integer:3 text:R3 text:1101 integer:100
integer:4 text:R4 text:1201 integer:104
integer:5 text:R5 text:1101 null:
integer:6 text:R6 text:1201 integer:105
integer:7 text:R7 text:1102 integer:101
integer:9 text:R9 text:1102 integer:102
dat_1_201002
integer:20 integer:1 integer:1 integer:1 integer:200
integer:20 integer:0 integer:0 integer:5 real:90
integer:20 integer:0 integer:0 integer:6 real:1
integer:20 integer:0 integer:0 integer:1 text:R1
integer:20 integer:0 integer:0 integer:4 text:11
integer:21 integer:1 integer:1 integer:1 integer:210
integer:21 integer:0 integer:0 integer:5 real:91
integer:21 integer:0 integer:0 integer:6 real:1
integer:21 integer:0 integer:0 integer:1 text:R2
integer:21 integer:0 integer:0 integer:4 text:12
rpt_1_201002
integer:20 text:R1 text:11 integer:90
integer:21 text:R2 text:12 integer:91
AD_DATA_SYNC
text:1 text:201002 integer:91 integer:0
text:1 text:201003 integer:105 integer:0
)";

TEST_F(DataTransferValuesTest, CopiesEveryValueAsItStandsThroughEveryRoad) {
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    EXPECT_EQ(Snapshot(), kFirstCopy);

    // Changed cells, a deleted report, a new one, a change in the other period: the incremental road.
    ASSERT_EQ(Env().updateDB("update DA_1_NINT set VAL=8 where VID=1 and XID=1 and YID=1"), 0);
    ASSERT_EQ(Env().updateDB("delete from DA_1_CCHAR where VID=1 and SID=2 and XID=1 and YID=3"), 0);
    ASSERT_EQ(Env().updateDB("update DA_1_CCHAR set VAL='new'||char(10)||'line' where VID=1 and SID=2 and "
                             "XID=1 and YID=1"),
              0);
    Touch("1", 1, 200);
    DeleteReport("2", 4, 210);
    AddReport("1", 11, "R11", "201003", "11", 220, {{1, 1, 1, 11}});
    ASSERT_EQ(Env().updateDB("update DA_4_NINT set VAL=-1 where VID=20"), 0);
    Touch("4", 20, 230);
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    std::string incremental = Snapshot();
    EXPECT_EQ(incremental.find("\ninteger:4 "), std::string::npos);  // the deleted report
    EXPECT_EQ(incremental, FreshSnapshot());

    // A cleared deletion log: everything is copied again over the old copy.
    DeleteReport("2", 6, 300);
    ASSERT_EQ(Env().updateDB("delete from DE_DA_ALL"), 0);
    ASSERT_EQ(Env().updateDB(
                  "insert into AD_DATA_SYNC (TAB_TYPE_ID, PERIOD, LAST_CLEAR) values (1, '201003', 310)"),
              0);
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    incremental = Snapshot();
    EXPECT_EQ(incremental, FreshSnapshot());

    // Batches of two reports in the partition of five changed reports, beside an ordinary group.
    for (int vid : {1, 3, 5, 7, 9})
        Touch("1", vid, 400 + vid);
    ASSERT_EQ(Env().updateDB("update DA_1_NFLOAT set VAL=VAL*2 where VID=1"), 0);
    Touch("2", 2, 410);
    TransferReportLimit() = 2;
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    incremental = Snapshot();
    TransferReportLimit() = 1000000000LL;
    EXPECT_EQ(incremental, FreshSnapshot());

    // A first copy made in batches, the deletion log never cleared.
    ASSERT_EQ(Env().updateDB("delete from AD_DATA_SYNC"), 0);
    TransferReportLimit() = 2;
    const std::string batched = FreshSnapshot();
    TransferReportLimit() = 1000000000LL;
    EXPECT_EQ(batched, FreshSnapshot());
}

// Cells without their report's index row never reach the copy, whether a partition's changed reports
// have gaps between their VIDs (1,3,5,7,9), run without one (20,21), or are a few of many (3 alone).
TEST_F(DataTransferValuesTest, LeavesCellsWithoutAReportOut) {
    ASSERT_EQ(Env().updateDB("insert into DA_1_NINT values (4,1,1,1,40), (8,1,1,1,80), (11,1,1,1,110)"), 0);
    ASSERT_EQ(Env().updateDB("insert into DA_4_NINT values (19,1,1,1,190), (22,1,1,1,220)"), 0);
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    EXPECT_EQ(Snapshot(), kFirstCopy);

    ASSERT_EQ(Env().updateDB("update DA_1_NINT set VAL=33 where VID=3 and XID=1"), 0);
    Touch("1", 3, 500);
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    const std::string incremental = Snapshot();
    EXPECT_NE(incremental.find("integer:3 integer:1 integer:1 integer:1 integer:33\n"), std::string::npos);
    EXPECT_EQ(incremental, FreshSnapshot());
}

// After a clear of the deletion log the copy is rebuilt whole on the batched road too: the first run
// empties it, and every report comes back, also those unchanged since the last transfer.
TEST_F(DataTransferValuesTest, BatchesRebuildAClearedCopyWhole) {
    ASSERT_EQ(Env().updateDB(
                  "insert into AD_DATA_SYNC (TAB_TYPE_ID, PERIOD, LAST_CLEAR) values (1, '201003', 310)"),
              0);
    TransferReportLimit() = 2;
    const std::string batched = FreshSnapshot();
    TransferReportLimit() = 1000000000LL;
    EXPECT_EQ(batched, FreshSnapshot());

    ASSERT_EQ(Env().updateDB(
                  "insert into AD_DATA_SYNC (TAB_TYPE_ID, PERIOD, LAST_CLEAR) values (1, '201003', 600)"),
              0);
    for (int vid : {1, 3, 5})
        Touch("1", vid, 600 + vid);
    TransferReportLimit() = 2;
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    const std::string rebuilt = Snapshot();
    TransferReportLimit() = 1000000000LL;
    EXPECT_EQ(rebuilt, FreshSnapshot());
}

// What the copy keeps that a round trip through text lost: the last digits of a real, of a cell and of
// a change time, and a text with a later line that reads like a cell row of another report.
TEST_F(DataTransferValuesTest, KeepsFullRealsAndRowLikeTexts) {
    ASSERT_EQ(Env().updateDB("insert into DA_2_NFLOAT values (2,1,1,3,0.1+0.2)"), 0);
    ASSERT_EQ(Env().updateDB("update RI_2 set LAST_MODIFY=1269700000000.123 where VID=2"), 0);
    const std::string rowLike =
        "'note'||char(10)||'9'||char(9)||'1'||char(9)||'1'||char(9)||'1'||char(9)||'x'";
    ASSERT_EQ(Env().updateDB("update DA_2_CCHAR set VAL=" + rowLike + " where VID=2 and SID=2"), 0);
    ASSERT_EQ(Transfer(), R"({"state":"1"})");
    CDatabaseHolder db;
    ASSERT_TRUE(db.openDB(app.Path() + "/" + GetLuaDataDbName()));
    auto one = [&](const std::string& sql) {
        const RowList rows = ReadRows(db, sql);
        return rows.size() == 1 ? rows[0][0] : "rows: " + std::to_string(rows.size());
    };
    EXPECT_EQ(one("select VAL=0.1+0.2 from dat_1_201003 where VID=2 and SID=1 and YID=3"), "1");
    EXPECT_EQ(one("select VAL=1269700000000.123 from dat_1_201003 where VID=2 and YID=5"), "1");
    EXPECT_EQ(one("select VAL=" + rowLike + " from dat_1_201003 where VID=2 and SID=2"), "1");
    EXPECT_EQ(one("select count(*) from dat_1_201003 where VID=9"), "5");
    db.closeDB();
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
