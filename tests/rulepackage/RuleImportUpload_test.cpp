#include "rulepackage/RuleImportUpload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "handlers/RulePackageHandlers.h"
#include "rulepackage/RulePackageFixture.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/Shell.h"
#include "support/UnzipLimits.h"
#include "util/Files.h"

namespace fs = std::filesystem;

class RuleImportUploadTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        StartRulePackageSession(Env());
        ruleExport_beginExp(kRulePackageExportRequest);
        package = app.Path() + "/package.zip";
        for (const auto& entry : fs::directory_iterator(app.Path() + "/Export/RuleExpTemp/01"))
            fs::copy_file(entry.path(), package);
    }
    std::string Sqlite(const std::string& sql) {
        return RunShellOutput("sqlite3 '" + app.Path() + "/DB/tabron.db' \"" + sql + "\"");
    }
    std::string Upload(const std::string& file) {
        return ruleImport_uploadFile(R"({"file":")" + file + "\"}");
    }
    std::string package;
};

// The exported package loads back: the staging tables hold the rows and texts the export read, the
// long dates become period codes, and the guide comes back as JSON.
TEST_F(RuleImportUploadTest, ExportedPackageLoadsIntoStagingTables) {
    EXPECT_EQ(Upload(package), R"({"state":"1","value":"成功"})");
    // The local day of 1293811200000 (2010-12-31 16:00 UTC) in the month kind.
    const std::string endMonth = RunShellOutput("TZ=$TZ date -d @1293811200 +%Y%m | tr -d '\\n'");
    EXPECT_EQ(Sqlite("select form_code,form_name,BEGIN_DATE,END_DATE,FORM_LOOK,SCRIPT_CHK,impFlag from "
                     "Temp_RuleImp_Rule_01 order by form_code"),
              "F1|一号表|201001|" + endMonth + "|{\\\"a\\\":\"引号\"}|chk();|\nF2|二号表|201001|209912|||\n");
    EXPECT_EQ(Sqlite("select iset_code,code,indicator_name from Temp_RuleImp_Ind_01"),
              "A1|001|总产值\nA1|002|其中：工业\n");
    EXPECT_EQ(Sqlite("select * from Temp_RuleImp_Iset_01"), "A1|Clob_ind_A1_strudesc.txt\n");
    EXPECT_EQ(Sqlite("select * from Temp_RuleImp_PriUni_01"), "T2|T1|001|\n");
    EXPECT_EQ(Sqlite("select check_code,END_DATE,CHECK_TXT,DATASOURCE from Temp_RuleImp_Check_01"),
              "K1|" + endMonth + "|A>0|{\"ds\":1}\n");
    EXPECT_EQ(Sqlite("select check_code,formula_num from Temp_RuleImp_CheckFormula_01"), "K1|1\nK1|2\n");
    EXPECT_EQ(
        Sqlite("select calc_formula_code,end_time,CALC_TXT,CALC_COMPILE,calc_js from Temp_RuleImp_Calc_01"),
        "C1|" + endMonth + "|A=B+\\\"C\\\"|compiled|js\n");
    EXPECT_EQ(Sqlite("select table_code,STYLE from Temp_RuleImp_Summary_01"), "ST1|{\"style\":\"样式\"}\n");
    EXPECT_EQ(Sqlite("select STATE,EXE_STATE,UPLOAD_FILE from EX_TASK_QUEUE where MODEL_TYPE=1"),
              "1|1|" + package + "\n");

    const std::string content = ruleImport_getImportContent("{}");
    EXPECT_EQ(content.rfind(R"({"state":"1","value":{"readme":"说明 \"一\"","cur_spec":"01",)", 0), 0u)
        << content;

    // A second upload replaces the row; a cleaning between upload and import leaves the work folder.
    EXPECT_EQ(Upload(package), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Sqlite("select count(*) from EX_TASK_QUEUE where MODEL_TYPE=1"), "1\n");
    Env().DeleteTempPathOrFile();
    EXPECT_TRUE(fs::exists(app.Path() + "/Export/RuleImpTemp/01/Clob_ind_A1_strudesc.txt"));
}

// The report types' names reach the forms' staging table from their own member, and from the twelfth
// column of the forms' file in packages of the round before.
TEST_F(RuleImportUploadTest, ReportTypeNamesLoadFromEitherLayout) {
    EXPECT_EQ(Upload(package), R"({"state":"1","value":"成功"})");
    const char* names = "select form_code,tab_type_name from Temp_RuleImp_Rule_01 order by form_code";
    EXPECT_EQ(Sqlite(names), "F1|月报\nF2|附表\n");

    const std::string wide = app.Path() + "/wide.zip";
    const std::string script = R"PY(
import zipfile, json, sys
source = zipfile.ZipFile(sys.argv[1])
out = zipfile.ZipFile(sys.argv[2], 'w')
types = dict(line.split('\t') for line in source.read('Data_TabType.txt').decode('gbk').splitlines())
for name in source.namelist():
    data = source.read(name)
    if name == 'Data_TabType.txt':
        continue
    if name == 'Data_RuleForm.txt':
        lines = data.decode('gbk').splitlines()
        data = ''.join(l + '\t' + types[l.split('\t')[1]] + '\n' for l in lines).encode('gbk')
    if name == 'Index_Rule.txt':
        index = json.loads(data.decode('gbk'))
        del index['inx_tab_type'], index['dataFile_tab_type']
        index['inx'] += ',tab_type_name'
        data = json.dumps(index, ensure_ascii=False).encode('gbk')
    out.writestr(name, data)
out.close()
)PY";
    ASSERT_TRUE(WriteUtf8FileRaw(app.Path() + "/widen.py", script));
    std::string output;
    ASSERT_EQ(RunShell("python3 '" + app.Path() + "/widen.py' '" + package + "' '" + wide + "' 2>&1", &output), 0)
        << output;
    EXPECT_EQ(Upload(wide), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Sqlite(names), "F1|月报\nF2|附表\n");
    EXPECT_EQ(Sqlite("select count(*) from sqlite_master where name='Temp_RuleImp_TabType_01'"), "0\n");
}

// The package's version file and guide are read up to their first zero byte: padded with zeros and
// followed by anything, they load as the package does.
TEST_F(RuleImportUploadTest, VersionFileAndGuideEndAtAZeroByte) {
    const std::string padded = app.Path() + "/padded.zip";
    const std::string script = app.Path() + "/pad.py";
    ASSERT_TRUE(WriteUtf8FileRaw(script,
                                 "import zipfile,sys\n"
                                 "src=zipfile.ZipFile(sys.argv[1]); out=zipfile.ZipFile(sys.argv[2],'w')\n"
                                 "names=src.namelist()\n"
                                 "assert 'zipVerDesc.txt' in names and 'reportruleExp_index.txt' in names\n"
                                 "for n in names:\n"
                                 "  c=src.read(n)\n"
                                 "  if n in ('zipVerDesc.txt','reportruleExp_index.txt'): c+=b'\\0\\0{\"verId\":\"9.9\"'\n"
                                 "  out.writestr(n,c)\n"
                                 "out.close()\n"));
    ASSERT_EQ(RunShell("python3 '" + script + "' '" + package + "' '" + padded + "'"), 0);
    EXPECT_EQ(Upload(padded), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Sqlite("select form_code from Temp_RuleImp_Rule_01 order by form_code"), "F1\nF2\n");
    const std::string content = ruleImport_getImportContent("{}");
    EXPECT_EQ(content.rfind(R"({"state":"1","value":{"readme":"说明 \"一\"","cur_spec":"01",)", 0), 0u)
        << content;
}

// Packages that must not load: each gives a clear message and leaves the staging tables and the task
// row of the earlier upload as they were.
TEST_F(RuleImportUploadTest, HostilePackagesAreRefusedAndChangeNothing) {
    ASSERT_EQ(Upload(package), R"({"state":"1","value":"成功"})");
    const std::string before =
        Sqlite("select * from Temp_RuleImp_Rule_01; select TASK_ID,STATE from EX_TASK_QUEUE");
    struct Case {
        const char* name;
        const char* members;  // python: (name, text) pairs
        const char* reply;
    } cases[] = {
        {"member leaving the folder", "('../evil.txt','x'),('reportruleExp_index.txt','{}')",
         R"({"state":"0","value":"制度包中向导文件不存在"})"},
        {"index naming the database",
         R"(('reportruleExp_index.txt','{"rule":{"indexFile":"../../../DB/tabron.db"}}'))",
         R"({"state":"0","value":"制度包中的文件名../../../DB/tabron.db不符要求"})"},
        {"inx holding SQL",
         R"(('reportruleExp_index.txt','{"calc":{"indexFile":"I.txt"}}'),('I.txt','{"inx":"a) ; drop table RE_FORM; --","dataFile":"D.txt","clobFile":[]}'),('D.txt',''))",
         R"({"state":"0","value":"创建导入用临时表(计算公式)失败：列名不符要求"})"},
        {"unsupported version", R"(('zipVerDesc.txt','{"verId":"9.9"}'),('reportruleExp_index.txt','{}'))",
         R"({"state":"0","value":"所要导入的文件和当前系统不一致，需要升级开发包!"})"},
        {"no guide", "('zipVerDesc.txt','{\"verId\":\"1.0\"}')",
         R"({"state":"0","value":"制度包中向导文件不存在"})"},
        {"clob naming a folder above",
         R"(('reportruleExp_index.txt','{"summary":{"indexFile":"I.txt"}}'),('I.txt','{"inx":"table_code","dataFile":"D.txt","clobFile":[["ST1","../x.txt"]]}'),('D.txt','ST1\n'))",
         R"({"state":"0","value":"制度包中的文件名../x.txt不符要求"})"},
        // A zero byte anywhere in a member refuses it as a malformed line or an unreadable guide does.
        {"a zero byte inside a field of a data file",
         R"(('reportruleExp_index.txt','{"summary":{"indexFile":"I.txt"}}'),('I.txt','{"inx":"table_code","dataFile":"D.txt","clobFile":[]}'),('D.txt','ST\x001\n'))",
         R"({"state":"0","value":"导入临时表(汇总表)失败"})"},
        {"a data line that begins with a zero byte",
         R"(('reportruleExp_index.txt','{"summary":{"indexFile":"I.txt"}}'),('I.txt','{"inx":"table_code","dataFile":"D.txt","clobFile":[]}'),('D.txt','ST1\n\x00ST2\n'))",
         R"({"state":"0","value":"导入临时表(汇总表)失败"})"},
        // A form's page the data-entry pages could not open in reasonable time.
        {"a form page nested too deep",
         R"(('reportruleExp_index.txt','{"rule":{"indexFile":"I.txt"}}'),('I.txt','{"inx":"form_code","dataFile":"D.txt","clobFile":[["F9","L.txt","S.txt","C.txt"]]}'),('D.txt','F9\n'),('L.txt','<div>'*400),('S.txt','{}'),('C.txt',''))",
         R"({"state":"0","value":"制度包中表F9的表样页面的元素嵌套过深（超过300层），不能保存"})"},
        // The guide ends at its zero byte: what follows it names nothing.
        {"a guide whose zero byte hides a bad name",
         R"(('reportruleExp_index.txt','{"rule":{"indexFile":"../x.txt"}}\x00{}'))",
         R"({"state":"0","value":"制度包中的文件名../x.txt不符要求"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string zip = app.Path() + "/hostile.zip";
        fs::remove(zip);
        const std::string script = app.Path() + "/make.py";
        ASSERT_TRUE(WriteUtf8FileRaw(
            script, std::string("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nfor n,c in [") +
                        c.members + "]:\n  z.writestr(zipfile.ZipInfo(n),c)\nz.close()\n"));
        ASSERT_EQ(RunShell("python3 '" + script + "' '" + zip + "'"), 0);
        EXPECT_EQ(Upload(zip), c.reply);
        EXPECT_EQ(Sqlite("select * from Temp_RuleImp_Rule_01; select TASK_ID,STATE from EX_TASK_QUEUE"),
                  before);
        EXPECT_FALSE(fs::exists(app.Path() + "/Export/RuleImpTemp/evil.txt"));
    }
    EXPECT_EQ(Sqlite("select count(*) from RE_FORM"), "2\n");
}

// A package that does not unpack whole (members beyond the unzip cap, a write cut short by a full disk)
// is refused, and the earlier upload stays: its rows and the files it unpacked.
TEST_F(RuleImportUploadTest, PackagesThatDoNotUnpackWholeAreRefused) {
    ASSERT_EQ(Upload(package), R"({"state":"1","value":"成功"})");
    const std::string before =
        Sqlite("select * from Temp_RuleImp_Rule_01; select TASK_ID,STATE,UPLOAD_FILE from EX_TASK_QUEUE");
    const std::string guide = app.Path() + "/Export/RuleImpTemp/01/reportruleExp_index.txt";
    const std::string unpacked = ReadWholeFile(guide);
    ASSERT_FALSE(unpacked.empty());
    const std::string refused = R"({"state":"0","value":"读取制度包中向导文件失败"})";
    const std::string padded = app.Path() + "/padded.zip";
    ASSERT_TRUE(
        AddPaddedMembers(padded, {{"reportruleExp_index.txt", "{}"}, {"Clob_big.txt", "", 300 << 10}}));
    const std::string tooLarge = std::string(R"({"state":"0","value":")") + kArchiveTooLargeText + "\"}";
    {
        CUnzipCap cap(100 << 10);
        EXPECT_EQ(Upload(padded), tooLarge);
    }
    // A member that declares 1 KB and holds 64 MB stops at its declared size: nothing grows past 16 MB.
    const std::string lying = app.Path() + "/lying.zip";
    ASSERT_TRUE(AddPaddedMembers(lying, {{"reportruleExp_index.txt", "{}"}, {"Clob_big.txt", "", 64 << 20}}));
    ASSERT_TRUE(MakeMemberLie(lying, "Clob_big.txt", 1024));
    {
        CFileSizeLimit bound(16 << 20);
        EXPECT_EQ(Upload(lying), tooLarge);
    }
    EXPECT_EQ(ReadWholeFile(guide), unpacked);
    EXPECT_EQ(ReadWholeFile(guide), unpacked);
    EXPECT_FALSE(fs::exists(app.Path() + "/Export/RuleImpTemp/01/Clob_big.txt"));
    std::string reply;
    {
        CFileSizeLimit full(100 << 10);
        reply = Upload(padded);
    }
    EXPECT_EQ(reply, refused);
    EXPECT_EQ(ReadWholeFile(guide), unpacked);
    EXPECT_FALSE(fs::exists(app.Path() + "/Export/RuleImpTemp/01/Clob_big.txt"));
    EXPECT_EQ(
        Sqlite("select * from Temp_RuleImp_Rule_01; select TASK_ID,STATE,UPLOAD_FILE from EX_TASK_QUEUE"),
        before);
}

// A package that is missing, no whole zip or damaged (a member under a member that is a file) unpacks
// to nothing and so has no guide; a whole zip without the guide is no rule package either. Each leaves the
// earlier upload as it was: its staging tables, its task row and the files it unpacked.
TEST_F(RuleImportUploadTest, MissingOrDamagedPackagesHaveNoGuide) {
    ASSERT_EQ(Upload(package), R"({"state":"1","value":"成功"})");
    const std::string before =
        Sqlite("select * from Temp_RuleImp_Rule_01; select TASK_ID,STATE,UPLOAD_FILE from EX_TASK_QUEUE");
    const std::string whole = ReadWholeFile(package);
    const std::string guide = app.Path() + "/Export/RuleImpTemp/01/reportruleExp_index.txt";
    const std::string unpacked = ReadWholeFile(guide);
    ASSERT_FALSE(unpacked.empty());
    const std::string damaged = app.Path() + "/damaged.zip";
    const std::string dataPackage = app.Path() + "/data.zip";
    ASSERT_TRUE(
        AddPaddedMembers(dataPackage, {{"F1_201001_MuTabExp_index.txt", "{}"}, {"F1_201001_1.txt", "1"}}));
    const std::string throughAFile = app.Path() + "/through.zip";
    ASSERT_TRUE(AddPaddedMembers(
        throughAFile, {{"reportruleExp_index.txt", "{}"}, {"reportruleExp_index.txt/x.txt", "x"}}));
    struct Case {
        const char* name;
        std::string request;
        std::optional<std::string> bytes;  // written to damaged.zip first
    } cases[] = {
        {"no file", "{}", {}},
        {"a path where no file exists", R"({"file":")" + app.Path() + "/none.zip\"}", {}},
        {"an empty file", R"({"file":")" + damaged + "\"}", ""},
        {"a zip cut to a third", R"({"file":")" + damaged + "\"}", whole.substr(0, whole.size() / 3)},
        {"random bytes", R"({"file":")" + damaged + "\"}", std::string(4096, 'Z') + "PK\x03\x04garbage"},
        {"a data package", R"({"file":")" + dataPackage + "\"}", {}},
        {"a member under the guide file", R"({"file":")" + throughAFile + "\"}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(damaged);
        if (c.bytes)
            ASSERT_TRUE(WriteUtf8FileRaw(damaged, *c.bytes));
        EXPECT_EQ(ruleImport_uploadFile(c.request), R"({"state":"0","value":"制度包中向导文件不存在"})");
        EXPECT_EQ(ReadWholeFile(guide), unpacked);
        EXPECT_EQ(
            Sqlite("select * from Temp_RuleImp_Rule_01; select TASK_ID,STATE,UPLOAD_FILE from EX_TASK_QUEUE"),
            before);
    }
}

TEST_F(RuleImportUploadTest, ValidateCodeAnswersUsedFreeOrBadParameter) {
    const struct {
        const char* parameter;
        const char* reply;
    } cases[] = {
        {R"({"code":"F1","type":"3"})", R"({"state":"0","value":"此编码在系统中已经存在"})"},
        {R"({"code":"F1' or '1'='1","type":"3"})", R"({"state":"1","value":"成功"})"},
        {R"({"code":"A1","type":"1"})", R"({"state":"0","value":"此编码在系统中已经存在"})"},
        {R"({"code":"K1","type":"9"})", R"({"state":"1","value":"成功"})"},
        {R"({"code":"","type":"3"})", R"({"state":"0","value":"传入参数不符要求"})"},
        {R"({"type":"3"})", R"({"state":"0","value":"传入参数不符要求"})"},
        {"not json", R"({"state":"0","value":"传入参数不符要求"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ruleImport_validateCode(c.parameter), c.reply) << c.parameter;
}
