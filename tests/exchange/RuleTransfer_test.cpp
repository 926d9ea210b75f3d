// The conversion of a data package between rule packages: opening the packages, the form and set
// details, the comparison of paired forms, the conversion items and the conversion run with the
// installed scripts.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "env/SystemClean.h"
#include "exchange/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/Shell.h"
#include "support/StrictJson.h"
#include "support/TestReads.h"
#include "support/UnzipLimits.h"
#include "util/Files.h"
#include "util/Text.h"
#include "util/TextReplace.h"

namespace {

const char* kStructureA =
    R"({"sub":{"1":["1","S1",""]},"Norm":{"S1":{"01":["x","1","","","NFLOAT"],"02":["x","2","","","CCHAR"]}}})";
const char* kStructureB =
    R"({"sub":{"1":["1","S1",""],"2":["2","S1","S2"]},"Norm":{"S1":{"01":["x","1","","","NINT"],"03":["x","3","","","CCHAR"]}}})";
const char* kLook = "<table title=\"一号表\">\n\t<td>甲</td></table>";

class RuleTransferTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetSpecCode("SP1");
        Env().SetCurrentUserID("7");
        packages = app.Path() + "/packages/";
        std::filesystem::create_directories(packages);
        WritePackage(packages + "A.zip",
                     RulePackageFiles({{"F1", "11", "T1", "一号表", kStructureA, kLook},
                                       {"F2", "12", "T0", "二号表", "{}", "<p/>"}},
                                      "S1\t1\t1\t01\t1\t产值\tg1\t1\t\nS1\t2\t2\t02\t1\t名称\tg2\t1\t\n"));
        WritePackage(
            packages + "B.zip",
            RulePackageFiles({{"G1", "21", "T1", "新一号表", kStructureB, kLook + std::string("<br/>")}},
                             "S0\t9\t9\t09\t1\t其他\tg9\t1\t\nS1\t1\t1\t01\t1\t产值\tg1\t1\t\n"
                             "S1\t3\t3\t03\t1\t名称\tg3\t1\t\nS2\t4\t1\t01\t1\t另\tg4\t1\t\n"
                             "S1\t5\t5\t05\t1\t分开\tg5\t1\t\n"));
        WritePackage(packages + "data.zip", DataPackageFiles());
    }
    std::string Run(const std::string& command, const std::string& parameter) {
        std::string reply;
        DispatchCommand(command, parameter, reply);
        return reply;
    }
    static constexpr const char* kFields =
        R"(["form_id","tab_type_code","rpt_period","form_code","form_name","form_num","BEGIN_DATE","END_DATE","organ_info","file_info","stru_desc_basic"])";
    std::string OpenRule(const std::string& zip, const std::string& isA, const std::string& field = kFields) {
        return Run("ruleTransfer_getRuleContent", R"({"file_name":")" + packages + zip + R"(","isA":")" +
                                                      isA + R"(","field":)" + field + "}");
    }
    static std::vector<PackageFile> DataPackageFiles() {
        return {
            {"5_11_index_2024011700.txt", "1\t1\t单位甲\t202401\t11\n2\t1\t单位乙\t202401\t11\n"},
            {"5_11_data_2024011700_NFLOAT.txt", "1\t1\t01\t1\t12.5\n2\t1\t01\t1\t3\n2\t1\t99\t1\t7\n"},
            {"5_11_data_2024011700_CCHAR.txt", "1\t1\t02\t1\t文字值\n"},
            {"zipVerDesc.txt",
             R"({"verId":"1","zipDate":"2024-01-17 00:00:00","zipDataType":"3","verNs":"x"})"},
            {"1700000000000_MuTabExp_index.txt",
             R"({"submituser":"张三","tabList":[{"tabNum":"F1","period":"202401","files":{"11":[["C:\/t\/5_11_index_2024011700.txt",""],["C:\/t\/5_11_data_2024011700_NFLOAT.txt","NFLOAT"],["C:\/t\/5_11_data_2024011700_CCHAR.txt","CCHAR"]]},"tabName":"一号表","periodName":"202401","tabCode":"T1","tabID":"1","rptCount":"2","mgtLevel":"11"}],"outFile":"数据_202401_5.zip","readme":"说明","submittime":"2024-01-17 00:00:00"})"},
        };
    }
    // The member's text (system code page) of a zip, read through an outside unzip.
    std::string ZipMember(const std::string& zip, const std::string& member) {
        const std::string out = app.Path() + "/member.bin";
        const std::string command = "unzip -p '" + zip + "' '" + member + "' > '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << member;
        return ConvertNarrowToWide(ReadWholeFile(out));
    }

    std::string packages;
};

}  // namespace

// Packages of the round before carried the report type's name as a twelfth column of the forms' file;
// a page asking for the eleven columns still reads them.
TEST_F(RuleTransferTest, FormsFileWithTheTypeNameColumnStillOpens) {
    std::vector<PackageFile> files = RulePackageFiles({{"F1", "11", "T1", "一号表", kStructureA, kLook}});
    for (PackageFile& file : files) {
        if (file.name == "Data_RuleForm.txt")
            file.text = "11\tT1\t1\tF1\t一号表\t1\t201001\t209912\t\t\t\t月报\n";
        if (file.name == "Index_Rule.txt")
            file.text = ReplaceAllText(file.text, "stru_desc_basic\"", "stru_desc_basic,tab_type_name\"");
    }
    WritePackage(packages + "wide.zip", files);
    EXPECT_EQ(OpenRule("wide.zip", "0"),
              R"({"state":"1","value":[["11","T1","1","F1","一号表","1","201001","209912","","",""]]})");
}

TEST_F(RuleTransferTest, RulePackagesOpenIntoTheirSidesAndListTheirForms) {
    const std::string expected =
        R"({"state":"1","value":[["12","T0","1","F2","二号表","1","201001","209912","","",""],)"
        R"(["11","T1","1","F1","一号表","1","201001","209912","","",""]]})";
    EXPECT_EQ(OpenRule("A.zip", "1"), expected);
    EXPECT_EQ(
        OpenRule("A.zip", "1",
                 R"([["form_id"],["tab_type_code"],["rpt_period"],["form_code"],["form_name"],["form_num"],)"
                 R"(["BEGIN_DATE"],["END_DATE"],["organ_info"],["file_info"],["stru_desc_basic"]])"),
        expected);
    EXPECT_EQ(OpenRule("B.zip", "0"),
              R"({"state":"1","value":[["21","T1","1","G1","新一号表","1","201001","209912","","",""]]})");
    // Opening B left A unzipped.
    EXPECT_TRUE(std::filesystem::exists(app.Path() + "/RuleTransfer/Tmp/UnzipRule/Src/Index_Rule.txt"));

    // Fewer columns than the package carries: those asked for.
    EXPECT_EQ(OpenRule("A.zip", "1", R"(["form_code","tab_type_code"])"),
              R"({"state":"1","value":[["F2","T0"],["F1","T1"]]})");
    EXPECT_EQ(OpenRule("A.zip", "1", R"(["form_code","tab_type_name"])"),
              R"({"state":"0","value":"读取表式信息失败"})");
    EXPECT_EQ(OpenRule("A.zip", "1", "[]"), R"({"state":"0","value":"读取表式信息失败"})");
    EXPECT_EQ(OpenRule("A.zip", "1", R"(["form_code","x) ; drop table US_USER; --"])"),
              R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(OpenRule("none.zip", "1"), R"({"state":"0","value":"文件)" + packages + R"(none.zip不存在"})");

    // A package without a rule section has no forms; one without a guide is no rule package.
    std::vector<PackageFile> noRule = {{"reportruleExp_index.txt", R"({"readme":"","indicator":{}})"}};
    WritePackage(packages + "norule.zip", noRule);
    EXPECT_EQ(OpenRule("norule.zip", "0"), R"({"state":"1","value":[]})");
    WritePackage(packages + "other.zip", {{"a.txt", "x"}});
    EXPECT_EQ(OpenRule("other.zip", "0"),
              R"({"state":"0","value":"不是合法的制度压缩包，请重新选择制度压缩包"})");

    // A member that climbs out is refused and nothing lands outside the folder.
    WriteClimbingZip(packages + "climb.zip");
    EXPECT_EQ(OpenRule("climb.zip", "0"),
              R"({"state":"0","value":"不是合法的制度压缩包，请重新选择制度压缩包"})");
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/RuleTransfer/Tmp/UnzipRule/escaped.txt"));
    EXPECT_EQ(ReadTable(Env(), "select count(*) from sqlite_master where name like 'Tmp_RuleTransfer%'")
                  .GetCellText(0),
              "0");
}

TEST_F(RuleTransferTest, DataPackageListsItsForms) {
    EXPECT_EQ(Run("ruleTransfer_getDataZipContent", R"({"file_name":")" + packages + R"(data.zip"})"),
              R"({"state":"1","value":[["F1","202401",2]]})");
    EXPECT_EQ(Run("ruleTransfer_getDataZipContent", R"({"file_name":")" + packages + R"(A.zip"})"),
              R"({"state":"0","value":"不是合法的数据压缩包，请重新选择数据压缩包"})");
}

// A package that does not unpack whole is not read in part, and leaves nothing of it to later commands.
TEST_F(RuleTransferTest, PackagesThatDoNotUnpackWholeAreRefused) {
    CUnzipCap cap(1 << 20);
    std::filesystem::copy_file(packages + "A.zip", packages + "bigA.zip");
    std::filesystem::copy_file(packages + "data.zip", packages + "bigdata.zip");
    for (const char* zip : {"bigA.zip", "bigdata.zip"})
        ASSERT_TRUE(AddPaddedMembers(packages + zip, {{"padding.txt", "", 2 << 20}}));
    const std::string tooLarge = std::string(R"({"state":"0","value":")") + kArchiveTooLargeText + "\"}";
    EXPECT_EQ(OpenRule("bigA.zip", "1"), tooLarge);
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/RuleTransfer/Tmp/UnzipRule/Src/Index_Rule.txt"));
    EXPECT_EQ(Run("ruleTransfer_getDataZipContent", R"({"file_name":")" + packages + R"(bigdata.zip"})"),
              tooLarge);
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/RuleTransfer/Tmp/UnzipData/zipVerDesc.txt"));
}

// A member that declares 1 KB and holds 64 MB is stopped as its bytes come, at the cap in force: no file
// of the process may grow past 16 MB meanwhile (a write beyond would fail as on a full disk, and be
// answered so), and the package is told too large.
TEST_F(RuleTransferTest, AMemberLyingAboutItsSizeIsStoppedAsItUnpacks) {
    std::filesystem::copy_file(packages + "A.zip", packages + "lyingA.zip");
    std::filesystem::copy_file(packages + "data.zip", packages + "lyingdata.zip");
    for (const char* zip : {"lyingA.zip", "lyingdata.zip"}) {
        ASSERT_TRUE(AddPaddedMembers(packages + zip, {{"lying.txt", "", 64 << 20}}));
        ASSERT_TRUE(MakeMemberLie(packages + zip, "lying.txt", 1024));
    }
    const std::string tooLarge = std::string(R"({"state":"0","value":")") + kArchiveTooLargeText + "\"}";
    std::string rule, data;
    {
        CFileSizeLimit bound(16 << 20);
        rule = OpenRule("lyingA.zip", "1");
        data = Run("ruleTransfer_getDataZipContent", R"({"file_name":")" + packages + R"(lyingdata.zip"})");
    }
    EXPECT_EQ(rule, tooLarge);
    EXPECT_EQ(data, tooLarge);
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/RuleTransfer/Tmp/UnzipRule/Src/lying.txt"));
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/RuleTransfer/Tmp/UnzipData/lying.txt"));
}

TEST_F(RuleTransferTest, FormAndSetDetailsComeFromTheSideAsked) {
    ASSERT_EQ(OpenRule("A.zip", "1").substr(0, 13), R"({"state":"1",)");
    ASSERT_EQ(OpenRule("B.zip", "0").substr(0, 13), R"({"state":"1",)");
    std::string look;
    const std::string lookReply = Run("ruleTransfer_getFormlook", R"({"isA":"1","form_code":"f1"})");
    ASSERT_TRUE(GetJsonPathValue(look, "value#", lookReply, 1)) << lookReply;
    EXPECT_EQ(look, kLook);
    EXPECT_EQ(Run("ruleTransfer_getFormlook", R"({"isA":"1","form_code":"none"})"),
              R"({"state":"1","value":""})");
    EXPECT_EQ(Run("ruleTransfer_getFormStru", R"({"isA":"1","form_code":"F1"})"),
              std::string(R"({"state":"1","value":)") + kStructureA + "}");
    EXPECT_EQ(Run("ruleTransfer_getFormStru", R"({"form_code":"F1"})"), R"({"state":"1","value":{}})");

    // Only the first block of the set's lines, the last field bare.
    EXPECT_EQ(
        Run("ruleTransfer_getIsetInfo", R"({"iset_code":"S1"})"),
        R"({"state":"1","value":[["S1","1","1","01","1","产值","g1","1",""],["S1","3","3","03","1","名称","g3","1",""]],)"
        R"("struct_desc":[{"fields":"code","name":"编码"}],"text":"指标集编码：S1 指标集名称：主要指标 版本：2024版"})");
    EXPECT_EQ(Run("ruleTransfer_getIsetInfo", R"({"isA":"1","iset_code":"S9"})"),
              R"({"state":"0","value":"源制度包中缺少指标集S9"})");
    EXPECT_EQ(Run("ruleTransfer_getIsetInfo", R"({"isA":"0","iset_code":"S9"})"),
              R"({"state":"0","value":"目标制度包中缺少指标集S9"})");
}

// A member holding a zero byte, inside a field or at the start of a line, cannot be read: its forms or
// its set are not answered cut at the zero.
TEST_F(RuleTransferTest, MembersHoldingAZeroByteAreNotRead) {
    const std::string zero(1, '\0');
    WritePackage(packages + "Z.zip", RulePackageFiles({{"F1", "11", "T1", "一" + zero + "号表", kStructureA, kLook}},
                                                      "S1\t1\t1\t01\t1\t产值\tg1\t1\t\n"));
    EXPECT_EQ(OpenRule("Z.zip", "1"),
              R"({"state":"0","value":"不是合法的制度压缩包，请重新选择制度压缩包"})");
    // In the forms' data alone (the report type is in no other member).
    WritePackage(packages + "Z.zip", RulePackageFiles({{"F1", "11", "T" + zero + "1", "一号表", kStructureA, kLook}},
                                                      "S1\t1\t1\t01\t1\t产值\tg1\t1\t\n"));
    EXPECT_EQ(OpenRule("Z.zip", "1"), R"({"state":"0","value":"读取表式信息失败"})");
    for (const std::string& lines : {"S1\t1\t1\t01\t1\t产" + zero + "值\tg1\t1\t\n",
                                     "S1\t1\t1\t01\t1\t产值\tg1\t1\t\n" + zero + "S1\t2\t2\t02\t1\t名称\tg2\t1\t\n"}) {
        WritePackage(packages + "Y.zip", RulePackageFiles({{"F1", "11", "T1", "一号表", kStructureA, kLook}}, lines));
        ASSERT_EQ(OpenRule("Y.zip", "1").substr(0, 13), R"({"state":"1",)");
        EXPECT_EQ(Run("ruleTransfer_getIsetInfo", R"({"isA":"1","iset_code":"S1"})")
                      .rfind(R"({"state":"0","value":"打开文件)", 0),
                  0u);
    }
}

TEST_F(RuleTransferTest, ComparisonReportsThePairsDifferences) {
    ASSERT_EQ(OpenRule("B.zip", "0").substr(0, 13), R"({"state":"1",)");
    // A not opened yet: the first pair fails with package A.
    EXPECT_EQ(
        Run("ruleTransfer_compareRule", R"({"relation":{"F1":"G1"}})"),
        R"({"state":"0","value":"比较原表式F1与目标表式G1失败：制度包A中缺少原表式的结构描述文件或表样文件"})");
    ASSERT_EQ(OpenRule("A.zip", "1").substr(0, 13), R"({"state":"1",)");
    EXPECT_EQ(Run("ruleTransfer_compareRule", R"({"relation":{}})"), R"({"state":"1","value":{}})");

    const std::string reply = Run("ruleTransfer_compareRule", R"({"relation":{"f1":"g1","F2":"G1"}})");
    std::string value;
    ASSERT_TRUE(GetJsonPathValue(value, "value#", reply, 1)) << reply;
    JsonNodeInfo info;
    ASSERT_TRUE(GetJsonPathNodeInfo("", value, info));
    EXPECT_EQ(info.names, (StringList{"F1->G1", "F2->G1"}));
    EXPECT_EQ(ReadJsonPathText(value, "F1->G1#sameLook#"), "");  // false reads as the empty text
    StringList details;
    RowList rows;
    ParseJsonRows(rows, ReadJsonPathText(value, "F1->G1#differences#"));
    for (const auto& row : rows)
        details.push_back(ReadJsonPathText(row[0], "detail#"));
    EXPECT_EQ(details, (StringList{"目标表式多出子表2", "指标S1.01的数据类型由NFLOAT变为NINT",
                                   "目标表式缺少指标S1.02", "目标表式多出指标S1.03"}));

    EXPECT_EQ(
        Run("ruleTransfer_compareRule", R"({"relation":{"F1":"G9"}})"),
        R"({"state":"0","value":"比较原表式F1与目标表式G9失败：制度包B中缺少原表式的结构描述文件或表样文件"})");
}

TEST_F(RuleTransferTest, ConversionRewritesTheDataPackageForRulePackageB) {
    ASSERT_EQ(OpenRule("A.zip", "1").substr(0, 13), R"({"state":"1",)");
    ASSERT_EQ(OpenRule("B.zip", "0").substr(0, 13), R"({"state":"1",)");
    ASSERT_EQ(
        Run("ruleTransfer_getDataZipContent", R"({"file_name":")" + packages + R"(data.zip"})").substr(0, 13),
        R"({"state":"1",)");
    const std::string items =
        R"({"F1":{"formA":"F1","formB":"G1","cells":[["1","01","1","1","01","1"],["1","02","1","1","03","1"]]}})";
    EXPECT_EQ(
        Run("ruleTransfer_getRuleDiff", R"({"data":)" + std::string(items) + "}"),
        R"({"state":"1","value":{"F1":{"title":"制度A:【XXXXXX表1】 转换到 制度B:【XXXXXX表1】","info":"需转换","detail":[]}}})");

    const std::string result = app.Path() + "/out/结果.zip";
    std::filesystem::create_directories(app.Path() + "/out");
    const std::string reply = Run("ruleTransfer_exeTransfer", R"({"file_name":")" + result + R"("})");
    EXPECT_EQ(reply, R"({"state":"1","value":"表式F1有1个NFLOAT单元格没有对应的目标单元格，未转换"})");
    ASSERT_EQ(std::system(("unzip -tq '" + result + "' > /dev/null").c_str()), 0);

    EXPECT_EQ(ZipMember(result, "5_21_index_2024011700.txt"),
              "1\t1\t单位甲\t202401\t11\n2\t1\t单位乙\t202401\t11\n");
    EXPECT_EQ(ZipMember(result, "5_21_data_2024011700_NFLOAT.txt"), "1\t1\t01\t1\t12.5\n2\t1\t01\t1\t3\n");
    EXPECT_EQ(ZipMember(result, "5_21_data_2024011700_CCHAR.txt"), "1\t1\t03\t1\t文字值\n");
    const std::string guide = ZipMember(result, "1700000000000_MuTabExp_index.txt");
    EXPECT_EQ(ReadJsonPathText(guide, "tabList#!0#tabNum#"), "G1");
    EXPECT_EQ(ReadJsonPathText(guide, "tabList#!0#tabName#"), "新一号表");
    EXPECT_EQ(ReadJsonPathText(guide, "tabList#!0#files#21#!1#!0#"), "5_21_data_2024011700_NFLOAT.txt");
    EXPECT_EQ(ReadJsonPathText(guide, "readme#"), "说明");
    EXPECT_EQ(ReadJsonPathText(guide, "submituser#"), "张三");
    // Into the program's Export folder, where the page offers it from: it stays through a clean-up
    // (系统整理) while offered, and goes at the end of the program.
    const std::string offered = app.Path() + "/Export/data_转换结果.zip";
    EXPECT_EQ(Run("ruleTransfer_exeTransfer", "{\"file_name\":\"" + offered + "\"}"), reply);
    EXPECT_EQ(SystemCleanCleanGarbage(), R"({"state":"1","value":"成功"})");
    EXPECT_TRUE(std::filesystem::exists(offered));
    CGSysEnv::ForgetOfferedFiles();
    GetSysEnv().DeleteTempPathOrFile();
    EXPECT_FALSE(std::filesystem::exists(offered));

    // A failing run keeps the previous result and its files as they were, and says why.
    std::filesystem::remove(app.Path() + "/RuleTransfer/Tmp/demo.js");
    const std::string converted = app.Path() + "/RuleTransfer/Tmp/TransResult/5_21_index_2024011700.txt";
    const std::string before = ReadWholeFile(converted), package = ReadWholeFile(result);
    ASSERT_FALSE(before.empty());
    const std::string failed = Run("ruleTransfer_exeTransfer", R"({"file_name":")" + result + R"("})");
    EXPECT_EQ(failed.rfind(R"({"state":"0","value":"转换失败：文件读写失败：打开 )", 0), 0u) << failed;
    EXPECT_EQ(ReadWholeFile(result), package);
    EXPECT_EQ(ReadWholeFile(converted), before);
    EXPECT_EQ(Run("ruleTransfer_exeTransfer", R"({"file_name":"relative.zip"})"),
              R"({"state":"0","value":"传入参数不符要求"})");
    // A folder at the name is no package, and stays as it is.
    EXPECT_EQ(Run("ruleTransfer_exeTransfer", R"({"file_name":")" + app.Path() + R"(/RuleTransfer"})"),
              R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(ReadWholeFile(converted), before);
}

// The entries come sorted by item name, each with its members in the order the page reads them.
TEST_F(RuleTransferTest, ItemEntriesKeepTheirMembersInOrder) {
    const std::string entry =
        R"({"title":"制度A:【XXXXXX表1】 转换到 制度B:【XXXXXX表1】","info":"需转换","detail":[]})";
    const std::string data = R"({"b\"x":{"formA":"F2"},"a":{"formA":"F1"}})";
    EXPECT_EQ(Run("ruleTransfer_getRuleDiff", R"({"data":)" + data + "}"),
              R"({"state":"1","value":{"a":)" + entry + R"(,"b\"x":)" + entry + "}}");
}

// A conversion script's error reaches the page as the script raised it: quotes, backslashes and line
// breaks intact inside a reply that stays JSON; the earlier result package stays.
TEST_F(RuleTransferTest, ConversionScriptErrorReachesThePageIntact) {
    ASSERT_TRUE(WriteUtf8FileRaw(app.Path() + "/RuleTransfer/Lua/createnewdata.lua",
                                 R"(error("表式\"F1\"的文件C:\\数据\\a.txt\n无法读取", 0))"));
    const std::string result = app.Path() + "/old.zip";
    ASSERT_TRUE(WriteUtf8FileRaw(result, "old"));
    const std::string reply = Run("ruleTransfer_exeTransfer", R"({"file_name":")" + result + R"("})");
    EXPECT_EQ(ReadWithStrictJson(reply),
              R"({"state":"0","value":"转换失败：表式\"F1\"的文件C:\\数据\\a.txt\n无法读取"})")
        << reply;
    EXPECT_EQ(ReadWholeFile(result), "old");
}

// A conversion made again into the same package name: the package holds that run's files only, those
// of sub-folders flat beside the rest, none left from the earlier run.
TEST_F(RuleTransferTest, ARepeatedConversionHoldsOnlyItsOwnFiles) {
    const std::string result = app.Path() + "/结果.zip";
    const struct {
        const char* script;
        const char* members;
    } runs[] = {
        {"os.execute(\"mkdir -p '\" .. TargetPath .. \"sub'\")\n"
         "for _, name in ipairs({'a.txt', 'sub/b.txt'}) do\n"
         "  local f = io.open(TargetPath .. name, 'w'); f:write(name); f:close()\nend\n",
         "a.txt\nb.txt\n"},
        {"local f = io.open(TargetPath .. 'a.txt', 'w'); f:write('again'); f:close()\n", "a.txt\n"},
    };
    for (const auto& run : runs) {
        ASSERT_TRUE(WriteUtf8FileRaw(app.Path() + "/RuleTransfer/Lua/createnewdata.lua", run.script));
        EXPECT_EQ(Run("ruleTransfer_exeTransfer", R"({"file_name":")" + result + R"("})"),
                  R"({"state":"1","value":" 转换成功 "})");
        EXPECT_EQ(RunShellOutput("unzip -Z1 '" + result + "' | sort"), run.members) << run.script;
    }
    EXPECT_EQ(ZipMember(result, "a.txt"), "again");
}
