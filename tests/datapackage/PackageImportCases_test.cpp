// Packages written by another program with faults planted in them: what each check of the import lets
// into the store and what it refuses, the findings the pages read afterwards, the text reports against
// their committed copies, and the packages and stores that must come out of an import unchanged.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "datapackage/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "shell/PageBridge.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/TestReads.h"
#include "util/Files.h"
#include "util/JsonText.h"

namespace {

struct PackageMember {
    std::string name, text;
};
using Members = std::vector<PackageMember>;

// The package members as the tests plant faults in them; the guide is made from them last.
struct Package {
    Members members;
    std::string guide;

    std::string& Text(const std::string& name) {
        for (PackageMember& m : members)
            if (m.name == name)
                return m.text;
        members.push_back({name, ""});
        return members.back().text;
    }
    void Drop(const std::string& name) {
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i].name == name)
                members.erase(members.begin() + static_cast<long>(i));
    }
};

const char* const kDir = R"(C:\\/Tabron\\/temp\\/77\\/)";

std::string FormEntry(const std::string& tabNum, const std::string& name, const std::string& tabCode,
                      const std::vector<std::pair<std::string, std::string>>& files,
                      const std::string& rptCount) {
    std::string pairs;
    for (const auto& [member, kind] : files)
        pairs += std::string(pairs.empty() ? "" : ",") + "[\"" + kDir + member + "\",\"" + kind + "\"]";
    return R"({"tabNum":")" + tabNum + R"(","period":"202401","files":{"1":[)" + pairs + R"(]},"tabName":")" +
           name + R"(","periodName":"202401","tabCode":")" + tabCode + R"(","tabID":"1","rptCount":")" +
           rptCount + R"(","mgtLevel":"11","indF":"Ind_)" + tabNum + R"(.txt"})";
}

// M1 reports U001 (11) and U002 (1101) with cells of all three types, U002 without its level header
// cell; S1 reports U001 and U009, whose main report exists nowhere. Both forms carry their column
// indicators.
Package BasePackage() {
    Package p;
    p.members = {
        {"M1_ri.txt", "7\t1\tU001\t202401\t11\r\n8\t1\tU002\t202401\t1101\r\n"},
        {"M1_c.txt",
         "7\t0\t0\t1\tU001\r\n7\t0\t0\t4\t11\r\n8\t0\t0\t1\tU002\r\n7\t1\t20\t10\t名称甲\r\n8\t1\t20\t10\t名"
         "称乙\r\n7\t2\t1\t0\tF1\r\n7\t2\t1\t10\t甲\r\n"},
        {"M1_i.txt", "7\t1\t20\t11\t5\r\n8\t1\t20\t11\t6\r\n7\t2\t1\t11\t7\r\n"},
        {"M1_f.txt", "7\t1\t20\t12\t1.5\r\n"},
        {"Ind_M1.txt",
         "1\t10\tC10\t名称\r\n1\t11\tC11\t数量\r\n1\t12\tC12\t金额\r\n2\t10\tC10\t名称\r\n2\t11\tC11\t数量\r"
         "\n"},
        {"S1_ri.txt", "3\t2\tU001\t202401\t11\r\n4\t2\tU009\t202401\t11\r\n"},
        {"S1_c.txt", "3\t0\t0\t1\tU001\r\n4\t0\t0\t1\tU009\r\n3\t1\t20\t0\tR1\r\n"},
        {"S1_i.txt", "3\t1\t20\t11\t3\r\n4\t1\t20\t11\t8\r\n"},
        {"Ind_S1.txt", "1\t11\tC11\t数量\r\n"},
        {"zipVerDesc.txt", R"({"verId":"V1","zipDate":"2024-02-01 10:00:00","zipDataType":"3","verNs":""})"},
    };
    p.guide =
        R"({"submituser":"外人","tabList":[)" +
        FormEntry("M1", "主表", "TM",
                  {{"M1_ri.txt", ""}, {"M1_c.txt", "CCHAR"}, {"M1_i.txt", "NINT"}, {"M1_f.txt", "NFLOAT"}},
                  "2") +
        "," +
        FormEntry("S1", "子表", "TS", {{"S1_ri.txt", ""}, {"S1_c.txt", "CCHAR"}, {"S1_i.txt", "NINT"}}, "2") +
        R"(],"outFile":"统计_202401_1.zip","readme":"外来的包","submittime":"2024-02-01 10:00:00"})";
    return p;
}

// Another program's zip: GBK member names and texts, the guide last.
void WritePackage(const Package& p, const std::string& zip, const CTempDir& work) {
    std::string manifest;
    for (const PackageMember& m : p.members)
        manifest += std::string(manifest.empty() ? "[" : ",") + "[" + QuoteJsonText(m.name) + "," +
                    QuoteJsonText(m.text) + "]";
    manifest += ",[" + QuoteJsonText("外来_MuTabExp_index.txt") + "," + QuoteJsonText(p.guide) + "]]";
    const std::string list = work.Write("manifest.json", manifest);
    const std::string script = work.Write("zip.py", R"PY(import json, sys, zipfile
zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode('gbk'), self.flag_bits)
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in json.load(open(sys.argv[1], encoding='utf-8')):
        z.writestr(zipfile.ZipInfo(name), text.encode('gbk'))
)PY");
    ASSERT_EQ(RunShell("python3 '" + script + "' '" + list + "' '" + zip + "'"), 0);
}

// The "value" texts of replies as an outside JSON reader reads them ("<invalid>" for a reply it refuses).
std::vector<std::string> ReplyValues(const std::vector<std::string>& replies, const CTempDir& work) {
    std::string joined;
    for (const std::string& reply : replies)
        joined += reply + '\0';
    const std::string in = work.Write("replies.bin", joined), out = work.Path() + "/values.bin";
    const std::string script = work.Write("values.py", R"PY(import json, sys
out = []
for t in open(sys.argv[1], 'rb').read().split(b'\0')[:-1]:
    try:
        out.append(json.loads(t.decode('utf-8'))['value'])
    except Exception:
        out.append('<invalid>')
open(sys.argv[2], 'wb').write(b''.join(v.encode('utf-8') + b'\0' for v in out))
)PY");
    EXPECT_EQ(RunShell("python3 '" + script + "' '" + in + "' '" + out + "'"), 0);
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(out, bytes));
    std::vector<std::string> values;
    std::string value;
    for (char c : bytes) {
        if (c) {
            value += c;
        } else {
            values.push_back(value);
            value.clear();
        }
    }
    return values;
}

// A report text against its committed copy under tests/datapackage/reports; TABRON_BLESS=1 writes the
// copy from the text instead, for a reading before it is committed.
void ExpectCommittedText(const std::string& name, const std::string& text) {
    const std::string path = std::string(TABRON_SOURCE_DIR) + "/tests/datapackage/reports/" + name + ".txt";
    if (std::getenv("TABRON_BLESS")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::string committed;
    ASSERT_TRUE(ReadFileBytes(path, committed)) << path;
    EXPECT_EQ(text, committed) << name;
}

class PackageCasesTest : public testing::Test {
  protected:
    void TearDown() override { target.reset(); }

    // A fresh target folder with the fixture's forms, the role allowed both forms, and `sql` run on it.
    void NewTarget(const std::string& sql = "") {
        target.reset();
        target = std::make_unique<CFreshEnv>();
        ASSERT_EQ(target->startupFailure, "");
        SetUpPackageForms();
        CGSysEnv& env = GetSysEnv();
        env.prefs.suportedVerId_Data = "V1";
        env.prefs.isVerifyIndWhenImp = true;
        RunAll(
            {R"(insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, '{"field":["form_id"],"value":[["1"],["2"]]}'))"});
        env.SetUserRoleId("1");
        if (!sql.empty())
            RunAll({sql});
    }
    // Registers the package as task 1.
    void Load(const Package& p) {
        const std::string zip = work.Path() + "/外来.zip";
        std::remove(zip.c_str());
        ASSERT_NO_FATAL_FAILURE(WritePackage(p, zip, work));
        ASSERT_EQ(
            Run("dataImport_loadFile", R"({"file":")" + zip + R"(","file_type":"5"})"),
            R"({"state":"1","value":"任务创建成功","submit_man":"system","submit_level":"11","task_id":"1"})");
    }
    std::string Run(const std::string& command, const std::string& parameter) {
        std::string reply;
        DispatchCommand(command, parameter, reply);
        return reply;
    }
    // Imports M1 (package index 0) and, when subSettings is given, S1 (index 1) under level 11.
    std::string Import(const std::string& mode, const std::string& mainSettings,
                       const std::string& subSettings = "") {
        std::string rows = R"(["0","M1","202401","11",")" + mainSettings + "\"]";
        if (!subSettings.empty())
            rows += R"(,["1","S1","202401","11",")" + subSettings + "\"]";
        return Run("dataImport_importData", R"({"task_id":"1","import_mode":")" + mode +
                                                R"(","tabs":{"field":[["a"]],"value":[)" + rows + "]}}");
    }
    std::string Cell(const std::string& sql) {
        RowList rows = ReadRows(GetSysEnv(), sql);
        return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
    }
    // The stored cells outside the header, "type:code:sid/xid/yid=val", sorted.
    std::string StoredCells() {
        return Cell(
            "select group_concat(c, ' ') from (select "
            "r.TAB_TYPE_ID||':'||r.RPT_CODE||':'||d.SID||'/'||d.XID||"
            "'/'||d.YID||'='||d.VAL c from RI_1 r join (select * from DA_1_CCHAR union all select * from "
            "DA_1_NINT union all select * from DA_1_NFLOAT) d on d.VID=r.VID where d.SID<>0 union all select "
            "r.TAB_TYPE_ID||':'||r.RPT_CODE||':'||d.SID||'/'||d.XID||'/'||d.YID||'='||d.VAL from RI_2 r join "
            "(select * from DA_2_CCHAR union all select * from DA_2_NINT) d on d.VID=r.VID where d.SID<>0 "
            "order by 1)");
    }
    // Every row of the store's tables of the period and of KM_VID, through the sqlite3 shell.
    std::string StoreDump() {
        std::string out;
        std::string sql;
        for (const char* table : {"RI_1", "DA_1_CCHAR", "DA_1_NINT", "DA_1_NFLOAT", "ST_1_NINT", "RI_2",
                                  "DA_2_CCHAR", "DA_2_NINT"})
            sql += std::string("select '") + table + "';select * from " + table + " order by 1,2,3,4;";
        sql += "select 'KM_VID';select * from KM_VID;";
        EXPECT_EQ(RunShell("sqlite3 '" + target->app.Path() + "/DB/tabron.db' \"" + sql + "\"", &out), 0);
        return out;
    }
    // The import report of task 1 holds `text`.
    void ExpectInReport(const std::string& text) {
        const std::string report = Run("dataImport_viewImportInfo", R"({"task_id":"1"})");
        EXPECT_NE(report.find(text), std::string::npos) << report;
    }
    void ExpectNotInReport(const std::string& text) {
        const std::string report = Run("dataImport_viewImportInfo", R"({"task_id":"1"})");
        EXPECT_EQ(report.find(text), std::string::npos) << report;
    }
    // The sErrMsg and iImpRptCnt of every form of the run, "message:count|…".
    std::string Outcomes() {
        const std::string desc = Cell("select DESC_GUIDE from EX_TASK_QUEUE where TASK_ID=1");
        std::string forms, outcome;
        RowList elements;
        if (!GetJsonPathValue(forms, "FormsDesc#", desc, 1) || !ParseJsonRows(elements, forms))
            return "<no FormsDesc>";
        for (const StringList& e : elements) {
            std::string message, count;
            GetJsonPathValue(message, "sErrMsg#", e.empty() ? "" : e[0], 1);
            GetJsonPathValue(count, "iImpRptCnt#", e.empty() ? "" : e[0], 1);
            outcome += std::string(outcome.empty() ? "" : "|") + message + ":" + count;
        }
        return outcome;
    }

    CTempDir work;
    std::unique_ptr<CFreshEnv> target;
};

const std::string kKeep = ImportSettings("1", "1");
const std::string kStopOnIndicators = ImportSettings("1", "1", "0", "0");

// What each check lets into the store and refuses, by the package or store it meets.
TEST_F(PackageCasesTest, WhatEachCheckLetsIntoTheStore) {
    const std::string all =
        "1:U001:1/20/0=R1 1:U001:1/20/10=名称甲 1:U001:1/20/11=5 1:U001:1/20/12=1.5 1:U001:2/1/0=F1 "
        "1:U001:2/1/10=甲 "
        "1:U001:2/1/11=7 1:U002:1/20/0=R1 1:U002:1/20/10=名称乙 1:U002:1/20/11=6 2:U001:1/20/0=R1 "
        "2:U001:1/20/11=3";
    const std::string noFloat =
        "1:U001:1/20/0=R1 1:U001:1/20/10=名称甲 1:U001:1/20/11=5 1:U001:2/1/0=F1 1:U001:2/1/10=甲 "
        "1:U001:2/1/11=7 1:U002:1/20/0=R1 1:U002:1/20/10=名称乙 1:U002:1/20/11=6 2:U001:1/20/0=R1 "
        "2:U001:1/20/11=3";
    const std::string noFinding = R"([["1",0],["2",0],["3",0],["4",0],["5",0]])";
    struct Case {
        const char* what;
        std::function<void(Package&)> plant;
        std::string store;  // the target before the import
        std::string mode, mainSettings;
        std::string cells, outcomes, mainCounts, subCounts;
        std::string exeState;  // 3 every report in, 5 some, 6 none
    } cases[] = {
        {"a sub report without its main report is refused", [](Package&) {}, "", "1", kKeep, all, ":2|:1",
         noFinding, R"([["1",0],["2",0],["3",0],["4",0],["5",1]])", "5"},
        // The package above names its members by the sender's folders, as earlier builds wrote it; one
        // that names them by their file names alone, as the export writes it now, reads the same.
        {"members named by their file names alone",
         [](Package& p) {
             for (size_t at; (at = p.guide.find(kDir)) != std::string::npos;)
                 p.guide.erase(at, std::string(kDir).size());
         },
         "", "1", kKeep, all, ":2|:1", noFinding, R"([["1",0],["2",0],["3",0],["4",0],["5",1]])", "5"},
        {"a sub report whose main report is stored only in the system lands", [](Package&) {},
         HeaderRows(1, 50, 1, "U009", "11") + ";update KM_VID set MAX_VALUE=50", "2", kKeep,
         all + " 2:U009:1/20/0=R1 2:U009:1/20/11=8", ":2|:2", noFinding, noFinding, "3"},
        {"cells outside the form's indicators are dropped, their reports land",
         [](Package& p) {
             p.Text("M1_i.txt") += "7\t1\t20\t99\t4\r\n";
             p.Text("M1_c.txt") += "8\t3\t1\t10\tX\r\n";
         },
         "", "1", kKeep, all, ":2|:1", R"([["1",2],["2",0],["3",0],["4",0],["5",0]])",
         R"([["1",0],["2",0],["3",0],["4",0],["5",1]])", "5"},
        {"values their cells' published types refuse are dropped, a whole number in a decimal cell lands",
         [](Package& p) {
             p.Text("M1_i.txt") = "7\t1\t20\t11\t5\r\n8\t1\t20\t11\t六\r\n7\t2\t1\t11\t7.5\r\n8\t1\t20\t12\t4\r\n";
             p.Text("M1_f.txt") += "8\t2\t1\t10\t2.5\r\n";
         },
         "", "1", kKeep,
         "1:U001:1/20/0=R1 1:U001:1/20/10=名称甲 1:U001:1/20/11=5 1:U001:1/20/12=1.5 1:U001:2/1/0=F1 "
         "1:U001:2/1/10=甲 1:U002:1/20/0=R1 1:U002:1/20/10=名称乙 1:U002:1/20/12=4.0 2:U001:1/20/0=R1 "
         "2:U001:1/20/11=3", ":2|:1", R"([["1",3],["2",0],["3",0],["4",0],["5",0]])",
         R"([["1",0],["2",0],["3",0],["4",0],["5",1]])", "5"},
        {"with the stop option the main form is refused and its sub reports lose their main",
         [](Package& p) { p.Text("M1_i.txt") += "7\t1\t20\t99\t4\r\n"; }, "", "1", kStopOnIndicators, "",
         "因为该导入文件中所含有报表与系统中指标校验不匹配,:0|:0",
         R"([["1",1],["2",0],["3",0],["4",0],["5",0]])", R"([["1",0],["2",0],["3",0],["4",0],["5",2]])", "6"},
        {"a stored twin at a like level stays when a later option stops the form",
         [](Package& p) { p.Text("M1_i.txt") += "7\t1\t20\t99\t4\r\n"; },
         HeaderRows(1, 50, 1, "U002", "110101") +
             ";insert into DA_1_NINT values (50,1,20,11,60);update KM_VID set MAX_VALUE=50",
         "2", ImportSettings("1", "1", "1", "0"), "1:U002:1/20/11=60",
         "因为该导入文件中所含有报表与系统中指标校验不匹配,:0|:0",
         R"([["1",1],["2",0],["3",0],["4",0],["5",0]])", R"([["1",0],["2",0],["3",0],["4",0],["5",2]])", "6"},
        {"a column id the package gives another number is mapped by its code",
         [](Package& p) {
             p.Text("Ind_M1.txt") =
                 "1\t10\tC10\t名称\r\n1\t15\tC11\t数量\r\n1\t12\tC12\t金额\r\n2\t10\tC10\t名称\r\n2\t11\tC11"
                 "\t数量\r\n";
             p.Text("M1_i.txt") = "7\t1\t20\t15\t5\r\n8\t1\t20\t15\t6\r\n7\t2\t1\t11\t7\r\n";
         },
         "", "1", kKeep, all, ":2|:1", noFinding, R"([["1",0],["2",0],["3",0],["4",0],["5",1]])", "5"},
        {"a column id the package gives another code is out of the form",
         [](Package& p) {
             p.Text("Ind_M1.txt") =
                 "1\t10\tC10\t名称\r\n1\t11\tC11\t数量\r\n1\t12\tCX\t金额\r\n2\t10\tC10\t名称\r\n2\t11\tC11\t"
                 "数量\r\n";
         },
         "", "1", kKeep, noFloat, ":2|:1", R"([["1",1],["2",0],["3",0],["4",0],["5",0]])",
         R"([["1",0],["2",0],["3",0],["4",0],["5",1]])", "5"},
        {"a row id with another code stops the form with the list of differences",
         [](Package& p) { p.Text("M1_c.txt") += "7\t1\t20\t0\tRX\r\n"; }, "", "1", kKeep, "",
         R"(数据包与当前系统的制度不一致，导入中止，请用单机版的数据上报功能对数据包作转换。指标ID或CODE不一致项:1 条\n  [子表=1，(数据包)主栏ID=20，(数据包)主栏CODE=RX，(系统)主栏ID=20，(系统)主栏CODE=R1]\n若报送方已使用新的制度，请先导入新的制度（系统维护 › 制度导入），再重新导入数据包。\n:0|:0)",
         noFinding, R"([["1",0],["2",0],["3",0],["4",0],["5",2]])", "6"},
        {"a sub form whose own data lists a cell twice is refused by the store, the main form lands",
         [](Package& p) { p.Text("S1_i.txt") += "3\t1\t20\t11\t4\r\n"; }, "", "1", kKeep,
         "1:U001:1/20/0=R1 1:U001:1/20/10=名称甲 1:U001:1/20/11=5 1:U001:1/20/12=1.5 1:U001:2/1/0=F1 "
         "1:U001:2/1/10=甲 1:U001:2/1/11=7 1:U002:1/20/0=R1 1:U002:1/20/10=名称乙 1:U002:1/20/11=6",
         ":2|[S1]不能导入：新增NINT数据时失败，:0", noFinding, noFinding, "5"},
        {"data of a type the target's table type does not keep is never written", [](Package&) {},
         R"(update RE_TAB_TYPE set TAB_TYPE_PROPERTY='{"field_type":["CCHAR","NINT"]}' where TAB_TYPE_ID=1)",
         "1", kKeep, noFloat, ":2|:1", noFinding, R"([["1",0],["2",0],["3",0],["4",0],["5",1]])", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(NewTarget(c.store));
        Package p = BasePackage();
        c.plant(p);
        ASSERT_NO_FATAL_FAILURE(Load(p));
        ASSERT_TRUE(TellsItsJob(Import(c.mode, c.mainSettings, kKeep)));
        EXPECT_EQ(StoredCells(), c.cells);
        EXPECT_EQ(Outcomes(), c.outcomes);
        EXPECT_EQ(Run("dataImport_findValRes", R"({"task_id":"1","order":"0"})"),
                  R"({"state":"1","value":)" + c.mainCounts + "}");
        EXPECT_EQ(Run("dataImport_findValRes", R"({"task_id":"1","order":"1"})"),
                  R"({"state":"1","value":)" + c.subCounts + "}");
        EXPECT_EQ(Cell("select STATE||','||EXE_STATE from EX_TASK_QUEUE where TASK_ID=1"),
                  "10," + c.exeState);
    }
}

// A replacing import where the check refuses a cell of a stored report: the report is the package's,
// whose refused cell is listed with its value and leaves no stored value behind. The refused cell (row
// 11, column 99 of sub-table 2) mirrors one the package fills (row 99, column 11): each is told apart.
TEST_F(PackageCasesTest, AReplacedReportIsThePackagesInEachMode) {
    const std::string all =
        "1:U001:1/20/0=R1 1:U001:1/20/10=名称甲 1:U001:1/20/11=5 1:U001:1/20/12=1.5 1:U001:2/1/0=F1 "
        "1:U001:2/1/10=甲 1:U001:2/1/11=7 1:U001:2/99/11=9 1:U002:1/20/0=R1 1:U002:1/20/10=名称乙 "
        "1:U002:1/20/11=6 2:U001:1/20/0=R1 2:U001:1/20/11=3";
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(NewTarget(HeaderRows(1, 50, 1, "U001", "11") +
                                          ";insert into DA_1_NINT values (50,1,20,11,999),(50,2,11,99,998),"
                                          "(50,2,99,11,997),(50,2,5,10,996);update KM_VID set MAX_VALUE=50"));
        Package p = BasePackage();
        p.Text("M1_i.txt") += "7\t2\t11\t99\t8\r\n7\t2\t99\t11\t9\r\n";
        ASSERT_NO_FATAL_FAILURE(Load(p));
        ASSERT_EQ(Import(mode, kKeep, kKeep), R"({"state":"1","value":"导入3/4张报表；未导入：主表（M1）的部分内容、子表（S1）的部分内容，原因见导入报告"})");
        EXPECT_EQ(StoredCells(), all);
        EXPECT_EQ(Cell("select group_concat(SID||'/'||X_ID||'/'||Y_ID||'='||VAL) from EX_TABS_VALIDATE_IN"),
                  "2/11/99=8");
        EXPECT_EQ(Run("dataImport_findValInfo", R"({"task_id":"1","order":"0","type":"1"})"),
                  R"({"state":"1","value":[["  [报表=U001，行=第11行，列=宾栏指标ID 99，数据值=8，原因=不是本表式的指标]"]]})");
        ExpectInReport(
            R"x(导入报告:\n导入3/4张报表；未导入：主表（M1）：1个单元格指标校验未通过；子表（S1）：1张报表未通过校验\n)x");
        ExpectInReport(
            R"x(成功导入2条报表记录.\n指标校验记录:1 条\n  [报表=U001，行=第11行，列=宾栏指标ID 99，数据值=8，原因=不是本表式的指标]\n  数据包与本系统的制度不一致时)x");
        EXPECT_EQ(Cell("select STATE||','||EXE_STATE from EX_TASK_QUEUE where TASK_ID=1"), "10,5");
    }
}

// A real that needs more than 15 significant digits at its cell's 2 places is refused as a cell of the
// wrong type is, in words; one of 15 digits lands rounded to its places.
TEST_F(PackageCasesTest, ARealBeyondPrecisionIsRefusedInWords) {
    const struct {
        const char* value;
        const char* stored;  // U001's amount; "" for none
        const char* shown;   // the value as the refused cell names it
    } cases[] = {
        {"12345678901234567.89", "", "1.23456789012346e+16"}, {"1e21", "", "1.0e+21"},
        {"123456789012345.6", "", "123456789012346"},  // 15 digits of its own, 17 at the places
        {"-9999999999999.994", "-9999999999999.99", ""},      {"1234567890123.45", "1234567890123.45", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_NO_FATAL_FAILURE(NewTarget(
            "update IN_INDICATOR_SET set STRU_DESC='[{\"fields\":\"code\",\"name\":\"编码\"},"
            "{\"fields\":\"SCALE\",\"name\":\"小数位\"}]';update IN_INDICATOR set OTHERS='\"2\"' where "
            "INDICATOR_ID=12;update RE_FORM set "
            "STRU_DESC=json_set(STRU_DESC,'$.sub',json(STRU_DESC_BASIC)->'$.sub') "
            "where FORM_ID=1"));
        Package p = BasePackage();
        p.Text("M1_f.txt") = std::string("7\t1\t20\t12\t") + c.value + "\r\n";
        ASSERT_NO_FATAL_FAILURE(Load(p));
        const std::string reply = Import("1", kKeep);
        EXPECT_EQ(Cell("select ifnull(group_concat(printf('%.2f',VAL)),'') from DA_1_NFLOAT where YID=12"),
                  c.stored);
        EXPECT_EQ(Run("dataImport_findValInfo", R"({"task_id":"1","order":"0","type":"1"})"),
                  *c.shown
                      ? std::string(R"({"state":"1","value":[["  [报表=U001，行=行一，列=金额，数据值=)") +
                            c.shown + R"(，原因=超出精度：实数最多 15 位有效数字]"]]})"
                      : std::string(R"({"state":"1","value":[]})"));
        // The run and its report say what was refused and why: the sender's values to mend, not rules
        // that differ.
        if (*c.shown) {
            EXPECT_EQ(reply, R"({"state":"1","value":"导入2/2张报表；未导入：主表（M1）的部分内容，原因见导入报告"})");
            ExpectInReport("原因=超出精度：实数最多 15 位有效数字]\\n  超出精度的1个单元格没有导入：请报送方核对这些"
                           "数值，改正后重新导出数据包。\\n");
            ExpectNotInReport("制度不一致");
        } else {
            EXPECT_EQ(reply, R"({"state":"1","value":"导入成功"})");
        }
    }
}

// A package report of a level this installation's tree lacks is imported, and the report names it.
TEST_F(PackageCasesTest, AReportOfALevelTheTreeLacksIsImportedAndNamed) {
    ASSERT_NO_FATAL_FAILURE(NewTarget());
    Package p = BasePackage();
    p.Text("M1_ri.txt") = "7\t1\tU001\t202401\t11\r\n8\t1\tU002\t202401\t11ZZ\r\n";
    ASSERT_NO_FATAL_FAILURE(Load(p));
    ASSERT_EQ(Import("1", kKeep), R"({"state":"1","value":"导入成功"})");
    EXPECT_EQ(Cell("select group_concat(RPT_CODE||':'||MGT_LEVEL) from (select * from RI_1 order by VID)"),
              "U001:11,U002:11ZZ");
    ExpectInReport(
        R"x(成功导入2条报表记录.\n管理级别不在本系统管理级别树中的报表（已导入）:1 条\n  [U002][11ZZ]\n)x");
}

// Refused cells are listed as the user knows them: the report's code and unit name, the row's and the
// column's names (the package's name for a column this system lacks, the row's number in a floating
// sub-table), the value as typed (0 for the package's 0.0) and the reason in words; a fraction, and even
// a whole value, that the package carries in its real-number table is refused in a whole-number cell.
TEST_F(PackageCasesTest, RefusedCellsAreNamedAsTheUserSeesThem) {
    ASSERT_NO_FATAL_FAILURE(NewTarget());
    Package p = BasePackage();
    p.Text("M1_c.txt") += "8\t0\t0\t10\t乙单位\r\n";
    p.Text("M1_i.txt") = "7\t1\t20\t11\t5\r\n8\t1\t20\t11\t六\r\n7\t2\t1\t11\t7\r\n7\t1\t20\t13\t8\r\n";
    p.Text("M1_f.txt") += "7\t2\t2\t11\t2.5\r\n8\t2\t1\t11\t0.0\r\n";
    p.Text("Ind_M1.txt") += "1\t13\tC13\t新增三分厂产值\r\n";
    ASSERT_NO_FATAL_FAILURE(Load(p));
    ASSERT_TRUE(TellsItsJob(Import("1", kKeep)));
    EXPECT_EQ(StoredCells(),
              "1:U001:1/20/0=R1 1:U001:1/20/10=名称甲 1:U001:1/20/11=5 1:U001:1/20/12=1.5 1:U001:2/1/0=F1 "
              "1:U001:2/1/10=甲 1:U001:2/1/11=7 1:U002:1/20/0=R1 1:U002:1/20/10=名称乙");
    // The record keeps the cells by their ids, as its readers elsewhere expect.
    EXPECT_EQ(Cell("select group_concat(VID||':'||SID||'/'||X_ID||'/'||Y_ID||'='||VAL||'/'||CHECKOUT_TYPE, ' ') "
                   "from (select * from EX_TABS_VALIDATE_IN order by rowid)"),
              "8:1/20/11=六/4 7:1/20/13=8/3 7:2/2/11=2.5/4 8:2/1/11=0.0/4");
    EXPECT_EQ(Run("dataImport_findValInfo", R"({"task_id":"1","order":"0","type":"1"})"),
              R"({"state":"1","value":[)"
              R"(["  [报表=U002 乙单位，行=行一，列=数量，数据值=六，原因=本表式中该格为整数，数据包中的值不是整数]"],)"
              R"(["  [报表=U001，行=行一，列=新增三分厂产值，数据值=8，原因=不是本表式的指标]"],)"
              R"(["  [报表=U001，行=第2行，列=数量，数据值=2.5，原因=本表式中该格为整数，数据包中该格为小数]"],)"
              R"(["  [报表=U002 乙单位，行=第1行，列=数量，数据值=0，原因=本表式中该格为整数，数据包中该格为小数]"]]})");
    // The report says what to do when the rules differ.
    ExpectInReport(R"x(原因=本表式中该格为整数，数据包中该格为小数]\n  数据包与本系统的制度不一致时会有这些单元格：若报送方已使用新的制度，请先导入新的制度（系统维护 › 制度导入），再重新导入数据包。\n)x");
    // A later run of the task names only its own cells; removing the task leaves no named table behind.
    ASSERT_EQ(Run("dataImport_ResetTask", R"({"task_id":"1"})"),
              R"({"state":"1","value":"重新设置导入任务成功!"})");
    ASSERT_TRUE(TellsItsJob(Import("1", kKeep)));
    EXPECT_EQ(Cell("select count(*) from T_Err_Cells_1"), "4");
    ASSERT_EQ(Run("oneTabImport_removeImport", R"({"task_id":"1"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Cell("select count(*) from sqlite_master where lower(name)='t_err_cells_1'"), "0");
}

// Faults of every finding kind, one of them 250 times: the counts, the 200-line samples, the findings
// files as an outside reader reads them, and the import report.
TEST_F(PackageCasesTest, FindingsOfAnImportWithPlantedFaults) {
    ASSERT_NO_FATAL_FAILURE(
        NewTarget(HeaderRows(1, 50, 1, "U006", "13") + ";update KM_VID set MAX_VALUE=50"));
    Package p = BasePackage();
    p.Text("M1_ri.txt") += "9\t1\tU005\t202401\t12\r\n10\t1\tU006\t202401\t1102\r\n";
    for (int x = 1; x <= 250; ++x)
        p.Text("M1_i.txt") += "7\t2\t" + std::to_string(x) + "\t99\t" + std::to_string(x) + "\r\n";
    p.Text("M1_i.txt") += "9\t1\t20\t11\t1\r\n10\t1\t20\t11\t2\r\n";
    ASSERT_NO_FATAL_FAILURE(Load(p));
    ASSERT_TRUE(TellsItsJob(Import("1", kKeep, kKeep)));
    // U005 (level 12) and U006 (stored at 13) were filtered out; the stored U006 stays.
    EXPECT_EQ(Cell("select group_concat(RPT_CODE||':'||MGT_LEVEL) from (select * from RI_1 order by VID)"),
              "U006:13,U001:11,U002:1101");
    EXPECT_EQ(Cell("select count(*)||','||min(DATA_TYPE)||','||max(CHECKOUT_TYPE)||','||min(VID) from "
                   "EX_TABS_VALIDATE_IN"),
              "250,NINT,3,7");

    EXPECT_EQ(Run("dataImport_findValRes", R"({"task_id":"1","order":"0"})"),
              R"({"state":"1","value":[["1",250],["2",1],["3",1],["4",0],["5",0]]})");
    EXPECT_EQ(Run("dataImport_findValRes", R"({"task_id":"1","order":"1"})"),
              R"({"state":"1","value":[["1",0],["2",0],["3",0],["4",0],["5",1]]})");
    const std::string lines = Run("dataImport_findValInfo", R"({"task_id":"1","order":"0","type":"1"})");
    RowList rows;
    ASSERT_TRUE(ParseJsonRows(
        rows, lines.substr(lines.find("\"value\":") + 8, lines.size() - lines.find("\"value\":") - 9)))
        << lines.substr(0, 200);
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows[0], StringList{"  [报表=U001，行=第1行，列=宾栏指标ID 99，数据值=1，原因=不是本表式的指标]"});
    EXPECT_EQ(rows[199], StringList{"  [报表=U001，行=第200行，列=宾栏指标ID 99，数据值=200，原因=不是本表式的指标]"});
    struct Sample {
        std::string order, type, reply;
    } samples[] = {
        {"0", "2", R"({"state":"1","value":[["  [U005][天津市]"]]})"},
        {"0", "3", R"x({"state":"1","value":[["    文件：U006(1102)  系统：U006(13)"]]})x"},
        {"0", "4", R"({"state":"1","value":[]})"},
        {"0", "5", R"({"state":"1","value":[]})"},
        {"1", "5", R"x({"state":"1","value":[["  U009(11)"]]})x"},
        {"1", "9", R"({"state":"1","value":[]})"},
        {"2", "1", R"({"state":"0","value":"获取信息失败!"})"},
    };
    for (const Sample& s : samples)
        EXPECT_EQ(Run("dataImport_findValInfo",
                      R"({"task_id":"1","order":")" + s.order + R"(","type":")" + s.type + "\"}"),
                  s.reply)
            << s.order << "/" << s.type;

    // The findings files, read by python: the number of lines, then the first and last line.
    std::string files;
    for (const char* request : {"0 1", "0 2", "0 3", "0 4", "1 5"}) {
        const std::string order(request, 1), type(request + 2);
        const std::string reply = Run("dataImport_expValidInfo",
                                      R"({"task_id":"1","order":")" + order + R"(","type":")" + type + "\"}");
        ASSERT_EQ(reply.substr(0, 13), R"({"state":"1",)") << reply;
        files += target->app.Path() + "/Export/1_" + order + "_" + type + "_IndVInfo.txt\n";
    }
    const std::string list = work.Write("files.txt", files);
    const std::string script = work.Write("read.py", R"PY(import sys
for path in open(sys.argv[1], encoding='utf-8').read().split('\n')[:-1]:
    lines = open(path, 'rb').read().decode('utf-8').splitlines()
    print(path.split('/')[-1], len(lines), *(lines[:1] + lines[1:][-1:]), sep='|')
)PY");
    std::string read;
    ASSERT_EQ(RunShell("python3 '" + script + "' '" + list + "'", &read), 0);
    EXPECT_EQ(
        read,
        "1_0_1_IndVInfo.txt|200|[报表=U001，行=第1行，列=宾栏指标ID 99，数据值=1，原因=不是本表式的指标]|[报表=U001，行=第200行，列=宾栏指标ID 99，数据值=200，原因=不是本表式的指标]\n"
        "1_0_2_IndVInfo.txt|1|U005(天津市)\n"
        "1_0_3_IndVInfo.txt|2|U006    文件：U006 (1102)|U006    系统：U006 (13)\n"
        "1_0_4_IndVInfo.txt|0\n"
        "1_1_5_IndVInfo.txt|1|U009(11)\n");
    EXPECT_EQ(Run("dataImport_expValidInfo", R"({"task_id":"1","order":"0","type":"6"})"),
              R"({"state":"0","value":"获取信息失败!"})");

    const std::vector<std::string> values =
        ReplyValues({Run("dataImport_viewImportInfo", R"({"task_id":"1"})")}, work);
    ASSERT_EQ(values.size(), 1u);
    ExpectCommittedText("package_import_findings", values[0]);
}

// A package holding two reports of one form, U001 still reported here (accepted in place of the lower
// level) and U002 returned: U002 is replaced, U001 is kept as it is and listed by its code and unit name
// with what to do; nothing is doubled. With the stop option the form is refused naming U001.
TEST_F(PackageCasesTest, AReportedReportIsKeptAndNamedWhileTheRestIsReplaced) {
    const std::string store =
        HeaderRows(1, 50, 1, "U001", "11") + ";" + HeaderRows(1, 51, 1, "U002", "1101") + ";" +
        HeaderRows(1, 52, 1, "U007", "11") +
        ";insert into DA_1_CCHAR values (50,0,0,10,'甲单位');insert into DA_1_NINT values (50,1,20,11,99),"
        "(51,1,20,11,70),(52,1,20,11,71);insert into ST_1_NINT values (50,99,1,1,12),(50,99,1,3,1700000000000),"
        "(50,99,1,2,12);update KM_VID set MAX_VALUE=52";
    const std::string kept = "1:U001:1/20/11=99";
    const std::string replaced = "1:U002:1/20/0=R1 1:U002:1/20/10=名称乙 1:U002:1/20/11=6";
    struct Case {
        const char* what;
        std::string mode, affirm, cells, outcomes, exeState;
    } cases[] = {
        {"import mode 1", "1", "1", kept + " " + replaced, ":1", "5"},
        {"import mode 2", "2", "1", kept + " " + replaced + " 1:U007:1/20/11=71", ":1", "5"},
        {"import mode 2, the stop option", "2", "0", kept + " 1:U002:1/20/11=70 1:U007:1/20/11=71",
         "数据包中有1张报表在本系统中已上报，不能替换（U001 甲单位）：请先在 采集处理 › 报表统计 中退回这些报表，"
         "再重新导入，:0",
         "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(NewTarget(store));
        ASSERT_NO_FATAL_FAILURE(Load(BasePackage()));
        const std::string states = Cell("select group_concat(VID||'/'||YID||'='||VAL) from ST_1_NINT");
        ASSERT_TRUE(TellsItsJob(Import(c.mode, ImportSettings("1", "1", "0", "1", c.affirm))));
        EXPECT_EQ(StoredCells(), c.cells);
        EXPECT_EQ(Outcomes(), c.outcomes);
        // U001 stays the one reported report of its code, with its unit name and its states.
        EXPECT_EQ(Cell("select count(*)||','||min(VID) from RI_1 where RPT_CODE='U001'"), "1,50");
        EXPECT_EQ(Cell("select count(*) from RI_1 group by RPT_CODE order by 1 desc limit 1"), "1");
        EXPECT_EQ(Cell("select VAL from DA_1_CCHAR where VID=50 and SID=0 and YID=10"), "甲单位");
        EXPECT_EQ(Cell("select group_concat(VID||'/'||YID||'='||VAL) from ST_1_NINT"), states);
        EXPECT_EQ(Run("dataImport_findValRes", R"({"task_id":"1","order":"0"})"),
                  R"({"state":"1","value":[["1",0],["2",0],["3",0],["4",1],["5",0]]})");
        EXPECT_EQ(Run("dataImport_findValInfo", R"({"task_id":"1","order":"0","type":"4"})"),
                  R"({"state":"1","value":[["  U001 甲单位"]]})");
        const std::string job = Cell("select STATE||','||EXE_STATE||','||EXC_REPORT from EX_TASK_QUEUE where TASK_ID=1");
        EXPECT_EQ(job.substr(0, 5), "10," + c.exeState + ",") << job;
        EXPECT_NE(job.find("U001 甲单位"), std::string::npos) << job;
        EXPECT_NE(job.find("退回"), std::string::npos) << job;
        if (c.affirm == "1") {
            EXPECT_EQ(job, "10,5,导入1/2张报表；未导入：主表（M1）：1张报表在本系统中已上报，未替换（U001 甲单位），"
                           "要替换请先在 采集处理 › 报表统计 中退回，再重新导入");
            ExpectInReport(R"x(在本系统中已上报、未替换的报表:1 条\n  U001 甲单位\n  这些报表在本系统中已上报)x");
        }
    }
}

// A store without its KM_VID row: the form is refused and the store stays as it was, in both import
// modes.
TEST_F(PackageCasesTest, AMissingCounterKeepsTheStore) {
    const std::string store = HeaderRows(1, 51, 1, "U007", "11") +
                              ";insert into DA_1_NINT values (51,1,20,11,70);delete from KM_VID";
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(NewTarget(store));
        ASSERT_NO_FATAL_FAILURE(Load(BasePackage()));
        const std::string before = StoreDump();
        ASSERT_TRUE(TellsItsJob(Import(mode, kKeep)));
        EXPECT_EQ(StoreDump(), before);
        EXPECT_EQ(Outcomes(), "[M1]不能导入：获取最大VID失败，:0");
        // The job list says nothing went in, and why.
        EXPECT_EQ(Cell("select STATE||','||EXE_STATE||','||EXC_REPORT from EX_TASK_QUEUE where TASK_ID=1"),
                  "10,6,导入0/2张报表；未导入：主表（M1）：不能导入：获取最大VID失败");
    }
}

// Packages damaged in their members or their guide: a form whose members cannot be read is refused
// with the message of the failed read, a guide that lacks a form's keys fails the command; the store
// keeps every report that import mode 1 would have replaced.
TEST_F(PackageCasesTest, DamagedPackagesFailCleanly) {
    const std::string refused = "读取数据包数据失败，[M1]没有导入:0";
    struct Case {
        const char* what;
        std::function<void(Package&)> plant;
        std::string reply, outcomes;
    } cases[] = {
        {"a short row in a data member", [](Package& p) { p.Text("M1_i.txt") += "8\t1\t20\t12\r\n"; }, "",
         refused},
        {"a short row in the index", [](Package& p) { p.Text("M1_ri.txt") += "9\t1\tU003\t202401\r\n"; }, "",
         refused},
        {"a data member the guide names is missing", [](Package& p) { p.Drop("M1_i.txt"); }, "", refused},
        {"a data member named as the folder above",
         [](Package& p) { p.guide.replace(p.guide.find(R"(M1_i.txt")"), 8, ".."); }, "", refused},
        {"the index member the guide names is missing", [](Package& p) { p.Drop("M1_ri.txt"); }, "", refused},
        // A zero byte anywhere in a member refuses it as a short row does: nothing is stored with one.
        {"a zero byte inside a field of a data member",
         [](Package& p) {
             p.Text("M1_i.txt") += std::string(
                 "8\t1\t20\t12\t1\0"
                 "5\r\n",
                 15);
         },
         "", refused},
        {"an index line that begins with a zero byte",
         [](Package& p) {
             p.Text("M1_ri.txt") += std::string(
                 "\0"
                 "9\t1\tU003\t202401\t11\r\n",
                 21);
         },
         "", refused},
        // The guide ends at its first zero byte: one before its first form leaves it without its list.
        {"a zero byte in the guide before its first form",
         [](Package& p) { p.guide.insert(p.guide.find(R"({"tabNum":"M1",)"), 1, '\0'); },
         "导入失败:获取数据包向导文件中没有tabList参数", ""},
        {"a form entry without its tabNum",
         [](Package& p) { p.guide.replace(p.guide.find(R"("tabNum":"M1",)"), 14, ""); },
         "导入失败:解析数据包向导文件中tabNum参数失败", ""},
        {"a form entry without its files",
         [](Package& p) {
             const size_t from = p.guide.find(R"("files")"), to = p.guide.find(R"("tabName")", from);
             p.guide.erase(from, to - from);
         },
         "导入失败:解析数据包向导文件中file参数失败", ""},
        {"a guide without its tabList", [](Package& p) { p.guide = R"({"submituser":"外人"})"; },
         "导入失败:获取数据包向导文件中没有tabList参数", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(
            NewTarget(HeaderRows(1, 50, 1, "U001", "11") + ";" + HeaderRows(1, 51, 1, "U007", "11") +
                      ";insert into DA_1_NINT values (50,1,20,11,99);update KM_VID set MAX_VALUE=51"));
        Package p = BasePackage();
        c.plant(p);
        ASSERT_NO_FATAL_FAILURE(Load(p));
        const std::string before = StoreDump();
        const std::string reply = Import("1", kKeep);
        EXPECT_EQ(StoreDump(), before);
        if (c.reply.empty()) {
            EXPECT_TRUE(TellsItsJob(reply));
            EXPECT_EQ(Outcomes(), c.outcomes);
            EXPECT_EQ(Cell("select STATE||','||EXE_STATE from EX_TASK_QUEUE where TASK_ID=1"), "10,6");
        } else {
            EXPECT_EQ(reply, R"({"state":"0","value":")" + c.reply + "\"}");
            // The run's writes are undone; its task ends as failed with the reason.
            EXPECT_EQ(Cell("select STATE||','||EXE_STATE||','||ifnull(DESC_GUIDE,'')||','||EXC_REPORT from "
                           "EX_TASK_QUEUE where TASK_ID=1"),
                      "4,4,," + c.reply);
            EXPECT_EQ(Cell("select count(*) from ex_tabs_validate"), "0");
        }
        EXPECT_EQ(Cell("select count(*) from sqlite_master where name like 'Tmp\\_%' escape '\\'"), "0");
    }
}

// The candidate forms of one package form: each fault of the guide answers its own message.
TEST_F(PackageCasesTest, CandidateFormsNameWhatTheGuideLacks) {
    const std::string entry = FormEntry("M1", "主表", "TM", {{"M1_ri.txt", ""}}, "2");
    auto without = [&](const std::string& member) {
        std::string text = entry;
        const size_t from = text.find("\"" + member + "\":");
        text.erase(from, text.find(',', from) + 1 - from);
        return text;
    };
    auto guide = [](const std::string& tabList) { return R"({"submituser":"外人",)" + tabList + "}"; };
    struct Case {
        std::string guide, reply;
    } cases[] = {
        {guide(R"("tabList":[)" + entry + "]"), R"({"state":"1","value":[["M1","主表"]]})"},
        {R"({"submituser":"外人"})", R"({"state":"0","value":"数据包向导文件中没有tabList参数"})"},
        {guide(R"("tabList":"")"), R"({"state":"0","value":"数据包向导文件中没有tabList参数"})"},
        {guide(R"("tabList":[])"), R"({"state":"0","value":"解析数据包向导文件中tabList参数失败"})"},
        {guide(R"("tabList":"M1")"), R"({"state":"0","value":"解析数据包向导文件中tabList参数失败"})"},
        {guide(R"("tabList":{"tabNum":"M1"})"),
         R"({"state":"0","value":"解析数据包向导文件中tabList参数失败"})"},
        {guide(R"("tabList":[)" + without("tabNum") + "]"),
         R"({"state":"0","value":"解析数据包向导文件中tabNum参数失败"})"},
        {guide(R"("tabList":[{"tabNum":"","tabCode":"TM","tabName":"主表"}])"),
         R"({"state":"0","value":"解析数据包向导文件中tabNum参数失败"})"},
        {guide(R"("tabList":[)" + without("tabCode") + "]"),
         R"({"state":"0","value":"解析数据包向导文件中tabCode参数失败"})"},
        {guide(R"("tabList":[)" + without("tabName") + "]"),
         R"({"state":"0","value":"解析数据包向导文件中tabName参数失败"})"},
        {guide(R"("tabList":[)" + entry + "]"), R"({"state":"0","value":"获取同类表式失败！"})"},  // order 1
    };
    ASSERT_NO_FATAL_FAILURE(NewTarget());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].guide);
        Package p = BasePackage();
        p.guide = cases[i].guide;
        RunAll({"delete from EX_TASK_QUEUE"});
        ASSERT_NO_FATAL_FAILURE(Load(p));
        const std::string order = i + 1 == std::size(cases) ? "1" : "0";
        EXPECT_EQ(Run("dataImport_findAKindForm",
                      R"({"field":[["form_code"],["form_name"]],"taskId":"1","order":")" + order + "\"}"),
                  cases[i].reply);
    }
}

// The import and export information reports on fixture tasks and finding tables, read by an outside
// JSON reader and compared with their committed texts.
TEST_F(PackageCasesTest, InformationReportsMatchTheirCommittedTexts) {
    ASSERT_NO_FATAL_FAILURE(NewTarget());
    const std::string guide =
        R"({"impnum":"%n","vform_code":"M1","Guide":{"RunArg":{"option":{"repeat":{"setting":"%r"},"affirm":"%a"}}}})";
    auto single = [&](int task, const std::string& report, const std::string& impnum,
                      const std::string& repeat, const std::string& affirm) {
        std::string desc = guide;
        desc.replace(desc.find("%n"), 2, impnum);
        desc.replace(desc.find("%r"), 2, repeat);
        desc.replace(desc.find("%a"), 2, affirm);
        const std::string t = std::to_string(task);
        return "insert into EX_TASK_QUEUE (TASK_ID,STATE,EXE_STATE,MODEL_TYPE,BUSI_TYPE,FILE_TYPE,EXC_REPORT,"
               "DESC_GUIDE) values (" +
               t + ",10,3,1,2,1,'" + report + "','" + desc + "');create table T_Err_" + t +
               "(ERR_TYPE VARCHAR(20) not null,ERR_INFO VARCHAR(200) not null,ERR_CONTENT "
               "VARCHAR(200));create table "
               "T_Err_Recode_" +
               t +
               "(VID NUMERIC(20), CONTENT_FILE VARCHAR(50), CONTENT_DB VARCHAR(50), primary key "
               "(VID));create table T_PriUni_Err_" +
               t + "(RPT_CODE VARCHAR(20),MGT_LEVEL VARCHAR(20))";
    };
    const std::string tabList =
        R"({"submituser":"system","tabList":[{"tabNum":"M1","period":"202401","files":{"1":[]},"tabName":"主表",)"
        R"("periodName":"202401","tabCode":"TM","tabID":"1","rptCount":"3","mgtLevel":"11"},{"tabNum":"S1",)"
        R"("period":"202401","files":{"2":[]},"tabName":"子表","periodName":"202401","tabCode":"TS","tabID":"2",)"
        R"("rptCount":"0","mgtLevel":"11"}],"outFile":"统计_202401_31.zip","readme":"","submittime":"2024-01-05 09:00:00"})";
    RunAll({
        // Imported with marks: the duplicates are listed after the count.
        single(21, "", "12", "2", "1"),
        "insert into T_Err_Recode_21 values (1,'A01:11','A01(1101)'),(2,'A02:11',NULL)",
        // Nothing imported: every kind of finding.
        single(22, "发现错误", "0", "0", "0"),
        "insert into T_Err_22 values (2,'已上报','B01 已上报报表'),(2,'已上报',' "
        "B07无逗号'),(3,'重复编码','B02,第3行'),"
        "(4,'管理级别','B03 级别99'),(5,'非法字符','第7行,含\"引号\"的行'),(5,'坏行','X,Y')",
        "insert into T_Err_Recode_22 values (1,'B04','B04(12)')",
        "insert into T_PriUni_Err_22 values ('B05','1101'),('B05','1101'),('B06','12')",
        // Part imported, duplicates left out; a code with a backslash.
        single(23, "部分导入", "5", "1", "1"),
        "insert into T_Err_23 values (2,'已上报','C01 已上报'),(4,'管理级别','C02 "
        "级别'),(5,'非法字符','第2行 乱码'),"
        "(7,'代码非法','C\\03 代码')",
        "insert into T_Err_Recode_23 values (1,'C04','C04(12)')",
        "insert into T_PriUni_Err_23 values ('C05','11')",
        // Part imported, duplicates imported with marks.
        single(24, "部分导入", "3", "2", "1"),
        "insert into T_Err_24 values (7,'代码非法','D01 代码')",
        "insert into T_Err_Recode_24 values (1,'D02:11','D02(12)'),(2,'D03:11','D03(13)')",
        // A run stopped before it found anything: its reason is all the report can tell.
        single(27, "操作中止!文件不能读取", "0", "0", "0"),
        // A run that broke off, and a report text that only begins with the word.
        single(25, "文件读取异常：第2行", "", "0", "0"),
        "insert into EX_TASK_QUEUE (TASK_ID,FILE_TYPE,EXC_REPORT,DESC_GUIDE) values (26,1,'异常在开头','{}')",
        // Exports: a data package of two forms, one without reports; another task with its findings.
        "insert into EX_TASK_QUEUE (TASK_ID,FILE_TYPE,EXC_REPORT,DESC_GUIDE) values (31,5,'导出完成\\n','" +
            tabList + "')",
        "insert into EX_TASK_QUEUE (TASK_ID,FILE_TYPE,EXC_REPORT,DESC_GUIDE) values (32,1,'校验结果\\n','')",
        "insert into ex_tabs_validate (KEYID,TASK_ID,PACKAGE_INDEX,FORM_CODE) values "
        "(7,32,0,'M1'),(8,33,0,'M1')",
        "insert into EX_TABS_VAL_RPTCODE_FILE values (7,'E01','CID1',2),(8,'E09','CID9',9)",
        "insert into EX_TABS_VAL_RPTCODE (KEYID,VID,RPT_CODE,MGT_LEVEL_FILE,MGT_LEVEL_DB,AREA) values "
        "(7,1,'E02','11','12',0),(7,2,'E03','1101','13',0)",
        "insert into EX_TABS_VAL_RPTLOCKED values (7,'E04','1101')",
    });
    struct Case {
        std::string command, task, text;
    } cases[] = {
        {"dataImport_viewImportInfo", "21", "single_marked_duplicates"},
        {"dataImport_viewImportInfo", "22", "single_nothing_imported"},
        {"dataImport_viewImportInfo", "23", "single_part_imported"},
        {"dataImport_viewImportInfo", "24", "single_part_imported_with_marks"},
        {"dataImport_viewImportInfo", "25", "single_broken_off"},
        {"dataImport_viewImportInfo", "26", "single_report_beginning_with_the_word"},
        {"dataImport_viewExpInfo", "31", "export_package"},
        {"dataImport_viewExpInfo", "32", "export_findings"},
    };
    std::vector<std::string> replies;
    for (const Case& c : cases)
        replies.push_back(Run(c.command, R"({"task_id":")" + c.task + "\"}"));
    const std::vector<std::string> values = ReplyValues(replies, work);
    ASSERT_EQ(values.size(), replies.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(replies[i].substr(0, 13), R"({"state":"1",)") << replies[i];
        ExpectCommittedText(cases[i].text, values[i]);
    }

    // Beside its text, a single-table report names how many were imported and each refused report with
    // its reason, for the page's table; none for a data package.
    EXPECT_NE(
        replies[2].find(
            R"(,"impnum":"5","refused":[["2","已上报","C01 已上报"],["4","管理级别","C02 级别"],)"
            R"(["5","非法字符","第2行 乱码"],["7","代码非法","C\\03 代码"],["main","主表M1验证未通过","C05 11"]]})"),
        std::string::npos)
        << replies[2];
    EXPECT_NE(replies[0].find(R"(,"impnum":"12","refused":[]})"), std::string::npos) << replies[0];
    EXPECT_EQ(replies[6].find("refused"), std::string::npos) << replies[6];
    const std::string stopped = Run("dataImport_viewImportInfo", R"({"task_id":"27"})");
    EXPECT_EQ(stopped.rfind(
                  R"x({"state":"1","value":"导入报告:\n本次导入数据不成功，操作中止!文件不能读取\n",)x", 0),
              0u)
        << stopped;

    RunAll(
        {"update EX_TASK_QUEUE set DESC_GUIDE=replace(DESC_GUIDE,'\"rptCount\":\"0\",','') where TASK_ID=31",
         "insert into EX_TASK_QUEUE (TASK_ID,FILE_TYPE,DESC_GUIDE) values (41,5,'')"});
    struct Refusal {
        std::string command, task, reply;
    } refusals[] = {
        {"dataImport_viewExpInfo", "31", R"({"state":"0","value":"无"})"},
        {"dataImport_viewExpInfo", "99", R"({"state":"0","value":"无"})"},
        {"dataImport_viewImportInfo", "41", R"({"state":"0","value":"没有该任务的导入结果描述"})"},
        {"dataImport_viewImportInfo", "99", R"({"state":"0","value":"没有该任务的导入结果描述"})"},
        {"dataImport_viewImportInfo", "1 or 1=1", R"({"state":"0","value":"没有该任务的导入结果描述"})"},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(Run(r.command, R"({"task_id":")" + r.task + "\"}"), r.reply) << r.command << " " << r.task;
}

}  // namespace
