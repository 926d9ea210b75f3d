#include "platform/MainFrameMenu.h"

#include <gtest/gtest.h>

#include <string>

#include "util/CaseBlindPath.h"

namespace {

// The shape the role-menu builder writes, keys spelled in several cases.
const char* kDescription = R"json({
  "menu": [
    {"text": "系统维护(&S)", "id": "sys", "submenu": {"id": "sys1", "itemdata": [
      {"TEXT": "重新登录", "ID": "sys17"},
      {"text": "退出", "id": "sys18"},
      {"text": "备份", "id": "sys12"},
      {"text": "", "id": "sys13"},
      {"text": "未知", "id": "nosuch"},
      {"text": "无编号"}
    ]}},
    {"Text": "数据交换", "SubMenu": {"ItemData": [
      {"text": "报表", "submenu": {"itemdata": [{"text": "报表数据", "id": "SJJH13"}]}}
    ]}},
    {"text": "坏的", "submenu": {"itemdata": "[not json"}},
    {"text": "帮助", "id": "help113"}
  ],
  "Id": {"sys17": "30102", "sys18": "30103", "sys12": "30086", "sys13": "30087", "sjjh13": "33053",
         "help113": "57664"}
})json";

TEST(MainFrameMenu, ReadsItemsPopupsAndGrayedItems) {
    MenuItems bar;
    ASSERT_TRUE(ReadMenuDescription(kDescription, bar));
    ASSERT_EQ(bar.size(), 4u);

    const MenuItem& system = bar[0];
    EXPECT_TRUE(system.popup);
    EXPECT_EQ(system.text, "系统维护(&S)");
    ASSERT_EQ(system.items.size(), 6u);
    struct Expected {
        const char* text;
        unsigned int commandId;
        bool grayed;
    } const expected[] = {
        {"重新登录", kCommandRelogin, false},
        {"退出", kCommandExit, false},
        {"备份", 30086, false},
        {"", 30087, false},  // a command without text
        {"未知", kCommandUnknown, true},
        {"无编号", kCommandUnknown, true},
    };
    for (size_t i = 0; i < system.items.size(); ++i) {
        EXPECT_EQ(system.items[i].text, expected[i].text) << i;
        EXPECT_EQ(system.items[i].commandId, expected[i].commandId) << i;
        EXPECT_EQ(system.items[i].grayed, expected[i].grayed) << i;
        EXPECT_FALSE(system.items[i].popup) << i;
    }

    ASSERT_EQ(bar[1].items.size(), 1u);
    ASSERT_EQ(bar[1].items[0].items.size(), 1u);
    EXPECT_EQ(bar[1].items[0].items[0].commandId, 33053u);
    EXPECT_TRUE(bar[2].popup);  // a pop-up whose items do not parse stays empty
    EXPECT_TRUE(bar[2].items.empty());
    EXPECT_EQ(bar[3].commandId, kCommandAbout);
}

TEST(MainFrameMenu, DescriptionsThatCannotBeReadKeepTheMenu) {
    struct Case {
        const char* description;
        bool ok;
        size_t items;
    } const cases[] = {
        {"not json", false, 1},
        {R"({"ID": {}})", false, 1},
        {R"({"MENU": "[", "ID": {}})", false, 1},
        {R"({"MENU": {"text": "x"}, "ID": {}})", true, 0},  // no array: an empty bar
        {R"({"MENU": [], "ID": {}})", true, 0},
        {R"({"MENU": [{"text": "a", "id": "x"}]})", true, 1},  // no "ID": grayed
    };
    for (const Case& c : cases) {
        MenuItems bar(1);
        bar[0].text = "before";
        EXPECT_EQ(ReadMenuDescription(c.description, bar), c.ok) << c.description;
        EXPECT_EQ(bar.size(), c.items) << c.description;
        if (!c.ok)
            EXPECT_EQ(bar[0].text, "before");
    }
}

TEST(MainFrameMenu, FindsTheTextPathOfACommand) {
    MenuItems bar;
    ASSERT_TRUE(ReadMenuDescription(kDescription, bar));
    std::string text;
    EXPECT_TRUE(FindMenuItemText(text, bar, 33053));
    EXPECT_EQ(text, "数据交换,报表,报表数据");
    EXPECT_TRUE(FindMenuItemText(text, bar, kCommandExit));
    EXPECT_EQ(text, "系统维护(&S),退出");
    // Not found: the last top-level text is left behind.
    EXPECT_FALSE(FindMenuItemText(text, bar, 12345));
    EXPECT_EQ(text, "帮助");

    MenuItems longText(1);
    longText[0].text = std::string(300, 'a');
    longText[0].commandId = 1;
    EXPECT_TRUE(FindMenuItemText(text, longText, 1));
    EXPECT_EQ(text.size(), 254u);
}

TEST(MainFrameMenu, PageCommands) {
    EXPECT_STREQ(GetCommandPage(33053), "\\webapp\\velmo\\dataExchange\\reportData\\index.html");
    EXPECT_STREQ(GetCommandPage(30130), "\\webapp\\velmo\\basemetadata\\metadata.htm?type=standard");
    EXPECT_EQ(GetCommandPage(kCommandRelogin), nullptr);
    EXPECT_EQ(GetCommandPage(30086), nullptr);
    EXPECT_EQ(GetCommandPages().size(), 37u);
    EXPECT_STREQ(GetCommandPage(30198), "\\webapp\\velmo\\help\\guide.htm");
    EXPECT_STREQ(GetCommandPage(30200), "\\webapp\\velmo\\help\\filling.htm");
    EXPECT_STREQ(GetCommandPage(33061), "\\webapp\\velmo\\dataExchange\\ruleTransfer\\index.html");
    EXPECT_STREQ(GetCommandPage(33054), "\\webapp\\velmo\\H401.htm");
}

TEST(MainFrameMenu, EveryPageIsInstalledInTheProgramFolder) {
    for (const std::string& page : GetCommandPages()) {
        std::string found;
        EXPECT_TRUE(FindPathBelow(TABRON_APPDATA_DIR, page.substr(0, page.find('?')), found)) << page;
    }
}

}  // namespace
