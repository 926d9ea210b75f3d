// A data package written by the package export, converted onto another rule package with the installed
// scripts, then imported into a program folder that holds that rule package's form.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "datapackage/PackageFixture.h"
#include "exchange/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace {

// Takes one data package through export, conversion and import, and compares the cells that end up
// in the database. SetUp writes the package and the two rule packages into a temporary folder,
// then builds the target environment. The test opens both sides and the data, pairs form M1 with
// N1, converts, and imports the result under N1. The conversion commands build on each other's
// state, so their order matters. Both rule packages share this structure text, so the forms differ
// only in code, id and name.
const char* const kConvertedStructure =
    R"({"sub":{"0":["5","",""],"1":["1","S1","S1"],"2":["4","S1","S1"]}})";

class ConvertedPackageImportTest : public testing::Test {
  protected:
    // Exports M1 of level 11 (Chinese texts in its cells) from a source folder into `data`.
    void SetUp() override {
        // A fatal failure inside a helper ends only that helper; the wrapper makes SetUp stop too,
        // before anything uses a missing package.
        ASSERT_NO_FATAL_FAILURE(ExportSourcePackage(R"(["1","202401","11",""])", data));

        // Rule package B holds the main form under another code, id and name; the target folder holds B's form.
        WritePackage(outside.Path() + "/A.zip",
                     RulePackageFiles({{"M1", "1", "TM", "主表", kConvertedStructure, "<p/>"}}));
        WritePackage(outside.Path() + "/B.zip",
                     RulePackageFiles({{"N1", "3", "TM", "新主表", kConvertedStructure, "<p/>"}}));
        target = std::make_unique<CFreshEnv>();
        ASSERT_EQ(target->startupFailure, "");
        SetUpPackageForms();
        // The form becomes number 3 as in package B, and its indicator links must move with it or
        // they would still point at form 1. The right names form 3 for role 1, the role set below.
        RunAll({"update RE_FORM set FORM_ID=3, FORM_CODE='N1', FORM_NAME='新主表' where FORM_ID=1",
                "update RL_FORM_INDICATOR set FORM_ID=3 where FORM_ID=1",
                R"(insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, '{"field":["form_id"],"value":[["3"],["2"]]}'))"});
        GetSysEnv().prefs.suportedVerId_Data = "v0, v1";
        GetSysEnv().prefs.isVerifyIndWhenImp = true;
        GetSysEnv().SetUserRoleId("1");
    }
    void TearDown() override { target.reset(); }

    // The dispatcher's return value is dropped, so a failure shows only in the reply; callers must
    // check that.
    std::string Run(const std::string& command, const std::string& parameter) {
        std::string reply;
        DispatchCommand(command, parameter, reply);
        return reply;
    }

    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in order of declaration.
    CTempDir outside;
    const std::string data = outside.Path() + "/统计_pkg.zip";
    const std::string converted = outside.Path() + "/转换结果.zip";
    std::unique_ptr<CFreshEnv> target;
};

TEST_F(ConvertedPackageImportTest, ConvertedPackageImportsWithItsTextsUnchanged) {
    const std::string fields =
        R"(["form_id","tab_type_code","rpt_period","form_code","form_name","form_num","BEGIN_DATE","END_DATE","organ_info","file_info","stru_desc_basic"])";
    // A is opened as the source side with isA 1 and B as the other with 0. The 13 characters
    // compared are {"state":"1", including the comma, so the content itself is not pinned here.
    for (const auto& [zip, isA] : {std::pair{"A.zip", "1"}, std::pair{"B.zip", "0"}})
        ASSERT_EQ(Run("ruleTransfer_getRuleContent", R"({"file_name":")" + outside.Path() + "/" + zip + R"(","isA":")" +
                                                         isA + R"(","field":)" + fields + "}")
                      .substr(0, 13),
                  R"({"state":"1",)");
    ASSERT_EQ(Run("ruleTransfer_getDataZipContent", R"({"file_name":")" + data + R"("})"),
              R"({"state":"1","value":[["M1","202401",2]]})");
    // The pairing has to come before the conversion, which is given nothing but the output path.
    ASSERT_EQ(Run("ruleTransfer_getRuleDiff", R"({"data":{"M1":{"formA":"M1","formB":"N1"}}})").substr(0, 13),
              R"({"state":"1",)");
    ASSERT_EQ(Run("ruleTransfer_exeTransfer", R"({"file_name":")" + converted + R"("})"),
              R"({"state":"1","value":" 转换成功 "})");
    std::string test;
    // unzip -t checks every member against its stored CRC, independently of the program's own zip
    // reading; its output is shown on failure.
    ASSERT_EQ(RunShell("unzip -tq '" + converted + "'", &test), 0) << test;

    const std::string loaded = Run("dataImport_loadFile", R"({"file":")" + converted + R"(","file_type":"5"})");
    ASSERT_EQ(loaded.substr(0, 12), R"({"state":"1")") << loaded;
    const std::string describe = Run("dataImport_findDescribe", R"({"task_id":1})");
    // The row carries N1 and the new name in place of M1, and ends with 3, the form id set up in
    // the target.
    EXPECT_NE(describe.find(R"("value":[["N1","新主表","202401","11","N1","新主表","202401","TM","2","3"]])"),
              std::string::npos)
        << describe;
    EXPECT_NE(describe.find(R"("desc":"第一批")"), std::string::npos) << describe;
    // The last item of the row is itself JSON held in a string, hence the escaped quotes, which
    // the raw literal passes on unchanged.
    ASSERT_EQ(Run("dataImport_importData",
                  R"({"task_id":"1","import_mode":"1","tabs":{"field":[["a"]],"value":[["0","N1","202401","11",)"
                  R"("{\"indicator\":\"1\",\"mgt_level\":\"1\",\"repeat\":{\"like_mgt_is_recode\":\"0\",\"setting\":\"1\"},\"affirm\":\"0\"}"]]}})"),
              R"({"state":"1","value":"导入成功"})");

    // The stored cells below the header, read through the sqlite3 shell.
    std::string cells;
    // Union all keeps duplicates, so a cell stored twice would show as an extra line. The sort is
    // by report, SID, XID and YID; the level in column 2 is left out.
    ASSERT_EQ(RunShell("sqlite3 '" + target->app.Path() + "/DB/tabron.db' \"select r.RPT_CODE,r.MGT_LEVEL,d.SID,d.XID,"
                       "d.YID,d.VAL from RI_1 r join (select * from DA_1_CCHAR union all select * from DA_1_NINT union "
                       "all select * from DA_1_NFLOAT) d on d.VID=r.VID where d.SID>0 order by 1,3,4,5\"",
                       &cells),
              0);
    // The first line reads as report U001, level 11, SID 1, XID 20, YID 0, value R1. U002 has
    // level 1101 and arrives too, though the import row named level 11.
    EXPECT_EQ(cells,
              "U001|11|1|20|0|R1\nU001|11|1|20|10|中文名称\nU001|11|1|20|11|5\nU001|11|1|20|12|2.5\n"
              "U001|11|2|1|0|F1\nU001|11|2|1|10|甲\nU001|11|2|1|11|7\n"
              "U002|1101|1|20|0|R1\nU002|1101|1|20|10|乙单位\nU002|1101|1|20|11|-3\nU002|1101|1|20|12|0.125\n");
}

}  // namespace
