// Creating, renaming and removing management levels, with the indicator mirror kept in step and the
// reset to the default levels when the last level goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "handlers/MgtLevelHandlers.h"
#include "support/EnvFixture.h"
#include "support/LevelTree.h"
#include "support/TestReads.h"

namespace {

// Each test starts from the seven levels of kSmallLevelTree and reads whole tables back as one
// string, so a single comparison covers codes, numbering and layers together.
class MgtLevelEditTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        AddSmallLevelTree();
    }

    // "code:order:layer:parent" of every level in order, joined by "|".
    std::string Tree() {
        return Join(
            "select MGT_LEVEL_CODE||':'||ORDER_NUM||':'||LAYER||':'||SMGT_LEVEL_CODE from US_MGT_LEVEL "
            "order by ORDER_NUM");
    }
    // The same read from the indicator mirror.
    std::string Mirror() {
        return Join(
            "select CODE||':'||SEQ_NUM||':'||LAYER from IN_INDICATOR where ISET_CODE='MGT_LEVEL' order "
            "by SEQ_NUM");
    }
    // The mirror query selects no parent column, so this leaves it out too and the two strings can
    // be compared directly.
    std::string TreeWithoutParents() {
        return Join("select MGT_LEVEL_CODE||':'||ORDER_NUM||':'||LAYER from US_MGT_LEVEL order by ORDER_NUM");
    }
    // Only the first column of each row is used, so a query must concatenate what it wants to see.
    // No rows give an empty string.
    std::string Join(const std::string& sql) {
        std::string text;
        for (const StringList& row : ReadMainRows(sql))
            text += (text.empty() ? "" : "|") + row[0];
        return text;
    }
    // Binary mode keeps the line ends exactly as the test wrote them. The temporary stream closes
    // at the end of the statement, so the text is on disk before a handler reads it.
    void WriteDefaultFile(const std::string& text) {
        std::filesystem::create_directories(app.Path() + "/WEBAPP/initdata");
        std::ofstream(app.Path() + "/WEBAPP/initdata/mgt_level.txt", std::ios::binary) << text;
    }
    // The code and name are pasted into the JSON unescaped, so a double quote or backslash must
    // already be escaped by the caller.
    static std::string Create(const std::string& code, const std::string& name) {
        return mgtlevel_createMgtLevel(R"({"mgt_level_code":")" + code + R"(","mgt_level_name":")" + name +
                                       "\"}");
    }
    static std::string Remove(const std::string& code) {
        return mgtlevel_removeMgtLevelAndChildren(R"({"MGT_LEVEL_CODE":")" + code + "\"}");
    }
};

// The top level has the code " " and an empty parent, while 11 and 12 have the parent " ".
// ORDER_NUM runs depth first: 11 and its descendants take 2 to 5, so 12 comes at 6.
constexpr const char* kSmallLevelTree =
    " :1:1:|11:2:2: |1101:3:3:11|110101:4:4:1101|1102:5:3:11|12:6:2: |1201:7:3:12";

TEST_F(MgtLevelEditTest, CreatePlacesTheLevelAmongItsSiblingsAndMirrorsIt) {
    struct Case {
        const char* code;
        const char* tree;
    };
    const Case cases[] = {
        // Last child of 11: after 1102, 12 moves down.
        {"1103", " :1:1:|11:2:2: |1101:3:3:11|110101:4:4:1101|1102:5:3:11|1103:6:3:11|12:7:2: |1201:8:3:12"},
        // Smallest code of the children: directly after its parent.
        {"1100", " :1:1:|11:2:2: |1100:3:3:11|1101:4:3:11|110101:5:4:1101|1102:6:3:11|12:7:2: |1201:8:3:12"},
        // Under the blank top level: at the end, parent " ".
        {"13", " :1:1:|11:2:2: |1101:3:3:11|110101:4:4:1101|1102:5:3:11|12:6:2: |1201:7:3:12|13:8:2: "},
        // A deeper layer whose parent is a leaf.
        {"110102",
         " :1:1:|11:2:2: |1101:3:3:11|110101:4:4:1101|110102:5:4:1101|1102:6:3:11|12:7:2: |1201:8:3:12"},
    };
    // The cases share one database, so each removes its level again and checks that the starting
    // tree is back. Creating 1103 moves 12 from 6 to 7 and 1201 from 7 to 8; removing it must
    // close that gap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(Create(c.code, "新级别"), R"({"state":"1","value":"添加管理级别成功"})");
        EXPECT_EQ(Tree(), c.tree);
        EXPECT_EQ(Mirror(), TreeWithoutParents());
        ASSERT_EQ(Remove(c.code), R"({"state":"1","value":"删除管理级别成功"})");
        EXPECT_EQ(Tree(), kSmallLevelTree);
    }
    // The last case created 13, so its mirror row must have gone with the level.
    EXPECT_EQ(Join("select INDICATOR_NAME from IN_INDICATOR where CODE='13'"), "");
}

TEST_F(MgtLevelEditTest, CreateRefusalsChangeNothing) {
    struct Case {
        const char* parameter;
        const char* reply;
    };
    // 113 has a length that fits no layer and 1a is not all digits. 1301 has a valid length, but
    // cutting its last two digits gives the parent 13, which does not exist.
    const Case cases[] = {
        {R"({"mgt_level_code":"113","mgt_level_name":"x"})",
         R"({"state":"0","value":"管理级别编码不符合编码规则"})"},
        {R"({"mgt_level_code":"1a","mgt_level_name":"x"})",
         R"({"state":"0","value":"管理级别编码不符合编码规则"})"},
        {R"({"mgt_level_code":"1301","mgt_level_name":"x"})",
         R"({"state":"0","value":"找不到父管理级别编码：13"})"},
        {R"({"mgt_level_code":"1101","mgt_level_name":"x"})",
         R"({"state":"0","value":"管理级别编码重复，请重新输入管理级别编码"})"},
        {R"({"mgt_level_code":"13"})", R"({"state":"0","value":"传入参数不正确"})"},
        {R"({"mgt_level_code":"","mgt_level_name":"x"})", R"({"state":"0","value":"传入参数不正确"})"},
    };
    const std::string before = Tree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        EXPECT_EQ(mgtlevel_createMgtLevel(c.parameter), c.reply);
        EXPECT_EQ(Tree(), before);
    }
    // This comes after the loop because it changes the outcome for every later create: even 13, a
    // code that is otherwise accepted, is now refused as not initialised.
    ASSERT_EQ(Env().deleteDB("delete from km_system where id='MGT_LEVEL_INIT'"), 0);
    EXPECT_EQ(Create("13", "x"), R"({"state":"0","value":"管理级别没有初始化"})");
}

TEST_F(MgtLevelEditTest, QuotesInCodesAndNamesAreStoredAsGiven) {
    ASSERT_EQ(Create("13", "O'Neil"), R"({"state":"1","value":"添加管理级别成功"})");
    EXPECT_EQ(Join("select MGT_LEVEL_NAME from US_MGT_LEVEL where MGT_LEVEL_CODE='13'"), "O'Neil");
    // The name closes a string literal and adds a statement of its own if it is pasted into SQL.
    // It has to arrive unchanged in both the level table and the mirror.
    ASSERT_EQ(
        mgtlevel_modifyMgtLevel(R"({"mgt_level_code":"12","mgt_level_name":"x'); drop table US_USER;--"})"),
        R"({"state":"1","value":"修改管理级别成功"})");
    EXPECT_EQ(Join("select MGT_LEVEL_NAME from US_MGT_LEVEL where MGT_LEVEL_CODE='12'"),
              "x'); drop table US_USER;--");
    EXPECT_EQ(Join("select INDICATOR_NAME from IN_INDICATOR where ISET_CODE='MGT_LEVEL' and CODE='12'"),
              "x'); drop table US_USER;--");
    // No level has this code, so the removal fails like that of any unknown code, and the quote
    // has no other effect.
    EXPECT_EQ(Remove("1'"), R"({"state":"0","value":"删除管理级别失败"})");
    EXPECT_TRUE(Env().hasTable("US_USER"));
}

TEST_F(MgtLevelEditTest, RenameAndRemoveKeepTheNumberingWithoutGaps) {
    // Renaming an unknown code changes no row yet still replies success, whereas removing one is
    // reported as a failure.
    EXPECT_EQ(mgtlevel_modifyMgtLevel(R"({"mgt_level_code":"99","mgt_level_name":"无"})"),
              R"({"state":"1","value":"修改管理级别成功"})");
    EXPECT_EQ(Remove("99"), R"({"state":"0","value":"删除管理级别失败"})");
    EXPECT_EQ(Tree(), std::string(kSmallLevelTree));

    // Removing 11 takes 1101, 110101 and 1102 with it. Four rows go, so 12 moves from 6 to 2 and
    // 1201 from 7 to 3.
    ASSERT_EQ(Remove("11"), R"({"state":"1","value":"删除管理级别成功"})");
    EXPECT_EQ(Tree(), " :1:1:|12:2:2: |1201:3:3:12");
    EXPECT_EQ(Mirror(), TreeWithoutParents());
    ASSERT_EQ(Remove("1201"), R"({"state":"1","value":"删除管理级别成功"})");
    EXPECT_EQ(Tree(), " :1:1:|12:2:2: ");
    EXPECT_EQ(Mirror(), TreeWithoutParents());
}

TEST_F(MgtLevelEditTest, EveryChangeStampsTheSetAndMarksItsSummaries) {
    // Two summaries that differ only in the set named in STYLE: the first uses MGT_LEVEL and must
    // be marked, the second uses HY and must stay as it is.
    ASSERT_EQ(Env().insertDB("insert into SUMMARY_TABLE (TABLE_ID, STYLE, COMPILE_STATE, COMPILE_FORMULA, "
                             "COMPILE_TIME) values (1, '{\"iset_code\":[[\"MGT_LEVEL\"]]}', 1, 'f', 5), "
                             "(2, '{\"iset_code\":[[\"HY\"]]}', 1, 'f', 5)"),
              0);
    ASSERT_EQ(mgtlevel_modifyMgtLevel(R"({"mgt_level_code":"12","mgt_level_name":"津"})"),
              R"({"state":"1","value":"修改管理级别成功"})");
    // Marking sets the state to 3, empties the formula and zeroes the time. The ifnull would show
    // "-" for a null formula, so the blank between the colons proves an empty string.
    EXPECT_EQ(Join("select TABLE_ID||':'||COMPILE_STATE||':'||ifnull(COMPILE_FORMULA,'-')||':'||COMPILE_TIME "
                   "from SUMMARY_TABLE order by TABLE_ID"),
              "1:3::0|2:1:f:5");
    EXPECT_EQ(Join("select LAST_MODIFY > 0 from IN_INDICATOR_SET where ISET_CODE='MGT_LEVEL'"), "1");

    // A marking that fails refuses the change, and the handler undoes it.
    ASSERT_EQ(Env().dropTable("drop table SUMMARY_TABLE"), true);
    // The tree is checked as well as the reply, because the new level must not survive when the
    // marking after it fails.
    EXPECT_EQ(Create("13", "x"), R"({"state":"0","value":"将用到指标集MGT_LEVEL的汇总表设置为待编译失败"})");
    EXPECT_EQ(Tree(), std::string(kSmallLevelTree));
}

TEST_F(MgtLevelEditTest, RemovingTheTopLevelResetsToTheDefaultLevels) {
    // Users 0 and 5 both start at level 11, which the default file does not contain, so the end of
    // the test can show which of them the reset moves.
    ASSERT_EQ(Env().updateDB("update US_USER set MGT_LEVEL='11' where USR_ID=0"), 0);
    ASSERT_EQ(
        Env().insertDB(
            "insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, MGT_LEVEL) values (5, 2, 'bj', '11')"),
        0);
    ASSERT_EQ(Env().updateDB("update km_system set VALUE='2,2,2,3,3' where id='MGT_LEVEL_INIT'"), 0);

    // Without the default file nothing changes.
    std::filesystem::remove(app.Path() + "/WEBAPP/initdata/mgt_level.txt");
    EXPECT_EQ(Remove(" "), R"({"state":"0","value":"重置管理级别失败：导入文件格式不符合要求"})");
    EXPECT_EQ(Tree(), std::string(kSmallLevelTree));
    // The widths must survive a failed reset too, not just the levels.
    EXPECT_EQ(Join("select VALUE from km_system where id='MGT_LEVEL_INIT'"), "2,2,2,3,3");

    WriteDefaultFile(" ,全国\r\n01,甲\r\n0101,甲一\r\n02,乙\r\n");
    // The session starts at a level the reset deletes, so the last check can see it move to the
    // new top level " ".
    Env().SetManagementLevelCode("11");
    ASSERT_EQ(Remove(" "), R"({"state":"1","value":"删除管理级别成功"})");
    EXPECT_EQ(Tree(), " :1:1:|01:2:2: |0101:3:3:01|02:4:2: ");
    // The reset puts a width of 0 in front for the blank top level; the other widths stay, so 0101
    // still splits into 01 and 01.
    EXPECT_EQ(Join("select VALUE from km_system where id='MGT_LEVEL_INIT'"), "0,2,2,2,3,3");
    // Only user 0 is moved to the top level. User 5 keeps 11, although that level no longer
    // exists.
    EXPECT_EQ(Join("select USR_ID||':'||MGT_LEVEL from US_USER where USR_ID in (0,5) order by USR_ID"),
              "0: |5:11");
    // LAST_MODIFY goes back to 0 here, unlike an ordinary edit, which leaves it above 0.
    EXPECT_EQ(Join("select ISET_NAME||':'||LEVELS||':'||LAST_MODIFY from IN_INDICATOR_SET where "
                   "ISET_CODE='MGT_LEVEL'"),
              "管理级别:国家级,省级,市级,县级,乡镇,街道:0");
    // The reset leaves the levels to be initialised: no mirror rows.
    EXPECT_EQ(Mirror(), "");
    EXPECT_EQ(Env().GetManagementLevelCode(), " ");
}

TEST_F(MgtLevelEditTest, RemovingTheLastLevelResetsToo) {
    ASSERT_EQ(Env().deleteDB("delete from US_MGT_LEVEL where MGT_LEVEL_CODE <> '11'"), 0);
    // The remaining level becomes a top level with a code of its own. Removing it empties the
    // table, so the reset has to start without the blank code being named.
    ASSERT_EQ(Env().updateDB("update US_MGT_LEVEL set ORDER_NUM=1, LAYER=1, SMGT_LEVEL_CODE=''"), 0);
    WriteDefaultFile(" ,全国\n01,甲\n");
    EXPECT_EQ(Remove("11"), R"({"state":"1","value":"删除管理级别成功"})");
    EXPECT_EQ(Tree(), " :1:1:|01:2:2: ");
}

}  // namespace
