// The management-level tree written to a text file and replaced from one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "handlers/MgtLevelHandlers.h"
#include "json/JsonPath.h"
#include "env/SystemClean.h"
#include "mgtlevel/MgtLevelFile.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/HostileFiles.h"
#include "support/LevelTree.h"
#include "support/TestReads.h"
#include "util/Text.h"
#include "util/TextReplace.h"

namespace {

class MgtLevelFileTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        AddSmallLevelTree();
        ASSERT_EQ(Env().updateDB("update US_USER set MGT_LEVEL='11' where USR_ID=0"), 0);
    }

    std::string Join(const std::string& sql) {
        std::string text;
        for (const StringList& row : ReadMainRows(sql))
            text += (text.empty() ? "" : "|") + row[0];
        return text;
    }
    std::string Tree() {
        return Join(
            "select MGT_LEVEL_CODE||':'||ORDER_NUM||':'||LAYER||':'||SMGT_LEVEL_CODE||':'||MGT_LEVEL_NAME "
            "from US_MGT_LEVEL order by ORDER_NUM");
    }
    std::string Mirror() {
        return Join(
            "select CODE||':'||INDICATOR_ID||':'||SEQ_NUM||':'||LAYER||':'||INDICATOR_NAME from "
            "IN_INDICATOR where ISET_CODE='MGT_LEVEL' order by SEQ_NUM");
    }
    // Writes the bytes to a file of the program folder and answers the import command's reply.
    std::string Import(const std::string& bytes) {
        const std::string path = app.Path() + "/levels.txt";
        std::ofstream(path, std::ios::binary) << bytes;
        return mgtlevel_importMgtLevel(R"({"URL":")" + path + "\"}");
    }
};

constexpr const char* kSmallTree =
    " :1:1::全国|11:2:2: :北京|1101:3:3:11:东城|110101:4:4:1101:东华门|1102:5:3:11:西城|"
    "12:6:2: :天津|1201:7:3:12:和平";
constexpr const char* kSmallFile =
    " ,全国\r\n11,北京\r\n1101,东城\r\n110101,东华门\r\n1102,西城\r\n12,天津\r\n1201,和平\r\n";

TEST_F(MgtLevelFileTest, ExportWritesTheTreeInOrderAndImportReadsItBack) {
    const std::string reply = mgtlevel_exportMgtLevel("{}");
    std::string path;
    ASSERT_TRUE(GetJsonPathValue(path, "value#", reply, 1)) << reply;
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), app.Path() + "/temp");
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("MGT_LEVEL_"));
    EXPECT_EQ(ReadWholeFile(path), kSmallFile);

    ASSERT_EQ(Env().updateDB("update US_MGT_LEVEL set ORDER_NUM=ORDER_NUM*10, SMGT_LEVEL_CODE=null"), 0);
    ASSERT_EQ(Env().deleteDB("delete from IN_INDICATOR where ISET_CODE='MGT_LEVEL'"), 0);
    ASSERT_EQ(mgtlevel_importMgtLevel(R"({"url":")" + path + "\"}"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Tree(), kSmallTree);
    EXPECT_EQ(Mirror(),
              " :1:1:1:全国|11:2:2:2:北京|1101:3:3:3:东城|110101:4:4:4:东华门|1102:5:5:3:西城|12:6:6:2:天津|"
              "1201:7:7:3:和平");
    EXPECT_EQ(Join("select MGT_LEVEL from US_USER where USR_ID=0"), " ");
    EXPECT_EQ(Join("select LAST_MODIFY > 0 from IN_INDICATOR_SET where ISET_CODE='MGT_LEVEL'"), "1");
}

TEST_F(MgtLevelFileTest, ExportThatCannotWriteFails) {
    std::filesystem::remove_all(app.Path() + "/temp");
    std::ofstream(app.Path() + "/temp") << "in the way";
    EXPECT_EQ(mgtlevel_exportMgtLevel("{}"), R"({"state":"0","value":"导出管理级别失败"})");
}

TEST_F(MgtLevelFileTest, EncodingsAreReadAlike) {
    const std::string utf8 = " ,全国\n11,北京\n\n1101,东城\n";
    const std::string expected = " :1:1::全国|11:2:2: :北京|1101:3:3:11:东城";
    for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, ConvertWideToNarrow(utf8)}) {
        ASSERT_EQ(Import(bytes), R"({"state":"1","value":"成功"})");
        EXPECT_EQ(Tree(), expected);
    }
    // "一" in the system code page (D2 BB) is also valid UTF-8: the copy is not guessed at again.
    ASSERT_EQ(Import(" ,All\n11,一\n"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Tree(), " :1:1::All|11:2:2: :一");
    // The file is read where it lies: no copy of it is left behind.
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(app.Path() + "/temp", none))
        EXPECT_FALSE(entry.path().filename().string().starts_with("MGT_LEVEL_")) << entry.path();
}

TEST_F(MgtLevelFileTest, DeepCodesTakeTheirLayerAndParentFromTheWidths) {
    ASSERT_EQ(Import(" ,全国\n11,甲\n1101,乙\n110101,丙\n110101001,丁\n110101001001,戊\n"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Tree(),
              " :1:1::全国|11:2:2: :甲|1101:3:3:11:乙|110101:4:4:1101:丙|110101001:5:5:110101:丁|"
              "110101001001:6:6:110101001:戊");
}

// Every refusal names the line (and the column) as an editor shows them, blank lines counted.
TEST_F(MgtLevelFileTest, RefusedFilesLeaveEverythingAsItWasAndNameTheirLine) {
    struct Case {
        std::string bytes;
        const char* reply;
    };
    const std::string zero(1, '\0');
    const char* const zeroOn2 = R"({"state":"0","value":"导入文件格式不符合要求：第2行含有空字符，不是文本"})";
    const Case cases[] = {
        // A zero byte anywhere refuses the file as a malformed line does, in either encoding: none is
        // stored, cut at or skipped. A file of zeros is what a cut download leaves.
        {std::string(1 << 20, '\0'), R"({"state":"0","value":"导入文件格式不符合要求：第1行含有空字符，不是文本"})"},
        {" ,全国\n11,Bj" + zero + "x\n", zeroOn2},
        {ConvertWideToNarrow(" ,全国\n11,北" + zero + "京\n"), zeroOn2},
        {" ,全国\n" + zero + "11,北京\n", zeroOn2},
        {" ,全国\n11,北京\n" + zero, R"({"state":"0","value":"导入文件格式不符合要求：第3行含有空字符，不是文本"})"},
        {"\n\n", R"({"state":"0","value":"导入文件格式不符合要求：文件中没有级别"})"},
        // A name holding the separator, as the level page refuses it.
        {" ,全国\n11,甲,乙\n",
         R"({"state":"0","value":"导入文件格式不符合要求：第2行应为“代码,名称”两项，实有3项（名称含逗号时须加双引号）"})"},
        {" ,全国\n\n11\n",
         R"({"state":"0","value":"导入文件格式不符合要求：第3行应为“代码,名称”两项，实有1项（名称含逗号时须加双引号）"})"},
        // What adding a level refuses: a code off the rule, an empty or too long name, a doubled code.
        {" ,全国\n113,北京\n",
         R"({"state":"0","value":"导入文件不符合格式要求：第2行第1列代码“113”不符合编码规则（数字，长度为2、4、6、9、12位）"})"},
        {" ,全国\n11a1,北京\n",
         R"({"state":"0","value":"导入文件不符合格式要求：第2行第1列代码“11a1”不符合编码规则（数字，长度为2、4、6、9、12位）"})"},
        {" ,全国\n11, \n", R"({"state":"0","value":"导入文件不符合格式要求：第2行第2列名称不能为空"})"},
        {" ,全国\n11," + std::string(31, 'x') + "\n",
         R"({"state":"0","value":"导入文件不符合格式要求：第2行第2列名称超过30个字"})"},
        {" ,全国\n11,北京\n11,又一个\n",
         R"({"state":"0","value":"导入文件不符合格式要求：第3行第1列代码11与第2行重复"})"},
        // Lines out of tree order, and a level without its parent: the order is explained.
        {" ,全国\n1101,东城\n11,北京\n",
         R"({"state":"0","value":"导入文件不符合格式要求：第2行级别1101须紧接在其上级11（第3行）或上级的其他下属之后（文件须按树的顺序：每个级别之后先列其全部下属）"})"},
        {" ,全国\n11,北京\n12,天津\n1101,东城\n",
         R"({"state":"0","value":"导入文件不符合格式要求：第4行级别1101须紧接在其上级11（第2行）或上级的其他下属之后（文件须按树的顺序：每个级别之后先列其全部下属）"})"},
        {" ,全国\n11,北京\n1201,和平\n",
         R"({"state":"0","value":"导入文件不符合格式要求：第3行级别1201的上级12不在文件中"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        EXPECT_EQ(Import(c.bytes), c.reply);
        EXPECT_EQ(Tree(), kSmallTree);
        EXPECT_EQ(Join("select count(*) from IN_INDICATOR where ISET_CODE='MGT_LEVEL'"), "7");
        EXPECT_EQ(Join("select MGT_LEVEL from US_USER where USR_ID=0"), "11");
    }
    EXPECT_EQ(mgtlevel_importMgtLevel(R"({"url":""})"), R"({"state":"0","value":"传入参数不正确"})");
    // An upload the page server let go since it was chosen.
    EXPECT_EQ(mgtlevel_importMgtLevel(R"({"url":"/no/such/file"})"),
              R"({"state":"0","value":"导入文件已不存在，请重新选择文件"})");
    EXPECT_EQ(Tree(), kSmallTree);
}

// Files as an editor or a spreadsheet writes them read as meant: a byte-order mark, CR LF or LF, blanks
// around a field, blank lines; below the blank top level its line may be left out (the first steps'
// file); the system code page as before.
TEST_F(MgtLevelFileTest, EditorWrittenFilesReadAsMeant) {
    const std::string expected = " :1:1::全国|11:2:2: :北京|1101:3:3:11:东 城|12:4:2: :天津";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"LF", " ,全国\n11,北京\n1101,东 城\n12,天津\n"},
        {"CR LF, no last line end", " ,全国\r\n11,北京\r\n1101,东 城\r\n12,天津"},
        {"a byte-order mark", "\xEF\xBB\xBF ,全国\r\n11,北京\r\n1101,东 城\r\n12,天津\r\n"},
        {"blanks around fields", " , 全国 \n 11 ,北京\t\n1101 , 东 城\n\n  \n12,天津　\n"},
        {"the system code page", ConvertWideToNarrow(" ,全国\r\n11,北京\r\n1101,东 城\r\n12,天津\r\n")},
        {"no top line", "11,北京\n1101,东 城\n12,天津\n"},
        {"a spreadsheet's quotes", "\" \",\"全国\"\r\n \"11\" , \"北京\" \r\n1101,\"东 城\"\r\n12,天津\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Import(c.bytes), R"({"state":"1","value":"成功"})");
        EXPECT_EQ(Tree(), expected);
        // The codes are stored without blanks: a level added below one of them finds its parent.
        ASSERT_EQ(mgtlevel_createMgtLevel(R"({"mgt_level_code":"1102","mgt_level_name":"西城"})"),
                  R"({"state":"1","value":"添加管理级别成功"})");
    }
}

// A level's name never holds the file's separator: the level commands refuse it, so that every tree
// exports to a file that imports again.
TEST_F(MgtLevelFileTest, ANameWithTheSeparatorIsRefusedSoTheExportReadsBack) {
    EXPECT_EQ(mgtlevel_createMgtLevel(R"({"mgt_level_code":"1108","mgt_level_name":"甲,乙"})"),
              R"({"state":"0","value":"管理级别名称不能含逗号（,）"})");
    EXPECT_EQ(mgtlevel_modifyMgtLevel(R"({"mgt_level_code":"11","mgt_level_name":"甲,乙"})"),
              R"({"state":"0","value":"管理级别名称不能含逗号（,）"})");
    // Hostile but legal names: quotes, a full-width comma, inner blanks, the longest.
    const std::string longest = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
    for (const auto& [code, name] : {std::pair<std::string, std::string>{"1108", "甲，\"乙\" 'x'"},
                                     {"1109", longest},
                                     {"110101001", "a b"}})
        ASSERT_EQ(mgtlevel_createMgtLevel(R"({"mgt_level_code":")" + code + R"(","mgt_level_name":")" +
                                          ReplaceAllText(name, "\"", "\\\"") + "\"}"),
                  R"({"state":"1","value":"添加管理级别成功"})")
            << name;
    const std::string before = Tree();
    std::string path;
    ASSERT_TRUE(GetJsonPathValue(path, "value#", mgtlevel_exportMgtLevel("{}"), 1));
    ASSERT_EQ(Env().deleteDB("delete from US_MGT_LEVEL where LAYER > 1"), 0);
    ASSERT_EQ(mgtlevel_importMgtLevel(R"({"url":")" + path + "\"}"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Tree(), before);
}

TEST_F(MgtLevelFileTest, TheResetTakesAnyTopLevelAndLeavesTheMirror) {
    const std::string path = app.Path() + "/levels.txt";
    std::ofstream(path, std::ios::binary) << "11,北京\n1101,东城\n12,天津\n";
    ASSERT_EQ(MgtlevelImportMgtLevel(R"({"url":")" + path + "\"}", true), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Tree(), "11:1:1::北京|1101:2:2:11:东城|12:3:1::天津");
    EXPECT_EQ(Join("select count(*) from IN_INDICATOR where ISET_CODE='MGT_LEVEL'"), "7");
}

TEST_F(MgtLevelFileTest, CodesShorterThanTheFirstWidthAreRefused) {
    ASSERT_EQ(Env().updateDB("update km_system set VALUE='2,2,2,3,3' where id='MGT_LEVEL_INIT'"), 0);
    ASSERT_EQ(Env().updateDB("update US_MGT_LEVEL set LAYER=LAYER-1 where MGT_LEVEL_CODE<>' '"), 0);
    ASSERT_EQ(Env().deleteDB("delete from US_MGT_LEVEL where MGT_LEVEL_CODE in (' ','12','1201')"), 0);
    EXPECT_EQ(Import("11,北京\n1,东城\n"),
              R"({"state":"0","value":"导入文件不符合格式要求：第2行第1列代码“1”不符合编码规则（数字，长度为2、4、6、9、12位）"})");
    // Below a top level of its own the file must list it: the old refusal stands.
    EXPECT_EQ(Import("1101,东城\n"),
              R"({"state":"0","value":"导入文件中的最高管理级别不是系统中当前管理级别，请修改导入文件！"})");
    EXPECT_EQ(Import("11,北京\n12,天津\n"),
              R"({"state":"0","value":"导入文件中的最高管理级别不是系统中当前管理级别，请修改导入文件！（第2行：12）"})");
    ASSERT_EQ(Import("11,北京\n1101,东城\n"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Tree(), "11:1:1::北京|1101:2:2:11:东城");
}

// A pipe, a device or a huge file named by the page is refused at once, before the levels are touched.
TEST_F(MgtLevelFileTest, FilesThatAreNoRegularFilesOfSaneSizeAreRefused) {
    int made = 0;
    for (const HostileFileKind& kind : HostileFileKinds()) {
        const std::string path = app.Path() + "/hostile" + std::to_string(++made);
        ASSERT_TRUE(kind.make(path)) << kind.what;
        EXPECT_EQ(mgtlevel_importMgtLevel(R"({"url":")" + path + "\"}"),
                  R"({"state":"0","value":"文件无法读取：须为不大于256MB的普通文件"})")
            << kind.what;
        EXPECT_EQ(Tree(), kSmallTree) << kind.what;
    }
}

}  // namespace

namespace {

// The exported file is offered to the user: a clean-up of the work folders (系统整理) passes it over while
// a page offers it, and it goes at the end of the program however it was offered.
TEST_F(MgtLevelFileTest, AnExportedFileStaysWhileOfferedAndGoesAtTheEnd) {
    std::string path;
    ASSERT_TRUE(GetJsonPathValue(path, "value#", mgtlevel_exportMgtLevel("{}"), 1));
    std::ofstream(app.Path() + "/temp/leftover.txt") << "work";
    EXPECT_EQ(SystemCleanCleanGarbage(), R"({"state":"1","value":"成功"})");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/temp/leftover.txt"));
    // The end of the program: no page offers anything any more.
    CGSysEnv::ForgetOfferedFiles();
    GetSysEnv().DeleteTempPathOrFile();
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
