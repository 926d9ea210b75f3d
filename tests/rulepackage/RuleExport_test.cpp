#include "rulepackage/RuleExport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "env/SystemClean.h"
#include "handlers/RulePackageHandlers.h"
#include "rulepackage/RuleExportSections.h"
#include "rulepackage/RulePackageFiles.h"
#include "rulepackage/RulePackageFixture.h"
#include "support/EachStatementFault.h"
#include "support/EnvFixture.h"
#include "support/Shell.h"
#include "support/StrictJson.h"
#include "support/TestReads.h"
#include "util/Files.h"
#include "util/TextReplace.h"
#include "util/Time.h"

namespace fs = std::filesystem;

class RuleExportTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        StartRulePackageSession(Env());
    }
    std::string Folder() { return app.Path() + "/Export/RuleExpTemp/01"; }
    StringList Zips() {
        StringList zips;
        for (const auto& entry : fs::directory_iterator(Folder()))
            if (entry.path().extension() == ".zip")
                zips.push_back(entry.path().string());
        return zips;
    }
    // The reply of an export that wrote its package names the package below the program folder.
    void ExpectNamesItsPackage(const std::string& reply) {
        const StringList zips = Zips();
        ASSERT_EQ(zips.size(), 1u) << reply;
        EXPECT_EQ(reply, R"({"state":"1","value":"成功","file":"Export/RuleExpTemp/01/)" +
                             GetPathFileName(zips[0]) + R"("})");
    }
    RowList TaskRows() {
        return ReadRows(
            Env(),
            "select STATE,EXE_STATE,IMPORT_REPORT,UPLOAD_FILE from EX_TASK_QUEUE where MODEL_TYPE=2 and "
            "BUSI_TYPE=4 order by TASK_ID");
    }
    // The one member of the zip, as bytes.
    std::string Member(const std::string& zip, const std::string& name) {
        return RunShellOutput("unzip -p '" + zip + "' '" + name + "'");
    }
};

// The outside readers' view of a whole package: flat names in order with the version file and the guide
// last, GBK text without CR or BOM, every JSON file parsing, every data line as wide as its "inx".
TEST_F(RuleExportTest, PackageOfEverySectionReadsWithOutsideTools) {
    ExpectNamesItsPackage(ruleExport_beginExp(kRulePackageExportRequest));
    const RowList rows = TaskRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "10");
    EXPECT_EQ(rows[0][1], "3");
    EXPECT_EQ(rows[0][2],
              "导出：\n1个指标体系,\n1个指标集,\n1个报表制度,\n2个报表,\n1个审核公式,\n1个计算公式,"
              "\n1个汇总表分类,\n1个汇总表,\r\n1个导出模板,\r\n1个导入模板\r\n1个查询模板");
    const StringList zips = Zips();
    ASSERT_EQ(zips.size(), 1u);
    EXPECT_EQ(rows[0][3], zips[0]);
    EXPECT_NE(GetPathFileName(zips[0]).find("专业一_ReportRuleExp_"), std::string::npos);

    EXPECT_EQ(RunShellOutput("unzip -Z1 '" + zips[0] + "'"),
              "Clob_ind_A1_strudesc.txt\nData_Indicator.txt\nIndex_Indicator.txt\n"
              "Data_RuleForm.txt\nClob_form_F1_formlook.txt\nClob_form_F1_strudesc.txt\nClob_form_F1_"
              "scriptchk.txt\n"
              "Clob_form_F2_formlook.txt\nClob_form_F2_strudesc.txt\nClob_form_F2_scriptchk.txt\nData_PriUni."
              "txt\nData_TabType.txt\nIndex_Rule.txt\n"
              "Data_Check.txt\nData_CheckFormula.txt\nClob_check_K1_checktxt.txt\nClob_check_K1_DataSrc."
              "txt\nIndex_Check.txt\n"
              "Data_Calc.txt\nClob_calc_C1_calctxt.txt\nClob_calc_C1_calccompile.txt\nClob_calc_C1_calcjs."
              "txt\nIndex_Calc.txt\n"
              "Data_Summary.txt\nClob_summary_ST1_style.txt\nIndex_Summary.txt\n"
              "Clob_Model_2_1_1.txt\nClob_Model_1_1_2.txt\nIndex_Model.txt\n"
              "Clob_Query_Q1_3_1_ORIGIN_FORMULA.txt\nClob_Query_Q1_3_1_COMPILE_FORMULA.txt\nIndex_Query.txt\n"
              "zipVerDesc.txt\nreportruleExp_index.txt\n");

    const std::string script = R"PY(
import zipfile, json, sys
z = zipfile.ZipFile(sys.argv[1])
texts = {}
for n in z.namelist():
    raw = z.read(n)
    assert b'\r' not in raw, n
    assert not raw.startswith(b'\xef\xbb\xbf'), n
    texts[n] = raw.decode('gbk')
ver = json.loads(texts['zipVerDesc.txt'])
assert ver['zipDataType'] == '4' and set(ver) == {'verId', 'zipDate', 'zipDataType', 'verNs'}, ver
guide = json.loads(texts['reportruleExp_index.txt'])
assert guide['readme'] == '说明 "一"' and guide['cur_spec'] == '01', guide
assert list(guide)[2:] == ['indicator', 'rule', 'check', 'calc', 'summary', 'model', 'query'], list(guide)
checked = 0
for key, section in guide.items():
    if not isinstance(section, dict) or 'indexFile' not in section:
        continue
    index = json.loads(texts[section['indexFile']])
    for inx, data in [('inx', 'dataFile'), ('inx_pri_uni', 'dataFile_pri_uni'),
                      ('ck_check_inx', 'ck_check_dataFile'), ('ck_check_formula_inx', 'ck_check_formula_dataFile'),
                      ('inx_tab_type', 'dataFile_tab_type')]:
        if data in index:
            width = len(index[inx].split(','))
            body = texts[index[data]]
            assert body == '' or body.endswith('\n'), data
            for line in body.splitlines():
                assert len(line.split('\t')) == width, (index[data], line)
                checked += 1
    for entry in index['clobFile']:
        for name in entry:
            if name.startswith('Clob_'):
                assert name in texts, name
# Peers of the round before read the forms' file by its eleven columns; the types' names travel apart.
rule = json.loads(texts['Index_Rule.txt'])
assert rule['inx'].split(',')[-1] == 'stru_desc_basic' and len(rule['inx'].split(',')) == 11, rule['inx']
assert texts[rule['dataFile_tab_type']] == 'T1\t月报\nT2\t附表\n', texts['Data_TabType.txt']
print(checked, guide['rule']['option'], texts['Clob_form_F1_formlook.txt'], json.loads(texts['Clob_Model_2_1_1.txt'])['M1']['state'])
)PY";
    const std::string scriptPath = app.Path() + "/read_package.py";
    ASSERT_TRUE(WriteUtf8FileRaw(scriptPath, script));
    std::string output;
    EXPECT_EQ(RunShell("python3 '" + scriptPath + "' '" + zips[0] + "' 2>&1", &output), 0) << output;
    // Data lines checked, the rule option, a look as stored, a template's own "state" member kept.
    EXPECT_EQ(output, "12 1 {\\\"a\\\":\"引号\"} kept\n");
    // Only the zip stays in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
}

TEST_F(RuleExportTest, EmptyChoicesWriteTheEmptyGuide) {
    ExpectNamesItsPackage(ruleExport_beginExp(kRulePackageEmptyRequest));
    const StringList zips = Zips();
    ASSERT_EQ(zips.size(), 1u);
    EXPECT_EQ(RunShellOutput("unzip -Z1 '" + zips[0] + "'"), "zipVerDesc.txt\nreportruleExp_index.txt\n");
    EXPECT_EQ(Member(zips[0], "reportruleExp_index.txt"),
              "{\"readme\":\"\",\"cur_spec\":\"01\",\n\"indicator\":{\n},\n\"rule\":{\n\"option\":\"1\"\n},\n"
              "\"check\":{\n},\n\"calc\":{\n},\n\"summary\":{\n},\n\"model\":{\n},\n\"query\":{\n}\n}");
    EXPECT_EQ(TaskRows()[0][2], "导出：");
}

// A failing section, a value a data file cannot carry and a character the code page lacks: the row
// says why with EXE_STATE 4, nothing is zipped, and the reply still reports that the run ran. A failed
// run replaces no earlier row: each adds one, and every row of the job shows the latest message.
TEST_F(RuleExportTest, RefusedExportsRecordTheirMessage) {
    struct Case {
        const char* setup;
        std::string request;
        const char* message;
    } cases[] = {
        {"", R"({"rule":{"rule":[],"form":[],"rl":[],"option":"1"}})", "传入参数不符要求"},
        {"",
         R"({"indicator":{"in_sys":[],"iset_code":[],"rl":[]},"rule":{"rule":["1 or 1=1"],"form":[],"rl":[],"option":""}})",
         "传入参数不符要求"},
        {"update RE_FORM set FORM_NAME='一\t号' where FORM_ID=1", kRulePackageExportRequest,
         "导出制度报表失败：Data_RuleForm.txt中1的FORM_NAME含有制表符或换行符，数据文件不能携带"},
        {"update RE_FORM set FORM_NAME='一号表' where FORM_ID=1; update CK_CHECK set CHECK_TXT='A>0 😀'",
         kRulePackageExportRequest, "导出审核公式失败：审核公式K1含有系统代码页不能表示的字符"},
        {"update CK_CHECK set CHECK_TXT='A>0'; update RE_FORM set FORM_CODE='../x' where FORM_ID=2",
         kRulePackageExportRequest, "导出制度报表失败：表式../x的编码不能用作文件名"},
        // A template or saved query that is not there, or a query row too short to name one.
        {"",
         ReplaceAllText(kRulePackageEmptyRequest, R"("s_import":{"model_id":[])",
                        R"("s_import":{"model_id":[1])"),
         "导出模板失败"},
        {"", ReplaceAllText(kRulePackageEmptyRequest, R"("query":[])", R"("query":[[1,"Q9",3]])"),
         "导出模板失败"},
        {"", ReplaceAllText(kRulePackageEmptyRequest, R"("query":[])", R"("query":[[1,"Q1"]])"),
         "导出模板失败"},
    };
    size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (*c.setup)
            ASSERT_EQ(Env().updateDB(c.setup), 0);
        EXPECT_EQ(ruleExport_beginExp(c.request), R"({"state":"1","value":"成功"})");
        const RowList rows = TaskRows();
        ASSERT_EQ(rows.size(), ++runs);
        for (const StringList& row : rows)
            EXPECT_EQ(row, (StringList{"2", "4", c.message, ""}));
        EXPECT_TRUE(Zips().empty());
        EXPECT_FALSE(fs::exists(app.Path() + "/Export/RuleExpTemp/x"));
    }
}

// A session that works in no speciality (the system user's) is told why it cannot export, and nothing is
// made or recorded.
TEST_F(RuleExportTest, ASessionWithoutASpecialityIsToldWhyNothingIsExported) {
    Env().SetSpecCode("");
    EXPECT_EQ(ruleExport_beginExp(kRulePackageExportRequest),
              R"({"state":"0","value":"当前没有选定专业：制度包按专业导出，请以该专业的用户登录后导出"})");
    EXPECT_TRUE(TaskRows().empty());
    EXPECT_FALSE(fs::exists(app.Path() + "/Export/RuleExpTemp"));
}

// A file a writer cannot put in place (a folder stands at its name) is no outcome of the data: the
// command answers the section's message, the task rows stay as they were, nothing is zipped, and no file
// the export wrote is left behind. (The file sweeps fail every write of the export in turn.)
TEST_F(RuleExportTest, FilesThatCannotBeWrittenFailWithTheSectionsMessage) {
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"Clob_ind_A1_strudesc.txt", "导出指标失败"},
        {"Data_Indicator.txt", "导出指标失败"},
        {"Index_Indicator.txt", "导出指标失败"},
        {"Data_RuleForm.txt", "导出制度报表失败"},
        {"Clob_form_F1_scriptchk.txt", "导出制度报表失败"},
        {"Data_PriUni.txt", "导出制度报表失败"},
        {"Index_Rule.txt", "导出制度报表失败"},
        {"Data_Check.txt", "导出审核公式失败"},
        {"Data_CheckFormula.txt", "导出审核公式失败"},
        {"Clob_check_K1_DataSrc.txt", "导出审核公式失败"},
        {"Index_Check.txt", "导出审核公式失败"},
        {"Data_Calc.txt", "导出计算公式失败"},
        {"Clob_calc_C1_calccompile.txt", "导出计算公式失败"},
        {"Index_Calc.txt", "导出计算公式失败"},
        {"Data_Summary.txt", "导出汇总表失败"},
        {"Clob_summary_ST1_style.txt", "导出汇总表失败"},
        {"Index_Summary.txt", "导出汇总表失败"},
        {"Clob_Model_1_1_2.txt", "导出模板失败"},
        {"Index_Model.txt", "导出模板失败"},
        {"Clob_Query_Q1_3_1_COMPILE_FORMULA.txt", "导出模板失败"},
        {"Index_Query.txt", "导出模板失败"},
        {"zipVerDesc.txt", "生成版本描述文件失败"},
        {"reportruleExp_index.txt", "生成向导文件失败"},
    };
    fs::create_directories(Folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Folder() + "/" + c.file;
        fs::create_directory(path);
        const std::string failed = "{\"state\":\"0\",\"value\":\"" + std::string(c.message) + "\"}";
        EXPECT_EQ(ruleExport_beginExp(kRulePackageExportRequest), failed);
        EXPECT_TRUE(TaskRows().empty());
        EXPECT_TRUE(Zips().empty());
        for (const auto& entry : fs::directory_iterator(Folder()))
            EXPECT_EQ(entry.path(), path);
        fs::remove(path);
    }
}

// A package that cannot take its name is no finished export: the command fails, the rows as they were.
TEST_F(RuleExportTest, APackageThatCannotTakeItsNameFailsTheExport) {
    const std::string specName =
        ReadRows(Env(), "select SPE_NAME from US_SPECIALITY where SPE_CODE='01'")[0][0];
    const int64_t now = GetCurrentTimeMs();
    for (int minute = 0; minute < 3; ++minute)
        fs::create_directories(Folder() + "/" + specName + "_ReportRuleExp_" +
                               FormatMsCompact(now + minute * 60000) + ".zip/taken");
    EXPECT_EQ(ruleExport_beginExp(kRulePackageExportRequest), R"({"state":"0","value":"压缩制度包失败"})");
    EXPECT_TRUE(TaskRows().empty());
    // Nothing of the export is left: no zip, no file it was made of.
    for (const auto& entry : fs::directory_iterator(Folder()))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

// The task commands follow the newest export only; a second export replaces the first row and zip, and
// removal takes both the row and the zip.
TEST_F(RuleExportTest, TaskCommandsFollowAndRemoveTheNewestExport) {
    EXPECT_EQ(ruleExport_findExportState("{}"), R"({"state":"1","value":{"state":"0","exe_state":"1"}})");
    EXPECT_EQ(ruleExport_findExportFileUrl("{}"), R"({"state":"0"})");
    EXPECT_EQ(ruleExport_viewExportInfo("{}"), R"({"state":"0"})");

    ruleExport_beginExp(kRulePackageExportRequest);
    ruleExport_beginExp(kRulePackageEmptyRequest);
    ASSERT_EQ(TaskRows().size(), 1u);
    const StringList zips = Zips();
    ASSERT_EQ(zips.size(), 1u);
    // Made anew: no member of the first package is left in a zip of the same minute.
    EXPECT_EQ(RunShellOutput("unzip -Z1 '" + zips[0] + "'"), "zipVerDesc.txt\nreportruleExp_index.txt\n");
    EXPECT_EQ(ruleExport_findExportState("{}"), R"({"state":"1","value":{"state":"10","exe_state":"3"}})");
    const std::string url = ruleExport_findExportFileUrl("{}");
    EXPECT_NE(url.find("\"url\":\"" + zips[0] + "\",\"export_time\":\""), std::string::npos) << url;
    EXPECT_EQ(ruleExport_viewExportInfo("{}"), R"({"state":"1","value":"导出："})");

    EXPECT_EQ(ruleExport_removeExport("{}"), R"({"state":"1","value":"取消成功"})");
    EXPECT_TRUE(TaskRows().empty());
    EXPECT_FALSE(fs::exists(zips[0]));
    EXPECT_EQ(ruleExport_findExportState("{}"), R"({"state":"1","value":{"state":"0","exe_state":"1"}})");
}

// The package is offered to the user from the program's folder: a clean-up (系统整理) passes it over while
// a page offers it, and it goes at the end of the program.
TEST_F(RuleExportTest, ThePackageStaysWhileOfferedAndGoesAtTheEnd) {
    ruleExport_beginExp(kRulePackageExportRequest);
    const StringList zips = Zips();
    ASSERT_EQ(zips.size(), 1u);
    EXPECT_EQ(SystemCleanCleanGarbage(), R"({"state":"1","value":"成功"})");
    EXPECT_TRUE(fs::exists(zips[0]));
    CGSysEnv::ForgetOfferedFiles();
    GetSysEnv().DeleteTempPathOrFile();
    EXPECT_FALSE(fs::exists(zips[0]));
}

// An earlier export's row and zip go together, and only with a new package: a failed export leaves
// both (the page can still fetch that package, the removal still takes it); a written one takes both,
// the failed run's row with them.
TEST_F(RuleExportTest, AnEarlierExportGoesOnlyWithANewPackage) {
    fs::create_directories(Folder());
    const std::string earlier = Folder() + "/专业一_ReportRuleExp_200001010000.zip";
    ASSERT_TRUE(WriteUtf8FileRaw(earlier, "earlier package"));
    ASSERT_EQ(Env().updateDB("insert into EX_TASK_QUEUE(TASK_ID,USR_ID,STATE,EXE_STATE,MODEL_TYPE,BUSI_TYPE,"
                             "SPE_CODE,TASK_END_TIME,IMPORT_REPORT,UPLOAD_FILE) values (7,1,10,3,2,4,'01',1,"
                             "'导出：','" +
                             earlier + "')"),
              0);

    EXPECT_EQ(ruleExport_beginExp(R"({"rule":{"rule":[],"form":[],"rl":[],"option":"1"}})"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(TaskRows(),
              (RowList{{"10", "4", "传入参数不符要求", earlier}, {"2", "4", "传入参数不符要求", ""}}));
    EXPECT_TRUE(fs::exists(earlier));
    EXPECT_EQ(ruleExport_findExportState("{}"), R"({"state":"1","value":{"state":"10","exe_state":"4"}})");
    EXPECT_EQ(ruleExport_findExportFileUrl("{}"),
              R"({"state":"1","value":{"url":")" + earlier + R"(","export_time":"1"}})");

    ExpectNamesItsPackage(ruleExport_beginExp(kRulePackageEmptyRequest));
    const RowList rows = TaskRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "10");
    EXPECT_EQ(rows[0][1], "3");
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_EQ(Zips(), StringList{rows[0][3]});
}

// Every statement of the export failing in turn as an I/O error: the run either fails (the row says so,
// EXE_STATE 4) or writes the very package a run without the fault writes. A read that fails never
// leaves out a clob file, a block or a count.
TEST_F(RuleExportTest, AFailedStatementFailsTheExportOrWritesTheWholePackage) {
    // The members' names, then their texts (the version file carries the time).
    auto contents = [](const std::string& zip) {
        return RunShellOutput("unzip -Z1 '" + zip + "' && unzip -p '" + zip + "' -x zipVerDesc.txt");
    };
    ExpectNamesItsPackage(ruleExport_beginExp(kRulePackageExportRequest));
    ASSERT_FALSE(HasFatalFailure());
    const std::string whole = contents(Zips()[0]);
    const long long statements = ForEachFailingStatement(
        Env().connection.GetFilePath(), [] { return ruleExport_beginExp(kRulePackageExportRequest); },
        [&](long long failAt, const std::string& reply) {
            const RowList rows = TaskRows();
            ASSERT_FALSE(rows.empty()) << failAt << ": " << reply;
            if (rows.back()[1] == "3")
                EXPECT_EQ(contents(rows.back()[3]), whole) << "statement " << failAt;
            else
                EXPECT_EQ(rows.back()[1], "4") << "statement " << failAt;
            // A package the reply names is the one the row names, in place and whole.
            if (reply.find("\"file\"") != std::string::npos)
                EXPECT_EQ(reply, R"({"state":"1","value":"成功","file":"Export/RuleExpTemp/01/)" +
                                     GetPathFileName(rows.back()[3]) + R"("})")
                    << "statement " << failAt;
        });
    EXPECT_GT(statements, 20);
}

// The source rule package's two sections, on the main database into a folder of the caller.
TEST_F(RuleExportTest, SourcePackageSectionsWriteIntoTheCallersFolder) {
    const std::string folder = app.Path() + "/src/";
    fs::create_directories(folder);
    std::string guide = "{";
    const std::string request = R"({"indicator":{"iset_code":["A1"]},"rule":{"form":[1]} })";
    EXPECT_EQ(ExportSpeIndicatorSection(request, folder, guide), R"({"state":"1"})");
    EXPECT_EQ(ExportSpeRuleSection(request, folder, guide), R"({"state":"1"})");
    EXPECT_NE(guide.find("\n\"indicator\":{\n\"iset_codes\":{\"field\":[\"iset_code\""), std::string::npos)
        << guide;
    EXPECT_NE(guide.find(",\n\"indexFile\":\"Index_Rule.txt\",\n\"option\":\"\"\n},"), std::string::npos)
        << guide;
    for (const char* file :
         {"Index_Indicator.txt", "Data_Indicator.txt", "Clob_ind_A1_strudesc.txt", "Index_Rule.txt",
          "Data_RuleForm.txt", "Data_PriUni.txt", "Clob_form_F1_formlook.txt"})
        EXPECT_TRUE(fs::exists(folder + file)) << file;
    // The guide the caller completes reads as JSON.
    const std::string whole = TrimTrailingCommas(guide) + "}";
    EXPECT_NE(ReadWithStrictJson(std::vector<std::string>{whole})[0], "<invalid>") << whole;

    std::string untouched = "{";
    EXPECT_EQ(ExportSpeIndicatorSection("{}", folder, untouched), R"({"state":"0","value":"导出指标失败"})");
    EXPECT_EQ(ExportSpeRuleSection(R"({"rule":{"form":["x"]}})", folder, untouched),
              R"({"state":"0","value":"传入参数不符要求"})");
    // Files that cannot be put in place: a folder in the way.
    fs::remove(folder + "Data_Indicator.txt");
    fs::create_directory(folder + "Data_Indicator.txt");
    EXPECT_EQ(ExportSpeIndicatorSection(request, folder, untouched),
              R"({"state":"0","value":"导出指标失败"})");
    fs::remove(folder + "Clob_form_F1_strudesc.txt");
    fs::create_directory(folder + "Clob_form_F1_strudesc.txt");
    EXPECT_EQ(ExportSpeRuleSection(request, folder, untouched),
              R"({"state":"0","value":"导出制度报表失败"})");
    EXPECT_EQ(untouched, "{");
}
