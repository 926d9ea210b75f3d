// Every read and write of the exchange's own files failing in turn (an I/O error once, a full disk that
// stays, a file cut underneath): the conversion's packages and results, the server list, the download
// and its index, the upload, the upload records and the conversion models. Each command fails with the
// database and the files as they were, or succeeds as a run without the fault does. The files are big
// enough that a fault falls in the middle of one.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "exchange/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "support/CollectionServer.h"
#include "support/EnvFixture.h"
#include "support/FaultSweep.h"
#include "support/FileBytes.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/Text.h"

namespace {

namespace fs = std::filesystem;

class ExchangeFileFaultsTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetSpecCode("SP1");
        Env().SetCurrentUserID("7");
    }
    std::string Run(const std::string& command, const std::string& parameter) {
        std::string reply;
        DispatchCommand(command, parameter, reply);
        return reply;
    }
    // The file sweep's findings over the command, joined; the fault-free reply in `reply`.
    std::string Sweep(const std::string& command, const std::string& parameter, std::string& reply) {
        std::string found;
        for (const CSweepFinding& finding :
             SweepIoFaults([&] { return Run(command, parameter); }, reply))
            found += finding.what + "\n";
        return found;
    }
    // The sweep must find nothing and the fault-free run answer `expected`.
    void ExpectSound(const std::string& command, const std::string& parameter, const std::string& expected) {
        SCOPED_TRACE(command);
        std::string reply;
        EXPECT_EQ(Sweep(command, parameter, reply), "");
        EXPECT_EQ(reply, expected);
    }
    // As ExpectSound, the reply matched by its beginning.
    void ExpectSoundFrom(const std::string& command, const std::string& parameter, const std::string& begins) {
        SCOPED_TRACE(command);
        std::string reply;
        EXPECT_EQ(Sweep(command, parameter, reply), "");
        EXPECT_EQ(reply.rfind(begins, 0), 0u) << reply;
    }
    std::string Folder() { return app.Path() + "/RuleTransfer/"; }
};

void WriteRaw(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(WriteWholeFile(path, bytes)) << path;
}

// Lines of text no compression packs into one block, each numbered.
std::string NumberedLines(const std::string& prefix, int count, const std::string& suffix) {
    std::string lines;
    for (int i = 1; i <= count; ++i)
        lines += prefix + std::to_string(i) + suffix + std::to_string(i * 2654435761u) + "\n";
    return lines;
}

}  // namespace

// Rule packages A and B and a data package, each file of them larger than one read, opened into their
// sides: the sweeps of their opening, details, comparison and conversion start from there.
class ConversionFileFaultsTest : public ExchangeFileFaultsTest {
  protected:
    void SetUp() override {
        ExchangeFileFaultsTest::SetUp();
        fs::create_directories(Packages());
        std::string look = "<table>";
        for (int i = 0; i < 6000; ++i)
            look += "<td>" + std::to_string(i * 2654435761u) + "格</td>";
        look += "</table>";
        std::string indicators;
        for (int i = 1; i <= 2500; ++i)
            indicators += "S1\t" + std::to_string(i) + "\t1\t0\t1\t指标名称\tg" + std::to_string(i * 2654435761u) +
                          "\t\t\n";
        WritePackage(Packages() + "A.zip",
                     RulePackageFiles({{"F1", "11", "T1", "一号表", Structure(), look}}, indicators));
        WritePackage(Packages() + "B.zip",
                     RulePackageFiles({{"G1", "21", "T1", "新一号表", Structure(), look}}, indicators));
        std::string index, cells;
        for (int i = 1; i <= 3000; ++i) {
            index += std::to_string(i) + "\t1\t单位" + std::to_string(i) + "\t202401\t11\n";
            cells += std::to_string(i) + "\t1\t01\t1\t" + std::to_string(i * 7) + ".5\n";
        }
        WritePackage(Packages() + "data.zip",
                     {{"5_11_index_2024011700.txt", index},
                      {"5_11_data_2024011700_NFLOAT.txt", cells},
                      {"zipVerDesc.txt", R"({"verId":"1","zipDate":"2024-01-17 00:00:00","zipDataType":"3","verNs":"x"})"},
                      {"1700000000000_MuTabExp_index.txt",
                       R"({"submituser":"张三","tabList":[{"tabNum":"F1","period":"202401","files":{"11":[["5_11_index_2024011700.txt",""],["5_11_data_2024011700_NFLOAT.txt","NFLOAT"]]},"tabName":"一号表","periodName":"202401","tabCode":"T1","tabID":"1","rptCount":"3000","mgtLevel":"11"}],"outFile":"数据_202401_5.zip","readme":"说明","submittime":"2024-01-17 00:00:00"})"}});
    }
    std::string Packages() { return app.Path() + "/packages/"; }
    static std::string Structure() {
        return R"({"sub":{"1":["1","S1",""]},"Norm":{"S1":{"01":["x","1","","","NFLOAT"],"02":["x","2","","","CCHAR"]}}})";
    }
    std::string OpenRule(const std::string& package, const char* sideA) {
        return R"({"file_name":")" + Packages() + package + R"(","isA":")" + sideA +
               R"(","field":["form_id","tab_type_code","rpt_period","form_code","form_name","form_num","BEGIN_DATE","END_DATE","organ_info","file_info","stru_desc_basic"]})";
    }
    // Both sides and the data package opened.
    void OpenAll() {
        for (const auto& [command, parameter] :
             {std::pair<std::string, std::string>{"ruleTransfer_getRuleContent", OpenRule("A.zip", "1")},
              {"ruleTransfer_getRuleContent", OpenRule("B.zip", "0")},
              {"ruleTransfer_getDataZipContent", R"({"file_name":")" + Packages() + R"(data.zip"})"}})
            ASSERT_EQ(Run(command, parameter).substr(0, 13), R"({"state":"1",)") << command;
    }
};

// An earlier package of a side stays when the new one cannot be opened.
TEST_F(ConversionFileFaultsTest, PackagesOpenWholeOrKeepTheEarlierOne) {
    ASSERT_EQ(Run("ruleTransfer_getRuleContent", OpenRule("B.zip", "1")).substr(0, 13), R"({"state":"1",)");
    ExpectSound("ruleTransfer_getRuleContent", OpenRule("A.zip", "1"),
                R"({"state":"1","value":[["11","T1","1","F1","一号表","1","201001","209912","","",""]]})");
    ExpectSound("ruleTransfer_getDataZipContent", R"({"file_name":")" + Packages() + R"(data.zip"})",
                R"({"state":"1","value":[["F1","202401",3000]]})");
}

TEST_F(ConversionFileFaultsTest, DetailsAreReadWholeOrFail) {
    OpenAll();
    ExpectSoundFrom("ruleTransfer_getFormlook", R"({"isA":"1","form_code":"F1"})",
                    R"({"state":"1","value":"<table><td>0格</td>)");
    ExpectSound("ruleTransfer_getFormStru", R"({"isA":"1","form_code":"F1"})",
                R"({"state":"1","value":)" + Structure() + "}");
    ExpectSoundFrom("ruleTransfer_getIsetInfo", R"({"isA":"0","iset_code":"S1"})",
                    R"({"state":"1","value":[["S1","1","1","0","1","指标名称","g2654435761",)");
}

TEST_F(ConversionFileFaultsTest, TheComparisonIsWholeOrFails) {
    OpenAll();
    ExpectSoundFrom("ruleTransfer_compareRule", R"({"relation":{"F1":"G1"}})",
                    R"({"state":"1","value":{"F1->G1":{"differences":[],"formA":"F1","formB":"G1","same":true)");
    ExpectSoundFrom("ruleTransfer_getRuleDiff",
                    R"({"data":{"F1":{"formA":"F1","formB":"G1","cells":[["1","01","1","1","01","1"]]}}})",
                    R"({"state":"1","value":{"F1":)");
}

TEST_F(ConversionFileFaultsTest, TheConversionFailsOrConvertsWhole) {
    OpenAll();
    ASSERT_EQ(Run("ruleTransfer_getRuleDiff",
                  R"({"data":{"F1":{"formA":"F1","formB":"G1","cells":[["1","01","1","1","01","1"]]}}})")
                  .substr(0, 13),
              R"({"state":"1",)");
    fs::create_directories(app.Path() + "/out");
    ExpectSound("ruleTransfer_exeTransfer", R"({"file_name":")" + app.Path() + R"(/out/结果.zip"})",
                R"({"state":"1","value":" 转换成功 "})");
}

// The server list read and saved, and a package downloaded with its index, each file over several reads.
TEST_F(ExchangeFileFaultsTest, TheServerListIsReadAndSavedWholeOrFails) {
    CCollectionServer server;
    // No list yet: the default one is copied in, and read back.
    ExpectSound("reportData_getReportURL", "{}", R"({"state":"1","value":[["本机","127.0.0.1:8080"]]})");
    std::string list = "省局," + server.Address();
    for (int i = 1; i <= 3000; ++i)
        list += "\n分局" + std::to_string(i) + ",10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":80";
    fs::create_directories(Folder() + "ReportData");
    WriteRaw(Folder() + "ReportData/reportServer.txt", ConvertWideToNarrow(list));
    ExpectSoundFrom("reportData_getReportURL", "{}",
                    R"({"state":"1","value":[["省局",")" + server.Address() + R"("],["分局1","10.0.0.1:80"])");
    ExpectSound("reportData_saveReportURL", R"({"server_name":"分局2","server_url":"10.9.9.9:81"})",
                R"({"state":"1","value":"保存成功"})");
}

// A package downloaded with its index, each over several reads.
TEST_F(ExchangeFileFaultsTest, TheDownloadFailsOrEndsWhole) {
    CCollectionServer server;
    fs::create_directories(Folder() + "ReportData");
    WriteRaw(Folder() + "ReportData/reportServer.txt", ConvertWideToNarrow("省局," + server.Address()));
    // A package of two large members, and an index naming many packages.
    const std::string made = app.Path() + "/made.zip";
    WritePackage(made, {{"Data_Indicator.txt", NumberedLines("S1\t", 4000, "\t名称\t")},
                        {"Index_Rule.txt", NumberedLines("R", 3000, "\t")}});
    server.reply = ReadWholeFile(made);
    const std::string folder = Folder() + "Tmp/DownloadRule/省局/SP1/";
    fs::create_directories(folder);
    std::string index = "{\n";
    for (int i = 1; i <= 3000; ++i)
        index += "   \"旧制度" + std::to_string(i) + ".zip\" : \"2023-01-01\",\n";
    WriteRaw(folder + "RuleDownloadIndex.txt", ConvertWideToNarrow(index + "   \"制度.zip\" : \"2024-01-01\"\n}"));
    WriteRaw(folder + "制度.zip", "an older package");
    ExpectSound("reportData_downloadRuleZip",
                R"({"url":")" + server.Address() +
                    R"(","do":"rule","method":"get","params":"id=1","file_name":"制度.zip","update_time":"2024-02-01"})",
                R"({"state":"1","value":")" + folder + R"(制度.zip"})");
}

// The upload reads the package whole. The stand-in server takes form bodies of at most 8 KB, so the
// package is read in one piece: failed, or cut.
TEST_F(ExchangeFileFaultsTest, TheUploadSendsTheWholePackageOrFails) {
    CCollectionServer server;
    const std::string made = app.Path() + "/made.zip";
    WritePackage(made, {{"Index_Rule.txt", NumberedLines("R", 200, "\t")}});
    ASSERT_LT(fs::file_size(made), 5000u);
    server.reply = R"({"state":"1","value":"上报成功"})";
    ExpectSound("reportData_uploadDataZip",
                R"({"url":")" + server.Address() + R"(","do":"upload","method":"up","params":{"file_name":")" +
                    made + R"(","login_name":"a","login_pwd":"p","rand":"r"}})",
                server.reply);
}

// The upload records, their file over several reads.
TEST_F(ExchangeFileFaultsTest, RecordsChangeWholeOrNotAtAll) {
    std::string records = R"({"ExpTaskId":[],"NewReportId":[],"NewReportMaxId":"2000","value":[)";
    for (int i = 1; i <= 2000; ++i)
        records += std::string(i > 1 ? "," : "") + R"(["Report_)" + std::to_string(i) +
                   R"(","/packages/数据包)" + std::to_string(i * 2654435761u) + R"(.zip","","2024-01-01 00:00:00"])";
    fs::create_directories(Folder() + "ReportData");
    const std::string recordFile = Folder() + "ReportData/ReportList_SP1_7.txt";
    WriteRaw(recordFile, ConvertWideToNarrow(records + "]}"));
    ExpectSoundFrom("reportData_getReportZipList", "{}", R"({"state":"1","value":[["Report_1",)");
    ExpectSound("reportData_recordReportDataZip", R"({"file_name":"/packages/新.zip","task_id":""})",
                R"({"state":"1","value":"成功"})");
    ExpectSound("reportData_deleteReportRecord", R"({"taskId":"Report_5"})", R"({"state":"1","value":"删除成功"})");
    ExpectSound("reportData_clearAllRecord", "{}", R"({"state":"1","value":"清除成功"})");
}

// The conversion models, their files over several reads.
TEST_F(ExchangeFileFaultsTest, ModelsChangeWholeOrNotAtAll) {
    const std::string models = Folder() + "Model/SP1/";
    fs::create_directories(models);
    std::string index = "{\n";
    for (int i = 1; i <= 3000; ++i)
        index += "   \"M" + std::to_string(i) + "\" : \"模型" + std::to_string(i * 2654435761u) + "\",\n";
    WriteRaw(models + "model_index.txt", ConvertWideToNarrow(index + "   \"M0\" : \"模型\"\n}"));
    std::string content = "{\"pairs\":{";
    for (int i = 1; i <= 4000; ++i)
        content += std::string(i > 1 ? "," : "") + "\"F" + std::to_string(i) + "\":\"G" +
                   std::to_string(i * 2654435761u) + "\"";
    content += "}}";
    WriteRaw(models + "M1.model", content);
    ExpectSoundFrom("ruleTransfer_getModel", R"({"model_code":"M1"})", R"({"state":"1","value":{"pairs":{"F1":)");
    ExpectSoundFrom("ruleTransfer_getAllModel", "{}", R"({"state":"1","value":[["M0","模型"],["M1",)");
    ExpectSound("ruleTransfer_saveModel", R"({"model_code":"M9","model_name":"九","content":)" + content + "}",
                R"({"state":"1","value":"成功"})");
    ExpectSound("ruleTransfer_deleteModel", R"({"model_code":"M1"})", R"({"state":"1","value":"成功"})");
}
