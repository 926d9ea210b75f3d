// The data package as other installations read it: flat members in their order, TAB text in the system
// code page, the version file and guide as one-line JSON; and the exports that must be refused.

#include "datapackage/PackageExport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datapackage/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "onetable/ExportTasks.h"
#include "shell/PageBridge.h"
#include "support/KilledRun.h"
#include "support/Shell.h"
#include "support/TestReads.h"
#include "util/SideFiles.h"

namespace fs = std::filesystem;

namespace {

const char* const kTabs =
    R"("tabs":{"field":[["form_id","period","mgt_level","query"]],"value":[["1","202401","11",""],["2","202401","11",""]]})";
const char* const kNoCondition = R"("inputquery":{"is_include":"0"})";

class PackageExportTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        SetUpPackageForms();
        AddSourceReports();
        ASSERT_EQ(OneTabExportCreate(R"({"type":"3"})"),
                  R"({"state":"1","value":"任务创建成功","task_id":"1"})");
    }
    std::string Export(const std::string& members) { return WriteDataPackage("{" + members + "}", nullptr); }
    std::string Package() const { return app.Path() + "/Export/统计_" + YearMonth() + "_1.zip"; }
    // The success reply names the package without the machine's folders, and its task.
    static std::string Written() {
        return R"({"state":"1","value":"成功","file":"统计_)" + YearMonth() + R"(_1.zip","task_id":"1"})";
    }
    static std::string YearMonth() {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[16];
        std::snprintf(text, sizeof text, "%d%02d", local.tm_year + 1900, local.tm_mon + 1);
        return text;
    }
    // Runs a python script over the package; answers its output.
    std::string Python(const std::string& script, const std::string& zip) {
        std::ofstream(app.Path() + "/check.py") << script;
        std::string out;
        EXPECT_EQ(RunShell("python3 '" + app.Path() + "/check.py' '" + zip + "'", &out), 0) << out;
        return out;
    }
};

TEST_F(PackageExportTest, MembersInOrderAsOutsideReadersReadThem) {
    Env().prefs.isVerifyIndWhenImp = true;
    ASSERT_EQ(Export(std::string(R"("task_id":"1","desc":"说明 \"引号\"",)") + kTabs + "," + kNoCondition),
              Written());
    // Outside the command's transaction the package is in place at once.
    ASSERT_TRUE(fs::exists(Package())) << Package();
    std::string test;
    EXPECT_EQ(RunShell("unzip -tq '" + Package() + "'", &test), 0) << test;
    const std::string listing = Python(R"(import zipfile,sys,json
z=zipfile.ZipFile(sys.argv[1])
names=[i.filename for i in z.infolist()]
import re
print('|'.join(re.sub(r'\d{13}(?=[_.])','#',n) for n in names))
v=json.loads(z.read('zipVerDesc.txt').decode('gbk'))
print(list(v.keys()), v['zipDataType'])
g=json.loads(z.read(names[-1]).decode('gbk'))
print(list(g.keys()), g['readme'], g['outFile'] == sys.argv[1].split('/')[-1])
for t in g['tabList']:
  print(list(t.keys()), t['tabNum'], t['rptCount'], t['mgtLevel'], [k for p,k in list(t['files'].values())[0]], all(p in names for p,k in list(t['files'].values())[0]))
print(repr(z.read([n for n in names if '_1_index_' in n][0]).decode('gbk')))
print(repr(z.read([n for n in names if '_1_data_' in n and n.endswith('CCHAR.txt')][0]).decode('gbk')))
print(repr(z.read([n for n in names if '_1_data_' in n and n.endswith('NFLOAT.txt')][0]).decode('gbk')))
print(repr(z.read('Ind_S1.txt').decode('gbk')))
print(all(all(c<128 or i.flag_bits & 0x800 == 0 for c in i.filename.encode('cp437', 'replace')) for i in z.infolist()))
)",
                                       Package());
    EXPECT_EQ(
        listing,
        "1_1_index_202401#.txt|1_1_data_202401#_CCHAR.txt|1_1_data_202401#_NINT.txt|"
        "1_1_data_202401#_NFLOAT.txt|Ind_M1.txt|1_2_index_202401#.txt|1_2_data_202401#_CCHAR.txt|"
        "1_2_data_202401#_NINT.txt|Ind_S1.txt|zipVerDesc.txt|#_MuTabExp_index.txt\n"
        "['verId', 'zipDate', 'zipDataType', 'verNs'] 3\n"
        "['submituser', 'tabList', 'outFile', 'readme', 'submittime'] 说明 \"引号\" True\n"
        "['tabNum', 'period', 'files', 'tabName', 'periodName', 'tabCode', 'tabID', 'rptCount', 'mgtLevel', "
        "'indF'] M1 2 11 ['', 'CCHAR', 'NINT', 'NFLOAT'] True\n"
        "['tabNum', 'period', 'files', 'tabName', 'periodName', 'tabCode', 'tabID', 'rptCount', 'mgtLevel', "
        "'indF'] S1 2 11 ['', 'CCHAR', 'NINT'] True\n"
        "'1\\t1\\tU001\\t202401\\t11\\n2\\t1\\tU002\\t202401\\t1101\\n'\n"
        "'1\\t0\\t0\\t1\\tU001\\n1\\t0\\t0\\t3\\t202401\\n1\\t0\\t0\\t4\\t11\\n1\\t1\\t20\\t10\\t中文名称\\n1"
        "\\t2\\t1\\t0\\tF1\\n"
        "1\\t2\\t1\\t10\\t甲\\n2\\t0\\t0\\t1\\tU002\\n2\\t0\\t0\\t3\\t202401\\n2\\t0\\t0\\t4\\t1101\\n2\\t1\\"
        "t20\\t10\\t乙单位\\n'\n"
        "'1\\t1\\t20\\t12\\t2.5\\n2\\t1\\t20\\t12\\t0.125\\n'\n"
        "'1\\t11\\tC11\\t数量\\n'\n"
        "True\n");
    // The guide names the members by their file names alone: nothing of this machine's folders.
    RowList task =
        ReadRows(Env(), "select STATE, EXE_STATE, UPLOAD_FILE, EXC_REPORT, DESC_GUIDE from EX_TASK_QUEUE");
    ASSERT_EQ(task.size(), 1u);
    EXPECT_EQ(task[0][0], "10");
    EXPECT_EQ(task[0][1], "3");
    EXPECT_EQ(task[0][2], "统计_" + YearMonth() + "_1.zip");
    EXPECT_EQ(task[0][3], "<p>总计导出: 4 条报表记录。</p>\\n");
    EXPECT_EQ(task[0][4].find("temp"), std::string::npos) << task[0][4];
    EXPECT_EQ(task[0][4].find(app.Path()), std::string::npos) << task[0][4];
    std::string reply;
    DispatchCommand("dataImport_viewExpInfo", R"({"task_id":"1"})", reply);
    EXPECT_EQ(
        reply,
        R"({"state":"1","value":"导出信息报告\n<p>总计导出: 4 条报表记录。</p>\n主表（M1,报告期：202401）导出：2条记录。\n子表（S1,报告期：202401）导出：2条记录。\n"})");
}

// A form that lists no indicator at SID 0 still carries its reports' header cells, the unit name among
// them: without them the importing side rebuilds code, level and period but loses the name.
TEST_F(PackageExportTest, HeaderCellsTravelWhenTheFormListsNoMainTableIndicator) {
    ASSERT_TRUE(RunAll({"delete from RL_FORM_INDICATOR where FORM_ID=1 and SID=0",
                        "insert into DA_1_CCHAR values (1,0,0,10,'甲厂')"}));
    ASSERT_EQ(Export(R"("task_id":"1","tabs":{"field":[["a"]],"value":[["1","202401","11",""]]},)" +
                     std::string(kNoCondition)),
              Written());
    EXPECT_EQ(
        Python(R"(import zipfile,sys
z=zipfile.ZipFile(sys.argv[1])
for t in ('CCHAR','NINT'):
  data=z.read([n for n in z.namelist() if n.endswith('_'+t+'.txt')][0]).decode('gbk')
  print(t, sorted(l for l in data.splitlines() if l.split('\t')[1:3]==['0','0']))
)",
               Package()),
        "CCHAR ['1\\t0\\t0\\t1\\tU001', '1\\t0\\t0\\t10\\t甲厂', '1\\t0\\t0\\t3\\t202401', "
        "'1\\t0\\t0\\t4\\t11', '2\\t0\\t0\\t1\\tU002', '2\\t0\\t0\\t3\\t202401', '2\\t0\\t0\\t4\\t1101']\n"
        "NINT ['1\\t0\\t0\\t2\\t1', '2\\t0\\t0\\t2\\t1']\n");
}

// The task's package made again with fewer forms holds this export's members only, and nothing is left
// beside it.
TEST_F(PackageExportTest, AnExportMadeAgainHoldsOnlyItsOwnMembers) {
    ASSERT_EQ(Export(R"("task_id":"1",)" + std::string(kTabs) + "," + kNoCondition), Written());
    ASSERT_EQ(Export(R"("task_id":"1","tabs":{"field":[["a"]],"value":[["2","202401","11",""]]},)" +
                     std::string(kNoCondition)),
              Written());
    EXPECT_EQ(Python(R"(import zipfile,sys,re
print('|'.join(re.sub(r'\d{13}(?=[_.])','#',n) for n in zipfile.ZipFile(sys.argv[1]).namelist()))
)",
                     Package()),
              "1_2_index_202401#.txt|1_2_data_202401#_CCHAR.txt|1_2_data_202401#_NINT.txt|zipVerDesc.txt|"
              "#_MuTabExp_index.txt\n");
    for (const auto& entry : fs::directory_iterator(app.Path() + "/Export"))
        EXPECT_FALSE(IsSideFileName(entry.path().filename().string())) << entry.path();
}

// A run killed once its staging folder is made leaves none: the folder is journaled before it is made,
// so that even a start beside a running Tabron, which finishes only the journals, removes it.
TEST_F(PackageExportTest, AStagingFolderOfAKilledRunGoesAtTheNextStart) {
    const std::string parameter = R"({"task_id":"1",)" + std::string(kTabs) + "," + kNoCondition + "}";
    EXPECT_EQ(KillJustAfterMakingIn(
                  app.Path() + "/temp",
                  [&] {
                      std::string reply;
                      DispatchCommand("dataExport_createDataPackage", parameter, reply);
                  },
                  [] { EXPECT_EQ(GetSysEnv().FinishLeftPlacements(false), ""); }),
              std::vector<std::string>{});
}

TEST_F(PackageExportTest, RefusedExportsChangeNothing) {
    RunAll({"insert into EX_TASK_QUEUE (TASK_ID, MODEL_TYPE, BUSI_TYPE) values (7, 1, 3)",
            "insert into QUERY_FORMULA_LOGIN (USER_ID, FORMULA_NUM, FORMULA_TYPE, SPE_CODE) values "
            "(0,'Q1',1,'PK')"});
    const std::string base = std::string(kTabs) + "," + kNoCondition;
    struct Case {
        std::string members;
        std::string reply;
    } cases[] = {
        {R"("task_id":"1 or 1=1",)" + base, R"({"state":"0","value":"多表导出失败：导出参数不正确"})"},
        {R"("task_id":"7",)" + base,
         R"({"state":"0","value":"多表导出失败：导出任务不存在或不是数据包导出任务"})"},  // an import row
        {R"("task_id":"1",)" + std::string(kTabs), R"({"state":"0","value":"多表导出失败：导出条件不正确"})"},
        {R"("task_id":"1","tabs":{"field":[["a"]],"value":[["1","2024'01","11",""]]},)" +
             std::string(kNoCondition),
         R"({"state":"0","value":"多表导出失败：导出表式的参数不正确"})"},
        {R"("task_id":"1","tabs":{"field":[["a"]],"value":[["1","202401"]]},)" + std::string(kNoCondition),
         R"({"state":"0","value":"多表导出失败：导出表式的参数不正确"})"},
        {R"("task_id":"1",)" + std::string(kTabs) +
             R"(,"inputquery":{"is_include":"1","indGuid":"g-qty","operType":"; drop","operVal":"1"})",
         R"({"state":"0","value":"您输入的导出条件中的操作符 ; drop 不正确，请重新输入!"})"},
        {R"("task_id":"1",)" + std::string(kTabs) +
             R"(,"inputquery":{"is_include":"1","indGuid":"g-qty","operType":">","operVal":"1 or 1=1"})",
         R"({"state":"0","value":"您输入的导出条件中的指标 g-qty 是数值型与操作符不匹配，请重新输入!"})"},
        {R"("task_id":"1",)" + std::string(kTabs) +
             R"(,"inputquery":{"is_include":"1","indGuid":"g-name","operType":"=","operVal":"'a' or '1'='1'"})",
         R"({"state":"0","value":"您输入导出条件缺少半角的单引号!"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Export(c.members), c.reply) << c.members;
    // A form without sub-tables would leave data files without cells beside its index rows; the job had
    // started, and its failure names it.
    RunAll(
        {"insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, STRU_DESC) values "
         "(3,'E1','TM','空表','{\"Item\":[\"CCHAR\",\"NINT\"]}')"});
    EXPECT_EQ(Export(R"("task_id":"1","tabs":{"field":[["a"]],"value":[["3","202401","11",""]]},)" +
                     std::string(kNoCondition)),
              R"({"state":"0","value":"多表导出失败：表式E1没有子表","task_id":"1"})");
    // A saved query that cannot run must not leave the export unfiltered: it ends with the run's message.
    const std::string query = Export(
        R"("task_id":"1","tabs":{"field":[["a"]],"value":[["1","202401","11","{\"query_usr_id\":\"0\",\"query_num\":\"Q1\",\"query_type\":\"1\"}"]]},)" +
        std::string(kNoCondition));
    EXPECT_EQ(query.rfind(R"({"state":"0","value":")", 0), 0u) << query;
    EXPECT_EQ(query.find(R"("value":"多表导出失败)"), std::string::npos) << query;
    // A value a TAB would split, named by form and report.
    RunAll({"update DA_1_CCHAR set VAL='a\tb' where VID=2 and SID=1"});
    EXPECT_EQ(
        Export(R"("task_id":"1",)" + base),
        R"({"state":"0","value":"表式M1的报表U002 含有制表符、换行符或系统代码页不能表示的字符，不能导出","task_id":"1"})");
    RunAll({"update DA_1_CCHAR set VAL='笑\xF0\x9F\x98\x80' where VID=2 and SID=1"});
    EXPECT_EQ(
        Export(R"("task_id":"1",)" + base),
        R"({"state":"0","value":"表式M1的报表U002 含有制表符、换行符或系统代码页不能表示的字符，不能导出","task_id":"1"})");
    EXPECT_FALSE(fs::exists(Package()));
    EXPECT_EQ(ReadRows(Env(), "select STATE from EX_TASK_QUEUE where TASK_ID=1")[0][0], "1");
}

// A failed export through the page's command: the reply says why, and its job ends as failed with that
// reason where the export list reads it; the run's own writes are undone.
TEST_F(PackageExportTest, AFailedExportFailsItsJobWithItsReason) {
    RunAll(
        {"insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, STRU_DESC) values "
         "(3,'E1','TM','空表','{\"Item\":[\"CCHAR\",\"NINT\"]}')",
         "insert into US_USER (USR_ID, LOGIN_NAME, MGT_LEVEL) select 0, 'system', '11' where not exists "
         "(select 1 from US_USER where USR_ID=0)",
         "update EX_TASK_QUEUE set USR_ID=0 where TASK_ID=1"});
    Env().SetCurrentUserID("0");
    std::string reply;
    // An export refused before its job started (a condition it cannot take) leaves the job as it was.
    DispatchCommand("dataExport_createDataPackage",
                    R"({"task_id":"1",)" + std::string(kTabs) +
                        R"(,"inputquery":{"is_include":"1","indGuid":"g-qty","operType":">","operVal":"x"})" + "}",
                    reply);
    EXPECT_EQ(reply, R"({"state":"0","value":"您输入的导出条件中的指标 g-qty 是数值型与操作符不匹配，请重新输入!"})");
    EXPECT_EQ(ReadRows(Env(), "select STATE||','||EXE_STATE||','||ifnull(EXC_REPORT,'') from EX_TASK_QUEUE")[0][0],
              "1,1,");
    DispatchCommand("dataExport_createDataPackage",
                    R"({"task_id":"1","tabs":{"field":[["a"]],"value":[["3","202401","11",""]]},)" +
                        std::string(kNoCondition) + "}",
                    reply);
    EXPECT_EQ(reply, R"({"state":"0","value":"多表导出失败：表式E1没有子表","task_id":"1"})");
    EXPECT_EQ(ReadRows(Env(),
                       "select STATE, EXE_STATE, EXC_REPORT, ifnull(UPLOAD_FILE,'') from EX_TASK_QUEUE "
                       "where TASK_ID=1")[0],
              (StringList{"4", "4", "多表导出失败：表式E1没有子表", ""}));
    DispatchCommand("oneTabExport_findTaskList", R"({"field":[["task_id"]]})", reply);
    EXPECT_NE(reply.find(R"("4","4","多表导出失败：表式E1没有子表",)"), std::string::npos) << reply;
    EXPECT_FALSE(fs::exists(Package()));
}

TEST_F(PackageExportTest, ConditionOnTheMainFormSelectsReports) {
    ASSERT_EQ(Export(std::string(R"("task_id":"1",)") + kTabs +
                     R"(,"inputquery":{"is_include":"1","indGuid":"g-qty","operType":">","operVal":"0"})"),
              Written());
    const std::string counts = Python(R"(import zipfile,sys,json
z=zipfile.ZipFile(sys.argv[1])
g=json.loads(z.read(z.namelist()[-1]).decode('gbk'))
print([(t['tabNum'], t['rptCount']) for t in g['tabList']])
)",
                                      Package());
    // U002 holds -3: its main report and the sub report of another code are left out.
    EXPECT_EQ(counts, "[('M1', '1'), ('S1', '1')]\n");
}

}  // namespace
