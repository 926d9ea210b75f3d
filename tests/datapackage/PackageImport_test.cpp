// A package exported from one program folder and imported into another set up the same way, in both
// import modes; the validation options; and the packages and requests that must change nothing.

#include "datapackage/PackageImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <utility>

#include "datapackage/PackageExport.h"
#include "datapackage/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "onetable/ExportTasks.h"
#include "shell/PageBridge.h"
#include "support/EachStatementFault.h"
#include "support/OperationLog.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/TestReads.h"
#include "support/UnzipLimits.h"
#include "util/Files.h"

namespace fs = std::filesystem;

namespace {

// Every stored cell of the period as "form type|code|level|sid|xid|yid|val", through the sqlite3 shell.
std::string StoreCells(const std::string& app) {
    std::string out;
    EXPECT_EQ(
        RunShell(
            "sqlite3 '" + app +
                "/DB/tabron.db' \"select r.TAB_TYPE_ID,r.RPT_CODE,r.MGT_LEVEL,d.SID,d.XID,"
                "d.YID,d.VAL from RI_1 r join (select * from DA_1_CCHAR union all select * from DA_1_NINT "
                "union "
                "all select * from DA_1_NFLOAT) d on d.VID=r.VID union all select r.TAB_TYPE_ID,r.RPT_CODE,"
                "r.MGT_LEVEL,d.SID,d.XID,d.YID,d.VAL from RI_2 r join (select * from DA_2_CCHAR union all "
                "select * from DA_2_NINT) d on d.VID=r.VID order by 1,2,4,5,6\"",
            &out),
        0);
    return out;
}

// The store after the fixture's package of level 11 is imported: the source's cells as typed, U009
// refused (its main report is missing) and the row-code cells completed.
const std::string kRoundTripCells =
    "1|U001|11|0|0|1|U001\n1|U001|11|0|0|2|1\n1|U001|11|0|0|3|202401\n1|U001|11|0|0|4|11\n1|U001|11|1|20|"
    "0|R1\n"
    "1|U001|11|1|20|10|中文名称\n"
    "1|U001|11|1|20|11|5\n1|U001|11|1|20|12|2.5\n1|U001|11|2|1|0|F1\n1|U001|11|2|1|10|甲\n1|U001|11|2|1|"
    "11|7\n"
    "1|U002|1101|0|0|1|U002\n1|U002|1101|0|0|2|1\n1|U002|1101|0|0|3|202401\n1|U002|1101|0|0|4|1101\n"
    "1|U002|1101|1|20|0|R1\n1|U002|1101|1|20|10|乙单位\n1|U002|1101|1|20|11|-3\n1|U002|1101|1|20|12|0."
    "125\n"
    "2|U001|11|0|0|1|U001\n2|U001|11|0|0|2|2\n2|U001|11|0|0|3|202401\n2|U001|11|0|0|4|11\n2|U001|11|1|20|"
    "0|R1\n"
    "2|U001|11|1|20|11|3\n2|U001|11|1|21|0|R2\n2|U001|11|1|21|11|4\n";

class PackageImportTest : public testing::Test {
  protected:
    // Exports M1 and S1 of level 11 from a source folder into `package`; answers the source's cells.
    void SetUp() override { SetUpWithRules(""); }
    // Both folders hold the fixture's rules, changed alike by `rules`.
    void SetUpWithRules(const std::string& rules) {
        ASSERT_NO_FATAL_FAILURE(
            ExportSourcePackage(R"(["1","202401","11",""],["2","202401","11",""])", package, rules));
        target = std::make_unique<CFreshEnv>();
        ASSERT_EQ(target->startupFailure, "");
        SetUpPackageForms();
        if (!rules.empty())
            RunAll({rules});
        CGSysEnv& env = GetSysEnv();
        env.prefs.suportedVerId_Data = "v0, v1";
        env.prefs.isVerifyIndWhenImp = true;
        RunAll(
            {R"(insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, '{"field":["form_id"],"value":[["1"],["2"]]}'))"});
        env.SetUserRoleId("1");
    }
    void TearDown() override { target.reset(); }

    std::string Run(const std::string& command, const std::string& parameter) {
        std::string reply;
        DispatchCommand(command, parameter, reply);
        return reply;
    }
    std::string Import(const std::string& mode, const std::string& mainSettings,
                       const std::string& subSettings) {
        return Run("dataImport_importData",
                   R"({"task_id":"1","import_mode":")" + mode +
                       R"(","tabs":{"field":[["a"]],"value":[["1","S1","202401","11",")" + subSettings +
                       R"("],["0","M1","202401","11",")" + mainSettings + R"("]]}})");
    }
    std::string TargetApp() const { return target->app.Path(); }
    std::string Cell(const std::string& sql) {
        RowList rows = ReadRows(GetSysEnv(), sql);
        return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
    }

    CTempDir outside;
    const std::string package = outside.Path() + "/统计_pkg.zip";
    std::unique_ptr<CFreshEnv> target;
};

TEST_F(PackageImportTest, RoundTripInBothModes) {
    EXPECT_EQ(
        Run("dataImport_loadFile", R"({"file":")" + package + R"(","file_type":"5"})"),
        R"({"state":"1","value":"任务创建成功","submit_man":"system","submit_level":"11","task_id":"1"})");
    const std::string describe = Run("dataImport_findDescribe", R"({"task_id":1})");
    EXPECT_NE(
        describe.find(
            R"("value":[["M1","主表","202401","11","M1","主表","202401","TM","2","1"],["S1","子表","202401","11","S1","子表","202401","TS","2","2"]])"),
        std::string::npos)
        << describe;
    EXPECT_NE(describe.find(R"("desc":"第一批")"), std::string::npos);

    ASSERT_TRUE(TellsItsJob(Import("1", ImportSettings("1", "1"), ImportSettings("1", "1"))));
    // The sub report U009 has no main report; rows with values but no row-code cell get one.
    const std::string expected = kRoundTripCells;
    EXPECT_EQ(StoreCells(TargetApp()), expected);
    EXPECT_EQ(
        Cell(
            "select group_concat(VID) from (select VID from RI_1 union all select VID from RI_2 order by 1)"),
        "1,2,3");
    EXPECT_EQ(Cell("select MAX_VALUE from KM_VID"), "3");
    EXPECT_EQ(Cell("select group_concat(RPT_CODE) from T_PriUni_Err_1_S1"), "U009");
    // U009 was refused: the job list says 3 of the package's 4 reports went in, and which were not.
    EXPECT_EQ(Cell("select STATE||','||EXE_STATE||','||EXC_REPORT from EX_TASK_QUEUE where TASK_ID=1"),
              "10,5,导入3/4张报表；未导入：子表（S1）：1张报表未通过校验");
    // The same through the list the job page reads.
    RunAll(
        {"insert into US_USER (USR_ID, LOGIN_NAME, MGT_LEVEL) select 0, 'system', '11' where not exists "
         "(select 1 from US_USER where USR_ID=0)",
         "update EX_TASK_QUEUE set USR_ID=0 where TASK_ID=1"});
    GetSysEnv().SetCurrentUserID("0");
    const std::string jobs = Run("oneTabImport_findTaskList", R"({"field":[["task_id"]]})");
    EXPECT_NE(jobs.find(R"("5","10","导入3/4张报表；未导入：子表（S1）：1张报表未通过校验",)"),
              std::string::npos)
        << jobs;
    EXPECT_EQ(Cell("select count(*) from sqlite_master where name like 'Tmp\\_%' escape '\\'"), "0");

    // What the pages read of the run: counts, samples, the findings file and the report.
    EXPECT_EQ(Run("dataImport_findSucImpRptSum", R"({"task_id":"1","order":"0"})"),
              R"({"state":"1","value":2,"reason":""})");
    EXPECT_EQ(Run("dataImport_findValRes", R"({"task_id":"1","order":1})"),
              R"({"state":"1","value":[["1",0],["2",0],["3",0],["4",0],["5",1]]})");
    EXPECT_EQ(Run("dataImport_findValInfo", R"({"task_id":"1","order":"1","type":"5"})"),
              R"x({"state":"1","value":[["  U009(11)"]]})x");
    const std::string file = Run("dataImport_expValidInfo", R"({"task_id":"1","order":"1","type":"5"})");
    std::string path = TargetApp() + "/Export/1_1_5_IndVInfo.txt", slashed;
    for (char c : path)
        slashed += c == '/' ? std::string("\\/") : std::string(1, c);
    EXPECT_EQ(file, R"({"state":"1","value":")" + slashed + "\"}");
    std::string written;
    EXPECT_TRUE(ReadFileBytes(path, written));
    EXPECT_EQ(written, "U009(11)\r\n");
    EXPECT_EQ(
        Run("dataImport_viewImportInfo", R"({"task_id":"1"})"),
        R"x({"state":"1","value":"导入报告:\n导入3/4张报表；未导入：子表（S1）：1张报表未通过校验\n总计导入:3 条报表记录\n压缩包内:主表 (M1)  成功导入2条报表记录.\n压缩包内:子表 (S1)  成功导入1条报表记录.\nM1表校验未通过记录:1 条\n  U009(11)\n"})x");

    // Mode 2 replaces the reports by code, keeping their VIDs: the store ends the same.
    ASSERT_TRUE(TellsItsJob(Import("2", ImportSettings("1", "1"), ImportSettings("1", "1"))));
    EXPECT_EQ(StoreCells(TargetApp()), expected);
    EXPECT_EQ(
        Cell(
            "select group_concat(VID) from (select VID from RI_1 union all select VID from RI_2 order by 1)"),
        "1,2,3");
    // Each run replaced the task's earlier findings.
    EXPECT_EQ(Cell("select group_concat(KEYID) from (select KEYID from ex_tabs_validate order by 1)"), "1,2");
}

// Every statement of the package's description and of a form's candidates failing in turn as an I/O
// error: the command fails, or answers as it does without the fault. A failed read never proposes no
// system form for a package form.
// Rules whose dictionary keeps no types, the forms typed in the designer and two cells typed unlike their
// indicators: every cell arrives as typed, in both import modes, and the job says all that could go in
// went in.
class PackageDesignerTypesTest : public PackageImportTest {
  protected:
    void SetUp() override { SetUpWithRules(kDesignerTypedRules); }
};

TEST_F(PackageDesignerTypesTest, EveryCellArrivesAsTyped) {
    ASSERT_EQ(Run("dataImport_loadFile", R"({"file":")" + package + R"(","file_type":"5"})").substr(0, 12),
              R"({"state":"1")");
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(TellsItsJob(Import(mode, ImportSettings("1", "1"), ImportSettings("1", "1"))));
        EXPECT_EQ(StoreCells(TargetApp()), kRoundTripCells);
        EXPECT_EQ(Cell("select count(*) from EX_TABS_VALIDATE_IN"), "0");
        // The decimal cells stay decimal and the whole numbers whole, each in the table of its type.
        EXPECT_EQ(
            Cell("select group_concat(VAL) from (select VAL from DA_1_NFLOAT where SID=1 order by VID)"),
            "2.5,0.125");
        EXPECT_EQ(Cell("select count(*) from DA_1_NINT where YID=11"), "3");
        EXPECT_EQ(Cell("select EXE_STATE||','||EXC_REPORT from EX_TASK_QUEUE where TASK_ID=1"),
                  "5,导入3/4张报表；未导入：子表（S1）：1张报表未通过校验");
    }
}

TEST_F(PackageImportTest, AFailedReadFailsTheDescriptionOfThePackage) {
    ASSERT_EQ(
        Run("dataImport_loadFile", R"({"file":")" + package + R"(","file_type":"5"})"),
        R"({"state":"1","value":"任务创建成功","submit_man":"system","submit_level":"11","task_id":"1"})");
    // The work folder the package is unpacked into is named by the time.
    auto masked = [](const std::string& reply) {
        return std::regex_replace(reply, std::regex(R"("zipPath":"[^"]*")"), R"("zipPath":"")");
    };
    const std::string database = GetSysEnv().connection.GetFilePath();
    for (const auto& [command, parameter] :
         {std::pair<std::string, std::string>{"dataImport_findDescribe", R"({"task_id":1})"},
          {"dataImport_findAKindForm",
           R"({"taskId":"1","order":"1","field":[["FORM_CODE"],["FORM_NAME"]]})"}}) {
        const std::string whole = masked(Run(command, parameter));
        ASSERT_EQ(whole.rfind(R"({"state":"1")", 0), 0u) << whole;
        // A success is the whole answer (a failed listing may answer the empty text).
        ForEachFailingStatement(
            database, [&] { return Run(command, parameter); },
            [&](long long failAt, const std::string& reply) {
                if (reply.rfind(R"({"state":"1")", 0) == 0)
                    EXPECT_EQ(masked(reply), whole) << command << " statement " << failAt;
            });
    }
}

// The version file and the guide are read as text whatever tool wrote them: UTF-16 with its byte-order
// mark is decoded, and a zero byte ends the text (a date after it is none of the package's). Both
// packages load and are described as the package itself is.
TEST_F(PackageImportTest, VersionFileAndGuideInUtf16OrEndedByAZeroByteDescribeThePackage) {
    auto described = [&](const std::string& zip) {
        const std::string loaded = Run("dataImport_loadFile", R"({"file":")" + zip + R"(","file_type":"5"})");
        // The reply names the task it made: the description asks for that one.
        const std::string task = Cell("select max(TASK_ID) from EX_TASK_QUEUE");
        EXPECT_EQ(
            loaded,
            R"({"state":"1","value":"任务创建成功","submit_man":"system","submit_level":"11","task_id":")" +
                task + R"("})");
        const std::string reply = Run("dataImport_findDescribe", R"({"task_id":)" + task + "}");
        return std::regex_replace(reply, std::regex(R"("zipPath":"[^"]*")"), R"("zipPath":"")");
    };
    const std::string whole = described(package);
    ASSERT_NE(whole.find(R"("zipdate":"2)"), std::string::npos) << whole;
    std::ofstream(outside.Path() + "/rewrite.py") << R"PY(import sys, zipfile
src, out = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], 'w')
for info in src.infolist():
    text = src.read(info)
    if sys.argv[3] == 'utf-16' and (info.filename == 'zipVerDesc.txt' or info.filename.upper().endswith('INDEX.TXT')):
        text = text.decode('gbk').encode('utf-16')
    elif sys.argv[3] == 'zero' and info.filename == 'zipVerDesc.txt':
        text += b'\0{"zipDate":"1999-01-01 00:00:00"}'
    out.writestr(info, text)
out.close()
)PY";
    for (const char* form : {"utf-16", "zero"}) {
        SCOPED_TRACE(form);
        const std::string zip = outside.Path() + "/" + form + ".zip";
        ASSERT_EQ(RunShell("/usr/bin/python3 '" + outside.Path() + "/rewrite.py' '" + package + "' '" + zip +
                           "' " + form),
                  0);
        EXPECT_EQ(described(zip), whole);
    }
}

TEST_F(PackageImportTest, AFormFailingAfterItsDeletionsKeepsItsReports) {
    ASSERT_EQ(Run("dataImport_loadFile", R"({"file":")" + package + R"(","file_type":"5"})").substr(0, 12),
              R"({"state":"1")");
    ASSERT_TRUE(TellsItsJob(Import("1", ImportSettings("1", "1"), ImportSettings("1", "1"))));
    const std::string before = StoreCells(TargetApp());
    // A trigger's abort refuses the main form's cells after its stored reports were deleted: the form is
    // undone whole and keeps its message, the sub form is imported again and the run completes.
    RunAll({"create trigger refuse before insert on DA_1_NFLOAT begin select raise(abort, 'refused'); end",
            "update EX_TASK_QUEUE set STATE=1,EXE_STATE=1 where TASK_ID=1"});
    ASSERT_EQ(Import("1", ImportSettings("1", "1"), ImportSettings("1", "1")),
              R"({"state":"1","value":"导入1/4张报表；未导入：主表（M1）的全部内容、子表（S1）的部分内容，原因见导入)"
              R"(报告"})");
    EXPECT_EQ(StoreCells(TargetApp()), before);
    EXPECT_EQ(Cell("select STATE||','||EXE_STATE from EX_TASK_QUEUE where TASK_ID=1"), "10,5");
    const std::string desc = Cell("select DESC_GUIDE from EX_TASK_QUEUE where TASK_ID=1");
    EXPECT_NE(
        desc.find(
            R"("SysFormCode":"M1","SysPeriod":"202401","SysMgtLev":"11","iVerifyID":2,"iImpRptCnt":0,"sErrMsg":"[M1]不能导入：新增Float数据时失败，")"),
        std::string::npos)
        << desc;
    EXPECT_NE(
        desc.find(
            R"("SysFormCode":"S1","SysPeriod":"202401","SysMgtLev":"11","iVerifyID":1,"iImpRptCnt":1,)"),
        std::string::npos)
        << desc;
}

TEST_F(PackageImportTest, OptionsOnLevelsAndDuplicates) {
    ASSERT_EQ(Run("dataImport_loadFile", R"({"file":")" + package + R"(","file_type":"5"})").substr(0, 12),
              R"({"state":"1")");
    // Stored U002 at level 12 (outside 1101): a duplicate for every mode.
    RunAll({HeaderRows(1, 50, 1, "U002", "12"), "update KM_VID set MAX_VALUE=50"});
    struct Case {
        std::string levels, repeat, like, mode;
        std::string mainCodes;  // stored codes with levels after the import, in VID order
        std::string message;
    } cases[] = {
        // Level range 1101 of the page: U001 (11) lies outside it.
        {"0", "1", "0", "2", "U002:12", "因导入文件中含有管理级别不符合导入范围报表，导入中止。"},
        {"1", "1", "0", "2", "U002:12", ""},
        {"2", "1", "0", "2", "U002:12", ""},
        {"1", "2", "0", "2", "U002:12,U002:1101:1101", ""},
        {"1", "0", "0", "2", "U002:12", "因为该导入文件中所含有报表与系统中已存在报表有重码,"},
    };
    for (const Case& c : cases) {
        RunAll({"delete from RI_1 where VID<>50", "delete from DA_1_CCHAR where VID<>50",
                "delete from DA_1_NINT where VID<>50", "delete from DA_1_NFLOAT"});
        const std::string reply = Run(
            "dataImport_importData", R"({"task_id":"1","import_mode":")" + c.mode +
                                         R"(","tabs":{"field":[["a"]],"value":[["0","M1","202401","1101",")" +
                                         ImportSettings(c.levels, c.repeat, c.like) + R"("]]}})");
        ASSERT_TRUE(TellsItsJob(reply)) << c.levels << c.repeat;
        std::string codes =
            Cell("select group_concat(c) from (select RPT_CODE||':'||MGT_LEVEL c from RI_1 order by VID)");
        if (c.levels == "2" && c.repeat == "1")
            codes = Cell(
                "select group_concat(c) from (select RPT_CODE||':'||MGT_LEVEL c from RI_1 where VID=50)");
        EXPECT_EQ(codes.substr(0, c.mainCodes.size()), c.mainCodes) << c.levels << c.repeat;
        const std::string desc = Cell("select DESC_GUIDE from EX_TASK_QUEUE where TASK_ID=1");
        EXPECT_NE(desc.find("\"sErrMsg\":\"" + c.message + "\""), std::string::npos) << desc;
    }
}

// With operation logging on, the run logs each form's steps, the inner steps of the validation checks
// and, in mode 1, those of the store writes.
TEST_F(PackageImportTest, TheRunLogsItsSteps) {
    ASSERT_EQ(Run("dataImport_loadFile", R"({"file":")" + package + R"(","file_type":"5"})").substr(0, 12),
              R"({"state":"1")");
    // Stored U002 at level 12: outside the range 1101, so a duplicate.
    RunAll({HeaderRows(1, 50, 1, "U002", "12"), "update KM_VID set MAX_VALUE=50"});
    GetSysEnv().prefs.isLogging = true;
    // M1 at 1101: U001 (11) is filtered out, U002 marked as a duplicate.
    ASSERT_TRUE(TellsItsJob(
        Run("dataImport_importData", R"({"task_id":"1","import_mode":"1","tabs":{"field":[["a"]],"value":[)"
                                     R"(["1","S1","202401","11",")" +
                                         ImportSettings("1", "1") + R"("],["0","M1","202401","1101",")" +
                                         ImportSettings("1", "2") + R"("]]}})")));
    const std::string run = "--MulTabImport_Progress|M1", level = "|----TransactMgtLevOption",
                      recode = "|----TransactRecodeAndLikeRecodeOption",
                      mainSub = "|----TransactPrimarySecondOption", write = "|------DelAllAndInsertNew";
    EXPECT_TRUE(LogHoldsInOrder({
        "--ExeMuTabImport_Progress|ExeMuTabImport_Progress开始",
        "--MulTabImport_Progress|生成导入结构数组",
        run + "表式级校验",
        run + "将数据包导入临时表",
        run + "指标id合法性检验",
        run + "指标id合法性检验",
        "M1TransactMgtLevOption开始" + level,
        "M1将不在[目标管理级别]以下的记录，插入到管理级别验证表中" + level,
        "M1将不在[目标管理级别]以下的记录，插入到管理级别验证表中" + level,
        "M1删除数据char表中管理级别不符合项" + level,
        "M1删除数据int表中管理级别不符合项" + level,
        "M1删除数据float表中管理级别不符合项" + level,
        "M1删除文件索引表中管理级别不符合报表" + level,
        "M1TransactMgtLevOption结束" + level,
        run + "处理管理级别",
        "M1TransactRecodeAndLikeRecodeOption开始" + recode,
        "M1判断是否有重码" + recode,
        "M1修改sFileDataChar表，给rpt_code（UID）添加重码标记" + recode,
        "M1修改sFileRIName表，给rpt_code添加重码标记" + recode,
        "M1TransactRecodeAndLikeRecodeOption结束" + recode,
        run + "处理重码",
        "TransactPrimarySecondOption开始处理" + mainSub,
        run + "处理主从表限制",
        run + "处理指标范围",
        "DelAllAndInsertNew开始" + write,
        "生成新增报表的NewVid" + write,
        "将sFileRIName报表，新增到数据库" + write,
        "更新KM_VID" + write,
        "插入cchar部分" + write,
        "插入nint部分" + write,
        "DelAllAndInsertNew结束" + write,
        run + "写入数据库",
        run + "将系统中为nfloat型但数据包中为nint型的指标数据转储到nfloat中",
        // The sub form's main/sub check.
        "TransactPrimarySecondOption开始处理" + mainSub,
        "获取符合主从关系从表的报表编码" + mainSub,
        "将校验信息插入指标检验表" + mainSub,
        "删除sFileRI表中不符合主从关系的报表" + mainSub,
        "--MulTabImport_Progress|各表式导入完成",
        "--MulTabImport_Progress|ExeMuTabImport_Progress结束",
    }));
}

TEST_F(PackageImportTest, PackagesAndRequestsThatChangeNothing) {
    const std::string folder = outside.Path();
    auto zip = [&](const std::string& name, const std::string& members) {
        std::ofstream(folder + "/make.py")
            << "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nfor n,c in [" + members +
                   "]:\n  z.writestr(zipfile.ZipInfo(n),c)\nz.close()\n";
        EXPECT_EQ(RunShell("python3 '" + folder + "/make.py' '" + folder + "/" + name + "'"), 0);
        return folder + "/" + name;
    };
    fs::create_symlink("/dev/zero", folder + "/device.zip");
    std::ofstream(folder + "/noise.zip") << std::string(3000, 'Z');
    std::ofstream(folder + "/empty.zip");
    struct Case {
        std::string parameter, reply;
    } cases[] = {
        {R"({"file":")" + folder + R"(/noise.zip","file_type":"5"})",
         R"({"state":"0","value":"数据包文件格式有误!"})"},
        {R"({"file":")" + folder + R"(/empty.zip","file_type":"5"})",
         R"({"state":"0","value":"数据包文件格式有误!"})"},
        {R"({"file":")" + zip("two.zip", "('a.txt','1'),('b.txt','2')") + R"(","file_type":"5"})",
         R"({"state":"0","value":"数据包文件格式有误!","submit_man":"system","submit_level":"11"})"},
        {R"({"file":")" + zip("evil.zip", "('a.txt','1'),('b.txt','2'),('../c.txt','3')") +
             R"(","file_type":"5"})",
         R"({"state":"0","value":"数据包文件格式有误!"})"},
        {R"({"file":")" +
             zip("v4.zip",
                 R"(('a.txt','1'),('b.txt','2'),('zipVerDesc.txt','{"verId":"V1","zipDataType":"4"}'))") +
             R"(","file_type":"5"})",
         R"({"state":"0","value":"所要导入的文件和当前系统不一致，需要升级开发包!"})"},
        {R"({"file":")" + folder + R"(/device.zip","file_type":"5"})",
         R"({"state":"0","value":"文件无法读取：须为不大于256MB的普通文件"})"},
        {R"({"file":")" + folder + R"(/missing.zip","file_type":"5"})",
         R"({"state":"0","value":"数据包文件格式有误!"})"},
        {R"({"file":")" + package + R"(","file_type":"1/../x"})",
         R"({"state":"0","value":"解析文件发生错误,可能是选择文件不对!"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run("dataImport_loadFile", c.parameter), c.reply) << c.parameter;
    // Three members, one of them unpacking beyond the cap.
    ASSERT_TRUE(
        AddPaddedMembers(folder + "/big.zip", {{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "", 2 << 20}}));
    const std::string tooLarge = std::string(R"({"state":"0","value":")") + kArchiveTooLargeText + "\"}";
    {
        CUnzipCap cap(1 << 20);
        EXPECT_EQ(Run("dataImport_loadFile", R"({"file":")" + folder + R"(/big.zip","file_type":"5"})"),
                  tooLarge);
    }
    // A member that declares 1 KB and holds 64 MB stops at its declared size: nothing grows past 16 MB.
    ASSERT_TRUE(AddPaddedMembers(folder + "/lying.zip",
                                 {{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "", 64 << 20}}));
    ASSERT_TRUE(MakeMemberLie(folder + "/lying.zip", "c.txt", 1024));
    {
        CFileSizeLimit bound(16 << 20);
        EXPECT_EQ(Run("dataImport_loadFile", R"({"file":")" + folder + R"(/lying.zip","file_type":"5"})"),
                  tooLarge);
    }
    EXPECT_EQ(Cell("select count(*) from EX_TASK_QUEUE"), "0");
    ASSERT_EQ(Run("dataImport_loadFile", R"({"file":")" + package + R"(","file_type":"5"})").substr(0, 12),
              R"({"state":"1")");
    const std::string ok = ImportSettings("1", "1");
    struct Import {
        std::string parameter, reply;
    } imports[] = {
        {R"({"task_id":"1 or 1=1","import_mode":"1","tabs":{"value":[["0","M1","202401","11",")" + ok +
             R"("]]}})",
         R"({"state":"0","value":"导入失败:提取任务号错误"})"},
        {R"({"task_id":"1","import_mode":"1","tabs":{"value":[["0","M1","202401"]]}})",
         R"({"state":"0","value":"导入失败:获取表式导入设置失败"})"},
        {R"({"task_id":"1","import_mode":"1","tabs":{"value":[["0","M1","2024'01","11",")" + ok + R"("]]}})",
         R"({"state":"0","value":"导入失败:获取表式导入设置失败"})"},
        {R"({"task_id":"1","import_mode":"1","tabs":{"value":[["0","M1","202401","11","{\"indicator\":\"1\"}"]]}})",
         R"({"state":"0","value":"导入失败:解析管理级别范围设置参数失败"})"},
    };
    for (const Import& c : imports)
        EXPECT_EQ(Run("dataImport_importData", c.parameter), c.reply) << c.parameter;
    // The registered package replaced since by the lying one: every command that unpacks it again stops
    // at the bound and says the archive is too large.
    std::filesystem::copy_file(folder + "/lying.zip", Cell("select UPLOAD_FILE from EX_TASK_QUEUE where TASK_ID=1"),
                               std::filesystem::copy_options::overwrite_existing);
    {
        CFileSizeLimit bound(16 << 20);
        EXPECT_EQ(Run("dataImport_findDescribe", R"({"task_id":1})"), tooLarge);
        EXPECT_EQ(Run("dataImport_findAKindForm", R"({"taskId":"1","order":"1","field":[["FORM_CODE"]]})"),
                  tooLarge);
        EXPECT_EQ(Run("dataImport_importData", R"({"task_id":"1","import_mode":"1","tabs":{"value":[["0","M1",)"
                                               R"("202401","11",")" + ok + R"("]]}})"),
                  std::string(R"({"state":"0","value":"导入失败:)") + kArchiveTooLargeText + "\"}");
    }
    EXPECT_EQ(Cell("select count(*) from RI_1"), "0");
    EXPECT_EQ(Cell("select count(*) from ex_tabs_validate"), "0");
}

// A package written by another program from the format alone: GBK member names and texts, Windows paths
// in the guide, CRLF rows, the guide last.
TEST_F(PackageImportTest, ForeignWrittenPackageLandsInTheStore) {
    const std::string folder = outside.Path();
    std::ofstream(folder + "/foreign.py") << R"PY(import sys, zipfile
zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode('gbk'), self.flag_bits)
d = 'C:\\/Tabron\\/temp\\/77\\/'
guide = ('{"submituser":"外人","tabList":[{"tabNum":"M1","period":"202401","files":{"1":[["' + d + '主表_索引.txt",""],'
         '["' + d + '主表_字符.txt","CCHAR"],["' + d + '主表_整数.txt","NINT"],["' + d + '主表_小数.txt","NFLOAT"]]},'
         '"tabName":"主表","periodName":"202401","tabCode":"TM","tabID":"1","rptCount":"1","mgtLevel":"11",'
         '"indF":"Ind_M1.txt"}],"outFile":"统计_202401_1.zip","readme":"外来的包","submittime":"2024-02-01 10:00:00"}')
members = [
    ('主表_索引.txt', '7\t1\tW甲\t202401\t11\r\n'),
    ('主表_字符.txt', '7\t1\t20\t10\t外来名称\r\n7\t2\t3\t0\tF3\r\n7\t2\t3\t10\t丙\r\n'),
    ('主表_整数.txt', '7\t1\t20\t11\t42\r\n7\t2\t3\t11\t6\r\n'),
    ('主表_小数.txt', '7\t1\t20\t12\t1.75\r\n'),
    ('Ind_M1.txt', '1\t10\tC10\t名称\r\n1\t11\tC11\t数量\r\n1\t12\tC12\t金额\r\n2\t10\tC10\t名称\r\n2\t11\tC11\t数量\r\n'),
    ('zipVerDesc.txt', '{"verId":"V1","zipDate":"2024-02-01 10:00:00","zipDataType":"3","verNs":""}'),
    ('外来_MuTabExp_index.txt', guide),
]
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in members:
        z.writestr(zipfile.ZipInfo(name), text.encode('gbk'))
)PY";
    const std::string zip = folder + "/外来.zip";
    ASSERT_EQ(RunShell("/usr/bin/python3 '" + folder + "/foreign.py' '" + zip + "'"), 0);
    EXPECT_EQ(
        Run("dataImport_loadFile", R"({"file":")" + zip + R"(","file_type":"5"})"),
        R"({"state":"1","value":"任务创建成功","submit_man":"system","submit_level":"11","task_id":"1"})");
    const std::string describe = Run("dataImport_findDescribe", R"({"task_id":1})");
    EXPECT_NE(describe.find(R"("desc":"外来的包")"), std::string::npos) << describe;
    ASSERT_EQ(
        Run("dataImport_importData",
            R"({"task_id":"1","import_mode":"1","tabs":{"field":[["a"]],"value":[["0","M1","202401","11",")" +
                ImportSettings("1", "1") + R"("]]}})"),
        R"({"state":"1","value":"导入成功"})");
    EXPECT_EQ(
        StoreCells(TargetApp()),
        "1|W甲|11|0|0|1|W甲\n1|W甲|11|0|0|2|1\n1|W甲|11|0|0|3|202401\n1|W甲|11|0|0|4|11\n1|W甲|11|1|20|0|R1\n"
        "1|W甲|11|1|20|10|外来名称\n1|W甲|11|1|20|11|42\n1|W甲|11|1|20|12|1.75\n1|W甲|11|2|3|0|F3\n"
        "1|W甲|11|2|3|10|丙\n1|W甲|11|2|3|11|6\n");
    EXPECT_EQ(Cell("select VID from RI_1"), "1");
}

}  // namespace

namespace {

// One form exported for two periods with its indicator list: the list goes into the package once, and
// the import reads it for both entries.
TEST(PackageTwoPeriodsTest, TheIndicatorListOfAFormTravelsOnce) {
    CTempDir outside;
    const std::string package = outside.Path() + "/two.zip";
    ASSERT_NO_FATAL_FAILURE(ExportSourcePackage(R"(["1","202401","11",""],["1","202312","11",""])", package));
    std::string listing;
    std::ofstream(outside.Path() + "/list.py") << R"PY(import json, re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
print('|'.join(re.sub(r'\d{13}(?=[_.])', '#', n) for n in names))
g = json.loads(z.read(names[-1]).decode('gbk'))
print([(t['period'], t['indF'], t['rptCount']) for t in g['tabList']])
)PY";
    ASSERT_EQ(RunShell("python3 '" + outside.Path() + "/list.py' '" + package + "'", &listing), 0) << listing;
    EXPECT_EQ(listing,
              "1_1_index_202401#.txt|1_1_data_202401#_CCHAR.txt|1_1_data_202401#_NINT.txt|"
              "1_1_data_202401#_NFLOAT.txt|Ind_M1.txt|1_1_index_202312#.txt|1_1_data_202312#_CCHAR.txt|"
              "1_1_data_202312#_NINT.txt|1_1_data_202312#_NFLOAT.txt|zipVerDesc.txt|#_MuTabExp_index.txt\n"
              "[('202401', 'Ind_M1.txt', '2'), ('202312', 'Ind_M1.txt', '0')]\n");

    CFreshEnv target;
    ASSERT_EQ(target.startupFailure, "");
    SetUpPackageForms();
    ASSERT_EQ(CreateStorePartition("1", "202312"), R"({"state":"1","value":"报告期设置成功"})");
    GetSysEnv().prefs.suportedVerId_Data = "V1";
    GetSysEnv().prefs.isVerifyIndWhenImp = true;
    RunAll(
        {R"(insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, '{"field":["form_id"],"value":[["1"]]}'))"});
    GetSysEnv().SetUserRoleId("1");
    std::string reply;
    DispatchCommand("dataImport_loadFile", R"({"file":")" + package + R"(","file_type":"5"})", reply);
    ASSERT_EQ(reply.substr(0, 12), R"({"state":"1")") << reply;
    // Both entries check their column indicators against the one list.
    DispatchCommand(
        "dataImport_importData",
        R"({"task_id":"1","import_mode":"1","tabs":{"field":[["a"]],"value":[["0","M1","202401","11",")" +
            ImportSettings("1", "1") + R"("],["1","M1","202312","11",")" + ImportSettings("1", "1") +
            R"("]]}})",
        reply);
    EXPECT_EQ(reply, R"({"state":"1","value":"导入成功"})");
    RowList stored = ReadRows(GetSysEnv(), "select count(*) from RI_1");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored[0][0], "2");
    DispatchCommand("dataImport_viewImportInfo", R"({"task_id":"1"})", reply);
    EXPECT_EQ(
        reply,
        R"({"state":"1","value":"导入报告:\n导入2/2张报表\n总计导入:2 条报表记录\n压缩包内:主表 (M1)  成功导入2条报表记录.\n)"
        R"(压缩包内:主表 (M1)  成功导入0条报表记录.\n"})");
}

}  // namespace
