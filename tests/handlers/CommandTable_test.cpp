/*
 * Checks the command table and the dispatch that looks names up in it. One group of tests reads
 * the table from GetCommandTable and pins its size, row order, name uniqueness, handlers and
 * hooks. Another sends names through DispatchCommand and checks both the return value and the
 * reply string. The last runs DispatchCommandIn on a small local table whose handlers and hooks
 * append to a shared log, so the order of calls can be compared as well.
 */
#include "handlers/CommandTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "handlers/EmptyHandlers.h"

namespace {

// Without an underscore, find gives npos and substr returns the whole name.
// "mgtlevel_createMgtLevel" gives "mgtlevel".
std::string GroupOf(const std::string& name) {
    return name.substr(0, name.find('_'));
}

TEST(CommandTable, RowsInTheirFixedOrder) {
    std::span<const CommandEntry> table = GetCommandTable();
    // ASSERT rather than EXPECT, because the fixed indexes below would read past the end of a
    // shorter span.
    ASSERT_EQ(table.size(), 524u);
    EXPECT_EQ(table[0].name, "Test_test");
    EXPECT_EQ(table[464].name, "mgtlevel_createMgtLevel");
    EXPECT_EQ(table[465].name, "mgtlevel_modifyMgtLevel");
    // Index 467 carries the same name as index 464, the one repeat that the check at the end of
    // this test allows.
    EXPECT_EQ(table[467].name, "mgtlevel_createMgtLevel");
    EXPECT_EQ(table[523].name, "batchDealTask_getTaskInfo");

    // Groups that differ only in case are distinct groups.
    std::set<std::string> groups;
    for (const CommandEntry& entry : table)
        groups.insert(GroupOf(entry.name));
    EXPECT_EQ(groups.size(), 48u);
    EXPECT_TRUE(groups.count("mgtlevel") && groups.count("mgtLevel"));
    EXPECT_TRUE(groups.count("reportdesign") && groups.count("reportDesign"));

    // Apart from row 468, no name stands twice, not even in another case.
    std::set<std::string> lowered;
    // Holds one-based row numbers, so the repeat at index 467 is recorded as 468.
    std::vector<size_t> repeated;
    for (size_t i = 0; i < table.size(); ++i) {
        std::string name = table[i].name;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // insert reports false when the lowered name is already present, so the later row of a
        // pair is recorded, not the earlier one.
        if (!lowered.insert(name).second)
            repeated.push_back(i + 1);
    }
    EXPECT_EQ(repeated, std::vector<size_t>{468});
}

TEST(CommandTable, EmptyHandlerRowsAndTestHooks) {
    const std::set<std::string> emptyRows = {"Test_test",
                                             "Speciality_GetAllUsr",
                                             "Speciality_DeleteSpeUsr",
                                             "Speciality_GetSpeUsrList",
                                             "dataImport_getImportSet",
                                             "dataImport_cancel",
                                             "dataImport_finishImport",
                                             "dataImport_findStatus",
                                             "dataImport_findImportReport",
                                             "dataImport_findValidateReport",
                                             "dataImport_validateData",
                                             "dataEdit_removeReport",
                                             "dataEdit_getAuditJSURL",
                                             "dataEdit_saveStatus"};
    std::set<std::string> bound;
    for (const CommandEntry& entry : GetCommandTable()) {
        if (entry.handler == EmptyCommandHandler)
            bound.insert(entry.name);
        if (entry.name == "Test_test") {
            EXPECT_EQ(entry.preHook, TestPreHook);
            EXPECT_EQ(entry.postHook, TestPostHook);
        } else {
            EXPECT_EQ(entry.preHook, nullptr) << entry.name;
            EXPECT_EQ(entry.postHook, nullptr) << entry.name;
        }
    }
    // Comparing whole sets fails both when a listed name gains another handler and when an
    // unlisted row gets the empty one.
    EXPECT_EQ(bound, emptyRows);
}

TEST(DispatchCommand, NameRules) {
    struct Case {
        const char* name;
        int result;
    };
    const Case cases[] = {
        {"Test_test", 1},
        {"TEST_TEST", 1},
        {" \tTest_test \n", 1},
        {"\xE3\x80\x80"
         "DATAIMPORT_CANCEL\r\n\xC2\xA0",
         1},  // ideographic and no-break spaces trimmed
        {"speciality_getallusr", 1},
        {"Test test", 0},  // blank in place of the underscore
        {"Test_test_", 0},
        {"Test__test", 0},
        {"Test_te st", 0},
        {"", 0},
        {" \t\n", 0},
        {"nosuch_cmd", 0},
    };
    for (const Case& c : cases) {
        // A marker value separates a reply that was set to empty from one that was never written.
        std::string reply = "untouched";
        EXPECT_EQ(DispatchCommand(c.name, "{}", reply), c.result) << '"' << c.name << '"';
        EXPECT_EQ(reply, c.result ? "" : "untouched") << '"' << c.name << '"';
    }
}

TEST(CommandTable, EveryRowHasAHandler) {
    for (const CommandEntry& entry : GetCommandTable())
        EXPECT_NE(entry.handler, nullptr) << entry.name;
}

TEST(DispatchCommand, RowsWithoutHandlerAnswerLikeUnknownCommands) {
    std::set<std::string> boundNames;
    for (const CommandEntry& entry : GetCommandTable())
        if (entry.handler)
            boundNames.insert(entry.name);
    for (const CommandEntry& entry : GetCommandTable()) {
        // A name that also has a bound row is skipped, since dispatch can answer it through that
        // row.
        if (entry.handler || boundNames.count(entry.name))
            continue;
        std::string reply = "untouched";
        EXPECT_EQ(DispatchCommand(entry.name, "{}", reply), 0) << entry.name;
        EXPECT_EQ(reply, "untouched") << entry.name;
    }
}

// A small table whose handlers and hooks write down what ran, with which parameter.
std::vector<std::string> calls;

std::string FirstHandler(std::string parameter) {
    calls.push_back("first " + parameter);
    return "first reply";
}
std::string SecondHandler(std::string parameter) {
    calls.push_back("second " + parameter);
    return "second reply";
}
// A nonzero result lets the handler run; RefusingHook returns 0 and stops both the handler and the
// post hook.
int AgreeingHook(std::string parameter) {
    calls.push_back("agree " + parameter);
    return 1;
}
int RefusingHook(std::string parameter) {
    calls.push_back("refuse " + parameter);
    return 0;
}
// Returns 0 although the grp_hooked case expects 1, which shows that the post hook's result does
// not change the outcome of the dispatch.
int AfterHook(std::string parameter) {
    calls.push_back("after " + parameter);
    return 0;
}

// Row order matters here. For "grp_unbound" the search must pass over the null handler and reach
// SecondHandler. "grp_twice" matches the last two rows when case is ignored, and the earlier one
// must win.
const CommandEntry kSmallTable[] = {
    {"grp_unbound", nullptr},
    {"grp_unbound", SecondHandler},
    {"Grp_Hooked", FirstHandler, AgreeingHook, AfterHook},
    {"grp_refused", FirstHandler, RefusingHook, AfterHook},
    {"grp_twice", FirstHandler},
    {"GRP_TWICE", SecondHandler},
};

struct SmallTableCase {
    const char* name;
    int result;
    const char* reply;
    std::vector<std::string> calls;
};

TEST(DispatchCommandIn, FirstBoundRowRunsBetweenItsHooks) {
    const SmallTableCase cases[] = {
        {"grp_hooked", 1, "first reply", {"agree P", "first P", "after P"}},
        {"grp_refused", 0, "untouched", {"refuse P"}},
        {"grp_twice", 1, "first reply", {"first P"}},
        {"grp_unbound", 1, "second reply", {"second P"}},
        {"grp_none", 0, "untouched", {}},
    };
    for (const SmallTableCase& c : cases) {
        // The log is shared by all cases, so entries from the previous one would otherwise be
        // counted in this one.
        calls.clear();
        std::string reply = "untouched";
        EXPECT_EQ(DispatchCommandIn(kSmallTable, c.name, "P", reply), c.result) << c.name;
        EXPECT_EQ(reply, c.reply) << c.name;
        // Vector equality checks order as well as content: "agree P", "first P", "after P" must
        // appear in just that sequence.
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

}  // namespace
