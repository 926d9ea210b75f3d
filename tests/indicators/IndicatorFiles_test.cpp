// Indicator export and import through their commands and their work items: the export file read by
// python, the job rows polled until the work has ended, the validation by our script, the merge into
// the working copy, and every failing end recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "db/CppSQLite3.h"
#include "handlers/CommandTable.h"
#include "indicators/IndicatorExport.h"
#include "indicators/IndicatorImportLoad.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "shell/Startup.h"
#include "support/FaultSweep.h"
#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/Shell.h"
#include "users/UsersFixture.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/TextReplace.h"

namespace {

constexpr const char* kDesc =
    R"([{"typeName":"N","width":"6","orders":"-1","fields":"INDICATOR_ID","name":"id","dot":"0"},)"
    R"({"typeName":"C","width":"20","orders":"1","fields":"CODE","name":"code","dot":"0"},)"
    R"({"typeName":"C","width":"3","orders":"2","fields":"DATA_TYPE","name":"t","dot":"0"},)"
    R"({"typeName":"N","width":"4","orders":"3","fields":"LENGTH","name":"l","dot":"0"},)"
    R"({"typeName":"N","width":"4","orders":"4","fields":"SCALE","name":"s","dot":"0"}])";

constexpr const char* kRelationFile =
    R"({"value":[["1","indicator_id"],["2","layer"],["3","code"],["4","indicator_name"],["5","indicator_guid"],)"
    R"(["6","data_type"],["7","length"],["8","scale"]]})";

class IndicatorFilesTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        ASSERT_EQ(
            Env().compileDB("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values (?,?,?)",
                            {"S1", "集一", kDesc}),
            0);
        ASSERT_EQ(Env().insertDB("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                                 "INDICATOR_NAME, OTHERS, INDICATOR_GUID, LOGIC_TYPE) values "
                                 "('S1', 40, 1, 'A', 1, '甲', '\"C\",\"10\",\"\"', 'GA', 'CCHAR'), "
                                 "('S1', 7, 2, 'B', 2, '乙,丙', '\"N\",\"8\",\"2\"', NULL, 'NFLOAT'), "
                                 "('S1', 41, 3, 'Z', 1, 'z', '', '', ''), "
                                 "('S2', 1, 1, 'A', 1, 'other', '', '', '')"),
                  0);
    }

    static std::string Run(const std::string& command, const std::string& parameter) {
        std::string reply;
        DispatchCommand(command, parameter, reply);
        return reply;
    }

    // Polls until the condition holds (or a minute has passed).
    static bool WaitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    static std::string Job(int model) {
        return Rows("select STATE, EXE_STATE, IMPORT_REPORT from EX_TASK_QUEUE where MODEL_TYPE=" +
                    std::to_string(model));
    }

    std::string WriteImportFile(const std::string& utf8Text, bool gbk) {
        return app.Write("upload/ind.txt", gbk ? ConvertWideToNarrow(utf8Text) : utf8Text);
    }

    std::string ValidateParameter() const {
        return std::string(R"({"iset_code":"S1","iset_name":"集一","separator":"\t","fieldRelation":)") +
               kRelationFile + "}";
    }
    std::string LoadParameter(const std::string& option) const {
        return std::string(R"({"ISET_CODE":"S1","fieldRelation":)") + kRelationFile + R"(,"option":")" +
               option + "\"}";
    }

    // The import work of user 0 in speciality TJ, run on this thread.
    void RunImportWork(const std::string& parameter, bool cancelled = false) {
        CWorkDesc desc;
        desc.SetParameter(parameter);
        desc.SetDbPath(app.Path() + "/DB/tabron.db");
        desc.SetUserId("0");
        desc.SetSpecCode("TJ");
        CImportIndWork work;
        work.keepRunning = cancelled ? 0 : 1;
        work.Run(&desc);
    }

    std::string WorkingCopy() {
        return Rows(
            "select INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, INDICATOR_GUID, OTHERS, LOGIC_TYPE "
            "from IN_INDICATOR2 where ISET_CODE='S1' order by SEQ_NUM");
    }
};

TEST_F(IndicatorFilesTest, ExportWritesTheFileAndEndsItsJob) {
    EXPECT_EQ(Run("indicatorExport_findExportState", "{}"),
              R"({"state":"1","value":{"exe_state":"","state":"0","url":""}})");
    const std::string reply = Run("indicatorExport_exportIndicator", R"({"ISET_CODE":"S1"})");
    const std::string path = app.Path() + "/Export/S1.txt";
    EXPECT_EQ(reply, "{\"state\":\"1\",\"fileUrl\":\"" + path + "\"}");
    ASSERT_TRUE(WaitFor([] { return Job(2) == "10|3|导出成功"; })) << Job(2);
    EXPECT_EQ(Run("indicatorExport_findExportState", "{}"),
              "{\"state\":\"1\",\"value\":{\"state\":\"10\",\"exe_state\":\"3\",\"url\":\"" + path + "\"}}");
    EXPECT_EQ(Run("indicatorExport_getExportInfo", "{}"), R"({"state":"1","value":"导出成功"})");

    // Read by python: rows split on CR LF (none after the last), fields on TAB, text in GBK.
    CTempDir work;
    work.Write("check.py",
               "import sys\n"
               "rows = [l.split(b'\\t') for l in open(sys.argv[1], 'rb').read().split(b'\\r\\n')]\n"
               "rows = [[f.decode('gbk') for f in r] for r in rows]\n"
               "assert rows == [['40','1','A','甲','GA','C','10',''], ['7','2','B','乙,丙','','N','8','2'],"
               " ['41','1','Z','z','','']], rows\n");
    EXPECT_EQ(RunShell("python3 " + work.File("check.py") + " " + path), 0);

    // Cancelled once finished: the row keeps its codes and the file stays until the job is completed.
    EXPECT_EQ(Run("indicatorExport_cancelExport", "{}"), R"({"state":"1","value":"取消成功"})");
    EXPECT_EQ(Job(2), "10|3|导出成功");
    EXPECT_TRUE(std::filesystem::exists(path));

    EXPECT_EQ(Run("indicatorExport_completeExport", "{}"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Job(2), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A set the user is changing lists its working copy on the page, and that is what it exports; a set
// another user is changing exports as it stands.
TEST_F(IndicatorFilesTest, ASetBeingChangedExportsWhatItsPageShows) {
    ASSERT_EQ(Env().insertDB("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME) values ('N1', '新集')"), 0);
    ASSERT_EQ(Env().insertDB("insert into IN_INDICATOR_SET2 (ISET_CODE, ISET_NAME, EDITOR, ISET_CODE_OLD) values "
                             "('N1_W', '新集', 0, 'N1'), ('S1_W', '集一', 9, 'S1')"),
              0);
    ASSERT_EQ(Env().insertDB("insert into IN_INDICATOR2 (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                             "INDICATOR_NAME, OTHERS, INDICATOR_GUID) values "
                             "('N1_W', 2, 2, 'Q2', 1, '乙', '', ''), ('N1_W', 1, 1, 'Q1', 1, '甲', '', 'G1'), "
                             "('S1_W', 5, 1, 'X', 1, '别人的', '', '')"),
              0);
    const struct {
        const char* set;
        const char* lines;
    } cases[] = {
        {"N1", "1\t1\tQ1\t甲\tG1\t\r\n2\t1\tQ2\t乙\t\t"},
        {"S1", "40\t1\tA\t甲\tGA\tC\t10\t\r\n7\t2\tB\t乙,丙\t\tN\t8\t2\r\n41\t1\tZ\tz\t\t"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run("indicatorExport_completeExport", "{}"), R"({"state":"1","value":"成功"})");
        ASSERT_EQ(Run("indicatorExport_exportIndicator", std::string(R"({"iset_code":")") + c.set + "\"}").substr(0, 13),
                  R"({"state":"1",)");
        ASSERT_TRUE(WaitFor([] { return Job(2) == "10|3|导出成功"; })) << Job(2);
        EXPECT_EQ(ReadWholeFile(app.Path() + "/Export/" + c.set + ".txt"), ConvertWideToNarrow(c.lines)) << c.set;
    }
}

TEST_F(IndicatorFilesTest, ExportRefusalsCancelsAndFailuresEndTheirOwnRow) {
    for (const char* bad :
         {R"({})", R"({"iset_code":"../S1"})", R"({"iset_code":"a/b"})", R"({"iset_code":""})",
          // A list or an object is no set code (its text would name a file with line breaks), nor a
          // code no set has.
          R"({"iset_code":["S1","S2"]})", R"({"iset_code":{"a":"S1"}})", R"({"iset_code":"S1\nx"})",
          R"({"iset_code":"NONE"})"})
        EXPECT_EQ(Run("indicatorExport_exportIndicator", bad), R"({"state":"0","value":"传入参数不符要求"})")
            << bad;
    EXPECT_EQ(Job(2), "");
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/Export") &&
                 std::distance(std::filesystem::directory_iterator(app.Path() + "/Export"),
                               std::filesystem::directory_iterator()) > 0);

    // A cancel of a running export ends with the row gone (the work deletes it); one that comes after
    // the work has finished leaves the finished row to the completion.
    ASSERT_EQ(Run("indicatorExport_exportIndicator", R"({"iset_code":"S1"})").substr(0, 13),
              R"({"state":"1",)");
    EXPECT_EQ(Run("indicatorExport_cancelExport", "{}"), R"({"state":"1","value":"取消成功"})");
    EXPECT_TRUE(WaitFor([] { return Job(2).empty() || Job(2) == "10|3|导出成功"; }));
    EXPECT_EQ(Run("indicatorExport_completeExport", "{}"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Job(2), "");
    // Without a work or a finished row, the cancel itself removes a row left behind.
    ASSERT_EQ(InsertTaskRecord(Env(), CTaskKey{"0", kTaskExport, kTaskIndicators, "TJ"}, 2, 1, "x"), 0);
    EXPECT_EQ(Run("indicatorExport_cancelExport", "{}"), R"({"state":"1","value":"取消成功"})");
    EXPECT_EQ(Job(2), "");

    // The work items on this thread: cancelled before the first row, an unwritable file, and a
    // speciality changed after the job began.
    const std::string db = app.Path() + "/DB/tabron.db";
    auto describe = [&](const std::string& output) {
        CWorkDesc desc;
        desc.SetSql("select INDICATOR_ID,OTHERS from IN_INDICATOR where ISET_CODE='S1' order by SEQ_NUM");
        desc.SetOutputFile(output);
        desc.SetSeparator("\t");
        desc.SetDbPath(db);
        desc.commaColumn = 1;
        desc.SetUserId("0");
        desc.SetSpecCode("TJ");
        return desc;
    };
    const CTaskKey key{"0", kTaskExport, kTaskIndicators, "TJ"};
    ASSERT_EQ(InsertTaskRecord(Env(), key, 2, 1, "x"), 0);
    CExportIndWork cancelled;
    cancelled.keepRunning = 0;
    CWorkDesc desc = describe(app.File("c.txt"));
    cancelled.Run(&desc);
    EXPECT_EQ(Job(2), "");
    // A cancelled export leaves no file, whole or begun.
    EXPECT_FALSE(std::filesystem::exists(app.File("c.txt")));
    EXPECT_EQ(ListFolderFilesJson(app.Path()).find("c.txt"), std::string::npos);

    ASSERT_EQ(InsertTaskRecord(Env(), key, 2, 1, "x"), 0);
    CExportIndWork unwritable;
    desc = describe(app.File("none/c.txt"));
    unwritable.Run(&desc);
    EXPECT_EQ(Job(2), "2|4|导出失败");
    ASSERT_EQ(DeleteTaskRecord(Env(), key), 0);

    ASSERT_EQ(InsertTaskRecord(Env(), key, 2, 1, "x"), 0);
    Env().SetSpecCode("GY");
    CExportIndWork moved;
    desc = describe(app.File("m.txt"));
    moved.Run(&desc);
    EXPECT_EQ(Job(2), "10|3|导出成功");
    EXPECT_EQ(ReadWholeFile(app.File("m.txt")), "40\tC\t10\t\r\n7\tN\t8\t2\r\n41\t");
}

// Each statement of the export work failing in turn, as an I/O error and as a full disk: the job never
// stays running. It ends done with its file, or failed (or, cancelled, gone) without one.
TEST_F(IndicatorFilesTest, AnExportWorkNeverLeavesItsRowRunning) {
    const CTaskKey key{"0", kTaskExport, kTaskIndicators, "TJ"};
    const std::string db = app.Path() + "/DB/tabron.db";
    const std::string output = app.File("e.txt");
    for (const bool cancelled : {false, true}) {
        auto runWork = [&](long long failAt, StatementFault kind) {
            std::filesystem::remove(output);
            EXPECT_EQ(DeleteTaskRecord(Env(), key), 0);
            EXPECT_EQ(InsertTaskRecord(Env(), key, 2, 1, output), 0);
            CWorkDesc desc;
            desc.SetSql("select INDICATOR_ID from IN_INDICATOR where ISET_CODE='S1' order by SEQ_NUM");
            desc.SetOutputFile(output);
            desc.SetSeparator("\t");
            desc.SetDbPath(db);
            desc.SetUserId("0");
            desc.SetSpecCode("TJ");
            CExportIndWork work;
            work.keepRunning = cancelled ? 0 : 1;
            ArmStatementFault(db, failAt, kind);
            work.Run(&desc);
            return DisarmStatementFault();
        };
        const long long statements = runWork(0, StatementFault::IoError);
        EXPECT_EQ(Job(2), cancelled ? "" : "10|3|导出成功");
        for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk})
            for (long long k = 1; k <= statements; ++k) {
                runWork(k, kind);
                const std::string job = Job(2);
                SCOPED_TRACE(std::to_string(k) + (cancelled ? " cancelled: " : ": ") + job);
                if (job == "10|3|导出成功")
                    EXPECT_EQ(ReadWholeFile(output), "40\r\n7\r\n41");
                else if (!cancelled || !job.empty())
                    EXPECT_EQ(job, "2|4|导出失败");
                if (job != "10|3|导出成功")
                    EXPECT_FALSE(std::filesystem::exists(output));
            }
    }
}

// Each statement of the import work failing in turn: the job ends done or failed, never running.
TEST_F(IndicatorFilesTest, AnImportWorkNeverLeavesItsRowRunning) {
    const CTaskKey key{"0", kTaskImport, kTaskIndicators, "TJ"};
    const std::string db = app.Path() + "/DB/tabron.db";
    for (const std::string& parameter : {LoadParameter("2"), std::string(R"({"ISET_CODE":"S1"})")}) {
        auto runWork = [&](long long failAt, StatementFault kind) {
            EXPECT_EQ(Env().deleteDB("delete from IN_INDICATOR2; delete from IN_INDICATOR_SET2"), 0);
            EXPECT_EQ(DeleteTaskRecord(Env(), key), 0);
            EXPECT_EQ(InsertTaskRecord(Env(), key, 1, 1, "f"), 0);
            EXPECT_EQ(
                Env().insertDB("drop table if exists IN_INDICATOR_IMP_0; create table IN_INDICATOR_IMP_0 "
                               "(CODE VARCHAR(20))"),
                0);
            ArmStatementFault(db, failAt, kind);
            RunImportWork(parameter);
            return DisarmStatementFault();
        };
        const long long statements = runWork(0, StatementFault::IoError);
        const std::string faultFree = Job(1);
        for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk})
            for (long long k = 1; k <= statements; ++k) {
                runWork(k, kind);
                EXPECT_TRUE(Job(1) == faultFree || Job(1) == "5|4|指标导入报告: 从临时表导至目标表失败")
                    << k << " " << parameter << ": " << Job(1);
            }
    }
}

// Bytes this process has read so far (all its threads), from /proc.
long long BytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// The preview reads only the lines it shows, from files far larger than they: a line longer than
// 64 KiB is cut (at a character) and ends the preview, a preview ends at 4 MiB, each with a message.
TEST_F(IndicatorFilesTest, ThePreviewReadsOnlyTheLinesItShows) {
    std::string longLine;
    for (int i = 0; i < 100000; ++i)
        longLine += "中";
    std::string cut;
    for (int i = 0; i < 65536 / 3; ++i)
        cut += "中";
    std::string shortLines;
    for (int i = 0; i < 5000; ++i)
        shortLines += std::string(1023, 'a') + "\n";
    struct Case {
        std::string what, text, maxCount, value, message;
    };
    const Case cases[] = {
        {"a long first line, then no line break at all", longLine + "\nA\t甲\n", "5", "[\"" + cut + "\"]",
         "第1行超过65536字节，只显示前65536字节，其后的行不再显示"},
        {"a long line after short ones", "A\t甲\r\nB\t乙\n" + longLine, "5",
         "[\"A\\t甲\",\"B\\t乙\",\"" + cut + "\"]",
         "第3行超过65536字节，只显示前65536字节，其后的行不再显示"},
        {"more lines asked for than 4 MiB hold", shortLines, "1000000", "",
         "预览超过4194304字节，其后的行不再显示"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeros without a line break fill the file up to 256 MiB.
        const std::string file = app.Write("upload/big.txt", c.text);
        std::filesystem::resize_file(file, 256LL << 20);
        ASSERT_EQ(Run("indicatorImport_loadFile", "{\"file\":\"" + file + "\"}"),
                  R"({"state":"1","value":"成功"})");
        const long long before = BytesReadByProcess();
        const std::string reply = Run("indicatorImport_findData", "{\"MAXCOUNT\":\"" + c.maxCount + "\"}");
        const long long read = BytesReadByProcess() - before;
        ASSERT_GE(before, 0);
        EXPECT_LT(read, 8LL << 20);
        std::string message, value;
        EXPECT_TRUE(GetJsonPathValue(message, "message#", reply, 1)) << reply.substr(0, 200);
        EXPECT_EQ(message, c.message);
        if (!c.value.empty()) {
            EXPECT_EQ(reply, "{\"state\":\"1\",\"file\":\"" + file + "\",\"value\":" + c.value +
                                 ",\"message\":\"" + c.message + "\"}");
        } else {
            RowList lines;
            ASSERT_TRUE(GetJsonPathValue(value, "value#", reply, 1));
            ASSERT_TRUE(ParseJsonRows(lines, value));
            // The line that reaches 4 MiB is the last one: 4101 lines of 1023 bytes.
            EXPECT_EQ(lines.size(), 4101u);
        }
        ASSERT_EQ(Run("indicatorImport_completeImport", "{}"), R"({"state":"1","value":"成功"})");
    }
}

TEST_F(IndicatorFilesTest, AGoodFileIsValidatedAndMergedIntoTheWorkingCopy) {
    EXPECT_EQ(Run("indicatorImport_findImportStatus", "{}"),
              R"({"state":"1","value":{"exe_state":"-1","state":"-1" }})");
    EXPECT_EQ(Run("indicatorImport_loadFile", R"({"file":"/nowhere/x.txt"})"),
              R"({"state":"0","value":"上传文件错误"})");
    // The file comes in the system code page, as the export writes it.
    const std::string file = WriteImportFile(
        "9\t1\tA\t甲新\tGA2\tC\t12\t\r\n"
        "8\t2\tB\t乙\"引\"\t\tN\t8\t2\r\n"
        "3\t1\tNEW\t新\t\t\t\t\r\n",
        true);
    ASSERT_EQ(Run("indicatorImport_loadFile", "{\"file\":\"" + file + "\"}"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Run("indicatorImport_findData", R"({"MAXCOUNT":"2"})"),
              "{\"state\":\"1\",\"file\":\"" + file +
                  "\",\"value\":[\"9\\t1\\tA\\t甲新\\tGA2\\tC\\t12\\t\","
                  "\"8\\t2\\tB\\t乙\\\"引\\\"\\t\\tN\\t8\\t2\"]}");
    EXPECT_EQ(Run("indicatorImport_findData", R"({"MAXCOUNT":"0"})"),
              "{\"state\":\"1\",\"file\":\"" + file + "\",\"value\":[]}");
    EXPECT_EQ(Run("indicatorImport_setSeparator", "{}"), R"({"value":"设置成功","state":"1"})");

    EXPECT_EQ(Run("indicatorImport_validateData", ValidateParameter()),
              R"({"state":"1","value":"验证数据成功!"})");
    // The accepted choices are kept for the next import.
    EXPECT_EQ(Run("indicatorImport_findImportSetting", "{}"),
              R"({"state":"1","value":{"relation":[["1","INDICATOR_ID"],["2","LAYER"],["3","CODE"],)"
              R"(["4","INDICATOR_NAME"],["5","INDICATOR_GUID"],["6","DATA_TYPE"],["7","LENGTH"],)"
              R"(["8","SCALE"]],"separator":"\t"}})");
    EXPECT_EQ(Rows("select ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, INDICATOR_GUID, "
                   "LOGIC_TYPE, "
                   "OTHERS from IN_INDICATOR_IMP_0 order by rowid"),
              "S1|9|1|A|1|甲新|GA2|CCHAR|\"C\",\"12\",\"\"; S1|8|2|B|2|乙\"引\"||NFLOAT|\"N\",\"8\",\"2\"; "
              "S1|3|3|NEW|1|新|||\"\",\"\",\"\"");
    EXPECT_EQ(Job(1), "1|1|");
    // A restart of the program between validation and loading leaves the job waiting to be loaded.
    EndInterruptedWork();
    EXPECT_EQ(Job(1), "1|1|");

    ASSERT_EQ(Run("indicatorImport_loadData", LoadParameter("1")), R"({"state":"1","value":"成功"})");
    ASSERT_TRUE(WaitFor([] { return Job(1) != "1|1|"; }));
    EXPECT_EQ(Job(1), "10|3|指标导入报告:导入目标集编码:S1 导入成功");
    // A and B keep their ids, Z is gone, NEW gets the largest id left (40) plus its row number (3).
    EXPECT_EQ(WorkingCopy(),
              "40|1|A|1|甲新|GA2|\"C\",\"12\",\"\"|CCHAR; 7|2|B|2|乙\"引\"||\"N\",\"8\",\"2\"|NFLOAT; "
              "43|3|NEW|1|新||\"\",\"\",\"\"|");
    EXPECT_EQ(Rows("select EDITOR, ISET_CODE_OLD from IN_INDICATOR_SET2"), "0|S1");
    EXPECT_EQ(Rows("select count(*) from IN_INDICATOR2 where ISET_CODE<>'S1'"), "0");
    EXPECT_EQ(Rows("select name from sqlite_master where name like 'IN_INDICATOR_IMP%'"), "");
    EXPECT_EQ(Run("indicatorImport_completeImport", "{}"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Job(1), "");
}

// Each refused line is named by its number as an editor shows it: after a byte-order mark, with CR LF or
// LF, a blank line counted.
TEST_F(IndicatorFilesTest, RejectedLinesAreNamedAndRefuseTheLoad) {
    const std::string file = WriteImportFile(
        "\xEF\xBB\xBF" "1\t1\tA\t甲\t\tC\t10\t\r\n"
        "2\t0\tB\t乙\t\t\t\t\n"
        "3\t1\tA\t\t\t\t\t\r\n"
        "4\t1\tD\t丁\t\tC\t10\t2\n"
        "5\t1\tE\t戊\t\tABCD\t\t\n"
        "6\t1\tF\t己\t\tN\t8\t12345\n"
        "\r\n"
        "7\tx\tG\t庚\t\tN\t99\t\n",
        false);
    ASSERT_EQ(Run("indicatorImport_loadFile", "{\"file\":\"" + file + "\"}"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Run("indicatorImport_validateData", ValidateParameter()),
              R"({"state":"1","value":"验证通过"})");
    EXPECT_EQ(Job(1), "3|4|导入失败：导入文件中的数据不合法或者列匹配错误，具体请查阅错误信息文件");
    const std::string info = Run("indicatorImport_getImportInfo", "{}");
    const std::string errorFile = ReadJsonPathText(info, "value#filepath#");
    ASSERT_FALSE(errorFile.empty()) << info;
    const std::string errors = ReadWholeFile(errorFile);
    for (const char* line :
         {"2\t层次号", "3\t指标名称为空；指标编码与第1行重复", "4\t数据类型为C时不允许输入小数位！",
          "5\tDATA_TYPE的长度超过3", "6\tSCALE的长度超过4", "8\t层次号"})
        EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
    EXPECT_EQ(errors.find("1\t"), std::string::npos) << errors;
    EXPECT_EQ(Run("indicatorImport_loadData", LoadParameter("1")), R"({"state":"0","value":"失败"})");
    EXPECT_EQ(Run("indicatorImport_cancelImport", "{}"), R"({"state":"1","value":"取消成功"})");
    EXPECT_EQ(Job(1), "");
}

// A line holding a zero byte anywhere, in a column read or not, is a rejected line, which refuses the
// load: no indicator is stored with one, and no line is cut at one or skipped for one. A file of zeros
// (what a cut download leaves) is one such line.
TEST_F(IndicatorFilesTest, ALineHoldingAZeroByteIsRejected) {
    const std::string zero(1, '\0');
    struct Case {
        std::string text;
        bool gbk;
        const char* line;  // the one rejected line, for its zero byte among its reasons
    };
    const Case cases[] = {
        {std::string(1 << 20, '\0'), false, "1"},
        {"1\t1\tA\t甲" + zero + "乙\t\t\t\t\n2\t1\tB\t乙\t\t\t\t\n", false, "1"},
        {"1\t1\tA\t甲" + zero + "乙\t\t\t\t\n", true, "1"},
        {"1\t1\tA\t甲\t\t\t\t\n" + zero + "2\t1\tB\t乙\t\t\t\t\n", false, "2"},
        {"1\t1\tA\t甲\t\t\t\t\t" + zero + "\n", false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + std::string(" ") + std::to_string(c.text.size()));
        const std::string file = WriteImportFile(c.text, c.gbk);
        ASSERT_EQ(Run("indicatorImport_loadFile", "{\"file\":\"" + file + "\"}"),
                  R"({"state":"1","value":"成功"})");
        EXPECT_EQ(Run("indicatorImport_validateData", ValidateParameter()),
                  R"({"state":"1","value":"验证通过"})");
        EXPECT_EQ(Job(1), "3|4|导入失败：导入文件中的数据不合法或者列匹配错误，具体请查阅错误信息文件");
        const std::string errorFile =
            ReadJsonPathText(Run("indicatorImport_getImportInfo", "{}"), "value#filepath#");
        const std::string errors = ReadWholeFile(errorFile);
        EXPECT_EQ(errors.rfind(c.line + std::string("\t"), 0), 0u) << errors;
        EXPECT_NE(errors.find("内容含有控制字符"), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(Run("indicatorImport_loadData", LoadParameter("1")), R"({"state":"0","value":"失败"})");
        EXPECT_EQ(Run("indicatorImport_cancelImport", "{}"), R"({"state":"1","value":"取消成功"})");
    }
}

TEST_F(IndicatorFilesTest, ValidationRefusals) {
    EXPECT_EQ(Run("indicatorImport_validateData", R"({"iset_code":""})"),
              R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(Run("indicatorImport_validateData", ValidateParameter()),
              R"({"state":"0","value":"没有导入任务！"})");
    ASSERT_EQ(Env().insertDB(
                  "insert into IN_INDICATOR_SET2 (ISET_CODE, ISET_CODE_OLD, EDITOR) values ('S1','S1','9')"),
              0);
    EXPECT_EQ(Run("indicatorImport_validateData", ValidateParameter()),
              R"({"state":"0","value":"指标集已被别人修改！"})");
    EXPECT_EQ(Run("indicatorImport_findImportSetting", "{}"), R"({"state":"0","value":"失败"})");
    EXPECT_EQ(Run("indicatorImport_findDataCount", "{}"), R"({"state":"0","value":"失败"})");
    // The setting is embedded when it is JSON; the count reads the level initialisation's table.
    ASSERT_EQ(Env().insertDB(
                  "insert into TASK_STATUS values ('baseMetadata_importIndicator', '0', '', '{\"a\":1}');"
                  "create table IN_INDICATOR_TEMPT (X); insert into IN_INDICATOR_TEMPT values (1), (2)"),
              0);
    EXPECT_EQ(Run("indicatorImport_findImportSetting", "{}"), R"({"state":"1","value":{"a":1}})");
    EXPECT_EQ(Run("indicatorImport_findDataCount", ""), R"({"state":"1","value":"2"})");
}

TEST_F(IndicatorFilesTest, TheImportWorkRecordsEveryEnd) {
    const CTaskKey key{"0", kTaskImport, kTaskIndicators, "TJ"};
    auto makeTable = [&] {
        ASSERT_EQ(Env().insertDB(
                      "drop table if exists IN_INDICATOR_IMP_0; create table IN_INDICATOR_IMP_0 as select "
                      "ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, INDICATOR_GUID, "
                      "LOGIC_TYPE, OTHERS from IN_INDICATOR where ISET_CODE='S2'"),
                  0);
    };
    // Option "2": success, the copy as checked out, the table dropped.
    ASSERT_EQ(InsertTaskRecord(Env(), key, 1, 1, "f"), 0);
    makeTable();
    RunImportWork(LoadParameter("2"));
    EXPECT_EQ(Job(1), "10|3|指标导入报告:导入目标集编码:S1 导入成功");
    const std::string checkedOut = WorkingCopy();
    EXPECT_EQ(checkedOut.substr(0, 9), "40|1|A|1|");
    EXPECT_EQ(Rows("select count(*) from sqlite_master where name='IN_INDICATOR_IMP_0'"), "0");
    ASSERT_EQ(DeleteTaskRecord(Env(), key), 0);

    // A failing merge (its table is gone) leaves the copy as it was and records 5/4.
    ASSERT_EQ(InsertTaskRecord(Env(), key, 1, 1, "f"), 0);
    RunImportWork(LoadParameter("1"));
    EXPECT_EQ(Job(1), "5|4|指标导入报告: 从临时表导至目标表失败");
    EXPECT_EQ(WorkingCopy(), checkedOut);
    ASSERT_EQ(DeleteTaskRecord(Env(), key), 0);

    // A parameter without its keys is a failed job too, not a job left waiting.
    ASSERT_EQ(InsertTaskRecord(Env(), key, 1, 1, "f"), 0);
    RunImportWork(R"({"ISET_CODE":"S1"})");
    EXPECT_EQ(Job(1), "5|4|指标导入报告: 从临时表导至目标表失败");
    ASSERT_EQ(DeleteTaskRecord(Env(), key), 0);

    // Cancelled before it began: the row goes, nothing is merged.
    ASSERT_EQ(InsertTaskRecord(Env(), key, 1, 1, "f"), 0);
    makeTable();
    RunImportWork(LoadParameter("1"), true);
    EXPECT_EQ(Job(1), "");
    EXPECT_EQ(WorkingCopy(), checkedOut);

    // None of the file's codes: the copy is emptied and takes the file's rows and ids.
    ASSERT_EQ(InsertTaskRecord(Env(), key, 1, 1, "f"), 0);
    ASSERT_EQ(Env().updateDB("update IN_INDICATOR_IMP_0 set CODE='Q'"), 0);
    RunImportWork(LoadParameter("1"));
    EXPECT_EQ(Job(1), "10|3|指标导入报告:导入目标集编码:S1 导入成功");
    EXPECT_EQ(WorkingCopy(), "1|1|Q|1|other|||");
}

// Background imports and a client saving at once: each side waits for the other's write transaction
// rather than failing at its first write after a read, so every job and every save succeeds.
TEST_F(IndicatorFilesTest, ImportsAndSavesRunningAtOnceAllSucceed) {
    constexpr int kImports = 12;
    const std::string db = app.Path() + "/DB/tabron.db";
    for (int user = 0; user < kImports; ++user) {
        const std::string u = std::to_string(user);
        ASSERT_EQ(InsertTaskRecord(Env(), {u, kTaskImport, kTaskIndicators, "TJ"}, 1, 1, "f"), 0);
        ASSERT_EQ(Env().insertDB("create table IN_INDICATOR_IMP_" + u +
                                 " as select ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, "
                                 "INDICATOR_GUID, LOGIC_TYPE, OTHERS from IN_INDICATOR where ISET_CODE='S1'"),
                  0);
    }
    std::atomic<bool> importing{true};
    std::thread imports([&] {
        for (int user = 0; user < kImports; ++user) {
            CWorkDesc desc;
            desc.SetParameter(LoadParameter("1"));
            desc.SetDbPath(db);
            desc.SetUserId(std::to_string(user));
            desc.SetSpecCode("TJ");
            CImportIndWork work;
            work.keepRunning = 1;
            work.Run(&desc);
        }
        importing = false;
    });
    int saves = 0;
    std::string refused;
    while (importing.load() || saves < 50) {
        const std::string reply = Run("reportStat_saveWatchIndicator",
                                      R"({"form_id":")" + std::to_string(saves % 7) + R"(","stru":"{\"n\":)" +
                                          std::to_string(saves) + R"(}"})");
        if (reply.find(R"("state":"1")") == std::string::npos && refused.empty())
            refused = reply;
        ++saves;
    }
    imports.join();
    EXPECT_EQ(refused, "");
    EXPECT_EQ(Rows("select count(*) from EX_TASK_QUEUE where STATE=10 and EXE_STATE=3"),
              std::to_string(kImports));
    EXPECT_EQ(Rows("select count(*) from RE_STATISTIC_INSPECT"), "7");
}

// The kinds of file fault, each at every call of its class that a fault-free run makes.
const IoFaultKind kIoFaultKinds[] = {IoFaultKind::ReadError, IoFaultKind::ShortRead, IoFaultKind::WriteError,
                                     IoFaultKind::FullDisk};

// Every read and write of the export work's file failing in turn (and a read of it cut short): the job
// ends done with the whole file, or failed with no file at its name and nothing left beside it.
TEST_F(IndicatorFilesTest, AnExportWorkUnderFileFaultsEndsWholeOrWithoutAFile) {
    ASSERT_EQ(Env().insertDB("with recursive n(i) as (select 1 union all select i+1 from n where i<4000) "
                             "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                             "INDICATOR_NAME, OTHERS, INDICATOR_GUID, LOGIC_TYPE) select 'S1', 100+i, 10+i, "
                             "'K'||i, 1, '指标'||i, '\"C\",\"20\",\"\"', 'G'||i, 'CCHAR' from n"),
              0);
    const CTaskKey key{"0", kTaskExport, kTaskIndicators, "TJ"};
    const std::string output = app.Path() + "/Export/S1.txt";
    std::filesystem::create_directories(app.Path() + "/Export");
    auto runWork = [&](IoFaultKind kind, long long failAt, CIoCallCounts* counts) {
        std::filesystem::remove(output);
        EXPECT_EQ(DeleteTaskRecord(Env(), key), 0);
        EXPECT_EQ(InsertTaskRecord(Env(), key, 2, 1, output), 0);
        CWorkDesc desc;
        desc.SetSql(
            "select INDICATOR_ID,LAYER,CODE,INDICATOR_NAME,INDICATOR_GUID,OTHERS from IN_INDICATOR "
            "where ISET_CODE='S1' order by SEQ_NUM");
        desc.SetOutputFile(output);
        desc.SetSeparator("\t");
        desc.SetDbPath(app.Path() + "/DB/tabron.db");
        desc.commaColumn = 5;
        desc.SetUserId("0");
        desc.SetSpecCode("TJ");
        CExportIndWork work;
        work.keepRunning = 1;
        CIoFault fault(kind, failAt);
        work.Run(&desc);
        if (counts)
            *counts = CountIoCalls();
        return HasIoFaultFired();
    };
    CIoCallCounts counts;
    runWork(IoFaultKind::ReadError, 0, &counts);
    ASSERT_EQ(Job(2), "10|3|导出成功");
    const std::string whole = ReadWholeFile(output);
    ASSERT_GT(whole.size(), 128u * 1024);
    ASSERT_GT(counts.writes, 3);
    for (IoFaultKind kind : kIoFaultKinds)
        for (long long k = 1; k <= counts.Of(kind); ++k) {
            const bool fired = runWork(kind, k, nullptr);
            const std::string job = Job(2);
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at " + std::to_string(k) + ": " + job);
            EXPECT_TRUE(fired);
            if (job == "10|3|导出成功") {
                EXPECT_EQ(ReadWholeFile(output), whole);
            } else {
                EXPECT_EQ(job, "2|4|导出失败");
                EXPECT_FALSE(std::filesystem::exists(output));
            }
            EXPECT_EQ(ListFolderFilesJson(app.Path() + "/Export"),
                      job == "10|3|导出成功" ? "[\"S1.txt\"]" : "");
        }
}

// The preview of a file spanning several reads, every read failing in turn or cut short: the preview
// fails ("上传文件错误"), never shows fewer lines as if the file ended there.
TEST_F(IndicatorFilesTest, APreviewUnderReadFaultsFailsOrShowsEveryLine) {
    std::string text;
    std::string shown;
    for (int i = 1; i <= 5000; ++i) {
        const std::string line =
            std::to_string(i) + "\t1\tC" + std::to_string(i) + "\t指标名称" + std::to_string(i);
        text += ConvertWideToNarrow(line) + "\r\n";
        shown += (i > 1 ? "\",\"" : "") + ReplaceAllText(line, "\t", "\\t");
    }
    const std::string file = app.Write("upload/ind.txt", text);
    ASSERT_GT(text.size(), 128u * 1024);
    ASSERT_EQ(Run("indicatorImport_loadFile", "{\"file\":\"" + file + "\"}"),
              R"({"state":"1","value":"成功"})");
    std::string reply;
    std::string found;
    for (const CSweepFinding& finding :
         SweepIoFaults([] { return Run("indicatorImport_findData", R"({"MAXCOUNT":"6000"})"); }, reply))
        found += finding.what + "\n";
    EXPECT_EQ(found, "");
    EXPECT_EQ(reply, "{\"state\":\"1\",\"file\":\"" + file + "\",\"value\":[\"" + shown + "\"]}");
}

}  // namespace

// What the dictionary's commands take comes back whole through the indicator file, exported and imported
// into a set of its own: separators and quotes in a name or an extra value, blanks around a name, empty
// extras, the widest code; a character the system code page lacks makes the file UTF-8. A TAB or line
// end, which no line of the file can carry, is refused where it is typed.
TEST_F(IndicatorFilesTest, WhatTheCommandsTakeComesBackThroughTheFile) {
    constexpr const char* kRemarkDesc =
        R"([{"typeName":"C","width":"20","orders":"1","fields":"CODE","name":"c","dot":"0"},)"
        R"({"typeName":"C","width":"40","orders":"2","fields":"REMARK","name":"备注","dot":"0"},)"
        R"({"typeName":"C","width":"3","orders":"3","fields":"DATA_TYPE","name":"t","dot":"0"},)"
        R"({"typeName":"N","width":"4","orders":"4","fields":"LENGTH","name":"l","dot":"0"},)"
        R"({"typeName":"N","width":"4","orders":"5","fields":"SCALE","name":"s","dot":"0"}])";
    constexpr const char* kRemarkRelation =
        R"({"value":[["1","indicator_id"],["2","layer"],["3","code"],["4","indicator_name"],)"
        R"(["5","indicator_guid"],["6","remark"],["7","data_type"],["8","length"],["9","scale"]]})";
    const struct {
        const char* code;
        const char* name;
        const char* guid;
        const char* remark;
        const char* type;  // DATA_TYPE, LENGTH, SCALE as the page sends them
    } values[] = {
        {"A1", "甲,乙", "GA", "a,b", R"("C","50","")"},
        {"A2", "say \"hi\"", "", "\"quoted\"", R"("N","18","2")"},
        {"A3", "　　其中：丙", "", "C:\\dir\\", R"("N","18","")"},
        {"A4", " 前后空格 ", "", "", R"("","","")"},
        {"A5", "表\\丁", "", "'单引号';--", R"("C","50","")"},
        {"ABCDEFGHIJKLMNOPQRST", "最宽编码", "G0123456789012345678", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
         R"("C","50","")"},
    };
    for (const char* set : {"R", "R2", "R3"})
        ASSERT_EQ(Env().compileDB("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values (?,?,?)",
                                  {set, set, kRemarkDesc}),
                  0);
    const auto others = [](const std::string& remark, const std::string& type) {
        return QuoteJsonText(remark) + "," + type;
    };
    const auto create = [&](const std::string& code, const std::string& name, const std::string& guid,
                            const std::string& otherValues, int seq) {
        return Run("indicator_createIndicator",
                   "{\"iset_code\":\"R\",\"INDICATOR_ID\":\"\",\"OTHERS\":" + QuoteJsonText(otherValues) +
                       ",\"code\":" + QuoteJsonText(code) + ",\"INDICATOR_NAME\":" + QuoteJsonText(name) +
                       ",\"seq_num\":\"" + std::to_string(seq) + "\",\"indicator_guid\":" + QuoteJsonText(guid) +
                       ",\"LAYER\":\"1\"}");
    };
    int seq = 0;
    for (const auto& v : values)
        ASSERT_EQ(create(v.code, v.name, v.guid, others(v.remark, v.type), ++seq),
                  R"({"state":"1","value":"添加成功"})")
            << v.name;

    const struct {
        const char* code;
        const char* name;
        const char* guid;
        const char* remark;
        const char* refusal;
    } refused[] = {
        {"T1", "制表\t符", "", "", "指标名称不能含制表符或换行符"},
        {"T2", "换行\n", "", "", "指标名称不能含制表符或换行符"},
        {"T3", "回车", "", "a\r\nb", "扩展列的值不能含制表符或换行符"},
        {"T\t4", "编码", "", "", "指标编码不能含制表符或换行符"},
        {"T5", "统一", "G\t5", "", "统一编码不能含制表符或换行符"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(create(r.code, r.name, r.guid, others(r.remark, R"("","","")"), 1),
                  "{\"state\":\"0\",\"value\":\"" + std::string(r.refusal) + "\"}")
            << r.name;
    EXPECT_EQ(Run("indicator_modifyIndicator",
                  R"({"OLD_ISET_CODE":"R","OLD_INDICATOR_ID":"1","ISET_CODE":"R","INDICATOR_ID":"1","OTHERS":"\"\",\"\",\"\",\"\"","CODE":"A1","INDICATOR_NAME":"改\t名","seq_num":"1","layer":"1","indicator_guid":"GA"})"),
              R"({"state":"0","value":"指标名称不能含制表符或换行符"})");

    // Exported and imported into a set of its own: the same rows, values and order.
    const auto roundTrip = [&](const std::string& target, bool utf8) {
        ASSERT_EQ(Run("indicatorExport_completeExport", "{}"), R"({"state":"1","value":"成功"})");
        ASSERT_EQ(Run("indicatorExport_exportIndicator", R"({"iset_code":"R"})").substr(0, 13), R"({"state":"1",)");
        ASSERT_TRUE(WaitFor([] { return Job(2) == "10|3|导出成功"; })) << Job(2);
        const std::string path = app.Path() + "/Export/R.txt";
        EXPECT_EQ(ReadWholeFile(path).rfind("\xEF\xBB\xBF", 0) == 0, utf8);
        ASSERT_EQ(Run("indicatorImport_loadFile", "{\"file\":" + QuoteJsonText(path) + "}"),
                  R"({"state":"1","value":"成功"})");
        ASSERT_EQ(Run("indicatorImport_validateData",
                      "{\"iset_code\":\"" + target + R"(","iset_name":"R2","separator":"\t","fieldRelation":)" +
                          kRemarkRelation + "}"),
                  R"({"state":"1","value":"验证数据成功!"})")
            << Run("indicatorImport_getImportInfo", "{}");
        ASSERT_EQ(Run("indicatorImport_loadData", "{\"ISET_CODE\":\"" + target + R"(","fieldRelation":)" +
                                                      kRemarkRelation + R"(,"option":"1"})"),
                  R"({"state":"1","value":"成功"})");
        ASSERT_TRUE(WaitFor([] { return Job(1) != "1|1|"; }));
        EXPECT_EQ(Job(1), "10|3|指标导入报告:导入目标集编码:" + target + " 导入成功");
        ASSERT_EQ(Run("indicatorImport_completeImport", "{}"), R"({"state":"1","value":"成功"})");
        const std::string read = "select INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, INDICATOR_GUID, "
                                 "OTHERS, LOGIC_TYPE from IN_INDICATOR2 where ISET_CODE=";
        EXPECT_EQ(Rows(read + "'" + target + "' order by SEQ_NUM"), Rows(read + "'R' order by SEQ_NUM"));
    };
    roundTrip("R2", false);
    EXPECT_EQ(Rows("select count(*) from IN_INDICATOR2 where ISET_CODE='R2'"), std::to_string(seq));
    // A name the system code page cannot hold.
    ASSERT_EQ(create("E1", "笑😀", "", others("€ and 😀", R"("","","")"), ++seq), R"({"state":"1","value":"添加成功"})");
    roundTrip("R3", true);
}
